// TThread and the process-wide queue of synchronous calls onto the user-interface thread.
#include "platform/thread.h"

#include <deque>
#include <exception>

namespace platform {
namespace {

// One synchronous call waiting for the user-interface thread.
struct SyncCall {
  const std::function<void()>* call = nullptr;
  bool done = false;
  std::exception_ptr error;
};

// The queue, and the one condition that every waiter of this file sleeps on: a call was
// queued, a call was done, or a thread finished.
struct SyncState {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<SyncCall*> queue;
  std::mutex wakeMutex;
  std::function<void()> wake;
};

SyncState& State() {
  static SyncState* s = new SyncState;  // never destroyed: threads may outlive static teardown
  return *s;
}

std::atomic<bool> uiMarked{false};
std::thread::id uiThreadId;  // written once, before uiMarked is set
std::mutex uiMarkMutex;

void MarkIfUnmarked() {
  if (uiMarked.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(uiMarkMutex);
  if (uiMarked.load(std::memory_order_relaxed)) return;
  uiThreadId = std::this_thread::get_id();
  uiMarked.store(true, std::memory_order_release);
}

}  // namespace

void MarkUiThread() { MarkIfUnmarked(); }

bool IsUiThread() {
  return uiMarked.load(std::memory_order_acquire) && uiThreadId == std::this_thread::get_id();
}

int ServeSynchronizeQueue() {
  MarkIfUnmarked();
  SyncState& s = State();
  std::deque<SyncCall*> calls;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    calls.swap(s.queue);
  }
  for (SyncCall* c : calls) {
    std::exception_ptr error;
    try {
      (*c->call)();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      c->error = error;
      c->done = true;
    }
    s.changed.notify_all();
  }
  return static_cast<int>(calls.size());
}

void SetSynchronizeWakeup(std::function<void()> wake) {
  SyncState& s = State();
  std::lock_guard<std::mutex> lock(s.wakeMutex);
  s.wake = std::move(wake);
}

TThread::TThread(bool createSuspended) : createSuspended_(createSuspended) {}

TThread::~TThread() {
  Terminate();
  WaitFor();
  // A thread that destroys its own object cannot join itself.
  if (thread_.joinable()) thread_.detach();
}

void TThread::AfterConstruction() {
  if (!createSuspended_) Start();
}

void TThread::Resume() { Start(); }

void TThread::Start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (started_) return;
  // Marked started only once the thread exists: when it cannot be created (std::system_error
  // goes to the caller), WaitFor and the destructor must not wait for an end that never comes.
  thread_ = std::thread(&TThread::Run, this);
  started_ = true;
}

void TThread::Run() {
  try {
    Execute();
  } catch (...) {
    // The thread ends; the process and the other threads go on.
  }
  SyncState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    finished_.store(true, std::memory_order_release);
  }
  s.changed.notify_all();
}

void TThread::Terminate() {
  terminated_.store(true, std::memory_order_release);
  TerminateRequested();
}

bool TThread::Suspended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !started_;
}

uint32_t TThread::WaitFor() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return returnValue_;
    if (thread_.get_id() == std::this_thread::get_id()) return returnValue_;  // no self-join
  }
  SyncState& s = State();
  const bool ui = IsUiThread();
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!finished_.load(std::memory_order_acquire)) {
      if (ui && !s.queue.empty()) {
        lock.unlock();
        ServeSynchronizeQueue();
        lock.lock();
        continue;
      }
      s.changed.wait(lock);
    }
  }
  // Execute has returned: the join below only waits for the thread's last instructions.
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) thread_.join();
  return returnValue_;
}

void TThread::Synchronize(const std::function<void()>& call) {
  if (IsUiThread()) {
    call();
    return;
  }
  SyncState& s = State();
  SyncCall c;
  c.call = &call;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.queue.push_back(&c);
  }
  s.changed.notify_all();
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(s.wakeMutex);
    wake = s.wake;
  }
  if (wake) wake();
  std::unique_lock<std::mutex> lock(s.mutex);
  s.changed.wait(lock, [&c] { return c.done; });
  if (c.error) std::rethrow_exception(c.error);
}

}  // namespace platform
