// The capture controller: loads the capture library at run time, walks the network adapters,
// opens each adapter that has an IPv4 address with a netmask, gives each a dispatcher thread,
// and diagnoses the capture driver when no adapter is found. Also the packet callback and the
// request decoder that run on the dispatcher threads.
#pragma once

#include <pcap/pcap.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/requestFilter.h"
#include "catalogue/captureSeam.h"
#include "platform/dynlib.h"
#include "platform/eventwait.h"
#include "platform/thread.h"

class TPcapCollectorThread;
class TPcapDispatcherThread;

// ---------------------------------------------------------------------------------------------
// Request decoding

// R_HTTPdecoded, the record of one decoded request, is declared with the seam (captureSeam.h).

// Takes the request target and the Host and Referer values out of an HTTP GET payload in one
// pass. Rec must be cleared by the caller. Returns 1 when the target is too long (drop the
// request), else 0.
int DecodeHTTPRequest(const uint8_t* Payload, int Length, R_HTTPdecoded& Rec);

// True when, within the first 15 characters, a colon is directly followed by a slash.
bool IsAbsoluteURL(const std::string& S);

// The capture library's callback for pcap_dispatch. User is the collector
// (TPcapCollectorThread*) of the controller that opened the adapter; accepted requests and the
// decoder's log lines are queued there.
extern "C" void PcapPacketHandler(u_char* User, const struct pcap_pkthdr* Header,
                                  const u_char* Bytes);

// ---------------------------------------------------------------------------------------------
// The capture controller

// What the controller knows about one adapter after a walk (read by the adapters report under
// the controller's Lock).
class TPcapAdapterInfo {
 public:
  TPcapAdapterInfo() = default;
  virtual ~TPcapAdapterInfo() = default;
  bool Stale = false;                 // set at the start of a walk; still set at its end = freed
  std::string Name;                   // the library's device name
  std::string Description;            // the device's description, or empty
  bool HasAddresses = false;          // the device has an address list
  std::vector<std::string> Addresses; // one per address entry: dotted IPv4 text or "-"
  std::vector<std::string> Netmasks;  // one per address entry: dotted IPv4 text or "-"
  bool Opened = false;                // opened in the walk that made this record
  std::string ErrorText;              // the library's error text when opening failed
  bool NoRight = false;               // the opening was refused for lack of the right to capture
};

// A request flag raised by another thread: raising it also wakes the controller, which then
// sees it at once instead of at its next look.
class TRequestFlag {
 public:
  explicit TRequestFlag(platform::TWakeEvent& Wake) : wake_(Wake) {}
  TRequestFlag& operator=(bool v) {
    value_.store(v);
    if (v) wake_.Signal();
    return *this;
  }
  bool load() const { return value_.load(); }
  operator bool() const { return value_.load(); }

 private:
  std::atomic<bool> value_{false};
  platform::TWakeEvent& wake_;
};

class TPcapInitThread : public platform::TThread, public ICaptureController {
 public:
  // Makes the lock, the empty lists and the collector (suspended), then the thread. Recorder
  // takes the requests the collector hands over. The adapter-change watch is made here, in the
  // network namespace of the calling thread (the one the controller's threads run in).
  TPcapInitThread(bool CreateSuspended, IVisitRecorder* Recorder);
  // Stops every dispatcher (last to first), closes their handles, unloads the library, then
  // stops the collector.
  ~TPcapInitThread() override;

  // ICaptureController
  void Resume() override { platform::TThread::Resume(); }
  void Terminate() override { platform::TThread::Terminate(); }
  void WaitFor() override { platform::TThread::WaitFor(); }

  // The first dispatcher serving AdapterName (exact comparison), else null.
  TPcapDispatcherThread* FindDispatcher(const std::string& AdapterName) const;
  // Nothing is monitored and an adapter could not be opened for lack of the right to capture.
  // Call with Lock held.
  bool CaptureRightMissing() const;

  // The steps of the thread body, public so that they can be driven one by one.
  void LoadWpcap();
  void OpenAdapters();
  // Runs "driverquery.exe /FO CSV /V" and reads its "npf" line (at most once per controller).
  void DiagnoseDriver();
  // The reading half of DiagnoseDriver: the tool's whole output.
  void ParseDriverListing(const std::string& Output);

  platform::LibHandle LibraryHandle = nullptr;
  std::atomic<bool> Loaded{false};             // every required entry was found
  TRequestFlag RediscoverRequest{wake_};      // set by a dispatcher whose handle failed
  TPcapCollectorThread* Collector = nullptr;   // owned
  std::vector<TPcapDispatcherThread*> Dispatchers;  // owned, in creation order
  std::mutex Lock;  // guards AdapterInfos (the list and its records) and the diagnosis
  std::atomic<int> MonitoredCount{0};          // adapters monitored after the last walk
  TRequestFlag RescanRequest{wake_};          // set by the adapters report's Rescan button
  std::atomic<bool> Started{false};            // the first walk is done
  bool NpfStopped = false;
  bool NpfManual = false;
  bool DiagnosisDone = false;
  bool DiagnosisFailed = false;
  std::string NpfLine;
  std::vector<TPcapAdapterInfo*> AdapterInfos;  // owned

  // The library entries; all seven are required.
  using Tpcap_open_live = pcap_t* (*)(const char*, int, int, int, char*);
  using Tpcap_findalldevs = int (*)(pcap_if_t**, char*);
  using Tpcap_loop = int (*)(pcap_t*, int, pcap_handler, u_char*);
  using Tpcap_dispatch = int (*)(pcap_t*, int, pcap_handler, u_char*);
  using Tpcap_compile = int (*)(pcap_t*, struct bpf_program*, const char*, int, bpf_u_int32);
  using Tpcap_close = void (*)(pcap_t*);
  using Tpcap_setfilter = int (*)(pcap_t*, struct bpf_program*);
  Tpcap_open_live pcap_open_live = nullptr;
  Tpcap_findalldevs pcap_findalldevs = nullptr;
  Tpcap_loop pcap_loop = nullptr;
  Tpcap_dispatch pcap_dispatch = nullptr;
  Tpcap_compile pcap_compile = nullptr;
  Tpcap_close pcap_close = nullptr;
  Tpcap_setfilter pcap_setfilter = nullptr;
  // Entries used when the library has them: releasing the device list and the compiled filter,
  // and reading without blocking (an idle read on this platform does not return at its time-out,
  // so a dispatcher waits on the handle's descriptor itself and can see its terminate flag).
  using Tpcap_freealldevs = void (*)(pcap_if_t*);
  using Tpcap_freecode = void (*)(struct bpf_program*);
  using Tpcap_setnonblock = int (*)(pcap_t*, int, char*);
  using Tpcap_get_selectable_fd = int (*)(pcap_t*);
  using Tpcap_breakloop = void (*)(pcap_t*);
  Tpcap_freealldevs pcap_freealldevs = nullptr;
  Tpcap_freecode pcap_freecode = nullptr;
  Tpcap_setnonblock pcap_setnonblock = nullptr;
  Tpcap_get_selectable_fd pcap_get_selectable_fd = nullptr;
  Tpcap_breakloop pcap_breakloop = nullptr;
  // Opening with a chosen kernel buffer and delivery: used only when the library has all of
  // these, else pcap_open_live.
  using Tpcap_create = pcap_t* (*)(const char*, char*);
  using Tpcap_set_int = int (*)(pcap_t*, int);
  using Tpcap_activate = int (*)(pcap_t*);
  using Tpcap_geterr = char* (*)(pcap_t*);
  using Tpcap_statustostr = const char* (*)(int);
  Tpcap_create pcap_create = nullptr;
  Tpcap_set_int pcap_set_snaplen = nullptr;
  Tpcap_set_int pcap_set_promisc = nullptr;
  Tpcap_set_int pcap_set_timeout = nullptr;
  Tpcap_set_int pcap_set_buffer_size = nullptr;
  Tpcap_set_int pcap_set_immediate_mode = nullptr;
  Tpcap_activate pcap_activate = nullptr;
  Tpcap_geterr pcap_geterr = nullptr;
  Tpcap_statustostr pcap_statustostr = nullptr;

  // The kernel filter: only GET requests (requestFilter.h). A link type that refuses it gets the
  // plain "tcp" filter.
  static constexpr const char* RequestFilter = capturefilter::kRequests;
  static constexpr const char* FallbackFilter = capturefilter::kTcp;
  // The read time-out given to every opened adapter.
  static constexpr int ReadTimeoutMs = 300;
  // Kernel capture buffer of a handle opened with pcap_create: a ring of 256 KB blocks mapped
  // into the reading process, resident from the start. The filter passes only GET requests, so it
  // has to hold the requests of one read time-out, not a bulk stream: frames are packed into the
  // blocks, and 2 MB hold some thousands of requests. (Frames delivered at once would each take a
  // slot of the whole snap length, on an adapter with segmentation offload a 128 KB block: 2 MB
  // would hold 31 requests in 4 MB.)
  static constexpr int BufferSize = 2 * 1024 * 1024;

  std::string LogText;  // the line SyncLog writes

 protected:
  void Execute() override;
  void TerminateRequested() override { wake_.Signal(); }

 private:
  // Opens one adapter (pcap_create and its settings when the library has them, else
  // pcap_open_live); null with the library's error text in ErrBuf on failure, and NoRight set
  // when the library said that the right to capture is missing.
  pcap_t* OpenAdapter(const std::string& Name, char* ErrBuf, bool& NoRight);
  // Installs the request filter, else the plain one; false when neither could be installed.
  // RequestsOnly tells which one it was.
  bool InstallFilter(pcap_t* Handle, const std::string& Name, bpf_u_int32 Netmask,
                     bool& RequestsOnly);
  bool CompileAndSet(pcap_t* Handle, const char* Expression, bpf_u_int32 Netmask);
  void SyncLog();
  // Hands Line to the log window through SyncLog (the controller waits for it).
  void Log(const std::string& Line);
  // Log, when the log gate allows kind 1.
  void LogEvent(const std::string& Line);

  platform::TWakeEvent wake_;  // raised by the request flags and by Terminate
  platform::TAdapterChangeWatch adapterChanges_;
};

// The factory the program installs with SetCaptureControllerFactory.
std::unique_ptr<ICaptureController> NewPcapInitThread(IVisitRecorder& Recorder);
