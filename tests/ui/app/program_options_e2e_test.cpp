// The built program end to end on a private X server under a window manager, driven as a person
// drives it, with the mouse and the keyboard (xdotool): the Options button opens the dialog, a
// custom time group defined there reaches the settings file at shut-down.
#include "programFixture.h"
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

}  // namespace
