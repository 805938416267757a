// Stand-ins for the mouse-hook library, one per build flag:
//   STANDIN_NOSTART    offers StopMouseHook but not StartMouseHook;
//   STANDIN_FAILSTART  a start that answers 0;
//   STANDIN_STARTS     a start that hands one line to the log callback and answers 1.
// Each counts the calls it gets; a test that keeps the library loaded reads the counters (from
// its own thread while the hook thread calls: they are atomic).
#include <atomic>
#include <cstdint>

extern "C" {
using TLogProc = void (*)(const char*);
using TMouseProc = int32_t (*)(int32_t, uint32_t, uint32_t);

__attribute__((visibility("default"))) std::atomic<int> StandInStartCalls{0};
__attribute__((visibility("default"))) std::atomic<int> StandInStopCalls{0};

#ifndef STANDIN_NOSTART
__attribute__((visibility("default"))) int32_t StartMouseHook(TLogProc Log, TMouseProc) {
  ++StandInStartCalls;
#ifdef STANDIN_STARTS
  Log("stand-in watching");
  return 1;
#else
  (void)Log;
  return 0;
#endif
}
#endif

__attribute__((visibility("default"))) void StopMouseHook() { ++StandInStopCalls; }
}
