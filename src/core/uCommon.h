// Common routines used across the program.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/x11windows.h"

uint32_t ElapsedTicks(uint32_t a, uint32_t b);
// The system message box through the hub, which also picks the box's owner window (the
// program's active window), so there is no separate owner routine.
int MsgBox(const std::string& Text, const std::string& Caption, unsigned Flags);
void ShowError(const std::string& Text);
void ShowInfo(const std::string& Text);
void GetModuleFileNameStr(std::string& S);
// The executable's folder with a trailing '/'.
void GetAppFolder(std::string& S);
// The folder part of an executable's path, as GetAppFolder gives it: a trailing '/' is added
// unless the folder already ends in '/' or '\\'; an empty folder gives "/".
void AppFolderOf(const std::string& ExePath, std::string& S);
uint8_t HexDigit(char c);
uint8_t HexByte(char Hi, char Lo);
void IPv4ToStr(uint32_t Addr, std::string& S);

// Runs a console program and writes what it printed to Out; returns its exit code (259 when it
// outlived the wait), 0 when it could not be started.
int RunAndCapture(const std::string& Cmd, std::ostream& Out);
// The same with a chosen wait: at most Passes waits of PassMs milliseconds (RunAndCapture uses
// 151 of 200 ms).
int RunAndCaptureFor(const std::string& Cmd, std::ostream& Out, int Passes, int PassMs);
int PosFrom(const std::string& S, const std::string& Sub, int Start);
// The length of the scheme and its "://" at the start of URL ("http://", "https://"), 0 when URL
// does not begin with one.
size_t SchemeLength(std::string_view URL);
// Host and resource of a URL: the host from after a leading scheme to the first '/', '?' or '#',
// the resource from there to the end. Letter case stays.
void SplitURL(const std::string& URL, std::string& Host, std::string& Res);
// Is the window shown and not covered (3 % or more) by another top-level window?
bool IsWindowUncovered(platform::X11Display& display, platform::WindowId Wnd);
int HexToBytes(const std::string& S, uint8_t* Buf, int Max);

struct TShellFolders {
  std::string ProgramFiles;
  std::string LocalAppData;
  std::string CommonAppData;
};
// ProgramFolder: the program's own folder, the default for both application-data folders.
void InitShellFolders(const std::string& ProgramFolder, TShellFolders& Folders);
bool NextCSVField(const std::string& Line, std::string& Field, int& Pos);
void GetProcessExePath(uint32_t Pid, std::string& Path);
