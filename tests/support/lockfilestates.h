// The states a single-instance lock file may be found in that the program cannot use, as a
// desktop leaves them: each made before the first holder starts, or done to the file while it
// holds the lock.
//
// Usage (#include "support/lockfilestates.h"):
//   for (const auto& state : testsupport::UnusableLockFileStates(lock, dir + "/dotfiles")) {
//     SCOPED_TRACE(state.Name);
//     state.Before();  // then the first holder
//     state.Held();    // then the second
//   }
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

struct TLockFileState {
  std::string Name;
  std::function<bool()> Before;  // false when the state could not be made
  std::function<bool()> Held;
};

// Lock: the lock file's path (its folder is there). Dotfiles: a folder for the file a link leads
// to, made when needed.
inline std::vector<TLockFileState> UnusableLockFileStates(const std::filesystem::path& lock,
                                                          const std::filesystem::path& dotfiles) {
  namespace fs = std::filesystem;
  auto nothing = [] { return true; };
  return {
      {"a link to a file (a dotfile manager's)",
       [=] {
         std::error_code ec;
         fs::create_directories(dotfiles, ec);
         std::ofstream(dotfiles / lock.filename()) << "";
         fs::create_symlink(dotfiles / lock.filename(), lock, ec);
         return !ec;
       },
       nothing},
      {"a FIFO", [=] { return mkfifo(lock.c_str(), 0600) == 0; }, nothing},
      {"a folder", [=] { return fs::create_directory(lock); }, nothing},
      {"another user's file",
       [=] {
         std::ofstream(lock) << "";
         return chown(lock.c_str(), 65534, 65534) == 0;
       },
       nothing},
      {"deleted while held", nothing, [=] { return fs::remove(lock); }},
  };
}

}  // namespace testsupport
