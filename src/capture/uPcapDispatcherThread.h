// A dispatcher: reads one opened adapter, handing every frame to the packet callback.
#pragma once

#include <pcap/pcap.h>

#include <atomic>
#include <string>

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

  std::string LogText;             // the line SyncLog writes
  std::string AdapterName;         // the device name; the controller's key for this thread
  std::string AdapterDescription;  // used in the error line
  std::atomic<bool> Active{false};  // the handle is usable
  pcap_t* Handle = nullptr;        // from pcap_open_live; written by the controller only while inactive
  TPcapAdapterInfo* AdapterInfo = nullptr;  // the controller's record (not owned)

 protected:
  void Execute() override;

 private:
  void SyncLog();
  // The handle's descriptor to wait on, or -1 when the library offers none.
  int SelectableFd() const;
  // Waits up to Ms milliseconds for frames on the descriptor (the read time-out).
  static void WaitForFrames(int Fd, int Ms);
  TPcapInitThread* Controller_;
};
