// A thread's message queue: the quit and wake-up other threads post, and the event sources a
// library adds on the thread that waits, served on that thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/eventwait.h"
#include "platform/threadqueue.h"

namespace {

using platform::TThreadMessageQueue;

// The quit or wake-up posted by another thread ends a wait that has nothing else to do; a quit
// stays: every later call answers 0 at once.
TEST(ThreadQueue, QuitAndWakeFromAnotherThread) {
  TThreadMessageQueue q;
  std::thread waker([&] { q.Wake(); });
  EXPECT_EQ(q.GetMessage(), 1);
  waker.join();
  std::thread quitter([&] { q.PostQuit(); });
  EXPECT_EQ(q.GetMessage(), 0);
  quitter.join();
  EXPECT_EQ(q.GetMessage(), 0);
}

// A source is served on the waiting thread whenever its descriptor is readable, until it is
// removed (also from inside its own serving); a thread without a queue gets no source.
TEST(ThreadQueue, SourcesAreServedOnTheWaitingThread) {
  struct TSource {
    platform::TWakeEvent ready;
    std::vector<std::thread::id> servedOn;
    bool removeWhenServed = false;
    TThreadMessageQueue* queue = nullptr;
  } source;
  const auto serve = [](void* context) {
    auto* s = static_cast<TSource*>(context);
    s->ready.Clear();
    s->servedOn.push_back(std::this_thread::get_id());
    if (s->removeWhenServed) VwtThreadRemoveEventSource(s->ready.Fd());
    s->queue->Wake();  // so the test's GetMessage returns after each serving
  };

  EXPECT_EQ(VwtThreadAddEventSource(source.ready.Fd(), serve, &source), 0);  // no queue here

  std::atomic<int> step{0};
  std::thread owner([&] {
    TThreadMessageQueue q;
    source.queue = &q;
    q.Attach();
    EXPECT_EQ(VwtThreadAddEventSource(source.ready.Fd(), serve, &source), 1);
    step = 1;
    EXPECT_EQ(q.GetMessage(), 1);  // served once
    source.removeWhenServed = true;
    step = 2;
    EXPECT_EQ(q.GetMessage(), 1);  // served again, and removed
    step = 3;
    EXPECT_EQ(q.GetMessage(), 0);  // the raised descriptor is no longer looked at
    q.Detach();
  });
  while (step != 1) std::this_thread::yield();
  source.ready.Signal();
  while (step != 2) std::this_thread::yield();
  source.ready.Signal();
  while (step != 3) std::this_thread::yield();
  source.ready.Signal();  // not served: the source is gone
  source.queue->PostQuit();
  owner.join();
  ASSERT_EQ(source.servedOn.size(), 2u);
  EXPECT_NE(source.servedOn[0], std::this_thread::get_id());
  EXPECT_EQ(source.servedOn[0], source.servedOn[1]);
}

}  // namespace
