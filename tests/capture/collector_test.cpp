// The collector's queue, its hand-over to the catalogue service, and its behaviour once it has
// been told to stop.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "capture/uPcapCollectorThread.h"
#include "catalogue/uServiceApp.h"
#include "captureTestSupport.h"

namespace {

R_HTTPdecoded Request(const std::string& host, const std::string& resource,
                      const std::string& referer = "") {
  R_HTTPdecoded r;
  r.HostFound = true;
  r.Host = host;
  r.Resource = resource;
  r.Referer = referer;
  return r;
}

// The active history nodes of the service, newest first, as "host resource".
std::vector<std::string> History(const TServiceApp& service) {
  std::vector<std::string> out;
  for (const TVisitedSite* n = service.HistoryHead(); n; n = n->Next)
    if (n->Active) out.push_back(n->Host + " " + n->Resource);
  return out;
}

class CaptureCollector : public testing::Test {
 protected:
  void SetUp() override { platform::MarkUiThread(); }
  TRecordingHub hub{LOG_LEVEL_EVENTS};
  TServiceApp service;
  TPcapCollectorThread collector{true, &service};
};

TEST_F(CaptureCollector, BurstOfSevenGrowsTheQueueByFiveAndTheDrainKeepsItsLength) {
  EXPECT_EQ(collector.Queue.size(), 1u);
  const size_t expectedLength[] = {1, 6, 6, 6, 6, 6, 11};
  for (int i = 0; i < 7; ++i) {
    collector.Enqueue(Request("h" + std::to_string(i) + ".example", "/p", "http://ref/"));
    EXPECT_EQ(collector.QueueCount, i + 1);
    EXPECT_EQ(collector.Queue.size(), expectedLength[i]) << "after request " << i + 1;
  }
  collector.Drain();
  EXPECT_EQ(collector.QueueCount, 0);
  EXPECT_EQ(collector.Queue.size(), 11u);
  // Recorded oldest first, so the last request is the newest history node.
  const std::vector<std::string> history = History(service);
  ASSERT_EQ(history.size(), 7u);
  EXPECT_EQ(history.front(), "h6.example /p");
  EXPECT_EQ(history.back(), "h0.example /p");
  EXPECT_EQ(service.HistoryHead()->Referer, "http://ref/");

  // The slots are reused: a second burst does not grow the queue again.
  for (int i = 0; i < 3; ++i) collector.Enqueue(Request("again.example", "/"));
  EXPECT_EQ(collector.Queue.size(), 11u);
  collector.Drain();
  EXPECT_EQ(service.HistoryHead()->Counters.AccCnt, 3u);
}

TEST(CaptureCollectorLog, QueuedLinesShownOnlyWhenTheGateIsOpen) {
  platform::MarkUiThread();
  const struct {
    int Mask;
    bool Shown;
  } cases[] = {{0, false}, {LOG_LEVEL_EVENTS, true}, {LOG_LEVEL_DETAIL, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mask);
    TRecordingHub hub(c.Mask);
    TServiceApp service;
    TPcapCollectorThread collector(true, &service);
    collector.AddLogLine("tx:first");
    collector.AddLogLine("tx:second");
    collector.Drain();
    EXPECT_TRUE(collector.LogLines.empty());  // discarded whatever the gate said
    const std::vector<std::string> shown = {"tx:first", "tx:second"};
    EXPECT_EQ(hub.Lines(), c.Shown ? shown : std::vector<std::string>());
    collector.Drain();
    EXPECT_EQ(hub.Lines().size(), c.Shown ? 2u : 0u);  // shown once
  }
}

TEST_F(CaptureCollector, NothingIsQueuedOrRecordedAfterTermination) {
  collector.Enqueue(Request("before.example", "/"));
  collector.AddLogLine("before");
  collector.Terminate();
  collector.Enqueue(Request("after.example", "/"));
  collector.AddLogLine("after");
  EXPECT_EQ(collector.QueueCount, 1);
  EXPECT_EQ(collector.LogLines, std::vector<std::string>{"before"});
  collector.Drain();  // at shut-down the queue is not handed on
  EXPECT_TRUE(History(service).empty());
  EXPECT_TRUE(hub.Lines().empty());
}

// The running thread hands requests queued by another thread to the service, and stops
// while a producer keeps queueing.
TEST_F(CaptureCollector, RunningCollectorRecordsAndStopsUnderLoad) {
  collector.Resume();
  std::atomic<bool> stop{false};
  std::atomic<int> offered{0};
  std::thread producer([&] {
    while (!stop) {
      collector.Enqueue(Request("busy.example", "/page"));
      collector.AddLogLine("tx:busy");
      ++offered;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_TRUE(ServeUntil([&] {
    return service.HistoryHead()->Active && service.HistoryHead()->Counters.AccCnt >= 20;
  }));
  EXPECT_EQ(History(service), std::vector<std::string>{"busy.example /page"});
  EXPECT_GE(hub.Count("tx:busy"), 1);

  collector.Terminate();
  collector.WaitFor();  // serves the drain the thread may be waiting in; must return
  EXPECT_TRUE(collector.Finished());
  // The thread has ended, so nothing more can be queued: whatever is still waiting is served
  // now, and none of it may record.
  const uint32_t recorded = service.HistoryHead()->Counters.AccCnt;
  platform::ServeSynchronizeQueue();
  EXPECT_EQ(service.HistoryHead()->Counters.AccCnt, recorded);  // nothing after the stop
  stop = true;
  producer.join();
  EXPECT_GT(offered.load(), 0);
}

}  // namespace
