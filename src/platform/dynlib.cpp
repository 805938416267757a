// LoadLibrary / GetProcAddress over dlopen / dlsym, with the Windows names and error codes.
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/asciitext.h"
#include "platform/process.h"

namespace platform {
namespace {

thread_local unsigned lastError = 0;

std::mutex overrideMutex;
std::map<std::string, std::string>& Overrides() {
  static std::map<std::string, std::string> m;
  return m;
}

}  // namespace

// Windows library names are compared without regard to case.
std::vector<std::string> LibraryCandidates(const std::string& name) {
  const std::string key = AsciiLowerText(name);
  {
    std::lock_guard<std::mutex> lock(overrideMutex);
    auto it = Overrides().find(key);
    if (it != Overrides().end()) return {it->second};
  }
  const std::string exe = ModuleFileName();
  const size_t slash = exe.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
  if (key == "wpcap.dll") {
    std::vector<std::string> c;
    // Without root the capture goes through the helper, which alone holds the right to capture.
    if (geteuid() != 0 && !folder.empty() &&
        access((folder + kCaptureHelperFileName).c_str(), X_OK) == 0 &&
        access((folder + kCaptureLibraryFileName).c_str(), R_OK) == 0)
      c.push_back(folder + kCaptureLibraryFileName);
    for (const char* system : {"libpcap.so.0.8", "libpcap.so.1", "libpcap.so"}) c.push_back(system);
    return c;
  }
  // Only beside the program: a bare name would be looked for along LD_LIBRARY_PATH too, where an
  // empty entry means the current folder. Without a known folder there is no candidate.
  if (key == "vwtmouse.dll") {
    if (folder.empty()) return {};
    return {folder + "libVwtMouse.so"};
  }
  return {name};
}

LibHandle LoadLibraryByName(const std::string& name) {
  for (const std::string& file : LibraryCandidates(name)) {
    if (file.empty()) continue;
    if (void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      lastError = 0;
      return h;
    }
  }
  lastError = ERROR_MOD_NOT_FOUND;
  return nullptr;
}

void* GetProcAddressByName(LibHandle lib, const std::string& entry) {
  // dlsym with a null handle would search every loaded object; a missing library has no entries.
  void* p = lib ? dlsym(lib, entry.c_str()) : nullptr;
  lastError = p ? 0 : ERROR_PROC_NOT_FOUND;
  return p;
}

void FreeLibraryHandle(LibHandle lib) {
  if (lib) dlclose(lib);
}

unsigned GetLastErrorCode() { return lastError; }

void SetLastErrorCode(unsigned code) { lastError = code; }

void SetLibraryNameOverride(const std::string& name, const std::string& target) {
  std::lock_guard<std::mutex> lock(overrideMutex);
  if (target.empty())
    Overrides().erase(AsciiLowerText(name));
  else
    Overrides()[AsciiLowerText(name)] = target;
}

}  // namespace platform
