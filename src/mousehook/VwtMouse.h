// The mouse-hook library libVwtMouse.so: watches the mouse of the whole X display and reports
// each button event to the program on the thread that started it.
//
// StartMouseHook is called on a thread that runs a message queue of the program (the program's
// VwtThreadAddEventSource entry); while that thread waits for its next message, every button
// press or release anywhere on the display reaches MouseProc with code 0, the mouse message
// number and a data value whose high word is the wheel delta of a wheel message (one notch is
// +120 away from the user, -120 towards). LogProc receives diagnostic lines. StopMouseHook, on
// the same thread, ends the watch. The library opens its connection to the X server under the
// program's display-opening lock (VwtLockDisplayOpening, VwtUnlockDisplayOpening) when the
// program offers it.
#pragma once

#include <cstdint>

#define VWT_MOUSE_EXPORT __attribute__((visibility("default")))

extern "C" {
using TMouseHookLogProc = void (*)(const char* Text);
using TMouseHookProc = int32_t (*)(int32_t Code, uint32_t Message, uint32_t Data);

// Not 0: the hook runs. 0: it did not start (no display, no X Input 2, no message queue on the
// calling thread, or a hook runs already).
VWT_MOUSE_EXPORT int32_t StartMouseHook(TMouseHookLogProc LogProc, TMouseHookProc MouseProc);
VWT_MOUSE_EXPORT void StopMouseHook();
}

// The mouse messages reported.
constexpr uint32_t WM_LBUTTONDOWN = 0x201;
constexpr uint32_t WM_LBUTTONUP = 0x202;
constexpr uint32_t WM_RBUTTONDOWN = 0x204;
constexpr uint32_t WM_RBUTTONUP = 0x205;
constexpr uint32_t WM_MBUTTONDOWN = 0x207;
constexpr uint32_t WM_MBUTTONUP = 0x208;
constexpr uint32_t WM_MOUSEWHEEL = 0x20A;
constexpr uint32_t WM_XBUTTONDOWN = 0x20B;
constexpr uint32_t WM_XBUTTONUP = 0x20C;
constexpr uint32_t WM_MOUSEHWHEEL = 0x20E;
constexpr int WHEEL_DELTA = 120;
