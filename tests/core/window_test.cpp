// Is a window shown and uncovered: real windows on a private X server, bare and under a window
// manager.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/hub.h"
#include "core/uCommon.h"
#include "platform/x11windows.h"
#include "support/eventually.h"
#include "support/recordinghub.h"
#include "support/rowtext.h"
#include "support/testwindows.h"
#include "support/xserver.h"

namespace {

using testsupport::Eventually;
using LogHub = testsupport::TRecordingHub;
using testsupport::TTestWindows;

// The window under test: 400 x 300 at (100, 100), 120000 pixels; 3 % of it is 3600.
constexpr int kX = 100, kY = 100, kW = 400, kH = 300;

class CoreWindowUncovered : public ::testing::Test {
 protected:
  void SetUp() override {
    VWT_REQUIRE_XVFB(x_);
    tw_ = std::make_unique<TTestWindows>(x_.Display());
    d_ = std::make_unique<platform::X11Display>(x_.Display());
    ASSERT_TRUE(tw_->Connected());
    ASSERT_TRUE(d_->Connected());
  }
  void TearDown() override { InstallHub(nullptr); }

  // Our window, then `cover` above it, then a small window away from both on top of all (as
  // the panel holding the tray icon is during a click).
  bool UncoveredWith(int cx, int cy, int cw, int ch, const std::string& title = "Cover") {
    const uint32_t me = tw_->Create("Velmor Web Tracker", kX, kY, kW, kH);
    tw_->Create(title, cx, cy, cw, ch);
    tw_->Create("Panel", 1000, 900, 50, 50);
    tw_->Sync();
    return IsWindowUncovered(*d_, me);
  }

  testsupport::TXvfb x_;
  std::unique_ptr<TTestWindows> tw_;
  std::unique_ptr<platform::X11Display> d_;
};

TEST_F(CoreWindowUncovered, HiddenOrUnknownWindowIsNotUncovered) {
  const uint32_t hidden = tw_->Create("Velmor Web Tracker", kX, kY, kW, kH, false);
  tw_->Sync();
  EXPECT_FALSE(IsWindowUncovered(*d_, hidden));
  tw_->Map(hidden);
  tw_->Sync();
  EXPECT_TRUE(IsWindowUncovered(*d_, hidden));
  tw_->Destroy(hidden);
  tw_->Sync();
  EXPECT_FALSE(IsWindowUncovered(*d_, hidden));
}

struct CoverCase {
  const char* what;
  int x, y, w, h;
  bool uncovered;
};

void PrintTo(const CoverCase& c, std::ostream* os) { *os << c.what; }

class CoreWindowCover : public CoreWindowUncovered,
                        public ::testing::WithParamInterface<CoverCase> {};

TEST_P(CoreWindowCover, ThreePercentRule) {
  const CoverCase& c = GetParam();
  EXPECT_EQ(UncoveredWith(c.x, c.y, c.w, c.h), c.uncovered) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CoreWindowCover,
    ::testing::Values(CoverCase{"2 % inside", 200, 200, 40, 60, true},
                      CoverCase{"just under 3 %", 200, 200, 59, 61, true},
                      CoverCase{"exactly 3 %", 200, 200, 60, 60, false},
                      CoverCase{"all of it", 0, 0, 800, 600, false},
                      // Only the overlap with our window counts.
                      CoverCase{"corner, 2 % overlapping", 40, 360, 120, 80, true},
                      CoverCase{"corner, 4 % overlapping", 40, 320, 120, 120, false},
                      CoverCase{"beside it", 500, 100, 300, 300, true}));

TEST_F(CoreWindowUncovered, CoverWithoutTitleOrHiddenDoesNotCount) {
  EXPECT_TRUE(UncoveredWith(0, 0, 800, 600, ""));
}

TEST_F(CoreWindowUncovered, UnmappedCoverDoesNotCount) {
  const uint32_t me = tw_->Create("Velmor Web Tracker", kX, kY, kW, kH);
  tw_->Create("Hidden cover", 0, 0, 800, 600, false);
  tw_->Create("Panel", 1000, 900, 50, 50);
  tw_->Sync();
  EXPECT_TRUE(IsWindowUncovered(*d_, me));
}

TEST_F(CoreWindowUncovered, TopmostWindowIsNeverExamined) {
  const uint32_t me = tw_->Create("Velmor Web Tracker", kX, kY, kW, kH);
  const uint32_t top = tw_->Create("Covers all", 0, 0, 800, 600);
  tw_->Sync();
  EXPECT_TRUE(IsWindowUncovered(*d_, me));
  // One more window on top: the cover is now examined.
  tw_->Create("Panel", 1000, 900, 50, 50);
  tw_->Sync();
  EXPECT_FALSE(IsWindowUncovered(*d_, me));
  // Below our window it no longer matters: the walk stops at our window.
  tw_->Lower(top);
  tw_->Sync();
  EXPECT_TRUE(IsWindowUncovered(*d_, me));
}

TEST_F(CoreWindowUncovered, OurWindowOnTopOfAllIsUncovered) {
  tw_->Create("Covers all", 0, 0, 800, 600);
  const uint32_t me = tw_->Create("Velmor Web Tracker", kX, kY, kW, kH);
  tw_->Sync();
  EXPECT_TRUE(IsWindowUncovered(*d_, me));
}

TEST_F(CoreWindowUncovered, LogsWithTheLevelTwoGate) {
  LogHub hub(2);
  InstallHub(&hub);
  const uint32_t me = tw_->Create("Velmor Web Tracker", kX, kY, kW, kH);
  tw_->Create("Small", 200, 200, 10, 10);
  tw_->Create("Big", 0, 0, 800, 600);
  tw_->Create("Panel", 1000, 900, 50, 50);
  tw_->Sync();
  EXPECT_FALSE(IsWindowUncovered(*d_, me));
  EXPECT_EQ(hub.lines,
            (std::vector<std::string>{"ol, my rect=(100,100),(500,400)", "ol, =yes"}));

  hub.lines.clear();
  tw_->Raise(me);
  tw_->Create("Panel 2", 1000, 800, 50, 50);  // on top of our window, which comes next
  tw_->Sync();
  EXPECT_TRUE(IsWindowUncovered(*d_, me));
  EXPECT_EQ(hub.lines,
            (std::vector<std::string>{"ol, my rect=(100,100),(500,400)", "ol, found my self"}));

  LogHub quiet(1);
  InstallHub(&quiet);
  IsWindowUncovered(*d_, me);
  EXPECT_TRUE(quiet.lines.empty());
}

TEST_F(CoreWindowUncovered, LogsEachTitledWindowLookedAt) {
  LogHub hub(2);
  InstallHub(&hub);
  const uint32_t me = tw_->Create("Velmor Web Tracker", kX, kY, kW, kH);
  tw_->Create("Small", 200, 200, 10, 10);
  tw_->Create("", 0, 0, 800, 600);  // no title: passed over without a line
  tw_->Create("Panel", 1000, 900, 50, 50);
  tw_->Sync();
  EXPECT_TRUE(IsWindowUncovered(*d_, me));
  EXPECT_EQ(hub.lines, (std::vector<std::string>{"ol, my rect=(100,100),(500,400)", "ol, =no",
                                                 "ol, found my self"}));
}

TEST_F(CoreWindowUncovered, UnderAWindowManager) {
  testsupport::TWindowManager wm(x_.Display());
  ASSERT_TRUE(wm.Running()) << "openbox could not be started; run scripts/install-deps.sh";
  const uint32_t me = tw_->Create("Velmor Web Tracker", kX, kY, kW, kH);
  const uint32_t cover = tw_->Create("Cover", 150, 150, 300, 200);
  const uint32_t panel = tw_->Create("Panel", 1000, 800, 50, 50);
  tw_->Sync();
  // The manager takes the windows over in its own time.
  ASSERT_TRUE(Eventually([&] {
    int managed = 0;
    for (const platform::TopWindow& t : d_->TopLevelWindows())
      if ((t.window == me || t.window == cover || t.window == panel) && t.frame != t.window)
        ++managed;
    return managed == 3;
  }));
  // Stacked from the top: panel, cover, our window.
  ASSERT_TRUE(d_->BringToFront(me));
  ASSERT_TRUE(d_->BringToFront(cover));
  ASSERT_TRUE(d_->BringToFront(panel));
  EXPECT_TRUE(Eventually([&] { return !IsWindowUncovered(*d_, me); }));
  // Panel, our window, cover.
  ASSERT_TRUE(d_->BringToFront(me));
  ASSERT_TRUE(d_->BringToFront(panel));
  EXPECT_TRUE(Eventually([&] { return IsWindowUncovered(*d_, me); }));
}

}  // namespace
