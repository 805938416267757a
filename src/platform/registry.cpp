// The per-user key store: one REGEDIT4 file, and the Run key mapped onto XDG autostart.
#include "platform/registry.h"
#include "platform/process.h"

#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/asciitext.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace platform {
namespace {

constexpr const char* kRootName = "HKEY_CURRENT_USER";
constexpr const char* kRunPath = "software\\microsoft\\windows\\currentversion\\run";
// The keys a user's hive always holds.
constexpr const char* kBuiltinKeys[] = {"SOFTWARE", "SOFTWARE\\Microsoft", "SOFTWARE\\Microsoft\\Windows",
                                        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion"};
constexpr const char* kCommandKey = "X-VelmorTracker-Command";
// Runs its first argument as the program with the others (no name=value first, which
// DesktopExecFromCommandLine refuses in a program it starts through env).
constexpr const char* kEnvProgram = "/usr/bin/env";
// The keys a desktop's start-up settings write to switch an entry off.
constexpr const char* kHiddenKey = "Hidden";
constexpr const char* kGnomeEnabledKey = "X-GNOME-Autostart-enabled";

// Whether the bytes are well-formed UTF-8 (as the C library's converter reads it).
bool IsUtf8(const std::string& s) {
  iconv_t cd = iconv_open("UTF-8", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in = s;
  std::string out(s.size() + 16, '\0');
  char* from = in.data();
  char* to = out.data();
  size_t left = in.size(), room = out.size();
  const bool ok = iconv(cd, &from, &left, &to, &room) != size_t(-1) && left == 0;
  iconv_close(cd);
  return ok;
}

bool HasLineBreakOrNul(const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

bool ValidKeyName(const std::string& s) { return !s.empty() && s.find('\\') == std::string::npos && !HasLineBreakOrNul(s); }

bool IsRunKey(const std::string& lowerPath) { return lowerPath == kRunPath; }

bool IsBelowRunKey(const std::string& lowerPath) {
  const std::string prefix = std::string(kRunPath) + "\\";
  return lowerPath.compare(0, prefix.size(), prefix) == 0;
}

// ---------------------------------------------------------------------------------------------
// The hive in memory and its REGEDIT4 text.

struct StoredValue {
  std::string Name;
  RegValue Value;
};

struct KeyData {
  std::string Path;  // as first created or read
  std::vector<StoredValue> Values;
};

// By lower-case path, so parents come before their children.
using KeyMap = std::map<std::string, KeyData>;

StoredValue* FindValue(KeyData& key, const std::string& name) {
  const std::string lc = AsciiLowerText(name);
  for (StoredValue& v : key.Values)
    if (AsciiLowerText(v.Name) == lc) return &v;
  return nullptr;
}

void PutValue(KeyData& key, const std::string& name, RegValue value) {
  if (StoredValue* v = FindValue(key, name))
    v->Value = std::move(value);
  else
    key.Values.push_back(StoredValue{name, std::move(value)});
}

// Adds the key and every missing parent; gives the key.
KeyData& AddKey(KeyMap& keys, const std::string& path) {
  size_t pos = 0;
  for (;;) {
    pos = path.find('\\', pos);
    const std::string part = path.substr(0, pos);
    auto it = keys.find(AsciiLowerText(part));
    if (it == keys.end()) keys.emplace(AsciiLowerText(part), KeyData{part, {}});
    if (pos == std::string::npos) break;
    ++pos;
  }
  return keys[AsciiLowerText(path)];
}

void AddBuiltinKeys(KeyMap& keys) {
  if (keys.find("") == keys.end()) keys.emplace("", KeyData{"", {}});
  for (const char* k : kBuiltinKeys) AddKey(keys, k);
}

// A hexadecimal number of 1 to 8 digits.
bool ParseHexNumber(const std::string& s, uint32_t& out) {
  if (s.empty() || s.size() > 8) return false;
  out = 0;
  for (char c : s) {
    const int d = AsciiHexValue(c);
    if (d < 0) return false;
    out = out << 4 | static_cast<uint32_t>(d);
  }
  return true;
}

// "00,1f,ff": bytes of one or two hex digits, separated by commas; empty gives no bytes.
bool ParseHexBytes(const std::string& s, std::vector<uint8_t>& out) {
  out.clear();
  if (TrimBlanks(s).empty()) return true;
  size_t pos = 0;
  for (;;) {
    const size_t comma = s.find(',', pos);
    const std::string tok = TrimBlanks(s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    uint32_t b = 0;
    if (tok.size() > 2 || !ParseHexNumber(tok, b)) return false;
    out.push_back(static_cast<uint8_t>(b));
    if (comma == std::string::npos) return true;
    pos = comma + 1;
  }
}

// A quoted text starting at s[pos] == '"', with \\ and \" escapes; pos ends after the closing quote.
bool ParseQuoted(const std::string& s, size_t& pos, std::string& out) {
  out.clear();
  if (pos >= s.size() || s[pos] != '"') return false;
  for (++pos; pos < s.size(); ++pos) {
    const char c = s[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\') {
      if (pos + 1 >= s.size() || (s[pos + 1] != '\\' && s[pos + 1] != '"')) return false;
      out += s[++pos];
    } else {
      out += c;
    }
  }
  return false;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

// One value line: "name"=data or @=data. False for anything malformed.
bool ParseValueLine(const std::string& line, std::string& name, RegValue& value) {
  size_t pos = 0;
  if (line[0] == '@') {
    name.clear();
    pos = 1;
  } else if (!ParseQuoted(line, pos, name) || HasLineBreakOrNul(name)) {
    return false;
  }
  if (pos >= line.size() || line[pos] != '=') return false;
  const std::string data = line.substr(pos + 1);
  if (!data.empty() && data[0] == '"') {
    size_t p = 0;
    std::string text;
    if (!ParseQuoted(data, p, text) || p != data.size()) return false;
    value.Type = REG_SZ;
    value.Data.assign(text.begin(), text.end());
    value.Data.push_back(0);
    return true;
  }
  const std::string lc = AsciiLowerText(data);
  if (lc.compare(0, 6, "dword:") == 0) {
    uint32_t d = 0;
    if (!ParseHexNumber(data.substr(6), d)) return false;
    value.Type = REG_DWORD;
    value.Data = {static_cast<uint8_t>(d), static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d >> 16),
                  static_cast<uint8_t>(d >> 24)};
    return true;
  }
  if (lc.compare(0, 4, "hex:") == 0) {
    value.Type = REG_BINARY;
    return ParseHexBytes(data.substr(4), value.Data);
  }
  if (lc.compare(0, 4, "hex(") == 0) {
    const size_t close = data.find("):", 4);
    uint32_t type = 0;
    if (close == std::string::npos || !ParseHexNumber(data.substr(4, close - 4), type)) return false;
    value.Type = type;
    return ParseHexBytes(data.substr(close + 2), value.Data);
  }
  return false;  // "-" (a deletion) or anything unknown
}

std::string HexBytes(const std::vector<uint8_t>& data) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", data[i]);
    out += buf;
  }
  return out;
}

std::string FormatValue(const StoredValue& v) {
  std::string line = v.Name.empty() ? "@=" : Quote(v.Name) + "=";
  const std::vector<uint8_t>& d = v.Value.Data;
  char buf[32];
  if (v.Value.Type == REG_DWORD && d.size() == 4) {
    const uint32_t x = d[0] | d[1] << 8 | d[2] << 16 | static_cast<uint32_t>(d[3]) << 24;
    std::snprintf(buf, sizeof buf, "dword:%08x", x);
    return line + buf;
  }
  if (v.Value.Type == REG_SZ && !d.empty() && d.back() == 0) {
    const std::string text(d.begin(), d.end() - 1);
    if (!HasLineBreakOrNul(text)) return line + Quote(text);
  }
  if (v.Value.Type == REG_BINARY) return line + "hex:" + HexBytes(d);
  std::snprintf(buf, sizeof buf, "hex(%x):", v.Value.Type);
  return line + buf + HexBytes(d);
}

std::string Serialize(const KeyMap& keys) {
  std::string out = "REGEDIT4\n\n";
  for (const auto& [lc, key] : keys) {
    if (lc.empty() && key.Values.empty()) continue;
    out += "[";
    out += kRootName;
    if (!key.Path.empty()) out += "\\" + key.Path;
    out += "]\n";
    for (const StoredValue& v : key.Values) out += FormatValue(v) + "\n";
    out += "\n";
  }
  return out;
}

// The key a section header names, added with its parents; null for a header that cannot be
// understood, one of another hive, or one of the Run key (which lives in autostart).
KeyData* SectionKey(const std::string& line, KeyMap& keys) {
  const size_t close = line.rfind(']');
  if (close == std::string::npos || close < 2 || line[1] == '-') return nullptr;
  const std::string full = line.substr(1, close - 1);
  const size_t slash = full.find('\\');
  if (AsciiLowerText(full.substr(0, slash)) != AsciiLowerText(kRootName)) return nullptr;
  const std::string path = slash == std::string::npos ? std::string() : full.substr(slash + 1);
  if (slash != std::string::npos) {
    size_t p = 0;
    for (;;) {
      const size_t next = path.find('\\', p);
      if (!ValidKeyName(path.substr(p, next == std::string::npos ? std::string::npos : next - p))) return nullptr;
      if (next == std::string::npos) break;
      p = next + 1;
    }
  }
  const std::string lc = AsciiLowerText(path);
  if (IsRunKey(lc) || IsBelowRunKey(lc)) return nullptr;
  return path.empty() ? &keys[""] : &AddKey(keys, path);
}

// Reads what can be read; a line that cannot be understood is skipped, and so are the values of a
// section whose header cannot be understood. False when anything but the header, blank lines and
// values read was met (a skipped line, a comment, a value given again), which a rewrite of the
// file from what was read would lose.
bool Parse(const std::string& text, KeyMap& keys) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t nl = text.find('\n', pos);
    lines.push_back(TrimBlanks(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos)));
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  if (!lines.empty() && lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0) lines[0].erase(0, 3);

  KeyData* current = nullptr;
  bool whole = true;
  bool first = true;  // the next line that is not blank is the first
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (line.empty()) continue;
    const bool header = first && line == "REGEDIT4";
    first = false;
    if (header) continue;
    if (line[0] == '[') {
      current = SectionKey(line, keys);
      if (!current) whole = false;
      continue;
    }
    // A comment, or junk.
    if (line[0] != '"' && line[0] != '@') {
      whole = false;
      continue;
    }
    // Long hexadecimal data goes on over lines ending with a backslash.
    while (line.back() == '\\' && i + 1 < lines.size()) {
      line.pop_back();
      line += lines[++i];
    }
    std::string name;
    RegValue value;
    if (!current || !ParseValueLine(line, name, value)) {
      whole = false;
      continue;
    }
    if (FindValue(*current, name)) whole = false;  // given again: the later one is kept
    PutValue(*current, name, std::move(value));
  }
  return whole;
}

struct FileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  time_t sec = 0;
  long nsec = 0;
  bool operator==(const FileStamp&) const = default;
};

// The file's stamp; for a link that leads nowhere, the link's own.
FileStamp StampOf(const std::string& path) {
  FileStamp s;
  struct stat st {};
  if (path.empty() || (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0)) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.sec = st.st_mtim.tv_sec;
  s.nsec = st.st_mtim.tv_nsec;
  return s;
}

// The process's copy of the hive. Every access first makes it current with the file.
class Hive {
 public:
  std::mutex Mu;
  KeyMap Keys;

  // Reloads when the file's location or the file itself changed since the last access.
  void Sync() {
    const std::string file = RegistryFilePath();
    FileStamp stamp = StampOf(file);
    if (loaded_ && file == file_ && stamp == stamp_) return;
    Keys.clear();
    blocked_ = false;
    std::string text;
    if (stamp.exists && ReadWholeFile(file, text)) {
      if (!Parse(text, Keys)) KeepPartlyRead(file);
    } else if (KeepUnreadable(file)) {
      stamp = StampOf(file);
    }
    AddBuiltinKeys(Keys);
    file_ = file;
    stamp_ = stamp;
    loaded_ = true;
  }

  // Writes the hive; on failure the next access reloads what the file holds, and why it failed
  // is kept until taken. A file left in place because it could not be read is not written, which
  // its notice has said.
  bool Flush() {
    errno = 0;
    const bool ok = !file_.empty() && !blocked_ && MakeFolders(FolderOf(file_)) &&
                    WriteFileAtomically(file_, Serialize(Keys), 0600);
    if (ok) {
      stamp_ = StampOf(file_);
      return true;
    }
    loaded_ = false;
    if (writeError_.empty() && !blocked_) {
      writeError_ = file_.empty() ? "The options cannot be saved: neither XDG_CONFIG_HOME nor HOME is set."
                                  : "The options file " + file_ + " cannot be written (" +
                                        std::strerror(errno ? errno : EIO) + "); the options are not saved.";
    }
    return false;
  }

  KeyData* Find(const std::string& lowerPath) {
    auto it = Keys.find(lowerPath);
    return it == Keys.end() ? nullptr : &it->second;
  }

  std::string TakeNotice() { return std::exchange(notice_, std::string()); }
  std::string TakeWriteError() { return std::exchange(writeError_, std::string()); }

 private:
  // Moves a file that is there but cannot be read (a folder with all it holds, too) out of the
  // way, or, when it cannot be moved, keeps every write from replacing it. False when there is
  // nothing to keep.
  bool KeepUnreadable(const std::string& file) {
    const std::string why = UnreadableReason(file);
    if (why.empty()) return false;
    std::string aside, error;
    if (MoveAsideToFreeName(file, aside, error)) {
      notice_ = "The options file " + file + " cannot be read (" + why + "). It is kept as " +
                aside + "; the options of this run are saved to a new " + file + ".";
    } else {
      notice_ = "The options file " + file + " cannot be read (" + why + ") and cannot be moved (" +
                error + "). It is left as it is; the options of this run are not saved.";
      blocked_ = true;
    }
    return true;
  }

  // Keeps a file that held lines the reading skipped as it was, under a free name beside it,
  // before any write replaces it with what was read; when it cannot be kept, nothing is written.
  void KeepPartlyRead(const std::string& file) {
    std::string kept, error;
    if (KeepUnderFreeName(file, kept, error)) {
      notice_ = "The options file " + file + " could be read only in part. It is kept as it was in " +
                kept + "; the options read from it are saved to " + file + ".";
    } else {
      notice_ = "The options file " + file + " could be read only in part and cannot be kept (" +
                error + "). It is left as it is; the options of this run are not saved.";
      blocked_ = true;
    }
  }

  bool loaded_ = false;
  std::string file_;
  FileStamp stamp_;
  bool blocked_ = false;  // the file in place cannot be read nor moved: nothing is written
  std::string notice_;    // what was done with such a file, until it is taken
  std::string writeError_;  // why the first write that failed since it was last taken failed
};

Hive& TheHive() {
  static Hive hive;
  return hive;
}

// ---------------------------------------------------------------------------------------------
// The Run key: one desktop entry per value.

bool ValidRunName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= 200 && name.find('/') == std::string::npos &&
         !HasLineBreakOrNul(name);
}

std::string RunFile(const std::string& name) { return AutostartFolder() + "/" + name + ".desktop"; }

// The escapes of a desktop entry's string values.
std::string EscapeDesktopString(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    switch (s[i]) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += s[i];
    }
  }
  return out;
}

std::string UnescapeDesktopString(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    switch (s[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\', out += s[i];
    }
  }
  return out;
}

// The keys of the "[Desktop Entry]" group of a desktop entry's text, in order, values unescaped.
std::vector<std::pair<std::string, std::string>> EntryKeys(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> keys;
  bool inEntry = false;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    const std::string line = TrimBlanks(text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
    pos = nl == std::string::npos ? text.size() : nl + 1;
    if (!line.empty() && line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    const size_t eq = line.find('=');
    if (!inEntry || eq == std::string::npos) continue;
    keys.emplace_back(TrimBlanks(line.substr(0, eq)), UnescapeDesktopString(TrimBlanks(line.substr(eq + 1))));
  }
  return keys;
}

// The keys by which a desktop's start-up settings switch an entry off, leaving it in place.
bool IsSwitchKey(const std::string& key) { return key == kHiddenKey || key == kGnomeEnabledKey; }

bool SwitchesOff(const std::string& key, const std::string& value) {
  return (key == kHiddenKey && value == "true") || (key == kGnomeEnabledKey && value == "false");
}

// The command the entry was written with, else its Exec line.
bool RunQuery(const std::string& name, RegValue& out) {
  if (!ValidRunName(name)) return false;
  std::string text;
  if (!ReadWholeFile(RunFile(name), text)) return false;
  std::string command, exec;
  for (const auto& [key, val] : EntryKeys(text)) {
    if (key == kCommandKey) command = val;
    if (key == "Exec") exec = val;
  }
  const std::string& value = command.empty() ? exec : command;
  out.Type = REG_SZ;
  out.Data.assign(value.begin(), value.end());
  out.Data.push_back(0);
  return true;
}

bool RunSet(const std::string& name, uint32_t type, const std::vector<uint8_t>& data) {
  if (!ValidRunName(name) || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  std::string command(data.begin(), data.end());
  command = command.substr(0, command.find('\0'));
  std::string exec;
  if (!DesktopExecFromCommandLine(command, exec)) return false;
  std::string entry = "[Desktop Entry]\nType=Application\nName=" + EscapeDesktopString(name) +
                      "\nExec=" + EscapeDesktopString(exec) + "\n" + kCommandKey + "=" +
                      EscapeDesktopString(command) + "\n";
  // The user's switch of the entry in the desktop's start-up settings stays as it was.
  std::string old;
  if (ReadWholeFile(RunFile(name), old))
    for (const auto& [key, val] : EntryKeys(old))
      if (IsSwitchKey(key)) entry += key + "=" + EscapeDesktopString(val) + "\n";
  return MakeFolders(AutostartFolder()) && WriteFileAtomically(RunFile(name), entry, 0600);
}

bool RunDelete(const std::string& name) { return ValidRunName(name) && unlink(RunFile(name).c_str()) == 0; }

std::vector<std::string> RunValueNames() {
  std::vector<std::string> names;
  DIR* dir = opendir(AutostartFolder().c_str());
  if (!dir) return names;
  const std::string ext = ".desktop";
  while (const dirent* e = readdir(dir)) {
    const std::string n = e->d_name;
    if (n.size() > ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0)
      names.push_back(n.substr(0, n.size() - ext.size()));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// -------------------------------------------------------------------------------------------------

std::string RegistryFilePath() {
  const std::string config = ConfigFolder();
  return config.empty() ? std::string() : config + "/" + kOwnFolderName + "/registry.reg";
}

std::string TakeOptionsFileNotice() {
  Hive& h = TheHive();
  std::lock_guard<std::mutex> lock(h.Mu);
  return h.TakeNotice();
}

std::string TakeOptionsFileWriteError() {
  Hive& h = TheHive();
  std::lock_guard<std::mutex> lock(h.Mu);
  return h.TakeWriteError();
}

std::string AutostartFolder() {
  const std::string config = ConfigFolder();
  return config.empty() ? std::string() : config + "/autostart";
}

bool AutostartSwitchedOff(const std::string& Name) {
  std::string text;
  if (!ValidRunName(Name) || !ReadWholeFile(RunFile(Name), text)) return false;
  for (const auto& [key, val] : EntryKeys(text))
    if (SwitchesOff(key, val)) return true;
  return false;
}

bool DesktopExecFromCommandLine(const std::string& CommandLine, std::string& Exec) {
  // A desktop entry's values are UTF-8 text: a launcher refuses an Exec line of other bytes.
  if (!IsUtf8(CommandLine)) return false;
  // A quote left open would give the last argument a meaning the writer did not intend.
  bool unbalanced = false;
  std::vector<std::string> args = SplitCommandLine(CommandLine, &unbalanced);
  if (unbalanced || args.empty() || args[0].empty()) return false;
  // GLib's launcher undoes the quoting's escapes once, systemd's autostart generator once more
  // (as C escapes): an argument holding a backslash would name one path for the one and another
  // path, or none, for the other.
  for (const std::string& a : args)
    if (a.find('\\') != std::string::npos) return false;
  // GLib's launcher looks the program up before it undoes the "%%" of its path, so it would
  // refuse to start a program whose path holds a '%': env starts it instead, unless the path
  // also holds a '=', which env would take for a variable to set.
  if (args[0].find('%') != std::string::npos) {
    if (args[0].find('=') != std::string::npos) return false;
    args.insert(args.begin(), kEnvProgram);
  }
  Exec.clear();
  for (const std::string& a : args) {
    if (!Exec.empty()) Exec += ' ';
    Exec += '"';
    for (char c : a) {
      if (c == '"' || c == '`' || c == '$') Exec += '\\';
      Exec += c;
      if (c == '%') Exec += '%';
    }
    Exec += '"';
  }
  return true;
}

RegKey RegKey::CurrentUser() { return RegKey("", true); }

void RegKey::Close() {
  open_ = false;
  path_.clear();
}

bool RegKey::OpenKey(const std::string& Name, bool Create, RegKey& Out) const {
  if (!open_ || !ValidKeyName(Name)) return false;
  const std::string child = path_.empty() ? Name : path_ + "\\" + Name;
  const std::string lc = AsciiLowerText(child);
  Hive& h = TheHive();
  std::lock_guard<std::mutex> lock(h.Mu);
  h.Sync();
  const std::string parent = AsciiLowerText(path_);
  if (IsRunKey(parent) || IsBelowRunKey(parent) || !h.Find(parent)) return false;
  if (IsRunKey(lc)) {
    Out = RegKey(child, true);
    return true;
  }
  if (const KeyData* k = h.Find(lc)) {
    Out = RegKey(k->Path, true);
    return true;
  }
  if (!Create) return false;
  h.Keys.emplace(lc, KeyData{child, {}});
  if (!h.Flush()) return false;
  Out = RegKey(child, true);
  return true;
}

bool RegKey::OpenKeyPath(std::initializer_list<std::string> Names, bool Create,
                         RegKey& Out) const {
  RegKey key = *this;
  for (const std::string& name : Names)
    if (!key.OpenKey(name, Create, key)) return false;
  Out = std::move(key);
  return true;
}

bool RegKey::QueryValue(const std::string& Name, RegValue& Out) const {
  if (!open_) return false;
  Hive& h = TheHive();
  std::lock_guard<std::mutex> lock(h.Mu);
  const std::string lc = AsciiLowerText(path_);
  if (IsRunKey(lc)) return RunQuery(Name, Out);
  h.Sync();
  KeyData* k = h.Find(lc);
  const StoredValue* v = k ? FindValue(*k, Name) : nullptr;
  if (!v) return false;
  Out = v->Value;
  return true;
}

bool RegKey::ValueExists(const std::string& Name) const {
  RegValue v;
  return QueryValue(Name, v);
}

bool RegKey::ReadDword(const std::string& Name, int32_t& Out) const {
  RegValue v;
  if (!QueryValue(Name, v) || v.Type != REG_DWORD || v.Data.size() != 4) return false;
  Out = static_cast<int32_t>(v.Data[0] | v.Data[1] << 8 | v.Data[2] << 16 | static_cast<uint32_t>(v.Data[3]) << 24);
  return true;
}

bool RegKey::ReadString(const std::string& Name, std::string& Out) const {
  RegValue v;
  if (!QueryValue(Name, v) || (v.Type != REG_SZ && v.Type != REG_EXPAND_SZ)) return false;
  Out.assign(v.Data.begin(), std::find(v.Data.begin(), v.Data.end(), uint8_t{0}));
  return true;
}

RegValue DwordValue(int32_t Value) {
  const uint32_t u = static_cast<uint32_t>(Value);
  return RegValue{REG_DWORD,
                  {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                   static_cast<uint8_t>(u >> 24)}};
}

RegValue StringValue(const std::string& Text, uint32_t Type) {
  RegValue v{Type, std::vector<uint8_t>(Text.begin(), Text.end())};
  v.Data.push_back(0);
  return v;
}

RegValue BinaryValue(const std::vector<uint8_t>& Data) { return RegValue{REG_BINARY, Data}; }

bool RegKey::SetValue(const std::string& Name, uint32_t Type, const std::vector<uint8_t>& Data) const {
  return !HasLineBreakOrNul(Name) && SetValues({{Name, RegValue{Type, Data}}});
}

bool RegKey::SetValues(const std::vector<std::pair<std::string, RegValue>>& Values) const {
  if (!open_) return false;
  Hive& h = TheHive();
  std::lock_guard<std::mutex> lock(h.Mu);
  const std::string lc = AsciiLowerText(path_);
  // A name that cannot be stored is skipped; the others are stored.
  bool ok = true;
  if (IsRunKey(lc)) {
    for (const auto& [name, value] : Values)
      ok = !HasLineBreakOrNul(name) && RunSet(name, value.Type, value.Data) && ok;
    return ok;
  }
  h.Sync();
  KeyData* k = h.Find(lc);
  if (!k) return false;
  for (const auto& [name, value] : Values) {
    if (HasLineBreakOrNul(name))
      ok = false;
    else
      PutValue(*k, name, value);
  }
  return h.Flush() && ok;
}

bool RegKey::WriteDword(const std::string& Name, int32_t Value) const {
  const RegValue v = DwordValue(Value);
  return SetValue(Name, v.Type, v.Data);
}

bool RegKey::WriteString(const std::string& Name, const std::string& Text, uint32_t Type) const {
  const RegValue v = StringValue(Text, Type);
  return SetValue(Name, v.Type, v.Data);
}

bool RegKey::WriteBinary(const std::string& Name, const std::vector<uint8_t>& Data) const {
  return SetValue(Name, REG_BINARY, Data);
}

bool RegKey::DeleteValue(const std::string& Name) const {
  if (!open_) return false;
  Hive& h = TheHive();
  std::lock_guard<std::mutex> lock(h.Mu);
  const std::string lc = AsciiLowerText(path_);
  if (IsRunKey(lc)) return RunDelete(Name);
  h.Sync();
  KeyData* k = h.Find(lc);
  const StoredValue* v = k ? FindValue(*k, Name) : nullptr;
  if (!v) return false;
  k->Values.erase(k->Values.begin() + (v - k->Values.data()));
  return h.Flush();
}

std::vector<std::string> RegKey::ValueNames() const {
  std::vector<std::string> names;
  if (!open_) return names;
  Hive& h = TheHive();
  std::lock_guard<std::mutex> lock(h.Mu);
  const std::string lc = AsciiLowerText(path_);
  if (IsRunKey(lc)) return RunValueNames();
  h.Sync();
  if (const KeyData* k = h.Find(lc))
    for (const StoredValue& v : k->Values) names.push_back(v.Name);
  return names;
}

}  // namespace platform
