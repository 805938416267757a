// Named mutex over flock(2).
#include "platform/namedmutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/folders.h"

namespace platform {
namespace {

bool IsFolder(const char* path) {
  struct stat st {};
  return path && path[0] == '/' && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Characters that may not appear in a file name (and a few that would only confuse) become '_'.
std::string SafeFileName(const std::string& name) {
  std::string out;
  for (char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    out += plain ? c : '_';
  }
  return out;
}

// The lock file's folder: the session's runtime folder as it is; else our own folder, made when
// missing, which must be this user's and is kept closed to everyone else. Another user who could
// put the lock file there first could hold the lock for us.
bool UsableFolder(const std::string& folder) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && folder == runtime) return true;
  if (!MakeFolders(folder, 0700)) return false;
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  return (st.st_mode & 0077) == 0 || chmod(folder.c_str(), 0700) == 0;
}

}  // namespace

std::string NamedMutex::LockFilePath(const std::string& Name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (IsFolder(runtime)) return std::string(runtime) + "/" + SafeFileName(Name) + ".lock";
  const std::string state = StateFolder();
  if (state.empty()) return {};
  return state + "/" + kOwnFolderName + "/" + SafeFileName(Name) + ".lock";
}

NamedMutex::Result NamedMutex::Create(const std::string& Name) {
  Close();
  const std::string path = LockFilePath(Name);
  if (path.empty() || !UsableFolder(FolderOf(path))) return Failed;
  // No symbolic links, and only a plain file of our own.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
