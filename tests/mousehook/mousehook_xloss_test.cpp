// The mouse hook when its X server goes away while the program keeps running: the hook thread
// stops serving the dead connection (it neither spins nor crashes nor ends the process), it
// still ends when told, and once the library is freed Xlib's handler of broken connections is
// the one the program had before, so a later break of another connection does not call into
// the freed library.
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

// Last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

namespace {

using testsupport::Eventually;
using namespace std::chrono_literals;

constexpr auto kBound = 20s;  // a hang guard only

Display* brokenSeen = nullptr;
int RecordBrokenConnection(Display* dpy) {
  brokenSeen = dpy;
  return 0;
}
void GoOnAfterBreak(Display*, void*) {}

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
  const XIOErrorHandler before = XSetIOErrorHandler(RecordBrokenConnection);

  testsupport::TXvfb xvfb;
  VWT_REQUIRE_XVFB(xvfb);
  xvfb.ExportDisplay();
  // A connection of the program's own, which notices the break only when it next talks.
  Display* other = XOpenDisplay(xvfb.Display().c_str());
  ASSERT_NE(other, nullptr);
  XSetIOErrorExitHandler(other, GoOnAfterBreak, nullptr);

  auto thread = std::make_unique<TMouseHookThread>(false);
  const auto serve = [] { platform::ServeSynchronizeQueue(); };
  ASSERT_TRUE(Eventually([&] { return HasLine(hub, "VWTMouse started"); }, kBound, serve))
      << ::testing::PrintToString(hub.lines);

  xvfb.Stop();
  ASSERT_TRUE(Eventually([&] { return HasLine(hub, "MHk:the display connection broke"); },
                         kBound, serve))
      << ::testing::PrintToString(hub.lines);
  EXPECT_FALSE(thread->Finished());  // its loop waits on for the quit
  EXPECT_EQ(brokenSeen, nullptr);    // the hook's break stayed the hook's

  // The thread waits now: over half a second the process, whose own thread sleeps, uses next
  // to no processor time; a loop on the dead connection's descriptor would use all of it.
  const auto cpu = ProcessCpuTime();
  std::this_thread::sleep_for(500ms);
  serve();
  EXPECT_LT(ProcessCpuTime() - cpu, 100ms);

  // The main window's end: the quit, the stop of the hook on its dead connection, the library
  // freed.
  thread.reset();

  const XIOErrorHandler current = XSetIOErrorHandler(RecordBrokenConnection);
  ASSERT_EQ(current, RecordBrokenConnection) << "a handler of the freed library stayed installed";
  XSync(other, False);
  EXPECT_EQ(brokenSeen, other);
  XCloseDisplay(other);
  XSetIOErrorHandler(before);
}

}  // namespace
