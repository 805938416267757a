// A dispatcher: reads one opened adapter, handing every frame to the packet callback.
#pragma once

#include <pcap/pcap.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/eventwait.h"
#include "platform/thread.h"

class TPcapInitThread;
class TPcapAdapterInfo;

class TPcapDispatcherThread : public platform::TThread {
 public:
  // Controller: the capture controller that owns this thread, opens its adapter and takes its
  // rediscover requests.
  TPcapDispatcherThread(bool CreateSuspended, TPcapInitThread* Controller);
  ~TPcapDispatcherThread() override;

  // At most this many frames per read.
  static constexpr int FramesPerRead = 20;

  // Controller: makes the thread active with the handle it was just given, and wakes it.
  void Activate();
  // Controller: the adapters changed; wakes the thread for one read, on which the library
  // notices an adapter that has gone away.
  void CheckAdapter();

  std::string LogText;             // the line SyncLog writes
  std::string AdapterName;         // the device name; the controller's key for this thread
  std::string AdapterDescription;  // used in the error line
  std::atomic<bool> Active{false};  // the handle is usable
  pcap_t* Handle = nullptr;        // written by the controller only while inactive
  bool RequestsOnly = false;       // Handle's kernel filter passes only requests; same rule
  TPcapAdapterInfo* AdapterInfo = nullptr;  // the controller's record (not owned)
  // Frames the capture library has handed to the packet callback on this thread so far.
  std::atomic<uint64_t> FramesDelivered{0};

 protected:
  void Execute() override;
  void TerminateRequested() override { wake_.Signal(); }

 private:
  void SyncLog();
  // The handle's descriptor to wait on, or -1 when the library offers none.
  int SelectableFd() const;
  TPcapInitThread* Controller_;
  platform::TWakeEvent wake_;  // raised by Terminate, Activate and CheckAdapter
};
