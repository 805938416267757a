// The application object of a window test on a private X server (Qt's xcb platform), shared by
// the tests of one suite: made in SetUpTestSuite, ended in TearDownTestSuite. The server can come
// with a window manager (openbox) for the tests that need frames and activation.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>

#include "platform/thread.h"
#include "support/xserver.h"

class TX11App {
 public:
  enum TWindowManagerUse { BareServer, WithWindowManager };

  explicit TX11App(TWindowManagerUse Use = BareServer) {
    if (!xvfb_.Started()) return;
    xvfb_.ExportDisplay();
    if (Use == WithWindowManager)
      wm_ = std::make_unique<testsupport::TWindowManager>(xvfb_.Display());
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char arg0[] = "vwt_x11_test";
    static char* argv[] = {arg0, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    // The forms' threads hand their calls to this thread, as to the program's main.
    platform::MarkUiThread();
  }

  testsupport::TXvfb& Xvfb() { return xvfb_; }
  // Null on a bare server.
  testsupport::TWindowManager* WindowManager() { return wm_.get(); }

 private:
  // Ended in the reverse order: the application, the window manager, then the server.
  testsupport::TXvfb xvfb_;
  std::unique_ptr<testsupport::TWindowManager> wm_;
  std::unique_ptr<QApplication> app_;
};

// A suite whose tests share one TX11App: made before its first test, ended after its last.
template <TX11App::TWindowManagerUse Use = TX11App::BareServer>
class TX11Suite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { x11_ = new TX11App(Use); }
  static void TearDownTestSuite() {
    delete x11_;
    x11_ = nullptr;
  }
  static inline TX11App* x11_ = nullptr;
};
