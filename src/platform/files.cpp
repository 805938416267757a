#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// The random part mkostemp puts in place of "XXXXXX".
constexpr size_t kRandomLength = 6;
// How often a save makes a new temporary file when another save removed the one it made.
constexpr int kCreateAttempts = 100;
// The longest chain of symbolic links the system itself follows.
constexpr int kMaxLinkHops = 40;

// Held while a writer creates and locks its temporary file and while a save looks for stale
// ones, so that no save of this process ever takes another's fresh file for a stale one.
std::mutex& TemporaryFilesMutex() {
  static std::mutex m;
  return m;
}

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string TemporaryPrefix(const std::string& fileName) { return "." + fileName + ".vwt-tmp-"; }

bool IsRandomPart(const std::string& s) {
  if (s.size() != kRandomLength) return false;
  for (char c : s) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

// Whether name in the folder still is the file whose status is st: a writer that finished
// while we took its lock has renamed its file away, and the name may already be another's.
bool SameFile(int dfd, const std::string& name, const struct stat& st) {
  struct stat now {};
  return fstatat(dfd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
         now.st_ino == st.st_ino;
}

// Removes the temporary files of the given prefix in folder that a killed save left: regular
// files of this user that no writer holds locked (a live writer, in this process or another,
// holds its file locked until it has renamed it).
void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  const int dfd = dirfd(dir);
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0 || !IsRandomPart(name.substr(prefix.size())))
      continue;
    const int fd = openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(dfd, name, st)) {
      unlinkat(dfd, name.c_str(), 0);
    }
    close(fd);
  }
  closedir(dir);
}

// The file that path names once every symbolic link in its last component is followed, as the
// system would follow them; empty for a chain of links that does not end (a loop).
std::string FollowLinks(std::string path) {
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string target(size_t(st.st_size) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || size_t(n) >= target.size()) return std::string();
    target.resize(size_t(n));
    path = target[0] == '/' ? target : InFolder(FolderOf(path), target);
  }
  return std::string();
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;  // nothing more fits
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// An existing regular file opened for reading; -1 otherwise. The open does not wait for a
// writer of a FIFO, and nothing but a regular file is kept.
int OpenRegularFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string FolderOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : Path.substr(0, slash);
}

bool MakeFolders(const std::string& Path, unsigned Mode) {
  if (Path.empty()) {
    errno = ENOENT;
    return false;
  }
  struct stat st {};
  if (stat(Path.c_str(), &st) != 0) {
    for (size_t pos = 1;; ++pos) {
      pos = Path.find('/', pos);
      const std::string part = Path.substr(0, pos);
      if (mkdir(part.c_str(), static_cast<mode_t>(Mode)) != 0 && errno != EEXIST) return false;
      if (pos == std::string::npos) break;
    }
    if (stat(Path.c_str(), &st) != 0) return false;
  }
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

bool WriteFileAtomically(const std::string& Path, const std::string& Data, unsigned Mode) {
  // A link stays a link: the file it leads to is the one replaced, from beside it.
  const std::string file = FollowLinks(Path);
  const std::string name = FileNameOf(file);
  if (name.empty()) {
    errno = ELOOP;
    return false;
  }
  const std::string folder = FolderOf(file);
  const std::string prefix = TemporaryPrefix(name);
  const std::string pattern = InFolder(folder, prefix + std::string(kRandomLength, 'X'));
  std::string tmp;
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(TemporaryFilesMutex());
    RemoveStaleTemporaries(folder, prefix);
    // Another process's save can look for leftovers between the creation of our file and its
    // lock, take it for one and remove it: its lock then held ours back until the file was
    // gone. A file that has lost its name is given up for a new one.
    for (int attempt = 0; attempt < kCreateAttempts && fd < 0; ++attempt) {
      tmp = pattern;
      fd = mkostemp(tmp.data(), O_CLOEXEC);  // created with mode 0600
      if (fd < 0) return false;
      struct stat st {};
      if (flock(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0) {
        unlink(tmp.c_str());
        close(fd);
        return false;
      }
      if (st.st_nlink == 0) {
        close(fd);
        fd = -1;
      }
    }
    if (fd < 0) return false;
  }
  bool ok = fchmod(fd, static_cast<mode_t>(Mode)) == 0 && WriteAll(fd, Data) && fsync(fd) == 0;
  if (ok) ok = rename(tmp.c_str(), file.c_str()) == 0;
  const int err = errno;
  if (!ok) unlink(tmp.c_str());
  // Closed only now: the lock marks the file as being written until it has its final name.
  close(fd);
  if (!ok) {
    errno = err;
    return false;
  }
  const int dirfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    fsync(dirfd);
    close(dirfd);
  }
  return true;
}

std::string UnreadableReason(const std::string& Path) {
  const int fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int err = errno;
    // Missing when nothing has the name, and when a link leads to a file not there yet in a
    // folder that is there (as a dotfile manager links first): a write through the link makes
    // the file. A link into a folder that is not there (a drive not mounted) is there.
    struct stat st {};
    if ((err == ENOENT || err == ENOTDIR) && lstat(Path.c_str(), &st) != 0) return std::string();
    if (err == ENOENT) {
      const std::string target = FollowLinks(Path);
      if (!target.empty() && lstat(target.c_str(), &st) != 0 && errno == ENOENT &&
          stat(FolderOf(target).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return std::string();
    }
    return std::strerror(err);
  }
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  return regular ? std::string() : "not a regular file";
}

namespace {

// "stem-N.ext" beside Path: the number goes before the file name's last extension, if any.
std::string NumberedName(const std::string& Path, int N) {
  const size_t slash = Path.rfind('/');
  const size_t dot = Path.rfind('.');
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string stem = hasExt ? Path.substr(0, dot) : Path;
  const std::string ext = hasExt ? Path.substr(dot) : std::string();
  return stem + "-" + std::to_string(N) + ext;
}

// Whether something has the name. Where that cannot be learned (a folder that may not be
// searched, a name too long), no other numbered name could be learned either: it counts as free,
// and writing to it fails as the look did.
bool NameTaken(const std::string& Path) {
  struct stat st {};
  return lstat(Path.c_str(), &st) == 0;
}

}  // namespace

std::string FreeNameBeside(const std::string& Path) {
  for (int n = 1;; ++n) {
    std::string name = NumberedName(Path, n);
    if (!NameTaken(name)) return name;
  }
}

bool MoveAsideToFreeName(const std::string& Path, std::string& Aside, std::string& Error) {
  for (int n = 1;; ++n) {
    Aside = NumberedName(Path, n);
    if (renameat2(AT_FDCWD, Path.c_str(), AT_FDCWD, Aside.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EEXIST) break;
  }
  Error = std::strerror(errno);
  Aside.clear();
  return false;
}

bool KeepUnderFreeName(const std::string& Path, std::string& Kept, std::string& Error) {
  // Kept already by a run that ended before it saved: that name again, and no second copy. The
  // contents are read only to compare files of the same size.
  std::string data;
  bool read = false, tried = false;
  struct stat file {};
  const bool known = stat(Path.c_str(), &file) == 0;
  for (int n = 1; known; ++n) {
    Kept = NumberedName(Path, n);
    struct stat st {};
    if (lstat(Kept.c_str(), &st) != 0) break;
    if (!S_ISREG(st.st_mode) || st.st_size != file.st_size) continue;
    if (st.st_dev == file.st_dev && st.st_ino == file.st_ino) return true;
    if (!tried) read = ReadWholeFile(Path, data);
    tried = true;
    std::string held;
    if (read && ReadWholeFile(Kept, held) && held == data) return true;
  }
  for (int n = 1;; ++n) {
    Kept = NumberedName(Path, n);
    if (linkat(AT_FDCWD, Path.c_str(), AT_FDCWD, Kept.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) break;
  }
  // No second name here (another file system behind a link, one without links, or a file of
  // another user): a copy.
  if (!tried) read = ReadWholeFile(Path, data);
  if (!read) {
    const std::string why = UnreadableReason(Path);
    Error = why.empty() ? std::strerror(EIO) : why;
    Kept.clear();
    return false;
  }
  int fd = -1;
  for (int n = 1; fd < 0; ++n) {
    Kept = NumberedName(Path, n);
    fd = open(Kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    Error = std::strerror(errno);
    Kept.clear();
    return false;
  }
  const bool ok = WriteAll(fd, data) && fsync(fd) == 0;
  const int err = errno;
  close(fd);
  if (!ok) {
    unlink(Kept.c_str());
    Kept.clear();
    Error = std::strerror(err);
  }
  return ok;
}

bool ReadWholeFile(const std::string& Path, std::string& Out) {
  const int fd = OpenRegularFile(Path);
  if (fd < 0) return false;
  Out.clear();
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    Out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

LineReader::~LineReader() {
  Close();
  std::free(buf_);
}

bool LineReader::Open(const std::string& Path) {
  Close();
  const int fd = OpenRegularFile(Path);
  if (fd < 0) return false;
  file_ = fdopen(fd, "rb");
  if (!file_) {
    close(fd);
    return false;
  }
  return true;
}

bool LineReader::ReadLine(std::string& Line) {
  if (!file_) return false;
  const ssize_t n = getline(&buf_, &cap_, file_);
  if (n < 0) return false;
  Line.assign(buf_, static_cast<size_t>(n));
  return true;
}

void LineReader::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace platform
