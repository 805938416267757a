// A worker thread with the life cycle the program's threads expect: created suspended or
// running, Resume, a terminate flag, WaitFor, and Synchronize onto the user-interface thread.
//
// How to derive from it:
//   class TMyThread : public platform::TThread {
//    public:
//     explicit TMyThread(bool suspended) : TThread(suspended) { ...; AfterConstruction(); }
//     ~TMyThread() override { Terminate(); WaitFor(); }   // before the members go
//    protected:
//     void Execute() override { while (!Terminated()) { ... } }
//   };
// A thread created running (createSuspended = false) starts in AfterConstruction, which the most
// derived constructor calls as its last statement: starting it from TThread's own constructor
// would let Execute run on an object still being built. (Resume starts it too.)
// The destructor of a derived class must stop the thread itself (Terminate, then WaitFor):
// when ~TThread runs, the derived part is gone already. ~TThread still terminates and joins a
// thread left running, so nothing outlives the object, but Execute must not then touch members
// of the derived class.
// An exception escaping Execute ends the thread quietly (it is finished, the process lives on).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace platform {

class TThread {
 public:
  explicit TThread(bool createSuspended);
  virtual ~TThread();  // terminates and waits when the thread still runs
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Starts a thread created suspended; does nothing when it already runs or has ended.
  // Throws std::system_error when no thread can be created (it then stays suspended).
  void Resume();
  // Sets the terminate flag, then calls TerminateRequested; Execute is expected to look at the
  // flag and return.
  void Terminate();
  bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
  // Waits until Execute has returned. Called on the user-interface thread it keeps serving the
  // queued synchronous calls meanwhile, so a worker blocked in Synchronize still ends.
  // Returns at once for a thread never resumed. Returns the exit code.
  uint32_t WaitFor();
  bool Finished() const { return finished_.load(std::memory_order_acquire); }
  bool Suspended() const;
  void SetReturnValue(uint32_t v) { returnValue_ = v; }

 protected:
  virtual void Execute() = 0;
  // Called by Terminate after the flag is set, on the terminating thread: a thread that waits
  // on something of its own (a condition, a descriptor) wakes itself up here.
  virtual void TerminateRequested() {}
  // Starts the thread when it was created running; the most derived constructor calls it last.
  void AfterConstruction();
  // Runs call on the user-interface thread while this thread waits for it. On the
  // user-interface thread itself the call runs at once. An exception thrown by the call is
  // raised again here, in the calling thread.
  void Synchronize(const std::function<void()>& call);

 private:
  void Start();
  void Run();
  std::thread thread_;
  mutable std::mutex mutex_;
  bool createSuspended_;
  bool started_ = false;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  uint32_t returnValue_ = 0;
};

// The user-interface thread is the thread that first calls MarkUiThread (the program's main).
// A process that never calls it gets the first thread that serves the synchronous-call queue.
void MarkUiThread();
bool IsUiThread();

// Runs every synchronous call queued so far on the calling (user-interface) thread.
// Returns how many ran. The Qt event loop calls it when woken; tests without Qt call it by hand.
int ServeSynchronizeQueue();

// Installs the wake-up: called from a worker whenever it queues a synchronous call, so the
// user-interface thread's event loop can serve the queue. Empty function = none.
void SetSynchronizeWakeup(std::function<void()> wake);

}  // namespace platform
