// The built program end to end on a private X server under a window manager, driven as a person
// drives it, with the mouse and the keyboard (xdotool): the Options button opens the dialog, a
// custom time group defined there reaches the settings file at shut-down; a built-in group
// switched off and on again over two runs keeps its site.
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

}  // namespace
