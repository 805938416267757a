// The built program's windows on a private X server, with and without a window manager: what a
// second start shows, the stay-on-top option, where the window comes back, the messages other
// programs may send, the end of the X server under a running program, and a save that fails at
// the end of the session.
#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <optional>
#include <vector>

#include "programFixture.h"
#include "siteSettingsFile.h"
#include "support/eventually.h"
#include "support/testwindows.h"
#include "support/xproperties.h"

namespace {

using testsupport::Eventually;

// A window manager for the cases that ask for one.
class TMaybeWindowManager {
 public:
  TMaybeWindowManager(bool managed, const std::string& display) {
    if (managed) wm_.emplace(display);
  }
  bool Ready() const { return !wm_ || wm_->Running(); }

 private:
  std::optional<testsupport::TWindowManager> wm_;
};

const char* Setting(bool managed) { return managed ? "under a window manager" : "bare server"; }

// A second start only messages the windows titled like the program and raises the one that shows
// itself: the running program's hidden helper windows and another program's hidden window with
// such a title stay hidden.
TEST_F(ProgramTest, SecondStartShowsTheMainWindowAndMapsNothingElse) {
  // The window hides to the notification area.
  testsupport::TTrayHost tray(xvfb_.Display());
  ASSERT_TRUE(tray.Running()) << "trayer did not start; run scripts/install-deps.sh";
  for (bool managed : {false, true}) {
    SCOPED_TRACE(Setting(managed));
    TMaybeWindowManager wm(managed, xvfb_.Display());
    ASSERT_TRUE(wm.Ready());
    testsupport::TTestWindows others(xvfb_.Display());
    const uint32_t foreign = others.Create("Velmor Web Tracker notes", 40, 40, 200, 100, false);
    others.Sync();

    const pid_t first = Start({"-minimize"});
    ASSERT_TRUE(Eventually([&] { return HiddenMainWindow(first).has_value(); }, kStartBound));
    const pid_t second = Start({});
    EXPECT_EQ(WaitExit(second, kEndBound), 0);
    auto shown = WaitMainWindow(first, true);
    ASSERT_TRUE(shown) << "the first instance did not show itself";

    for (const platform::TopWindow& w : display_->TopLevelWindows()) {
      if (w.visible && w.pid == static_cast<uint32_t>(first)) {
        EXPECT_EQ(w.title, "Velmor Web Tracker ") << "window " << w.window << " was mapped";
      }
    }
    auto other = display_->Describe(foreign);
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->visible);

    ASSERT_TRUE(Send(shown->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
    EXPECT_EQ(WaitExit(first, kEndBound), 0);
  }
}

// With "Keep window on top" the toolkit gives the main window a new native window; the outside
// messages and a second start reach that one.
TEST_F(ProgramTest, StayOnTopKeepsTheProgramReachable) {
  // The window hides to the notification area.
  testsupport::TTrayHost tray(xvfb_.Display());
  ASSERT_TRUE(tray.Running()) << "trayer did not start; run scripts/install-deps.sh";
  WriteOption("cbStayOnTop", 1);
  // Hidden in the tray: a second start shows it.
  const pid_t first = Start({"-minimize"});
  ASSERT_TRUE(Eventually([&] { return HiddenMainWindow(first).has_value(); }, kStartBound));
  const pid_t second = Start({});
  EXPECT_EQ(WaitExit(second, kEndBound), 0);
  ASSERT_TRUE(WaitMainWindow(first, true)) << "the hidden stay-on-top program did not show itself";
  // Shown: 1981/801 closes it. The option is applied after the first window was made, so the
  // message goes to whatever main window the program has when it is looked up.
  EXPECT_TRUE(Eventually(
      [&] {
        if (auto w = MainWindow(first)) Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801);
        return WaitExit(first, std::chrono::milliseconds(200)).has_value();
      },
      kEndBound))
      << "the close from outside did not reach the stay-on-top program";
}

// The window comes back where the user left it: the frame at the same place, also when the
// stay-on-top option gives the window a new native window at start.
TEST_F(ProgramTest, TheWindowComesBackWhereItWasLeft) {
  struct Case {
    bool managed;
    bool onTop;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << Setting(c.managed) << (c.onTop ? ", on top" : ""));
    fs::remove(RegistryFile());
    if (c.onTop) WriteOption("cbStayOnTop", 1);
    TMaybeWindowManager wm(c.managed, xvfb_.Display());
    ASSERT_TRUE(wm.Ready());
    const pid_t first = Start({});
    auto w = WaitMainWindow(first, true);
    ASSERT_TRUE(w);
    // Moved from outside (as a pager moves it for the user), again while the window found is
    // one the program has just replaced.
    testsupport::TTestWindows mover(xvfb_.Display());
    const platform::WindowRect before = w->rect;
    std::optional<platform::TopWindow> moved;
    ASSERT_TRUE(Eventually([&] {
      moved = MainWindow(first);
      if (!moved) return false;
      if (moved->rect.left != before.left && moved->rect.top != before.top) return true;
      const uint32_t place[2] = {150, 170};
      xcb_configure_window(mover.Connection(), moved->window,
                           XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
      mover.Sync();
      return false;
    }));
    ASSERT_TRUE(Send(moved->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
    EXPECT_EQ(WaitExit(first, kEndBound), 0);

    const pid_t again = Start({});
    auto back = WaitMainWindow(again, true);
    ASSERT_TRUE(back);
    // The manager may place the frame a moment after the window shows.
    Eventually([&] {
      back = MainWindow(again);
      return back && back->rect.left == moved->rect.left && back->rect.top == moved->rect.top;
    }, std::chrono::seconds(5));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rect.left, moved->rect.left);
    EXPECT_EQ(back->rect.top, moved->rect.top);
    EXPECT_TRUE(Eventually([&] {
      if (auto now = MainWindow(again)) Send(now->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801);
      return WaitExit(again, std::chrono::milliseconds(200)).has_value();
    }, kEndBound));
  }
}

// With a log mask stored, the log window shown at start stands above the main window in the
// window manager's stacking, a window of its own: neither owned by the main window nor kept above
// other programs.
TEST_F(ProgramTest, TheLogWindowOpensAboveTheMainWindow) {
  WriteOption("SettID20004", 1);
  testsupport::TWindowManager wm(xvfb_.Display());
  ASSERT_TRUE(wm.Running()) << "openbox could not be started; run scripts/install-deps.sh";
  testsupport::TXProperties x(xvfb_.Display());
  ASSERT_TRUE(x.Connected());
  const pid_t pid = Start({});
  std::optional<platform::TopWindow> main, log;
  ASSERT_TRUE(Eventually([&] {
    main = MainWindow(pid);
    log = Window(pid, "frmLog");
    return main && main->visible && log;
  }, kStartBound));
  // Both managed, the log window higher.
  const auto logAbove = [&] {
    const std::vector<uint32_t> order = x.Stacking();
    const auto at = [&](uint32_t id) { return std::find(order.begin(), order.end(), id); };
    return at(main->window) != order.end() && at(log->window) != order.end() &&
           at(log->window) > at(main->window);
  };
  EXPECT_TRUE(Eventually(logAbove, kStartBound)) << "the log window stands under the main window";
  EXPECT_TRUE(x.Words(log->window, "WM_TRANSIENT_FOR").empty());
  const std::vector<uint32_t> state = x.Words(log->window, "_NET_WM_STATE");
  EXPECT_EQ(std::find(state.begin(), state.end(), x.Atom("_NET_WM_STATE_ABOVE")), state.end());
  ASSERT_TRUE(Send(main->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
  EXPECT_EQ(WaitExit(pid, kEndBound), 0);
}

// Other programs may send two numbers only (each still checked for 1981/801): the program's own
// messages from outside change nothing.
TEST_F(ProgramTest, OnlyTheTwoPublicMessagesComeInFromOutside) {
  WriteOption("cbPanelAutoStartup", 1);
  {
    // Not a first start, which writes the autostart entry once more before the options apply.
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    platform::RegKey key = platform::RegKey::CurrentUser();
    ASSERT_TRUE(key.OpenKeyPath({"SOFTWARE", "VelmorTracker", "VelmorTracker", "Positions"}, true,
                                key));
    ASSERT_TRUE(key.WriteDword("FirstStart", 0));
    unsetenv("XDG_CONFIG_HOME");
  }
  testsupport::TTrayHost tray(xvfb_.Display());  // the window hides to it
  ASSERT_TRUE(tray.Running()) << "trayer did not start; run scripts/install-deps.sh";
  const pid_t pid = Start({"-minimize"});
  std::optional<platform::TopWindow> hidden;
  ASSERT_TRUE(Eventually([&] { return (hidden = HiddenMainWindow(pid)).has_value(); },
                         kStartBound));
  // The program writes its autostart entry as it applies its options at start (its window may
  // exist before that); a line of ours added afterwards would go if it applied them again.
  ASSERT_TRUE(Eventually([&] { return fs::exists(AutostartEntry()); }, kStartBound));
  const std::string marked = ReadFileText(AutostartEntry()) + "X-Test-Marker=1\n";
  testsupport::WriteFileText(AutostartEntry(), marked);
  ASSERT_TRUE(Send(hidden->window, MY_MSG_MAXIMIZE, 0, 0));
  ASSERT_TRUE(Send(hidden->window, MY_MSG_APPLYSETTINGS, 0, 0));
  ASSERT_TRUE(Send(hidden->window, MY_MSG_ExecuteProcDelayed, 0, 0));
  // Handled in order: once it shows, the ones before were handled (or dropped).
  ASSERT_TRUE(Send(hidden->window, WM_MSG_SHOW_RUNNING_INSTANCE, 1981, 801));
  auto shown = WaitMainWindow(pid, true);
  ASSERT_TRUE(shown);
  EXPECT_EQ(ReadFileText(AutostartEntry()), marked) << "the options were applied from outside";
  EXPECT_LT(shown->rect.Width(), 1280) << "the window was maximised from outside";
  ASSERT_TRUE(Send(shown->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
  EXPECT_EQ(WaitExit(pid, kEndBound), 0);
}

// The X server ends before the program (a log-out without a session manager, a crash of the
// server): the run is saved all the same.
TEST_F(ProgramTest, TheRunIsSavedWhenTheXServerEnds) {
  testsupport::TXvfb own;
  VWT_REQUIRE_XVFB(own);
  const pid_t pid = Start({}, {}, own.Display());
  platform::X11Display ownDisplay(own.Display());
  ASSERT_TRUE(Eventually(
      [&] {
        for (const platform::TopWindow& w : ownDisplay.TopLevelWindows())
          if (w.pid == static_cast<uint32_t>(pid) && w.visible && w.title == "Velmor Web Tracker ")
            return true;
        return !Running(pid);
      },
      kStartBound));
  ASSERT_TRUE(Running(pid));
  ASSERT_FALSE(fs::exists(SettingsFile()));
  ASSERT_EQ(kill(own.Pid(), SIGKILL), 0);
  EXPECT_TRUE(WaitExit(pid, kEndBound).has_value());
  EXPECT_TRUE(fs::exists(SettingsFile()));
  const std::string reg = ReadFileText(RegistryFile());
  EXPECT_NE(reg.find("\\Positions]"), std::string::npos) << reg;
  EXPECT_NE(reg.find("\"FirstStart\"=dword:00000000"), std::string::npos) << reg;
}

// At the end of the session a save that fails (here: the disk full for the program, as its file
// size limit makes it) goes to standard error, and the program ends with the old file whole;
// nobody would answer a message box then.
TEST_F(ProgramTest, ASaveFailingAtTheEndOfTheSessionEndsTheProgram) {
  sitefile::WriteSettings(SettingsFile());
  const std::string old = ReadFileText(SettingsFile());
  const fs::path errors = home_ / "stderr.txt";
  pid_t pid = -1;
  {
    // The program inherits the limit, SIGXFSZ ignored (a write beyond the limit then fails
    // instead of killing it) and its standard error in a file.
    const int saved = dup(STDERR_FILENO);
    const int file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    dup2(file, STDERR_FILENO);
    close(file);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit small = before;
    small.rlim_cur = 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    auto* xfsz = signal(SIGXFSZ, SIG_IGN);
    pid = Start({});
    signal(SIGXFSZ, xfsz);
    setrlimit(RLIMIT_FSIZE, &before);
    dup2(saved, STDERR_FILENO);
    close(saved);
  }
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitMainWindow(pid, true));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitExit(pid, kEndBound), 0) << "the program did not end";
  EXPECT_EQ(ReadFileText(SettingsFile()), old);
  const std::string err = ReadFileText(errors);
  EXPECT_NE(err.find("Write of file failed"), std::string::npos) << err;
}

}  // namespace
