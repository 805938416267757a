// Named mutex over flock(2).
#include "platform/namedmutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// An exclusive lock on the descriptor fd without waiting, -1 when it could not be opened (with
// openError): 0, or the error (EWOULDBLOCK while another holds it). The descriptor is closed
// and set to -1 unless it is locked.
int LockOrClose(int& fd, int openError) {
  if (fd < 0) return openError;
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return 0;
  const int error = errno;
  close(fd);
  fd = -1;
  return error;
}

// The lock file `name` in the folder open as `folder` (or `name` its path, with AT_FDCWD): a
// plain file of ours, made when missing; -1 for anything else in its place (a link, which is
// never followed, a FIFO, a folder, a file of another user), which is then left as it is.
int OpenLockFile(int folder, const std::string& name) {
  struct stat st {};
  if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
    return -1;
  const int fd = openat(folder, name.c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return -1;
  }
  return fd;
}

// The folder the mutex guards; empty when no folder of the user is known.
std::string GuardedFolder() {
  const std::string data = LocalAppDataFolder();
  return data.empty() ? std::string() : data + "/" + kOwnFolderName;
}

std::string LockFileName(const std::string& name) { return SafeFileName(name) + ".lock"; }

}  // namespace

std::string NamedMutex::LockFilePath(const std::string& Name) {
  const std::string folder = GuardedFolder();
  return folder.empty() ? std::string() : folder + "/" + LockFileName(Name);
}

NamedMutex::Result NamedMutex::Create(const std::string& Name) {
  Close();
  reason_.clear();
  const std::string folder = GuardedFolder();
  if (folder.empty()) {
    reason_ = "no folder of the user is known (neither XDG_DATA_HOME nor HOME is set)";
    return NoFolder;
  }
  MakeFolders(folder, 0700);  // a failure shows in the open below
  folder_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int folderError = LockOrClose(folder_, errno);
  // The lock file, in the folder just locked; without that lock, by its path (a folder that
  // cannot be read may still be entered). Never while another holds the folder: two starts of
  // this version do not meet at the file.
  int fileError = 0;
  if (folderError != EWOULDBLOCK) {
    file_ = folder_ >= 0 ? OpenLockFile(folder_, LockFileName(Name))
                         : OpenLockFile(AT_FDCWD, folder + "/" + LockFileName(Name));
    fileError = LockOrClose(file_, EBADF);
  }
  if (folderError == EWOULDBLOCK || fileError == EWOULDBLOCK) {
    Close();
    return AlreadyExists;
  }
  if (!Held()) {
    reason_ = "the folder " + folder + " cannot be locked: " + std::strerror(folderError);
    return folderError == ENOENT || folderError == ENOTDIR ? NoFolder : Failed;
  }
  return Created;
}

void NamedMutex::Close() {
  // Closing the only descriptor drops its lock.
  for (int* fd : {&folder_, &file_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

}  // namespace platform
