// The built program end to end on a private X server under a window manager, driven as a person
// drives it, with the mouse and the keyboard (xdotool): the Options button opens the dialog, a
// custom time group defined there reaches the settings file at shut-down; a built-in group
// switched off and on again over two runs keeps its site; an option confirmed with OK is in the
// options file at once, and an options folder that cannot be written is said.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>

#include "programFixture.h"
#include "siteSettingsFile.h"
#include "support/eventually.h"

namespace {

class ProgramOptionsTest : public ProgramTest {
 protected:
  bool WaitWindow(pid_t pid, const std::string& title, bool shown,
                  std::chrono::milliseconds bound) {
    return testsupport::Eventually([&] { return Window(pid, title).has_value() == shown; }, bound);
  }

  // Starts the program (through `prefix`, as Start does) and gives its main window once shown;
  // nullopt when it did not come.
  std::optional<platform::TopWindow> StartShown(pid_t& pid, const std::vector<std::string>& prefix = {}) {
    pid = Start({}, prefix);
    return pid > 0 ? WaitMainWindow(pid, true) : std::nullopt;
  }

  // Opens the Options dialog, ticks its first option, "Minimize to system tray", and presses OK
  // (Return, the default button).
  bool TickFirstOptionAndPressOk(pid_t pid, const platform::TopWindow& main) {
    return PressOptions(pid, main) && Xdotool({"key", "space", "Return"}) == 0;
  }
};

TEST_F(ProgramOptionsTest, CustomGroupMadeThroughTheOptionsButtonReachesTheSettingsFile) {
  testsupport::TWindowManager wm(xvfb_.Display());
  ASSERT_TRUE(wm.Running());
  const pid_t pid = Start({});
  ASSERT_GT(pid, 0);
  auto main = WaitMainWindow(pid, true);
  ASSERT_TRUE(main) << "no main window";
  ASSERT_TRUE(PressOptions(pid, *main)) << "the Options button never opened the dialog";

  // The keyboard from here: the focus starts on the first option; Add is the tenth control.
  for (int i = 0; i < 9; ++i) ASSERT_EQ(Xdotool({"key", "Tab"}), 0);
  ASSERT_EQ(Xdotool({"key", "space"}), 0);
  ASSERT_TRUE(WaitWindow(pid, "Define Custom Time Group", true, kStartBound))
      << "Add did not open the definition dialog";
  // The name has the focus; then the days.
  ASSERT_EQ(Xdotool({"type", "--delay", "20", "Fortnightly"}), 0);
  ASSERT_EQ(Xdotool({"key", "Tab", "ctrl+a"}), 0);
  ASSERT_EQ(Xdotool({"type", "--delay", "20", "14"}), 0);
  ASSERT_EQ(Xdotool({"key", "Return"}), 0);
  ASSERT_TRUE(WaitWindow(pid, "Define Custom Time Group", false, kStartBound));
  // Back on Add: one step back to a check box, where Return presses the default button, OK.
  ASSERT_EQ(Xdotool({"key", "shift+Tab", "Return"}), 0);
  ASSERT_TRUE(WaitWindow(pid, "Options", false, kStartBound)) << "OK did not close Options";

  ASSERT_TRUE(Send(main->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
  EXPECT_EQ(WaitExit(pid, kEndBound), 0);
  const std::string settings = ReadFileText(SettingsFile());
  const size_t at = settings.find("<Caption><![CDATA[Fortnightly]]></Caption>");
  ASSERT_NE(at, std::string::npos) << settings;
  const size_t end = settings.find("</TimeGroup>", at);
  const std::string group = settings.substr(at, end - at);
  EXPECT_NE(group.find("<Minutes>20160</Minutes>"), std::string::npos) << group;
  EXPECT_NE(group.find("<FixedTag>0</FixedTag>"), std::string::npos) << group;
  EXPECT_NE(group.find("<Enabled>1</Enabled>"), std::string::npos) << group;
}

// The "3 hourly" group's element and the listed site's group id as the saved file holds them.
struct TSavedGroupAndSite {
  std::string Group;     // from the caption to the end of the group's element
  std::string SiteGroup; // BelongsToTG of the listed site
};

TSavedGroupAndSite SavedGroupAndSite(const std::string& settings) {
  TSavedGroupAndSite saved;
  const size_t at = settings.find("<Caption><![CDATA[3 hourly]]></Caption>");
  if (at != std::string::npos) saved.Group = settings.substr(at, settings.find("</TimeGroup>", at) - at);
  static const std::regex site(
      "<Host><!\\[CDATA\\[www\\.velmor-e2e\\.test\\]\\]></Host>[\\s\\S]*?"
      "<BelongsToTG>(-?\\d+)</BelongsToTG>");
  std::smatch m;
  if (std::regex_search(settings, m, site)) saved.SiteGroup = m[1].str();
  return saved;
}

// A site whose group the user switched off keeps that group in the settings file, run after
// run, and is back in it once the group is switched on again after a restart.
TEST_F(ProgramOptionsTest, ASwitchedOffGroupKeepsItsSiteAcrossRuns) {
  testsupport::TWindowManager wm(xvfb_.Display());
  ASSERT_TRUE(wm.Running());
  sitefile::WriteSettings(SettingsFile());  // the listed site in "3 hourly" (10000002)

  // Each run: start, flip the "3 hourly" box in Options (the sixth control: five options
  // before it), OK, shut down.
  auto runFlippingThreeHourly = [&] {
    const pid_t pid = Start({});
    ASSERT_GT(pid, 0);
    auto main = WaitMainWindow(pid, true);
    ASSERT_TRUE(main) << "no main window";
    ASSERT_TRUE(PressOptions(pid, *main)) << "the Options button never opened the dialog";
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Xdotool({"key", "Tab"}), 0);
    ASSERT_EQ(Xdotool({"key", "space", "Return"}), 0);
    ASSERT_TRUE(WaitWindow(pid, "Options", false, kStartBound)) << "OK did not close Options";
    ASSERT_TRUE(Send(main->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
    EXPECT_EQ(WaitExit(pid, kEndBound), 0);
  };

  // First run: switched off. The site is shown under Uncategorized meanwhile, but its own group
  // is what the file keeps.
  ASSERT_NO_FATAL_FAILURE(runFlippingThreeHourly());
  TSavedGroupAndSite saved = SavedGroupAndSite(ReadFileText(SettingsFile()));
  EXPECT_NE(saved.Group.find("<Enabled>0</Enabled>"), std::string::npos) << saved.Group;
  EXPECT_EQ(saved.SiteGroup, "10000002");

  // Second run: the group starts switched off with its site parked; switched on, it has the
  // site back, and the file says so.
  ASSERT_NO_FATAL_FAILURE(runFlippingThreeHourly());
  saved = SavedGroupAndSite(ReadFileText(SettingsFile()));
  EXPECT_NE(saved.Group.find("<Enabled>1</Enabled>"), std::string::npos) << saved.Group;
  EXPECT_EQ(saved.SiteGroup, "10000002");
}

// An option confirmed with OK is in the options file at once, not only at the end: a kill right
// after OK keeps it.
TEST_F(ProgramOptionsTest, AnOptionConfirmedWithOkIsInTheOptionsFileAtOnce) {
  testsupport::TWindowManager wm(xvfb_.Display());
  ASSERT_TRUE(wm.Running());
  pid_t pid = -1;
  const auto main = StartShown(pid);
  ASSERT_TRUE(main) << "no main window";
  ASSERT_TRUE(TickFirstOptionAndPressOk(pid, *main)) << "the Options button never opened the dialog";
  ASSERT_TRUE(WaitWindow(pid, "Options", false, kStartBound)) << "OK did not close Options";
  const std::string ticked = "\"cbMinimizeToTray\"=dword:ffffffff";
  EXPECT_NE(ReadFileText(RegistryFile()).find(ticked), std::string::npos);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  ASSERT_TRUE(WaitExit(pid, kEndBound));
  const std::string reg = ReadFileText(RegistryFile());
  EXPECT_NE(reg.find(ticked), std::string::npos) << reg;
}

// The options folder mounted read-only (as a read-only bind mount or a full disk leaves it): OK
// in the Options dialog says in a box that the options cannot be written, and the end says it
// on standard error, naming the file and why, and ends as ever, also while that box waits. The
// file stays as it was.
TEST_F(ProgramOptionsTest, AnOptionsFolderThatCannotBeWrittenIsSaidAtOkAndAtTheEnd) {
  if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
  testsupport::TWindowManager wm(xvfb_.Display());
  ASSERT_TRUE(wm.Running());
  WriteOption("cbStayOnTop", 0);  // an options file from an earlier run
  const std::string before = ReadFileText(RegistryFile());
  const std::string folder = RegistryFile().parent_path().string();
  // The program in a mount namespace of its own, where its options folder is read-only.
  const std::vector<std::string> readOnly = {
      "unshare", "--mount", "--propagation", "private", "sh", "-c",
      "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"", folder};
  const std::string said = "The options file " + RegistryFile().string() + " cannot be written (" +
                           std::strerror(EROFS) + "); the options are not saved.";
  for (const bool answer : {true, false}) {
    SCOPED_TRACE(answer ? "the box answered, then SIGTERM" : "SIGTERM while the box waits");
    ::testing::internal::CaptureStderr();
    pid_t pid = -1;
    const auto main = StartShown(pid, readOnly);
    const bool pressed = main && TickFirstOptionAndPressOk(pid, *main);
    // The box comes over the dialog, which closes once it is answered.
    std::optional<platform::TopWindow> box;
    if (pressed) {
      testsupport::Eventually([&] { return (box = Window(pid, "Velmor Web Tracker")).has_value(); },
                              kStartBound);
    }
    const bool answered =
        box && (!answer || (Xdotool({"windowactivate", "--sync", std::to_string(box->window)}) == 0 &&
                            Xdotool({"key", "Return"}) == 0 &&
                            WaitWindow(pid, "Velmor Web Tracker", false, kStartBound) &&
                            WaitWindow(pid, "Options", false, kStartBound)));
    const bool ended = answered && kill(pid, SIGTERM) == 0;
    const std::optional<int> exit = ended ? WaitExit(pid, kEndBound) : std::nullopt;
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(main) << "no main window: " << err;
    ASSERT_TRUE(pressed) << "the Options button never opened the dialog";
    ASSERT_TRUE(box) << "OK said nothing of the options that were not written";
    ASSERT_TRUE(answered) << "the box and the dialog did not go with Return";
    ASSERT_TRUE(ended);
    EXPECT_EQ(exit, 0);
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(ReadFileText(RegistryFile()), before);
  }
}

}  // namespace
