// The program's entry: one running instance per user, the command line, the forms, the main
// window's set-up and the message loop.
#include <QApplication>
#include <cstdlib>
#include <memory>

#include "capture/uPcapInitThread.h"
#include "catalogue/captureSeam.h"
#include "core/hub.h"
#include "core/uCommon.h"
#include "panel/uPanelHost.h"
#include "platform/namedmutex.h"
#include "platform/thread.h"
#include "ui/fMain.h"
#include "ui/sessionEnd.h"
#include "ui/synchronizeWaker.h"
#include "ui/x11MessageFilter.h"

namespace {

bool loopRunning = false;

void SaveWhenTheDisplayIsGone() {
  // Only an exit from the loop itself: another thread ending the process has no business with
  // the windows and the catalogue.
  if (loopRunning && frmMain && platform::IsUiThread()) frmMain->SaveAtLostDisplay();
}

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
  auto waker = std::make_unique<TSynchronizeWaker>();

  GetAppFolder(ProgramFolder);
  StartMinimized = false;
  CheckCommandLine(argc, argv);
  QApplication::setApplicationName("Velmor Web Tracker");

  // The capture controller the catalogue service creates.
  SetCaptureControllerFactory(NewPcapInitThread);

  CreateForms(new TfrmMain());

  // The set-up places the window before it has a native window, so that the window manager
  // puts its frame where the position says (a native window made first would be placed by its
  // inside).
  frmMain->InitMain();
  // The main window has its window from the start, also when it starts hidden, so that a second
  // start and outside tools can reach it.
  NativeWindowOf(frmMain);
  TX11MessageFilter outsideMessages(frmMain);
  app.installNativeEventFilter(&outsideMessages);
  TSessionEndWatcher sessionEnd;
  frmMain->WatchSessionEnd(sessionEnd);

  if (!StartMinimized) frmMain->show();
  // When the X connection breaks (the server ended before the session did), the toolkit ends
  // the process from inside the loop with exit(): the run is saved on the way out.
  std::atexit(SaveWhenTheDisplayIsGone);
  loopRunning = true;
  const int rc = app.exec();
  loopRunning = false;

  app.removeNativeEventFilter(&outsideMessages);
  waker.reset();
  InstallPanelHost(nullptr);
  InstallHub(nullptr);
  // The catalogue service, the panel model and the option store end with the process.
  return rc;
}
