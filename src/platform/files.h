// Files and folders the program writes and reads: the atomic replace of a file's contents, the
// creation of a folder with its parents, and the reading of a regular file that nothing in the
// file's place (a FIFO, a device) can stall.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

// The folder part of Path: "." when it has no slash, "/" for a file right under the root.
std::string FolderOf(const std::string& Path);

// Makes the folder and its missing parents, each new one with Mode. True when Path is a folder
// at the end (a file in its place gives false); on failure errno says why.
bool MakeFolders(const std::string& Path, unsigned Mode = 0700);

// Replaces Path's contents by Data so that Path always holds either the old or the new contents
// whole: a temporary file in the same folder, named ".<name>.vwt-tmp-XXXXXX", is written,
// given Mode, flushed to disk and renamed over Path; then the folder is flushed so that the
// rename lasts. On failure Path is left as it was, the temporary file is removed and errno says
// why. A temporary file of Path that a save killed part-way left behind is removed by the next
// save: only files of that name pattern, regular files of this user that no writer holds. When Path
// is a symbolic link, the file it leads to (through any chain of links) is the one replaced,
// from a temporary file beside it, and the link stays; a chain of links that never ends is not
// written.
bool WriteFileAtomically(const std::string& Path, const std::string& Data, unsigned Mode);

// Why Path, which is there, cannot be opened for reading as a regular file: the system's error
// text, or "not a regular file". Empty when Path can be read, and when it is missing: nothing has
// the name, or it is a symbolic link (or a chain of them) to a file that is not there, in a
// folder that is (WriteFileAtomically of Path then makes the file and the link stays). A link
// into a folder that is not there gives the system's text for a missing file.
std::string UnreadableReason(const std::string& Path);

// The first name beside Path, numbered as "def_conf-1.vwt", "def_conf-2.vwt", ... for
// "def_conf.vwt", that nothing has (not even a symbolic link); the first one when the folder
// does not let that be learned.
std::string FreeNameBeside(const std::string& Path);

// Moves whatever has the name Path (a file of any kind, a symbolic link as it is) to the first
// free numbered name beside it, never over anything else, and gives that name in Aside. False
// with the system's error text in Error when it cannot be moved.
bool MoveAsideToFreeName(const std::string& Path, std::string& Aside, std::string& Error);

// Keeps the present contents of the regular file Path (following links) under the first free
// numbered name beside Path, byte for byte, so that they survive a later WriteFileAtomically of
// Path: a second name of the same file (a hard link) where the file system allows one, else a
// copy (mode 0600), never over anything else. A numbered name that holds these contents already
// (kept so by an earlier run) is given again instead. Gives that name in Kept; false with the
// system's error text in Error when neither could be made (nothing is then left behind).
bool KeepUnderFreeName(const std::string& Path, std::string& Kept, std::string& Error);

// The whole contents of an existing regular file; false for anything else or on a read error.
bool ReadWholeFile(const std::string& Path, std::string& Out);

// Reads an existing regular file line by line.
class LineReader {
 public:
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens Path for reading; false when it is missing, not a regular file or unreadable.
  bool Open(const std::string& Path);
  bool IsOpen() const { return file_ != nullptr; }
  // The next line as it stands in the file, its line feed included (the last line may have
  // none). False at the end of the file and on a read error.
  bool ReadLine(std::string& Line);
  void Close();

 private:
  std::FILE* file_ = nullptr;
  char* buf_ = nullptr;
  size_t cap_ = 0;
};

}  // namespace platform
