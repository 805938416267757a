// A stand-in for a browser or for xdg-open, copied by tests to a file named like the program it
// stands for. With the single argument "--stay" it waits until it is ended (it is then the
// process behind a test window); otherwise it appends one record of how it was started to the
// file named by $VWT_STANDIN_LOG and ends: its own file name and each argument, separated by
// the unit separator (0x1F), then a line feed, in one write. Before that, when $VWT_STANDIN_FDS
// names a file, it appends the descriptors it was started with to that file, one line per
// start: their numbers in ascending order separated by blanks, each above 2 followed by '=' and
// what it is open on ("5=socket:[123]").
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The descriptors open now, besides the one that reads the list.
std::string OpenDescriptors() {
  std::vector<std::pair<int, std::string>> fds;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return "?";
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const int fd = std::atoi(e->d_name);
    if (fd == dirfd(d)) continue;
    char target[512] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    fds.emplace_back(fd, n > 0 ? std::string(target, static_cast<size_t>(n)) : "?");
  }
  closedir(d);
  std::sort(fds.begin(), fds.end());
  std::string line;
  for (const auto& [fd, target] : fds) {
    if (!line.empty()) line += ' ';
    line += std::to_string(fd);
    if (fd > 2) line += "=" + target;
  }
  return line;
}

bool Append(const char* file, const std::string& record) {
  const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool whole = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  close(fd);
  return whole;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--stay") == 0) {
    for (;;) pause();
  }
  const char* log = std::getenv("VWT_STANDIN_LOG");
  if (!log) return 2;
  if (const char* fds = std::getenv("VWT_STANDIN_FDS")) {
    if (!Append(fds, OpenDescriptors() + "\n")) return 3;
  }
  std::string name = argv[0];
  if (const size_t slash = name.find_last_of('/'); slash != std::string::npos)
    name = name.substr(slash + 1);
  std::string record = name;
  for (int i = 1; i < argc; i++) record += std::string("\x1f") + argv[i];
  record += "\n";
  return Append(log, record) ? 0 : 4;
}
