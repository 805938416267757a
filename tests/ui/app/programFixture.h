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
#include "support/tempfiles.h"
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
};

}  // namespace
