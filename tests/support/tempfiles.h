// Files for tests: a private temporary folder that goes with everything in it, and whole files
// read and written as text.
//
// Usage (#include "support/tempfiles.h"):
//   testsupport::TTempDir dir("registry");  // /tmp/vwt-registry-XXXXXX, mode 0700
//   ASSERT_TRUE(dir.Made());
//   testsupport::WriteFileText(dir.Path() + "/a", "text");
//   EXPECT_EQ(testsupport::ReadFileText(dir.Path() + "/a"), "text");
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

class TTempDir {
 public:
  explicit TTempDir(const std::string& tag) {
    std::string tmpl = "/tmp/vwt-" + tag + "-XXXXXX";
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  // Removes the folder; folders inside that a test made unwritable or unreadable too.
  ~TTempDir() {
    if (path_.empty()) return;
    namespace fs = std::filesystem;
    std::error_code walk, ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto it = fs::recursive_directory_iterator(path_, walk);
         !walk && it != fs::recursive_directory_iterator(); it.increment(walk)) {
      // Made searchable before the walk goes into it; a link's target is not ours to change.
      if (!it->is_symlink(ec) && it->is_directory(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  bool Made() const { return !path_.empty(); }
  // The folder, without a trailing slash; empty when it could not be made.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The file's bytes; empty when it cannot be read.
inline std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the file's bytes (no atomic replace: a plain write, as another program might do).
inline void WriteFileText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace testsupport
