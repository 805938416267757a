// The saver thread: it sleeps until the catalogue changes, waits until the write is due, takes
// its copy of the catalogue on the user-interface thread and writes it on its own.
#include "catalogue/catalogueSaver.h"

#include <algorithm>
#include <optional>

#include "catalogue/uServiceApp.h"
#include "core/hub.h"

TCatalogueSaver::TCatalogueSaver(TServiceApp& Service, const TCatalogueSaveTiming& Timing)
    : platform::TThread(false), service_(Service), timing_(Timing), delay_(Timing.MinDelay) {
  AfterConstruction();
}

TCatalogueSaver::~TCatalogueSaver() {
  Terminate();
  WaitFor();
}

void TCatalogueSaver::TerminateRequested() {
  // Taking the lock orders the notice after a waiter's look at the flag.
  { std::lock_guard<std::mutex> guard(mutex_); }
  wake_.notify_all();
}

void TCatalogueSaver::Changed() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (pending_) return;
  pending_ = true;
  due_ = TClock::now() + delay_;
  wake_.notify_one();
}

void TCatalogueSaver::Execute() {
  // No change, no wake-up: the thread sleeps without a time-out until the first change.
  std::unique_lock<std::mutex> lock(mutex_);
  while (!Terminated()) {
    wake_.wait(lock, [this] { return Terminated() || pending_; });
    if (!wake_.wait_until(lock, due_, [this] { return Terminated(); })) {
      lock.unlock();
      const TClock::time_point started = TClock::now();
      // The copy is taken where the catalogue lives, in one piece; the changes made after it
      // start the next wait.
      std::optional<TSettingsCopy> copy;
      Synchronize([&] {
        copy = service_.CopyForSave();
        std::lock_guard<std::mutex> guard(mutex_);
        pending_ = false;
      });
      const bool written = service_.WriteCopy(*copy, true);
      const TClock::duration took = TClock::now() - started;
      copy.reset();
      // Said once, where the end's failed save is said when nobody may be there to answer a
      // box; again only after a write has succeeded in between. The save at the end says its
      // own.
      if (!written && !failing_ && !Terminated())
        Synchronize([] { Hub().LogAndTell("Write of file failed"); });
      failing_ = !written;
      lock.lock();
      delay_ = std::clamp<TClock::duration>(took * timing_.CostFactor, timing_.MinDelay,
                                            timing_.MaxDelay);
      if (!written) {
        // The changes are still not on disk: tried again later, with whatever came meanwhile.
        const TClock::time_point retry =
            TClock::now() + std::max<TClock::duration>(delay_, timing_.RetryDelay);
        due_ = pending_ ? std::max(due_, retry) : retry;
        pending_ = true;
      }
    }
  }
}
