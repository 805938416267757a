// Stand-in browsers and a stand-in xdg-open for tests of opening addresses: copies of one small
// program (standinbrowser.cpp) named like the programs they stand for, so that the path of a
// running copy's executable carries that name, and the records of how they were started.
//
// Usage (link vwt_testsupport, add_dependencies(<test> vwt_standin_browser), define
// VWT_STANDIN_BROWSER="$<TARGET_FILE:vwt_standin_browser>"):
//   testsupport::TTempDir dir("opener");
//   testsupport::TStandinPrograms s(dir.Path(), VWT_STANDIN_BROWSER);
//   s.InstallXdgOpen();                       // xdg-open first on $PATH, $VWT_STANDIN_LOG set
//   std::string exe = s.Install("firefox");   // a copy named firefox
//   testsupport::TChildProcess ff({exe, "--stay"});   // the process behind a test window
//   ... code under test opens an address ...
//   Eventually([&] { return s.Records().size() == 1; });  // {{"xdg-open", "http://a/b"}}
//   s.Descriptors();                          // {"0 1 2"}: what each start had open
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/tempfiles.h"

namespace testsupport {

class TStandinPrograms {
 public:
  TStandinPrograms(const std::string& folder, const std::string& program)
      : folder_(folder), program_(program) {
    setenv("VWT_STANDIN_LOG", LogFile().c_str(), 1);
    setenv("VWT_STANDIN_FDS", DescriptorFile().c_str(), 1);
  }

  // A copy of the stand-in named name in the folder (made once); its full path.
  std::string Install(const std::string& name) const {
    const std::filesystem::path to = std::filesystem::path(folder_) / name;
    if (!std::filesystem::exists(to)) std::filesystem::copy_file(program_, to);
    return to.string();
  }

  // A copy named xdg-open in the folder, which goes first on this process's $PATH.
  void InstallXdgOpen() const {
    Install("xdg-open");
    const char* path = getenv("PATH");
    setenv("PATH", (folder_ + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  }

  std::string LogFile() const { return folder_ + "/started.log"; }
  std::string DescriptorFile() const { return folder_ + "/descriptors.log"; }

  // One line per start, in order: the descriptors the program was started with, "0 1 2" when
  // it got standard input, output and error alone; any other as "5=socket:[123]".
  std::vector<std::string> Descriptors() const {
    std::vector<std::string> lines;
    const std::string text = ReadFileText(DescriptorFile());
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    return lines;
  }

  // One entry per start, in order: the program's file name, then its arguments.
  std::vector<std::vector<std::string>> Records() const {
    std::vector<std::vector<std::string>> records;
    const std::string text = ReadFileText(LogFile());
    size_t at = 0;
    while (at < text.size()) {
      const size_t end = text.find('\n', at);
      if (end == std::string::npos) break;  // a record being written
      std::vector<std::string> fields;
      size_t f = at;
      for (;;) {
        const size_t sep = text.find('\x1f', f);
        if (sep == std::string::npos || sep > end) {
          fields.push_back(text.substr(f, end - f));
          break;
        }
        fields.push_back(text.substr(f, sep - f));
        f = sep + 1;
      }
      records.push_back(fields);
      at = end + 1;
    }
    return records;
  }

 private:
  std::string folder_;
  std::string program_;
};

}  // namespace testsupport
