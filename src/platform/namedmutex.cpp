// Named mutex over flock(2).
#include "platform/namedmutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {
namespace {

bool IsFolder(const char* path) {
  struct stat st {};
  return path && path[0] == '/' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Characters that may not appear in a file name (and a few that would only confuse) become '_'.
std::string FileNameOf(const std::string& name) {
  std::string out;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    out += plain ? c : '_';
  }
  return out;
}

}  // namespace

std::string NamedMutex::LockFilePath(const std::string& Name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (IsFolder(runtime)) return std::string(runtime) + "/" + FileNameOf(Name) + ".lock";
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = IsFolder(tmp) ? tmp : "/tmp";
  return folder + "/" + FileNameOf(Name) + "-" + std::to_string(geteuid()) + ".lock";
}

NamedMutex::Result NamedMutex::Create(const std::string& Name) {
  Close();
  // No symbolic links, and only a plain file of our own: in a shared temporary folder another
  // user could otherwise plant the file and hold the lock for us.
  const int fd = open(LockFilePath(Name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Failed;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return Failed;
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? AlreadyExists : Failed;
  }
  fd_ = fd;
  return Created;
}

void NamedMutex::Close() {
  if (fd_ >= 0) close(fd_);  // closing the only descriptor drops the lock
  fd_ = -1;
}

}  // namespace platform
