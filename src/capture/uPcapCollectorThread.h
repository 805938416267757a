// The collector: the one meeting point between the dispatcher threads and the user-interface
// thread. Decoded requests and pending log lines wait here under one lock; every 100 ms the
// collector hands them to the user-interface thread, which records each request with the
// catalogue service.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "capture/uPcapInitThread.h"
#include "platform/thread.h"

class TServiceApp;

class TPcapCollectorThread : public platform::TThread {
 public:
  // Service receives the requests (RecordVisit); null only where nothing is ever drained.
  TPcapCollectorThread(bool CreateSuspended, TServiceApp* Service);
  ~TPcapCollectorThread() override;

  // Dispatcher threads: queue one log line / one request; dropped once the thread is terminated.
  void AddLogLine(const std::string& Line);
  void Enqueue(const R_HTTPdecoded& Rec);
  // User-interface thread: shows the pending log lines (log kind 1) and records every queued
  // request with the catalogue service, holding the lock throughout.
  void Drain();

  std::vector<std::string> LogLines;   // queued log lines, not yet shown
  std::mutex Lock;                     // guards LogLines, Queue and QueueCount
  std::vector<R_HTTPdecoded> Queue;    // slots 0 .. QueueCount-1 in use; grows by 5, never shrinks
  int QueueCount = 0;

 protected:
  void Execute() override;

 private:
  TServiceApp* Service_;
};
