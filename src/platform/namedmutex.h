// A named mutex between the processes of one user: an exclusive lock on a file named after the
// mutex in $XDG_RUNTIME_DIR, else in VelmorTracker/ under the user's state folder
// ($XDG_STATE_HOME, default ~/.local/state), made 0700; never in a folder other users can write.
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
