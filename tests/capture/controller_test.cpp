// The capture controller without a network: loading the capture library, and the driver
// diagnosis with its listing tool.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <pcap/pcap.h>

#include <atomic>
#include <iterator>
#include <string>
#include <vector>

#include "capture/uPcapCollectorThread.h"
#include "capture/uPcapDispatcherThread.h"
#include "capture/uPcapInitThread.h"
#include "catalogue/uServiceApp.h"
#include "captureTestSupport.h"
#include "platform/dynlib.h"

namespace {

class CaptureController : public testing::Test {
 protected:
  void SetUp() override { platform::MarkUiThread(); }
  void TearDown() override { platform::SetLibraryNameOverride("wpcap.dll", ""); }
};

TEST_F(CaptureController, MissingLibraryIsReportedWhateverTheGateAndTheCollectorStillRuns) {
  platform::SetLibraryNameOverride("wpcap.dll", "/nonexistent/libvwt-no-pcap.so");
  for (const int mask : {0, LOG_LEVEL_EVENTS}) {
    SCOPED_TRACE(mask);
    TRecordingHub hub(mask);
    TServiceApp service;
    TPcapInitThread controller(false, &service);
    // With kind 1 on, every pass without the library logs "error2ab" (once per 2 s).
    ASSERT_TRUE(ServeUntil([&] {
      return controller.Started && (mask == 0 || hub.Count("error2ab") >= 2);
    }));
    const std::vector<std::string> lines = hub.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Winpcap dll not found (126)");
    EXPECT_FALSE(controller.Loaded);
    EXPECT_EQ(controller.LibraryHandle, nullptr);
    EXPECT_EQ(controller.MonitoredCount, 0);
    EXPECT_FALSE(controller.Collector->Suspended());
    if (mask == 0) {
      EXPECT_EQ(lines.size(), 1u);
    }

    controller.Terminate();
    controller.WaitFor();  // a 2 s pause is cut short by the stop
    EXPECT_TRUE(controller.Finished());
  }
}

TEST_F(CaptureController, LibraryWithoutTheEntriesStaysLoadedButNotUsable) {
  platform::SetLibraryNameOverride("wpcap.dll", "libm.so.6");
  TRecordingHub hub(0);
  TServiceApp service;
  TPcapInitThread controller(true, &service);
  controller.LoadWpcap();
  EXPECT_EQ(hub.Lines(), std::vector<std::string>{"could not find essential entry methods (127)"});
  EXPECT_FALSE(controller.Loaded);
  EXPECT_NE(controller.LibraryHandle, nullptr);
  controller.OpenAdapters();  // does nothing without the entries
  EXPECT_TRUE(controller.AdapterInfos.empty());
}

TEST_F(CaptureController, SystemLibraryHasEveryEntry) {
  TRecordingHub hub(0);
  TServiceApp service;
  TPcapInitThread controller(true, &service);
  controller.LoadWpcap();
  EXPECT_TRUE(controller.Loaded);
  EXPECT_TRUE(hub.Lines().empty());
}

// The controller on the stand-in capture library, its device list call answering as Mode says
// (see pcap_standin.cpp).
class CaptureControllerStandIn : public CaptureController {
 protected:
  void Load(int mode) {
    platform::SetLibraryNameOverride("wpcap.dll", VWT_PCAP_STANDIN);
    controller.LoadWpcap();
    ASSERT_TRUE(controller.Loaded);
    const auto entry = [&](const char* name) {
      return platform::GetProcAddressByName(controller.LibraryHandle, name);
    };
    reinterpret_cast<void (*)(int)>(entry("vwt_fake_pcap_set_mode"))(mode);
    opens = reinterpret_cast<int (*)()>(entry("vwt_fake_pcap_opens"));
  }
  TRecordingHub hub{LOG_LEVEL_EVENTS};
  TPcapInitThread controller{true, nullptr};
  int (*opens)() = nullptr;
};

// With no adapter at all, every walk says so and the capture driver is diagnosed only once.
TEST_F(CaptureControllerStandIn, EmptyDeviceListRunsTheDiagnosisOnce) {
  Load(0);
  for (int walk = 0; walk < 3; ++walk) controller.OpenAdapters();
  EXPECT_EQ(hub.Count("error find -1"), 3);
  EXPECT_EQ(hub.Count("no network found?"), 3);
  EXPECT_TRUE(controller.DiagnosisDone);
  EXPECT_EQ(controller.NpfLine.rfind("\"npf\",", 0), 0u) << controller.NpfLine;
  EXPECT_EQ(hub.Count("Line:>"), 2);  // the listing's two lines, read in the first walk only
  EXPECT_EQ(controller.MonitoredCount, 0);
  EXPECT_TRUE(controller.AdapterInfos.empty());
}

// A device without addresses, and one whose first address has no netmask, are listed as not
// opened with no error text; no open is tried and no line is logged for them.
TEST_F(CaptureControllerStandIn, DevicesWithoutAddressOrNetmaskAreListedButNotOpened) {
  Load(1);
  controller.OpenAdapters();
  EXPECT_EQ(opens(), 0);
  EXPECT_EQ(controller.MonitoredCount, 0);
  ASSERT_EQ(controller.AdapterInfos.size(), 2u);
  const TPcapAdapterInfo& noMask = *controller.AdapterInfos[0];
  EXPECT_EQ(noMask.Name, "nomask0");
  EXPECT_EQ(noMask.Description, "");
  EXPECT_TRUE(noMask.HasAddresses);
  // An IPv6 address in its own text form, not read as IPv4 bytes ("0.0.0.0").
  EXPECT_EQ(noMask.Addresses, (std::vector<std::string>{"10.0.0.1", "2001:db8::1"}));
  EXPECT_EQ(noMask.Netmasks, (std::vector<std::string>{"-", "-"}));
  const TPcapAdapterInfo& noAddress = *controller.AdapterInfos[1];
  EXPECT_EQ(noAddress.Name, "noaddr0");
  EXPECT_EQ(noAddress.Description, "no address");
  EXPECT_FALSE(noAddress.HasAddresses);
  for (const TPcapAdapterInfo* info : controller.AdapterInfos) {
    EXPECT_FALSE(info->Opened);
    EXPECT_TRUE(info->ErrorText.empty());
  }
  EXPECT_EQ(hub.Lines(), (std::vector<std::string>{"Checking adapter: nomask0: ",
                                                    "Checking adapter: noaddr0: no address"}));
  EXPECT_TRUE(controller.Dispatchers.empty());
}

// libpcap lists pseudo-devices of its own beside the machine's adapters (as Debian's libpcap
// 1.10 names and flags them); the walk leaves them out and keeps every adapter, also one without
// addresses, and one bearing such a name that libpcap reports as a connected adapter.
TEST_F(CaptureControllerStandIn, LibrarysPseudoDevicesAreLeftOutOfTheWalk) {
  constexpr bpf_u_int32 kUpRunning = PCAP_IF_UP | PCAP_IF_RUNNING;
  constexpr bpf_u_int32 kNotApplicable = PCAP_IF_CONNECTION_STATUS_NOT_APPLICABLE;
  constexpr bpf_u_int32 kConnected = PCAP_IF_CONNECTION_STATUS_CONNECTED;
  const struct {
    std::string Name;
    bpf_u_int32 Flags;
    std::string Description;
    bool WithAddress, Walked;
  } devices[] = {
      {"eth0", kUpRunning | kConnected, "", true, true},
      {"any", kUpRunning | kNotApplicable, "Pseudo-device that captures on all interfaces", false,
       false},
      {"lo", PCAP_IF_LOOPBACK | kUpRunning | kNotApplicable, "", true, true},
      {"wlan0", kUpRunning | PCAP_IF_WIRELESS | kConnected, "", true, true},
      {"ppp0", kUpRunning | kNotApplicable, "", true, true},
      {"veth1", kUpRunning | kConnected, "", true, true},
      {"ifb0", kNotApplicable, "", false, true},
      {"bluetooth-monitor", PCAP_IF_WIRELESS | kNotApplicable, "Bluetooth Linux Monitor", false,
       false},
      {"bluetooth0", PCAP_IF_WIRELESS, "Bluetooth adapter number 0", false, false},
      {"nflog", kNotApplicable, "Linux netfilter log (NFLOG) interface", false, false},
      {"nfqueue", kNotApplicable, "Linux netfilter queue (NFQUEUE) interface", false, false},
      {"usbmon0", kNotApplicable, "All USB buses", false, false},
      {"usbmon2", kNotApplicable, "Raw USB traffic, bus number 2", false, false},
      {"dbus-system", kNotApplicable, "D-Bus system bus", false, false},
      {"dbus-session", kNotApplicable, "D-Bus session bus", false, false},
      {"usbmon7", kUpRunning | kConnected, "", true, true},
      {"usbmon-br", kUpRunning | kNotApplicable, "", true, true},
  };
  sockaddr_in address{AF_INET, 0, {htonl(0x0A000002)}, {}};  // 10.0.0.2, without a netmask
  pcap_addr_t withAddress{nullptr, reinterpret_cast<sockaddr*>(&address), nullptr, nullptr,
                          nullptr};
  std::vector<std::string> texts;  // the names and descriptions the list points into
  texts.reserve(2 * std::size(devices));
  std::vector<pcap_if_t> list(std::size(devices));
  std::vector<std::string> walked, checked;
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& d = devices[i];
    list[i].next = i + 1 < list.size() ? &list[i + 1] : nullptr;
    list[i].name = texts.emplace_back(d.Name).data();
    list[i].description =
        d.Description.empty() ? nullptr : texts.emplace_back(d.Description).data();
    list[i].addresses = d.WithAddress ? &withAddress : nullptr;
    list[i].flags = d.Flags;
    if (d.Walked) {
      walked.push_back(d.Name);
      checked.push_back("Checking adapter: " + d.Name + ": " + d.Description);
    }
  }
  Load(5);
  reinterpret_cast<void (*)(pcap_if_t*)>(
      platform::GetProcAddressByName(controller.LibraryHandle, "vwt_fake_pcap_set_list"))(
      list.data());
  controller.OpenAdapters();

  std::vector<std::string> recorded;
  for (const TPcapAdapterInfo* info : controller.AdapterInfos) recorded.push_back(info->Name);
  EXPECT_EQ(recorded, walked);
  EXPECT_EQ(hub.Lines(), checked);
  EXPECT_EQ(opens(), 0);
  EXPECT_EQ(controller.MonitoredCount, 0);
}

// A device list that comes with a failure is not walked, and the records of the last walk stay.
TEST_F(CaptureControllerStandIn, ListWithAFailureIsNotWalked) {
  Load(1);
  controller.OpenAdapters();
  const std::vector<TPcapAdapterInfo*> before = controller.AdapterInfos;
  reinterpret_cast<void (*)(int)>(
      platform::GetProcAddressByName(controller.LibraryHandle, "vwt_fake_pcap_set_mode"))(2);
  controller.OpenAdapters();
  EXPECT_EQ(hub.Count("error find -1"), 1);
  EXPECT_EQ(hub.Count("Checking adapter: "), 2);  // from the first walk only
  EXPECT_EQ(hub.Count("no network found?"), 0);
  EXPECT_FALSE(controller.DiagnosisDone);
  EXPECT_EQ(controller.AdapterInfos, before);
}

// The log gate that also plays the controller: the first time a dispatcher that has gone
// inactive asks it, it refills that dispatcher as a walk reopening another adapter would.
class TRefillingHub : public TRecordingHub {
 public:
  TRefillingHub() : TRecordingHub(LOG_LEVEL_EVENTS) {}
  int LogMask() const override {
    if (Dispatcher && !Dispatcher->Active && !refilled_.exchange(true))
      Dispatcher->AdapterDescription = "reopened adapter";
    return TRecordingHub::LogMask();
  }
  TPcapDispatcherThread* Dispatcher = nullptr;

 private:
  mutable std::atomic<bool> refilled_{false};
};

// A dispatcher whose reads fail says so once, naming the adapter that failed even when the
// controller refills it at once, and then asks for a walk on every pass.
TEST_F(CaptureController, FailedReadIsLoggedOnceForItsAdapterThenAWalkIsAskedEveryPass) {
  TRefillingHub hub;
  TPcapInitThread controller(true, nullptr);
  controller.LoadWpcap();
  ASSERT_TRUE(controller.Loaded);
  auto* dispatcher = new TPcapDispatcherThread(true, &controller);
  controller.Dispatchers.push_back(dispatcher);  // stopped and closed by the controller's end
  dispatcher->Handle = pcap_open_dead(DLT_EN10MB, 65535);  // every read of it fails
  ASSERT_NE(dispatcher->Handle, nullptr);
  dispatcher->AdapterName = "dead0";
  dispatcher->AdapterDescription = "failing adapter";
  dispatcher->Active = true;
  hub.Dispatcher = dispatcher;
  dispatcher->Resume();

  ASSERT_TRUE(ServeUntil([&] { return hub.Count("error dispatch on ") >= 1; }));
  EXPECT_FALSE(dispatcher->Active);
  for (int pass = 0; pass < 3; ++pass) {
    controller.RediscoverRequest = false;
    EXPECT_TRUE(ServeUntil([&] { return controller.RediscoverRequest.load(); }));
  }
  EXPECT_EQ(hub.Lines(),
            std::vector<std::string>{"error dispatch on failing adapter, reinitializing"});
}

// Lines as the Windows tool prints them: longer than the 50-character chunks it is read in.
const std::string kHeader =
    "\"Module Name\",\"Display Name\",\"Description\",\"Driver Type\",\"Start Mode\",\"State\","
    "\"Status\",\"Accept Stop\",\"Accept Pause\",\"Paged Pool(bytes)\",\"Code(bytes)\","
    "\"BSS(bytes)\",\"Link Date\",\"Path\",\"Init(bytes)\"\r\n";
const std::string kAcpi =
    "\"ACPI\",\"Microsoft ACPI Driver\",\"Microsoft ACPI Driver\",\"Kernel \",\"Boot\","
    "\"Running\",\"OK\",\"TRUE\",\"FALSE\",\"4,096\",\"110,592\",\"0\",\"8/4/2004 4:07:35 AM\","
    "\"C:\\WINDOWS\\system32\\DRIVERS\\ACPI.sys\",\"8,192\"\r\n";
std::string NpfLine(const std::string& mode, const std::string& state) {
  return "\"NPF\",\"NetGroup Packet Filter Driver\",\"NetGroup Packet Filter Driver\",\"Kernel \",\"" +
         mode + "\",\"" + state +
         "\",\"OK\",\"FALSE\",\"FALSE\",\"4,096\",\"26,624\",\"0\",\"6/26/2006 1:59:16 PM\","
         "\"C:\\WINDOWS\\system32\\drivers\\npf.sys\",\"1,024\"";
}

TEST_F(CaptureController, DriverListingFindings) {
  const struct {
    const char* Name;
    std::string Output;
    bool Failed, Stopped, Manual;
    std::string Npf;
  } cases[] = {
      {"ManualAndStopped", kHeader + kAcpi + NpfLine("Manual", "Stopped") + "\r\n" + kAcpi, false,
       true, true, NpfLine("Manual", "Stopped")},
      {"AutoAndRunning", kHeader + NpfLine("Auto", "Running") + "\r\n", false, false, false,
       NpfLine("Auto", "Running")},
      {"LastLineWithoutEnd", kHeader + kAcpi + NpfLine("System", "Stopped"), false, true, false,
       NpfLine("System", "Stopped")},
      {"NoCaptureDriver", kHeader + kAcpi + kAcpi, false, false, false, ""},
      {"LogonFailure", "ERROR: Logon failure: unknown user name or bad password.\r\n", true, false,
       false, ""},
      {"NoOutput", "", true, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordingHub hub(LOG_LEVEL_EVENTS);
    TPcapInitThread controller(true, nullptr);
    controller.ParseDriverListing(c.Output);
    EXPECT_EQ(controller.DiagnosisFailed, c.Failed);
    EXPECT_EQ(controller.NpfStopped, c.Stopped);
    EXPECT_EQ(controller.NpfManual, c.Manual);
    EXPECT_EQ(controller.NpfLine, c.Npf);
    if (!c.Output.empty()) {
      // Each line is logged whole, with its line end.
      ASSERT_FALSE(hub.Lines().empty());
      EXPECT_EQ(hub.Lines().front(), "Line:>" + c.Output.substr(0, c.Output.find('\n') + 1) + "<");
    }
  }
}

// The real listing tool, found beside this program, reports the capture facility running for
// a process that may capture (root here) and stopped otherwise.
TEST_F(CaptureController, DiagnosisRunsTheListingTool) {
  TRecordingHub hub(0);
  TPcapInitThread controller(true, nullptr);
  controller.DiagnoseDriver();
  EXPECT_TRUE(controller.DiagnosisDone);
  EXPECT_FALSE(controller.DiagnosisFailed);
  ASSERT_EQ(controller.NpfLine.rfind("\"npf\",", 0), 0u) << controller.NpfLine;
  EXPECT_FALSE(controller.NpfManual);
  if (geteuid() == 0) {
    EXPECT_FALSE(controller.NpfStopped);
  }
}

}  // namespace
