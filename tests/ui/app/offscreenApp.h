// The one application object of a widget test, on Qt's offscreen platform (no display needed).
#pragma once

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "platform/thread.h"

inline QApplication* App() {
  static int argc = 1;
  static char arg0[] = "vwt_ui_test";
  static char* argv[] = {arg0, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static QApplication* app = new QApplication(argc, argv);
  // The forms' threads hand their calls to this thread, which serves them while it waits for
  // a thread to end (as the program's main does).
  platform::MarkUiThread();
  return app;
}

// The program's options (registry.reg, autostart) go under Dir/config and its catalogue under
// Dir/data, a test's temporary folder, until ForgetUserFolders.
inline void UseUserFolders(const std::filesystem::path& Dir) {
  setenv("XDG_CONFIG_HOME", (Dir / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (Dir / "data").c_str(), 1);
}
inline void ForgetUserFolders() {
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DATA_HOME");
}
