// The main window with real windows on a private X server: the Add Website dialog's lift above it
// and the tray icon's left click, which depends on how much of the window others cover.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "support/eventually.h"
#include "support/xserver.h"
#include "ui/fAddSite.h"
#include "ui/fMain.h"
#include "mainFormPeer.h"
#include "x11App.h"

namespace {

using testsupport::Eventually;
using namespace std::chrono_literals;

// What the tests wait for comes about in Qt's events: they are served on every pass of a poll.
void ServeEvents() { QCoreApplication::processEvents(); }
constexpr auto kBound = 20s;  // a hang guard only

class MainWindowX11Test : public TX11Suite<> {
 protected:
  void SetUp() override {
    VWT_REQUIRE_XVFB(x11_->Xvfb());
    main_ = std::make_unique<TfrmMain>();
    main_->Initialized = true;  // only the windows matter here, not the set-up
    Peer(main_).Timer1()->stop();      // (no catalogue or panel behind this window)
    Peer(main_).tmServiceTimer()->stop();
    frmMain = main_.get();
    frmAddSite = new TfrmAddSite(main_.get());
  }
  void TearDown() override {
    frmAddSite = nullptr;
    frmMain = nullptr;
    main_.reset();
  }
  static bool OnTopFlag() {
    return frmAddSite->windowHandle() &&
           frmAddSite->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
  }

  std::unique_ptr<TfrmMain> main_;
};


TEST_F(MainWindowX11Test, ADialogBehindTheMainWindowIsLiftedAboveIt) {
  frmAddSite->show();
  ASSERT_TRUE(Eventually([] { return frmAddSite->isVisible(); }, kBound, ServeEvents));
  main_->show();
  main_->raise();
  ASSERT_TRUE(Eventually([] { return frmAddSite->IsBehindMainForm(); }, kBound, ServeEvents));
  frmAddSite->BringAboveMainForm();
  EXPECT_TRUE(Eventually([] { return !frmAddSite->IsBehindMainForm(); }, kBound, ServeEvents));
  EXPECT_TRUE(OnTopFlag());  // after a lift it stays a stay-on-top window
  EXPECT_FALSE(frmAddSite->Lifting);
}

TEST_F(MainWindowX11Test, ADialogAboveTheMainWindowIsLeftAlone) {
  main_->show();
  ASSERT_TRUE(Eventually([&] { return main_->isVisible(); }, kBound, ServeEvents));
  frmAddSite->show();
  frmAddSite->raise();
  ASSERT_TRUE(Eventually(
      [] { return frmAddSite->isVisible() && !frmAddSite->IsBehindMainForm(); }, kBound,
      ServeEvents));
  frmAddSite->BringAboveMainForm();
  QCoreApplication::processEvents();
  EXPECT_FALSE(OnTopFlag());
  EXPECT_FALSE(frmAddSite->IsBehindMainForm());
}

// A left click on the tray icon: an uncovered window hides to the tray; one that others cover by
// 3 % of its area or more comes to the front instead (and is then uncovered); a hidden one shows.
TEST_F(MainWindowX11Test, TrayClickHidesAnUncoveredWindowAndRaisesACoveredOne) {
  testsupport::TTrayHost tray(x11_->Xvfb().Display());  // the window hides to it
  ASSERT_TRUE(tray.Running()) << "trayer did not start; run scripts/install-deps.sh";
  // A strip across the window's whole width at its top: 3 rows in 100 of its height cover 3 %.
  struct Case {
    int percentRows;  // the strip's height in hundredths of the window's height, rounded up
    int extraRows;
    bool hides;
  } cases[] = {{3, -1, true}, {3, 0, false}, {50, 0, false}};
  for (const Case& c : cases) {
    main_->setGeometry(100, 100, 400, 300);
    main_->show();
    ASSERT_TRUE(
        Eventually([&] { return main_->isVisible() && Peer(main_).MainWindowUncovered(); },
                   kBound, ServeEvents));
    const QRect g = main_->geometry();
    const int rows = (g.height() * c.percentRows + 99) / 100 + c.extraRows;
    SCOPED_TRACE(::testing::Message() << rows << " of " << g.height() << " rows covered");
    QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint);
    cover.setWindowTitle("cover");
    cover.setGeometry(g.x(), g.y(), g.width(), rows);
    cover.show();
    cover.raise();
    // The topmost window is the panel that holds the tray icon; it never counts as a cover.
    QWidget panel(nullptr, Qt::Window | Qt::FramelessWindowHint);
    panel.setWindowTitle("panel");
    panel.setGeometry(700, 0, 60, 20);
    panel.show();
    panel.raise();
    ASSERT_TRUE(
        Eventually([&] { return cover.isVisible() && panel.isVisible(); }, kBound, ServeEvents));
    if (!c.hides) {
      ASSERT_TRUE(
          Eventually([&] { return !Peer(main_).MainWindowUncovered(); }, kBound, ServeEvents));
    }
    Peer(main_).ctiTrayIconMouseDown(Qt::LeftButton);
    if (c.hides) {
      EXPECT_TRUE(Eventually([&] { return !main_->isVisible(); }, kBound, ServeEvents));
      Peer(main_).ctiTrayIconMouseDown(Qt::LeftButton);  // hidden: shows
      EXPECT_TRUE(Eventually([&] { return main_->isVisible(); }, kBound, ServeEvents));
    } else {
      EXPECT_TRUE(
          Eventually([&] { return Peer(main_).MainWindowUncovered(); }, kBound, ServeEvents));
      EXPECT_TRUE(main_->isVisible());
    }
    panel.hide();
    cover.hide();
    main_->hide();
    ASSERT_TRUE(Eventually([&] { return !main_->isVisible(); }, kBound, ServeEvents));
  }
}

// "Keep window on top" gives the main window a new native window: the dialog's lift and the tray
// click's cover test follow it.
TEST_F(MainWindowX11Test, WithStayOnTopTheLiftAndTheCoverTestFollowTheMainWindow) {
  main_->setGeometry(100, 100, 400, 300);
  main_->show();
  ASSERT_TRUE(Eventually([&] { return main_->isVisible(); }, kBound, ServeEvents));
  Peer(main_).SetStayOnTop(true);
  ASSERT_TRUE(Eventually([&] { return main_->isVisible(); }, kBound, ServeEvents));
  EXPECT_TRUE(Eventually([&] { return Peer(main_).MainWindowUncovered(); }, kBound, ServeEvents))
      << "nothing covers the window, yet the cover test says covered";

  frmAddSite->show();
  ASSERT_TRUE(Eventually([] { return frmAddSite->isVisible(); }, kBound, ServeEvents));
  main_->raise();
  ASSERT_TRUE(Eventually([] { return frmAddSite->IsBehindMainForm(); }, kBound, ServeEvents))
      << "the dialog below the stay-on-top main window is not seen as behind it";
  frmAddSite->BringAboveMainForm();
  EXPECT_TRUE(Eventually([] { return !frmAddSite->IsBehindMainForm(); }, kBound, ServeEvents));
  Peer(main_).SetStayOnTop(false);
}

// The wheel forwarding asks whether the pointer is over one of the program's windows: the main
// window counts as its own after "Keep window on top" is switched, on and off, while it is shown.
TEST_F(MainWindowX11Test, ThePointerOverTheMainWindowCountsAsOwnAfterStayOnTopSwitches) {
  main_->setGeometry(100, 100, 400, 300);
  main_->show();
  ASSERT_TRUE(Eventually([&] { return main_->isVisible(); }, kBound, ServeEvents));
  for (bool onTop : {false, true, false}) {
    SCOPED_TRACE(onTop ? "on top" : "not on top");
    Peer(main_).SetStayOnTop(onTop);
    ASSERT_TRUE(Eventually([&] { return main_->isVisible(); }, kBound, ServeEvents));
    EXPECT_TRUE(Eventually(
        [&] {
          QCursor::setPos(main_->geometry().center());
          return Peer(main_).PointerOverOwnWindow();
        },
        kBound, ServeEvents))
        << "the pointer over the main window is taken for another program's";
  }
}

}  // namespace
