// The main window's stored bounds applied on a real X server (Xvfb, one screen of 1280x1024,
// whose available area is the whole screen) and what is saved back: without a window manager, and
// with one (openbox), whose frame around the window must fit the screen too.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ostream>
#include <vector>

#include "platform/registry.h"
#include "support/eventually.h"
#include "support/tempfiles.h"
#include "support/xproperties.h"
#include "support/xserver.h"
#include "ui/fMain.h"
#include "mainFormPeer.h"
#include "x11App.h"

namespace {

using namespace std::chrono_literals;

void ServeEvents() { QCoreApplication::processEvents(); }
constexpr auto kBound = 20s;  // a hang guard only
constexpr int kMax = std::numeric_limits<int32_t>::max();
constexpr int kMin = std::numeric_limits<int32_t>::min();

// Left, top, width and height as stored: no QRect, whose right and bottom would overflow.
struct TBounds {
  int32_t Left, Top, Width, Height;
  bool operator==(const TBounds&) const = default;
};
void PrintTo(const TBounds& b, std::ostream* os) {
  *os << b.Left << "," << b.Top << " " << b.Width << "x" << b.Height;
}

template <TX11App::TWindowManagerUse Use>
class StoredBoundsSuite : public TX11Suite<Use> {
 protected:
  void SetUp() override {
    VWT_REQUIRE_XVFB(this->x11_->Xvfb());
    if (Use == TX11App::WithWindowManager) {
      ASSERT_TRUE(this->x11_->WindowManager() && this->x11_->WindowManager()->Running())
          << "openbox could not be started; run scripts/install-deps.sh";
    }
    ASSERT_TRUE(temp_.Made());
    setenv("XDG_CONFIG_HOME", (temp_.Path() + "/config").c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  static void WritePositions(const TBounds& b) {
    platform::RegKey k = Positions();
    k.WriteDword("frmState", 0);
    k.WriteDword("frmL", b.Left);
    k.WriteDword("frmT", b.Top);
    k.WriteDword("frmW", b.Width);
    k.WriteDword("frmH", b.Height);
    k.WriteDword("frmMon", 0);
    k.WriteDword("FirstStart", 0);
  }

  // The window's stored bounds read into a main window that is not set up further (only the
  // window matters here) and whose timers stand still.
  static void LoadStoredPositions(TfrmMain& form) {
    form.Initialized = true;
    Peer(form).Timer1()->stop();
    Peer(form).tmServiceTimer()->stop();
    Peer(form).LoadPositions();
  }

  static platform::RegKey Positions() {
    platform::RegKey key;
    EXPECT_TRUE(platform::RegKey::CurrentUser().OpenKeyPath(
        {"SOFTWARE", "VelmorTracker", "VelmorTracker", "Positions"}, true, key));
    return key;
  }

  testsupport::TTempDir temp_{"ui-bounds"};
};

using StoredBoundsX11Test = StoredBoundsSuite<TX11App::BareServer>;
using StoredBoundsFramedX11Test = StoredBoundsSuite<TX11App::WithWindowManager>;


// Bounds that lie within the screen are applied as they are; others are cut to the screen's size
// and moved in until the whole window is on it, and the bounds saved back are those applied.
TEST_F(StoredBoundsX11Test, AppliedWithinTheScreenAndSavedBackAsApplied) {
  ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1280, 1024));
  const struct Case {
    const char* what;
    TBounds stored, applied;
  } cases[] = {
      {"fits", {44, 33, 700, 500}, {44, 33, 700, 500}},
      {"fills the screen", {0, 0, 1280, 1024}, {0, 0, 1280, 1024}},
      {"huge", {0, 0, kMax, kMax}, {0, 0, 1280, 1024}},
      {"huge width at a position", {100, 50, kMax, 600}, {0, 50, 1280, 600}},
      {"huge everything", {kMax, kMax, kMax, kMax}, {0, 0, 1280, 1024}},
      {"wider than the screen", {10, 20, 1500, 500}, {0, 20, 1280, 500}},
      {"most negative position", {kMin, kMin, 700, 500}, {0, 0, 700, 500}},
      {"partly above and left", {-100, -50, 700, 500}, {0, 0, 700, 500}},
      {"partly below and right", {1000, 900, 700, 500}, {580, 524, 700, 500}},
      {"off the screen", {5000, 4000, 700, 500}, {580, 524, 700, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WritePositions(c.stored);
    TfrmMain form;
    LoadStoredPositions(form);
    form.show();
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return form.windowHandle() && form.windowHandle()->isExposed(); }, kBound,
        ServeEvents));
    const auto shown = [&] {
      return TBounds{form.x(), form.y(), form.width(), form.height()};
    };
    EXPECT_TRUE(testsupport::Eventually([&] { return shown() == c.applied; }, kBound, ServeEvents))
        << ::testing::PrintToString(shown());
    EXPECT_EQ((TBounds{Peer(form).NormalLeft(), Peer(form).NormalTop(), Peer(form).NormalWidth(),
                       Peer(form).NormalHeight()}),
              c.applied);
    Peer(form).SavePositions();
    TBounds saved{};
    platform::RegKey k = Positions();
    ASSERT_TRUE(k.ReadDword("frmL", saved.Left) && k.ReadDword("frmT", saved.Top) &&
                k.ReadDword("frmW", saved.Width) && k.ReadDword("frmH", saved.Height));
    EXPECT_EQ(saved, c.applied);
  }
}

// Under a window manager the whole frame, title bar and borders as the manager reports them
// (_NET_FRAME_EXTENTS), lies within the screen: a window larger than the screen has its frame cut
// to the screen's size, one partly off it is moved in; one that fits stays where it was left.
TEST_F(StoredBoundsFramedX11Test, TheFrameFitsTheScreen) {
  using TRect = testsupport::TXProperties::TRect;
  testsupport::TXProperties x(x11_->Xvfb().Display());
  ASSERT_TRUE(x.Connected());
  ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1280, 1024));
  // Left, right, top, bottom of the frame as the window manager reports them.
  struct TExtents {
    int L, R, T, B;
  };
  const struct Case {
    const char* what;
    TBounds stored;
    // The frame expected for the manager's extents.
    TRect (*frame)(const TExtents&);
  } cases[] = {
      {"fits", {44, 33, 700, 500},
       [](const TExtents& e) { return TRect{44, 33, 700 + e.L + e.R, 500 + e.T + e.B}; }},
      {"huge", {0, 0, kMax, kMax}, [](const TExtents&) { return TRect{0, 0, 1280, 1024}; }},
      {"the screen's size", {0, 0, 1280, 1024},
       [](const TExtents&) { return TRect{0, 0, 1280, 1024}; }},
      {"higher than the screen at a position", {100, 50, 700, 2000},
       [](const TExtents& e) { return TRect{100, 0, 700 + e.L + e.R, 1024}; }},
      {"partly below and right", {1000, 900, 700, 500},
       [](const TExtents& e) {
         return TRect{1280 - (700 + e.L + e.R), 1024 - (500 + e.T + e.B), 700 + e.L + e.R,
                      500 + e.T + e.B};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WritePositions(c.stored);
    TfrmMain form;
    LoadStoredPositions(form);
    form.show();
    const uint32_t id = static_cast<uint32_t>(form.winId());
    std::vector<uint32_t> e;
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
          e = x.Words(id, "_NET_FRAME_EXTENTS");
          return x.WmState(id) == 1 && e.size() == 4;
        },
        kBound, ServeEvents));
    const TExtents extents{int(e[0]), int(e[1]), int(e[2]), int(e[3])};
    ASSERT_GT(extents.T, 0) << "no title bar";
    const TRect expected = c.frame(extents);
    TRect frame;
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
          frame = x.FrameRect(id);
          return frame.X == expected.X && frame.Y == expected.Y &&
                 frame.Width == expected.Width && frame.Height == expected.Height;
        },
        kBound, ServeEvents))
        << "frame at " << frame.X << "," << frame.Y << " " << frame.Width << "x" << frame.Height
        << ", expected at " << expected.X << "," << expected.Y << " " << expected.Width << "x"
        << expected.Height;
    // What is saved back is what the window now has: the frame's place and the inside's size.
    Peer(form).SavePositions();
    TBounds saved{};
    platform::RegKey k = Positions();
    ASSERT_TRUE(k.ReadDword("frmL", saved.Left) && k.ReadDword("frmT", saved.Top) &&
                k.ReadDword("frmW", saved.Width) && k.ReadDword("frmH", saved.Height));
    EXPECT_EQ(saved, (TBounds{expected.X, expected.Y, expected.Width - extents.L - extents.R,
                              expected.Height - extents.T - extents.B}));
  }
}

// A window framed while it stood minimised (the start with -minimize from the session's
// autostart, on a desktop without a notification area) has its frame fitted when the user
// restores it, as a taskbar does: through the window manager.
TEST_F(StoredBoundsFramedX11Test, TheFrameFitsTheScreenWhenRestoredAfterAMinimisedStart) {
  testsupport::TXProperties x(x11_->Xvfb().Display());
  ASSERT_TRUE(x.Connected());
  ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1280, 1024));
  WritePositions({0, 0, kMax, kMax});
  TfrmMain form;
  LoadStoredPositions(form);
  form.showMinimized();
  const uint32_t id = static_cast<uint32_t>(form.winId());
  constexpr uint32_t kIconic = 3, kNormal = 1;
  ASSERT_TRUE(testsupport::Eventually(
      [&] { return x.WmState(id) == kIconic && x.Words(id, "_NET_FRAME_EXTENTS").size() == 4; },
      kBound, ServeEvents));

  // Brought back as a taskbar does it: _NET_ACTIVE_WINDOW from a pager (source 2).
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = id;
  ev.type = x.Atom("_NET_ACTIVE_WINDOW");
  ev.data.data32[0] = 2;
  xcb_send_event(x.Connection(), 0, x.Root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&ev));
  xcb_flush(x.Connection());
  testsupport::TXProperties::TRect frame;
  EXPECT_TRUE(testsupport::Eventually(
      [&] {
        frame = x.FrameRect(id);
        return x.WmState(id) == kNormal && frame.X == 0 && frame.Y == 0 && frame.Width == 1280 &&
               frame.Height == 1024;
      },
      kBound, ServeEvents))
      << "frame at " << frame.X << "," << frame.Y << " " << frame.Width << "x" << frame.Height;
}

}  // namespace
