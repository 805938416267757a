#include "mousehook/VwtMouse.h"

#include <dlfcn.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using TAddSource = int (*)(int, void (*)(void*), void*);
using TRemoveSource = void (*)(int);
using TDisplayOpening = void (*)();

// One hook per process, used only by the thread that started it.
//
// The connection is xcb's, not Xlib's: Xlib ends the whole process when a connection breaks,
// from whichever thread notices it, and a handler can be set for a connection only once it is
// open; xcb reports the break and leaves the ending to the program.
struct THook {
  std::thread::id owner;  // the thread that started the running hook
  xcb_connection_t* conn = nullptr;
  uint8_t opcode = 0;  // X Input's major opcode
  TMouseHookLogProc log = nullptr;
  TMouseHookProc mouse = nullptr;
  TRemoveSource removeSource = nullptr;
  bool served = false;  // the connection is among the thread's event sources
} hook;

void Log(const std::string& text) {
  if (hook.log) hook.log(text.c_str());
}

struct TReport {
  uint32_t message = 0;  // 0: not reported
  uint32_t data = 0;
};

uint32_t HighWord(int value) { return static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16; }

// X buttons: 1 left, 2 middle, 3 right, 4/5 wheel away/towards, 6/7 wheel left/right, 8/9
// back/forward. A wheel notch is its press; the release that follows reports nothing.
TReport ReportFor(uint32_t button, bool press) {
  switch (button) {
    case 1: return {press ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0};
    case 2: return {press ? WM_MBUTTONDOWN : WM_MBUTTONUP, 0};
    case 3: return {press ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0};
    case 4: return press ? TReport{WM_MOUSEWHEEL, HighWord(WHEEL_DELTA)} : TReport{};
    case 5: return press ? TReport{WM_MOUSEWHEEL, HighWord(-WHEEL_DELTA)} : TReport{};
    case 6: return press ? TReport{WM_MOUSEHWHEEL, HighWord(-WHEEL_DELTA)} : TReport{};
    case 7: return press ? TReport{WM_MOUSEHWHEEL, HighWord(WHEEL_DELTA)} : TReport{};
    case 8: return {press ? WM_XBUTTONDOWN : WM_XBUTTONUP, HighWord(1)};
    case 9: return {press ? WM_XBUTTONDOWN : WM_XBUTTONUP, HighWord(2)};
    default: return {};
  }
}

void StopServing() {
  if (hook.served && hook.removeSource) hook.removeSource(xcb_get_file_descriptor(hook.conn));
  hook.served = false;
}

// Served on the hook's thread whenever the connection has something to read.
void ServeDisplay(void*) {
  if (!hook.conn || !hook.served) return;
  while (xcb_generic_event_t* ev = xcb_poll_for_event(hook.conn)) {
    const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(ev);
    if ((ev->response_type & 0x7f) == XCB_GE_GENERIC && ge->extension == hook.opcode &&
        (ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS ||
         ge->event_type == XCB_INPUT_RAW_BUTTON_RELEASE)) {
      const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(ev);
      const TReport r = ReportFor(raw->detail, ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS);
      if (r.message && hook.mouse) hook.mouse(0, r.message, r.data);
    }
    std::free(ev);
  }
  // The server ended (or the session is over): the descriptor stays readable for good, so it is
  // no longer waited on; the program sees the same break on its own connection.
  if (xcb_connection_has_error(hook.conn)) {
    StopServing();
    Log("the display connection broke");
  }
}

void CloseDisplay() {
  if (hook.conn) xcb_disconnect(hook.conn);
  hook.conn = nullptr;
}

}  // namespace

int32_t StartMouseHook(TMouseHookLogProc LogProc, TMouseHookProc MouseProc) {
  if (hook.conn) {  // one hook at a time
    if (LogProc) LogProc("a hook runs already");
    return 0;
  }
  hook.log = LogProc;
  hook.mouse = MouseProc;
  // The program's entries for a thread's message queue.
  const auto addSource = reinterpret_cast<TAddSource>(dlsym(RTLD_DEFAULT, "VwtThreadAddEventSource"));
  hook.removeSource =
      reinterpret_cast<TRemoveSource>(dlsym(RTLD_DEFAULT, "VwtThreadRemoveEventSource"));
  if (!addSource || !hook.removeSource) {
    Log("the program offers no message queue to serve the hook");
    return 0;
  }
  // The program's lock for opening a connection to the X server (libXau, which the opening
  // uses, is not safe for two threads at once); a program without it is connected without.
  const auto lockOpening =
      reinterpret_cast<TDisplayOpening>(dlsym(RTLD_DEFAULT, "VwtLockDisplayOpening"));
  const auto unlockOpening =
      reinterpret_cast<TDisplayOpening>(dlsym(RTLD_DEFAULT, "VwtUnlockDisplayOpening"));
  const bool locking = lockOpening && unlockOpening;
  int screenNumber = 0;
  if (locking) lockOpening();
  hook.conn = xcb_connect(nullptr, &screenNumber);
  if (locking) unlockOpening();
  if (xcb_connection_has_error(hook.conn)) {
    Log("cannot open the display");
    CloseDisplay();
    return 0;
  }
  xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(hook.conn));
  for (int i = 0; i < screenNumber && screen.rem; ++i) xcb_screen_next(&screen);
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(hook.conn, &xcb_input_id);
  xcb_input_xi_query_version_reply_t* version =
      ext && ext->present ? xcb_input_xi_query_version_reply(
                                hook.conn, xcb_input_xi_query_version(hook.conn, 2, 2), nullptr)
                          : nullptr;
  const int major = version ? version->major_version : 0;
  const int minor = version ? version->minor_version : 0;
  std::free(version);
  if (!screen.rem || major < 2) {
    Log("the display has no X Input 2");
    CloseDisplay();
    return 0;
  }
  hook.opcode = ext->major_opcode;
  // Raw button events of the master pointers on the root window: every press and release on
  // the display, whichever window has it. Motion is not selected.
  struct {
    xcb_input_event_mask_t head;
    uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE};
  xcb_generic_error_t* failed = xcb_request_check(
      hook.conn,
      xcb_input_xi_select_events_checked(hook.conn, screen.data->root, 1, &mask.head));
  if (failed || xcb_connection_has_error(hook.conn)) {
    std::free(failed);
    Log("the display refuses raw button events");
    CloseDisplay();
    return 0;
  }
  if (!addSource(xcb_get_file_descriptor(hook.conn), ServeDisplay, nullptr)) {
    Log("the calling thread runs no message queue");
    CloseDisplay();
    return 0;
  }
  char line[160];
  const char* name = std::getenv("DISPLAY");
  std::snprintf(line, sizeof line, "raw buttons of %s through X Input %d.%d", name ? name : "",
                major, minor);
  Log(line);
  hook.served = true;
  hook.owner = std::this_thread::get_id();
  return 1;
}

void StopMouseHook() {
  // A start that failed is followed by a stop too: it must not end a hook another thread runs.
  if (hook.conn && hook.owner != std::this_thread::get_id()) return;
  StopServing();
  CloseDisplay();
  hook.log = nullptr;
  hook.mouse = nullptr;
}
