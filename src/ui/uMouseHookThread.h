// The mouse-hook thread: loads the mouse-hook library ("VwtMouse.dll"), starts its system-wide
// hook and runs the message loop on which the hook reports, until the quit is posted (the
// destructor posts it when the main window closes); then stops the hook and frees the library.
// Wheel turns reach the main window as MY_MSG_New_Mouse_data_ready.
#pragma once

#include <cstdint>
#include <string>

#include "mousehook/VwtMouse.h"
#include "platform/dynlib.h"
#include "platform/thread.h"
#include "platform/threadqueue.h"

class TMouseHookThread : public platform::TThread {
 public:
  // The library's entries, as its header declares them.
  using TStartMouseHook = decltype(&StartMouseHook);
  using TStopMouseHook = decltype(&StopMouseHook);

  explicit TMouseHookThread(bool CreateSuspended);
  ~TMouseHookThread() override;

  // The thread's message queue: any thread may post the quit here (the destructor does).
  platform::TThreadMessageQueue& MessageQueue() { return Queue; }

  std::string LogText;
  platform::LibHandle LibraryHandle = nullptr;
  TStartMouseHook StartMouseHookEntry = nullptr;
  TStopMouseHook StopMouseHookEntry = nullptr;

  // User-interface thread: adds LogText to the log window unless the thread was told to end.
  void ShowLogText();
  // Hook thread: ShowLogText on the user-interface thread, this thread waiting meanwhile.
  void SynchronizeShowLogText() { Synchronize([this] { ShowLogText(); }); }

 protected:
  void Execute() override;
  void TerminateRequested() override { Queue.Wake(); }

 private:
  void LoadAndStart();
  platform::TThreadMessageQueue Queue;
};

// The two callbacks given to StartMouseHook.
void MouseHookLogProc(const char* Text);
int32_t MouseHookProc(int32_t Code, uint32_t Message, uint32_t Data);
