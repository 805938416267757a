/*
 * Points HOME and XDG_DATA_HOME at a fresh temporary folder for the object's life, noting whether
 * each was set, so the destructor can restore the old value or unset it.
 */
#include "catalogueTestSupport.h"

#include <cstdlib>
#include <stdexcept>

TTempHome::TTempHome() {
  if (!temp_.Made()) throw std::runtime_error("mkdtemp failed");
  if (const char* h = std::getenv("HOME")) { hadHome_ = true; oldHome_ = h; }
  if (const char* d = std::getenv("XDG_DATA_HOME")) { hadData_ = true; oldData_ = d; }
  setenv("HOME", Dir().c_str(), 1);
  setenv("XDG_DATA_HOME", DataDir().c_str(), 1);
}

TTempHome::~TTempHome() {
  if (hadHome_) setenv("HOME", oldHome_.c_str(), 1); else unsetenv("HOME");
  if (hadData_) setenv("XDG_DATA_HOME", oldData_.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}
