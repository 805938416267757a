// Waits without naps: the wake-up stays raised until cleared, a wait on several descriptors says
// which are ready, and the adapter-change watch hears of an adapter removed and made again in a
// private network namespace (root only).
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "platform/eventwait.h"
#include "support/netns.h"

namespace {

TEST(WakeEvent, StaysRaisedUntilClearedAndWakesAWaiterOnAnotherThread) {
  platform::TWakeEvent wake;
  ASSERT_GE(wake.Fd(), 0);
  EXPECT_FALSE(wake.Wait(0));
  wake.Signal();
  wake.Signal();
  EXPECT_TRUE(wake.Wait(0));
  EXPECT_TRUE(wake.Wait(0));  // a wait does not lower it
  wake.Clear();                // one clear lowers it, however often it was raised
  EXPECT_FALSE(wake.Wait(0));

  std::thread raiser([&] { wake.Signal(); });
  EXPECT_TRUE(wake.Wait(-1));  // returns only once raised
  raiser.join();
}

TEST(WaitReadable, SaysWhichDescriptorsAreReadyAndLeavesOutNegativeOnes) {
  platform::TWakeEvent a, b;
  b.Signal();
  const int fds[] = {a.Fd(), -1, b.Fd()};
  bool ready[3] = {true, true, false};
  EXPECT_EQ(platform::WaitReadable(fds, 3, 0, ready), 1);
  EXPECT_FALSE(ready[0]);
  EXPECT_FALSE(ready[1]);
  EXPECT_TRUE(ready[2]);
  b.Clear();
  EXPECT_EQ(platform::WaitReadable(fds, 3, 10, ready), 0);  // the time-out ends it
  EXPECT_FALSE(ready[2]);
}

// Made in the namespace of the thread that builds it: the pair's client namespace.
TEST(AdapterChangeWatch, ReportsAnAdapterRemovedAndMadeAgain) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: it creates network namespaces";
  TVethPair net;
  std::string error;
  ASSERT_TRUE(net.Create(error)) << error;
  ASSERT_TRUE(net.EnterClient());
  platform::TAdapterChangeWatch watch;
  net.LeaveClient();
  ASSERT_GE(watch.Fd(), 0);
  watch.TakeChanges();  // the kernel may still report the pair's start

  const auto changed = [&] {
    const int fd = watch.Fd();
    return platform::WaitReadable(&fd, 1, 20000) == 1 && watch.TakeChanges();
  };
  ASSERT_TRUE(net.RemovePair());
  EXPECT_TRUE(changed());
  watch.TakeChanges();
  ASSERT_TRUE(net.AddPair(error)) << error;
  EXPECT_TRUE(changed());
}

}  // namespace
