// Connections to the X server are opened one at a time in the process: the window walk's and
// the mouse-hook library's, which the browser opener and the hook thread open at the same time.
// This test program puts its own xcb_connect in front of libxcb's (it exports it, so the library
// loaded at run time binds to it too) and looks, at each call, whether the display-opening lock
// is held.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "platform/threadqueue.h"
#include "platform/x11windows.h"
#include "support/xserver.h"
#include "mousehook/VwtMouse.h"

namespace {

std::mutex recordLock;
int connects = 0;          // calls of xcb_connect
int connectsUnlocked = 0;  // those made while the display-opening lock was free

// Whether another thread could take the lock now (the caller may hold it itself).
bool LockIsFree() {
  return std::async(std::launch::async, [] {
           std::unique_lock<std::mutex> lock(platform::DisplayOpeningLock(), std::try_to_lock);
           return lock.owns_lock();
         }).get();
}

}  // namespace

extern "C" xcb_connection_t* xcb_connect(const char* displayname, int* screenp) {
  using TConnect = xcb_connection_t* (*)(const char*, int*);
  static const auto real = reinterpret_cast<TConnect>(dlsym(RTLD_NEXT, "xcb_connect"));
  const bool unlocked = LockIsFree();
  {
    std::lock_guard<std::mutex> lock(recordLock);
    ++connects;
    if (unlocked) ++connectsUnlocked;
  }
  return real(displayname, screenp);
}

namespace {

void NoLog(const char*) {}
int32_t NoMouse(int32_t, uint32_t, uint32_t) { return 0; }

TEST(DisplayOpeningTest, EveryConnectionOpensUnderTheLock) {
  testsupport::TXvfb xvfb;
  VWT_REQUIRE_XVFB(xvfb);
  xvfb.ExportDisplay();
  struct Case {
    const char* name;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"the window walk",
       [] {
         platform::X11Display display;
         EXPECT_TRUE(display.Connected());
       }},
      {"the mouse-hook library",
       [] {
         void* lib = dlopen(VWT_BIN_DIR "/libVwtMouse.so", RTLD_NOW);
         ASSERT_NE(lib, nullptr) << dlerror();
         auto start = reinterpret_cast<decltype(&StartMouseHook)>(
             dlsym(lib, "StartMouseHook"));
         auto stop =
             reinterpret_cast<decltype(&StopMouseHook)>(dlsym(lib, "StopMouseHook"));
         ASSERT_TRUE(start && stop);
         // The hook runs on a thread with a message queue, as on the program's hook thread.
         platform::TThreadMessageQueue queue;
         queue.Attach();
         EXPECT_NE(start(NoLog, NoMouse), 0);
         stop();
         queue.Detach();
         dlclose(lib);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(recordLock);
      connects = connectsUnlocked = 0;
    }
    c.open();
    std::lock_guard<std::mutex> lock(recordLock);
    EXPECT_GE(connects, 1);
    EXPECT_EQ(connectsUnlocked, 0);
  }
}

}  // namespace
