// A named mutex between the processes of one user, guarding the files of the program's folder
// VelmorTracker/ under the user's local application-data folder ($XDG_DATA_HOME, default
// ~/.local/share): every start that would use the catalogue there meets it, whatever its session
// ($XDG_RUNTIME_DIR set or not: a desktop session, ssh, su, cron).
// The mutex is an exclusive lock on that folder itself (a link to it is followed, as for the
// catalogue), which holds whatever lies inside, in a read-only folder too, and cannot be taken
// away from under the holder. The folder is made 0700 when missing; a folder that is there keeps
// its mode. Beside it the holder locks the file named after the mutex in that folder when it can
// (an older build locks that file alone); one held elsewhere counts as the mutex taken.
// The lock lasts until Close, the object's end or the end of the process; programs started by
// the holder do not inherit it.
#pragma once

#include <string>

namespace platform {

class NamedMutex {
 public:
  enum Result {
    Created,        // this process holds the mutex now
    AlreadyExists,  // another holder has it (as ERROR_ALREADY_EXISTS, 183)
    Failed,         // the folder is there but nothing could be locked (Reason says why)
    NoFolder,       // no folder of the user is known, or it cannot be made: nothing to guard
  };

  NamedMutex() = default;
  ~NamedMutex() { Close(); }
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Creates the mutex with initial ownership. Only a Created result holds anything.
  Result Create(const std::string& Name);
  bool Held() const { return folder_ >= 0 || file_ >= 0; }
  // After Failed or NoFolder: why no lock could be had, naming the folder.
  const std::string& Reason() const { return reason_; }
  // Releases the mutex if held.
  void Close();

  // The lock file that stands for the mutex `Name`; empty when no folder of the user is known.
  static std::string LockFilePath(const std::string& Name);

 private:
  int folder_ = -1;  // the locked folder
  int file_ = -1;    // the locked lock file
  std::string reason_;
};

}  // namespace platform
