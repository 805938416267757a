// What the capture library ("wpcap.dll", libvwt-wpcap.so) and the capture helper
// (vwt-capture-helper) say to each other.
//
// The library starts one helper for each capture handle it activates, by exec of the helper file
// beside the library with no arguments and an empty environment; the helper's descriptor 0 is
// its end of a socket pair of type SOCK_SEQPACKET. Every message is one packet: a 32-bit type,
// then its body. Integers are in the machine's own order (both ends run on the same machine).
//
//   caller -> helper                                   helper -> caller
//   kOpen     TOpenRequest + adapter name              kReply  Status = pcap_activate's result,
//                                                              Value = link type; text on failure
//   kCompile  TCompileRequest + filter expression      kReply  Status 0 + the compiled
//                                                              instructions, or -1 + error text
//   kSetFilter  instructions (struct bpf_insn each)    kReply  Status 0, or -1 + error text;
//                                                      from then on kFrame for every frame that
//                                                      passes the filter, in order, also between
//                                                      the replies to later requests
//   kStats    (empty)                                  kReply  Status 0 + TStats, or -1 + text
//                                                      kEnd    the capture failed: Status + the
//                                                              library's error text; the helper
//                                                              then ends
//
// A request the helper does not accept gets a kReply with a negative Status and the reason as
// text; a message it cannot read (unknown type, wrong size) ends it. It ends too when the
// caller's end of the socket closes. Its limits are the constants below.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dynlib.h"

namespace capturehelper {

// The helper's file name; it lies beside the library (and beside vwt-driverquery, which reports
// whether it may capture).
constexpr const char* kHelperFileName = platform::kCaptureHelperFileName;

enum : uint32_t {
  kOpen = 1,
  kCompile = 2,
  kSetFilter = 3,
  kStats = 4,
  kReply = 100,
  kFrame = 101,
  kEnd = 102,
};

struct TOpenRequest {
  uint32_t Type = kOpen;
  int32_t SnapLen = 0;
  int32_t Promisc = 0;
  int32_t TimeoutMs = 0;
  int32_t BufferSize = 0;  // 0: the library's default
  int32_t Immediate = 0;
};

struct TCompileRequest {
  uint32_t Type = kCompile;
  int32_t Optimize = 0;
  uint32_t Netmask = 0;
};

struct TReply {
  uint32_t Type = kReply;
  int32_t Status = 0;
  int32_t Value = 0;
};

struct TFrame {
  uint32_t Type = kFrame;
  uint32_t CapLen = 0;
  uint32_t Len = 0;
  uint32_t Pad = 0;
  int64_t Sec = 0;
  int64_t Usec = 0;
};

struct TStats {
  uint32_t Received = 0;
  uint32_t Dropped = 0;
  uint32_t InterfaceDropped = 0;
};

// Limits of what the helper accepts.
constexpr int32_t kMaxSnapLen = 65535;         // snap length 1 .. this
constexpr int32_t kMaxTimeoutMs = 60000;       // read time-out 0 .. this
constexpr int32_t kMinBufferSize = 64 * 1024;  // buffer size 0, or this .. kMaxBufferSize
constexpr int32_t kMaxBufferSize = 64 * 1024 * 1024;
constexpr size_t kMaxNameLength = 255;         // adapter names: from the adapter list only
// Promiscuous mode is refused (only the machine's own traffic is captured). The filter expression
// must be one of the program's own (capture/requestFilter.h), the plain "tcp" one only where the
// link type refuses the request filter; only a program the helper compiled itself is installed,
// and no frame is sent before one is. One adapter per helper.

// No message is longer than this.
constexpr size_t kMaxMessage = sizeof(TFrame) + kMaxSnapLen;

}  // namespace capturehelper
