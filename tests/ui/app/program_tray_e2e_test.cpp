// The built program under a window manager on a desktop without a notification area and with one
// (trayer), its question answered with the keyboard (xdotool): what closing the window does, where
// "-minimize" leaves it, and a notification area that appears while the program runs.
#include <xcb/xcb.h>

#include <fstream>
#include <functional>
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

  // The tray host (trayer), ready once it holds the notification area.
  void StartTrayHost() {
    trayer_ = std::make_unique<testsupport::TTrayHost>(xvfb_.Display());
    ASSERT_TRUE(trayer_->Running()) << "trayer did not start; run scripts/install-deps.sh";
  }

  // The window of the process that sits inside the tray host's window: its icon in the
  // notification area.
  std::optional<xcb_window_t> IconWindow(pid_t pid) {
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
          const xcb_window_t icon = kids[i];
          free(r);
          return icon;
        }
        todo.push_back({kids[i], pidOf ? pidOf : ownerPid});
      }
      free(r);
    }
    return std::nullopt;
  }
  bool IconDocked(pid_t pid) { return IconWindow(pid).has_value(); }

  // A pop-up of the process (its menu) is on the screen: a window the window manager leaves
  // alone, straight on the root.
  bool PopupShown(pid_t pid) {
    xcb_connection_t* conn = x_->Connection();
    auto* r = xcb_query_tree_reply(conn, xcb_query_tree(conn, x_->Root()), nullptr);
    if (!r) return false;
    bool shown = false;
    const xcb_window_t* kids = xcb_query_tree_children(r);
    for (int i = 0; i < xcb_query_tree_children_length(r) && !shown; ++i) {
      if (x_->Word(kids[i], "_NET_WM_PID") != static_cast<uint32_t>(pid)) continue;
      if (auto* a = xcb_get_window_attributes_reply(
              conn, xcb_get_window_attributes(conn, kids[i]), nullptr)) {
        shown = a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
      }
    }
    free(r);
    return shown;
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

// The close button's Shutdown question is open when the end comes from outside, in each of its
// ways: the program saves and ends as it does without the question.
TEST_F(ProgramTrayTest, AnEndWhileTheCloseButtonAsksSavesAndEnds) {
  for (const TEnd end : kEnds) {
    SCOPED_TRACE(EndName(end));
    fs::remove_all(home_ / ".local");
    fs::remove_all(home_ / ".config");
    const pid_t pid = StartToEnd(end);
    ASSERT_GT(pid, 0) << "the program did not start (or did not register)";
    auto main = WaitMainWindow(pid, true);
    ASSERT_TRUE(main) << "no main window";
    PressClose(main->window);
    ASSERT_TRUE(Eventually([&] { return ShownWindow(pid, kShutdownTitle).has_value(); },
                           kStartBound))
        << "the close button did not ask whether to shut the program down";

    ASSERT_TRUE(RequestEnd(end, pid, main->window));
    EXPECT_EQ(WaitExit(pid, kEndBound), 0) << "the program went on after the end";
    EXPECT_TRUE(fs::exists(SettingsFile())) << "the catalogue was not saved";
    const std::string reg = ReadFileText(RegistryFile());
    EXPECT_NE(reg.find("\"FirstStart\"=dword:00000000"), std::string::npos) << reg;
    EXPECT_NE(reg.find("\"SettID20003\"=dword:"), std::string::npos) << reg;
  }
}

// Whichever of the program's questions, boxes and dialogs is open when the end comes from
// outside, the program saves and ends. Each is opened as a person opens it and meets one way of
// ending, each way in turn.
TEST_F(ProgramTrayTest, AnEndWhileABoxOrDialogIsOpenSavesAndEnds) {
  // One listed site, in the first group, whose header is open.
  const std::string settings =
      "<VelmorTrackerSettings>\r\n<TimeGroups>\r\n<TimeGroup>\r\n<ID>10000002</ID>\r\n"
      "<Caption><![CDATA[3 hourly]]></Caption>\r\n<Minutes>180</Minutes>\r\n"
      "<FixedTag>2</FixedTag>\r\n<Enabled>1</Enabled>\r\n<GroupExpanded>1</GroupExpanded>\r\n"
      "<SplitterExpanded>0</SplitterExpanded>\r\n</TimeGroup>\r\n</TimeGroups>\r\n<Sites>\r\n"
      "<Site>\r\n<Host><![CDATA[www.ends-e2e.test]]></Host>\r\n<Resrc><![CDATA[/]]></Resrc>\r\n"
      "<BelongsToTG>10000002</BelongsToTG>\r\n<FilterPeriod>0</FilterPeriod>\r\n</Site>\r\n"
      "</Sites>\r\n</VelmorTrackerSettings>\r\n";
  // Keys to the active main window, or to the box that shows.
  auto keys = [this](platform::WindowId w, std::vector<std::string> names) {
    std::vector<std::string> args = {"windowactivate", "--sync", std::to_string(w), "key",
                                     "--delay", "200"};
    args.insert(args.end(), names.begin(), names.end());
    return Xdotool(args) == 0;
  };
  struct Case {
    const char* name;
    const char* title;  // the caption of what is open at the end
    bool tray;          // a notification area is there
    std::function<bool(pid_t, const platform::TopWindow&)> open;
  };
  const Case cases[] = {
      {"the tray menu's Shutdown question", kShutdownTitle, true,
       [&](pid_t pid, const platform::TopWindow&) {
         std::optional<xcb_window_t> icon;
         if (!Eventually([&] { return (icon = IconWindow(pid)).has_value(); }, kStartBound))
           return false;
         // The menu opens under the pointer; Up takes its last entry, Shutdown.
         return Xdotool({"mousemove", "--window", std::to_string(*icon), "8", "8", "click",
                         "3"}) == 0 &&
                Eventually([&] { return PopupShown(pid); }, kStartBound) &&
                Xdotool({"key", "Up", "Return"}) == 0;
       }},
      {"the delete confirmation", "Delete web site?", false,
       [&](pid_t pid, const platform::TopWindow& main) {
         // The first group's header, then its site. The list fills once the start has loaded
         // the catalogue: the keys go again until the question shows.
         return Eventually(
             [&] {
               return keys(main.window, {"Home", "Down", "Delete"}) &&
                      Eventually([&] { return ShownWindow(pid, "Delete web site?").has_value(); },
                                 2s);
             },
             kStartBound);
       }},
      {"the Add Website dialog", "Add", false,
       [&](pid_t, const platform::TopWindow& main) { return keys(main.window, {"Insert"}); }},
      {"the error box over the Add Website dialog", "Error", false,
       [&](pid_t pid, const platform::TopWindow& main) {
         // OK with no address: "Please enter a valid web address".
         std::optional<platform::TopWindow> add;
         return keys(main.window, {"Insert"}) &&
                Eventually([&] { return (add = ShownWindow(pid, "Add")).has_value(); },
                           kStartBound) &&
                keys(add->window, {"Return"});
       }},
      {"the Options dialog", "Options", false,
       [&](pid_t pid, const platform::TopWindow& main) { return PressOptions(pid, main); }},
  };
  size_t turn = 0;
  for (const Case& c : cases) {
    const TEnd end = kEnds[turn++ % std::size(kEnds)];
    SCOPED_TRACE(std::string(c.name) + ", " + EndName(end));
    fs::remove_all(home_ / ".local");
    fs::remove_all(home_ / ".config");
    fs::create_directories(SettingsFile().parent_path());
    std::ofstream(SettingsFile(), std::ios::binary) << settings;
    trayer_.reset();
    if (c.tray) StartTrayHost();
    const pid_t pid = StartToEnd(end);
    ASSERT_GT(pid, 0) << "the program did not start (or did not register)";
    auto main = WaitMainWindow(pid, true);
    ASSERT_TRUE(main) << "no main window";
    ASSERT_TRUE(c.open(pid, *main));
    ASSERT_TRUE(
        Eventually([&] { return ShownWindow(pid, c.title).has_value() || !Running(pid); },
                   kStartBound))
        << "it did not open";

    ASSERT_TRUE(RequestEnd(end, pid, main->window));
    EXPECT_EQ(WaitExit(pid, kEndBound), 0) << "the program went on after the end";
    const std::string saved = ReadFileText(SettingsFile());
    EXPECT_NE(saved.find("www.ends-e2e.test"), std::string::npos) << saved;
    const std::string reg = ReadFileText(RegistryFile());
    EXPECT_NE(reg.find("\"FirstStart\"=dword:00000000"), std::string::npos) << reg;
  }
}

}  // namespace
