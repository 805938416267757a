// The log gate, the deferred-call queue and the hub that lower layers reach.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "core/hub.h"
#include "support/recordinghub.h"
#include "support/rowtext.h"

namespace {

// ---- log gate -------------------------------------------------------------------------------

struct GateRow {
  // mask is the log mask; the four flags say whether the gate opens for the events level, the
  // detail level, the HTTP bit and the mouse bit.
  int mask;
  bool level1, level2, bit16, bit32;
};

void PrintTo(const GateRow& r, std::ostream* os) { *os << "mask " << r.mask; }

class CoreLogGate : public ::testing::TestWithParam<GateRow> {};

TEST_P(CoreLogGate, KindsAgainstMask) {
  const GateRow& r = GetParam();
  EXPECT_EQ(LogGateOpen(r.mask, LOG_LEVEL_EVENTS), r.level1) << "mask " << r.mask;
  EXPECT_EQ(LogGateOpen(r.mask, LOG_LEVEL_DETAIL), r.level2) << "mask " << r.mask;
  EXPECT_EQ(LogGateOpen(r.mask, LOG_BIT_HTTP), r.bit16) << "mask " << r.mask;
  EXPECT_EQ(LogGateOpen(r.mask, LOG_BIT_MOUSE), r.bit32) << "mask " << r.mask;
}

// Levels open once the mask reaches them: mask 1 opens events, and 2 opens detail as well. The
// HTTP and mouse kinds open only when their own bit is set, so 32 opens mouse but not HTTP, and 48
// opens both. Masks 16 and 32 also open both levels.
INSTANTIATE_TEST_SUITE_P(Table, CoreLogGate,
                         ::testing::Values(GateRow{0, false, false, false, false},
                                           GateRow{1, true, false, false, false},
                                           GateRow{2, true, true, false, false},
                                           GateRow{16, true, true, true, false},
                                           GateRow{32, true, true, false, true},
                                           GateRow{48, true, true, true, true}));

// Kinds outside the table compare as signed numbers: 17 opens at mask 17 but not at 16, and a
// negative mask opens nothing for kind 1.
TEST(CoreLogGate, OtherKindsAreSignedLevels) {
  EXPECT_TRUE(LogGateOpen(17, 17));
  EXPECT_FALSE(LogGateOpen(16, 17));
  EXPECT_FALSE(LogGateOpen(-1, 1));
}

// ---- the deferred-call queue ----------------------------------------------------------------

// A queue wired to a message loop of its own, as the main window wires it to its window.
class CoreDeferredCalls : public ::testing::Test {
 protected:
  // Delivers one posted message; false when none is waiting.
  bool DeliverOne() {
    // messages_ counts messages posted and not yet delivered; each delivery runs at most one call.
    if (messages_ == 0) return false;
    --messages_;
    queue_.ExecuteOne();
    return true;
  }
  void DeliverAll() {
    // guard ends the loop after 1000 deliveries, in case calls keep posting more.
    for (int guard = 0; guard < 1000 && DeliverOne(); ++guard) {
    }
  }
  std::function<void(intptr_t)> Record(const std::string& name) {
    // Each entry is the name and the parameter, such as "a:1", so order and parameters are checked
    // together.
    return [this, name](intptr_t p) { ran_.push_back(name + ":" + std::to_string(p)); };
  }

  int messages_ = 0;
  // messages_ is declared before queue_, so it is initialised before the queue whose callback
  // increments it.
  TDeferredCallQueue queue_{[this] { ++messages_; }};
  std::vector<std::string> ran_;
};

TEST_F(CoreDeferredCalls, RunInOrderOnePerMessage) {
  queue_.PostProcDelayed(1, Record("a"));
  queue_.PostProcDelayed(2, Record("b"));
  // Each post raises exactly one message.
  EXPECT_EQ(messages_, 2);
  EXPECT_TRUE(ran_.empty()) << "posting runs nothing";
  ASSERT_TRUE(DeliverOne());
  EXPECT_EQ(ran_, (std::vector<std::string>{"a:1"}));
  ASSERT_TRUE(DeliverOne());
  EXPECT_EQ(ran_, (std::vector<std::string>{"a:1", "b:2"}));
  EXPECT_EQ(queue_.Count(), 0u);
}

TEST_F(CoreDeferredCalls, CallPostedFromACallRunsAfterTheOnesBefore) {
  queue_.PostProcDelayed(1, [this](intptr_t) {
    ran_.push_back("outer");
    // This call is posted while the outer one runs, so it goes behind "second" and "third", which
    // were already queued.
    queue_.PostProcDelayed(9, Record("inner"));
  });
  queue_.PostProcDelayed(2, Record("second"));
  queue_.PostProcDelayed(3, Record("third"));
  DeliverAll();
  EXPECT_EQ(ran_, (std::vector<std::string>{"outer", "second:2", "third:3", "inner:9"}));
}

TEST_F(CoreDeferredCalls, EmptyQueueMessageDoesNothing) {
  // ExecuteOne returns false when nothing is queued, so a stray message does nothing.
  EXPECT_FALSE(queue_.ExecuteOne());
  queue_.PostProcDelayed(1, Record("a"));
  EXPECT_TRUE(queue_.ExecuteOne());
  // The same message arriving twice cannot run the call twice.
  EXPECT_FALSE(queue_.ExecuteOne());
  EXPECT_EQ(ran_, (std::vector<std::string>{"a:1"}));
}

TEST_F(CoreDeferredCalls, HolderWithoutCodeIsDroppedWithoutACall) {
  // A holder with no code is still queued and returned, with its parameter stored.
  TProcedureHolder* h = queue_.PostProcDelayed(5, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->Param, 5);
  queue_.PostProcDelayed(6, Record("b"));
  ASSERT_TRUE(DeliverOne());
  // The first delivery removes that holder without running anything, and "b" is still waiting.
  EXPECT_TRUE(ran_.empty());
  EXPECT_EQ(queue_.Count(), 1u);
  ASSERT_TRUE(DeliverOne());
  EXPECT_EQ(ran_, (std::vector<std::string>{"b:6"}));
}

TEST_F(CoreDeferredCalls, PendingCallsAreNotRunWhenTheQueueGoes) {
  int runs = 0;
  {
    // With a null notifier, posting still works, and destroying the queue discards the pending
    // call without running it.
    TDeferredCallQueue q{nullptr};
    q.PostProcDelayed(0, [&runs](intptr_t) { ++runs; });
  }
  EXPECT_EQ(runs, 0);
}

// ---- the installed hub ----------------------------------------------------------------------

TEST(CoreHub, SilentUntilInstalledAndAfterRemoval) {
  // Removing any hub first keeps this test independent of hubs left by other tests. The silent hub
  // has mask 0, answers IDOK and drops log lines, messages and posted calls.
  InstallHub(nullptr);
  EXPECT_EQ(Hub().LogMask(), 0);
  EXPECT_FALSE(Hub().LogEnabled(LOG_LEVEL_EVENTS));
  EXPECT_EQ(Hub().MsgBox("t", "c", MB_OK), IDOK);
  bool ran = false;
  // The silent hub still returns a holder, but the call never runs.
  EXPECT_NE(Hub().PostProcDelayed(0, [&ran](intptr_t) { ran = true; }), nullptr);
  Hub().AddLogLine("nowhere");
  Hub().ShowMessage("nothing");
  EXPECT_FALSE(ran);

  // Mask 16 opens the HTTP bit and both levels but not the mouse bit, as in the gate table.
  testsupport::TRecordingHub hub(16);
  InstallHub(&hub);
  EXPECT_EQ(&Hub(), &hub);
  EXPECT_TRUE(Hub().LogEnabled(LOG_BIT_HTTP));
  EXPECT_TRUE(Hub().LogEnabled(LOG_LEVEL_DETAIL));
  EXPECT_FALSE(Hub().LogEnabled(LOG_BIT_MOUSE));
  InstallHub(nullptr);
  // After removal, Hub() returns a different object again, with mask 0.
  EXPECT_NE(&Hub(), &hub);
  EXPECT_EQ(Hub().LogMask(), 0);
}

}  // namespace
