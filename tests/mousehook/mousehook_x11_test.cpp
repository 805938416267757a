// The mouse-hook library on a private X server, driven with XTEST input (xdotool): the wheel
// messages the main window is posted, and how the lists scroll under the pointer while another
// program's window is active.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/uVWTWindowMSGconsts.h"
#include "platform/thread.h"
#include "platform/x11windows.h"
#include "support/childprocess.h"
#include "support/eventually.h"
#include "support/recordinghub.h"
#include "support/tempfiles.h"
#include "support/testwindows.h"
#include "support/xserver.h"
#include "toolkit/virtualtree.h"
#include "ui/fMain.h"
#include "ui/uMouseHookThread.h"
#include "ui/windowMessage.h"
#include "../ui/app/mainFormPeer.h"
#include "../ui/app/x11App.h"

namespace {

using testsupport::Eventually;
using namespace std::chrono_literals;

constexpr auto kBound = 20s;  // a hang guard only
constexpr uint32_t kNotchAway = 0x00780000u;     // +120 in the high word
constexpr uint32_t kNotchTowards = 0xFF880000u;  // -120

// Qt's events and the hook thread's synchronous calls are served on every pass of a poll.
void Serve() {
  QCoreApplication::processEvents();
  platform::ServeSynchronizeQueue();
}

// The wheel messages the main window is posted, counted before the window handles them.
struct TWheelMessages : QObject {
  std::vector<uintptr_t> Data;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == TWindowMessageEvent::EventType()) {
      const TMessage& m = static_cast<TWindowMessageEvent*>(e)->Message;
      if (m.Msg == MY_MSG_New_Mouse_data_ready) Data.push_back(m.WParam);
    }
    return false;
  }
};

class MouseHookX11Test : public TX11Suite<TX11App::WithWindowManager> {
 protected:
  void SetUp() override {
    VWT_REQUIRE_XVFB(x11_->Xvfb());
    ASSERT_TRUE(x11_->WindowManager()->Running());
    ASSERT_TRUE(temp_.Made());
    setenv("XDG_CONFIG_HOME", temp_.Path().c_str(), 1);
    main_ = std::make_unique<TfrmMain>();
    main_->Initialized = true;  // only the window and its lists matter here
    Peer(main_).Timer1()->stop();
    Peer(main_).tmServiceTimer()->stop();
    frmMain = main_.get();
    main_->installEventFilter(&wheels_);
  }
  void TearDown() override {
    main_.reset();
    frmMain = nullptr;
    unsetenv("XDG_CONFIG_HOME");
  }

  // Starts the hook thread with the real library (found beside the test program) and waits
  // until the hook runs.
  void StartHook() {
    main_->MouseHookThread = std::make_unique<TMouseHookThread>(false);
    ASSERT_TRUE(Eventually(
        [&] {
          return std::find(hub_.lines.begin(), hub_.lines.end(), "VWTMouse started") !=
                 hub_.lines.end();
        },
        kBound, Serve))
        << ::testing::PrintToString(hub_.lines);
  }

  static void Xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_EQ(testsupport::Run(argv), 0) << "xdotool is installed by scripts/install-deps.sh";
  }

  testsupport::TTempDir temp_{"mousehook-x11"};
  testsupport::TRecordingHub hub_{LOG_BIT_MOUSE};
  testsupport::THubInstalled hubInstalled_{hub_};
  TWheelMessages wheels_;
  std::unique_ptr<TfrmMain> main_;
};


// Each wheel notch anywhere on the display posts exactly one message with the hook's data; a
// button press or a move posts nothing. The library's own line reaches the log with its prefix.
// Closing the window ends the hook thread, which waits for its next message meanwhile.
TEST_F(MouseHookX11Test, AWheelNotchPostsOneMessageWithItsData) {
  StartHook();
  const std::string own = "MHk:raw buttons of " + x11_->Xvfb().Display();
  EXPECT_TRUE(std::any_of(hub_.lines.begin(), hub_.lines.end(),
                          [&](const std::string& l) { return l.rfind(own, 0) == 0; }))
      << ::testing::PrintToString(hub_.lines);

  // A second start while the hook runs is refused, and the stop that follows it (on another
  // thread) leaves the running hook alone: the notches below still arrive.
  void* lib = dlopen(VWT_BIN_DIR "/libVwtMouse.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto start = reinterpret_cast<TMouseHookThread::TStartMouseHook>(dlsym(lib, "StartMouseHook"));
  auto stop = reinterpret_cast<TMouseHookThread::TStopMouseHook>(dlsym(lib, "StopMouseHook"));
  ASSERT_TRUE(start && stop);
  EXPECT_EQ(start(MouseHookLogProc, MouseHookProc), 0);
  stop();
  dlclose(lib);

  // Over the bare desktop, away from every window.
  Xdotool({"mousemove", "1200", "1000"});
  struct Case {
    std::vector<std::string> input;
    std::vector<uintptr_t> posted;
  } cases[] = {
      {{"click", "4"}, {kNotchAway}},
      {{"click", "5"}, {kNotchTowards}},
      {{"click", "--repeat", "3", "5"}, {kNotchTowards, kNotchTowards, kNotchTowards}},
      {{"click", "1"}, {}},
      {{"mousedown", "3"}, {}},
      {{"mouseup", "3"}, {}},
      {{"mousemove", "1100", "900"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    wheels_.Data.clear();
    Xdotool(c.input);
    // A notch away as a marker: what the input posted arrives before it.
    Xdotool({"click", "4"});
    std::vector<uintptr_t> expected = c.posted;
    expected.push_back(kNotchAway);
    ASSERT_TRUE(Eventually([&] { return wheels_.Data.size() >= expected.size(); }, kBound, Serve));
    for (int i = 0; i < 5; ++i) Serve();  // anything more would be here by now
    EXPECT_EQ(wheels_.Data, expected);
  }
  // The right button on the desktop opened the window manager's menu, which holds the pointer:
  // closed, so that the window tests after this one in the same process get their input.
  Xdotool({"key", "Escape"});

  main_->ReallyClose = true;
  EXPECT_TRUE(main_->close());
  EXPECT_EQ(main_->MouseHookThread, nullptr);
}

// With another program's window active and covering part of the list, a notch over the
// covered part scrolls the list by one notch (the hook's message is forwarded), and a notch
// over the visible part scrolls it by one notch too (X gave the list the turn itself; the
// hook's message is not forwarded again).
TEST_F(MouseHookX11Test, EachNotchOverTheListScrollsItOnce) {
  TVirtualTree* list = Peer(main_).vsMainView();
  for (int i = 0; i < 200; ++i) list->AddChild(nullptr);
  main_->setGeometry(100, 100, 500, 500);
  main_->show();
  ASSERT_TRUE(Eventually([&] { return main_->isVisible() && list->isVisible(); }, kBound, Serve));
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_TRUE(Eventually([&] { return bar->maximum() > 0; }, kBound, Serve));
  // One notch, as the list takes it.
  QWidget* vp = list->viewport();
  QWheelEvent probe(QPointF(5, 5), vp->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(vp, &probe);
  const int notch = bar->value();
  ASSERT_GT(notch, 0);
  ASSERT_GE(bar->maximum(), 4 * notch);
  bar->setValue(0);

  // The window manager frames the window (moving it by the frame's border) and activates it:
  // that comes first, then the other window's turn.
  platform::X11Display display(x11_->Xvfb().Display());
  const auto own = static_cast<platform::WindowId>(main_->winId());
  main_->activateWindow();
  ASSERT_TRUE(Eventually(
      [&] {
        const auto t = display.Describe(own);
        return t && t->frame != own && main_->isActiveWindow();
      },
      kBound, Serve));
  const auto listArea = [&] { return QRect(vp->mapToGlobal(QPoint(0, 0)), vp->size()); };

  // Another program's window over the lower half of the list, active.
  testsupport::TTestWindows other(x11_->Xvfb().Display());
  ASSERT_TRUE(other.Connected());
  const QRect area = listArea();
  const uint32_t cover =
      other.Create("cover", area.left() - 20, area.center().y(), area.width() + 40, 400);
  other.Sync();
  ASSERT_TRUE(display.BringToFront(cover));
  ASSERT_TRUE(Eventually([&] { return !main_->isActiveWindow(); }, kBound, Serve));
  StartHook();

  // Points inside the list, over the cover's frame and above it, from where they are now.
  const auto coverTop = [&] {
    const auto t = display.Describe(cover);
    return t ? t->rect.top : 0;
  };
  struct Case {
    const char* where;
    std::function<QPoint()> at;
  } cases[] = {
      {"over the covered part",
       [&] { return QPoint(listArea().center().x(), (coverTop() + listArea().bottom()) / 2); }},
      {"over the visible part",
       [&] { return QPoint(listArea().center().x(), (listArea().top() + coverTop()) / 2); }},
  };
  const auto notchScrollsOnce = [&](const Case& c) {
    SCOPED_TRACE(c.where);
    const QPoint at = c.at();
    ASSERT_TRUE(listArea().contains(at));
    Xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y())});
    ASSERT_TRUE(Eventually([&] { return QCursor::pos() == at; }, kBound, Serve));
    const int before = bar->value();
    const size_t messages = wheels_.Data.size();
    Xdotool({"click", "5"});
    ASSERT_TRUE(Eventually(
        [&] { return wheels_.Data.size() == messages + 1 && bar->value() != before; }, kBound,
        Serve)) << wheels_.Data.size() << " " << bar->value() << " at " << at.x() << "," << at.y() << " list " << listArea().top() << "-" << listArea().bottom() ;
    for (int i = 0; i < 5; ++i) Serve();  // a second scroll would be here by now
    EXPECT_EQ(bar->value(), before + notch);
    EXPECT_FALSE(main_->isActiveWindow());
  };
  for (const Case& c : cases) notchScrollsOnce(c);

  // A small window of the program's embedded in the other program's window, away from the
  // pointer, as a notification area embeds the program's tray icon in its panel: the other
  // window still took the turn over the covered part.
  QWidget icon(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint);
  icon.setGeometry(0, 0, 16, 16);
  icon.show();
  ASSERT_TRUE(Eventually([&] { return icon.isVisible(); }, kBound, Serve));
  xcb_reparent_window(other.Connection(), static_cast<xcb_window_t>(icon.winId()), cover, 0, 0);
  other.Sync();
  ASSERT_TRUE(Eventually(
      [&] {
        const auto t = display.Describe(static_cast<platform::WindowId>(icon.winId()));
        return t && t->frame != static_cast<platform::WindowId>(icon.winId());
      },
      kBound, Serve));
  notchScrollsOnce(cases[0]);
  icon.hide();

  // A modal dialog of the program's, beside the window, is active: X gives a notch over the
  // visible part to the list's window, which the dialog blocks, so the hook's turn scrolls it.
  QDialog dialog(main_.get());
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setGeometry(800, 100, 200, 150);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(Eventually([&] { return dialog.isActiveWindow(); }, kBound, Serve));
  notchScrollsOnce(cases[1]);
}

}  // namespace
