// The browser opener on a real X server: test windows whose titles carry a browser's keyword and
// whose process is a stand-in program named like the browser, and a stand-in xdg-open first on
// PATH; each records how it was started.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "panel/uPanelCommandThread.h"
#include "panelFixture.h"
#include "platform/process.h"
#include "platform/thread.h"
#include "support/childprocess.h"
#include "support/eventually.h"
#include "support/standinbrowser.h"
#include "support/tempfiles.h"
#include "support/testwindows.h"
#include "support/xserver.h"

namespace {

using Record = std::vector<std::string>;

// A hub that can act when a line is logged (the line arrives on this thread, while the opener
// waits for it).
class TOpenerHub : public TTestHub {
 public:
  void AddLogLine(const std::string& line) override {
    TTestHub::AddLogLine(line);
    if (OnLine) OnLine(line);
  }
  std::function<void(const std::string&)> OnLine;
};

class OpenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VWT_REQUIRE_XVFB(xvfb_);
    xvfb_.ExportDisplay();
    ASSERT_TRUE(dir_.Made());
    standins_.InstallXdgOpen();
    platform::MarkUiThread();
    InstallHub(&hub_);
    InstallPanelHost(&host_);
    windows_ = std::make_unique<testsupport::TTestWindows>(xvfb_.Display());
    ASSERT_TRUE(windows_->Connected());
    InitBrowserTable(table_);
  }

  void TearDown() override {
    thread_.reset();  // waits for the opener, serving its calls
    InstallHub(nullptr);
    InstallPanelHost(nullptr);
  }

  // A running copy of the stand-in named like a browser; its process id.
  uint32_t StartBrowser(const std::string& name) {
    children_.push_back(std::make_unique<testsupport::TChildProcess>(
        std::vector<std::string>{standins_.Install(name), "--stay"}));
    EXPECT_TRUE(children_.back()->Started());
    const pid_t pid = children_.back()->Pid();
    // Its executable is known once it runs the copy (not the test's own image any more).
    EXPECT_TRUE(testsupport::Eventually([&] {
      return std::filesystem::path(platform::ProcessExePath(uint32_t(pid))).filename() == name;
    }));
    return uint32_t(pid);
  }

  // A visible titled window of the process; created later = higher in the stacking order.
  void Window(const std::string& title, uint32_t pid) {
    windows_->Create(title, 10 + 20 * int(made_), 10, 300, 200, true, pid);
    made_++;
  }
  // The window a click in the program comes from: on top of all.
  void ProgramWindowOnTop() { Window("Velmor Web Tracker ", testsupport::TTestWindows::OwnPid()); }

  // Asks the opener for the address and returns how the next program was started.
  Record Open(const std::string& url) {
    windows_->Sync();
    if (!thread_) thread_ = std::make_unique<TPanelCommandThread>(false, table_, dde_);
    const size_t before = standins_.Records().size();
    thread_->RequestOpen(url);
    EXPECT_TRUE(testsupport::Eventually([&] { return standins_.Records().size() > before; },
                                        std::chrono::seconds(20), ServeCalls));
    const auto records = standins_.Records();
    return records.size() > before ? records[before] : Record{};
  }

  static void ServeCalls() { platform::ServeSynchronizeQueue(); }

  testsupport::TXvfb xvfb_;
  testsupport::TTempDir dir_{"opener"};
  testsupport::TStandinPrograms standins_{dir_.Path(), VWT_STANDIN_BROWSER};
  TOpenerHub hub_;
  TTestPanelHost host_;
  std::unique_ptr<testsupport::TTestWindows> windows_;
  std::vector<std::unique_ptr<testsupport::TChildProcess>> children_;
  TBrowserTable table_;
  platform::TDdeClientConv dde_;
  std::unique_ptr<TPanelCommandThread> thread_;
  int made_ = 0;
};

const char kUrl[] = "http://www.example.test/news/";

// Windows from the bottom up: a title and the browser its process runs ("" for this test).
struct TWin {
  std::string title;
  std::string browser;
};

struct OpenCase {
  const char* name;
  std::vector<TWin> windows;
  bool programOnTop;
  std::string expected;  // the program that gets the address
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenerCases : public OpenerTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenerCases, TheAddressReachesTheExpectedProgram) {
  const OpenCase& c = GetParam();
  for (const TWin& w : c.windows)
    Window(w.title, w.browser.empty() ? testsupport::TTestWindows::OwnPid() : StartBrowser(w.browser));
  if (c.programOnTop) ProgramWindowOnTop();
  EXPECT_EQ(Open(kUrl), (Record{c.expected, kUrl}));
  // The row of a browser's executable is logged with its path; DDE never reaches a browser here.
  const bool byExecutable = c.expected != "xdg-open";
  EXPECT_EQ(std::count_if(hub_.lines.begin(), hub_.lines.end(),
                          [&](const std::string& l) {
                            return std::filesystem::path(l).filename() == c.expected;
                          }),
            byExecutable ? 1 : 0);
  EXPECT_EQ(host_.LastBrowser, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, OpenerCases,
    ::testing::Values(
        OpenCase{"NoBrowserWindowGoesToTheShell", {{"Notes", ""}}, true, "xdg-open"},
        OpenCase{"NoWindowAtAll", {}, true, "xdg-open"},
        // A DDE browser's single window: the conversation finds no server, the executable opens.
        OpenCase{"OneInternetExplorerWindowInAnyCase",
                 {{"Start - WINDOWS Internet EXPLORER", "iexplore"}}, true, "iexplore"},
        OpenCase{"OneFirefoxWindow", {{"Start Page - Mozilla Firefox", "firefox"}}, true,
                 "firefox"},
        OpenCase{"TwoFirefoxWindows",
                 {{"A - Mozilla Firefox", "firefox"}, {"B - Mozilla Firefox", "firefox"}}, true,
                 "firefox"},
        OpenCase{"OperaWindow", {{"Speed Dial - Opera", "opera"}}, true, "opera"},
        OpenCase{"ChromeWindow", {{"New Tab - Google Chrome", "chrome"}}, true, "chrome"},
        // The highest browser window decides.
        OpenCase{"HighestBrowserWins",
                 {{"A - Mozilla Firefox", "firefox"}, {"B - Google Chrome", "chrome"},
                  {"Notes", ""}},
                 true, "chrome"},
        // The keyword alone is not enough when the process runs another program.
        OpenCase{"KeywordButAnotherExecutable", {{"About firefox - Notes", "notes"}}, true,
                 "xdg-open"},
        // The topmost window is never examined, even a browser's.
        OpenCase{"TopmostBrowserNotExamined",
                 {{"Notes", ""}, {"Start Page - Mozilla Firefox", "firefox"}}, false,
                 "xdg-open"}),
    [](const ::testing::TestParamInfo<OpenCase>& p) { return std::string(p.param.name); });

TEST_F(OpenerTest, HiddenAndUntitledWindowsAreNotExamined) {
  const uint32_t ff = StartBrowser("firefox");
  const uint32_t hidden = windows_->Create("Hidden - Mozilla Firefox", 10, 10, 100, 100, false, ff);
  (void)hidden;
  Window("", ff);
  ProgramWindowOnTop();
  EXPECT_EQ(Open(kUrl), (Record{"xdg-open", kUrl}));
}

TEST_F(OpenerTest, ShellOnlySendsEveryAddressToTheShellAndLogsNoPath) {
  host_.ShellOnly = true;
  Window("Start Page - Mozilla Firefox", StartBrowser("firefox"));
  ProgramWindowOnTop();
  EXPECT_EQ(Open(kUrl), (Record{"xdg-open", kUrl}));
  EXPECT_TRUE(hub_.lines.empty());
}

TEST_F(OpenerTest, ExecutableGoneSinceItStartedGoesToTheShell) {
  const uint32_t ff = StartBrowser("firefox");
  Window("Start Page - Mozilla Firefox", ff);
  ProgramWindowOnTop();
  ASSERT_TRUE(std::filesystem::remove(dir_.Path() + "/firefox"));
  EXPECT_EQ(Open(kUrl), (Record{"xdg-open", kUrl}));
  // The path is still logged: the browser's row was found.
  EXPECT_EQ(hub_.lines, (std::vector<std::string>{dir_.Path() + "/firefox"}));
}

TEST_F(OpenerTest, AddressWithShellCharactersArrivesAsOneArgument) {
  const std::string odd = "http://a;b$(touch x)`id`|c&d>e/p q\"r'*?";
  // Through the shell step, then through a browser's executable.
  EXPECT_EQ(Open(odd), (Record{"xdg-open", odd}));
  Window("Start Page - Mozilla Firefox", StartBrowser("firefox"));
  ProgramWindowOnTop();
  EXPECT_EQ(Open(odd), (Record{"firefox", odd}));
  EXPECT_FALSE(std::filesystem::exists("x"));
}

// When nothing could be started for an address, the log window and standard error say what was
// tried and why it failed; a click no longer does nothing without a word.
struct FailCase {
  const char* name;
  bool browserWindow;       // a Firefox window below the program's
  const char* browserFile;  // then its executable: "" left as it is, "gone", or "plain" (a
                            // file that is no program)
  bool shellOnly;
  std::string tried;        // what the line says of the browser, before xdg-open's failure
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class OpenerFailures : public OpenerTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(OpenerFailures, NothingStartedIsToldInTheLogAndOnStandardError) {
  const FailCase& c = GetParam();
  const std::string firefox = dir_.Path() + "/firefox";
  if (c.browserWindow) Window("Start Page - Mozilla Firefox", StartBrowser("firefox"));
  ProgramWindowOnTop();
  if (std::string(c.browserFile) != "") {
    ASSERT_TRUE(std::filesystem::remove(firefox));
  }
  if (std::string(c.browserFile) == "plain") testsupport::WriteFileText(firefox, "no program\n");
  host_.ShellOnly = c.shellOnly;
  // No xdg-open anywhere on the PATH.
  const std::string path = getenv("PATH");
  ASSERT_TRUE(std::filesystem::remove(dir_.Path() + "/xdg-open"));
  setenv("PATH", dir_.Path().c_str(), 1);
  struct TPathBack {
    std::string path;
    ~TPathBack() { setenv("PATH", path.c_str(), 1); }
  } back{path};

  const std::string expected = std::string("Could not open ") + kUrl + ": " +
                               (c.tried.empty() ? "" : firefox + c.tried) +
                               "xdg-open could not be started (No such file or directory)";
  testing::internal::CaptureStderr();
  windows_->Sync();
  thread_ = std::make_unique<TPanelCommandThread>(false, table_, dde_);
  thread_->RequestOpen(kUrl);
  const bool told = testsupport::Eventually(
      [&] { return std::count(hub_.lines.begin(), hub_.lines.end(), expected) == 1; },
      std::chrono::seconds(20), ServeCalls);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(told) << testing::PrintToString(hub_.lines);
  EXPECT_NE(err.find("Velmor Web Tracker: " + expected + "\n"), std::string::npos) << err;
  EXPECT_TRUE(standins_.Records().empty());
}

INSTANTIATE_TEST_SUITE_P(
    NoXdgOpen, OpenerFailures,
    ::testing::Values(
        FailCase{"NoBrowserWindow", false, "", false, ""},
        FailCase{"BrowserExecutableGone", true, "gone", false, " is gone; "},
        FailCase{"BrowserExecutableNoProgram", true, "plain", false,
                 " could not be started (Permission denied); "},
        // The browser is not tried at all.
        FailCase{"ShellOnly", true, "", true, ""}),
    [](const ::testing::TestParamInfo<FailCase>& p) { return std::string(p.param.name); });

// This process's children that have ended and not been waited for.
int ZombieChildren() {
  int zombies = 0;
  for (const uint32_t pid : platform::ProcessIds()) {
    const std::string stat = testsupport::ReadFileText("/proc/" + std::to_string(pid) + "/stat");
    // pid (name) state ppid ...; the name may hold blanks and parentheses.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && state == 'Z' &&
        ppid == getpid())
      zombies++;
  }
  return zombies;
}

TEST_F(OpenerTest, StartedProgramsAreWaitedForWhenTheyEnd) {
  EXPECT_EQ(Open(kUrl), (Record{"xdg-open", kUrl}));
  Window("Start Page - Mozilla Firefox", StartBrowser("firefox"));
  ProgramWindowOnTop();
  EXPECT_EQ(Open(kUrl), (Record{"firefox", kUrl}));
  EXPECT_TRUE(testsupport::Eventually([] { return ZombieChildren() == 0; }))
      << ZombieChildren() << " started programs stay zombies";
}

TEST_F(OpenerTest, RequestMadeWhileAnOpenIsUnderWayIsServedNext) {
  Window("Start Page - Mozilla Firefox", StartBrowser("firefox"));
  ProgramWindowOnTop();
  // The browser's path is logged in the middle of the first open: ask for a second address then.
  hub_.OnLine = [this](const std::string&) {
    hub_.OnLine = nullptr;
    thread_->RequestOpen("http://second.test/");
  };
  EXPECT_EQ(Open(kUrl), (Record{"firefox", kUrl}));
  EXPECT_TRUE(testsupport::Eventually([&] { return standins_.Records().size() == 2; },
                                      std::chrono::seconds(20), ServeCalls));
  EXPECT_EQ(standins_.Records().back(), (Record{"firefox", "http://second.test/"}));
}

TEST_F(OpenerTest, StartLogsTheFoldersWhenLevelOneIsOn) {
  hub_.Mask = 1;
  thread_ = std::make_unique<TPanelCommandThread>(false, table_, dde_);
  EXPECT_TRUE(testsupport::Eventually([&] { return !hub_.lines.empty(); },
                                      std::chrono::seconds(20), ServeCalls));
  EXPECT_EQ(hub_.lines.front(), "1:2:, 3:");
}

TEST(BrowserTable, RowsAndExecutableNames) {
  TBrowserTable t;
  InitBrowserTable(t);
  EXPECT_EQ(t[0].TitleKeyword, "");
  EXPECT_EQ(t[1].DdeService, "IExplore");
  EXPECT_EQ(t[3].DdeService, "Opera");
  EXPECT_EQ(t[4].DdeService, "");
  EXPECT_EQ(t[5].TitleKeyword, "");
  struct {
    const char* path;
    const char* name;
    bool match;
  } cases[] = {{"/usr/bin/firefox", "firefox.exe", true},
               {"/opt/FireFox", "firefox.exe", true},
               {"/usr/bin/firefox-esr", "firefox.exe", false},
               {"/usr/bin/firefox.exe", "firefox.exe", true},
               {"/firefox/notes", "firefox.exe", false},
               {"Safari", "Safari.exe", true}};
  for (const auto& c : cases) EXPECT_EQ(ExeNameMatches(c.path, c.name), c.match) << c.path;
}

}  // namespace
