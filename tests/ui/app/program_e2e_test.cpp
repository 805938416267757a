// The built program end to end on a private X server: single instance, the messages other
// programs send, the end of the session, and the files it leaves behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "programFixture.h"
#include "support/eventually.h"
#include "support/lockfilestates.h"
#include "support/sessionmanager.h"

namespace {

// Holds the lock of the data folder Data (made if missing) as a running instance does: the
// descriptor to close to let go, -1 when it could not be had.
int HoldDataFolder(const fs::path& Data) {
  fs::create_directories(Data);
  const int fd = open(Data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(ProgramTest, SecondStartShowsTheFirstAndOutsideCloseNeedsThePair) {
  // The first instance starts hidden in the notification area.
  testsupport::TTrayHost tray(xvfb_.Display());
  ASSERT_TRUE(tray.Running()) << "trayer did not start; run scripts/install-deps.sh";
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

  const std::string settings = ReadFileText(SettingsFile());
  EXPECT_NE(settings.find("VelmorTrackerSettings"), std::string::npos) << settings;
  const std::string reg = ReadFileText(RegistryFile());
  EXPECT_NE(reg.find("\\Positions]"), std::string::npos) << reg;
  EXPECT_NE(reg.find("\"FirstStart\"=dword:00000000"), std::string::npos) << reg;
  EXPECT_NE(reg.find("\"SettID20003\"=dword:"), std::string::npos) << reg;
  // The start at log-on is on by default (and switched on at the first start).
  const std::string entry = ReadFileText(AutostartEntry());
  EXPECT_NE(entry.find("VelmorWebTracker"), std::string::npos) << entry;
  EXPECT_NE(entry.find("-minimize"), std::string::npos) << entry;
}

// Starts from different sessions use the same catalogue and options: a start without a runtime
// folder (ssh, su, cron) while one from the desktop runs, or the other way round, shows the
// running one and ends, so that no second end overwrites the first's catalogue.
TEST_F(ProgramTest, SecondStartFromAnotherSessionShowsTheFirst) {
  testsupport::TTrayHost tray(xvfb_.Display());
  ASSERT_TRUE(tray.Running()) << "trayer did not start; run scripts/install-deps.sh";
  const std::vector<std::string> withRuntime = {};
  const std::vector<std::string> withoutRuntime = {"XDG_RUNTIME_DIR"};
  for (const auto& [first, second] : {std::pair{withRuntime, withoutRuntime},
                                      std::pair{withoutRuntime, withRuntime}}) {
    SCOPED_TRACE(first.empty() ? "desktop, then without a runtime folder"
                               : "without a runtime folder, then desktop");
    const pid_t running = Start({"-minimize"}, {}, "", first);
    ASSERT_GT(running, 0);
    auto w = WaitMainWindow(running, false);
    ASSERT_TRUE(w) << "the first instance shows no main window";

    const pid_t again = Start({}, {}, "", second);
    ASSERT_GT(again, 0);
    EXPECT_EQ(WaitExit(again, kEndBound), 0);
    EXPECT_TRUE(WaitMainWindow(running, true)) << "the first instance did not show itself";
    EXPECT_TRUE(Running(running));
    EXPECT_EQ(CountMainWindows(), 1);

    ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
    EXPECT_EQ(WaitExit(running, kEndBound), 0);
  }
  EXPECT_TRUE(fs::is_regular_file(home_ / ".local/share/VelmorTracker/VelmorWebTrackerSINST.lock"));
}

// Whatever stands at the lock file's place, or becomes of it, a second start shows the running
// one and ends: two instances would save over one catalogue, and one run's sites would be lost.
// A read-only data folder is a read-only mount in a mount namespace of each start's own.
TEST_F(ProgramTest, OneInstanceWhateverTheLockFile) {
  testsupport::TTrayHost tray(xvfb_.Display());
  ASSERT_TRUE(tray.Running()) << "trayer did not start; run scripts/install-deps.sh";
  const fs::path data = SettingsFile().parent_path();
  const fs::path lock = data / "VelmorWebTrackerSINST.lock";
  const fs::path dotfiles = home_ / "dotfiles";
  std::vector<testsupport::TLockFileState> states =
      testsupport::UnusableLockFileStates(lock, dotfiles);
  const std::string readOnlyName = "in a read-only data folder";
  states.push_back({readOnlyName, [] { return true; }, [] { return true; }});
  const std::vector<std::string> readOnly = {
      "unshare", "--mount", "--propagation", "private", "sh", "-c",
      "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"",
      "sh", data.string()};
  for (const auto& state : states) {
    SCOPED_TRACE(state.Name);
    const std::vector<std::string> prefix =
        state.Name == readOnlyName ? readOnly : std::vector<std::string>{};
    fs::remove_all(data);
    fs::remove_all(dotfiles);
    fs::create_directories(data);
    ASSERT_TRUE(state.Before());
    const pid_t first = Start({"-minimize"}, prefix);
    ASSERT_GT(first, 0);
    auto w = WaitMainWindow(first, false);
    ASSERT_TRUE(w) << "the first instance shows no main window";
    ASSERT_TRUE(state.Held());

    const pid_t second = Start({}, prefix);
    ASSERT_GT(second, 0);
    std::optional<int> exit;
    testsupport::Eventually(
        [&] {
          exit = WaitExit(second, 0ms);
          return exit || MainWindow(second);
        },
        kEndBound);
    EXPECT_EQ(exit, 0) << "the second start runs beside the first";
    EXPECT_TRUE(WaitMainWindow(first, true)) << "the first instance did not show itself";
    EXPECT_TRUE(Running(first));
    EXPECT_EQ(CountMainWindows(), 1);

    ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
    EXPECT_EQ(WaitExit(first, kEndBound), 0);
    if (Running(second)) {
      kill(second, SIGKILL);
      WaitExit(second, kEndBound);
    }
  }
}

// The data folder a link to a folder shared with others (a dotfile manager's link, a group's
// folder, /tmp for a start as root): a run leaves the mode of the folder behind the link as it
// was.
TEST_F(ProgramTest, ARunLeavesTheModeOfASharedDataFolder) {
  const fs::path data = SettingsFile().parent_path();
  for (const unsigned shared : {01777u, 02775u}) {
    SCOPED_TRACE(testing::Message() << std::oct << shared);
    testsupport::TTempDir target("shared-data");
    ASSERT_TRUE(target.Made());
    ASSERT_EQ(chmod(target.Path().c_str(), shared), 0);
    fs::remove_all(data);
    fs::create_directories(data.parent_path());
    fs::create_directory_symlink(target.Path(), data);
    const pid_t pid = Start({});
    auto w = WaitMainWindow(pid, true);
    ASSERT_TRUE(w);
    ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
    EXPECT_EQ(WaitExit(pid, kEndBound), 0);
    EXPECT_TRUE(fs::is_regular_file(fs::path(target.Path()) / "def_conf.vwt"));
    struct stat st {};
    ASSERT_EQ(stat(target.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, shared);
  }
}

// A start made while the running instance ends (20 ms after the end was asked for) waits for
// that end and then runs; it is ended in turn as usual. Also when the running one has answered
// an earlier start: its window going away with it is no answer.
TEST_F(ProgramTest, AStartWhileTheRunningOneEndsRunsAfterIt) {
  const std::vector<std::pair<TEnd, bool>> cases = {
      {TEnd::Term, false}, {TEnd::Outside, false}, {TEnd::Term, true},
      {TEnd::Die, true},   {TEnd::Outside, true}};
  for (const auto& [end, answeredBefore] : cases) {
    SCOPED_TRACE(EndName(end));
    SCOPED_TRACE(answeredBefore ? "after an earlier start was answered" : "first request");
    const pid_t first = StartToEnd(end);
    ASSERT_GT(first, 0);
    auto w = WaitMainWindow(first, true);
    ASSERT_TRUE(w) << "the first instance shows no main window";
    if (answeredBefore) {
      const pid_t earlier = Start({});
      ASSERT_GT(earlier, 0);
      ASSERT_EQ(WaitExit(earlier, kEndBound), 0);
    }
    ASSERT_TRUE(RequestEnd(end, first, w->window));
    std::this_thread::sleep_for(20ms);
    const pid_t second = Start({});
    ASSERT_GT(second, 0);
    EXPECT_EQ(WaitExit(first, kEndBound), 0);
    auto after = WaitMainWindow(second, true);
    ASSERT_TRUE(after) << "nothing runs after the end";
    EXPECT_TRUE(Running(second));
    EXPECT_EQ(CountMainWindows(), 1);
    ASSERT_TRUE(Send(after->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
    EXPECT_EQ(WaitExit(second, kEndBound), 0);
  }
}

// When nothing can be locked (here a data folder that may be written to but not read, and a FIFO
// at the lock file's place, for a root whose capabilities are dropped), the start says why, on
// standard error and in a box, and does not run: another instance could run beside it.
TEST_F(ProgramTest, AStartThatCanLockNothingSaysWhyAndDoesNotRun) {
  const fs::path data = SettingsFile().parent_path();
  fs::create_directories(data);
  ASSERT_EQ(mkfifo((data / "VelmorWebTrackerSINST.lock").c_str(), 0600), 0);
  fs::permissions(data, fs::perms(0300));
  // Root without capabilities meets the modes as their owner does.
  const std::vector<std::string> withoutCapabilities = {"setpriv", "--inh-caps=-all",
                                                        "--bounding-set=-all", "--"};
  ::testing::internal::CaptureStderr();
  const pid_t pid = Start({}, withoutCapabilities);
  std::optional<platform::TopWindow> box;
  testsupport::Eventually(
      [&] {
        box = Window(pid, "Error");
        return box || !Running(pid);
      },
      kStartBound);
  const bool mainWindow = MainWindow(pid).has_value();
  const bool answered =
      box && Xdotool({"windowfocus", "--sync", std::to_string(box->window), "key", "Return"}) == 0;
  const std::optional<int> exit = answered ? WaitExit(pid, kEndBound) : std::nullopt;
  const std::string err = ::testing::internal::GetCapturedStderr();
  fs::permissions(data, fs::perms(0700));
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(box) << "no box says why";
  EXPECT_FALSE(mainWindow);
  EXPECT_TRUE(answered);
  EXPECT_EQ(exit, 1);
  EXPECT_NE(err.find("Velmor Web Tracker does not start: the folder " + data.string() +
                     " cannot be locked: Permission denied"),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(SettingsFile()));
}

// A start while a program that no window of the display answers for holds the lock (an instance
// on another display, or a hung one; here the test itself): after its bounded wait the start ends
// without a window of its own and says why on standard error.
TEST_F(ProgramTest, AStartWhoseRunningInstanceDoesNotAnswerSaysSo) {
  const fs::path data = SettingsFile().parent_path();
  const int held = HoldDataFolder(data);
  ASSERT_GE(held, 0);
  ::testing::internal::CaptureStderr();
  const pid_t pid = Start({});
  const std::optional<int> exit = pid > 0 ? WaitExit(pid, kEndBound) : std::nullopt;
  const std::string err = ::testing::internal::GetCapturedStderr();
  close(held);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(exit, 0);
  EXPECT_EQ(CountMainWindows(), 0);
  EXPECT_NE(err.find("Velmor Web Tracker runs already for the sites in " + data.string() +
                     ", and it did not answer the request to show itself."),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(SettingsFile()));
}

// Starts made together (the start at log-on, hidden, and the user's from the menu): the one that
// takes the lock runs, and the other, which found no window yet, tells the window as soon as it
// appears and ends. Here the test holds the lock until both wait for it.
TEST_F(ProgramTest, StartsMadeTogetherRunOneThatShowsItself) {
  testsupport::TTrayHost tray(xvfb_.Display());
  ASSERT_TRUE(tray.Running()) << "trayer did not start; run scripts/install-deps.sh";
  const fs::path data = SettingsFile().parent_path();
  const int held = HoldDataFolder(data);
  ASSERT_GE(held, 0);
  // Each waiting start opens the folder again and again to try its lock.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, data.c_str(), IN_OPEN), 0);
  int opens = 0;
  auto countOpens = [&] {
    alignas(inotify_event) char buf[4096];
    for (ssize_t got; (got = read(watch, buf, sizeof buf)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->len == 0) ++opens;
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
    return opens;
  };

  ::testing::internal::CaptureStderr();
  const std::vector<pid_t> starts = {Start({"-minimize"}), Start({})};
  const bool waiting = testsupport::Eventually([&] { return countOpens() >= 20; }, kStartBound);
  close(held);
  close(watch);
  std::optional<platform::TopWindow> main;
  std::vector<std::optional<int>> exits(starts.size());
  testsupport::Eventually(
      [&] {
        for (size_t i = 0; i < starts.size(); ++i) {
          if (!exits[i]) exits[i] = WaitExit(starts[i], 0ms);
          if (!main) main = MainWindow(starts[i]);
        }
        return main && std::count(exits.begin(), exits.end(), std::nullopt) <= 1;
      },
      kStartBound);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(waiting) << "the starts did not wait for the lock";
  ASSERT_TRUE(main) << "none of the starts runs";
  const pid_t runs = static_cast<pid_t>(main->pid);
  for (size_t i = 0; i < starts.size(); ++i) {
    if (starts[i] == runs) continue;
    EXPECT_EQ(exits[i], 0) << "a start runs beside the one that runs";
  }
  EXPECT_TRUE(WaitMainWindow(runs, true)) << "the instance that runs did not show itself";
  EXPECT_EQ(CountMainWindows(), 1);
  EXPECT_EQ(err.find("did not answer"), std::string::npos) << err;
  ASSERT_TRUE(Send(main->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
  EXPECT_EQ(WaitExit(runs, kEndBound), 0);
}

TEST_F(ProgramTest, AutostartOffRemovesTheEntryAtShutdown) {
  // The option switched off, and an entry left from before, written through the store itself.
  setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
  {
    platform::RegKey key = platform::RegKey::CurrentUser();
    ASSERT_TRUE(key.OpenKeyPath(
        {"SOFTWARE", "VelmorTracker", "VelmorTracker", "Settings"}, true, key));
    ASSERT_TRUE(key.WriteDword("cbPanelAutoStartup", 0));
    platform::RegKey run = platform::RegKey::CurrentUser();
    ASSERT_TRUE(run.OpenKeyPath(
        {"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Run"}, true, run));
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

// An entry that the desktop's start-up settings switched off reads as the option switched off:
// the option is stored off and the program does not put the entry back, at this run's end or at
// the next start.
TEST_F(ProgramTest, AutostartSwitchedOffByTheDesktopReadsAsOff) {
  for (const char* switchKey : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    SCOPED_TRACE(switchKey);
    fs::remove_all(home_ / ".config");
    // The option on (as by default) and the entry written through the store, then switched off.
    setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
    {
      platform::RegKey key = platform::RegKey::CurrentUser();
      ASSERT_TRUE(key.OpenKeyPath({"SOFTWARE", "VelmorTracker", "VelmorTracker", "Settings"}, true, key));
      ASSERT_TRUE(key.WriteDword("cbPanelAutoStartup", 1));
      platform::RegKey run = platform::RegKey::CurrentUser();
      ASSERT_TRUE(run.OpenKeyPath({"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Run"}, true, run));
      ASSERT_TRUE(run.WriteString("VelmorWebTrackerPanel", "/bin/true -minimize"));
    }
    unsetenv("XDG_CONFIG_HOME");
    {
      std::ofstream entry(AutostartEntry(), std::ios::app);
      entry << switchKey << "\n";
    }
    for (int run = 0; run < 2; ++run) {
      const pid_t pid = Start({});
      auto w = WaitMainWindow(pid, true);
      ASSERT_TRUE(w);
      ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
      EXPECT_EQ(WaitExit(pid, kEndBound), 0);
      EXPECT_FALSE(fs::exists(AutostartEntry())) << "run " << run;
      const std::string reg = ReadFileText(RegistryFile());
      EXPECT_NE(reg.find("\"cbPanelAutoStartup\"=dword:00000000"), std::string::npos) << reg;
    }
  }
}

// A shut-down writes the registry file a few times, not once per value: once for the positions
// and once for the numbered options in each save of the state, which a shut-down makes at most
// twice. The first end also makes the program's keys.
TEST_F(ProgramTest, ShutdownWritesTheRegistryFileAFewTimes) {
  const fs::path folder = RegistryFile().parent_path();
  fs::create_directories(folder);
  struct Case {
    int sig;  // 0: the close from outside
    int most;
  };
  for (const Case c : {Case{0, 6}, Case{SIGTERM, 4}, Case{0, 2}}) {
    SCOPED_TRACE(c.sig ? strsignal(c.sig) : "close from outside");
    const pid_t pid = Start({});
    auto w = WaitMainWindow(pid, true);
    ASSERT_TRUE(w);
    // Creations are watched too: identical rename events in a row would be merged into one.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CREATE), 0);
    if (c.sig)
      ASSERT_EQ(kill(pid, c.sig), 0);
    else
      ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
    EXPECT_EQ(WaitExit(pid, kEndBound), 0);
    int replacements = 0;
    alignas(inotify_event) char buf[8192];
    for (ssize_t got; (got = read(watch, buf, sizeof buf)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if ((e->mask & IN_MOVED_TO) && e->len && std::string(e->name) == "registry.reg") ++replacements;
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
    close(watch);
    EXPECT_GE(replacements, 1);
    EXPECT_LE(replacements, c.most);
  }
}

// A damaged registry file, or a FIFO in its place (nothing ever writes to it), never holds up
// the start: the program neither hangs nor keeps the single-instance lock from later starts.
TEST_F(ProgramTest, DamagedRegistryFileNeverStopsTheStart) {
  const std::function<void()> damages[] = {
      [this] {
        std::ofstream out(RegistryFile(), std::ios::binary);
        out << "REGEDIT4\n[HKEY_CURRENT_USER\\SOFTWARE\\VelmorTracker\n\"frmW\"=dword:\n"
               "\"x\"=hex:zz,\x01\n\xff\xfe\xfd\n[[[]]]\n\"SettID20004\"=\"text\"\n";
      },
      [this] { ASSERT_EQ(mkfifo(RegistryFile().c_str(), 0600), 0); },
  };
  for (const auto& damage : damages) {
    fs::remove_all(home_ / ".config");
    fs::create_directories(RegistryFile().parent_path());
    damage();
    const pid_t pid = Start({});
    auto w = WaitMainWindow(pid, true);
    ASSERT_TRUE(w) << "no main window with a damaged registry file";
    ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
    EXPECT_EQ(WaitExit(pid, kEndBound), 0);
    const std::string reg = ReadFileText(RegistryFile());
    EXPECT_NE(reg.find("\"FirstStart\"=dword:00000000"), std::string::npos) << reg;
  }
}

// SIGTERM ends the session; SIGINT and SIGHUP come from the terminal the program was started
// in. Each saves as the end of the session does.
TEST_F(ProgramTest, EndOfSessionSavesAndEnds) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove(SettingsFile());
    fs::remove(RegistryFile());
    const pid_t pid = Start({});
    ASSERT_TRUE(WaitMainWindow(pid, true));
    ASSERT_EQ(kill(pid, sig), 0);
    EXPECT_EQ(WaitExit(pid, kEndBound), 0);
    EXPECT_TRUE(fs::exists(SettingsFile()));
    const std::string reg = ReadFileText(RegistryFile());
    EXPECT_NE(reg.find("\"FirstStart\"=dword:00000000"), std::string::npos) << reg;
  }
}

// The end of the session may come while the start waits in one of its boxes: the settings file
// is damaged, it cannot be read, or its folder cannot be made. Whichever box is open and however
// the end comes, the program saves what it has loaded so far and ends normally. Where the
// catalogue has no folder to go to, the failed save is told on standard error (and in the log
// window), never in a box that would wait for someone to press OK.
TEST_F(ProgramTest, AnEndWhileAStartUpBoxWaitsSavesAndEnds) {
  enum class Box { Damaged, Unreadable, NoFolder };
  struct BoxCase {
    Box box;
    const char* name;
    const char* title;  // the box's caption
  };
  const BoxCase boxes[] = {{Box::Damaged, "damaged file", "Velmor Web Tracker"},
                           {Box::Unreadable, "unreadable file", "Error"},
                           {Box::NoFolder, "no folder", "Error"}};
  const fs::path share = home_ / ".local/share";

  for (const BoxCase& b : boxes) {
    for (const TEnd end : kEnds) {
      SCOPED_TRACE(std::string(b.name) + ", " + EndName(end));
      fs::remove_all(home_ / ".local");
      fs::remove_all(home_ / ".config");
      // A wrong end tag in the second site: the first is read, the third never.
      const std::string damaged =
          "<VelmorTrackerSettings>\r\n<Sites>\r\n"
          "<Site><Host>first.example</Host><Resrc>/</Resrc></Site>\r\n"
          "<Site><Host>second.example</Hots></Site>\r\n"
          "<Site><Host>third.example</Host><Resrc>/</Resrc></Site>\r\n"
          "</Sites>\r\n</VelmorTrackerSettings>\r\n";
      switch (b.box) {
        case Box::Damaged: {
          fs::create_directories(SettingsFile().parent_path());
          std::ofstream(SettingsFile(), std::ios::binary) << damaged;
          break;
        }
        case Box::Unreadable:
          fs::create_directories(SettingsFile());  // a folder in the file's place
          break;
        case Box::NoFolder:
          fs::create_directories(share.parent_path());
          std::ofstream(share) << "a file where the data folder belongs\n";
          break;
      }
      // The program's standard error is the test's.
      ::testing::internal::CaptureStderr();
      const pid_t pid = StartToEnd(end);
      auto main = pid > 0 ? WaitMainWindow(pid, true) : std::nullopt;
      std::optional<platform::TopWindow> box;
      if (main) {
        testsupport::Eventually(
            [&] {
              box = Window(pid, b.title);
              return box || !Running(pid);
            },
            kStartBound);
      }
      const bool requested = box && RequestEnd(end, pid, main->window);
      const std::optional<int> exit = requested ? WaitExit(pid, kEndBound) : std::nullopt;
      const std::string err = ::testing::internal::GetCapturedStderr();
      ASSERT_GT(pid, 0) << "the program did not start (or did not register)";
      ASSERT_TRUE(main);
      ASSERT_TRUE(box) << "the start-up box did not show";
      ASSERT_TRUE(requested);
      EXPECT_EQ(exit, 0) << "a box for the failed save waits for an answer?";

      const std::string reg = ReadFileText(RegistryFile());
      EXPECT_NE(reg.find("\"FirstStart\"=dword:00000000"), std::string::npos) << reg;
      switch (b.box) {
        case Box::Damaged: {
          const std::string saved = ReadFileText(SettingsFile());
          EXPECT_NE(saved.find("<![CDATA[first.example]]>"), std::string::npos) << saved;
          EXPECT_EQ(saved.find("third.example"), std::string::npos) << saved;
          // The file as it was is kept beside it, though the save came while its box waited.
          EXPECT_EQ(ReadFileText(SettingsFile().parent_path() / "def_conf-1.vwt"), damaged);
          break;
        }
        case Box::Unreadable: {
          const fs::path beside = SettingsFile().parent_path() / "def_conf-1.vwt";
          EXPECT_NE(ReadFileText(beside).find("</VelmorTrackerSettings>"), std::string::npos);
          EXPECT_TRUE(fs::is_directory(SettingsFile()));
          break;
        }
        case Box::NoFolder:
          EXPECT_TRUE(fs::is_regular_file(share));
          EXPECT_NE(err.find("Write of file failed"), std::string::npos) << err;
          break;
      }
    }
  }
}

// An end from outside is an end also when the catalogue cannot be written: the data folder has
// gone while the program ran (a file stands in its place, which stops even root). The failure is
// told on standard error, the options are saved, and the program ends without a box.
TEST_F(ProgramTest, AnEndWhoseCatalogueCannotBeWrittenTellsItAndEnds) {
  for (const TEnd end : kEnds) {
    SCOPED_TRACE(EndName(end));
    fs::remove_all(home_ / ".local");
    fs::remove_all(home_ / ".config");
    ::testing::internal::CaptureStderr();
    const pid_t pid = StartToEnd(end);
    auto main = pid > 0 ? WaitMainWindow(pid, true) : std::nullopt;
    // The start has made the folder (the lock lies in it); it is taken away under the running
    // program. The services start from the message loop and may make it again meanwhile: then it
    // is taken away once more, until a file stands in its place.
    const fs::path folder = SettingsFile().parent_path();
    const bool made = main && testsupport::Eventually([&] { return fs::is_directory(folder); });
    const bool replaced = made && testsupport::Eventually([&] {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
      const int fd = ::open(folder.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) return false;
      const char text[] = "a file where the data folder belongs\n";
      const bool written = ::write(fd, text, sizeof text - 1) == ssize_t(sizeof text - 1);
      ::close(fd);
      return written;
    });
    const bool requested = replaced && RequestEnd(end, pid, main->window);
    const std::optional<int> exit = requested ? WaitExit(pid, kEndBound) : std::nullopt;
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_GT(pid, 0) << "the program did not start (or did not register)";
    ASSERT_TRUE(main);
    ASSERT_TRUE(made) << "the start made no data folder";
    ASSERT_TRUE(replaced) << "no file could be put in the data folder's place";
    ASSERT_TRUE(requested);
    EXPECT_EQ(exit, 0) << "a box for the failed save waits for an answer?";
    EXPECT_NE(err.find("Write of file failed"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_regular_file(folder));
    const std::string reg = ReadFileText(RegistryFile());
    EXPECT_NE(reg.find("\"FirstStart\"=dword:00000000"), std::string::npos) << reg;
  }
}

// A session manager's checkpoint saves and the program goes on; its Die (the end of the
// session) saves again and ends the program.
TEST_F(ProgramTest, SessionCheckpointSavesAndTheDieEnds) {
  testsupport::TSessionManager sm;
  ASSERT_TRUE(sm.Started());
  const pid_t pid = Start({}, {}, "", {"SESSION_MANAGER=" + sm.Address()});
  ASSERT_TRUE(sm.WaitForClient(kStartBound)) << "the program did not register";
  ASSERT_TRUE(WaitMainWindow(pid, true));
  ASSERT_TRUE(sm.SaveYourself(false, kEndBound));
  EXPECT_TRUE(fs::exists(SettingsFile()));
  EXPECT_TRUE(fs::exists(RegistryFile()));
  EXPECT_TRUE(Running(pid));
  ASSERT_TRUE(WaitMainWindow(pid, true)) << "the checkpoint closed the window";
  // The log-out: the save before it, then the Die, which saves again (the files come back).
  ASSERT_TRUE(sm.SaveYourself(true, kEndBound));
  fs::remove(SettingsFile());
  fs::remove(RegistryFile());
  ASSERT_TRUE(sm.Die());
  EXPECT_EQ(WaitExit(pid, kEndBound), 0);
  EXPECT_TRUE(fs::exists(SettingsFile()));
  const std::string reg = ReadFileText(RegistryFile());
  EXPECT_NE(reg.find("\"FirstStart\"=dword:00000000"), std::string::npos) << reg;
}

// Under a window manager a window hidden in the notification area is no managed client, so the
// walk does not list it; the second start still finds it among the root's children.
TEST_F(ProgramTest, SecondStartUnderAWindowManagerShowsTheHiddenFirst) {
  // The window hides to the notification area.
  testsupport::TTrayHost tray(xvfb_.Display());
  ASSERT_TRUE(tray.Running()) << "trayer did not start; run scripts/install-deps.sh";
  testsupport::TWindowManager wm(xvfb_.Display());
  ASSERT_TRUE(wm.Running());
  const pid_t first = Start({"-minimize"});
  ASSERT_GT(first, 0);
  // The hidden main window, found among the root's children.
  auto hiddenMain = [&]() -> std::optional<platform::TopWindow> {
    xcb_connection_t* c = xcb_connect(xvfb_.Display().c_str(), nullptr);
    std::optional<platform::TopWindow> found;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr)) {
      const xcb_window_t* ch = xcb_query_tree_children(tree);
      for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        auto w = display_->Describe(ch[i]);
        if (w && w->pid == static_cast<uint32_t>(first) && w->title == "Velmor Web Tracker ") found = w;
      }
      free(tree);
    }
    xcb_disconnect(c);
    return found;
  };
  ASSERT_TRUE(testsupport::Eventually([&] { return hiddenMain().has_value(); }, kStartBound));
  EXPECT_FALSE(MainWindow(first));  // the walk itself does not list it

  const pid_t second = Start({});
  EXPECT_EQ(WaitExit(second, kEndBound), 0);
  auto shown = WaitMainWindow(first, true);
  ASSERT_TRUE(shown) << "the hidden first instance did not show itself";
  ASSERT_TRUE(Send(shown->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
  EXPECT_EQ(WaitExit(first, kEndBound), 0);
}

}  // namespace
