// The top-level windows of the X11 display, topmost first, and facts about each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using WindowId = uint32_t;  // an X11 window; 0 = none

struct WindowRect {
  int left = 0, top = 0, right = 0, bottom = 0;  // root coordinates, right/bottom exclusive
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

struct TopWindow {
  WindowId window = 0;       // the client window (what the program created)
  WindowId frame = 0;        // the window manager's frame, or the client itself without one
  bool visible = false;      // mapped and viewable
  std::string title;         // _NET_WM_NAME, else WM_NAME (UTF-8)
  WindowRect rect;           // the frame's rectangle
  uint32_t pid = 0;          // _NET_WM_PID, else the X-Resource client pid; 0 when unknown
};

// One connection to the X server named by $DISPLAY (or the given display name).
class X11Display {
 public:
  explicit X11Display(const std::string& displayName = "");
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  bool Connected() const;

  // Top-level windows from the top of the stacking order down: _NET_CLIENT_LIST_STACKING when
  // a window manager offers it, else the root window's children.
  std::vector<TopWindow> TopLevelWindows();
  // The same facts for one window (a client window of this display).
  std::optional<TopWindow> Describe(WindowId w);
  // Sends a 32-bit client message of the atom `type` with up to five data words.
  bool SendClientMessage(WindowId target, const std::string& type, const uint32_t data[5]);
  // Raises the window and asks the window manager to activate it (_NET_ACTIVE_WINDOW).
  bool BringToFront(WindowId w);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace platform
