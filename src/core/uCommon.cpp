// Common routines used across the program.
#include "core/uCommon.h"

#include <algorithm>
#include <cstdio>

#include "core/hub.h"
#include "platform/asciitext.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace {

// The most output RunAndCapture keeps (5 MB).
constexpr size_t kCaptureMax = 5242880;
// Waiting passes of RunAndCapture: 151 x 200 ms, about 30 s.
constexpr int kCapturePasses = 151;
constexpr int kCapturePassMs = 200;

bool EndsInSeparator(const std::string& s) {
  return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

void AddTrailingSeparator(std::string& s) {
  if (!s.empty() && !EndsInSeparator(s)) s += '/';
}

bool IsCSVSeparator(char c) { return c == ',' || c == ';'; }

void LogDetail(const std::string& line) {
  if (Hub().LogEnabled(LOG_LEVEL_DETAIL)) Hub().AddLogLine(line);
}

}  // namespace

uint32_t ElapsedTicks(uint32_t a, uint32_t b) { return a - b; }

// The hub's implementation chooses the owner of the box (the program's active window).
int MsgBox(const std::string& Text, const std::string& Caption, unsigned Flags) {
  return Hub().MsgBox(Text, Caption, Flags);
}

void ShowError(const std::string& Text) { MsgBox(Text, "Error", MB_ICONERROR); }

void ShowInfo(const std::string& Text) { MsgBox(Text, "Info", MB_ICONINFORMATION); }

void GetModuleFileNameStr(std::string& S) { S = platform::ModuleFileName(); }

void AppFolderOf(const std::string& ExePath, std::string& S) {
  const size_t slash = ExePath.rfind('/');
  S = slash == std::string::npos ? std::string() : ExePath.substr(0, slash + 1);
  if (S.empty())
    S = "/";
  else
    AddTrailingSeparator(S);
}

void GetAppFolder(std::string& S) {
  std::string exe;
  GetModuleFileNameStr(exe);
  AppFolderOf(exe, S);
}

// A byte that is no hexadecimal digit counts as 0.
uint8_t HexDigit(char c) { return static_cast<uint8_t>(std::max(platform::AsciiHexValue(c), 0)); }

uint8_t HexByte(char Hi, char Lo) { return static_cast<uint8_t>(HexDigit(Hi) * 16 + HexDigit(Lo)); }

void IPv4ToStr(uint32_t Addr, std::string& S) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", static_cast<int>(Addr & 0xFF),
                static_cast<int>((Addr >> 8) & 0xFF), static_cast<int>((Addr >> 16) & 0xFF),
                static_cast<int>((Addr >> 24) & 0xFF));
  S = buf;
}

int RunAndCaptureFor(const std::string& Cmd, std::ostream& Out, int Passes, int PassMs) {
  const platform::CaptureResult r =
      platform::RunConsoleProgram(Cmd, kCaptureMax, Passes, PassMs);
  if (!r.started) return 0;
  Out.write(r.output.data(), static_cast<std::streamsize>(r.output.size()));
  return static_cast<int>(r.exitCode);
}

int RunAndCapture(const std::string& Cmd, std::ostream& Out) {
  return RunAndCaptureFor(Cmd, Out, kCapturePasses, kCapturePassMs);
}

int PosFrom(const std::string& S, const std::string& Sub, int Start) {
  if (S.empty() || Sub.empty()) return -1;
  if (Start < 1) Start = 1;
  if (static_cast<size_t>(Start) > S.size()) return -1;
  const auto it =
      std::search(S.begin() + (Start - 1), S.end(), Sub.begin(), Sub.end(), platform::AsciiSameChar);
  if (it == S.end()) return -1;
  return static_cast<int>(it - S.begin()) + 1;
}

size_t SchemeLength(std::string_view URL) {
  // A scheme: a letter, then letters, digits, '+', '-' or '.', then "://".
  if (URL.empty() || !platform::AsciiIsLetter(URL[0])) return 0;
  size_t i = 1;
  while (i < URL.size() && (platform::AsciiIsLetter(URL[i]) || (URL[i] >= '0' && URL[i] <= '9') ||
                            URL[i] == '+' || URL[i] == '-' || URL[i] == '.'))
    ++i;
  return URL.substr(i, 3) == "://" ? i + 3 : 0;
}

void SplitURL(const std::string& URL, std::string& Host, std::string& Res) {
  // The host runs from after the scheme to the first '/', '?' or '#'; a "://" further on (in a
  // query that carries another address) is part of the resource.
  const size_t start = SchemeLength(URL);
  const size_t end = std::min(URL.find_first_of("/?#", start), URL.size());
  Host = URL.substr(start, end - start);
  Res = URL.substr(end);
}

bool IsWindowUncovered(platform::X11Display& display, platform::WindowId Wnd) {
  const std::optional<platform::TopWindow> me = display.Describe(Wnd);
  if (!me || !me->visible) return false;
  const platform::WindowRect& own = me->rect;
  char line[128];
  std::snprintf(line, sizeof line, "ol, my rect=(%d,%d),(%d,%d)", own.left, own.top, own.right,
                own.bottom);
  LogDetail(line);

  const std::vector<platform::TopWindow> windows = display.TopLevelWindows();
  // The topmost window is never examined as a cover (during a tray click it is the panel holding
  // the icon). X11 keeps no panel on top of everything, so our own window may be the topmost one:
  // then nothing covers it.
  for (size_t i = 0; i < windows.size(); ++i) {
    const platform::TopWindow& w = windows[i];
    if (w.window == Wnd) {
      LogDetail("ol, found my self");
      return true;
    }
    if (i == 0) continue;
    if (!w.visible || w.title.empty()) continue;
    const int l = std::max(own.left, w.rect.left), t = std::max(own.top, w.rect.top);
    const int r = std::min(own.right, w.rect.right), b = std::min(own.bottom, w.rect.bottom);
    const int64_t ownArea = static_cast<int64_t>(own.Width()) * own.Height();
    if (r > l && b > t &&
        static_cast<int64_t>(r - l) * (b - t) * 100 >= ownArea * 3) {
      LogDetail("ol, =yes");
      return false;
    }
    LogDetail("ol, =no");
  }
  return true;
}

int HexToBytes(const std::string& S, uint8_t* Buf, int Max) {
  const size_t len = S.size();
  if (len % 2 != 0 || static_cast<int64_t>(Max) <= static_cast<int64_t>(len / 2)) return 0;
  const size_t n = len / 2;
  for (size_t i = 0; i < n; ++i) Buf[i] = HexByte(S[2 * i], S[2 * i + 1]);
  return static_cast<int>(n);
}

void InitShellFolders(const std::string& ProgramFolder, TShellFolders& Folders) {
  Folders.ProgramFiles.clear();
  Folders.LocalAppData = ProgramFolder;
  Folders.CommonAppData = ProgramFolder;
  // A folder this platform cannot name keeps its default.
  const std::string local = platform::LocalAppDataFolder();
  if (!local.empty()) Folders.LocalAppData = local;
  const std::string common = platform::CommonAppDataFolder();
  if (!common.empty()) Folders.CommonAppData = common;
  const std::string programs = platform::ProgramFilesFolder();
  if (!programs.empty()) Folders.ProgramFiles = programs;
  AddTrailingSeparator(Folders.ProgramFiles);
  AddTrailingSeparator(Folders.LocalAppData);
  AddTrailingSeparator(Folders.CommonAppData);
}

bool NextCSVField(const std::string& Line, std::string& Field, int& Pos) {
  Field.clear();
  const size_t len = Line.size();
  if (Pos < 1) Pos = 1;
  size_t i = static_cast<size_t>(Pos) - 1;  // 0-based
  if (i >= len) return false;
  while (i < len && IsCSVSeparator(Line[i])) ++i;
  if (i >= len) return false;

  size_t end;  // where the field's text ends
  size_t next;  // where the search for the separator starts
  size_t from;
  if (Line[i] == '"') {
    from = i + 1;
    const size_t close = Line.find('"', from);
    if (close == std::string::npos) return false;
    end = close;
    next = close + 1;
  } else {
    from = i;
    next = i;
    end = std::string::npos;
  }
  size_t sep = next;
  while (sep < len && !IsCSVSeparator(Line[sep])) ++sep;
  if (end == std::string::npos) end = sep;
  Field = Line.substr(from, end - from);
  Pos = static_cast<int>(sep < len ? sep + 2 : len + 1);
  return true;
}

void GetProcessExePath(uint32_t Pid, std::string& Path) {
  Path.clear();
  const std::vector<uint32_t> ids = platform::ProcessIds();
  if (std::find(ids.begin(), ids.end(), Pid) == ids.end()) return;
  Path = platform::ProcessExePath(Pid);
}
