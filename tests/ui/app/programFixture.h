// The built program run on a private X server with a temporary HOME: starting it, finding its
// main window, sending it the messages other programs send, waiting for its end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <optional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/uVWTWindowMSGconsts.h"
#include "platform/registry.h"
#include "platform/x11windows.h"
#include "support/xserver.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kAtom = "_VELMOR_WINDOW_MESSAGE";
// Hang guards only; the program normally answers within a second.
constexpr auto kStartBound = 60s;
constexpr auto kEndBound = 60s;

[[maybe_unused]] bool OpenPath(platform::RegKey& key, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    platform::RegKey next;
    if (!key.OpenKey(name, true, next)) return false;
    key = next;
  }
  return true;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VWT_REQUIRE_XVFB(xvfb_);
    char tmpl[] = "/tmp/vwt-ui2-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    fs::create_directories(home_ / "run");
    fs::permissions(home_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    display_ = std::make_unique<platform::X11Display>(xvfb_.Display());
    ASSERT_TRUE(display_->Connected());
  }

  void TearDown() override {
    for (pid_t p : pids_) {
      if (kill(p, 0) == 0) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
    }
    display_.reset();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }

  // Starts the program; with a prefix (for example "ip netns exec NAME") through that command,
  // which runs the program in its own place (same process).
  pid_t Start(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {}) {
    const std::string exe = std::string(VWT_BIN_DIR) + "/VelmorWebTracker";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      const std::string key = kv.substr(0, kv.find('='));
      if (key == "HOME" || key == "DISPLAY" || key.rfind("XDG_", 0) == 0 || key.rfind("QT_", 0) == 0 ||
          key == "WAYLAND_DISPLAY" || key == "SESSION_MANAGER") {
        continue;
      }
      env.push_back(kv);
    }
    env.push_back("HOME=" + home_.string());
    env.push_back("DISPLAY=" + xvfb_.Display());
    env.push_back("XDG_RUNTIME_DIR=" + (home_ / "run").string());
    env.push_back("QT_QPA_PLATFORM=xcb");
    std::vector<std::string> argv = prefix;
    argv.push_back(exe);
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, cargv[0], nullptr, nullptr, cargv.data(), cenv.data()) != 0) return -1;
    pids_.push_back(pid);
    return pid;
  }

  // The exit code once the process has ended within the bound; nullopt when it still runs.
  static std::optional<int> WaitExit(pid_t pid, std::chrono::seconds bound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      const pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      if (r < 0) return -1;
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  static bool Running(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
  }

  // The program's main window ("Velmor Web Tracker ") of the process, optionally only once it
  // has the wanted visibility.
  std::optional<platform::TopWindow> MainWindow(pid_t pid) {
    for (const platform::TopWindow& w : display_->TopLevelWindows()) {
      if (w.pid == static_cast<uint32_t>(pid) && w.title == "Velmor Web Tracker ") return w;
    }
    return std::nullopt;
  }

  std::optional<platform::TopWindow> WaitMainWindow(pid_t pid, std::optional<bool> visible) {
    const auto until = std::chrono::steady_clock::now() + kStartBound;
    while (std::chrono::steady_clock::now() < until) {
      auto w = MainWindow(pid);
      if (w && (!visible || w->visible == *visible)) return w;
      if (!Running(pid)) return std::nullopt;
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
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

  testsupport::TXvfb xvfb_;
  fs::path home_;
  std::unique_ptr<platform::X11Display> display_;
  std::vector<pid_t> pids_;
};

}  // namespace
