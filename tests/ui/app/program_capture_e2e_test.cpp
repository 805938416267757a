// The built program end to end with a real visit: a listed site, a real HTTP GET for it on a
// private veth adapter, the program ended by the outside message, and the settings file holding
// the access. Needs root (network namespaces, packet capture).
#include <net/if.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/netns.h"
#include "programFixture.h"
#include "siteSettingsFile.h"
#include "support/eventually.h"

namespace {

using sitefile::kHost;
using sitefile::kPath;

// Whether the process's network namespace holds a running packet socket that takes every
// protocol (ETH_P_ALL) on the adapter. The capture library binds its socket to that protocol
// only once its receive ring is set up, so every frame from then on is kept for the program.
bool CapturingOn(pid_t pid, unsigned ifindex) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/net/packet");
  std::string line;
  std::getline(in, line);  // the header: sk RefCnt Type Proto Iface R Rmem User Inode
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string sk, refs, type, proto;
    unsigned iface = 0;
    int running = 0;
    if (fields >> sk >> refs >> type >> proto >> iface >> running && proto == "0003" &&
        iface == ifindex && running == 1)
      return true;
  }
  return false;
}

// The program's log lines for a decoded request of the listed page.
int DecodedRequests(const std::string& log) {
  const std::string entry = std::string("tx:Decoded, host=") + kHost + ", resource=" + kPath;
  int n = 0;
  for (size_t at = log.find(entry); at != std::string::npos; at = log.find(entry, at + 1)) ++n;
  return n;
}

class CaptureProgramTest : public ProgramTest {};

TEST_F(CaptureProgramTest, AVisitOnTheWireIsCountedAndSaved) {
  if (geteuid() != 0) GTEST_SKIP() << "live capture needs root";
  TVethPair pair;
  std::string error;
  ASSERT_TRUE(pair.Create(error)) << error;
  THttpServer server;
  ASSERT_TRUE(server.Start(pair.ServerNs, pair.ServerAddr, 80));
  sitefile::WriteSettings(SettingsFile());
  // The log on for events and requests (the log mask, numbered setting 20004), written through
  // the store itself; the program's log lines are copied to a file the test reads.
  setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
  {
    platform::RegKey key = platform::RegKey::CurrentUser();
    ASSERT_TRUE(key.OpenKeyPath(
        {"SOFTWARE", "VelmorTracker", "VelmorTracker", "Settings"}, true, key));
    ASSERT_TRUE(key.WriteDword("SettID20004", 1 | 16));
  }
  unsetenv("XDG_CONFIG_HOME");
  const fs::path logFile = home_ / "program.log";
  const char* asan = std::getenv("ASAN_OPTIONS");
  // A preloaded library comes before a sanitized program's own runtime.
  const std::string asanOptions =
      std::string(asan && *asan ? asan + std::string(":") : "") + "verify_asan_link_order=0";

  const pid_t pid = Start({}, {"ip", "netns", "exec", pair.ClientNs, "env",
                               std::string("LD_PRELOAD=") + VWT_LOG_TAP,
                               "VWT_TEST_LOG_FILE=" + logFile.string(),
                               "ASAN_OPTIONS=" + asanOptions});
  ASSERT_GT(pid, 0);
  auto w = WaitMainWindow(pid, true);
  ASSERT_TRUE(w) << "no main window";

  // Once the capture takes every frame on the veth adapter, each request is seen.
  ASSERT_TRUE(pair.EnterClient());
  const unsigned ifindex = if_nametoindex(pair.ClientIf.c_str());
  ASSERT_NE(ifindex, 0u);
  ASSERT_TRUE(testsupport::Eventually([&] { return CapturingOn(pid, ifindex); }, 60s))
      << "the program never captured on " << pair.ClientIf;

  // Requests for the listed page, each waited for in the program's log. The program's collector
  // hands its log lines on before the requests it has queued, and queues a request right after
  // its line: so once a second line is logged, the first request has been counted, and the
  // outside message is handled after that. The capture library installs the kernel filter only
  // after its socket takes every frame, and passes nothing for a moment while it swaps the
  // filter in: a request sent then is not seen, so the first one is sent again until it is.
  const auto logged = [&] { return DecodedRequests(ReadFileText(logFile)); };
  EXPECT_TRUE(testsupport::Eventually([&] {
    HttpGet(pair.ServerAddr, 80, kHost, kPath, "http://example.test/");
    return testsupport::Eventually([&] { return logged() >= 1; }, 2s);
  }, 60s)) << "no request logged:\n" << ReadFileText(logFile);
  const int first = logged();
  EXPECT_TRUE(HttpGet(pair.ServerAddr, 80, kHost, kPath, "http://example.test/"));
  EXPECT_TRUE(testsupport::Eventually([&] { return logged() > first; }, 60s))
      << "the second request not logged:\n" << ReadFileText(logFile);
  pair.LeaveClient();
  EXPECT_TRUE(testsupport::Eventually([&] { return server.Requests.load() >= 2; }));

  ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
  EXPECT_EQ(WaitExit(pid, kEndBound), 0);

  const std::string settings = ReadFileText(SettingsFile());
  const auto access = sitefile::SavedAccess(settings);
  ASSERT_TRUE(access) << settings;
  EXPECT_GE(access->AccCnt, 1u) << settings;
  EXPECT_NE(access->LastAcc, std::string(32, '0')) << settings;
}

}  // namespace
