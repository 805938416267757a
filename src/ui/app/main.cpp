// The program's entry: one running instance per catalogue, the command line, the forms, the main
// window's set-up and the message loop.
#include <QApplication>
#include <cstdlib>
#include <memory>

#include "capture/uPcapInitThread.h"
#include "catalogue/captureSeam.h"
#include "core/hub.h"
#include "core/uCommon.h"
#include "panel/uPanelHost.h"
#include "platform/files.h"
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

  // One instance per catalogue: a second start shows the running one and ends without a window.
  // A running one that is on its way out does not answer: the start then waits for its end and
  // runs after it.
  const char* const mutexName = "VelmorWebTrackerSINST";
  platform::NamedMutex mutex;
  platform::NamedMutex::Result single = mutex.Create(mutexName);
  if (single == platform::NamedMutex::AlreadyExists) {
    const bool shown = ActivateRunningInstance([&] {
      single = mutex.Create(mutexName);
      return single != platform::NamedMutex::AlreadyExists;
    });
    if (single == platform::NamedMutex::AlreadyExists) {
      // Held by a program whose window cannot be reached (on another display, say, or hung):
      // the start ends without a window, so it says why.
      if (!shown)
        Hub().LogAndTell("Velmor Web Tracker runs already for the sites in " +
                         platform::FolderOf(platform::NamedMutex::LockFilePath(mutexName)) +
                         ", and it did not answer the request to show itself.");
      return 0;
    }
  }

  // Nothing could be locked: the program does not run, since another instance could run beside
  // it over the same catalogue. Without a data folder there is no catalogue to guard (the
  // catalogue service tells of the missing folder) and it runs.
  if (single == platform::NamedMutex::Failed)
    return TellNoSingleInstance(argc, argv, mutex.Reason());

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
