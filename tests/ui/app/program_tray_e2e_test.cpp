// The built program under a window manager on a desktop without a notification area and with one
// (trayer), its question answered with the keyboard (xdotool): what closing the window does, where
// "-minimize" leaves it, and a notification area that appears while the program runs.
#include <xcb/xcb.h>

#include <memory>

#include "programFixture.h"
#include "support/eventually.h"
#include "support/xproperties.h"

namespace {

using testsupport::Eventually;

const char* const kShutdownTitle = "Shutdown Velmor Web Tracker?";

class ProgramTrayTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    wm_ = std::make_unique<testsupport::TWindowManager>(xvfb_.Display());
    ASSERT_TRUE(wm_->Running()) << "openbox could not be started; run scripts/install-deps.sh";
    x_ = std::make_unique<testsupport::TXProperties>(xvfb_.Display());
    ASSERT_TRUE(x_->Connected());
  }

  int Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return testsupport::Run(args, {.Environment = {"DISPLAY=" + xvfb_.Display()}});
  }

  // The tray host (trayer), ready once it holds the notification area.
  void StartTrayHost() {
    trayer_ = std::make_unique<testsupport::TTrayHost>(xvfb_.Display());
    ASSERT_TRUE(trayer_->Running()) << "trayer did not start; run scripts/install-deps.sh";
  }

  // A window of the process sits inside the tray host's window: its icon is in the notification
  // area.
  bool IconDocked(pid_t pid) {
    xcb_connection_t* conn = x_->Connection();
    std::vector<std::pair<xcb_window_t, uint32_t>> todo{{x_->Root(), 0}};  // window, owner's pid
    while (!todo.empty()) {
      const auto [w, ownerPid] = todo.back();
      todo.pop_back();
      auto* r = xcb_query_tree_reply(conn, xcb_query_tree(conn, w), nullptr);
      if (!r) continue;
      const xcb_window_t* kids = xcb_query_tree_children(r);
      for (int i = 0; i < xcb_query_tree_children_length(r); ++i) {
        const uint32_t pidOf = x_->Word(kids[i], "_NET_WM_PID");
        const bool docked = pidOf == static_cast<uint32_t>(pid) && trayer_ &&
                            ownerPid == static_cast<uint32_t>(trayer_->Pid());
        if (docked) {
          free(r);
          return true;
        }
        todo.push_back({kids[i], pidOf ? pidOf : ownerPid});
      }
      free(r);
    }
    return false;
  }

  // The close button: the window manager is asked to close the window (as its button or a
  // taskbar does) and sends the program its close request.
  void PressClose(platform::WindowId w) {
    xcb_connection_t* conn = x_->Connection();
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = w;
    e.type = x_->Atom("_NET_CLOSE_WINDOW");
    e.data.data32[1] = 2;  // from a pager or taskbar, on the user's behalf
    xcb_send_event(conn, 0, x_->Root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&e));
    free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));  // sent
  }

  std::optional<platform::TopWindow> ShownWindow(pid_t pid, const std::string& title) {
    for (const platform::TopWindow& w : display_->TopLevelWindows())
      if (w.pid == static_cast<uint32_t>(pid) && w.title == title && w.visible) return w;
    return std::nullopt;
  }

  // Answers the shutdown question with a key: Return is OK, Escape is Cancel.
  void AnswerShutdown(pid_t pid, const char* key) {
    std::optional<platform::TopWindow> box;
    ASSERT_TRUE(Eventually([&] { return (box = ShownWindow(pid, kShutdownTitle)).has_value(); },
                           kStartBound))
        << "the close button did not ask whether to shut the program down";
    ASSERT_EQ(Xdotool({"windowactivate", "--sync", std::to_string(box->window)}), 0);
    ASSERT_EQ(Xdotool({"key", key}), 0);
  }

  std::unique_ptr<testsupport::TWindowManager> wm_;
  std::unique_ptr<testsupport::TTrayHost> trayer_;
  std::unique_ptr<testsupport::TXProperties> x_;
};

// Without a notification area a hidden window could not be brought back: the close button asks
// the Shutdown question; Cancel leaves the window minimised on the taskbar, OK ends the program
// after saving.
TEST_F(ProgramTrayTest, WithoutANotificationAreaTheCloseButtonAsksAndCancelMinimises) {
  const pid_t pid = Start({});
  auto main = WaitMainWindow(pid, true);
  ASSERT_TRUE(main) << "no main window";

  PressClose(main->window);
  AnswerShutdown(pid, "Escape");
  EXPECT_TRUE(Eventually([&] { return x_->WmState(main->window) == 3; }, kStartBound))
      << "Cancel did not leave the window minimised on the taskbar";
  EXPECT_TRUE(Running(pid));

  ASSERT_EQ(Xdotool({"windowactivate", "--sync", std::to_string(main->window)}), 0);
  ASSERT_TRUE(Eventually([&] { return x_->WmState(main->window) == 1; }, kStartBound));
  PressClose(main->window);
  AnswerShutdown(pid, "Return");
  EXPECT_EQ(WaitExit(pid, kEndBound), 0);
  EXPECT_TRUE(fs::exists(SettingsFile())) << "the program ended without saving";
}

// "-minimize" without a notification area: the window starts minimised on the taskbar.
TEST_F(ProgramTrayTest, WithoutANotificationAreaMinimizeStartsOnTheTaskbar) {
  const pid_t pid = Start({"-minimize"});
  std::optional<platform::TopWindow> main;
  ASSERT_TRUE(Eventually([&] { return (main = MainWindow(pid)).has_value() || !Running(pid); },
                         kStartBound));
  ASSERT_TRUE(main) << "no main window on the taskbar";
  EXPECT_TRUE(Eventually([&] { return x_->WmState(main->window) == 3; }, kStartBound));
  EXPECT_TRUE(Running(pid));
}

// With a notification area, there from the start or appearing while the program runs, the icon
// is in it and the close button hides the window there without a question.
TEST_F(ProgramTrayTest, WithANotificationAreaTheCloseButtonHidesTheWindowToIt) {
  for (const bool trayFirst : {true, false}) {
    SCOPED_TRACE(trayFirst ? "notification area there at the start" : "appearing later");
    trayer_.reset();
    if (trayFirst) StartTrayHost();
    const pid_t pid = Start({});
    auto main = WaitMainWindow(pid, true);
    ASSERT_TRUE(main) << "no main window";
    if (!trayFirst) StartTrayHost();
    EXPECT_TRUE(Eventually([&] { return IconDocked(pid); }, kStartBound))
        << "the program's icon is not in the notification area";

    PressClose(main->window);
    EXPECT_TRUE(Eventually([&] { return x_->WmState(main->window) == 0; }, kStartBound))
        << "the window was not hidden to the notification area;";
    EXPECT_FALSE(ShownWindow(pid, kShutdownTitle)) << "the close button asked to shut down";
    EXPECT_TRUE(Running(pid));

    const uint32_t data[5] = {WM_MSG_CLOSEFROMOUTSIDE, 1981, 801, 0, 0};
    ASSERT_TRUE(display_->SendClientMessage(main->window, kAtom, data));
    EXPECT_EQ(WaitExit(pid, kEndBound), 0);
  }
}

}  // namespace
