// The built program with the mouse-hook library beside it, on a private X server: the hook
// starts, a wheel notch reaches the main window, and the program still ends at once when told.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../ui/app/programFixture.h"

namespace {

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(ProgramTest, TheHookStartsAndItsWheelMessagesReachTheMainWindow) {
  // The log on for the mouse hook (kind 32 of the log mask, numbered setting 20004); the
  // program's log lines are copied to a file the test reads.
  setenv("XDG_CONFIG_HOME", (home_ / ".config").c_str(), 1);
  {
    platform::RegKey key = platform::RegKey::CurrentUser();
    ASSERT_TRUE(key.OpenKeyPath({"SOFTWARE", "VelmorTracker", "VelmorTracker", "Settings"}, true,
                                key));
    ASSERT_TRUE(key.WriteDword("SettID20004", 32));
  }
  unsetenv("XDG_CONFIG_HOME");
  const fs::path logFile = home_ / "program.log";
  const char* asan = std::getenv("ASAN_OPTIONS");
  // A preloaded library comes before a sanitized program's own runtime.
  const std::string asanOptions =
      std::string(asan && *asan ? asan + std::string(":") : "") + "verify_asan_link_order=0";
  const pid_t pid = Start({}, {"env", std::string("LD_PRELOAD=") + VWT_LOG_TAP,
                               "VWT_TEST_LOG_FILE=" + logFile.string(),
                               "ASAN_OPTIONS=" + asanOptions});
  ASSERT_GT(pid, 0);
  auto w = WaitMainWindow(pid, true);
  ASSERT_TRUE(w) << "no main window";
  const auto log = [&] { return ReadFileText(logFile); };
  ASSERT_TRUE(testsupport::Eventually([&] { return Count(log(), "VWTMouse started") == 1; }))
      << log();
  EXPECT_EQ(Count(log(), "MHk:raw buttons of " + xvfb_.Display()), 1) << log();

  // A notch away from the window (X gives it to the desktop): the hook's message reaches the
  // main window, which logs it.
  const testsupport::TSpawnOptions onDisplay{.Environment = {"DISPLAY=" + xvfb_.Display()}};
  ASSERT_EQ(testsupport::Run({"xdotool", "mousemove", "1270", "1015"}, onDisplay), 0);
  ASSERT_EQ(testsupport::Run({"xdotool", "click", "5"}, onDisplay), 0);
  EXPECT_TRUE(testsupport::Eventually([&] { return Count(log(), "wheelX") == 1; })) << log();

  ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
  EXPECT_EQ(WaitExit(pid, kEndBound), 0);
}

}  // namespace
