// A private X server (Xvfb) for one test, and a window manager (openbox) and a notification area
// (trayer) on it.
//
// Usage (link vwt_testsupport, #include "support/xserver.h"):
//   testsupport::TXvfb x;                       // starts Xvfb on a free display, 1280x1024x24
//   VWT_REQUIRE_XVFB(x);                        // fails the test when Xvfb could not start
//   platform::X11Display d(x.Display());        // or x.ExportDisplay() for code using $DISPLAY
//   testsupport::TWindowManager wm(x.Display()); // optional: openbox, ready when Running()
//   testsupport::TTrayHost tray(x.Display());    // optional: a notification area (trayer)
// All are stopped (SIGTERM, then SIGKILL) and reaped in their destructors.
#pragma once

#include <string>

#include "support/childprocess.h"

namespace testsupport {

class TXvfb : public TChildProcess {
 public:
  // Starts Xvfb -displayfd ... -screen 0 <screen> -nolisten tcp -noreset and waits (at most
  // 30 s) until it reports its display.
  explicit TXvfb(const std::string& screen = "1280x1024x24");
  bool Started() const { return !display_.empty(); }
  // ":N", empty when the server did not start.
  const std::string& Display() const { return display_; }
  // Sets $DISPLAY to this server for the rest of the process.
  void ExportDisplay() const;

 private:
  std::string display_;
};

class TWindowManager : public TChildProcess {
 public:
  // Starts openbox on the display and waits (at most 30 s) until it manages the screen.
  explicit TWindowManager(const std::string& display);
  bool Running() const { return running_; }

 private:
  bool running_ = false;
};

class TTrayHost : public TChildProcess {
 public:
  // Starts trayer on the display and waits (at most 30 s) until it holds the notification area
  // (the _NET_SYSTEM_TRAY_S0 selection).
  explicit TTrayHost(const std::string& display);
  bool Running() const { return running_; }

 private:
  bool running_ = false;
};

}  // namespace testsupport

// Fails the calling test at once when the private X server is missing (Xvfb is installed by
// scripts/install-deps.sh, so this is an error, not a reason to skip).
#define VWT_REQUIRE_XVFB(x) \
  ASSERT_TRUE((x).Started()) << "Xvfb could not be started; run scripts/install-deps.sh"
