// The kernel filters the capture installs on an adapter. The capture helper accepts these and no
// others, so they live in one place.
#pragma once

namespace capturefilter {

// TCP segments whose payload starts with "GET " in any letter case, plain and inside PPPoE
// sessions (the PPPoE test shifts every offset after it, so it comes second).
inline constexpr const char* kRequests =
    "tcp[((tcp[12:1] & 0xf0) >> 2):4] & 0xdfdfdfff = 0x47455420 or "
    "(pppoes and tcp[((tcp[12:1] & 0xf0) >> 2):4] & 0xdfdfdfff = 0x47455420)";
// For a link type that refuses the one above.
inline constexpr const char* kTcp = "tcp";

}  // namespace capturefilter
