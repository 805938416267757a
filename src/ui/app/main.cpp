// The program's entry: one running instance per user, the command line, the forms, the main
// window's set-up and the message loop.
#include <QApplication>
#include <QEvent>
#include <memory>

#include "capture/uPcapInitThread.h"
#include "catalogue/captureSeam.h"
#include "core/hub.h"
#include "core/uCommon.h"
#include "panel/uPanelHost.h"
#include "platform/namedmutex.h"
#include "platform/thread.h"
#include "ui/fAbout.h"
#include "ui/fAddSite.h"
#include "ui/fConfig.h"
#include "ui/fDefineTGroup.h"
#include "ui/fLog.h"
#include "ui/fMain.h"
#include "ui/fMyMessageBox.h"
#include "ui/fNetworkAdapters.h"
#include "ui/sessionEnd.h"
#include "ui/x11MessageFilter.h"

namespace {

// Wakes the user-interface thread to run the worker threads' synchronous calls.
class TSynchronizeWaker : public QObject {
 public:
  static QEvent::Type EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  bool event(QEvent* e) override {
    if (e->type() == EventType()) {
      platform::ServeSynchronizeQueue();
      return true;
    }
    return QObject::event(e);
  }
};

}  // namespace

int main(int argc, char** argv) {
  platform::MarkUiThread();

  // One instance per user: a second start shows the running one and ends without a window.
  // When the mutex cannot be made at all, the program runs without that protection.
  platform::NamedMutex mutex;
  if (mutex.Create("VelmorWebTrackerSINST") == platform::NamedMutex::AlreadyExists) {
    ActivateRunningInstance();
    return 0;
  }

  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  TSynchronizeWaker waker;
  platform::SetSynchronizeWakeup(
      [&waker] { QCoreApplication::postEvent(&waker, new QEvent(TSynchronizeWaker::EventType())); });

  GetAppFolder(ProgramFolder);
  StartMinimized = false;
  CheckCommandLine(argc, argv);
  QApplication::setApplicationName("Velmor Web Tracker");

  // The capture controller the catalogue service creates.
  SetCaptureControllerFactory(NewPcapInitThread);

  frmMain = new TfrmMain();
  InstallHub(frmMain);
  InstallPanelHost(frmMain);
  frmConfig = new TfrmConfig(frmMain);
  frmLog = new TfrmLog(frmMain);
  frmAbout = new TfrmAbout(frmMain);
  frmMsgBox = new TfrmMsgBox(frmMain);
  frmAddSite = new TfrmAddSite(frmMain);
  frmDefineTGroup = new TfrmDefineTGroup(frmMain);
  frmNetworkAdapters = new TfrmNetworkAdapters(frmMain);

  // The main window has its window from the start, also when it starts hidden, so that a second
  // start and outside tools can reach it.
  frmMain->winId();
  TX11MessageFilter outsideMessages(frmMain);
  app.installNativeEventFilter(&outsideMessages);
  TSessionEndWatcher sessionEnd;
  QObject::connect(&sessionEnd, &TSessionEndWatcher::queryEndSession, frmMain,
                   &TfrmMain::WMQueryEndSession_proc);
  QObject::connect(&sessionEnd, &TSessionEndWatcher::terminateRequested, frmMain,
                   &TfrmMain::TerminateFromSignal);

  frmMain->InitMain();
  if (!StartMinimized) frmMain->show();
  const int rc = app.exec();

  app.removeNativeEventFilter(&outsideMessages);
  platform::SetSynchronizeWakeup({});
  InstallPanelHost(nullptr);
  InstallHub(nullptr);
  // The catalogue service, the panel model and the option store end with the process.
  return rc;
}
