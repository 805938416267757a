// Live capture on a veth adapter in a private network namespace: real GET requests reach the
// catalogue service, the adapter walk keeps and reuses what it should, and the capture stops
// with the adapter idle; the kernel filter passes GET requests (also inside PPPoE sessions) and
// nothing else; an older capture library without the newer opening entries still captures; an
// adapter that appears while the program runs is watched and one that goes away is dropped; a
// request sent while a bulk stream saturates the adapter is still recorded. Needs root (CI runs
// as root); skipped otherwise.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "capture/uPcapDispatcherThread.h"
#include "capture/uPcapInitThread.h"
#include "catalogue/uServiceApp.h"
#include "platform/dynlib.h"
#include "platform/process.h"
#include "captureTestSupport.h"
#include "support/capabilities.h"
#include "support/childprocess.h"
#include "support/netns.h"
#include "support/otheruser.h"
#include "support/systimes.h"
#include "support/tempfiles.h"

using namespace std::chrono_literals;

namespace {

using testsupport::SetEffectiveCapability;

constexpr int kHttpPort = 80;
// The catalogue's clock during these tests: every visit is stamped with it.
const SYSTEMTIME kClock = testsupport::MakeSystemTime(2026, 7, 4, 18, 30, 15, 250, 6);

class CaptureLive : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "live capture needs root: it creates network namespaces and captures "
                      "on a veth adapter";
    platform::MarkUiThread();
    std::string error;
    ASSERT_TRUE(net_.Create(error)) << error;
    ASSERT_TRUE(server_.Start(net_.ServerNs, net_.ServerAddr, kHttpPort));
    // The controller, the collector and the dispatchers are started from this thread and
    // inherit its namespace.
    ASSERT_TRUE(net_.EnterClient());
    SetCaptureControllerFactory(NewPcapInitThread);
    service_ = std::make_unique<TServiceApp>();
    service_->LocalTime = [] { return kClock; };
    controller_ = dynamic_cast<TPcapInitThread*>(service_->CaptureController());
    ASSERT_NE(controller_, nullptr);
  }

  void TearDown() override {
    if (service_) {
      THangGuard guard(net_, 60s, "freeing the capture");
      service_.reset();
    }
    SetCaptureControllerFactory(nullptr);
    net_.LeaveClient();
    server_.Stop();
    net_.Destroy();
  }

  void StartCapture() {
    controller_->Resume();
    ASSERT_TRUE(ServeUntil([&] { return controller_->Started && controller_->MonitoredCount == 1; }))
        << "the veth adapter was not opened";
  }

  // A copy of the controller's current record of the named adapter, taken under its lock as
  // the adapters report reads it: a walk may free the record itself at any time.
  std::optional<TPcapAdapterInfo> Record(const std::string& name) {
    std::lock_guard<std::mutex> guard(controller_->Lock);
    for (const TPcapAdapterInfo* info : controller_->AdapterInfos)
      if (info->Name == name) return *info;
    return std::nullopt;
  }
  // Where that record lives (null when there is none), to tell whether a walk kept it; not to
  // be read through.
  const TPcapAdapterInfo* RecordAddress(const std::string& name) {
    std::lock_guard<std::mutex> guard(controller_->Lock);
    for (const TPcapAdapterInfo* info : controller_->AdapterInfos)
      if (info->Name == name) return info;
    return nullptr;
  }

  TServiceSite* AddSite(const std::string& host, const std::string& resource, int id = 501) {
    RSite_ExThread_transfer& s = service_->ExArgs.Site;
    s.ID = id;
    s.Stamp = 1;
    s.Host = host;
    s.Resource = resource;
    s.GroupID = 10000001;
    service_->UpdateSiteFromTransfer();
    return service_->FindSiteByHostAndResource(host, resource);
  }

  const TVisitedSite* HistoryNode(const std::string& host, const std::string& resource) {
    for (const TVisitedSite* n = service_->HistoryHead(); n && n->Active; n = n->Next)
      if (n->Host == host && n->Resource == resource) return n;
    return nullptr;
  }

  TRecordingHub hub_{LOG_LEVEL_EVENTS};
  TVethPair net_;
  THttpServer server_;
  std::unique_ptr<TServiceApp> service_;
  TPcapInitThread* controller_ = nullptr;
};

// The runs below go through the system's libpcap in this process and through the capture
// library that hands the capture to the capture helper (as when the program runs without root).
class CaptureLiveBothLibraries : public CaptureLive,
                                 public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()) == "Helper")
      platform::SetLibraryNameOverride("wpcap.dll", VWT_BIN_DIR "/libvwt-wpcap.so");
    CaptureLive::SetUp();
  }
  void TearDown() override {
    CaptureLive::TearDown();
    platform::SetLibraryNameOverride("wpcap.dll", "");
  }
};
INSTANTIATE_TEST_SUITE_P(Library, CaptureLiveBothLibraries, testing::Values("System", "Helper"),
                         [](const testing::TestParamInfo<const char*>& i) { return i.param; });

TEST_P(CaptureLiveBothLibraries, GetRequestsReachTheCatalogueAndTheIdleCaptureStops) {
  TServiceSite* site = AddSite("shop.example", "/watched");
  ASSERT_NE(site, nullptr);
  StartCapture();

  {
    const std::optional<TPcapAdapterInfo> veth = Record(net_.ClientIf);
    ASSERT_TRUE(veth);
    EXPECT_TRUE(veth->Opened);
    EXPECT_TRUE(veth->ErrorText.empty());
    ASSERT_TRUE(veth->HasAddresses);
    EXPECT_EQ(veth->Addresses.front(), net_.ClientAddr);
    EXPECT_EQ(veth->Netmasks.front(), "255.255.255.0");
    // libpcap's pseudo-devices ("any", netfilter, D-Bus, ...) are left out: every record
    // names an adapter of the namespace.
    EXPECT_FALSE(Record("any"));
    std::lock_guard<std::mutex> guard(controller_->Lock);
    for (const TPcapAdapterInfo* info : controller_->AdapterInfos)
      EXPECT_NE(if_nametoindex(info->Name.c_str()), 0u) << info->Name;
  }

  const std::string ref = "http://from.example/list";
  ASSERT_TRUE(HttpGet(net_.ServerAddr, kHttpPort, "www.shop.example", "/watched", ref));
  ASSERT_TRUE(HttpGet(net_.ServerAddr, kHttpPort, "shop.example", "/other"));
  ASSERT_TRUE(HttpGet(net_.ServerAddr, kHttpPort, "shop.example", "/logo.png"));
  ASSERT_TRUE(HttpGet(net_.ServerAddr, kHttpPort, "www.shop.example", "/watched", ref));
  EXPECT_EQ(server_.Requests, 4);

  ASSERT_TRUE(ServeUntil([&] {
    const TVisitedSite* w = HistoryNode("www.shop.example", "/watched");
    return site->Counters.AccCnt == 2 && w && w->Counters.AccCnt == 2;
  })) << "AccCnt " << site->Counters.AccCnt;
  EXPECT_EQ(site->LastReferer, ref);
  EXPECT_EQ(SystemTimeToHex(site->Counters.LastAcc), SystemTimeToHex(kClock));
  const TVisitedSite* other = HistoryNode("shop.example", "/other");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->Counters.AccCnt, 1u);
  EXPECT_EQ(HistoryNode("shop.example", "/logo.png"), nullptr);
  EXPECT_EQ(service_->HistoryHead()->Resource, "/watched");  // the latest request

  // Let the adapter fall idle, then stop: every thread must end.
  ServeFor(std::chrono::milliseconds(800));
  THangGuard guard(net_, 60s, "stopping the capture on an idle adapter");
  controller_->Terminate();
  controller_->WaitFor();
  service_.reset();
}

// Request heads of 8 KB and more, long cookies before and after Host and Referer, each sent in
// one segment (the first flight of the connection is let hold the whole head): every one is
// recorded with its host, target and referrer. The capture keeps whole segments of that size.
TEST_P(CaptureLiveBothLibraries, LongRequestHeadsInOneSegmentAreRecordedWhole) {
  ASSERT_EQ(testsupport::Run({"ip", "-n", net_.ClientNs, "route", "replace", net_.ServerAddr,
                              "dev", net_.ClientIf, "initcwnd", "64"}),
            0);
  const auto cookie = [](char name, size_t size) {
    std::string c = "Cookie: ";
    for (size_t i = 0; c.size() < size; ++i)
      c += std::string(1, name) + std::to_string(i) + "=" + std::string(90, 'v') + "; ";
    return c + "end=1\r\n";
  };
  const struct {
    const char* Name;
    size_t Before, After;  // bytes of cookies before Host and Referer, and after them
  } cases[] = {
      {"cookie-before", 8 * 1024, 0},
      {"cookie-after", 0, 8 * 1024},
      {"cookies-around", 16 * 1024, 16 * 1024},
      {"sixty-kilobytes", 30 * 1024, 30 * 1024},
  };
  struct TSent {
    TServiceSite* Site;
    std::string Host, Path, Referer;
    size_t HeadSize;
  };
  std::vector<TSent> sent;
  for (const auto& c : cases) {
    TSent r;
    r.Host = std::string(c.Name) + ".heads.example";
    r.Path = std::string("/page-") + c.Name;
    r.Referer = "http://from.example/list?q=" + std::string(200, 'r');
    r.Site = AddSite(r.Host, r.Path, 601 + static_cast<int>(sent.size()));
    ASSERT_NE(r.Site, nullptr);
    sent.push_back(r);
  }
  StartCapture();

  for (size_t i = 0; i < sent.size(); ++i) {
    TSent& r = sent[i];
    std::string head = "GET " + r.Path + " HTTP/1.1\r\n";
    if (cases[i].Before) head += cookie('a', cases[i].Before);
    head += "Host: " + r.Host + "\r\nReferer: " + r.Referer + "\r\n";
    if (cases[i].After) head += cookie('b', cases[i].After);
    head += "User-Agent: vwt-test\r\nConnection: close\r\n\r\n";
    r.HeadSize = head.size();
    ASSERT_TRUE(HttpRequest(net_.ServerAddr, kHttpPort, head)) << cases[i].Name;
  }

  ServeUntil([&] {
    return std::all_of(sent.begin(), sent.end(),
                       [](const TSent& r) { return r.Site->Counters.AccCnt >= 1; });
  });
  for (size_t i = 0; i < sent.size(); ++i) {
    const TSent& r = sent[i];
    SCOPED_TRACE(std::string(cases[i].Name) + ", head of " + std::to_string(r.HeadSize) +
                 " bytes");
    EXPECT_EQ(r.Site->Counters.AccCnt, 1u);
    EXPECT_EQ(r.Site->LastReferer, r.Referer);
    const TVisitedSite* node = HistoryNode(r.Host, r.Path);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Counters.AccCnt, 1u);
  }
}

TEST_P(CaptureLiveBothLibraries, WalkKeepsTheServedAdapterAndReusesItsDispatcherAfterAFailure) {
  StartCapture();
  const TPcapAdapterInfo* record = RecordAddress(net_.ClientIf);
  ASSERT_NE(record, nullptr);
  TPcapDispatcherThread* dispatcher = controller_->FindDispatcher(net_.ClientIf);
  ASSERT_NE(dispatcher, nullptr);
  const size_t dispatchers = controller_->Dispatchers.size();

  // A rescan finds the adapter served by an active dispatcher: the old record stays.
  controller_->RescanRequest = true;
  ASSERT_TRUE(ServeUntil([&] { return !controller_->RescanRequest; }));
  EXPECT_EQ(RecordAddress(net_.ClientIf), record);
  EXPECT_EQ(controller_->MonitoredCount, 1);
  EXPECT_EQ(controller_->Dispatchers.size(), dispatchers);

  // The adapter disappears: the read fails, the dispatcher goes inactive and says so.
  ASSERT_TRUE(net_.RemovePair());
  EXPECT_TRUE(ServeUntil([&] { return hub_.Count("error dispatch on ") >= 1; }));
  EXPECT_EQ(hub_.Count("error dispatch on , reinitializing"), hub_.Count("error dispatch on "));

  // It comes back under the same name: the same dispatcher serves it again, no second thread
  // is made.
  std::string error;
  ASSERT_TRUE(net_.AddPair(error)) << error;
  ASSERT_TRUE(ServeUntil([&] {
    return dispatcher->Active && controller_->MonitoredCount == 1;
  }));
  EXPECT_EQ(controller_->FindDispatcher(net_.ClientIf), dispatcher);
  EXPECT_EQ(controller_->Dispatchers.size(), dispatchers);

  // And it captures again. The first requests after the adapter comes back may go out before
  // the dispatcher has its new handle; keep asking until one is recorded.
  EXPECT_TRUE(ServeUntil([&] {
    HttpGet(net_.ServerAddr, kHttpPort, "back.example", "/again");
    ServeFor(std::chrono::milliseconds(300));
    return HistoryNode("back.example", "/again") != nullptr;
  }));
}

// An adapter taken down before it is removed: the library first reports it only down, and
// tells that it has gone on a later read; the dispatcher still hears of the failure.
TEST_P(CaptureLiveBothLibraries, AnAdapterTakenDownThenRemovedFailsItsDispatcher) {
  StartCapture();
  ASSERT_NE(controller_->FindDispatcher(net_.ClientIf), nullptr);
  ASSERT_EQ(testsupport::Run({"ip", "-n", net_.ClientNs, "link", "set", net_.ClientIf, "down"}),
            0);
  ServeFor(std::chrono::milliseconds(500));
  ASSERT_TRUE(net_.RemovePair());
  EXPECT_TRUE(ServeUntil([&] { return hub_.Count("error dispatch on ") >= 1; }));
}

// Without the right to open packet sockets the adapter is listed with the library's error text,
// nothing is monitored, the controller says that the right to capture is missing, and the
// capture still stops.
TEST_F(CaptureLive, AdapterThatCannotBeOpenedKeepsTheLibrarysErrorText) {
  ASSERT_TRUE(SetEffectiveCapability(CAP_NET_RAW, false));
  controller_->Resume();
  const bool walked = ServeUntil([&] {
    const std::optional<TPcapAdapterInfo> veth = Record(net_.ClientIf);
    return controller_->Started && veth && !veth->ErrorText.empty();
  });
  ASSERT_TRUE(SetEffectiveCapability(CAP_NET_RAW, true));
  ASSERT_TRUE(walked);
  const std::optional<TPcapAdapterInfo> veth = Record(net_.ClientIf);
  ASSERT_TRUE(veth);
  EXPECT_FALSE(veth->Opened);
  EXPECT_TRUE(veth->NoRight);
  EXPECT_NE(veth->ErrorText.find("permission"), std::string::npos) << veth->ErrorText;
  EXPECT_EQ(controller_->MonitoredCount, 0);
  {
    std::lock_guard<std::mutex> guard(controller_->Lock);
    EXPECT_TRUE(controller_->CaptureRightMissing());
  }
  EXPECT_GE(hub_.Count("error1"), 1);
  EXPECT_EQ(controller_->FindDispatcher(net_.ClientIf), nullptr);

  THangGuard guard(net_, 60s, "stopping a capture that monitors nothing");
  controller_->Terminate();
  controller_->WaitFor();
}

// A run that crashed or was killed leaves its namespaces behind: the next pair made removes
// those whose process has ended, and no other.
TEST(CaptureLiveSupport, NamespacesLeftByAnEndedRunAreRemoved) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it creates network namespaces";
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  const std::string ended = "vwt-cap-" + std::to_string(child) + "-1";
  const std::string living = "vwt-srv-" + std::to_string(getpid()) + "-100000";  // not a pair's
  const auto exists = [](const std::string& ns) {
    return std::filesystem::exists("/var/run/netns/" + ns);
  };
  const bool added = testsupport::Run({"ip", "netns", "add", ended}) == 0 &&
                     testsupport::Run({"ip", "netns", "add", living}) == 0;
  bool made = false, endedGone = false, livingKept = false;
  std::string error;
  if (added) {
    TVethPair net;
    made = net.Create(error);
    endedGone = !exists(ended);
    livingKept = exists(living);
  }
  testsupport::Run({"ip", "netns", "del", ended});
  testsupport::Run({"ip", "netns", "del", living});
  ASSERT_TRUE(added);
  EXPECT_TRUE(made) << error;
  EXPECT_TRUE(endedGone);
  EXPECT_TRUE(livingKept);
}

// Writes whole frames onto the named adapter of the calling thread's namespace through a raw
// packet socket: the capture on that adapter sees them as frames the machine sends.
class TFrameWriter {
 public:
  explicit TFrameWriter(const std::string& adapter)
      : fd_(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)),
        index_(if_nametoindex(adapter.c_str())) {}
  ~TFrameWriter() {
    if (fd_ >= 0) close(fd_);
  }
  bool Send(const std::vector<uint8_t>& frame) const {
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = static_cast<int>(index_);
    to.sll_halen = 6;
    std::copy(frame.begin(), frame.begin() + 6, to.sll_addr);
    return sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(frame.size());
  }

 private:
  int fd_;
  unsigned index_;
};

// The stand-in capture library (pcap_standin.cpp) as the controller will load it, with its
// setters; the library is held until the object ends.
class TStandIn {
 public:
  explicit TStandIn(int mode) {
    platform::SetLibraryNameOverride("wpcap.dll", VWT_PCAP_STANDIN);
    lib_ = platform::LoadLibraryByName("wpcap.dll");
    if (lib_) Entry<void (*)(int)>("vwt_fake_pcap_set_mode")(mode);
  }
  ~TStandIn() {
    if (lib_) platform::FreeLibraryHandle(lib_);
    platform::SetLibraryNameOverride("wpcap.dll", "");
  }
  bool Loaded() const { return lib_ != nullptr; }
  int Opens() const { return Entry<int (*)()>("vwt_fake_pcap_opens")(); }
  std::string LastFilter() const { return Entry<const char* (*)()>("vwt_fake_pcap_last_filter")(); }
  void Hide(const std::string& device) const {
    Entry<void (*)(const char*)>("vwt_fake_pcap_hide")(device.c_str());
  }

 private:
  template <typename F>
  F Entry(const char* name) const {
    return reinterpret_cast<F>(platform::GetProcAddressByName(lib_, name));
  }
  platform::LibHandle lib_ = nullptr;
};

std::string Request(const std::string& method, const std::string& path) {
  return method + " " + path + " HTTP/1.1\r\nHost: frames.example\r\n\r\n";
}

// Only GET requests, plain or in a PPPoE session, in any letter case, reach the callback; a
// PPPoE POST and a plain non-GET segment are left in the kernel.
TEST_P(CaptureLiveBothLibraries, KernelFilterPassesOnlyGetRequestsPlainAndInPppoe) {
  StartCapture();
  TPcapDispatcherThread* dispatcher = controller_->FindDispatcher(net_.ClientIf);
  ASSERT_NE(dispatcher, nullptr);
  TFrameWriter writer(net_.ClientIf);
  TFrameShape pppoe;
  pppoe.Pppoe = true;

  // Sent first, so that they would have been read before the requests below.
  ASSERT_TRUE(writer.Send(BuildFrame(Request("POST", "/pppoe-post"), pppoe)));
  ASSERT_TRUE(writer.Send(BuildFrame(Request("POST", "/plain-post"))));
  ASSERT_TRUE(writer.Send(BuildFrame(Request("HEAD", "/plain-head"))));
  ASSERT_TRUE(writer.Send(BuildFrame("GETS /no-blank HTTP/1.1\r\nHost: frames.example\r\n\r\n")));
  ASSERT_TRUE(writer.Send(BuildFrame(Request("GET", "/pppoe-get"), pppoe)));
  ASSERT_TRUE(writer.Send(BuildFrame(Request("gEt", "/plain-get"))));

  ASSERT_TRUE(ServeUntil([&] {
    return HistoryNode("frames.example", "/pppoe-get") &&
           HistoryNode("frames.example", "/plain-get");
  }));
  EXPECT_EQ(dispatcher->FramesDelivered, 2u);
  EXPECT_EQ(HistoryNode("frames.example", "/pppoe-post"), nullptr);
  EXPECT_EQ(HistoryNode("frames.example", "/plain-post"), nullptr);
}

// The stand-in library lacks pcap_create and its companions: the adapter is opened with
// pcap_open_live and captures. Where the request filter is refused it filters "tcp" and says so.
TEST_F(CaptureLive, LibraryWithoutTheNewerEntriesOpensWithOpenLiveAndStillCaptures) {
  const struct {
    const char* Name;
    int Mode;  // see pcap_standin.cpp
    std::string Filter;
    int FallbackLines;
  } cases[] = {
      {"RequestFilterTaken", 3, TPcapInitThread::RequestFilter, 0},
      {"RequestFilterRefused", 4, "tcp", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The controller loads the same library: its mode is set here before the walk.
    const TStandIn standin(c.Mode);
    ASSERT_TRUE(standin.Loaded());

    const int before = hub_.Count("request filter refused on ");
    StartCapture();
    EXPECT_EQ(controller_->pcap_create, nullptr);
    EXPECT_GE(standin.Opens(), 1);
    EXPECT_EQ(standin.LastFilter(), c.Filter);
    EXPECT_EQ(hub_.Count("request filter refused on " + net_.ClientIf + ", filtering tcp") - before,
              c.FallbackLines);

    const std::string path = std::string("/") + c.Name;
    ASSERT_TRUE(HttpGet(net_.ServerAddr, kHttpPort, "old.example", path));
    EXPECT_TRUE(ServeUntil([&] { return HistoryNode("old.example", path) != nullptr; }));

    {
      THangGuard guard(net_, 60s, "stopping the capture on the stand-in library");
      service_.reset();
    }
    service_ = std::make_unique<TServiceApp>();
    controller_ = dynamic_cast<TPcapInitThread*>(service_->CaptureController());
  }
}

// An adapter made while the capture runs is opened without a restart, and its requests are
// recorded; when it goes away it is no longer counted or listed, and the first one is untouched.
TEST_P(CaptureLiveBothLibraries, AdapterAddedWhileRunningIsWatchedAndOneRemovedIsDropped) {
  StartCapture();
  TPcapDispatcherThread* first = controller_->FindDispatcher(net_.ClientIf);
  ASSERT_NE(first, nullptr);
  const TPcapAdapterInfo* firstRecord = RecordAddress(net_.ClientIf);

  const std::string added = "vwtnew0", peer = "vwtnew1";
  const std::string addedAddr = "192.168.77.1", peerAddr = "192.168.77.2";
  // "ip -n NAMESPACE ARGS...": its exit status.
  const auto ip = [](const std::string& ns, std::vector<std::string> args) {
    args.insert(args.begin(), {"ip", "-n", ns});
    return testsupport::Run(args);
  };
  ASSERT_EQ(ip(net_.ClientNs, {"link", "add", added, "type", "veth", "peer", "name", peer,
                               "netns", net_.ServerNs}), 0);
  ASSERT_EQ(ip(net_.ClientNs, {"addr", "add", addedAddr + "/24", "dev", added}), 0);
  ASSERT_EQ(ip(net_.ServerNs, {"addr", "add", peerAddr + "/24", "dev", peer}), 0);
  ASSERT_EQ(ip(net_.ServerNs, {"link", "set", peer, "up"}), 0);
  ASSERT_EQ(ip(net_.ClientNs, {"link", "set", added, "up"}), 0);

  // Polled through the record, under the lock: the walk that opens the adapter appends its
  // dispatcher to a list that only the controller's thread may read meanwhile. The record is
  // appended after the dispatcher, so the list may be read once the record is there.
  ASSERT_TRUE(ServeUntil([&] {
    const std::optional<TPcapAdapterInfo> record = Record(added);
    return record && record->Opened && controller_->MonitoredCount == 2;
  })) << "the new adapter was not opened";
  const TPcapDispatcherThread* addedDispatcher = controller_->FindDispatcher(added);
  ASSERT_NE(addedDispatcher, nullptr);
  EXPECT_TRUE(addedDispatcher->Active);
  THttpServer second;
  ASSERT_TRUE(second.Start(net_.ServerNs, peerAddr, kHttpPort));
  // The first request may go out while the new peer still resolves its address; ask until one
  // is recorded.
  EXPECT_TRUE(ServeUntil([&] {
    HttpGet(peerAddr, kHttpPort, "new.example", "/on-the-new-adapter");
    ServeFor(300ms);
    return HistoryNode("new.example", "/on-the-new-adapter") != nullptr;
  }));
  second.Stop();

  ASSERT_EQ(ip(net_.ClientNs, {"link", "del", added}), 0);
  EXPECT_TRUE(ServeUntil([&] {
    return controller_->MonitoredCount == 1 && !RecordAddress(added);
  }));
  EXPECT_EQ(controller_->FindDispatcher(net_.ClientIf), first);
  EXPECT_TRUE(first->Active);
  EXPECT_EQ(RecordAddress(net_.ClientIf), firstRecord);
  ASSERT_TRUE(HttpGet(net_.ServerAddr, kHttpPort, "first.example", "/still"));
  EXPECT_TRUE(ServeUntil([&] { return HistoryNode("first.example", "/still") != nullptr; }));
}

// An adapter missing from one walk's device list while its dispatcher still reads it (as when
// it went away and came back before its read failed) is counted again in a later walk, with a
// record for the adapters report, and keeps its handle: nothing is opened twice.
TEST_F(CaptureLive, AdapterMissingFromOneWalkWhileStillReadIsKeptWithAFreshRecord) {
  const TStandIn standin(3);
  ASSERT_TRUE(standin.Loaded());
  StartCapture();
  TPcapDispatcherThread* dispatcher = controller_->FindDispatcher(net_.ClientIf);
  ASSERT_NE(dispatcher, nullptr);
  ASSERT_EQ(standin.Opens(), 1);

  // A rescan asked for while a walk runs is taken by that walk, which may have listed the
  // devices already: ask again until a walk has seen the change.
  const auto rescanUntil = [&](const std::function<bool()>& seen) {
    return ServeUntil([&] {
      if (seen()) return true;
      if (!controller_->RescanRequest) controller_->RescanRequest = true;
      return false;
    });
  };
  standin.Hide(net_.ClientIf);
  ASSERT_TRUE(rescanUntil([&] { return !RecordAddress(net_.ClientIf); }));
  EXPECT_EQ(controller_->MonitoredCount, 0);
  EXPECT_TRUE(dispatcher->Active);

  standin.Hide("");
  ASSERT_TRUE(rescanUntil([&] {
    return controller_->MonitoredCount == 1 && RecordAddress(net_.ClientIf);
  }));
  const std::optional<TPcapAdapterInfo> record = Record(net_.ClientIf);
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->Opened);
  EXPECT_EQ(record->Addresses.front(), net_.ClientAddr);
  EXPECT_EQ(standin.Opens(), 1);
  EXPECT_EQ(controller_->FindDispatcher(net_.ClientIf), dispatcher);

  ASSERT_TRUE(HttpGet(net_.ServerAddr, kHttpPort, "kept.example", "/same-handle"));
  EXPECT_TRUE(ServeUntil([&] { return HistoryNode("kept.example", "/same-handle") != nullptr; }));
  {
    THangGuard guard(net_, 60s, "stopping the capture on the stand-in library");
    service_.reset();
  }
}

// Requests sent while two bulk streams fill the adapter are all recorded: the bulk frames never
// leave the kernel.
TEST_P(CaptureLiveBothLibraries, GetRequestsDuringASaturatingBulkStreamAreRecorded) {
  constexpr int kSinkPort = 5001;
  THttpServer sink;  // takes the bulk streams
  ASSERT_TRUE(sink.Start(net_.ServerNs, net_.ServerAddr, kHttpPort + 8000, kSinkPort));
  StartCapture();
  // The bulk streams; they end also when an assertion ends the test early (a thread left
  // joinable would end the whole test program).
  struct TStreams {
    std::atomic<bool> Stop{false};
    std::vector<std::thread> Threads;
    void End() {
      Stop = true;
      for (std::thread& t : Threads)
        if (t.joinable()) t.join();
    }
    ~TStreams() { End(); }
  } streams;
  for (int i = 0; i < 2; ++i) {
    streams.Threads.emplace_back([&] {
      EnterNetns(net_.ClientNs);
      const int fd = ConnectTo(net_.ServerAddr, kSinkPort, 1);
      if (fd < 0) return;
      std::vector<char> chunk(256 * 1024, 'b');
      while (!streams.Stop) (void)!write(fd, chunk.data(), chunk.size());
      close(fd);
    });
  }
  ASSERT_TRUE(ServeUntil([&] { return sink.SinkBytes > 64ll * 1024 * 1024; }));

  constexpr int kRequests = 100;
  int answered = 0;
  for (int i = 0; i < kRequests; ++i)
    if (HttpGet(net_.ServerAddr, kHttpPort, "bulk.example", "/r" + std::to_string(i))) ++answered;
  const auto recorded = [&] {
    int n = 0;
    for (int i = 0; i < kRequests; ++i)
      if (HistoryNode("bulk.example", "/r" + std::to_string(i))) ++n;
    return n;
  };
  const bool all = ServeUntil([&] { return recorded() == kRequests; });
  streams.End();
  sink.Stop();
  EXPECT_EQ(answered, kRequests);
  EXPECT_TRUE(all) << recorded() << " of " << kRequests << " recorded";
}

// An ordinary user (a fixed uid, no capability) with the capture helper beside the program but
// without the right to capture: the capture library is the helper's, the adapter fails to open
// with the very text the system's libpcap gives in the same place, nothing is monitored, and the
// walk logs its failure as without a capture driver. The test runs a copy of itself as that user
// inside the client namespace, from a folder of its own with the capture library and helper beside
// it: the build folder may be out of that user's reach.
constexpr const char* kAsUserVariable = "VWT_TEST_CAPTURE_AS_USER";

void CaptureAsUserInside(const std::string& adapter) {
  ASSERT_NE(geteuid(), 0u);
  const std::string library =
      std::filesystem::path(platform::ModuleFileName()).parent_path() / "libvwt-wpcap.so";
  ASSERT_EQ(platform::LibraryCandidates("wpcap.dll").front(), library);
  platform::MarkUiThread();
  TRecordingHub hub(LOG_LEVEL_EVENTS);
  SetCaptureControllerFactory(NewPcapInitThread);
  {
    TServiceApp service;
    auto* controller = dynamic_cast<TPcapInitThread*>(service.CaptureController());
    ASSERT_NE(controller, nullptr);
    controller->Resume();
    std::optional<TPcapAdapterInfo> record;
    ASSERT_TRUE(ServeUntil([&] {
      std::lock_guard<std::mutex> guard(controller->Lock);
      for (const TPcapAdapterInfo* info : controller->AdapterInfos)
        if (info->Name == adapter && !info->ErrorText.empty()) record = *info;
      return controller->Started && record;
    }));
    EXPECT_TRUE(controller->Loaded);
    void* helpersLibrary = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(controller->LibraryHandle, helpersLibrary);
    if (helpersLibrary) dlclose(helpersLibrary);
    EXPECT_EQ(controller->MonitoredCount, 0);
    EXPECT_FALSE(record->Opened);
    EXPECT_TRUE(record->NoRight);
    {
      std::lock_guard<std::mutex> guard(controller->Lock);
      EXPECT_TRUE(controller->CaptureRightMissing());
    }
    EXPECT_GE(hub.Count("error1"), 1);

    char errbuf[PCAP_ERRBUF_SIZE] = {0};
    EXPECT_EQ(::pcap_open_live(adapter.c_str(), 65535, 0, TPcapInitThread::ReadTimeoutMs, errbuf),
              nullptr);
    EXPECT_EQ(record->ErrorText, errbuf);
    EXPECT_NE(record->ErrorText.find("permission"), std::string::npos) << record->ErrorText;
    controller->Terminate();
    controller->WaitFor();
  }
  SetCaptureControllerFactory(nullptr);
}

TEST(CaptureAsUser, WithoutTheRightTheHelpersLibraryReportsLibpcapsFailure) {
  if (const char* adapter = std::getenv(kAsUserVariable)) return CaptureAsUserInside(adapter);
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it creates network namespaces";
  namespace fs = std::filesystem;
  testsupport::TTempDir folder("user-bin");
  ASSERT_TRUE(folder.Made());
  const fs::path dir = folder.Path();
  fs::permissions(dir, fs::perms(0755));
  if (!testsupport::ReachableByOthers(dir))
    GTEST_SKIP() << "uid 4242 cannot enter " << dir << ", where this test's files would go";
  const fs::path test = platform::ModuleFileName();
  for (const fs::path& file : {test, fs::path(VWT_BIN_DIR "/libvwt-wpcap.so"),
                               fs::path(VWT_BIN_DIR "/vwt-capture-helper")})
    fs::copy_file(file, dir / file.filename());
  TVethPair net;
  std::string error;
  ASSERT_TRUE(net.Create(error)) << error;
  std::vector<std::string> environment = {std::string(kAsUserVariable) + "=" + net.ClientIf};
  if (std::string lsan = testsupport::LsanOptionsFor(dir); !lsan.empty())
    environment.push_back(lsan);
  THangGuard guard(net, 120s, "the capture run as an ordinary user");
  EXPECT_EQ(testsupport::Run({"ip", "netns", "exec", net.ClientNs, "setpriv", "--reuid=4242",
                              "--regid=4242", "--clear-groups", "--inh-caps=-all",
                              (dir / test.filename()).string(),
                              "--gtest_filter=CaptureAsUser.*"},
                             {.Environment = environment, .Quiet = false}),
            0);
}

}  // namespace
