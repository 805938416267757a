// Helpers of the capture tests: a hub that records log lines, waiting while serving the
// synchronous calls of the capture threads, and hand-built Ethernet frames.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/hub.h"
#include "platform/thread.h"
#include "support/eventually.h"
#include "support/recordinghub.h"

// The shared recording hub, installed while it lives; its log may be read while another
// thread adds to it.
class TRecordingHub : public testsupport::TRecordingHub {
 public:
  explicit TRecordingHub(int mask) : testsupport::TRecordingHub(mask) { InstallHub(this); }
  ~TRecordingHub() override { InstallHub(nullptr); }
  void AddLogLine(const std::string& line) override {
    std::lock_guard<std::mutex> guard(mutex_);
    testsupport::TRecordingHub::AddLogLine(line);
  }

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return lines;
  }
  // How many lines begin with Prefix.
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& l : Lines())
      if (l.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
  }

 private:
  mutable std::mutex mutex_;
};

// Serves the capture threads' synchronous calls on this (user-interface) thread until Done
// holds or Limit passes (a hang guard, not a timing check). Returns Done's last answer.
inline bool ServeUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  platform::MarkUiThread();
  return testsupport::Eventually(done, limit, [] { platform::ServeSynchronizeQueue(); });
}

// Serves synchronous calls for Duration.
inline void ServeFor(std::chrono::milliseconds duration) {
  ServeUntil([] { return false; }, duration);
}

// How a test frame is put together around its TCP payload.
struct TFrameShape {
  uint16_t EtherType = 0x0800;
  bool Pppoe = false;          // a PPPoE session header between Ethernet and IPv4
  uint16_t PppProtocol = 0x0021;
  int PppoeLengthExtra = 0;    // added to the PPPoE payload length field
  uint8_t IpWords = 5;         // IPv4 header length in 32-bit words
  uint8_t TcpWords = 5;        // TCP data offset in 32-bit words
  int TotalLengthExtra = 0;    // added to the IPv4 total length field
  int CutBytes = 0;            // bytes dropped from the end of the captured frame
};

// An Ethernet frame carrying Payload over IPv4 and TCP (10.0.0.1:40000 -> 10.0.0.2:80).
inline std::vector<uint8_t> BuildFrame(const std::string& payload, const TFrameShape& s = {}) {
  std::vector<uint8_t> f = {0x02, 0, 0, 0, 0, 2, 0x02, 0, 0, 0, 0, 1};
  const uint16_t etherType = s.Pppoe ? 0x8864 : s.EtherType;
  f.push_back(static_cast<uint8_t>(etherType >> 8));
  f.push_back(static_cast<uint8_t>(etherType));
  // Header lengths below 20 bytes are written into the fields only; 20 bytes are laid out.
  const size_t ipLen = std::max<size_t>(s.IpWords * 4u, 20);
  const size_t tcpLen = std::max<size_t>(s.TcpWords * 4u, 20);
  const size_t total = ipLen + tcpLen + payload.size();
  if (s.Pppoe) {
    const int pppoeLen = static_cast<int>(total + 2) + s.PppoeLengthExtra;
    const uint8_t hdr[] = {0x11, 0x00, 0x12, 0x34, static_cast<uint8_t>(pppoeLen >> 8),
                           static_cast<uint8_t>(pppoeLen), static_cast<uint8_t>(s.PppProtocol >> 8),
                           static_cast<uint8_t>(s.PppProtocol)};
    f.insert(f.end(), hdr, hdr + sizeof hdr);
  }
  std::vector<uint8_t> ip(ipLen, 0);
  const int totalField = static_cast<int>(total) + s.TotalLengthExtra;
  ip[0] = static_cast<uint8_t>(0x40 | (s.IpWords & 0x0F));
  ip[2] = static_cast<uint8_t>(totalField >> 8);
  ip[3] = static_cast<uint8_t>(totalField);
  ip[8] = 64;
  ip[9] = 6;
  const uint8_t addrs[] = {10, 0, 0, 1, 10, 0, 0, 2};
  std::copy(addrs, addrs + 8, ip.begin() + 12);
  f.insert(f.end(), ip.begin(), ip.end());
  std::vector<uint8_t> tcp(tcpLen, 0);
  tcp[0] = 0x9c;
  tcp[1] = 0x40;  // 40000
  tcp[3] = 80;
  tcp[12] = static_cast<uint8_t>(s.TcpWords << 4);
  tcp[13] = 0x18;  // PSH ACK
  f.insert(f.end(), tcp.begin(), tcp.end());
  f.insert(f.end(), payload.begin(), payload.end());
  f.resize(f.size() - std::min<size_t>(f.size(), static_cast<size_t>(s.CutBytes)));
  return f;
}
