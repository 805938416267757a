// The main window's window messages: the posted messages of the program and of other programs,
// dispatched by WndProc, and the mouse hook's wheel turns.
#include "ui/fMain.h"

#include <QApplication>
#include <QCursor>
#include <QWheelEvent>
#include <algorithm>

#include "core/uVWTWindowMSGconsts.h"
#include "platform/x11windows.h"
#include "toolkit/virtualtree.h"
#include "ui/x11MessageFilter.h"

bool TfrmMain::event(QEvent* e) {
  if (e->type() == TWindowMessageEvent::EventType()) {
    WndProc(static_cast<TWindowMessageEvent*>(e)->Message);
    return true;
  }
  return QMainWindow::event(e);
}

void TfrmMain::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case MY_MSG_MAXIMIZE:
      setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
      break;
    case MY_MSG_APPLYSETTINGS:
      MY_MSG_APPLYSETTINGS_proc();
      break;
    case MY_MSG_MULTIINSTANCEALLOWED:
      Message.Result = 0;
      break;
    case MY_MSG_ENABLE_SHOW:
      Message.Result = 1;
      break;
    case MY_MSG_MAININSTANCEOPEN_FILE:
      break;
    case MY_MSG_ExecuteProcDelayed:
      if (DeferredCalls) DeferredCalls->ExecuteOne();
      break;
    case ::MY_MSG_New_Mouse_data_ready:
      MY_MSG_New_Mouse_data_ready(Message);
      break;
    case WM_MSG_CLOSEFROMOUTSIDE:
      WM_MSG_CLOSEFROMOUTSIDE_proc(Message);
      break;
    case WM_MSG_SHOW_RUNNING_INSTANCE:
      WM_MSG_SHOW_RUNNING_INSTANCE_proc(Message);
      break;
    default:
      break;
  }
}

void TfrmMain::WM_MSG_CLOSEFROMOUTSIDE_proc(TMessage& Message) {
  if (Message.WParam == OUTSIDE_MSG_WPARAM && Message.LParam == OUTSIDE_MSG_LPARAM) {
    ReallyClose = true;
    EndFromOutside();
  }
}

void TfrmMain::WM_MSG_SHOW_RUNNING_INSTANCE_proc(TMessage& Message) {
  if (Message.WParam != OUTSIDE_MSG_WPARAM || Message.LParam != OUTSIDE_MSG_LPARAM) return;
  // A program on its way out is not shown again and does not answer: the start that asked
  // waits for its end and runs after it.
  if (Ending()) return;
  ShowMainForm();
  AnswerShowRequest(this, ++ShowRequestsAnswered);
}

void TfrmMain::MY_MSG_New_Mouse_data_ready(TMessage& Message) {
  if (LogEnabled(LOG_BIT_MOUSE)) AddLogLine("wheelX");
  TVirtualTree* target = nullptr;
  if (IsMouseOverControl(vsMainView)) {
    target = vsMainView;
  } else if (IsMouseOverControl(vsVisitedSites)) {
    target = vsVisitedSites;
  }
  // X gives a wheel turn to the window under the pointer, active or not: over a window of this
  // program the list has scrolled already. Only a turn another program's window took (one that
  // covers the list) is forwarded, so that each notch scrolls once.
  if (!target || isActiveWindow() || PointerOverOwnWindow()) return;
  // The wheel delta is the high word of the hook's mouse data.
  const auto delta = static_cast<int16_t>((Message.WParam >> 16) & 0xFFFF);
  QWidget* vp = target->viewport();
  const QPoint local(0, 0);
  QCoreApplication::postEvent(
      vp, new QWheelEvent(local, vp->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false));
}

bool TfrmMain::PointerOverOwnWindow() const {
  platform::X11Display display;
  // A window of the program under the pointer, in a frame or not, got the turn; one embedded
  // in another program's window (the tray icon in a panel) only when the pointer is over it.
  const std::vector<platform::WindowId> under = display.PointerWindows();
  if (under.empty()) return false;  // no X display, or the bare root
  // A window that a modal dialog blocks gets the turn from X, but Qt drops it: that turn is
  // forwarded like one another program's window took.
  const QWidget* modal = QApplication::activeModalWidget();
  const auto blocked = [modal](const QWidget* w) {
    if (!modal) return false;
    for (const QWidget* p = w; p; p = p->parentWidget())
      if (p == modal) return false;
    return true;
  };
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !w->testAttribute(Qt::WA_WState_Created) || blocked(w)) continue;
    // The present native window: it changes when the window's flags do (the widget's own id
    // keeps the old one).
    const platform::WindowId own = NativeWindowOf(w);
    if (std::find(under.begin(), under.end(), own) != under.end()) return true;
  }
  return false;
}

bool TfrmMain::IsMouseOverControl(QWidget* Control) {
  if (!Control) return false;
  const QPoint p = Control->mapFromGlobal(QCursor::pos());
  const bool over = p.x() >= 0 && p.x() <= Control->width() && p.y() >= 0 && p.y() <= Control->height();
  if (over && isActiveWindow() && !Control->hasFocus()) Control->setFocus();
  return over;
}
