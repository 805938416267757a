// The collector: the one meeting point between the dispatcher threads and the user-interface
// thread. Decoded requests and pending log lines wait here under one lock; the collector hands
// them to the user-interface thread, which records the requests with the catalogue service.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/captureSeam.h"
#include "platform/thread.h"

class TPcapCollectorThread : public platform::TThread {
 public:
  // Recorder receives the requests; null only where nothing is ever drained.
  TPcapCollectorThread(bool CreateSuspended, IVisitRecorder* Recorder);
  ~TPcapCollectorThread() override;

  // At most one hand-over in this many milliseconds; a request waits no longer than that.
  static constexpr int DrainIntervalMs = 100;

  // Dispatcher threads: queue one log line / one request; dropped once the thread is terminated.
  void AddLogLine(const std::string& Line);
  void Enqueue(const R_HTTPdecoded& Rec);
  // User-interface thread: shows the pending log lines (log kind 1) and records every queued
  // request, holding the lock throughout.
  void Drain();

  std::vector<std::string> LogLines;   // queued log lines, not yet shown
  std::mutex Lock;                     // guards LogLines, Queue and QueueCount
  std::vector<R_HTTPdecoded> Queue;    // slots 0 .. QueueCount-1 in use; grows by 5, never shrinks
  int QueueCount = 0;

 protected:
  void Execute() override;
  void TerminateRequested() override;

 private:
  bool Pending() const { return QueueCount > 0 || !LogLines.empty(); }
  IVisitRecorder* Recorder_;
  std::condition_variable Changed_;  // something was queued, or the thread was terminated
};
