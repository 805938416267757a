// The built program end to end on a private X server: single instance, the messages other
// programs send, the end of the session, and the files it leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

bool OpenPath(platform::RegKey& key, std::initializer_list<const char*> names) {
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

  pid_t Start(const std::vector<std::string>& args) {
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
    std::vector<std::string> argv{exe};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv, cenv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, cargv.data(), cenv.data()) != 0) return -1;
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

TEST_F(ProgramTest, SecondStartShowsTheFirstAndOutsideCloseNeedsThePair) {
  // The first instance starts hidden in the notification area.
  const pid_t first = Start({"-minimize"});
  ASSERT_GT(first, 0);
  auto w = WaitMainWindow(first, false);
  ASSERT_TRUE(w) << "the first instance shows no main window";

  // 1981/800 is not the pair: ignored.
  ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 800));

  // A second start tells the first to show itself and ends without a window of its own. The
  // first one's messages arrive in order, so once it shows, the 800 message was handled too.
  const pid_t second = Start({"-MINIMIZE"});
  ASSERT_GT(second, 0);
  EXPECT_EQ(WaitExit(second, kEndBound), 0);
  ASSERT_TRUE(WaitMainWindow(first, true)) << "the first instance did not show itself";
  EXPECT_TRUE(Running(first));
  EXPECT_EQ(CountMainWindows(), 1);

  // 1981/801 ends it, with the usual saving.
  ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
  EXPECT_EQ(WaitExit(first, kEndBound), 0);

  const std::string settings = ReadFile(SettingsFile());
  EXPECT_NE(settings.find("VelmorTrackerSettings"), std::string::npos) << settings;
  const std::string reg = ReadFile(RegistryFile());
  EXPECT_NE(reg.find("\\Positions]"), std::string::npos) << reg;
  EXPECT_NE(reg.find("\"FirstStart\"=dword:00000000"), std::string::npos) << reg;
  EXPECT_NE(reg.find("\"SettID20003\"=dword:"), std::string::npos) << reg;
  // The start at log-on is on by default (and switched on at the first start).
  const std::string entry = ReadFile(AutostartEntry());
  EXPECT_NE(entry.find("VelmorWebTracker"), std::string::npos) << entry;
  EXPECT_NE(entry.find("-minimize"), std::string::npos) << entry;
}

TEST_F(ProgramTest, AutostartOffRemovesTheEntryAtShutdown) {
  // The option switched off, and an entry left from before, written through the store itself.
  setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
  {
    platform::RegKey key = platform::RegKey::CurrentUser();
    ASSERT_TRUE(OpenPath(key, {"SOFTWARE", "VelmorTracker", "VelmorTracker", "Settings"}));
    ASSERT_TRUE(key.WriteDword("cbPanelAutoStartup", 0));
    platform::RegKey run = platform::RegKey::CurrentUser();
    ASSERT_TRUE(OpenPath(run, {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Run"}));
    ASSERT_TRUE(run.WriteString("VelmorWebTrackerPanel", "/bin/true -minimize"));
  }
  unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(fs::exists(AutostartEntry()));
  const pid_t pid = Start({});
  auto w = WaitMainWindow(pid, true);
  ASSERT_TRUE(w);
  ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
  EXPECT_EQ(WaitExit(pid, kEndBound), 0);
  EXPECT_FALSE(fs::exists(AutostartEntry()));
  EXPECT_TRUE(fs::exists(SettingsFile()));
}

TEST_F(ProgramTest, DamagedRegistryFileNeverStopsTheStart) {
  fs::create_directories(RegistryFile().parent_path());
  {
    std::ofstream out(RegistryFile(), std::ios::binary);
    out << "REGEDIT4\n[HKEY_CURRENT_USER\\SOFTWARE\\VelmorTracker\n\"frmW\"=dword:\n"
           "\"x\"=hex:zz,\x01\n\xff\xfe\xfd\n[[[]]]\n\"SettID20004\"=\"text\"\n";
  }
  const pid_t pid = Start({});
  auto w = WaitMainWindow(pid, true);
  ASSERT_TRUE(w) << "no main window with a damaged registry file";
  ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
  EXPECT_EQ(WaitExit(pid, kEndBound), 0);
  const std::string reg = ReadFile(RegistryFile());
  EXPECT_NE(reg.find("\"FirstStart\"=dword:00000000"), std::string::npos) << reg;
}

TEST_F(ProgramTest, EndOfSessionSavesAndEnds) {
  const pid_t pid = Start({});
  ASSERT_TRUE(WaitMainWindow(pid, true));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_EQ(WaitExit(pid, kEndBound), 0);
  EXPECT_TRUE(fs::exists(SettingsFile()));
  const std::string reg = ReadFile(RegistryFile());
  EXPECT_NE(reg.find("\"FirstStart\"=dword:00000000"), std::string::npos) << reg;
}

}  // namespace
