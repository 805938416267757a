// The shell folders of this platform.
#pragma once

#include <string>

namespace platform {

// The program's own folder inside each of the user's folders below (its options, its locks).
inline constexpr const char* kOwnFolderName = "VelmorTracker";

// The user's local application-data folder: $XDG_DATA_HOME, default ~/.local/share. No
// trailing slash. Empty when neither it nor HOME is known.
std::string LocalAppDataFolder();
// Common application data: /var/lib.
std::string CommonAppDataFolder();
// Program files: /opt.
std::string ProgramFilesFolder();
// The user's configuration folder: $XDG_CONFIG_HOME, default ~/.config.
std::string ConfigFolder();

}  // namespace platform
