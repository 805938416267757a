// The frames of the program's modal dialogs on a private X server, as the program asks the
// window manager for them: a dialog with a title bar, the system menu and the close button, never
// a minimise or maximise button or function.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/hub.h"
#include "panel/uPanelHost.h"
#include "support/eventually.h"
#include "support/xserver.h"
#include "ui/fAbout.h"
#include "ui/fAddSite.h"
#include "ui/fConfig.h"
#include "ui/fDefineTGroup.h"
#include "ui/fMain.h"
#include "ui/fMyMessageBox.h"
#include "ui/fNetworkAdapters.h"
#include "mainFormPeer.h"
#include "x11App.h"

namespace {

using testsupport::Eventually;
using namespace std::chrono_literals;

void ServeEvents() { QCoreApplication::processEvents(); }

// The Motif window-manager hints: flags, functions, decorations, input mode, status.
constexpr uint32_t kMwmFunctions = 1, kMwmDecorations = 2;
constexpr uint32_t kFuncAll = 1, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32;
constexpr uint32_t kDecorAll = 1, kDecorMinimize = 32, kDecorMaximize = 64;

class TProperties {
 public:
  explicit TProperties(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr)) {}
  ~TProperties() { xcb_disconnect(conn_); }
  bool Connected() const { return xcb_connection_has_error(conn_) == 0; }

  xcb_atom_t Atom(const char* name) {
    auto* r = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
  }

  std::vector<uint32_t> Words(uint32_t window, const char* property) {
    std::vector<uint32_t> out;
    auto* r = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, window, Atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
        nullptr);
    if (r && r->format == 32) {
      const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
      out.assign(v, v + xcb_get_property_value_length(r) / 4);
    }
    free(r);
    return out;
  }

 private:
  xcb_connection_t* conn_;
};

class DialogFrameX11Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { x11_ = new TX11App; }
  static void TearDownTestSuite() {
    delete x11_;
    x11_ = nullptr;
  }
  void SetUp() override {
    VWT_REQUIRE_XVFB(x11_->Xvfb());
    main_ = new TfrmMain;
    CreateForms(main_);  // every form, as the program makes them (no set-up behind them)
    main_->Initialized = true;
    Peer(main_).Timer1()->stop();
    Peer(main_).tmServiceTimer()->stop();
    main_->show();
  }
  void TearDown() override {
    InstallPanelHost(nullptr);
    InstallHub(nullptr);
    delete main_;
    frmMain = nullptr;
  }

  static TX11App* x11_;
  TfrmMain* main_ = nullptr;
};

TX11App* DialogFrameX11Test::x11_ = nullptr;

TEST_F(DialogFrameX11Test, ModalDialogsOfferNeitherMinimiseNorMaximise) {
  TProperties x(x11_->Xvfb().Display());
  ASSERT_TRUE(x.Connected());
  const xcb_atom_t dialogType = x.Atom("_NET_WM_WINDOW_TYPE_DIALOG");
  const std::vector<QDialog*> dialogs = {frmConfig, frmDefineTGroup, frmAddSite,
                                         frmMsgBox, frmAbout,        frmNetworkAdapters};
  for (QDialog* d : dialogs) {
    SCOPED_TRACE(d->objectName().toStdString());
    const Qt::WindowFlags f = d->windowFlags();
    EXPECT_FALSE(f.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(f.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(f.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(f.testFlag(Qt::WindowSystemMenuHint));

    d->setWindowModality(Qt::ApplicationModal);
    d->show();
    const uint32_t w = static_cast<uint32_t>(d->winId());
    std::vector<uint32_t> mwm, types;
    ASSERT_TRUE(Eventually(
        [&] {
          mwm = x.Words(w, "_MOTIF_WM_HINTS");
          types = x.Words(w, "_NET_WM_WINDOW_TYPE");
          return !mwm.empty() && !types.empty();
        },
        20s, ServeEvents));
    EXPECT_NE(std::find(types.begin(), types.end(), dialogType), types.end());
    // Functions and decorations are listed one by one (not "all"), neither minimise nor
    // maximise among them.
    ASSERT_GE(mwm.size(), 3u);
    ASSERT_TRUE(mwm[0] & kMwmFunctions);
    EXPECT_EQ(mwm[1] & (kFuncAll | kFuncMinimize | kFuncMaximize), 0u);
    EXPECT_TRUE(mwm[1] & kFuncClose);
    ASSERT_TRUE(mwm[0] & kMwmDecorations);
    EXPECT_EQ(mwm[2] & (kDecorAll | kDecorMinimize | kDecorMaximize), 0u);
    d->hide();
    ServeEvents();
  }
}

}  // namespace
