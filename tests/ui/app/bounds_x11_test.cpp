// The main window's stored bounds applied on a real X server (Xvfb, one screen of 1280x1024,
// no window manager, so the available area is the whole screen) and what is saved back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <ostream>

#include "platform/registry.h"
#include "support/eventually.h"
#include "support/tempfiles.h"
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

class StoredBoundsX11Test : public TX11Suite<> {
 protected:
  void SetUp() override {
    VWT_REQUIRE_XVFB(x11_->Xvfb());
    ASSERT_TRUE(temp_.Made());
    setenv("XDG_CONFIG_HOME", (temp_.Path() + "/config").c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  static platform::RegKey Positions() {
    platform::RegKey key;
    EXPECT_TRUE(platform::RegKey::CurrentUser().OpenKeyPath(
        {"SOFTWARE", "VelmorTracker", "VelmorTracker", "Positions"}, true, key));
    return key;
  }

  testsupport::TTempDir temp_{"ui-bounds"};
};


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
    {
      platform::RegKey k = Positions();
      k.WriteDword("frmState", 0);
      k.WriteDword("frmL", c.stored.Left);
      k.WriteDword("frmT", c.stored.Top);
      k.WriteDword("frmW", c.stored.Width);
      k.WriteDword("frmH", c.stored.Height);
      k.WriteDword("frmMon", 0);
      k.WriteDword("FirstStart", 0);
    }
    TfrmMain form;
    form.Initialized = true;  // only the window matters here, not the set-up
    Peer(form).Timer1()->stop();
    Peer(form).tmServiceTimer()->stop();
    Peer(form).LoadPositions();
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

}  // namespace
