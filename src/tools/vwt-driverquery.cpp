// Stand-in for the system's driver listing ("driverquery /FO CSV /V"): prints the same CSV
// columns with one line for the packet-capture facility, "npf". Its state is "Running" when
// packet capture is possible: the program runs as root (it captures in its own process then), or
// the capture helper beside this tool carries the right to capture (cap_net_raw in its file
// capabilities), else "Stopped". Anything else on the command line is ignored.
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/captureHelperProtocol.h"

namespace {

constexpr int kCapNetRaw = 13;

// The folder of this tool, with a trailing slash.
std::string OwnFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  const std::string path(buf, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Whether the file's capabilities (the "security.capability" attribute: a 32-bit revision and
// flags word, then the permitted and inheritable sets, low words first, and in revision 3 the
// owner of the name space) give cap_net_raw.
bool FileGrantsCapture(const std::string& path) {
  uint32_t data[6] = {0};
  const ssize_t n = getxattr(path.c_str(), "security.capability", data, sizeof data);
  return n >= static_cast<ssize_t>(3 * sizeof(uint32_t)) && ((data[1] >> kCapNetRaw) & 1);
}

}  // namespace

int main() {
  const bool mayCapture =
      geteuid() == 0 || FileGrantsCapture(OwnFolder() + capturehelper::kHelperFileName);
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
