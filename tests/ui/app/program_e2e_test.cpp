// The built program end to end on a private X server: single instance, the messages other
// programs send, the end of the session, and the files it leaves behind.
#include <xcb/xcb.h>

#include <cstring>
#include <fstream>

#include "programFixture.h"
#include "support/eventually.h"
#include "support/sessionmanager.h"

namespace {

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
  const std::string reg = ReadFileText(RegistryFile());
  EXPECT_NE(reg.find("\"FirstStart\"=dword:00000000"), std::string::npos) << reg;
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
