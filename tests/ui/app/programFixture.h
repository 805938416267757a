// The built program run on a private X server with a temporary HOME: starting it, finding its
// main window, sending it the messages other programs send, waiting for its end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/uVWTWindowMSGconsts.h"
#include "platform/registry.h"
#include "platform/x11windows.h"
#include "support/childprocess.h"
#include "support/eventually.h"
#include "support/sessionmanager.h"
#include "support/tempfiles.h"
#include "support/xproperties.h"
#include "support/xserver.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The exit code once the process has ended within the bound (reaping it); nullopt while it runs.
using testsupport::WaitExit;

const char* const kAtom = "_VELMOR_WINDOW_MESSAGE";
// Hang guards only; the program normally answers within a second.
constexpr auto kStartBound = 60s;
constexpr auto kEndBound = 60s;

using testsupport::ReadFileText;

// The ways the program is told from outside to end: the signals of the session's end and of a
// terminal, the session manager's Die, and the client message 0x429 with 1981/801.
enum class TEnd { Term, Int, Hup, Die, Outside };
constexpr TEnd kEnds[] = {TEnd::Term, TEnd::Int, TEnd::Hup, TEnd::Die, TEnd::Outside};

inline const char* EndName(TEnd end) {
  switch (end) {
    case TEnd::Term: return "SIGTERM";
    case TEnd::Int: return "SIGINT";
    case TEnd::Hup: return "SIGHUP";
    case TEnd::Die: return "the session manager's Die";
    case TEnd::Outside: return "0x429 1981/801";
  }
  return "?";
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VWT_REQUIRE_XVFB(xvfb_);
    ASSERT_TRUE(temp_.Made());
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    display_ = std::make_unique<platform::X11Display>(xvfb_.Display());
    ASSERT_TRUE(display_->Connected());
  }

  void TearDown() override {
    // A program still running here is left from a failed test.
    for (pid_t p : pids_) {
      if (Running(p)) {
        kill(p, SIGKILL);
        WaitExit(p, std::chrono::hours(1));
      }
    }
    display_.reset();
  }

  // Starts the program (its output goes to the test's); with a prefix (for example "ip netns
  // exec NAME") through that command, which runs the program in its own place (same process).
  // The program goes to the test's X server unless `display` names another; `environment` adds
  // to the program's environment (for example SESSION_MANAGER).
  pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {},
              const std::string& display = "", const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(program_);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = {"XDG_*", "QT_*", "WAYLAND_DISPLAY", "SESSION_MANAGER",
                                    "HOME=" + home_.string(),
                                    "DISPLAY=" + (display.empty() ? xvfb_.Display() : display),
                                    "XDG_RUNTIME_DIR=" + (home_ / "run").string(),
                                    "QT_QPA_PLATFORM=xcb"};
    env.insert(env.end(), environment.begin(), environment.end());
    const pid_t pid = testsupport::Spawn(argv, {.Environment = env, .Quiet = false});
    if (pid > 0) pids_.push_back(pid);
    return pid;
  }

  // Starts the program to be ended later with `end` (RequestEnd): for the session manager's Die
  // under a session manager of the test's, with which it has registered when this returns. -1
  // when it did not start or register.
  pid_t StartToEnd(TEnd end, const std::vector<std::string>& args = {}) {
    sessionManager_.reset();
    std::vector<std::string> environment;
    if (end == TEnd::Die) {
      sessionManager_ = std::make_unique<testsupport::TSessionManager>();
      if (!sessionManager_->Started()) return -1;
      environment.push_back("SESSION_MANAGER=" + sessionManager_->Address());
    }
    const pid_t pid = Start(args, {}, "", environment);
    if (pid > 0 && sessionManager_ && !sessionManager_->WaitForClient(kStartBound)) return -1;
    return pid;
  }

  // Tells the program started by StartToEnd to end, in the way given there; `main` is its main
  // window. False when the request could not be made.
  bool RequestEnd(TEnd end, pid_t pid, platform::WindowId main) {
    switch (end) {
      case TEnd::Term: return kill(pid, SIGTERM) == 0;
      case TEnd::Int: return kill(pid, SIGINT) == 0;
      case TEnd::Hup: return kill(pid, SIGHUP) == 0;
      case TEnd::Die: return sessionManager_ && sessionManager_->Die();
      case TEnd::Outside: return Send(main, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801);
    }
    return false;
  }

  // Still running (an ended process is reaped here).
  static bool Running(pid_t pid) { return !WaitExit(pid, std::chrono::milliseconds(0)); }

  // The program's main window ("Velmor Web Tracker ") of the process, optionally only once it
  // has the wanted visibility.
  std::optional<platform::TopWindow> MainWindow(pid_t pid) {
    for (const platform::TopWindow& w : display_->TopLevelWindows()) {
      if (w.pid == static_cast<uint32_t>(pid) && w.title == "Velmor Web Tracker ") return w;
    }
    return std::nullopt;
  }

  std::optional<platform::TopWindow> WaitMainWindow(pid_t pid, std::optional<bool> visible) {
    std::optional<platform::TopWindow> found;
    testsupport::Eventually(
        [&] {
          found = MainWindow(pid);
          if (found && visible && found->visible != *visible) found.reset();
          return found || !Running(pid);
        },
        kStartBound);
    return found;
  }

  // The program's top-level window with this title, once it is shown.
  std::optional<platform::TopWindow> Window(pid_t pid, const std::string& title) {
    for (const platform::TopWindow& w : display_->TopLevelWindows())
      if (w.pid == static_cast<uint32_t>(pid) && w.title == title && w.visible) return w;
    return std::nullopt;
  }

  // The process's main window while it is hidden: under a window manager the walk leaves it out,
  // so the root's unmapped children are looked at too.
  std::optional<platform::TopWindow> HiddenMainWindow(pid_t pid) {
    for (platform::WindowId id : display_->UnmappedRootChildren()) {
      auto w = display_->Describe(id);
      if (w && w->pid == static_cast<uint32_t>(pid) && w->title == "Velmor Web Tracker ") return w;
    }
    return std::nullopt;
  }

  // xdotool on the test's X server; its exit code.
  int Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return testsupport::Run(args, {.Environment = {"DISPLAY=" + xvfb_.Display()}});
  }

  // Presses the main window's Options button with the pointer; true once the dialog shows.
  // Options and About stand at the right end of the tool bar (55 pixels high, below a margin of
  // 2). Their widths follow the font, so the pointer goes leftwards from the right edge: About
  // comes first (it is closed again with Esc), then Options.
  bool PressOptions(pid_t pid, const platform::TopWindow& main) {
    const auto client = testsupport::TXProperties(xvfb_.Display()).ClientRect(main.window);
    const int width = client.Width, height = client.Height;
    if (width <= 200 || height <= 100) return false;
    const std::string id = std::to_string(main.window);
    for (int x = width - 8; x > width / 2; x -= 12) {
      if (Xdotool({"mousemove", "--window", id, std::to_string(x), "30", "click", "1"}) != 0)
        return false;
      testsupport::Eventually(
          [&] { return Window(pid, "Options") || Window(pid, "About...") || !Running(pid); }, 3s);
      if (!Running(pid)) return false;
      if (Window(pid, "About...")) {
        if (Xdotool({"key", "Escape"}) != 0) return false;
        if (!testsupport::Eventually([&] { return !Window(pid, "About..."); }, kStartBound))
          return false;
      }
      if (Window(pid, "Options")) return true;
    }
    return false;
  }

  // An option of the Settings key, written through the store itself before the program starts.
  void WriteOption(const std::string& name, int32_t value) {
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    platform::RegKey key = platform::RegKey::CurrentUser();
    EXPECT_TRUE(
        key.OpenKeyPath({"SOFTWARE", "VelmorTracker", "VelmorTracker", "Settings"}, true, key));
    EXPECT_TRUE(key.WriteDword(name, value));
    unsetenv("XDG_CONFIG_HOME");
  }

  // Main windows of any process.
  int CountMainWindows() {
    int n = 0;
    for (const platform::TopWindow& w : display_->TopLevelWindows()) {
      if (w.title == "Velmor Web Tracker ") ++n;
    }
    return n;
  }

  bool Send(platform::WindowId w, uint32_t msg, uint32_t wParam, uint32_t lParam) {
    const uint32_t data[5] = {msg, wParam, lParam, 0, 0};
    return display_->SendClientMessage(w, kAtom, data);
  }

  fs::path SettingsFile() const { return home_ / ".local/share/VelmorTracker/def_conf.vwt"; }
  fs::path RegistryFile() const { return home_ / ".config/VelmorTracker/registry.reg"; }
  fs::path AutostartEntry() const { return home_ / ".config/autostart/VelmorWebTrackerPanel.desktop"; }

  // The program started: the built one, unless a test runs a copy.
  std::string program_ = std::string(VWT_BIN_DIR) + "/VelmorWebTracker";
  testsupport::TXvfb xvfb_;
  testsupport::TTempDir temp_{"ui-e2e"};
  const fs::path home_ = temp_.Path();
  std::unique_ptr<platform::X11Display> display_;
  std::vector<pid_t> pids_;
  // The session manager of the program StartToEnd started last, when it is to end by the Die.
  std::unique_ptr<testsupport::TSessionManager> sessionManager_;
};

}  // namespace
