// TThread life cycle and synchronous calls onto the user-interface thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/thread.h"
#include "support/eventually.h"

using namespace std::chrono_literals;
using testsupport::Eventually;

namespace {

// The threads this process has now.
long ThreadCount() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                       std::filesystem::directory_iterator());
}

// Runs a function as its Execute.
class TFuncThread : public platform::TThread {
 public:
  TFuncThread(bool suspended, std::function<void(TFuncThread&)> body)
      : TThread(suspended), body_(std::move(body)) {
    AfterConstruction();
  }
  ~TFuncThread() override {
    Terminate();
    WaitFor();
  }
  using TThread::Synchronize;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(TFuncThread&)> body_;
};

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::MarkUiThread(); }
  void TearDown() override { platform::SetSynchronizeWakeup({}); }
};

TEST_F(ThreadTest, SuspendedThreadRunsOnlyAfterResume) {
  std::atomic<bool> ran{false}, release{false};
  const long threads = ThreadCount();
  TFuncThread t(true, [&](TFuncThread&) {
    ran = true;
    while (!release) std::this_thread::sleep_for(1ms);
  });
  // No thread exists that could run it. (A thread an earlier test joined may still be leaving
  // the list, so the count can only be compared as "no more than".)
  EXPECT_LE(ThreadCount(), threads);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(t.Suspended());
  t.Resume();
  t.Resume();  // a second Resume does nothing
  ASSERT_TRUE(Eventually([&] { return ran.load(); }));
  EXPECT_LE(ThreadCount(), threads + 1);
  release = true;
  t.WaitFor();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(t.Finished());
  EXPECT_FALSE(t.Suspended());
}

TEST_F(ThreadTest, ThreadCreatedRunningStartsByItself) {
  std::atomic<bool> ran{false};
  TFuncThread t(false, [&](TFuncThread& self) {
    ran = true;
    self.SetReturnValue(7);
  });
  EXPECT_EQ(t.WaitFor(), 7u);
  EXPECT_TRUE(ran);
}

TEST_F(ThreadTest, WorkerSeesTerminateAndWaitForReturns) {
  std::atomic<bool> looping{false};
  TFuncThread t(false, [&](TFuncThread& self) {
    while (!self.Terminated()) {
      looping = true;
      std::this_thread::sleep_for(1ms);
    }
    self.SetReturnValue(3);
  });
  ASSERT_TRUE(Eventually([&] { return looping.load(); }));
  EXPECT_FALSE(t.Finished());
  t.Terminate();
  EXPECT_TRUE(t.Terminated());
  EXPECT_EQ(t.WaitFor(), 3u);
  EXPECT_EQ(t.WaitFor(), 3u);  // waiting again is harmless
}

TEST_F(ThreadTest, WaitForOnNeverResumedThreadReturnsAtOnce) {
  TFuncThread t(true, [](TFuncThread&) { FAIL() << "never resumed, must not run"; });
  t.Terminate();
  EXPECT_EQ(t.WaitFor(), 0u);
  EXPECT_FALSE(t.Finished());
}

TEST_F(ThreadTest, WaitForOnUiThreadServesSynchronize) {
  // The worker keeps making synchronous calls; the UI thread waits for it without serving the
  // queue itself. Without WaitFor serving, this deadlocks.
  std::atomic<int> calls{0};
  std::thread::id callThread;
  std::atomic<bool> firstQueued{false};
  platform::SetSynchronizeWakeup([&] { firstQueued = true; });
  TFuncThread t(false, [&](TFuncThread& self) {
    while (!self.Terminated())
      self.Synchronize([&] {
        callThread = std::this_thread::get_id();
        ++calls;
      });
  });
  ASSERT_TRUE(Eventually([&] { return firstQueued.load(); }));
  t.Terminate();
  t.WaitFor();
  EXPECT_GE(calls.load(), 1);
  EXPECT_EQ(callThread, std::this_thread::get_id());
}

TEST_F(ThreadTest, SynchronizeBlocksUntilServedAndRethrows) {
  std::atomic<int> wakeups{0};
  platform::SetSynchronizeWakeup([&] { ++wakeups; });
  std::atomic<int> step{0};
  std::atomic<int> stepAfterFirstCall{-1};
  std::atomic<bool> caught{false};
  TFuncThread t(false, [&](TFuncThread& self) {
    self.Synchronize([&] { step = 1; });
    stepAfterFirstCall = step.load();  // the call has run on the UI thread by now
    step = 2;
    try {
      self.Synchronize([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
  });
  ASSERT_TRUE(Eventually([&] { return wakeups >= 1; }));
  int served = 0;
  ASSERT_TRUE(Eventually([&] { return t.Finished(); }, std::chrono::seconds(20),
                         [&] { served += platform::ServeSynchronizeQueue(); }));
  t.WaitFor();
  EXPECT_EQ(served, 2);
  EXPECT_EQ(wakeups, 2);
  EXPECT_EQ(stepAfterFirstCall, 1);
  EXPECT_EQ(step, 2);
  EXPECT_TRUE(caught);
}

TEST_F(ThreadTest, SynchronizeOnUiThreadRunsAtOnce) {
  EXPECT_TRUE(platform::IsUiThread());
  bool ran = false;
  TFuncThread t(true, [](TFuncThread&) {});
  t.Synchronize([&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(platform::ServeSynchronizeQueue(), 0);
}

TEST_F(ThreadTest, IsUiThreadIsFalseOnAWorker) {
  std::atomic<bool> onUi{true};
  TFuncThread t(false, [&](TFuncThread&) { onUi = platform::IsUiThread(); });
  t.WaitFor();
  EXPECT_FALSE(onUi);
}

TEST_F(ThreadTest, ExceptionEscapingExecuteOnlyEndsTheThread) {
  TFuncThread t(false, [](TFuncThread&) { throw std::runtime_error("escaped"); });
  t.WaitFor();
  EXPECT_TRUE(t.Finished());
}

// Makes every new thread ask for more stack than the machine can give, so that starting one
// fails; puts the old default back at the end of the scope.
class NoThreadsCanStart {
 public:
  NoThreadsCanStart() {
    pthread_getattr_default_np(&old_);
    pthread_attr_t huge;
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, size_t{1} << 46);
    pthread_setattr_default_np(&huge);
    pthread_attr_destroy(&huge);
  }
  ~NoThreadsCanStart() {
    pthread_setattr_default_np(&old_);
    pthread_attr_destroy(&old_);
  }

 private:
  pthread_attr_t old_;
};

// A thread that cannot be started reports so, and its object can still be waited for and
// destroyed (nothing waits for a thread that never ran).
TEST_F(ThreadTest, ThreadThatCannotStartLeavesNothingToWaitFor) {
  NoThreadsCanStart noThreads;
  EXPECT_THROW(TFuncThread(false, [](TFuncThread&) {}), std::system_error);
  TFuncThread t(true, [](TFuncThread&) {});
  EXPECT_THROW(t.Resume(), std::system_error);
  EXPECT_TRUE(t.Suspended());
  EXPECT_EQ(t.WaitFor(), 0u);
}

// Deleting a thread that still runs stops it first (the derived destructor's Terminate and
// WaitFor, as every thread class here does).
TEST_F(ThreadTest, DestroyingARunningThreadStopsIt) {
  std::atomic<bool> looping{false}, left{false};
  auto* t = new TFuncThread(false, [&](TFuncThread& self) {
    while (!self.Terminated()) {
      looping = true;
      std::this_thread::sleep_for(1ms);
    }
    left = true;
  });
  ASSERT_TRUE(Eventually([&] { return looping.load(); }));
  delete t;
  EXPECT_TRUE(left);
}

}  // namespace
