// The top-level windows of the X11 display, topmost first, and facts about each.
#pragma once

#include <cstdint>
#include <mutex>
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
  WindowRect client;         // the client window's rectangle, inside the frame
  uint32_t pid = 0;          // _NET_WM_PID, else the X-Resource client pid; 0 when unknown
};

// The widths of the frame a window manager puts around a client window, in pixels.
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
};

// Connections to the X server are opened one at a time in the process: while one opens, libXau
// reads the authority file under a name it keeps in one buffer that all threads share.
// X11Display opens its connection under this lock; a library the program loads takes it through
// the entries at the end of this file.
std::mutex& DisplayOpeningLock();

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
  // The first word of the window's CARDINAL property; none when the window has no such property
  // (or is gone).
  std::optional<uint32_t> CardinalProperty(WindowId w, const std::string& property);
  // Raises the window and asks the window manager to activate it (_NET_ACTIVE_WINDOW). A window
  // that is not mapped stays so: it is never shown from here.
  bool BringToFront(WindowId w);
  // The root window's children that are not mapped, topmost first (override-redirect and
  // input-only windows left out). Under a window manager the walk lists only the managed
  // clients, and a window hidden in the notification area is none: it is then an unmapped
  // child of the root, as every hidden top-level window is on a bare server.
  std::vector<WindowId> UnmappedRootChildren();
  // The windows under the mouse pointer, from the root window's child (a window manager's
  // frame, or a top-level window without one) down to the deepest one. Empty over the bare root
  // or another screen.
  std::vector<WindowId> PointerWindows();
  // The frame the window manager will put around a window that it has not framed yet, asked of
  // it before the window is mapped (_NET_REQUEST_FRAME_EXTENTS). None without a manager that
  // offers that request, or when it has not answered within limitMs. The window's hints (its
  // type, its decorations) must have reached the server: the manager answers for them.
  std::optional<FrameExtents> RequestFrameExtents(WindowId w, int limitMs);

 private:
  struct Impl;
  Impl* impl_;
};

// A 32-bit client message as it arrived.
struct ClientMessage {
  WindowId window = 0;  // the window it was sent to
  uint32_t data[5] = {};
};

// The name of the event type under which a toolkit hands over the events of its X connection
// (Qt's native event filters).
inline constexpr const char* kNativeX11EventType = "xcb_generic_event_t";

// Client messages of one type, read from the events of an X connection the caller holds (a
// toolkit's own).
class ClientMessageReader {
 public:
  // connection: the caller's xcb_connection_t, on which the type's atom is looked up.
  ClientMessageReader(void* connection, const std::string& type);
  // False when the atom could not be had: nothing is ever decoded then.
  bool Active() const { return atom_ != 0; }
  // The message, when event (an xcb_generic_event_t of that connection) is a 32-bit client
  // message of this type, sent by a client or by the server.
  std::optional<ClientMessage> Decode(const void* event) const;

 private:
  uint32_t atom_ = 0;
};

// Waits until the X server has handled every request sent so far on an X connection the caller
// holds (a toolkit's own xcb_connection_t), so that other connections find its windows and
// properties there.
void SyncConnection(void* connection);

// Sets a window's CARDINAL property to one word on an X connection the caller holds (a toolkit's
// own) and sends the request at once. False when it could not be sent.
bool SetCardinalProperty(void* connection, WindowId w, const std::string& property,
                         uint32_t value);

// Changes of one property of windows, read from the events of an X connection the caller holds
// (a toolkit's own, whose windows select property changes).
class PropertyChangeReader {
 public:
  // connection: the caller's xcb_connection_t, on which the property's atom is looked up.
  PropertyChangeReader(void* connection, const std::string& property);
  bool Active() const { return atom_ != 0; }
  // The window whose property was set or deleted, when event (an xcb_generic_event_t of that
  // connection) tells of a change of this property.
  std::optional<WindowId> Decode(const void* event) const;

 private:
  uint32_t atom_ = 0;
};

// Whether an X11 key symbol is Break: the Pause key pressed with Ctrl (Windows' key code 3).
// Qt reports that key with no key code of its own, only as this symbol.
bool IsBreakKeySym(uint32_t KeySym);

}  // namespace platform

// Entries the program offers to the libraries it loads: a library that opens a connection to the
// X server holds the lock above meanwhile (lock, open, unlock).
extern "C" {
void VwtLockDisplayOpening(void);
void VwtUnlockDisplayOpening(void);
}
