// Load run (root): a private network namespace pair joined by a veth pair, the capture running
// on the client end, a bulk TCP stream across the pair at the highest rate the machine gives,
// and meanwhile a known number of HTTP GET requests. Reports how many requests reached
// TServiceApp::RecordVisit and the delay from sending each to its recording.
//
//   vwt-bench-load [--requests N] [--interval-ms M] [--streams S] [--rate-mbit R]
//                  [--burst B] [--small-frames] [--loopback] [--httpry] [--capture-cpu N]
//                  [--library in-process|helper|both]
//
// --burst B sends the requests in bursts of B (at most 64, the server's backlog): B connections
// are made first, then the B requests are written one right after the other, then the replies
// read; the pause comes after each burst. What the capture's ring must hold at once. Each
// request is counted as the collector hands it to the catalogue service (not from the service's
// history, which keeps only the last 100 addresses), so any pause will do.
// --rate-mbit paces each bulk stream to R Mbit/s (0, the default: as fast as it goes).
// --small-frames caps the veth's segment size so that the capture sees MTU-sized frames (as on
// a wired adapter) instead of 64 KB offload segments: many more frames for the same stream.
// --loopback runs the server, the streams and the requests on the client namespace's loopback
// adapter "lo" instead, and reports what the capture saw there (the veth pair is monitored
// meanwhile too, idle).
// --capture-cpu N pins the capture's threads to CPU N and every other thread of the run to the
// other CPUs: the kernel's work for the bulk streams (which runs on the senders' CPUs and is
// charged to whichever thread holds the CPU when it runs) then no longer lands on the capture.
// --httpry runs "httpry -i IFACE -F" on the same adapter through the same run and prints its
// count of the requests and its CPU time beside the program's, with the ratios.
// --library: the capture through the system's libpcap in this process, through the capture
// library that hands it to the capture helper (as when the program runs without root), or both,
// one after the other on the same adapter, with the figures side by side (the default).
// The capture's CPU time is that of its own threads (controller, dispatchers, collector), read
// from /proc, and of the capture helpers it started; it is given per 10 s of load.
#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pcap/pcap.h>

#include "capture/uPcapDispatcherThread.h"
#include "capture/uPcapInitThread.h"
#include "catalogue/uServiceApp.h"
#include "support/childprocess.h"
#include "support/netns.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/thread.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// tx and rx packet counters of a device in a namespace, from "ip -s -j link".
long long Packets(const std::string& ns, const std::string& dev) {
  const std::string cmd = "ip -n " + ns + " -s -j link show dev " + dev;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  long long total = 0;
  for (const char* key : {"\"rx\":{", "\"tx\":{"}) {
    const size_t at = out.find(key);
    if (at == std::string::npos) return -1;
    const size_t pk = out.find("\"packets\":", at);
    if (pk == std::string::npos) return -1;
    total += std::atoll(out.c_str() + pk + 10);
  }
  return total;
}

void Bulk(const std::string& addr, int port, int rateMbit, std::atomic<bool>& stop,
          std::atomic<long long>& sent) {
  const int fd = ConnectTo(addr, port, 1, static_cast<unsigned long long>(rateMbit) * 1000000ull / 8);
  if (fd < 0) {
    std::perror("bulk connect");
    return;
  }
  std::vector<char> chunk(256 * 1024, 'b');
  while (!stop) {
    const ssize_t w = write(fd, chunk.data(), chunk.size());
    if (w > 0) sent += w;
  }
  close(fd);
}

// The threads of this process.
std::set<int> Tasks() {
  std::set<int> out;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.insert(std::atoi(e->d_name));
    closedir(d);
  }
  return out;
}

// CPU seconds a thread or a single-threaded process has run, from its /proc schedstat (in
// nanoseconds, finer than the clock ticks of stat).
double CpuSeconds(const std::string& schedstatPath) {
  std::ifstream in(schedstatPath);
  unsigned long long ns = 0;
  in >> ns;
  return static_cast<double>(ns) / 1e9;
}

// Context switches (voluntary and not) of a thread or process so far, from its status file.
long long Switches(const std::string& statusPath) {
  std::ifstream in(statusPath);
  std::string line;
  long long n = 0;
  while (std::getline(in, line))
    if (line.find("ctxt_switches:") != std::string::npos)
      n += std::atoll(line.c_str() + line.find(':') + 1);
  return n;
}

double ThreadsCpu(const std::set<int>& tids) {
  double sum = 0;
  for (int t : tids) sum += CpuSeconds("/proc/self/task/" + std::to_string(t) + "/schedstat");
  return sum;
}

// httpry on the capture's adapter, in the client namespace; its output lines are kept.
class THttpry {
 public:
  bool Start(const std::string& ns, const std::string& dev) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const char* argv[] = {"ip", "netns", "exec", ns.c_str(), "httpry", "-i", dev.c_str(), "-F",
                          nullptr};
    const int rc = posix_spawnp(&pid_, "ip", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      return false;
    }
    reader_ = std::thread([this, fd = fds[0]] {
      std::string pending;
      char buf[4096];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) {
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
          std::lock_guard<std::mutex> guard(mutex_);
          lines_.push_back(pending.substr(0, nl));
          pending.erase(0, nl + 1);
        }
      }
      close(fd);
    });
    return true;
  }
  // Whether any output line holds Text.
  bool Saw(const std::string& text) {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const std::string& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // The distinct GET targets it reported that start with Prefix.
  int Requests(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::set<std::string> seen;
    for (const std::string& l : lines_) {
      std::istringstream f(l);
      std::string date, time, src, dst, dir, method, host, uri;
      if (f >> date >> time >> src >> dst >> dir >> method >> host >> uri && method == "GET" &&
          uri.compare(0, prefix.size(), prefix) == 0)
        seen.insert(uri);
    }
    return static_cast<int>(seen.size());
  }
  double Cpu() const { return CpuSeconds("/proc/" + std::to_string(pid_) + "/schedstat"); }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGINT);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
  }
  ~THttpry() { Stop(); }

 private:
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The capture helpers this process started (their executable is vwt-capture-helper).
std::vector<int> HelperProcesses() {
  std::vector<int> out;
  for (uint32_t pid : platform::ProcessIds()) {
    const std::string exe = platform::ProcessExePath(pid);
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t paren = line.rfind(')');
    int ppid = 0;
    if (paren != std::string::npos) std::sscanf(line.c_str() + paren + 1, " %*c %d", &ppid);
    const std::string name = "/vwt-capture-helper";
    if (ppid == getpid() && exe.size() >= name.size() &&
        exe.compare(exe.size() - name.size(), name.size(), name) == 0)
      out.push_back(static_cast<int>(pid));
  }
  return out;
}

double ProcessesCpu(const std::vector<int>& pids) {
  double sum = 0;
  for (int p : pids) sum += CpuSeconds("/proc/" + std::to_string(p) + "/schedstat");
  return sum;
}

// Appends printf-formatted text.
void Out(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Out(std::string& out, const char* format, ...) {
  char buf[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  out += buf;
}

// Stands between the capture and the catalogue service: hands every request on to the service
// and notes, as it passes, each "/req/N" of the run with the time of its hand-over.
class TCountingRecorder : public IVisitRecorder {
 public:
  explicit TCountingRecorder(size_t requests) : seen_(requests, false), seenAt_(requests) {}
  void RecordVisits(std::span<const R_HTTPdecoded> Requests) override {
    if (service_) service_->RecordVisits(Requests);
    const auto now = Clock::now();
    for (const R_HTTPdecoded& r : Requests) {
      if (r.Resource.compare(0, 5, "/req/") != 0) continue;
      const size_t i = static_cast<size_t>(std::atoi(r.Resource.c_str() + 5));
      if (i < seen_.size() && !seen_[i]) {
        seen_[i] = true;
        seenAt_[i] = now;
        ++recorded_;
      }
    }
  }
  void SetService(IVisitRecorder* service) { service_ = service; }
  int Recorded() const { return recorded_; }
  const std::vector<bool>& Seen() const { return seen_; }
  const std::vector<Clock::time_point>& SeenAt() const { return seenAt_; }

 private:
  IVisitRecorder* service_ = nullptr;
  std::vector<bool> seen_;
  std::vector<Clock::time_point> seenAt_;
  int recorded_ = 0;
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  int requests = 500, intervalMs = 10, streams = 2, rateMbit = 0, burst = 1;
  bool smallFrames = false, httpry = false, loopback = false;
  int captureCpu = -1;
  std::string library = "both";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--requests" && i + 1 < argc) requests = std::atoi(argv[++i]);
    else if (a == "--interval-ms" && i + 1 < argc) intervalMs = std::atoi(argv[++i]);
    else if (a == "--streams" && i + 1 < argc) streams = std::atoi(argv[++i]);
    else if (a == "--burst" && i + 1 < argc) burst = std::clamp(std::atoi(argv[++i]), 1, 64);
    else if (a == "--rate-mbit" && i + 1 < argc) rateMbit = std::atoi(argv[++i]);
    else if (a == "--small-frames") smallFrames = true;
    else if (a == "--loopback") loopback = true;
    else if (a == "--httpry") httpry = true;
    else if (a == "--capture-cpu" && i + 1 < argc) captureCpu = std::atoi(argv[++i]);
    else if (a == "--library" && i + 1 < argc) library = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: %s [--requests N] [--interval-ms M] [--streams S] [--rate-mbit R]"
                   " [--burst B]"
                   " [--small-frames] [--loopback] [--httpry] [--capture-cpu N]"
                   " [--library in-process|helper|both]\n",
                   argv[0]);
      return 2;
    }
  }
  if (geteuid() != 0) {
    std::fprintf(stderr, "the load run needs root (network namespaces, capture)\n");
    return 2;
  }
  platform::MarkUiThread();
  TVethPair net;
  std::string error;
  if (!net.Create(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (smallFrames) {
    for (const auto& [ns, dev] : {std::pair{net.ClientNs, net.ClientIf}, std::pair{net.ServerNs, net.ServerIf}})
      testsupport::Run({"ip", "-n", ns, "link", "set", "dev", dev, "gso_max_size", "1500", "gso_max_segs", "1"});
  }
  // Where the requests and the streams go, and the adapter whose capture is measured.
  const std::string serverNs = loopback ? net.ClientNs : net.ServerNs;
  const std::string serverAddr = loopback ? "127.0.0.1" : net.ServerAddr;
  const std::string captureIf = loopback ? "lo" : net.ClientIf;
  if (loopback) testsupport::Run({"ip", "-n", net.ClientNs, "link", "set", "lo", "up"});
  THttpServer server;
  if (!server.Start(serverNs, serverAddr, 80, 5001) || !net.EnterClient()) {
    std::fprintf(stderr, "server or namespace failed\n");
    return 1;
  }

  bool allRecorded = true;
  // One load run through the named library ("in-process": the system's libpcap in this process;
  // "helper": the capture library that hands the capture to the capture helper); its figures as
  // "name value" lines.
  const auto measure = [&](const std::string& which) {
    std::string out;
    platform::SetLibraryNameOverride(
        "wpcap.dll", which == "helper"
                         ? platform::FolderOf(platform::ModuleFileName()) + "/libvwt-wpcap.so"
                         : std::string("libpcap.so.0.8"));
    // Declared before the service, so that it outlives the capture the service owns.
    TCountingRecorder counter(static_cast<size_t>(requests));
    SetCaptureControllerFactory([&counter](IVisitRecorder& service) {
      counter.SetService(&service);
      return NewPcapInitThread(counter);
    });
    auto service = std::make_unique<TServiceApp>();
    auto* controller = dynamic_cast<TPcapInitThread*>(service->CaptureController());
    const std::set<int> before = Tasks();
    controller->Resume();
    const auto serve = [] {
      platform::ServeSynchronizeQueue();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    while (!(controller->Started && controller->MonitoredCount == (loopback ? 2 : 1))) serve();
    // The threads made since the controller was resumed are the capture's own (its collector
    // and dispatchers are resumed by its first walk).
    std::set<int> capture;
    for (int t : Tasks())
      if (!before.count(t)) capture.insert(t);
    // Through the helper, the capture's work is split between those threads and the helpers.
    const std::vector<int> helpers = HelperProcesses();

    if (captureCpu >= 0) {
      cpu_set_t own, others;
      CPU_ZERO(&own);
      CPU_ZERO(&others);
      CPU_SET(captureCpu, &own);
      for (int c = 0; c < CPU_SETSIZE && c < sysconf(_SC_NPROCESSORS_ONLN); ++c)
        if (c != captureCpu) CPU_SET(c, &others);
      // Threads made from now on inherit the set of the thread that makes them.
      for (int t : Tasks())
        sched_setaffinity(t, sizeof(cpu_set_t), capture.count(t) ? &own : &others);
    }

    THttpry peer;
    if (httpry) {
      if (!peer.Start(net.ClientNs, captureIf)) {
        std::fprintf(stderr, "httpry could not be started\n");
        std::exit(1);
      }
      // Ready once it reports a request.
      for (int i = 0; !peer.Saw("/probe/"); ++i) {
        HttpGet(serverAddr, 80, "load.example", "/probe/" + std::to_string(i));
        for (int k = 0; k < 100; ++k) serve();
        if (i == 100) {
          std::fprintf(stderr, "httpry reported nothing\n");
          std::exit(1);
        }
      }
    }

    std::atomic<bool> stopBulk{false};
    std::atomic<long long> bulkBytes{0};
    std::vector<std::thread> bulk;
    for (int i = 0; i < streams; ++i)
      bulk.emplace_back(Bulk, serverAddr, 5001, rateMbit, std::ref(stopBulk), std::ref(bulkBytes));
    const auto rampUntil = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < rampUntil) serve();

    const long long packets0 = Packets(net.ClientNs, captureIf);
    const long long bytes0 = bulkBytes;
    const double cpu0 = ThreadsCpu(capture);
    const double helperCpu0 = ProcessesCpu(helpers);
    const double peerCpu0 = httpry ? peer.Cpu() : 0;
    const auto t0 = Clock::now();

    std::vector<Clock::time_point> sentAt(static_cast<size_t>(requests));
    std::atomic<bool> senderDone{false};
    std::atomic<int> answered{0};
    std::thread sender([&] {
      for (int i = 0; i < requests && burst == 1; ++i) {
        sentAt[static_cast<size_t>(i)] = Clock::now();
        if (HttpGet(serverAddr, 80, "load.example", "/req/" + std::to_string(i))) ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
      }
      for (int first = 0; first < requests && burst > 1; first += burst) {
        const int n = std::min(burst, requests - first);
        std::vector<int> fds;
        for (int k = 0; k < n; ++k) fds.push_back(ConnectTo(serverAddr, 80, 5));
        for (int k = 0; k < n; ++k) {
          const std::string request = "GET /req/" + std::to_string(first + k) +
                                      " HTTP/1.1\r\nHost: load.example\r\n"
                                      "User-Agent: vwt-test\r\nConnection: close\r\n\r\n";
          sentAt[static_cast<size_t>(first + k)] = Clock::now();
          if (fds[static_cast<size_t>(k)] >= 0)
            (void)!write(fds[static_cast<size_t>(k)], request.data(), request.size());
        }
        for (const int fd : fds) {
          char reply[256];
          ssize_t got = 0, r;
          while (fd >= 0 && (r = read(fd, reply + got, sizeof reply - static_cast<size_t>(got))) > 0)
            got += r;
          if (got >= 5 && std::memcmp(reply, "HTTP/", 5) == 0) ++answered;
          if (fd >= 0) close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
      }
      senderDone = true;
    });

    Clock::time_point doneAt{};
    while (true) {
      platform::ServeSynchronizeQueue();  // the collector's hand-overs reach the counter here
      const auto now = Clock::now();
      const int recorded = counter.Recorded();
      if (senderDone && doneAt == Clock::time_point{}) doneAt = now;
      if (recorded == requests || (senderDone && now - doneAt > std::chrono::seconds(3))) {
        // Every request recorded before the sender's last pause ended: the run ends now.
        if (doneAt == Clock::time_point{}) doneAt = now;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sender.join();
    const int recorded = counter.Recorded();
    const std::vector<bool>& seen = counter.Seen();
    const std::vector<Clock::time_point>& seenAt = counter.SeenAt();
    const double seconds = std::chrono::duration<double>(doneAt - t0).count();
    const long long packets1 = Packets(net.ClientNs, captureIf);
    const long long bytes1 = bulkBytes;
    const double cpu = ThreadsCpu(capture) - cpu0;
    const double helperCpu = ProcessesCpu(helpers) - helperCpu0;
    if (std::getenv("VWT_BENCH_THREADS"))
      for (int t : capture)
        std::fprintf(stderr, "thread %d cpu_s %.4f switches %lld\n", t, ThreadsCpu({t}),
                     Switches("/proc/self/task/" + std::to_string(t) + "/status"));
    const double peerCpu = httpry ? peer.Cpu() - peerCpu0 : 0;
    // httpry writes its lines as it goes; give the last ones a moment to arrive.
    const auto peerUntil = Clock::now() + std::chrono::milliseconds(httpry ? 1000 : 0);
    while (Clock::now() < peerUntil) serve();
    const int peerRequests = httpry ? peer.Requests("/req/") : 0;
    peer.Stop();
    stopBulk = true;
    for (auto& t : bulk) t.join();

    // The capture library's own count of frames received and dropped on the adapter (asked of the
    // library the controller loaded: a handle of the helper's library is not libpcap's).
    pcap_stat stats{};
    using TStats = int (*)(pcap_t*, pcap_stat*);
    const auto statsOf = reinterpret_cast<TStats>(
        platform::GetProcAddressByName(controller->LibraryHandle, "pcap_stats"));
    if (TPcapDispatcherThread* d = controller->FindDispatcher(captureIf);
        d && d->Active && statsOf)
      statsOf(d->Handle, &stats);

    std::vector<double> delays;
    for (size_t i = 0; i < seen.size(); ++i)
      if (seen[i])
        delays.push_back(std::chrono::duration<double, std::milli>(seenAt[i] - sentAt[i]).count());

    // Stop with the adapter idle again.
    const auto idleUntil = Clock::now() + std::chrono::milliseconds(500);
    while (Clock::now() < idleUntil) serve();
    const auto s0 = Clock::now();
    controller->Terminate();
    controller->WaitFor();
    service.reset();
    const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - s0).count();
    SetCaptureControllerFactory(nullptr);

    Out(out, "adapter %s\n", captureIf.c_str());
    Out(out, "requests_per_burst %d\n", burst);
    Out(out, "frames_mode %s\n", smallFrames ? "mtu-sized (offload capped)" : "offload segments");
    Out(out, "bulk_rate_limit_mbit %d\n", rateMbit);
    Out(out, "bulk_streams %d\nbulk_MB_per_s %.0f\n", streams,
        static_cast<double>(bytes1 - bytes0) / seconds / 1e6);
    Out(out, "veth_frames_per_s %.0f\n", static_cast<double>(packets1 - packets0) / seconds);
    Out(out, "capture_frames_received %u\ncapture_frames_dropped %u\n", stats.ps_recv,
        stats.ps_drop);
    Out(out, "requests_sent %d\nrequests_answered %d\nrequests_recorded %d\nrequests_lost %d\n",
        requests, answered.load(), recorded, requests - recorded);
    Out(out, "delay_ms_median %.1f\ndelay_ms_p95 %.1f\ndelay_ms_max %.1f\n",
        Percentile(delays, 0.5), Percentile(delays, 0.95),
        delays.empty() ? 0.0 : *std::max_element(delays.begin(), delays.end()));
    if (captureCpu >= 0) Out(out, "capture_pinned_to_cpu %d\n", captureCpu);
    Out(out, "capture_threads %zu\ncapture_cpu_s %.4f\ncapture_cpu_s_per_10s_load %.4f\n",
        capture.size(), cpu, cpu / seconds * 10);
    Out(out, "helper_processes %zu\nhelper_cpu_s %.4f\nhelper_cpu_s_per_10s_load %.4f\n",
        helpers.size(), helperCpu, helperCpu / seconds * 10);
    Out(out, "capture_and_helper_cpu_s_per_10s_load %.4f\n", (cpu + helperCpu) / seconds * 10);
    if (httpry) {
      Out(out, "httpry_requests_reported %d\nhttpry_cpu_s %.4f\nhttpry_cpu_s_per_10s_load %.4f\n",
          peerRequests, peerCpu, peerCpu / seconds * 10);
      Out(out, "ratio_recorded_vwt_to_httpry %.3f\n",
          peerRequests ? static_cast<double>(recorded) / peerRequests : 0.0);
      Out(out, "ratio_cpu_vwt_to_httpry %.3f\n", peerCpu > 0 ? (cpu + helperCpu) / peerCpu : 0.0);
    }
    Out(out, "stop_ms %.0f\n", stopMs);
    if (recorded != requests) allRecorded = false;
    platform::SetLibraryNameOverride("wpcap.dll", "");
    return out;
  };
  std::vector<std::string> libraries;
  if (library == "both" || library == "in-process") libraries.push_back("in-process");
  if (library == "both" || library == "helper") libraries.push_back("helper");
  std::vector<std::vector<std::pair<std::string, std::string>>> figures;
  for (const std::string& l : libraries) {
    figures.emplace_back();
    std::istringstream lines(measure(l));
    std::string line;
    while (std::getline(lines, line)) {
      const size_t space = line.find(' ');
      figures.back().emplace_back(line.substr(0, space),
                                  space == std::string::npos ? "" : line.substr(space + 1));
    }
  }
  net.LeaveClient();
  server.Stop();
  // Side by side, one column per library.
  std::printf("%-40s", "library");
  for (const std::string& l : libraries) std::printf(" %26s", l.c_str());
  std::printf("\n");
  for (size_t row = 0; row < figures.front().size(); ++row) {
    std::printf("%-40s", figures.front()[row].first.c_str());
    for (const auto& f : figures)
      std::printf(" %26s", row < f.size() ? f[row].second.c_str() : "");
    std::printf("\n");
  }
  return allRecorded ? 0 : 1;
}
