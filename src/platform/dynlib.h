// Loading libraries at run time by their Windows names, with the Windows error codes.
#pragma once

#include <string>
#include <vector>

namespace platform {

constexpr unsigned ERROR_MOD_NOT_FOUND = 126;
constexpr unsigned ERROR_PROC_NOT_FOUND = 127;

// The capture library that stands for "wpcap.dll" without root, and the capture helper it starts;
// both lie in the program's folder.
constexpr const char* kCaptureLibraryFileName = "libvwt-wpcap.so";
constexpr const char* kCaptureHelperFileName = "vwt-capture-helper";

// An opaque library handle; nullptr when loading failed.
using LibHandle = void*;

// "wpcap.dll" names libvwt-wpcap.so in the program's folder, which captures through the capture
// helper beside it, when the program does not run as root and both files are there; else (or
// when that library cannot be loaded) the system's libpcap. "VwtMouse.dll" names libVwtMouse.so
// in the program's folder, and nowhere else; any other name is passed on as it stands. On failure
// returns nullptr and sets the last error to 126.
LibHandle LoadLibraryByName(const std::string& name);
// nullptr and last error 127 when the entry is missing.
void* GetProcAddressByName(LibHandle lib, const std::string& entry);
void FreeLibraryHandle(LibHandle lib);

// The last error of the calling thread set by the routines above (0 after success).
unsigned GetLastErrorCode();
void SetLastErrorCode(unsigned code);

// The files LoadLibraryByName tries for a name, in order.
std::vector<std::string> LibraryCandidates(const std::string& name);

// Overrides what a Windows library name maps to (tests use it to point "wpcap.dll" at a file
// that does not exist). An empty target removes the override.
void SetLibraryNameOverride(const std::string& name, const std::string& target);

}  // namespace platform
