// The built program started from a folder whose path no start-up entry can name: it says so in
// its log window and on standard error, writes no entry, and stores the option as off.
#include <filesystem>
#include <string>

#include "captureProgram.h"
#include "programFixture.h"
#include "support/eventually.h"

namespace {

TEST_F(ProgramTest, StartAtLogOnFromAPathNoEntryCanNameIsReportedAndReadsAsOff) {
  const struct {
    const char* title;
    std::string folder;
  } cases[] = {
      {"a path that is not UTF-8", "bin-latin1-\xe9"},
      {"a path holding both % and =", "bin 100% x=y"},
      {"a path holding a backslash", "bin back\\slash"},
  };
  const fs::path built = VWT_BIN_DIR;
  const std::string said = "Start at log-on is off: no start-up entry can name the program's path ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(home_ / ".config");
    // The program with the files it loads from its own folder.
    const fs::path dir = home_ / c.folder;
    fs::create_directories(dir);
    for (const char* file : {"VelmorWebTracker", "vwt-driverquery", "libvwt-wpcap.so",
                             "vwt-capture-helper", "libVwtMouse.so"})
      if (fs::exists(built / file)) fs::copy_file(built / file, dir / file);
    program_ = (dir / "VelmorWebTracker").string();
    const fs::path log = home_ / "program.log", err = home_ / "stderr.txt";
    fs::remove(log);
    fs::remove(err);

    // Its log lines copied to a file (see logTap.cpp), its standard error to another. The shell
    // hands the program the tap, which env cannot: env takes a path holding '=' for a variable.
    const pid_t pid =
        Start({}, {"/bin/sh", "-c", "export LD_PRELOAD=\"$VWT_TEST_TAP\"; exec \"$@\" 2>\"$VWT_TEST_ERR\"", "sh"},
              "",
              {std::string("VWT_TEST_TAP=") + VWT_LOG_TAP, "VWT_TEST_LOG_FILE=" + log.string(),
               "VWT_TEST_ERR=" + err.string(), captureprogram::PreloadAsanOptions()});
    ASSERT_GT(pid, 0);
    auto w = WaitMainWindow(pid, true);
    ASSERT_TRUE(w) << "no main window";
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return ReadFileText(log).find(said) != std::string::npos; }, kStartBound))
        << ReadFileText(log);
    ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
    EXPECT_EQ(WaitExit(pid, kEndBound), 0);

    EXPECT_NE(ReadFileText(err).find("Velmor Web Tracker: " + said + program_ + ".\n"),
              std::string::npos)
        << ReadFileText(err);
    EXPECT_FALSE(fs::exists(AutostartEntry()));
    const std::string reg = ReadFileText(RegistryFile());
    EXPECT_NE(reg.find("\"cbPanelAutoStartup\"=dword:00000000"), std::string::npos) << reg;
  }
}

}  // namespace
