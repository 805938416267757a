// A thread's message queue: what the thread's message loop waits on, the quit another thread
// posts to it, and the event sources a library installs on the thread that calls it, served
// while that thread waits for its next message (so that a hook the library sets reports on the
// thread that set it).
#pragma once

#include <atomic>
#include <vector>

#include "platform/eventwait.h"

namespace platform {

class TThreadMessageQueue {
 public:
  TThreadMessageQueue() = default;
  ~TThreadMessageQueue();
  TThreadMessageQueue(const TThreadMessageQueue&) = delete;
  TThreadMessageQueue& operator=(const TThreadMessageQueue&) = delete;

  // Makes this the calling thread's queue, until Detach: event sources added on that thread
  // (VwtThreadAddEventSource) are served by its GetMessage.
  void Attach();
  void Detach();

  // Any thread: the quit message. GetMessage answers 0 from now on.
  void PostQuit();
  // Any thread: a waiting GetMessage returns 1 without a message, so its caller can look at
  // its own flags.
  void Wake();

  // The owning thread: waits, serving every ready event source, until the quit was posted (0),
  // a wake-up came (1), or waiting failed (-1).
  int GetMessage();

  struct TSource {
    int Fd;
    void (*Serve)(void*);
    void* Context;
  };
  // The owning thread (through the exported entries below).
  void AddSource(const TSource& Source);
  void RemoveSource(int Fd);

 private:
  TWakeEvent wake_;
  std::atomic<bool> quit_{false};
  std::vector<TSource> sources_;
};

}  // namespace platform

// Entries the program offers to the libraries it loads: a library adds a descriptor of its own
// to the calling thread's message queue; whenever the descriptor is readable while that thread
// waits for a message, Serve(Context) runs on the thread. Add answers 1, or 0 when the calling
// thread runs no message queue (nothing is added then).
extern "C" {
int VwtThreadAddEventSource(int Fd, void (*Serve)(void* Context), void* Context);
void VwtThreadRemoveEventSource(int Fd);
}
