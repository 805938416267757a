// The mouse hook when its X server goes away while the program keeps running: the hook thread
// stops serving the dead connection (it neither spins nor crashes nor ends the process), and it
// still ends when told.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "platform/thread.h"
#include "support/eventually.h"
#include "support/recordinghub.h"
#include "support/xserver.h"
#include "ui/uMouseHookThread.h"

namespace {

using testsupport::Eventually;
using namespace std::chrono_literals;

constexpr auto kBound = 20s;  // a hang guard only

std::chrono::nanoseconds ProcessCpuTime() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

bool HasLine(const testsupport::TRecordingHub& hub, const std::string& line) {
  return std::find(hub.lines.begin(), hub.lines.end(), line) != hub.lines.end();
}

TEST(MouseHookConnection, AServerThatGoesAwayStopsTheHookAndTheProcessGoesOn) {
  platform::MarkUiThread();
  testsupport::TRecordingHub hub(LOG_BIT_MOUSE);
  testsupport::THubInstalled installed(hub);

  testsupport::TXvfb xvfb;
  VWT_REQUIRE_XVFB(xvfb);
  xvfb.ExportDisplay();

  auto thread = std::make_unique<TMouseHookThread>(false);
  const auto serve = [] { platform::ServeSynchronizeQueue(); };
  ASSERT_TRUE(Eventually([&] { return HasLine(hub, "VWTMouse started"); }, kBound, serve))
      << ::testing::PrintToString(hub.lines);

  xvfb.Stop();
  ASSERT_TRUE(Eventually([&] { return HasLine(hub, "MHk:the display connection broke"); },
                         kBound, serve))
      << ::testing::PrintToString(hub.lines);
  EXPECT_FALSE(thread->Finished());  // its loop waits on for the quit

  // The thread waits now: over half a second, this thread mostly asleep between serving its
  // calls, the process uses next to no processor time; a loop on the dead connection's
  // descriptor would use all of it (and report the break again and again).
  const auto cpu = ProcessCpuTime();
  for (const auto until = std::chrono::steady_clock::now() + 500ms;
       std::chrono::steady_clock::now() < until;) {
    serve();
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_LT(ProcessCpuTime() - cpu, 100ms);
  EXPECT_EQ(std::count(hub.lines.begin(), hub.lines.end(), "MHk:the display connection broke"), 1);

  // The main window's end: the quit, the stop of the hook on its dead connection, the library
  // freed.
  thread.reset();
}

}  // namespace
