// Plain top-level windows for tests, made with xcb on an own connection (so they belong to a
// client other than the code under test).
//
// Usage (link vwt_testsupport, #include "support/testwindows.h"):
//   testsupport::TXvfb x;  VWT_REQUIRE_XVFB(x);
//   testsupport::TTestWindows tw(x.Display());
//   uint32_t a = tw.Create("Lower", 100, 100, 400, 300);        // mapped, titled, _NET_WM_PID
//   uint32_t b = tw.Create("Upper", 480, 100, 100, 100);        // created last = on top
//   tw.Move(b, 490, 390, 20, 30); tw.Unmap(a); tw.Raise(a); tw.Sync();
// Every call is sent at once; Sync() returns when the server has done all of them. The
// windows go away with the object (the connection closes). Without a window manager the
// geometry given is the window's place on the screen; under one it places its frame.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>

namespace testsupport {

struct TClientMessage {
  uint32_t window = 0;   // the window the message was sent to / about
  std::string type;      // the message type's atom name
  uint32_t data[5] = {};
};

class TTestWindows {
 public:
  explicit TTestWindows(const std::string& display);
  ~TTestWindows();
  TTestWindows(const TTestWindows&) = delete;
  TTestWindows& operator=(const TTestWindows&) = delete;

  bool Connected() const;
  xcb_connection_t* Connection() const { return conn_; }
  uint32_t Root() const { return root_; }

  // A top-level window at x, y (outer corner) of w x h pixels, with _NET_WM_NAME and WM_NAME
  // set to title (none when empty) and _NET_WM_PID set to pid (not set when 0: the X-Resource
  // extension then tells the owner). Position and size are also given as user-chosen hints.
  uint32_t Create(const std::string& title, int x, int y, int w, int h, bool map = true,
                  uint32_t pid = OwnPid(), bool overrideRedirect = false);
  void SetTitle(uint32_t w, const std::string& utf8Title);     // _NET_WM_NAME and WM_NAME
  void SetLegacyTitle(uint32_t w, const std::string& latin1);  // WM_NAME (STRING) only
  void Map(uint32_t w);
  void Unmap(uint32_t w);
  void Move(uint32_t w, int x, int y, int width, int height);
  void Raise(uint32_t w);
  void Lower(uint32_t w);
  void Destroy(uint32_t w);
  void Sync();

  // Waits at most timeoutMs for a client message to one of this connection's windows.
  std::optional<TClientMessage> WaitClientMessage(int timeoutMs);

  static uint32_t OwnPid();

 private:
  uint32_t Atom(const char* name);
  xcb_connection_t* conn_ = nullptr;
  uint32_t root_ = 0;
};

}  // namespace testsupport
