// The built program end to end with a real visit: a listed site, a real HTTP GET for it on a
// private veth adapter, the program ended by the outside message (or killed), and the settings
// file holding the access. Needs root (network namespaces, packet capture).
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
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

class CaptureProgramTest : public ProgramTest {
 protected:
  fs::path LogFile() const { return home_ / "program.log"; }

  // Starts the program in the client's namespace with its log copied to LogFile(); its pid
  // once its main window shows (in `main`) and the capture takes every frame on the client's
  // veth adapter, from when on each request is seen; -1 when it does not come so far.
  pid_t StartCapturing(TVethPair& pair, std::optional<platform::TopWindow>& main) {
    const pid_t pid = Start({}, {"ip", "netns", "exec", pair.ClientNs, "env",
                                 std::string("LD_PRELOAD=") + VWT_LOG_TAP,
                                 "VWT_TEST_LOG_FILE=" + LogFile().string(),
                                 captureprogram::PreloadAsanOptions()});
    if (pid <= 0) return -1;
    main = WaitMainWindow(pid, true);
    EXPECT_TRUE(main) << "no main window";
    if (!main || !pair.EnterClient()) return -1;
    const unsigned ifindex = if_nametoindex(pair.ClientIf.c_str());
    const bool capturing =
        ifindex != 0 &&
        testsupport::Eventually([&] { return CapturingOn(pid, ifindex); }, 60s);
    pair.LeaveClient();
    EXPECT_TRUE(capturing) << "the program never captured on " << pair.ClientIf;
    return capturing ? pid : -1;
  }

  // The two visits of captureprogram::VisitTwice, from the client's side of the pair.
  void VisitTwice(TVethPair& pair) {
    ASSERT_TRUE(pair.EnterClient());
    captureprogram::VisitTwice(pair.ServerAddr, LogFile());
    pair.LeaveClient();
  }

  // Insert over the main window opens Add Website with the address field in focus; Text is typed
  // there and Return is OK.
  void AddSiteTyped(pid_t pid, const platform::TopWindow& main, const std::string& text) {
    ASSERT_EQ(Xdotool({"windowactivate", "--sync", std::to_string(main.window), "key", "Insert"}),
              0);
    std::optional<platform::TopWindow> add;
    ASSERT_TRUE(testsupport::Eventually([&] { return (add = Window(pid, "Add")).has_value(); },
                                        kStartBound))
        << "Insert did not open Add Website";
    const std::string addId = std::to_string(add->window);
    ASSERT_EQ(Xdotool({"windowactivate", "--sync", addId, "type", "--delay", "20", text}), 0);
    ASSERT_EQ(Xdotool({"windowactivate", "--sync", addId, "key", "Return"}), 0);
    ASSERT_TRUE(testsupport::Eventually([&] { return !Window(pid, "Add"); }, kStartBound))
        << "OK did not close Add Website";
  }
};

TEST_F(CaptureProgramTest, AVisitOnTheWireIsCountedAndSaved) {
  if (geteuid() != 0) GTEST_SKIP() << "live capture needs root";
  TVethPair pair;
  std::string error;
  ASSERT_TRUE(pair.Create(error)) << error;
  THttpServer server;
  ASSERT_TRUE(server.Start(pair.ServerNs, pair.ServerAddr, 80));
  sitefile::WriteSettings(SettingsFile());
  ASSERT_TRUE(captureprogram::SwitchOnLog(home_));

  std::optional<platform::TopWindow> w;
  const pid_t pid = StartCapturing(pair, w);
  ASSERT_GT(pid, 0);
  VisitTwice(pair);
  EXPECT_TRUE(testsupport::Eventually([&] { return server.Requests.load() >= 2; }));

  ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
  EXPECT_EQ(WaitExit(pid, kEndBound), 0);

  const std::string settings = ReadFileText(SettingsFile());
  const auto access = sitefile::SavedAccess(settings);
  ASSERT_TRUE(access) << settings;
  EXPECT_GE(access->AccCnt, 1u) << settings;
  EXPECT_NE(access->LastAcc, std::string(32, '0')) << settings;
}

// The program killed outright (as a power cut, an out-of-memory kill or a log-out that ends in
// SIGKILL end it) keeps what the run changed: a site added through Add Website and a visit to it
// are in the settings file 15 s after the visit, with no save at an end. Until then the run only
// read the file: it is left alone while nothing changes.
TEST_F(CaptureProgramTest, AnAddedSiteAndItsVisitOutliveAKillFifteenSecondsLater) {
  if (geteuid() != 0) GTEST_SKIP() << "live capture needs root";
  testsupport::TWindowManager wm(xvfb_.Display());
  ASSERT_TRUE(wm.Running()) << "openbox could not be started; run scripts/install-deps.sh";
  TVethPair pair;
  std::string error;
  ASSERT_TRUE(pair.Create(error)) << error;
  THttpServer server;
  ASSERT_TRUE(server.Start(pair.ServerNs, pair.ServerAddr, 80));
  // Another site, in a group whose header is open, from an earlier run.
  fs::create_directories(SettingsFile().parent_path());
  std::ofstream(SettingsFile(), std::ios::binary)
      << "<VelmorTrackerSettings>\r\n<TimeGroups>\r\n<TimeGroup>\r\n<ID>10000002</ID>\r\n"
         "<Caption><![CDATA[3 hourly]]></Caption>\r\n<Minutes>180</Minutes>\r\n"
         "<FixedTag>2</FixedTag>\r\n<Enabled>1</Enabled>\r\n<GroupExpanded>1</GroupExpanded>\r\n"
         "<SplitterExpanded>0</SplitterExpanded>\r\n</TimeGroup>\r\n</TimeGroups>\r\n<Sites>\r\n"
         "<Site>\r\n<Host><![CDATA[www.earlier-e2e.test]]></Host>\r\n<Resrc><![CDATA[/]]></Resrc>\r\n"
         "<BelongsToTG>10000002</BelongsToTG>\r\n<FilterPeriod>0</FilterPeriod>\r\n</Site>\r\n"
         "</Sites>\r\n</VelmorTrackerSettings>\r\n";
  const std::string earlier = ReadFileText(SettingsFile());
  struct stat before {};
  ASSERT_EQ(stat(SettingsFile().c_str(), &before), 0);
  ASSERT_TRUE(captureprogram::SwitchOnLog(home_));

  std::optional<platform::TopWindow> main;
  const pid_t pid = StartCapturing(pair, main);
  ASSERT_GT(pid, 0);

  // Several of the panel's exchanges with the catalogue later (the capture starts after the
  // catalogue is loaded), the file is the one written before the start.
  std::this_thread::sleep_for(5s);
  struct stat idle {};
  ASSERT_EQ(stat(SettingsFile().c_str(), &idle), 0);
  EXPECT_EQ(idle.st_ino, before.st_ino) << "written while nothing changed";
  EXPECT_EQ(ReadFileText(SettingsFile()), earlier);

  ASSERT_NO_FATAL_FAILURE(AddSiteTyped(pid, *main, std::string(kHost) + kPath));

  VisitTwice(pair);
  std::this_thread::sleep_for(15s);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  EXPECT_TRUE(WaitExit(pid, kEndBound));

  const std::string settings = ReadFileText(SettingsFile());
  EXPECT_NE(settings.find("www.earlier-e2e.test"), std::string::npos) << settings;
  const auto access = sitefile::SavedAccess(settings);
  ASSERT_TRUE(access) << "the added site is not in the file:\n" << settings;
  EXPECT_GE(access->AccCnt, 1u) << settings;
  EXPECT_NE(access->LastAcc, std::string(32, '0')) << settings;
}

// Addresses typed into Add Website as users type them (with a fragment, a query but no path, a
// character that browsers encode, a user name and password) are kept as browsers send them: the
// requests that browsers send for them are counted as visits of those sites, and no password
// reaches the file.
TEST_F(CaptureProgramTest, TypedAddressesCountTheRequestsBrowsersSendForThem) {
  if (geteuid() != 0) GTEST_SKIP() << "live capture needs root";
  testsupport::TWindowManager wm(xvfb_.Display());
  ASSERT_TRUE(wm.Running()) << "openbox could not be started; run scripts/install-deps.sh";
  TVethPair pair;
  std::string error;
  ASSERT_TRUE(pair.Create(error)) << error;
  THttpServer server;
  ASSERT_TRUE(server.Start(pair.ServerNs, pair.ServerAddr, 80));
  ASSERT_TRUE(captureprogram::SwitchOnLog(home_));
  struct Case {
    const char* typed;
    const char* host;    // the Host header browsers send
    const char* target;  // their request target
  };
  const Case cases[] = {
      {"fragment-e2e.test/page.html#top", "fragment-e2e.test", "/page.html"},
      {"query-e2e.test?x=1", "query-e2e.test", "/?x=1"},
      {"encoded-e2e.test/a|b", "encoded-e2e.test", "/a%7Cb"},
      {"user:secret-e2e@login-e2e.test/u", "login-e2e.test", "/u"},
  };

  std::optional<platform::TopWindow> main;
  const pid_t pid = StartCapturing(pair, main);
  ASSERT_GT(pid, 0);
  for (const Case& c : cases) ASSERT_NO_FATAL_FAILURE(AddSiteTyped(pid, *main, c.typed));
  ASSERT_TRUE(pair.EnterClient());
  for (const Case& c : cases)
    captureprogram::SendUntilLogged(pair.ServerAddr, LogFile(), c.host, c.target);
  pair.LeaveClient();
  ASSERT_TRUE(Send(main->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
  EXPECT_EQ(WaitExit(pid, kEndBound), 0);

  const std::string settings = ReadFileText(SettingsFile());
  for (const Case& c : cases) {
    const auto access = sitefile::SavedAccess(settings, c.host, c.target);
    ASSERT_TRUE(access) << c.typed << " is not kept as " << c.host << c.target << ":\n"
                        << settings;
    EXPECT_GE(access->AccCnt, 1u) << c.typed << ":\n" << settings;
  }
  EXPECT_EQ(settings.find("secret-e2e"), std::string::npos) << settings;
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
