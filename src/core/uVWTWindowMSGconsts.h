// The program's own window message numbers.
#pragma once

constexpr unsigned WM_USER = 0x400;
constexpr unsigned MY_MSG_MAXIMIZE = 0x421;
constexpr unsigned MY_MSG_APPLYSETTINGS = 0x422;
constexpr unsigned MY_MSG_MULTIINSTANCEALLOWED = 0x423;
constexpr unsigned MY_MSG_ENABLE_SHOW = 0x424;
constexpr unsigned MY_MSG_MAININSTANCEOPEN_FILE = 0x425;
constexpr unsigned MY_MSG_ExecuteProcDelayed = 0x427;
constexpr unsigned MY_MSG_New_Mouse_data_ready = WM_USER + 40;  // 0x428
constexpr unsigned WM_MSG_CLOSEFROMOUTSIDE = 0x429;
constexpr unsigned WM_MSG_SHOW_RUNNING_INSTANCE = 0x42A;
constexpr unsigned MY_MSG_FRMADDRESTRRADIO = WM_USER + 100;  // 0x464

// The pair that the two messages other programs may send must carry.
constexpr unsigned OUTSIDE_MSG_WPARAM = 1981;
constexpr unsigned OUTSIDE_MSG_LPARAM = 801;
