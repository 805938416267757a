#include "capture/uPcapCollectorThread.h"

#include <chrono>
#include <span>

#include "core/hub.h"

namespace {
constexpr size_t kQueueGrowth = 5;
}  // namespace

TPcapCollectorThread::TPcapCollectorThread(bool CreateSuspended, IVisitRecorder* Recorder)
    : platform::TThread(CreateSuspended), Queue(1), Recorder_(Recorder) {
  AfterConstruction();
}

TPcapCollectorThread::~TPcapCollectorThread() {
  Terminate();
  WaitFor();
}

void TPcapCollectorThread::TerminateRequested() {
  // Taking the lock orders the notice after a waiter's look at the flag.
  { std::lock_guard<std::mutex> guard(Lock); }
  Changed_.notify_all();
}

void TPcapCollectorThread::AddLogLine(const std::string& Line) {
  if (Terminated()) return;
  std::lock_guard<std::mutex> guard(Lock);
  const bool wake = !Pending();
  LogLines.push_back(Line);
  if (wake) Changed_.notify_one();
}

void TPcapCollectorThread::Enqueue(const R_HTTPdecoded& Rec) {
  if (Terminated()) return;
  std::lock_guard<std::mutex> guard(Lock);
  if (Terminated()) return;
  const bool wake = !Pending();
  if (static_cast<size_t>(QueueCount) == Queue.size()) Queue.resize(Queue.size() + kQueueGrowth);
  Queue[static_cast<size_t>(QueueCount)] = Rec;
  ++QueueCount;
  if (wake) Changed_.notify_one();
}

void TPcapCollectorThread::Drain() {
  if (Terminated()) return;  // requests still queued at shut-down are not handed on
  std::lock_guard<std::mutex> guard(Lock);
  if (Terminated()) return;
  if (Hub().LogEnabled(LOG_LEVEL_EVENTS))
    for (const std::string& line : LogLines) Hub().AddLogLine(line);
  LogLines.clear();
  if (Recorder_)
    Recorder_->RecordVisits(std::span<const R_HTTPdecoded>(Queue.data(),
                                                           static_cast<size_t>(QueueCount)));
  QueueCount = 0;
}

void TPcapCollectorThread::Execute() {
  // The thread sleeps until something is queued and hands it over at once; after a hand-over
  // the next one follows no sooner than DrainIntervalMs later, so a busy adapter costs at most
  // one call onto the user-interface thread per interval and a quiet one costs none.
  std::unique_lock<std::mutex> lock(Lock);
  while (!Terminated()) {
    Changed_.wait(lock, [this] { return Terminated() || Pending(); });
    if (Terminated()) break;
    lock.unlock();
    Synchronize([this] { Drain(); });
    lock.lock();
    Changed_.wait_for(lock, std::chrono::milliseconds(DrainIntervalMs),
                      [this] { return Terminated(); });
  }
}
