// The shell folders of this platform, after the XDG base directory rules.
#include "platform/folders.h"

#include <cstdlib>

namespace platform {
namespace {

// $var when it holds an absolute path (relative ones are to be ignored), else $HOME/fallback.
std::string XdgFolder(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  if (v && v[0] == '/') return v;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  std::string h = home;
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  if (h == "/") h.clear();
  return h + "/" + fallback;
}

}  // namespace

std::string LocalAppDataFolder() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }

std::string CommonAppDataFolder() { return "/var/lib"; }

std::string ProgramFilesFolder() { return "/opt"; }

std::string ConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

}  // namespace platform
