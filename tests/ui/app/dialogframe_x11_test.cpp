// The program's modal dialogs and message boxes on a private X server with a window manager
// (openbox): a dialog with a title bar, the system menu and the close button, never a minimise or
// maximise button or function; every box owned by the window it serves and standing above it,
// also when the main window stays on top.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/hub.h"
#include "core/uCommon.h"
#include "panel/uPanelHost.h"
#include "support/eventually.h"
#include "support/testwindows.h"
#include "support/xproperties.h"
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

// The window's present native window (a top-level's is made anew when it is set to stay on top).
uint32_t WindowOf(QWidget* w) { return static_cast<uint32_t>(w->windowHandle()->winId()); }

// The Motif window-manager hints: flags, functions, decorations, input mode, status.
constexpr uint32_t kMwmFunctions = 1, kMwmDecorations = 2;
constexpr uint32_t kFuncAll = 1, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32;
constexpr uint32_t kDecorAll = 1, kDecorMinimize = 32, kDecorMaximize = 64;

using TProperties = testsupport::TXProperties;

class DialogFrameX11Test : public TX11Suite<TX11App::WithWindowManager> {
 protected:
  void SetUp() override {
    VWT_REQUIRE_XVFB(x11_->Xvfb());
    ASSERT_TRUE(x11_->WindowManager() && x11_->WindowManager()->Running())
        << "openbox could not be started; run scripts/install-deps.sh";
    main_ = new TfrmMain;
    CreateForms(main_);  // every form, as the program makes them (no set-up behind them)
    main_->Initialized = true;
    Peer(main_).Timer1()->stop();
    Peer(main_).tmServiceTimer()->stop();
    main_->setGeometry(100, 100, 600, 450);
    main_->show();
  }
  void TearDown() override {
    InstallPanelHost(nullptr);
    InstallHub(nullptr);
    delete main_;
    frmMain = nullptr;
  }

  TfrmMain* main_ = nullptr;
};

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
    // What the window manager made of it: no maximise button or function (openbox keeps its
    // own minimise on every dialog whatever the hints say, so that is not asked of it).
    EXPECT_TRUE(Eventually([&] { return x.Allows(w, "_NET_WM_ACTION_CLOSE"); }, 20s, ServeEvents));
    EXPECT_FALSE(x.Allows(w, "_NET_WM_ACTION_RESIZE"));
    EXPECT_FALSE(x.Allows(w, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
    EXPECT_FALSE(x.Allows(w, "_NET_WM_ACTION_MAXIMIZE_VERT"));
    d->hide();
    ServeEvents();
  }
}

// An "Info" or "Error" box, and the program's own confirmation box, is owned by the modal dialog
// that is open, else by the main window, also while none of the program's windows is active (the Add
// dialog has just closed, or the user works in another program), is centred on that window and
// stands above it, also when the main window stays on top.
TEST_F(DialogFrameX11Test, MessageBoxesAreOwnedByTheWindowTheyServeAndStandAboveIt) {
  TProperties x(x11_->Xvfb().Display());
  ASSERT_TRUE(x.Connected());
  testsupport::TTestWindows other(x11_->Xvfb().Display());
  ASSERT_TRUE(other.Connected());
  const uint32_t elsewhere = other.Create("another program", 900, 700, 200, 150);
  other.Sync();

  // Shown and managed by the window manager.
  const auto Managed = [&](QWidget* w) {
    const std::vector<uint32_t> order = x.Stacking();
    return w->isVisible() && std::find(order.begin(), order.end(), WindowOf(w)) != order.end();
  };

  struct Case {
    bool onTop;
    bool fromDialog;  // a modal dialog (Options) is open and the box serves it
    bool ownBox;      // the program's own confirmation box, asked over the window it serves
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, false},
               {true, true, false},   {false, true, true},   {false, false, true},
               {true, true, true},    {true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.ownBox ? "confirmation box" : "Info box") << ", "
                                      << (c.onTop ? "on top" : "not on top")
                                      << (c.fromDialog ? ", from the Options dialog" : ""));
    Peer(main_).SetStayOnTop(c.onTop);
    main_->show();
    ASSERT_TRUE(Eventually([&] { return Managed(main_); }, 20s, ServeEvents));
    QWidget* served = main_;
    if (c.fromDialog) {
      frmConfig->setWindowModality(Qt::ApplicationModal);
      frmConfig->show();
      served = frmConfig;
      ASSERT_TRUE(Eventually([&] { return Managed(frmConfig); }, 20s, ServeEvents));
    } else {
      // Another program's window takes the focus: the program has no active window. (An open
      // modal dialog keeps the focus of its program.) Given again while the window manager may
      // still hand it to the main window it has just mapped.
      ASSERT_TRUE(Eventually(
          [&] {
            if (!QApplication::activeWindow()) return true;
            xcb_set_input_focus(other.Connection(), XCB_INPUT_FOCUS_POINTER_ROOT, elsewhere,
                                XCB_CURRENT_TIME);
            other.Sync();
            return false;
          },
          20s, ServeEvents));
    }

    // The window manager has done placing the window it serves.
    ASSERT_TRUE(Eventually(
        [&] {
          const uint32_t id = WindowOf(served);
          return x.WmState(id) == 1 && !x.Words(id, "_NET_FRAME_EXTENTS").empty();
        },
        20s, ServeEvents));

    bool checked = false;
    QTimer::singleShot(0, [&] {
      QWidget* box = nullptr;
      EXPECT_TRUE(Eventually(
          [&] {
            box = QApplication::activeModalWidget();
            return box && box != served && Managed(box);
          },
          20s, ServeEvents));
      if (box && box != served) {
        const uint32_t boxId = WindowOf(box);
        const uint32_t servedId = WindowOf(served);
        EXPECT_EQ(x.Words(boxId, "WM_TRANSIENT_FOR"), std::vector<uint32_t>{servedId});
        // Above the window it serves and above the main window in the manager's stacking.
        EXPECT_TRUE(Eventually(
            [&] {
              const std::vector<uint32_t> order = x.Stacking();
              const auto at = [&](uint32_t id) { return std::find(order.begin(), order.end(), id); };
              return at(boxId) != order.end() && at(boxId) > at(servedId) &&
                     at(boxId) > at(WindowOf(main_));
            },
            20s, ServeEvents))
            << "the box stands below the window it serves";
        // An "Info" box is centred on it, frame on frame (the two frames may differ by a border
        // of a few pixels).
        if (!c.ownBox) {
          TProperties::TRect boxFrame, servedFrame;
          EXPECT_TRUE(Eventually(
              [&] {
                boxFrame = x.FrameRect(boxId);
                servedFrame = x.FrameRect(servedId);
                return std::abs(boxFrame.CentreX() - servedFrame.CentreX()) <= 3 &&
                       std::abs(boxFrame.CentreY() - servedFrame.CentreY()) <= 3;
              },
              20s, ServeEvents))
              << "box frame at " << boxFrame.X << "," << boxFrame.Y << " " << boxFrame.Width << "x"
              << boxFrame.Height << ", window served at " << servedFrame.X << "," << servedFrame.Y
              << " " << servedFrame.Width << "x" << servedFrame.Height;
        }
        checked = true;
        static_cast<QDialog*>(box)->done(0);
      }
    });
    if (c.ownBox)
      MyMessageBoxOver("Are you sure to delete the custom Time Group \"Every few days\"?",
                       "Delete web Time Group?", 33, served);
    else
      ShowInfo("Site \"example.org/\" already exists");
    EXPECT_TRUE(checked);
    if (c.fromDialog) frmConfig->hide();
    ServeEvents();
  }
  Peer(main_).SetStayOnTop(false);
}

// The dialogs open at their first showing where they open at every later one, although the
// toolkit learns the frame the window manager puts around a window only once it is framed: the
// Options dialog, the Add Website dialog, the time-group definition, the adapters report and the
// About box centred on the main window, and the confirmation box centred over it and near a
// point.
TEST_F(DialogFrameX11Test, DialogsOpenAtTheirFirstShowingWhereTheyOpenLater) {
  TProperties x(x11_->Xvfb().Display());
  ASSERT_TRUE(x.Connected());
  ASSERT_TRUE(Eventually(
      [&] {
        const uint32_t id = WindowOf(main_);
        return x.WmState(id) == 1 && !x.Words(id, "_NET_FRAME_EXTENTS").empty();
      },
      20s, ServeEvents));

  // The frame as the window manager placed it: read once the window is framed and the frame has
  // stayed where it is over a few turns of the event loop.
  const auto Placed = [&](QWidget* w) {
    TProperties::TRect last{-1, -1, 0, 0};
    int same = 0;
    EXPECT_TRUE(Eventually(
        [&] {
          const uint32_t id = WindowOf(w);
          if (!w->isVisible() || x.WmState(id) != 1 || x.Words(id, "_NET_FRAME_EXTENTS").empty())
            return false;
          const TProperties::TRect r = x.FrameRect(id);
          same = (r.X == last.X && r.Y == last.Y && r.Width == last.Width) ? same + 1 : 0;
          last = r;
          return same >= 5;
        },
        20s, ServeEvents));
    return last;
  };
  const auto Text = [](const TProperties::TRect& r) {
    return std::to_string(r.X) + "," + std::to_string(r.Y) + " " + std::to_string(r.Width) + "x" +
           std::to_string(r.Height);
  };

  for (QDialog* d : std::vector<QDialog*>{frmConfig, frmAddSite, frmDefineTGroup,
                                          frmNetworkAdapters, frmAbout}) {
    SCOPED_TRACE(d->objectName().toStdString());
    TProperties::TRect at[2];
    for (TProperties::TRect& r : at) {
      bool seen = false;
      QTimer::singleShot(0, [&] {
        r = Placed(d);
        seen = true;
        d->done(2);
      });
      d->exec();
      EXPECT_TRUE(seen);
      ServeEvents();
    }
    EXPECT_EQ(Text(at[0]), Text(at[1])) << "first showing, then the second";
    // Centred on the main window, frame on frame (the two frames may differ by a border).
    const TProperties::TRect over = x.FrameRect(WindowOf(main_));
    EXPECT_LE(std::abs(at[0].CentreX() - over.CentreX()), 3) << Text(at[0]) << " on " << Text(over);
    EXPECT_LE(std::abs(at[0].CentreY() - over.CentreY()), 3) << Text(at[0]) << " on " << Text(over);
  }

  for (bool over : {true, false}) {
    SCOPED_TRACE(over ? "confirmation box over the main window" : "confirmation box near a point");
    if (!over) {
      // A box not shown yet: its first showing again.
      delete frmMsgBox;
      frmMsgBox = new TfrmMsgBox(main_);
    }
    TProperties::TRect at[2];
    for (TProperties::TRect& r : at) {
      bool seen = false;
      QTimer::singleShot(0, [&] {
        ASSERT_TRUE(Eventually([&] { return frmMsgBox->isVisible(); }, 20s, ServeEvents));
        r = Placed(frmMsgBox);
        seen = true;
        frmMsgBox->btCancel->click();
      });
      if (over)
        MyMessageBoxOver("Are you sure to delete web site \"www.example.org/news/\"?",
                         "Delete web site?", 33, main_);
      else
        MyMessageBox("Are you sure to shutdown Velmor Web Tracker?", "Shutdown Velmor Web Tracker?",
                     49, 300, 250);
      EXPECT_TRUE(seen);
      ServeEvents();
    }
    EXPECT_EQ(Text(at[0]), Text(at[1])) << "first showing, then the second";
  }
}

}  // namespace
