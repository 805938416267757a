// The catalogue written a little while after it changes, away from the user-interface thread:
// a crash, a kill or a power cut then loses seconds of work rather than the whole run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/thread.h"

class TServiceApp;

// When the saver writes: Delay after the first change not yet written, so that a burst of
// changes is one write. The delay is the last write's duration times CostFactor, within
// MinDelay..MaxDelay, so that a large catalogue is not written over and over while it keeps
// changing. After a failed write the changes wait RetryDelay at least before the next try.
struct TCatalogueSaveTiming {
  std::chrono::milliseconds MinDelay{3000};
  std::chrono::milliseconds MaxDelay{50000};
  std::chrono::milliseconds RetryDelay{30000};
  int CostFactor = 20;
};

class TCatalogueSaver : public platform::TThread {
 public:
  // Starts running; it sleeps until Changed is called.
  TCatalogueSaver(TServiceApp& Service, const TCatalogueSaveTiming& Timing);
  ~TCatalogueSaver() override;

  // User-interface thread: the catalogue has changed. The first change after a write sets the
  // time the next write is due; the ones after it join that write.
  void Changed();

 protected:
  void Execute() override;
  void TerminateRequested() override;

 private:
  using TClock = std::chrono::steady_clock;
  TServiceApp& service_;
  const TCatalogueSaveTiming timing_;
  std::mutex mutex_;  // guards the three below
  std::condition_variable wake_;
  bool pending_ = false;        // a change not yet in a copy taken for writing
  TClock::time_point due_{};    // when the pending changes are written
  TClock::duration delay_;      // the wait the next first change gets
  bool failing_ = false;        // the last write failed (said once until one succeeds)
};
