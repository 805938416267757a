// The main window's positions (the Positions key), the normal bounds it keeps, and shut-down:
// the save of the state, the close query and the close.
#include "ui/fMain.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QMargins>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QAbstractNativeEventFilter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "catalogue/uServiceApp.h"
#include "core/uVWTWindowMSGconsts.h"
#include "panel/uPanelApp.h"
#include "platform/registry.h"
#include "platform/x11windows.h"
#include "ui/dialogButtons.h"
#include "ui/fConfig.h"
#include "ui/fMainParts.h"
#include "ui/uMouseHookThread.h"
#include "ui/sessionEnd.h"
#include "ui/uSettingsSaver.h"
#include "ui/x11MessageFilter.h"

using namespace fmain;

namespace {

// Bounds kept within the available area of the screen they overlap most, or of the primary
// screen when they overlap none: a width or height larger than that area is cut to it, then the
// window is moved in until all of it lies inside. Bounds inside the area come back as they are.
// The stored values may be anything a file can hold, so the sums are taken in 64 bits.
struct TBounds {
  int Left, Top, Width, Height;
  bool operator==(const TBounds&) const = default;
};

TBounds FitToScreen(const TBounds& stored) {
  const int64_t left = stored.Left, top = stored.Top;
  const int64_t right = left + stored.Width, bottom = top + stored.Height;
  QScreen* best = QGuiApplication::primaryScreen();
  int64_t bestOverlap = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    const int64_t w = std::min<int64_t>(right, int64_t(g.x()) + g.width()) -
                      std::max<int64_t>(left, g.x());
    const int64_t h = std::min<int64_t>(bottom, int64_t(g.y()) + g.height()) -
                      std::max<int64_t>(top, g.y());
    if (w > 0 && h > 0 && w * h > bestOverlap) {
      best = s;
      bestOverlap = w * h;
    }
  }
  if (!best) return stored;
  const QRect area = best->availableGeometry();
  // One axis: the extent cut to the area's, the start moved in so that the end lies inside too.
  const auto fit = [](int start, int extent, int areaStart, int areaExtent, int& outStart,
                      int& outExtent) {
    outExtent = std::min(extent, areaExtent);
    const int64_t last = int64_t(areaStart) + areaExtent - std::max(outExtent, 0);
    outStart = static_cast<int>(std::max<int64_t>(areaStart, std::min<int64_t>(start, last)));
  };
  TBounds fitted{};
  fit(stored.Left, stored.Width, area.x(), area.width(), fitted.Left, fitted.Width);
  fit(stored.Top, stored.Height, area.y(), area.height(), fitted.Top, fitted.Height);
  return fitted;
}

// Tells the form when the window manager sets or changes the frame round its window
// (_NET_FRAME_EXTENTS): when it first frames the window, when it maximises or restores it. The
// toolkit learns the frame from the same event, so the form looks at it once that is handled.
class TFrameWatch : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit TFrameWatch(TfrmMain* form, std::function<void()> changed)
      : QObject(form), form_(form), changed_(std::move(changed)) {
    if (xcb_connection_t* c = ToolkitConnection()) reader_.emplace(c, "_NET_FRAME_EXTENTS");
    if (reader_ && reader_->Active()) QCoreApplication::instance()->installNativeEventFilter(this);
  }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
    if (!reader_ || eventType != platform::kNativeX11EventType) return false;
    const std::optional<platform::WindowId> w = reader_->Decode(message);
    const QWindow* handle = form_->windowHandle();
    if (w && handle && *w == static_cast<platform::WindowId>(handle->winId()))
      QTimer::singleShot(0, this, changed_);
    return false;
  }

 private:
  TfrmMain* form_;
  std::function<void()> changed_;
  std::optional<platform::PropertyChangeReader> reader_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Positions

void TfrmMain::SavePositions() {
  platform::RegKey key = platform::RegKey::CurrentUser();
  if (!key.OpenKeyPath({"SOFTWARE", "VelmorTracker", "VelmorTracker", "Positions"}, true, key))
    return;
  int state = 0;
  if (windowState() & Qt::WindowMinimized) {
    state = 1;
  } else if (windowState() & Qt::WindowMaximized) {
    state = 2;
  }
  int mon = -1;
  if (QScreen* s = screen()) mon = static_cast<int>(QGuiApplication::screens().indexOf(s));
  // A failed write is said with the options' (TellOptionsFile).
  key.SetValues({{"frmState", platform::DwordValue(state)},
                 {"frmW", platform::DwordValue(NormalWidth)},
                 {"frmH", platform::DwordValue(NormalHeight)},
                 {"frmT", platform::DwordValue(NormalTop)},
                 {"frmL", platform::DwordValue(NormalLeft)},
                 {"frmMon", platform::DwordValue(mon)},
                 {"FirstStart", platform::DwordValue(0)}});
}

void TfrmMain::LoadPositions() {
  bool placed = false;
  platform::RegKey key = platform::RegKey::CurrentUser();
  platform::RegKey software;
  if (key.OpenKey("SOFTWARE", false, software)) {
    FirstStart = true;
    key = software;
    if (key.OpenKeyPath({"VelmorTracker", "VelmorTracker", "Positions"}, false, key)) {
      int32_t v = 0;
      FirstStart = key.ReadDword("FirstStart", v) ? v != 0 : true;
      int32_t w = 0, h = 0, t = 0, l = 0, mon = 0, state = 0;
      // A missing or non-integer value ends the reading; what was read so far stays.
      if (key.ReadDword("frmW", w)) {
        NormalWidth = w;
        if (key.ReadDword("frmH", h)) {
          NormalHeight = h;
          if (key.ReadDword("frmT", t)) {
            NormalTop = t;
            if (key.ReadDword("frmL", l)) {
              NormalLeft = l;
              if (key.ReadDword("frmMon", mon)) {
                bool stateOk = true;
                if (!StartMinimized) {
                  stateOk = key.ReadDword("frmState", state);
                  if (stateOk) {
                    if (state == 2) {
                      PostWindowMessage(this, MY_MSG_MAXIMIZE, 0, 0);
                    } else if (state == 1) {
                      setWindowState(Qt::WindowMinimized);
                    } else {
                      // 0, and values never written, give the normal state
                      setWindowState(Qt::WindowNoState);
                    }
                  }
                }
                if (stateOk) {
                  const TBounds b = FitToScreen({NormalLeft, NormalTop, NormalWidth, NormalHeight});
                  const int nl = b.Left, nt = b.Top, nw = b.Width, nh = b.Height;
                  move(nl, nt);
                  resize(nw, nh);
                  NormalLeft = nl;
                  NormalTop = nt;
                  NormalWidth = nw;
                  NormalHeight = nh;
                  placed = true;
                }
              }
            }
          }
        }
      }
    }
  }
  if (!placed) {
    // Centred on the primary screen at the present size.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
      const QRect g = s->geometry();
      move((g.width() - width()) / 2, (g.height() - height()) / 2);
      NormalLeft = x();
      NormalTop = y();
    }
  }
  // The window manager's frame is known once the window is shown: then the frame is fitted too.
  FitFramePending = true;
}

// Fits the whole frame, as the window manager reports it, into the available area of the screen
// (the inside was fitted when the bounds were applied, before the window had a frame): once the
// manager has framed the window in its normal state, and again whenever the window grew. The
// network-activity pane is kept within its bound for this frame first, so that the window's
// minimum height leaves room for it.
void TfrmMain::FitFrameToScreen() {
  if (!FitFramePending || !isVisible() ||
      (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
    return;
  const QRect frame = frameGeometry(), inside = geometry();
  if (frame == inside) return;  // no frame yet (or no window manager: the inside is the window)
  FitFramePending = false;
  SetPaneHeight(PaneHeight());
  const QMargins m = MarginsBetween(frame, inside);
  const TBounds now{frame.x(), frame.y(), frame.width(), std::max(frame.height(),
                                                                  minimumHeight() + m.top() +
                                                                      m.bottom())};
  const TBounds fitted = FitToScreen(now);
  if (fitted == TBounds{frame.x(), frame.y(), frame.width(), frame.height()}) return;
  // In the inside's coordinates, as the window manager is asked for them.
  setGeometry(QRect(fitted.Left + m.left(), fitted.Top + m.top(),
                    fitted.Width - m.left() - m.right(), fitted.Height - m.top() - m.bottom()));
}

void TfrmMain::UpdateNormalBounds() {
  if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  NormalLeft = x();
  NormalTop = y();
  NormalWidth = width();
  NormalHeight = height();
}

// The normal bounds follow real moves and resizes only; the events Qt delivers when a window is
// first shown, which change nothing, leave them as they are.
void TfrmMain::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  if (e->oldPos() == e->pos()) return;
  if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
    NormalLeft = x();
    NormalTop = y();
  }
}

void TfrmMain::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (e->oldSize().isValid() && e->oldSize() != e->size()) {
    UpdateNormalBounds();
    // Made as high as its least height allows (back from maximised with a pane opened meanwhile,
    // say), not by the user: the grown frame is kept on the screen once the manager has set it.
    if (height() == minimumHeight()) {
      FitFramePending = true;
      QTimer::singleShot(0, this, [this] { FitFrameToScreen(); });
    }
  }
  ArrangeControls();
}

// Back from maximised (the frame differs), with a frame of another size or on another screen, a
// pane that no longer fits is cut and the frame fitted again.
void TfrmMain::KeepWindowOnScreen() {
  if (isVisible() &&
      !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) &&
      spHistorySizeSplitter &&
      PaneHeight() > std::max(PaneHeightBound(), spHistorySizeSplitter->MinSize))
    FitFramePending = true;
  FitFrameToScreen();
}

// ---------------------------------------------------------------------------------------------
// Shut-down

void TfrmMain::SaveState(bool StopServices) {
  // At a checkpoint the tray menu may be open: the click that closes it must still only close it.
  if (StopServices) TrayMenuOpen = 0;
  if (PanelApp) PanelApp->PushToService();
  if (AppSettings) {
    AppSettings->SetValueByID(SettIDLastBrowser, TSettingValue(static_cast<int>(LastBrowser)));
    const int h = PaneHeight();
    AppSettings->SetValueByID(SettIDHistoryShown, TSettingValue(h > CaptionStripHeight() ? h : 0));
  }
  SavePositions();
  if (AppSettings) {
    AppSettings->SaveIDSettings();
    SetAutoStart(AppSettings->GetValueByControl(frmConfig->cbPanelAutoStartup).AsBoolean());
  }
  if (ServiceApp) {
    if (StopServices) {
      ServiceApp->Stop();
    } else {
      ServiceApp->SaveSettings();
    }
  }
  // Once the catalogue is written too: a box that says the options were not may wait.
  TellOptionsFile();
}

void TfrmMain::WMQueryEndSession_proc() {
  // Qt asks this at a checkpoint (a save without log-out, a log-out that may still be
  // cancelled) as before a log-out: the capture goes on; the end of the session comes as the
  // manager's Die or SIGTERM and saves once more.
  if (closing_ || closed_) return;
  const bool quiet = QuietSaveFailures;
  QuietSaveFailures = true;
  SaveState(false);
  QuietSaveFailures = quiet;
}

void TfrmMain::TerminateFromSignal() {
  // The session ends: the close is let through and saves (FormClose).
  EndSession = true;
  EndFromOutside();
}

void TfrmMain::EndFromOutside() {
  // Nobody may be there to answer a box: a save that fails goes to the log and standard error.
  QuietSaveFailures = true;
  if (closed_) return;
  if (closing_ || AskingShutdown) {
    // The close is under way already and waits in a box: the close button's Shutdown question,
    // or a save that failed while the user was at work. A second close() would not reach the
    // form (the toolkit lets a close that comes inside one through without asking, and the
    // window goes without saving): every loop ends instead, the box with it, and the close that
    // waited goes on to the end with the flags set for this request.
    QCoreApplication::exit(0);
    return;
  }
  close();
}

void TfrmMain::SaveAtLostDisplay() {
  if (closing_ || closed_) return;
  QuietSaveFailures = true;
  closing_ = true;
  // The mouse hook's thread is not waited for: it may be held in the opening of its own
  // connection to the server that has gone, and the process ends anyway.
  SaveState();
  closed_ = true;
}

void TfrmMain::WatchSessionEnd(TSessionEndWatcher& Watcher) {
  SessionEnd = &Watcher;
  Watcher.ProgramEnded = [this] { return closed_; };
  connect(&Watcher, &TSessionEndWatcher::queryEndSession, this,
          &TfrmMain::WMQueryEndSession_proc);
  connect(&Watcher, &TSessionEndWatcher::terminateRequested, this,
          &TfrmMain::TerminateFromSignal);
}

bool TfrmMain::Ending() const {
  return closing_ || closed_ || EndSession || (SessionEnd && SessionEnd->EndSignalWaiting());
}

void TfrmMain::FormCloseQuery(bool& CanClose) {
  if (!ReallyClose && !EndSession) {
    TrayMinimizeToTray = true;
    HideToTray();
    CanClose = false;
    return;
  }
  EndSession = false;
  CanClose = true;
}

void TfrmMain::FormClose() {
  SaveState();
  StopMouseHookThread();
  StopBrowserOpener();
}

void TfrmMain::StopBrowserOpener() {
  // The opener calls into this form and opens connections to the X server, so it ends with the
  // form; the panel model that owns it lives on to the end of the process. A site clicked after
  // this is no longer opened.
  if (!PanelApp || !PanelApp->CommandThread) return;
  PanelApp->CommandThread->Terminate();
  PanelApp->CommandThread->WaitFor();
}

void TfrmMain::StopMouseHookThread() {
  // Its destructor posts the quit first (the thread waits for its next message), then asks it
  // to terminate and waits for it.
  MouseHookThread.reset();
}

void TfrmMain::closeEvent(QCloseEvent* e) {
  if (closed_ || closing_) {
    e->accept();
    return;
  }
  if (e->spontaneous() && !ReallyClose && !EndSession && !NotificationAreaThere()) {
    // The close button on a desktop without a notification area, where a hidden window could not
    // be brought back: it asks the tray menu's Shutdown question; OK ends the program, Cancel
    // minimises the window to the taskbar.
    AskingShutdown = true;
    const bool confirmed = ConfirmShutdown(true);
    AskingShutdown = false;
    // An end requested while the question was open has set ReallyClose or EndSession itself.
    if (confirmed) ReallyClose = true;
    if (closed_ || closing_) {  // the display went while the question was open
      e->accept();
      return;
    }
  }
  bool canClose = true;
  FormCloseQuery(canClose);
  if (!canClose) {
    e->ignore();
    return;
  }
  closing_ = true;
  FormClose();
  closed_ = true;
  e->accept();
  // The main form has closed: the message loop ends.
  QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TfrmMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // The frame is looked at whenever the window manager sets it.
  if (!FrameWatch) FrameWatch = new TFrameWatch(this, [this] { KeepWindowOnScreen(); });
  FormShow();
}

void TfrmMain::FormShow() {
  InitMain();
  TrayMinimizeToTray = MinimizeToTrayOption;
  TrayMenuOpen = 0;
}
