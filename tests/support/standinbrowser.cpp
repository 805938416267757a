// A stand-in for a browser or for xdg-open, copied by tests to a file named like the program it
// stands for. With the single argument "--stay" it waits until it is ended (it is then the
// process behind a test window); otherwise it appends one record of how it was started to the
// file named by $VWT_STANDIN_LOG and ends: its own file name and each argument, separated by
// the unit separator (0x1F), then a line feed, in one write.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--stay") == 0) {
    for (;;) pause();
  }
  const char* log = std::getenv("VWT_STANDIN_LOG");
  if (!log) return 2;
  std::string name = argv[0];
  if (const size_t slash = name.find_last_of('/'); slash != std::string::npos)
    name = name.substr(slash + 1);
  std::string record = name;
  for (int i = 1; i < argc; i++) record += std::string("\x1f") + argv[i];
  record += "\n";
  const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 3;
  const bool whole = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  close(fd);
  return whole ? 0 : 4;
}
