#include "mousehook/VwtMouse.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

using TAddSource = int (*)(int, void (*)(void*), void*);
using TRemoveSource = void (*)(int);

// One hook per process, used only by the thread that started it.
struct THook {
  std::thread::id owner;  // the thread that started the running hook
  Display* display = nullptr;
  int opcode = 0;  // X Input's major opcode
  TMouseHookLogProc log = nullptr;
  TMouseHookProc mouse = nullptr;
  TRemoveSource removeSource = nullptr;
  bool served = false;  // the connection is among the thread's event sources
} hook;

// Xlib's handler of broken connections, which ends the process, kept for other connections.
XIOErrorHandler otherConnectionsLost = nullptr;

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
TReport ReportFor(int button, bool press) {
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

// The connection to the X server broke (the server ended, the session is over). Xlib would end
// the whole process here, from the hook's thread and before the program could save its data;
// the hook stops serving instead and leaves the ending to the program, which sees the same break.
void ConnectionLost(Display*, void*) {
  if (hook.served && hook.removeSource) hook.removeSource(ConnectionNumber(hook.display));
  hook.served = false;
  Log("the display connection broke");
}

// Xlib's handler is one for the process: a break of the hook's connection goes on to
// ConnectionLost, any other connection's to the handler that was there before.
int AnyConnectionLost(Display* dpy) {
  if (dpy != hook.display && otherConnectionsLost) return otherConnectionsLost(dpy);
  return 0;
}

// Served on the hook's thread whenever the display connection has something to read.
void ServeDisplay(void*) {
  if (!hook.display || !hook.served) return;
  while (XPending(hook.display) > 0) {
    XEvent ev;
    XNextEvent(hook.display, &ev);
    XGenericEventCookie* cookie = &ev.xcookie;
    if (cookie->type != GenericEvent || cookie->extension != hook.opcode) continue;
    if (!XGetEventData(hook.display, cookie)) continue;
    if (cookie->evtype == XI_RawButtonPress || cookie->evtype == XI_RawButtonRelease) {
      const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
      const TReport r = ReportFor(raw->detail, cookie->evtype == XI_RawButtonPress);
      if (r.message && hook.mouse) hook.mouse(0, r.message, r.data);
    }
    XFreeEventData(hook.display, cookie);
  }
}

// Also puts back the process's handler of broken connections: the program may free this
// library next, and Xlib must not call into it afterwards.
void CloseDisplay() {
  if (hook.display) XCloseDisplay(hook.display);
  hook.display = nullptr;
  if (otherConnectionsLost) {
    const XIOErrorHandler current = XSetIOErrorHandler(otherConnectionsLost);
    if (current != AnyConnectionLost) XSetIOErrorHandler(current);  // set by someone since
    otherConnectionsLost = nullptr;
  }
}

}  // namespace

int32_t StartMouseHook(TMouseHookLogProc LogProc, TMouseHookProc MouseProc) {
  if (hook.display) {  // one hook at a time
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
  hook.display = XOpenDisplay(nullptr);
  if (!hook.display) {
    Log("cannot open the display");
    return 0;
  }
  int event = 0, error = 0;
  int major = 2, minor = 2;
  if (!XQueryExtension(hook.display, "XInputExtension", &hook.opcode, &event, &error) ||
      XIQueryVersion(hook.display, &major, &minor) != Success || major < 2) {
    Log("the display has no X Input 2");
    CloseDisplay();
    return 0;
  }
  // Raw button events of the master pointers on the root window: every press and release on
  // the display, whichever window has it. Motion is not selected.
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
  XISelectEvents(hook.display, DefaultRootWindow(hook.display), &mask, 1);
  XSetIOErrorExitHandler(hook.display, ConnectionLost, nullptr);
  if (!otherConnectionsLost) otherConnectionsLost = XSetIOErrorHandler(AnyConnectionLost);
  XFlush(hook.display);
  if (!addSource(ConnectionNumber(hook.display), ServeDisplay, nullptr)) {
    Log("the calling thread runs no message queue");
    CloseDisplay();
    return 0;
  }
  char line[160];
  std::snprintf(line, sizeof line, "raw buttons of %s through X Input %d.%d",
                DisplayString(hook.display), major, minor);
  Log(line);
  hook.served = true;
  hook.owner = std::this_thread::get_id();
  return 1;
}

void StopMouseHook() {
  // A start that failed is followed by a stop too: it must not end a hook another thread runs.
  if (hook.display && hook.owner != std::this_thread::get_id()) return;
  if (hook.served && hook.removeSource) hook.removeSource(ConnectionNumber(hook.display));
  hook.served = false;
  CloseDisplay();
  hook.log = nullptr;
  hook.mouse = nullptr;
}
