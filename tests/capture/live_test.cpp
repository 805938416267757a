// Live capture on a veth adapter in a private network namespace: real GET requests reach the
// catalogue service, the adapter walk keeps and reuses what it should, and the capture stops
// with the adapter idle. Needs root (CI runs as root); skipped otherwise.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "liveCapture.h"

namespace {

// Sets or clears one capability in the calling thread's effective set (capabilities belong to
// threads; threads started afterwards inherit the set).
bool SetEffectiveCapability(int cap, bool on) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  const uint32_t bit = 1u << (cap % 32);
  if (on)
    data[cap / 32].effective |= bit;
  else
    data[cap / 32].effective &= ~bit;
  return syscall(SYS_capset, &header, data) == 0;
}

TEST_F(CaptureLive, GetRequestsReachTheCatalogueAndTheIdleCaptureStops) {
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
    const std::optional<TPcapAdapterInfo> any = Record("any");
    ASSERT_TRUE(any);  // listed, never opened
    EXPECT_FALSE(any->HasAddresses);
    EXPECT_FALSE(any->Opened);
    EXPECT_TRUE(any->ErrorText.empty());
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
  EXPECT_NE(site->Counters.LastAcc.wYear, 0);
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

TEST_F(CaptureLive, WalkKeepsTheServedAdapterAndReusesItsDispatcherAfterAFailure) {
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

// Without the right to open packet sockets the adapter is listed with the library's error text,
// nothing is monitored, and the capture still stops.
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
  EXPECT_NE(veth->ErrorText.find("permission"), std::string::npos) << veth->ErrorText;
  EXPECT_EQ(controller_->MonitoredCount, 0);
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
  const bool added = RunQuiet({"ip", "netns", "add", ended}) == 0 &&
                     RunQuiet({"ip", "netns", "add", living}) == 0;
  bool made = false, endedGone = false, livingKept = false;
  std::string error;
  if (added) {
    TVethPair net;
    made = net.Create(error);
    endedGone = !exists(ended);
    livingKept = exists(living);
  }
  RunQuiet({"ip", "netns", "del", ended});
  RunQuiet({"ip", "netns", "del", living});
  ASSERT_TRUE(added);
  EXPECT_TRUE(made) << error;
  EXPECT_TRUE(endedGone);
  EXPECT_TRUE(livingKept);
}

}  // namespace
