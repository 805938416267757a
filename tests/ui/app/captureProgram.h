// What the live end-to-end tests of the built program share: whether it captures on an adapter,
// its log switched on and copied to a file, the requests it logged, and two visits to the
// listed page waited for in that log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry.h"
#include "siteSettingsFile.h"
#include "support/eventually.h"
#include "support/netns.h"
#include "support/tempfiles.h"

namespace captureprogram {

// Whether the process's network namespace holds a running packet socket that takes every
// protocol (ETH_P_ALL) on the adapter. The capture library binds its socket to that protocol
// only once its receive ring is set up, so every frame from then on is kept for the program.
inline bool CapturingOn(pid_t pid, unsigned ifindex) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/net/packet");
  std::string line;
  std::getline(in, line);  // the header: sk RefCnt Type Proto Iface R Rmem User Inode
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string sk, refs, type, proto;
    unsigned iface = 0;
    int running = 0;
    if (fields >> sk >> refs >> type >> proto >> iface >> running && proto == "0003" &&
        iface == ifindex && running == 1)
      return true;
  }
  return false;
}

// The program's log lines for a decoded request of a page, the listed one unless named.
inline int DecodedRequests(const std::string& log, const std::string& host = sitefile::kHost,
                           const std::string& resource = sitefile::kPath) {
  const std::string entry = "tx:Decoded, host=" + host + ", resource=" + resource;
  int n = 0;
  for (size_t at = log.find(entry); at != std::string::npos; at = log.find(entry, at + 1)) ++n;
  return n;
}

// A request for host and target from the calling thread's network namespace to the server at
// ServerAddr, sent until the program's log copied to Log holds it. The capture library installs
// the kernel filter only after its socket takes every frame, and passes nothing for a moment
// while it swaps the filter in: a request sent then is not seen.
inline void SendUntilLogged(const std::string& ServerAddr, const std::filesystem::path& Log,
                            const std::string& host, const std::string& target) {
  using namespace std::chrono_literals;
  const auto logged = [&] {
    return DecodedRequests(testsupport::ReadFileText(Log), host, target);
  };
  EXPECT_TRUE(testsupport::Eventually(
      [&] {
        HttpGet(ServerAddr, 80, host, target, "http://example.test/");
        return testsupport::Eventually([&] { return logged() >= 1; }, 2s);
      },
      60s))
      << host << target << ": no request logged:\n"
      << testsupport::ReadFileText(Log);
}

// Two requests for the listed page, each waited for in the program's log (as above). The
// program's collector hands its log lines on before the requests it has queued, and queues a
// request right after its line: so once a second line is logged, the first request has been
// counted, and a message from outside is handled after that.
inline void VisitTwice(const std::string& ServerAddr, const std::filesystem::path& Log) {
  using namespace std::chrono_literals;
  SendUntilLogged(ServerAddr, Log, sitefile::kHost, sitefile::kPath);
  const auto logged = [&] { return DecodedRequests(testsupport::ReadFileText(Log)); };
  const int first = logged();
  EXPECT_TRUE(HttpGet(ServerAddr, 80, sitefile::kHost, sitefile::kPath, "http://example.test/"));
  EXPECT_TRUE(testsupport::Eventually([&] { return logged() > first; }, 60s))
      << "the second request not logged:\n" << testsupport::ReadFileText(Log);
}

// The log on for events and requests (the log mask, numbered setting 20004) in the registry
// under Home, written through the store itself.
inline bool SwitchOnLog(const std::filesystem::path& home) {
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  platform::RegKey key = platform::RegKey::CurrentUser();
  const bool written =
      key.OpenKeyPath({"SOFTWARE", "VelmorTracker", "VelmorTracker", "Settings"}, true, key) &&
      key.WriteDword("SettID20004", 1 | 16);
  unsetenv("XDG_CONFIG_HOME");
  return written;
}

// The sanitizer options for a program the log tap is preloaded into: a preloaded library comes
// before a sanitized program's own runtime.
inline std::string PreloadAsanOptions() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return "ASAN_OPTIONS=" + std::string(asan && *asan ? asan + std::string(":") : "") +
         "verify_asan_link_order=0";
}

}  // namespace captureprogram
