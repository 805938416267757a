// The built program end to end with a real visit: a listed site, a real HTTP GET for it on a
// private veth adapter, the program ended by the outside message, and the settings file holding
// the access. Needs root (network namespaces, packet capture).
#include <net/if.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "captureProgram.h"
#include "programFixture.h"
#include "siteSettingsFile.h"
#include "support/eventually.h"
#include "support/netns.h"

namespace {

using sitefile::kHost;
using sitefile::kPath;
using captureprogram::CapturingOn;
using captureprogram::DecodedRequests;

class CaptureProgramTest : public ProgramTest {};

TEST_F(CaptureProgramTest, AVisitOnTheWireIsCountedAndSaved) {
  if (geteuid() != 0) GTEST_SKIP() << "live capture needs root";
  TVethPair pair;
  std::string error;
  ASSERT_TRUE(pair.Create(error)) << error;
  THttpServer server;
  ASSERT_TRUE(server.Start(pair.ServerNs, pair.ServerAddr, 80));
  sitefile::WriteSettings(SettingsFile());
  ASSERT_TRUE(captureprogram::SwitchOnLog(home_));
  const fs::path logFile = home_ / "program.log";

  const pid_t pid = Start({}, {"ip", "netns", "exec", pair.ClientNs, "env",
                               std::string("LD_PRELOAD=") + VWT_LOG_TAP,
                               "VWT_TEST_LOG_FILE=" + logFile.string(),
                               captureprogram::PreloadAsanOptions()});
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

// A catalogue of 100,000 sites is in the list a moment after the start, and capturing starts
// after that: a request sent 5 seconds after the start is counted. The request is sent once, at
// that time, whatever the program is doing then.
TEST_F(CaptureProgramTest, AVisitFiveSecondsAfterTheStartIsCountedWithAHundredThousandSites) {
  if (geteuid() != 0) GTEST_SKIP() << "live capture needs root";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "unoptimized and sanitized, the program reads such a catalogue in some 15 s";
#endif
  TVethPair pair;
  std::string error;
  ASSERT_TRUE(pair.Create(error)) << error;
  THttpServer server;
  ASSERT_TRUE(server.Start(pair.ServerNs, pair.ServerAddr, 80));
  sitefile::WriteSettings(SettingsFile(), 99999);
  ASSERT_TRUE(captureprogram::SwitchOnLog(home_));
  const fs::path logFile = home_ / "program.log";

  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = Start({}, {"ip", "netns", "exec", pair.ClientNs, "env",
                               std::string("LD_PRELOAD=") + VWT_LOG_TAP,
                               "VWT_TEST_LOG_FILE=" + logFile.string(),
                               "VWT_TEST_LOG_ONLY=tx:Decoded",  // not a line per site
                               captureprogram::PreloadAsanOptions()});
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_until(started + 5s);
  ASSERT_TRUE(pair.EnterClient());
  const auto logged = [&] { return DecodedRequests(ReadFileText(logFile)); };
  EXPECT_TRUE(HttpGet(pair.ServerAddr, 80, kHost, kPath, "http://example.test/"));
  ASSERT_TRUE(testsupport::Eventually([&] { return logged() >= 1; }, 60s))
      << "the request was not seen";
  // A request is counted once the line of the next one is logged (see above).
  EXPECT_TRUE(HttpGet(pair.ServerAddr, 80, kHost, kPath, "http://example.test/"));
  EXPECT_TRUE(testsupport::Eventually([&] { return logged() >= 2; }, 60s));
  pair.LeaveClient();

  auto w = WaitMainWindow(pid, true);
  ASSERT_TRUE(w) << "no main window";
  ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
  EXPECT_EQ(WaitExit(pid, kEndBound), 0);
  const std::string settings = ReadFileText(SettingsFile());
  const size_t listed = settings.find(std::string("<Host><![CDATA[") + kHost);
  ASSERT_NE(listed, std::string::npos);
  const auto access = sitefile::SavedAccess(settings.substr(listed));
  ASSERT_TRUE(access);
  EXPECT_GE(access->AccCnt, 1u);
}

}  // namespace
