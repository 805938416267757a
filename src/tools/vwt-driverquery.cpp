// Stand-in for the system's driver listing ("driverquery /FO CSV /V"): prints the same CSV
// columns with one line for the packet-capture facility, "npf". Its state is "Running" when
// packet capture is allowed: for this process, or for the program that started it (the
// tracker holds the capture right itself; a right given to its executable is not passed on to
// the programs it runs) -- that is, root or cap_net_raw in the effective or permitted set.
// Anything else on the command line is ignored.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr int kCapNetRaw = 13;

// The capability set named Key ("CapEff", "CapPrm") of a process, from /proc/<pid>/status.
bool ReadCapSet(const std::string& statusFile, const std::string& key, uint64_t& set) {
  std::ifstream in(statusFile);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size() + 1, key + ":") != 0) continue;
    std::istringstream value(line.substr(key.size() + 1));
    value >> std::hex >> set;
    return !value.fail();
  }
  return false;
}

bool ProcessMayCapture(const std::string& pid) {
  const std::string status = "/proc/" + pid + "/status";
  for (const char* key : {"CapEff", "CapPrm"}) {
    uint64_t set = 0;
    if (ReadCapSet(status, key, set) && (set >> kCapNetRaw) & 1) return true;
  }
  return false;
}

}  // namespace

int main() {
  const bool mayCapture = geteuid() == 0 || ProcessMayCapture("self") ||
                          ProcessMayCapture(std::to_string(getppid()));
  std::printf(
      "\"Module Name\",\"Display Name\",\"Description\",\"Driver Type\",\"Start Mode\","
      "\"State\",\"Status\",\"Accept Stop\",\"Accept Pause\",\"Paged Pool(bytes)\","
      "\"Code(bytes)\",\"BSS(bytes)\",\"Link Date\",\"Path\",\"Init(bytes)\"\r\n");
  std::printf(
      "\"npf\",\"Packet capture\",\"Packet capture (packet sockets)\",\"Kernel \",\"System\","
      "\"%s\",\"OK\",\"FALSE\",\"FALSE\",\"0\",\"0\",\"0\",\"\",\"/proc/net/packet\",\"0\"\r\n",
      mayCapture ? "Running" : "Stopped");
  return 0;
}
