/*
 * Builds two network namespaces joined by a veth pair, using ip commands, so that a client thread
 * in one can reach an HTTP responder and a byte sink served from the other. TVethPair takes its
 * namespace names and subnet from the pid and one random draw. Create must succeed before
 * EnterClient or RemovePair mean anything, and the destructor moves the calling thread back before
 * deleting both namespaces. THangGuard deletes the namespaces and ends the process when its scope
 * outlives a bound. ConnectTo, HttpGet and HttpRequest are the client side.
 */
#include "support/netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include "support/childprocess.h"
#include "support/eventually.h"

// setns with CLONE_NEWNET moves only the calling thread. The namespace stays joined after its
// descriptor is closed.
bool EnterNetns(const std::string& name) {
  const int fd = open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  return ok;
}

// With pid 1234 and a draw whose value modulo 100000 is 56789, the names are vwt-cap-1234-56789
// and vwt-srv-1234-56789. RemoveLeftoverNamespaces depends on this pid-dash-number form.
TVethPair::TVethPair() {
  std::random_device rd;
  const unsigned r = rd();
  const std::string tag = std::to_string(getpid()) + "-" + std::to_string(r % 100000);
  ClientNs = "vwt-cap-" + tag;
  ServerNs = "vwt-srv-" + tag;
  // 10.<a>.<b>.0/24 with a, b from the random draw: private to the two namespaces.
  const std::string net =
      "10." + std::to_string(64 + (r >> 8) % 128) + "." + std::to_string((r >> 16) % 250 + 1) + ".";
  ClientAddr = net + "1";
  ServerAddr = net + "2";
}

// The thread is returned to its saved namespace before both namespaces are deleted. Destroy does
// nothing unless Create got as far as the first namespace.
TVethPair::~TVethPair() {
  LeaveClient();
  Destroy();
}

// The watcher thread waits on the condition for the whole bound. If done_ is still false, it
// reports the hang, deletes the namespaces so none outlive the run, and calls _exit(3), which
// skips all destructors.
THangGuard::THangGuard(TVethPair& net, std::chrono::seconds bound, std::string what) : net_(net) {
  thread_ = std::thread([this, bound, what = std::move(what)] {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, bound, [this] { return done_; })) {
      std::fprintf(stderr, "HANG: %s did not finish within %lld s\n", what.c_str(),
                   static_cast<long long>(bound.count()));
      net_.Destroy();
      _exit(3);
    }
  });
}

// done_ is set under the mutex, so the watcher's predicate cannot miss it between its check and
// its wait.
THangGuard::~THangGuard() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

namespace {

// testsupport::Run; on failure Error names the command.
bool RunOrSay(const std::vector<std::string>& argv, std::string& error) {
  // On failure, error holds "failed:" followed by each argument, for example "failed: ip netns add
  // vwt-cap-1-2".
  if (testsupport::Run(argv) == 0) return true;
  error = "failed:";
  for (const std::string& a : argv) error += " " + a;
  return false;
}

}  // namespace

// Deletes a test namespace only when the pid in its name no longer exists. For
// "vwt-cap-1234-56789", rest is "1234-56789", the first non-digit is the '-' at index 4, and
// kill(1234, 0) failing with ESRCH leads to its deletion. Names without digits followed by a dash
// are skipped.
void RemoveLeftoverNamespaces() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/var/run/netns", ec)) {
    const std::string name = entry.path().filename().string();
    std::string rest;
    for (const char* prefix : {"vwt-cap-", "vwt-srv-"})
      if (name.rfind(prefix, 0) == 0) rest = name.substr(std::strlen(prefix));
    const size_t digits = rest.find_first_not_of("0123456789");
    if (rest.empty() || digits == 0 || digits == std::string::npos || rest[digits] != '-') continue;
    const long pid = std::strtol(rest.c_str(), nullptr, 10);
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
      testsupport::Run({"ip", "netns", "del", name});
  }
}

// created_ is set right after the first namespace exists, so Destroy also cleans up when a later
// step fails.
bool TVethPair::Create(std::string& error) {
  const auto run = [&](const std::vector<std::string>& argv) { return RunOrSay(argv, error); };
  RemoveLeftoverNamespaces();
  if (!run({"ip", "netns", "add", ClientNs})) return false;
  created_ = true;
  return run({"ip", "netns", "add", ServerNs}) &&
         run({"ip", "-n", ServerNs, "link", "set", "lo", "up"}) && AddPair(error);
}

// The veth pair is made in the client namespace, with its peer moved at once into the server
// namespace. Each end gets its /24 address and is brought up.
bool TVethPair::AddPair(std::string& error) {
  const auto run = [&](const std::vector<std::string>& argv) { return RunOrSay(argv, error); };
  return run({"ip", "-n", ClientNs, "link", "add", ClientIf, "type", "veth", "peer", "name",
              ServerIf, "netns", ServerNs}) &&
         run({"ip", "-n", ClientNs, "addr", "add", ClientAddr + "/24", "dev", ClientIf}) &&
         run({"ip", "-n", ServerNs, "addr", "add", ServerAddr + "/24", "dev", ServerIf}) &&
         run({"ip", "-n", ServerNs, "link", "set", ServerIf, "up"}) &&
         run({"ip", "-n", ClientNs, "link", "set", ClientIf, "up"});
}

void TVethPair::Destroy() {
  if (!created_) return;
  testsupport::Run({"ip", "netns", "del", ClientNs});
  testsupport::Run({"ip", "netns", "del", ServerNs});
  created_ = false;
}

// The thread's namespace is saved only on the first entry, so repeated entries still return to the
// namespace the thread started in.
bool TVethPair::EnterClient() {
  if (originalNs_ < 0) originalNs_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  return originalNs_ >= 0 && EnterNetns(ClientNs);
}

void TVethPair::LeaveClient() {
  if (originalNs_ < 0) return;
  setns(originalNs_, CLONE_NEWNET);
  close(originalNs_);
  originalNs_ = -1;
}

// Deleting one end of a veth pair also deletes its peer, which cuts the link between the
// namespaces while both stay in place.
bool TVethPair::RemovePair() { return testsupport::Run({"ip", "-n", ClientNs, "link", "del", ClientIf}) == 0; }

namespace {

int Listen(const std::string& addr, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  // SO_REUSEADDR lets a new server bind the same port again right after an earlier one has closed.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

}  // namespace

// Run sets ready_ to 1 or -1 once its listeners are set up. Start waits for that, with five
// minutes only as a guard against a hang.
bool THttpServer::Start(const std::string& netns, const std::string& addr, int port,
                        int sinkPort) {
  stop_ = false;
  ready_ = 0;
  thread_ = std::thread(&THttpServer::Run, this, netns, addr, port, sinkPort);
  testsupport::Eventually([this] { return ready_ != 0; }, std::chrono::minutes(5));
  return ready_ == 1;
}

void THttpServer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (std::thread& t : sinks_)
    if (t.joinable()) t.join();
  sinks_.clear();
}

void THttpServer::Run(const std::string& netns, const std::string& addr, int port,
                      int sinkPort) {
  // The server thread joins the namespace itself; the sink listener is opened only when sinkPort
  // is nonzero.
  const int web = EnterNetns(netns) ? Listen(addr, port) : -1;
  const int sink = (web >= 0 && sinkPort) ? Listen(addr, sinkPort) : -1;
  if (web < 0 || (sinkPort && sink < 0)) {
    if (web >= 0) close(web);
    ready_ = -1;
    return;
  }
  ready_ = 1;
  while (!stop_) {
    pollfd p[2] = {{web, POLLIN, 0}, {sink, POLLIN, 0}};
    // The 100 ms poll timeout is what lets the loop notice stop_ without any incoming connection.
    if (poll(p, sink >= 0 ? 2 : 1, 100) <= 0) continue;
    if (sink >= 0 && (p[1].revents & POLLIN)) {
      const int c = accept4(sink, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        // Each bulk connection is drained on its own thread (it inherits this namespace).
        sinks_.emplace_back([this, c] {
          std::vector<char> buf(1 << 16);
          while (!stop_) {
            if (!Readable(c, 100)) continue;
            const ssize_t n = read(c, buf.data(), buf.size());
            if (n <= 0) break;
            SinkBytes += n;
          }
          close(c);
        });
      }
    }
    if (!(p[0].revents & POLLIN)) continue;
    const int c = accept4(web, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string request;
    char buf[4096];
    // Reads until the blank line that ends the headers, or for up to 5 s. Only a request with
    // complete headers is counted and answered.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (request.find("\r\n\r\n") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
      if (!Readable(c, 100)) continue;
      const ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    if (request.find("\r\n\r\n") != std::string::npos) {
      ++Requests;
      static const char reply[] =
          "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
          "Connection: close\r\n\r\nok";
      (void)!write(c, reply, sizeof reply - 1);
    }
    close(c);
  }
  close(web);
  if (sink >= 0) close(sink);
}

int ConnectTo(const std::string& addr, int port, int timeoutSec, unsigned long long pacing) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A nonzero pacing value caps the send rate in bytes per second. The receive and send timeouts
  // keep reads and writes from blocking longer than timeoutSec.
  if (pacing) setsockopt(fd, SOL_SOCKET, SO_MAX_PACING_RATE, &pacing, sizeof pacing);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
  timeval tv{timeoutSec, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool HttpGet(const std::string& addr, int port, const std::string& host, const std::string& path,
             const std::string& referer) {
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
  if (!referer.empty()) request += "Referer: " + referer + "\r\n";
  request += "User-Agent: vwt-test\r\nConnection: close\r\n\r\n";
  return HttpRequest(addr, port, request);
}

// Reads until the server closes the connection. Success needs the whole request to be written and
// the reply to start with "HTTP/".
bool HttpRequest(const std::string& addr, int port, const std::string& request) {
  const int fd = ConnectTo(addr, port, 5);
  if (fd < 0) return false;
  bool ok = write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
  std::string reply;
  char buf[1024];
  ssize_t n;
  while (ok && (n = read(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
  close(fd);
  return ok && reply.compare(0, 5, "HTTP/") == 0;
}
