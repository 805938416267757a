/*
 * Runs the mouse-hook library on its own thread: Execute loads it, hands it the two callbacks and
 * serves the thread's message queue, inside which the library calls them. Log lines reach the log
 * window through Synchronize, and wheel data reaches the main window as a posted message. The
 * destructor ends the loop and waits for the thread.
 */
#include "ui/uMouseHookThread.h"

#include "core/hub.h"
#include "core/uVWTWindowMSGconsts.h"
#include "ui/fMain.h"
#include "ui/windowMessage.h"

namespace {

// The thread whose library calls the callbacks: they run on it, inside its message loop.
thread_local TMouseHookThread* RunningHookThread = nullptr;

}  // namespace

TMouseHookThread::TMouseHookThread(bool CreateSuspended) : TThread(CreateSuspended) {
  AfterConstruction();
}

// The posted quit makes GetMessage return 0 and Terminate ends the loop's test; WaitFor keeps the
// object alive until Execute has stopped the hook and freed the library.
TMouseHookThread::~TMouseHookThread() {
  Queue.PostQuit();
  Terminate();
  WaitFor();
}

void TMouseHookThread::Execute() {
  // Set before the library starts, so callbacks on this thread find the object; a callback on any
  // other thread finds null and does nothing.
  RunningHookThread = this;
  Queue.Attach();
  LoadAndStart();
  // The library's events are served inside GetMessage; it answers 0 once the quit is posted.
  while (!Terminated()) {
    const int r = Queue.GetMessage();
    // -1 is the queue's error answer; the loop ends on it as on the quit.
    if (r == 0 || r == -1) break;
  }
  // StopMouseHook is called only when both entries were found, whatever StartMouseHook answered.
  if (StartMouseHookEntry && StopMouseHookEntry) StopMouseHookEntry();
  if (LibraryHandle) {
    platform::FreeLibraryHandle(LibraryHandle);
    LibraryHandle = nullptr;
  }
  Queue.Detach();
  RunningHookThread = nullptr;
}

void TMouseHookThread::LoadAndStart() {
  LibraryHandle = platform::LoadLibraryByName("VwtMouse.dll");
  if (!LibraryHandle) {
    LogText = "VwtMouse dll not found (" + std::to_string(platform::GetLastErrorCode()) + ")";
    SynchronizeShowLogText();
    return;
  }
  StartMouseHookEntry = reinterpret_cast<TStartMouseHook>(
      platform::GetProcAddressByName(LibraryHandle, "StartMouseHook"));
  // StopMouseHook is looked up only once StartMouseHook has been found.
  StopMouseHookEntry = reinterpret_cast<TStopMouseHook>(
      StartMouseHookEntry ? platform::GetProcAddressByName(LibraryHandle, "StopMouseHook")
                          : nullptr);
  if (!StartMouseHookEntry || !StopMouseHookEntry) {
    LogText = "VWTMouse, could not find essential entry methods (" +
              std::to_string(platform::GetLastErrorCode()) + ")";
    SynchronizeShowLogText();
    // The library is freed at once here, so Execute finds a null handle and frees nothing more.
    platform::FreeLibraryHandle(LibraryHandle);
    LibraryHandle = nullptr;
    return;
  }
  if (StartMouseHookEntry(MouseHookLogProc, MouseHookProc) == 0) {
    LogText = "VWTMouse could not started";
    SynchronizeShowLogText();
  } else if (Hub().LogEnabled(LOG_BIT_MOUSE)) {
    LogText = "VWTMouse started";
    SynchronizeShowLogText();
  }
}

void TMouseHookThread::ShowLogText() {
  if (!Terminated()) Hub().AddLogLine(LogText);
}

void MouseHookLogProc(const char* Text) {
  TMouseHookThread* thread = RunningHookThread;
  if (!thread || !Text || !Hub().LogEnabled(LOG_BIT_MOUSE)) return;
  thread->LogText = std::string("MHk:") + Text;
  thread->SynchronizeShowLogText();
}

int32_t MouseHookProc(int32_t Code, uint32_t Message, uint32_t Data) {
  // Only wheel messages with code 0 are passed on, Data as wParam; the hook answers 0 to every
  // call.
  if (Code == 0 && Message == WM_MOUSEWHEEL) {
    PostWindowMessage(frmMain, MY_MSG_New_Mouse_data_ready, Data, 0);
  }
  return 0;
}
