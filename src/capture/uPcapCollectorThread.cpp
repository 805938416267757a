#include "capture/uPcapCollectorThread.h"

#include <chrono>
#include <thread>

#include "catalogue/uServiceApp.h"
#include "core/hub.h"

namespace {
constexpr int kDrainIntervalMs = 100;
constexpr size_t kQueueGrowth = 5;
}  // namespace

TPcapCollectorThread::TPcapCollectorThread(bool CreateSuspended, TServiceApp* Service)
    : platform::TThread(CreateSuspended), Queue(1), Service_(Service) {
  AfterConstruction();
}

TPcapCollectorThread::~TPcapCollectorThread() {
  Terminate();
  WaitFor();
}

void TPcapCollectorThread::AddLogLine(const std::string& Line) {
  if (Terminated()) return;
  std::lock_guard<std::mutex> guard(Lock);
  LogLines.push_back(Line);
}

void TPcapCollectorThread::Enqueue(const R_HTTPdecoded& Rec) {
  if (Terminated()) return;
  std::lock_guard<std::mutex> guard(Lock);
  if (Terminated()) return;
  if (static_cast<size_t>(QueueCount) == Queue.size()) Queue.resize(Queue.size() + kQueueGrowth);
  Queue[static_cast<size_t>(QueueCount)] = Rec;
  ++QueueCount;
}

void TPcapCollectorThread::Drain() {
  if (Terminated()) return;  // requests still queued at shut-down are not handed on
  std::lock_guard<std::mutex> guard(Lock);
  if (Terminated()) return;
  if (Hub().LogEnabled(LOG_LEVEL_EVENTS))
    for (const std::string& line : LogLines) Hub().AddLogLine(line);
  LogLines.clear();
  if (Service_) {
    for (int i = 0; i < QueueCount; ++i) {
      const R_HTTPdecoded& rec = Queue[static_cast<size_t>(i)];
      Service_->ExArgs.Visited.Host = rec.Host;
      Service_->ExArgs.Visited.Resource = rec.Resource;
      Service_->ExArgs.Visited.Referer = rec.Referer;
      Service_->RecordVisit();
    }
  }
  QueueCount = 0;
}

void TPcapCollectorThread::Execute() {
  while (!Terminated()) {
    Synchronize([this] { Drain(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(kDrainIntervalMs));
  }
}
