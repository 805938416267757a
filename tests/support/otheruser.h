// For tests that run a program as another user (a uid without an account): that user reaches
// nothing under a folder others cannot enter, as a home folder of mode 0700 that holds the
// checkout and its build. What it runs or reads is copied into a temporary folder it can reach.
//
// Usage (#include "support/otheruser.h"):
//   testsupport::TTempDir dir("user-bin");
//   std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
//   if (!testsupport::ReachableByOthers(dir.Path())) GTEST_SKIP() << "...";
//   env.push_back(testsupport::LsanOptionsFor(dir.Path()));  // when not empty
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace testsupport {

// Whether a user who is neither the owner nor in the group can reach Path: every folder from the
// root down to it, itself included, may be searched by others.
inline bool ReachableByOthers(const std::filesystem::path& path) {
  std::filesystem::path at;
  for (const auto& part : std::filesystem::absolute(path)) {
    at /= part;
    struct stat st {};
    if (stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !(st.st_mode & S_IXOTH))
      return false;
  }
  return true;
}

// "LSAN_OPTIONS=..." for a program run as another user: this process's options, its suppressions
// file copied into Folder, readable by all, and named from there. Empty when this process has no
// LeakSanitizer options.
inline std::string LsanOptionsFor(const std::filesystem::path& folder) {
  const char* options = std::getenv("LSAN_OPTIONS");
  if (!options || !*options) return {};
  namespace fs = std::filesystem;
  const std::string key = "suppressions=";
  std::istringstream in(options);
  std::string out, option;
  while (std::getline(in, option, ':')) {
    if (option.compare(0, key.size(), key) == 0) {
      const fs::path copy = folder / "lsan.supp";
      std::error_code ec;
      fs::copy_file(option.substr(key.size()), copy, fs::copy_options::overwrite_existing, ec);
      fs::permissions(copy, fs::perms(0644), ec);
      option = key + copy.string();
    }
    out += (out.empty() ? "" : ":") + option;
  }
  return "LSAN_OPTIONS=" + out;
}

}  // namespace testsupport
