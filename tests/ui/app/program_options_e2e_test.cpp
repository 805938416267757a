// The built program end to end on a private X server under a window manager, driven as a person
// drives it, with the mouse and the keyboard (xdotool): the Options button opens the dialog, a
// custom time group defined there reaches the settings file at shut-down.
#include <xcb/xcb.h>

#include "programFixture.h"
#include "support/eventually.h"

namespace {

class ProgramOptionsTest : public ProgramTest {
 protected:
  int Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return testsupport::Run(args, {.Environment = {"DISPLAY=" + xvfb_.Display()}});
  }

  bool WaitWindow(pid_t pid, const std::string& title, bool shown,
                  std::chrono::milliseconds bound) {
    return testsupport::Eventually([&] { return Window(pid, title).has_value() == shown; }, bound);
  }

  // The client window's width and height.
  std::pair<int, int> ClientSize(uint32_t window) {
    xcb_connection_t* c = xcb_connect(xvfb_.Display().c_str(), nullptr);
    std::pair<int, int> size{0, 0};
    if (auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)) {
      size = {g->width, g->height};
      free(g);
    }
    xcb_disconnect(c);
    return size;
  }
};

TEST_F(ProgramOptionsTest, CustomGroupMadeThroughTheOptionsButtonReachesTheSettingsFile) {
  testsupport::TWindowManager wm(xvfb_.Display());
  ASSERT_TRUE(wm.Running());
  const pid_t pid = Start({});
  ASSERT_GT(pid, 0);
  auto main = WaitMainWindow(pid, true);
  ASSERT_TRUE(main) << "no main window";
  const auto [width, height] = ClientSize(main->window);
  ASSERT_GT(width, 200);
  ASSERT_GT(height, 100);

  // Options and About stand at the right end of the tool bar (55 pixels high, below a margin
  // of 2). Their widths follow the font, so the pointer goes leftwards from the right edge:
  // About comes first (it is closed again), then Options.
  const std::string id = std::to_string(main->window);
  bool optionsShown = false;
  for (int x = width - 8; x > width / 2 && !optionsShown; x -= 12) {
    ASSERT_EQ(Xdotool({"mousemove", "--window", id, std::to_string(x), "30", "click", "1"}), 0);
    testsupport::Eventually(
        [&] { return Window(pid, "Options") || Window(pid, "About...") || !Running(pid); }, 3s);
    ASSERT_TRUE(Running(pid));
    if (Window(pid, "About...")) {
      ASSERT_EQ(Xdotool({"key", "Escape"}), 0);
      ASSERT_TRUE(WaitWindow(pid, "About...", false, kStartBound)) << "Esc did not close About";
    }
    optionsShown = Window(pid, "Options").has_value();
  }
  ASSERT_TRUE(optionsShown) << "the Options button never opened the dialog";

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
