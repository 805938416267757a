// The Add Website dialog's lift above the main window, with real windows on a private X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWindow>
#include <memory>

#include "support/eventually.h"
#include "support/xserver.h"
#include "ui/fAddSite.h"
#include "ui/fMain.h"

namespace {

class AddSiteLiftTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new testsupport::TXvfb;
    if (!xvfb_->Started()) return;
    xvfb_->ExportDisplay();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char arg0[] = "addsite_x11_test";
    static char* argv[] = {arg0, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    VWT_REQUIRE_XVFB(*xvfb_);
    main_ = std::make_unique<TfrmMain>();
    main_->Initialized = true;  // only the windows matter here, not the set-up
    main_->Timer1->stop();      // (no catalogue or panel behind this window)
    main_->tmServiceTimer->stop();
    frmMain = main_.get();
    frmAddSite = new TfrmAddSite(main_.get());
  }
  void TearDown() override {
    frmAddSite = nullptr;
    frmMain = nullptr;
    main_.reset();
  }
  static bool Eventually(const std::function<bool()>& cond) {
    return testsupport::Eventually([&] {
      QCoreApplication::processEvents();
      return cond();
    });
  }
  static bool OnTopFlag() {
    return frmAddSite->windowHandle() &&
           frmAddSite->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
  }

  static testsupport::TXvfb* xvfb_;
  static QApplication* app_;
  std::unique_ptr<TfrmMain> main_;
};

testsupport::TXvfb* AddSiteLiftTest::xvfb_ = nullptr;
QApplication* AddSiteLiftTest::app_ = nullptr;

TEST_F(AddSiteLiftTest, ADialogBehindTheMainWindowIsLiftedAboveIt) {
  frmAddSite->show();
  ASSERT_TRUE(Eventually([] { return frmAddSite->isVisible(); }));
  main_->show();
  main_->raise();
  ASSERT_TRUE(Eventually([] { return frmAddSite->IsBehindMainForm(); }));
  frmAddSite->BringAboveMainForm();
  EXPECT_TRUE(Eventually([] { return !frmAddSite->IsBehindMainForm(); }));
  EXPECT_TRUE(OnTopFlag());  // after a lift it stays a stay-on-top window
  EXPECT_FALSE(frmAddSite->Lifting);
}

TEST_F(AddSiteLiftTest, ADialogAboveTheMainWindowIsLeftAlone) {
  main_->show();
  ASSERT_TRUE(Eventually([&] { return main_->isVisible(); }));
  frmAddSite->show();
  frmAddSite->raise();
  ASSERT_TRUE(Eventually([] { return frmAddSite->isVisible() && !frmAddSite->IsBehindMainForm(); }));
  frmAddSite->BringAboveMainForm();
  QCoreApplication::processEvents();
  EXPECT_FALSE(OnTopFlag());
  EXPECT_FALSE(frmAddSite->IsBehindMainForm());
}

}  // namespace
