// The per-user key store that stands in for the registry under the current user.
//
// Keys are opened one level at a time from the root of the user's hive; values are typed
// (DWORD, SZ, EXPAND_SZ, BINARY, or any other type number kept as raw bytes). The whole hive lives
// in one text file in REGEDIT4 form, $XDG_CONFIG_HOME/VelmorTracker/registry.reg (default
// ~/.config), rewritten atomically after every change (folder 0700, file 0600). A damaged or
// hand-edited file gives what can be read: bad lines are skipped, and the file is kept as it was
// before anything is written over it (see TakeOptionsFileNotice).
//
// Like a Windows user hive it always holds SOFTWARE and SOFTWARE\Microsoft\Windows\CurrentVersion.
// The key SOFTWARE\Microsoft\Windows\CurrentVersion\Run is not kept in the file: each of its
// values is a desktop entry NAME.desktop in $XDG_CONFIG_HOME/autostart/ whose Exec line runs the
// value's command line (a program and its arguments; blanks separate, double quotes group).
// Rewriting a value keeps the keys by which the desktop's start-up settings switched it off.
//
// Key and value names compare without regard to ASCII case. The store is shared by every key
// handle of the process and guarded by a lock; changes made to the file by another process are
// picked up at the next access.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Value types, numbered as the registry numbers them.
enum RegType : uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
};

struct RegValue {
  uint32_t Type = REG_NONE;
  // The stored bytes as the registry keeps them: a DWORD is 4 bytes, least significant first;
  // a string carries its terminating NUL.
  std::vector<uint8_t> Data;
};

// Values built as the Write operations below store them.
RegValue DwordValue(int32_t Value);
RegValue StringValue(const std::string& Text, uint32_t Type = REG_SZ);
RegValue BinaryValue(const std::vector<uint8_t>& Data);

// A handle on one key. Copying it gives a second handle on the same key.
class RegKey {
 public:
  RegKey() = default;
  // The root of the current user's hive.
  static RegKey CurrentUser();

  bool IsOpen() const { return open_; }
  // The key's path below the root, names joined by '\'; empty for the root.
  const std::string& Path() const { return path_; }
  void Close();

  // Opens the sub key `Name` (one level: no backslash) into `Out`. With `Create` a missing key is
  // made and stored at once. False when this handle is closed, the name is not a valid key name,
  // the key is missing and `Create` is false, or the new key could not be stored.
  bool OpenKey(const std::string& Name, bool Create, RegKey& Out) const;
  // Opens the keys `Names` below this one, each the sub key of the one before, as OpenKey does
  // one level, and puts the last into `Out` (which may be this handle). False as soon as one
  // cannot be opened; `Out` is then left as it was.
  bool OpenKeyPath(std::initializer_list<std::string> Names, bool Create, RegKey& Out) const;

  // The value's type and bytes; false when it is missing.
  bool QueryValue(const std::string& Name, RegValue& Out) const;
  bool ValueExists(const std::string& Name) const;
  // A REG_DWORD of 4 bytes, as a signed integer; false when missing or of another type.
  bool ReadDword(const std::string& Name, int32_t& Out) const;
  // A REG_SZ or REG_EXPAND_SZ, cut at its first NUL; false when missing or of another type.
  bool ReadString(const std::string& Name, std::string& Out) const;

  // Stores a value (replacing one of the same name) and writes the file. False when the name
  // cannot be stored (it holds a line break or NUL), the key no longer exists, or the file could
  // not be written; the store then keeps what the file holds.
  bool SetValue(const std::string& Name, uint32_t Type, const std::vector<uint8_t>& Data) const;
  // Stores every value in the list (in order; a later one of the same name wins) with one write
  // of the file. A name that cannot be stored is skipped and makes the result false; a failed
  // write gives false and the store keeps what the file holds.
  bool SetValues(const std::vector<std::pair<std::string, RegValue>>& Values) const;
  bool WriteDword(const std::string& Name, int32_t Value) const;
  // Text stored with a terminating NUL; Type is REG_SZ or REG_EXPAND_SZ.
  bool WriteString(const std::string& Name, const std::string& Text, uint32_t Type = REG_SZ) const;
  bool WriteBinary(const std::string& Name, const std::vector<uint8_t>& Data) const;
  // False when the value is missing or the change could not be written.
  bool DeleteValue(const std::string& Name) const;

  std::vector<std::string> ValueNames() const;

 private:
  RegKey(std::string path, bool open) : path_(std::move(path)), open_(open) {}
  std::string path_;
  bool open_ = false;
};

// Where the hive is kept: $XDG_CONFIG_HOME/VelmorTracker/registry.reg; empty when neither
// XDG_CONFIG_HOME nor HOME is known.
std::string RegistryFilePath();
// A file in the place of the hive's file that cannot be read (no access, not a regular file, a
// folder, a link into a folder that is not there) is never written over: before the store reads
// it, it is moved as it is (a folder with all it holds) to the first free numbered name beside
// it (registry-1.reg, ...) and the store starts afresh; when it cannot be moved, it is left in
// place and the store writes nothing. A link to a file that is not there yet, in a folder that
// is, is a missing file: the first write makes the file through the link. A file that holds
// lines the reading skipped (or a value given twice) is kept as it was, under the first free
// numbered name beside it, before anything is written over it; when it cannot be kept, the store
// writes nothing. This gives the text that says what was done, once, then empty until it happens
// again.
std::string TakeOptionsFileNotice();
// Why a write of the hive failed, the first one since this was last asked, as a text that names
// the file and the system's reason; empty when every write went through. A file left in place by
// the rule above is not written, and its notice says so, not this.
std::string TakeOptionsFileWriteError();
// Where the values of the Run key are kept: $XDG_CONFIG_HOME/autostart.
std::string AutostartFolder();

// Whether the Run value `Name` is there but switched off by the user in the desktop's start-up
// settings (its entry holds Hidden=true or X-GNOME-Autostart-enabled=false), as Windows keeps
// its own approval of each Run value apart from the value. Writing the value keeps that switch.
bool AutostartSwitchedOff(const std::string& Name);

// The desktop entry's Exec value (before the file's own escaping) for a command line (split as
// SplitCommandLine does): every argument double-quoted, with '"', '`' and '$' escaped by a
// backslash and '%' doubled; a program whose path holds '%' is started through /usr/bin/env.
// False when no desktop entry can express the command line: it is empty, has unbalanced quotes,
// is not UTF-8, its program holds both '%' and '=', or an argument holds a backslash (the
// desktop's launchers read a backslash in an Exec line differently: systemd's autostart
// generator undoes one escape more than GLib does, so no line gives both the same path).
bool DesktopExecFromCommandLine(const std::string& CommandLine, std::string& Exec);

}  // namespace platform
