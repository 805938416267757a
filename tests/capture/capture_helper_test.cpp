// The capture helper spoken to directly, as any local program could: it refuses what is not the
// tracker's own (adapters outside libpcap's list, sizes and time-outs out of range, promiscuous
// mode, foreign filters and filter programs), sends no frame before the program's filter is in
// place, keeps no capability but cap_net_raw, and ends when
// its caller goes away or says something it cannot read. Then the capture library that serves
// "wpcap.dll" through it: libpcap's error texts, a loop broken from another thread, a helper
// that is gone or missing. Opening adapters needs root; skipped otherwise.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/requestFilter.h"
#include "support/childprocess.h"
#include "support/eventually.h"
#include "support/tempfiles.h"
#include "tools/captureHelperProtocol.h"

using namespace std::chrono_literals;
using namespace capturehelper;

namespace {

const std::string kHelper = VWT_BIN_DIR "/vwt-capture-helper";
const std::string kLibrary = VWT_BIN_DIR "/libvwt-wpcap.so";

// A field ("CapEff", "NoNewPrivs", ...) of a process's status file.
std::string StatusField(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size() + 1, key + ":") == 0) {
      const size_t at = line.find_first_not_of(" \t", key.size() + 1);
      return at == std::string::npos ? std::string() : line.substr(at);
    }
  return {};
}

// The children of this process running the helper.
std::vector<pid_t> HelperChildren() {
  std::vector<pid_t> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    std::error_code ec;
    if (StatusField(pid, "PPid") == std::to_string(getpid()) &&
        std::filesystem::read_symlink(e.path() / "exe", ec).string() == kHelper)
      out.push_back(pid);
  }
  return out;
}

// The helper started as the capture library starts it, with this end of its socket.
class THelperProcess {
 public:
  // env: the environment it is started with (the library gives it none).
  explicit THelperProcess(std::vector<std::string> env = {}) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    char* argv[] = {const_cast<char*>(kHelper.c_str()), nullptr};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, kHelper.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    fd_ = pair[0];
    // A reply or frame that never comes fails the test instead of hanging it.
    const timeval bound{30, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  }
  ~THelperProcess() {
    CloseSocket();
    if (pid_ > 0 && !testsupport::WaitExit(pid_, 10s)) {
      kill(pid_, SIGKILL);
      testsupport::WaitExit(pid_, 10s);
    }
  }
  bool Started() const { return pid_ > 0 && fd_ >= 0; }
  pid_t Pid() const { return pid_; }
  void CloseSocket() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  // The exit code once it has ended within the bound.
  std::optional<int> Exit(std::chrono::milliseconds bound) {
    const auto code = testsupport::WaitExit(pid_, bound);
    if (code) pid_ = -1;
    return code;
  }

  bool Send(const void* head, size_t headLen, const std::string& body = {}) {
    std::string msg(static_cast<const char*>(head), headLen);
    msg += body;
    return send(fd_, msg.data(), msg.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(msg.size());
  }
  // The next reply (frames on the way are skipped); false when none came.
  bool Reply(TReply& reply, std::string& body) {
    std::vector<char> buf(kMaxMessage);
    for (;;) {
      const ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
      if (n < static_cast<ssize_t>(sizeof reply)) return false;
      std::memcpy(&reply, buf.data(), sizeof reply);
      if (reply.Type == kFrame) {
        ++framesSkipped_;
        continue;
      }
      body.assign(buf.data() + sizeof reply, static_cast<size_t>(n) - sizeof reply);
      return reply.Type == kReply;
    }
  }
  bool Open(const TOpenRequest& r, const std::string& name, TReply& reply, std::string& text) {
    return Send(&r, sizeof r, name) && Reply(reply, text);
  }
  // Compiles the request filter and installs the program the helper returned.
  bool SetRequestFilter() {
    TCompileRequest compile;
    compile.Optimize = 1;
    compile.Netmask = 0xffffff00;
    TReply reply;
    std::string body;
    if (!Send(&compile, sizeof compile, capturefilter::kRequests) || !Reply(reply, body) ||
        reply.Status != 0 || body.empty() || body.size() % sizeof(bpf_insn) != 0)
      return false;
    const uint32_t setFilter = kSetFilter;
    return Send(&setFilter, sizeof setFilter, body) && Reply(reply, body) && reply.Status == 0;
  }
  // The next frame message, whole; empty when none came.
  std::string NextFrame() {
    std::vector<char> buf(kMaxMessage);
    const ssize_t n = recv(fd_, buf.data(), buf.size(), 0);
    uint32_t type = 0;
    if (n >= static_cast<ssize_t>(sizeof(TFrame))) std::memcpy(&type, buf.data(), sizeof type);
    return type == kFrame ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
  }
  int FramesSkipped() const { return framesSkipped_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  int framesSkipped_ = 0;
};

// Sends Method and Path as an HTTP request over loopback.
bool SendLoopbackRequest(const std::string& method, const std::string& path) {
  const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  const bool sent = bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                    listen(server, 1) == 0 &&
                    getsockname(server, reinterpret_cast<sockaddr*>(&at), &len) == 0 && [&] {
                      const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                      const std::string get = method + " " + path + " HTTP/1.0\r\n\r\n";
                      const bool ok =
                          connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                          send(client, get.data(), get.size(), 0) ==
                              static_cast<ssize_t>(get.size());
                      close(client);
                      return ok;
                    }();
  close(server);
  return sent;
}

TOpenRequest ProgramSettings() {
  TOpenRequest r;
  r.SnapLen = 65535;
  r.TimeoutMs = 300;
  r.BufferSize = 2 * 1024 * 1024;
  r.Immediate = 0;
  return r;
}

class CaptureHelper : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "opening adapters needs root";
    ASSERT_TRUE(helper_.Started());
  }
  THelperProcess helper_;
};

TEST_F(CaptureHelper, KeepsOnlyTheRightToCaptureAndCanGainNoOther) {
  // Started as root here (every capability), it keeps cap_net_raw alone; looked at once it has
  // answered a first request.
  TCompileRequest compile;
  TReply reply;
  std::string body;
  ASSERT_TRUE(helper_.Send(&compile, sizeof compile, capturefilter::kTcp));
  ASSERT_TRUE(helper_.Reply(reply, body));
  EXPECT_EQ(StatusField(helper_.Pid(), "CapEff"), "0000000000002000");
  EXPECT_EQ(StatusField(helper_.Pid(), "CapPrm"), "0000000000002000");
  EXPECT_EQ(StatusField(helper_.Pid(), "CapInh"), "0000000000000000");
  EXPECT_EQ(StatusField(helper_.Pid(), "CapAmb"), "0000000000000000");
  EXPECT_EQ(StatusField(helper_.Pid(), "NoNewPrivs"), "1");
}

// Each refused opening leaves the helper waiting for a better one, which then succeeds.
TEST_F(CaptureHelper, RefusesAdaptersOutsideTheListAndSettingsOutOfRange) {
  const auto with = [](auto change) {
    TOpenRequest r = ProgramSettings();
    change(r);
    return r;
  };
  const struct {
    const char* Name;
    TOpenRequest Request;
    std::string Adapter;
    int Status;
    std::string Text;
  } cases[] = {
      {"UnlistedAdapter", ProgramSettings(), "vwt-nosuch0", PCAP_ERROR_NO_SUCH_DEVICE,
       "no adapter vwt-nosuch0 in the adapter list"},
      {"AdapterNameWithZero", ProgramSettings(), std::string("lo\0x", 4),
       PCAP_ERROR_NO_SUCH_DEVICE, "no such adapter"},
      {"EmptyAdapterName", ProgramSettings(), "", PCAP_ERROR_NO_SUCH_DEVICE, "no such adapter"},
      {"SnapLengthZero", with([](TOpenRequest& r) { r.SnapLen = 0; }), "lo", PCAP_ERROR,
       "snapshot length 0 outside 1..65535"},
      {"SnapLengthTooLong", with([](TOpenRequest& r) { r.SnapLen = 65536; }), "lo", PCAP_ERROR,
       "snapshot length 65536 outside 1..65535"},
      {"Promiscuous", with([](TOpenRequest& r) { r.Promisc = 1; }), "lo", PCAP_ERROR,
       "promiscuous mode is not allowed"},
      {"NegativeTimeout", with([](TOpenRequest& r) { r.TimeoutMs = -1; }), "lo", PCAP_ERROR,
       "read time-out -1 ms outside 0..60000"},
      {"TimeoutTooLong", with([](TOpenRequest& r) { r.TimeoutMs = 60001; }), "lo", PCAP_ERROR,
       "read time-out 60001 ms outside 0..60000"},
      {"BufferTooSmall", with([](TOpenRequest& r) { r.BufferSize = 1000; }), "lo", PCAP_ERROR,
       "buffer size 1000 outside 65536..67108864"},
      {"BufferTooLarge", with([](TOpenRequest& r) { r.BufferSize = 128 << 20; }), "lo",
       PCAP_ERROR, "buffer size 134217728 outside 65536..67108864"},
      {"ImmediateNotABoolean", with([](TOpenRequest& r) { r.Immediate = 2; }), "lo", PCAP_ERROR,
       "immediate mode must be 0 or 1"},
  };
  TReply reply;
  std::string text;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(helper_.Open(c.Request, c.Adapter, reply, text));
    EXPECT_EQ(reply.Status, c.Status);
    EXPECT_EQ(text, c.Text);
  }
  ASSERT_TRUE(helper_.Open(ProgramSettings(), "lo", reply, text));
  EXPECT_EQ(reply.Status, 0) << text;
  EXPECT_EQ(reply.Value, DLT_EN10MB);
  // One adapter per helper.
  ASSERT_TRUE(helper_.Open(ProgramSettings(), "lo", reply, text));
  EXPECT_EQ(reply.Status, PCAP_ERROR);
  EXPECT_EQ(text, "the capture helper has an adapter open already");
}

// Only the program's own filter expressions are compiled, and only a program the helper itself
// compiled is installed.
TEST_F(CaptureHelper, RefusesForeignFiltersAndFilterPrograms) {
  TReply reply;
  std::string body;
  TCompileRequest compile;
  ASSERT_TRUE(helper_.Send(&compile, sizeof compile, capturefilter::kTcp));
  ASSERT_TRUE(helper_.Reply(reply, body));
  EXPECT_EQ(reply.Status, PCAP_ERROR);
  EXPECT_EQ(body, "no adapter open");

  ASSERT_TRUE(helper_.Open(ProgramSettings(), "lo", reply, body));
  ASSERT_EQ(reply.Status, 0) << body;
  const struct {
    const char* Name;
    int Optimize;
    std::string Expression;
    std::string Text;
  } refused[] = {
      {"OtherExpression", 1, "udp", "filter expression not allowed"},
      {"ExpressionWithMore", 1, std::string(capturefilter::kTcp) + " or udp",
       "filter expression not allowed"},
      {"OptimizeNotABoolean", 2, capturefilter::kTcp, "optimize must be 0 or 1"},
      {"PlainTcpWhereRequestsApply", 1, capturefilter::kTcp,
       "filter expression not allowed: the request filter applies"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Name);
    compile.Optimize = c.Optimize;
    ASSERT_TRUE(helper_.Send(&compile, sizeof compile, c.Expression));
    ASSERT_TRUE(helper_.Reply(reply, body));
    EXPECT_EQ(reply.Status, PCAP_ERROR);
    EXPECT_EQ(body, c.Text);
  }

  // A program that takes every frame whole, never compiled here.
  const uint32_t setFilter = kSetFilter;
  const bpf_insn acceptAll[] = {BPF_STMT(BPF_RET | BPF_K, 65535)};
  const std::string foreign(reinterpret_cast<const char*>(acceptAll), sizeof acceptAll);
  ASSERT_TRUE(helper_.Send(&setFilter, sizeof setFilter, foreign));
  ASSERT_TRUE(helper_.Reply(reply, body));
  EXPECT_EQ(reply.Status, PCAP_ERROR);
  EXPECT_EQ(body, "filter program not compiled by the capture helper");

  ASSERT_TRUE(helper_.SetRequestFilter());
}

// Nothing is sent before the filter is in place; then only what passes it, also of the frames
// taken meanwhile (a POST is not sent, a GET is).
TEST_F(CaptureHelper, SendsFramesOnlyOnceTheProgramsFilterIsInPlace) {
  TReply reply;
  std::string body;
  ASSERT_TRUE(helper_.Open(ProgramSettings(), "lo", reply, body));
  ASSERT_EQ(reply.Status, 0) << body;
  ASSERT_TRUE(SendLoopbackRequest("POST", "/before-the-filter"));
  const uint32_t stats = kStats;
  ASSERT_TRUE(helper_.Send(&stats, sizeof stats));
  ASSERT_TRUE(helper_.Reply(reply, body));
  EXPECT_EQ(reply.Status, 0) << body;
  EXPECT_EQ(helper_.FramesSkipped(), 0);

  ASSERT_TRUE(helper_.SetRequestFilter());
  ASSERT_TRUE(SendLoopbackRequest("GET", "/after-the-filter"));
  const std::string frame = helper_.NextFrame();
  EXPECT_NE(frame.find("GET /after-the-filter HTTP/1.0"), std::string::npos);
  EXPECT_EQ(frame.find("before-the-filter"), std::string::npos);
}

TEST_F(CaptureHelper, EndsWhenItsCallerGoesAway) {
  TReply reply;
  std::string text;
  ASSERT_TRUE(helper_.Open(ProgramSettings(), "lo", reply, text));
  ASSERT_EQ(reply.Status, 0) << text;
  helper_.CloseSocket();
  EXPECT_EQ(helper_.Exit(30s), 0);
}

TEST_F(CaptureHelper, EndsOnAMessageItCannotRead) {
  const uint32_t unknown = 77;
  ASSERT_TRUE(helper_.Send(&unknown, sizeof unknown));
  EXPECT_EQ(helper_.Exit(30s), 2);
}

// Any user may start the helper with an environment of their choosing. libpcap's bus adapters
// connect to the bus address the environment names, and such an address may name a program to
// run ("unixexec:"); the helper runs none.
TEST(CaptureHelperStart, RunsNoProgramNamedByItsEnvironment) {
  if (geteuid() != 0) GTEST_SKIP() << "opening adapters needs root";
  testsupport::TTempDir dir("helperenv");
  ASSERT_TRUE(dir.Made());
  const std::string program = dir.Path() + "/bus", ran = dir.Path() + "/ran";
  testsupport::WriteFileText(program, "#!/bin/sh\ntouch " + ran + "\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  for (const char* adapter : {"dbus-session", "dbus-system"}) {
    SCOPED_TRACE(adapter);
    THelperProcess helper({"DBUS_SESSION_BUS_ADDRESS=unixexec:path=" + program,
                           "DBUS_SYSTEM_BUS_ADDRESS=unixexec:path=" + program});
    ASSERT_TRUE(helper.Started());
    TReply reply;
    std::string text;
    ASSERT_TRUE(helper.Open(ProgramSettings(), adapter, reply, text));
    EXPECT_FALSE(std::filesystem::exists(ran)) << "status " << reply.Status << ": " << text;
  }
}

TEST(CaptureHelperStart, RefusesToRunWithoutTheLibrarysSocket) {
  EXPECT_EQ(testsupport::Run({kHelper}), 2);
}

// ---------------------------------------------------------------------------------------------
// The capture library served by the helper

class TLibrary {
 public:
  explicit TLibrary(const std::string& file) : lib_(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~TLibrary() {
    if (lib_) dlclose(lib_);
  }
  bool Loaded() const { return lib_ != nullptr; }
  template <typename F>
  F Entry(const char* name) const {
    return reinterpret_cast<F>(dlsym(lib_, name));
  }

 private:
  void* lib_;
};

using TOpenLive = pcap_t* (*)(const char*, int, int, int, char*);
using TDispatch = int (*)(pcap_t*, int, pcap_handler, u_char*);
using TClose = void (*)(pcap_t*);
using TGetErr = char* (*)(pcap_t*);

void NoFrame(u_char*, const pcap_pkthdr*, const u_char*) {}

class CaptureHelperLibrary : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "opening adapters needs root";
    ASSERT_TRUE(lib_.Loaded()) << dlerror();
  }
  TLibrary lib_{kLibrary};
  const TOpenLive openLive_ = lib_.Entry<TOpenLive>("pcap_open_live");
  const TClose close_ = lib_.Entry<TClose>("pcap_close");
  const TGetErr geterr_ = lib_.Entry<TGetErr>("pcap_geterr");

  // "lo" opened with the read time-out TimeoutMs and the request filter in place (a test's own
  // requests aside, nothing passes it); nullptr on a failure, which is reported.
  pcap_t* OpenLoopbackForRequests(int timeoutMs) {
    char errbuf[PCAP_ERRBUF_SIZE] = {0};
    pcap_t* h = openLive_("lo", 65535, 0, timeoutMs, errbuf);
    if (!h) {
      ADD_FAILURE() << errbuf;
      return nullptr;
    }
    using TCompile = int (*)(pcap_t*, bpf_program*, const char*, int, bpf_u_int32);
    using TSetFilter = int (*)(pcap_t*, bpf_program*);
    bpf_program program{};
    const bool set =
        lib_.Entry<TCompile>("pcap_compile")(h, &program, capturefilter::kRequests, 1, 0) == 0 &&
        lib_.Entry<TSetFilter>("pcap_setfilter")(h, &program) == 0;
    if (program.bf_insns) lib_.Entry<void (*)(bpf_program*)>("pcap_freecode")(&program);
    if (set) return h;
    ADD_FAILURE() << geterr_(h);
    close_(h);
    return nullptr;
  }
};

TEST_F(CaptureHelperLibrary, FailedOpeningsGiveLibpcapsTexts) {
  char errbuf[PCAP_ERRBUF_SIZE] = {0};
  EXPECT_EQ(openLive_("vwt-nosuch0", 65535, 0, 300, errbuf), nullptr);
  EXPECT_STREQ(errbuf, "vwt-nosuch0: No such device exists "
                       "(no adapter vwt-nosuch0 in the adapter list)");
  EXPECT_EQ(openLive_("lo", 65535, 1, 300, errbuf), nullptr);
  EXPECT_STREQ(errbuf, "lo: promiscuous mode is not allowed");
  EXPECT_TRUE(HelperChildren().empty()) << "a failed opening leaves no helper behind";
}

// The library beside no helper says so in its error text.
TEST_F(CaptureHelperLibrary, AMissingHelperIsAFailedOpening) {
  testsupport::TTempDir dir("nohelper");
  ASSERT_TRUE(dir.Made());
  std::filesystem::copy_file(kLibrary, dir.Path() + "/libvwt-wpcap.so");
  TLibrary alone(dir.Path() + "/libvwt-wpcap.so");
  ASSERT_TRUE(alone.Loaded());
  char errbuf[PCAP_ERRBUF_SIZE] = {0};
  EXPECT_EQ(alone.Entry<TOpenLive>("pcap_open_live")("lo", 65535, 0, 300, errbuf), nullptr);
  EXPECT_EQ(std::string(errbuf), "lo: the capture helper " + dir.Path() +
                                     "/vwt-capture-helper could not be started: "
                                     "No such file or directory");
}

// A blocking loop on an idle adapter goes on while another thread asks for the counts, and ends
// when that thread breaks it; a read after the helper has gone fails with a text saying so, as a
// read on a vanished adapter fails.
TEST_F(CaptureHelperLibrary, LoopEndsOnABreakAndAGoneHelperFailsTheRead) {
  // Only GET requests: nothing on this adapter while the test runs.
  pcap_t* h = OpenLoopbackForRequests(0);
  ASSERT_NE(h, nullptr);

  int result = 0;
  std::atomic<pid_t> tid{0};
  std::thread loop([&] {
    tid = gettid();
    result = lib_.Entry<TDispatch>("pcap_loop")(h, -1, NoFrame, nullptr);
  });
  // Broken once it sleeps waiting for frames.
  const auto state = [&] {
    std::ifstream in("/proc/self/task/" + std::to_string(tid.load()) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t paren = line.rfind(')');
    return paren == std::string::npos || paren + 2 >= line.size() ? '?' : line[paren + 2];
  };
  EXPECT_TRUE(testsupport::Eventually([&] { return tid.load() != 0 && state() == 'S'; }, 30s));
  // Requests meanwhile: their replies reach this thread whichever thread reads them off the
  // socket, and the loop goes on.
  using TStats = int (*)(pcap_t*, pcap_stat*);
  for (int i = 0; i < 20; ++i) {
    pcap_stat stats{};
    EXPECT_EQ(lib_.Entry<TStats>("pcap_stats")(h, &stats), 0) << geterr_(h);
  }
  lib_.Entry<void (*)(pcap_t*)>("pcap_breakloop")(h);
  loop.join();
  EXPECT_EQ(result, PCAP_ERROR_BREAK);

  const std::vector<pid_t> helpers = HelperChildren();
  ASSERT_EQ(helpers.size(), 1u);
  kill(helpers[0], SIGKILL);
  EXPECT_EQ(lib_.Entry<TDispatch>("pcap_dispatch")(h, 20, NoFrame, nullptr), PCAP_ERROR);
  EXPECT_STREQ(geterr_(h), "the capture helper has ended");
  close_(h);
  EXPECT_TRUE(HelperChildren().empty());
}

// A frame that a request read off the socket ahead of its reply (the counts asked by another
// thread) waits in the library: the selectable descriptor says so, as it says so for a frame
// still on the socket, and the next read delivers it.
TEST_F(CaptureHelperLibrary, AFrameReadAheadOfAReplyKeepsTheDescriptorReadable) {
  pcap_t* h = OpenLoopbackForRequests(300);
  ASSERT_NE(h, nullptr);
  char errbuf[PCAP_ERRBUF_SIZE] = {0};
  lib_.Entry<int (*)(pcap_t*, int, char*)>("pcap_setnonblock")(h, 1, errbuf);
  const int fd = lib_.Entry<int (*)(pcap_t*)>("pcap_get_selectable_fd")(h);
  ASSERT_GE(fd, 0);
  const auto readable = [fd] {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
  };

  ASSERT_TRUE(SendLoopbackRequest("GET", "/read-ahead"));
  ASSERT_TRUE(testsupport::Eventually(readable, 30s)) << "the request never reached the library";
  pcap_stat stats{};
  EXPECT_EQ(lib_.Entry<int (*)(pcap_t*, pcap_stat*)>("pcap_stats")(h, &stats), 0) << geterr_(h);
  EXPECT_TRUE(readable()) << "a frame waits, the descriptor says none";
  std::string frames;
  const auto keep = [](u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    reinterpret_cast<std::string*>(user)->append(reinterpret_cast<const char*>(bytes),
                                                 header->caplen);
  };
  EXPECT_EQ(lib_.Entry<TDispatch>("pcap_dispatch")(h, 10, keep,
                                                   reinterpret_cast<u_char*>(&frames)),
            1);
  EXPECT_NE(frames.find("GET /read-ahead HTTP/1.0"), std::string::npos);
  EXPECT_FALSE(readable());
  close_(h);
}

}  // namespace
