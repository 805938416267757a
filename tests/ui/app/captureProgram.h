// What the live end-to-end tests of the built program share: whether it captures on an adapter,
// its log switched on and copied to a file, and the requests it logged.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry.h"
#include "siteSettingsFile.h"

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
