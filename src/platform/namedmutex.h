// A named mutex between the processes of one user: an exclusive lock on a file named after the
// mutex in VelmorTracker/ under the user's local application-data folder ($XDG_DATA_HOME,
// default ~/.local/share), beside the catalogue it guards, so that every start that would use
// that catalogue meets the same lock, whatever its session ($XDG_RUNTIME_DIR set or not: a
// desktop session, ssh, su, cron). The folder is made 0700 when missing and must be the user's
// own and closed to others' writing; never a folder other users can write.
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
    Failed,         // no lock file could be opened or locked: no protection
  };

  NamedMutex() = default;
  ~NamedMutex() { Close(); }
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // Creates the mutex with initial ownership. Only a Created result holds anything.
  Result Create(const std::string& Name);
  bool Held() const { return fd_ >= 0; }
  // Releases the mutex if held.
  void Close();

  // The lock file that stands for the mutex `Name`; empty when no folder of the user is known.
  static std::string LockFilePath(const std::string& Name);

 private:
  int fd_ = -1;
};

}  // namespace platform
