// Named mutex over flock(2).
#include "platform/namedmutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/folders.h"

namespace platform {
namespace {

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

// The lock file's folder: our own, made when missing, which must be this user's and closed to
// others' writing. Another user who could put the lock file there first could hold the lock
// for us. A folder of ours that others may write to loses that right (the catalogue in it is
// no business of theirs either); a link to a folder of ours is followed, as a dotfile manager
// may keep one.
bool UsableFolder(const std::string& folder) {
  if (!MakeFolders(folder, 0700)) return false;
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
  return (st.st_mode & 0022) == 0 || chmod(folder.c_str(), st.st_mode & 07755) == 0;
}

}  // namespace

std::string NamedMutex::LockFilePath(const std::string& Name) {
  const std::string data = LocalAppDataFolder();
  if (data.empty()) return {};
  return data + "/" + kOwnFolderName + "/" + SafeFileName(Name) + ".lock";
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
