// Running console programs, /proc look-ups, libraries by their Windows names, shell folders.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/if_ether.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/dynlib.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "support/childprocess.h"
#include "support/eventually.h"
#include "support/standinbrowser.h"
#include "support/tempfiles.h"

namespace {

using platform::RunConsoleProgram;
using platform::STILL_ACTIVE;
using testsupport::Eventually;

// Output limit handed to every RunConsoleProgram call that is not testing the limit; no case in
// this file comes near it, so output is never trimmed there.
constexpr size_t kMax = 5242880;

// Each case pairs a command line with the arguments it must split into. For example "a\"b c\"d e"
// gives "ab cd" and "e": quotes group the blank into one argument and vanish, and the text on both
// sides joins on.
TEST(CommandLine, SplitsOnBlanksAndGroupsQuotes) {
  struct {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"driverquery.exe /FO CSV /V", {"driverquery.exe", "/FO", "CSV", "/V"}},
      {"  a   b  ", {"a", "b"}},
      {"\"C:\\Program Files\\x.exe\" -y", {"C:\\Program Files\\x.exe", "-y"}},
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"x \"\" y", {"x", "", "y"}},
      {"", {}},
      // backslashes count only in a run that ends at a double quote
      {"\"/a\\\" -x \\\"z\" -m", {"/a\" -x \"z", "-m"}},
      {"\"/end\\\\\" next", {"/end\\", "next"}},
      {"a\\\\\\\"b c", {"a\\\"b", "c"}},
      {"x\\y\\\\ z\\", {"x\\y\\\\", "z\\"}},
  };
  // The line itself is streamed on failure, so a failing case can be told apart from the others.
  for (const auto& c : cases) EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << c.line;
  // The flag reports a quote that is opened and never closed.
  bool unbalanced = false;
  platform::SplitCommandLine("\"/open -x", &unbalanced);
  EXPECT_TRUE(unbalanced);
  // Here the backslash turns the first quote into a literal one, so the last quote closes the
  // group and the flag must come back false. This also shows that the call sets the flag to false
  // rather than leaving it as it was.
  platform::SplitCommandLine("\"/closed\\\"\" -x", &unbalanced);
  EXPECT_FALSE(unbalanced);
}

// A quoted argument splits back into itself, whatever it holds.
TEST(CommandLine, QuotedArgumentSplitsBackIntoItself) {
  // Awkward inputs on purpose: blanks, embedded quotes, trailing runs of backslashes, an empty
  // string and a lone quote. Each one checks whether quoting doubles backslashes only where a
  // quote follows them.
  const std::string args[] = {"/opt/vwt/vwt", "/home/a b/vwt", "/t/dq\" -x \"z/vwt", "/t/back\\slash",
                              "/t/ends\\", "/t/ends\\\\", "/t/\\\"/x", "", "\"", "\\\"\\"};
  // A second argument is appended after the quoted one to check that the quoting ends exactly
  // where it should and does not swallow what comes next.
  for (const std::string& a : args) {
    const std::string line = platform::QuoteCommandLineArgument(a) + " -minimize";
    EXPECT_EQ(platform::SplitCommandLine(line), (std::vector<std::string>{a, "-minimize"})) << line;
  }
  // An argument with a blank but no quote or backslash is simply wrapped in double quotes.
  EXPECT_EQ(platform::QuoteCommandLineArgument("/opt/velmor tracker/vwt"), "\"/opt/velmor tracker/vwt\"");
}

// The tool is expected in the folder of the running test binary.
TEST(CommandLine, DriverQueryMapsToOurToolBesideTheProgram) {
  const std::string exe = platform::ModuleFileName();
  const std::string tool = exe.substr(0, exe.rfind('/')) + "/vwt-driverquery";
  // Matching ignores letter case, the .exe suffix and any Windows folder in front of the name.
  for (const char* name : {"driverquery.exe", "DriverQuery.EXE", "driverquery",
                           "C:\\Windows\\System32\\driverquery.exe"})
    EXPECT_EQ(platform::MapWindowsProgram(name), tool) << name;
  EXPECT_EQ(platform::MapWindowsProgram("echo"), "echo");
  // Only the exact name is mapped. A longer name that starts the same way passes through
  // unchanged.
  EXPECT_EQ(platform::MapWindowsProgram("driverquery2.exe"), "driverquery2.exe");
}

// In each case, output is standard output alone, and the exit code is the one the program
// returned.
TEST(RunConsoleProgram, CollectsOutputAndExitCode) {
  struct {
    const char* cmd;
    const char* output;
    uint32_t exitCode;
  } cases[] = {
      {"echo hello world", "hello world\n", 0},
      {"printf \"%s|\" \"a b\" c", "a b|c|", 0},
      {"sh -c \"echo out; echo err >&2; exit 3\"", "out\n", 3},  // stderr is not captured
      {"cat", "", 0},                                            // stdin is empty
      {"sh -c \"kill -TERM $$\"", "", 128 + 15},
  };
  for (const auto& c : cases) {
    auto r = RunConsoleProgram(c.cmd, kMax, 151, 200);
    EXPECT_TRUE(r.started) << c.cmd;
    EXPECT_EQ(r.output, c.output) << c.cmd;
    EXPECT_EQ(r.exitCode, c.exitCode) << c.cmd;
  }
}

// The commands cover a missing path, a name not found on PATH, an empty line, a line of blanks
// only, and an existing file that is not a program.
TEST(RunConsoleProgram, ProgramThatCannotStartReportsSo) {
  for (const char* cmd : {"/nonexistent/program -x", "no-such-program-vwt", "", "   ",
                          "/etc/hostname"}) {
    auto r = RunConsoleProgram(cmd, kMax, 151, 200);
    EXPECT_FALSE(r.started) << cmd;
    EXPECT_TRUE(r.output.empty()) << cmd;
  }
}

// The program writes a million bytes against a limit of 1000. An exit code of 0 shows that head
// ran to its end rather than being stuck on a full pipe.
TEST(RunConsoleProgram, OutputBeyondTheLimitIsDroppedWithoutStallingTheProgram) {
  auto r = RunConsoleProgram("head -c 1000000 /dev/zero", 1000, 151, 200);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.output.size(), 1000u);
  EXPECT_EQ(r.exitCode, 0u);
}

// A program still running when the wait ends is reported as STILL_ACTIVE, and what it wrote before
// then is kept.
TEST(RunConsoleProgram, ProgramOutlivingTheWaitIsLeftRunning) {
  const auto t0 = std::chrono::steady_clock::now();
  // (standard error goes to /dev/null so that the sleeper holds no pipe of the test runner)
  auto r = RunConsoleProgram("sh -c \"echo early; exec sleep 10 2>/dev/null\"", kMax, 3, 100);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, STILL_ACTIVE);
  EXPECT_EQ(r.output, "early\n");
  // The bound only catches a wait that lasts as long as the sleep itself; it does not measure the
  // timeout.
  EXPECT_LT(took, std::chrono::seconds(20));  // hang guard only
}

// Descriptors of this process that are not closed at exec, as the capture's packet sockets
// are: a plain file, a datagram socket, and as root a packet socket like the capture's.
class TInheritableDescriptors {
 public:
  // Opened without close-on-exec, so only the starting code can keep them from a child. The packet
  // socket needs root, so others get two descriptors only.
  TInheritableDescriptors() {
    fds_.push_back(open("/dev/null", O_RDONLY));
    fds_.push_back(socket(AF_INET, SOCK_DGRAM, 0));
    if (geteuid() == 0) fds_.push_back(socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL)));
  }
  ~TInheritableDescriptors() {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  TInheritableDescriptors(const TInheritableDescriptors&) = delete;
  TInheritableDescriptors& operator=(const TInheritableDescriptors&) = delete;
  // A descriptor of 2 or less would mean a failed open (-1) or a standard stream, and either would
  // make the later check prove nothing.
  bool Opened() const {
    return std::all_of(fds_.begin(), fds_.end(), [](int fd) {
      return fd > 2 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0;
    });
  }

 private:
  std::vector<int> fds_;
};

// A browser, xdg-open or the driver listing gets standard input, output and error and nothing
// else of the program: no capture socket, no file, kept open by it after the program's end.
TEST(StartedPrograms, GetStandardInputOutputAndErrorAlone) {
  testsupport::TTempDir dir("spawnfds");
  ASSERT_TRUE(dir.Made());
  testsupport::TStandinPrograms standins(dir.Path(), VWT_STANDIN_BROWSER);
  const std::string exe = standins.Install("browser");
  TInheritableDescriptors held;
  ASSERT_TRUE(held.Opened());

  // StartDetached may return before the child has written its record, hence the wait for it.
  ASSERT_TRUE(platform::StartDetached(exe, {"http://a.test/"}));
  ASSERT_TRUE(Eventually([&] { return standins.Records().size() == 1; }));
  // The driver listing's way: standard output into a pipe.
  const auto r = RunConsoleProgram(platform::QuoteCommandLineArgument(exe) + " listing", kMax,
                                   151, 200);
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0u);
  ASSERT_EQ(standins.Records().size(), 2u);
  // One record per start, each listing descriptors 0, 1 and 2 only.
  EXPECT_EQ(standins.Descriptors(), (std::vector<std::string>{"0 1 2", "0 1 2"}));
}

// The error is returned as an errno value: ENOENT when no program has that name, EACCES when the
// file is not executable.
TEST(StartedPrograms, ProgramThatCannotStartSaysWhy) {
  int error = 0;
  EXPECT_FALSE(platform::StartDetached("no-such-program-vwt", {"x"}, &error));
  EXPECT_EQ(error, ENOENT);
  testsupport::TTempDir dir("spawnfail");
  ASSERT_TRUE(dir.Made());
  const std::string plain = dir.Path() + "/not-a-program";
  testsupport::WriteFileText(plain, "text\n");
  std::filesystem::permissions(plain, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_write);
  EXPECT_FALSE(platform::StartDetached(plain, {}, &error));
  EXPECT_EQ(error, EACCES);
  // Set to -1 beforehand, so the following check shows that success actively writes 0.
  error = -1;
  EXPECT_TRUE(platform::StartDetached("true", {}, &error));
  EXPECT_EQ(error, 0);
}

TEST(Processes, OwnExecutableAndProcessList) {
  const uint32_t self = static_cast<uint32_t>(getpid());
  const std::string exe = platform::ModuleFileName();
  EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "platform_tests");
  EXPECT_EQ(platform::ProcessExePath(self), exe);
  auto ids = platform::ProcessIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), self), ids.end());
  // The list must hold this process and process 1.
  EXPECT_NE(std::find(ids.begin(), ids.end(), 1u), ids.end());
  // Id 0, and an id too large to be in use, both give an empty path rather than a failure.
  EXPECT_EQ(platform::ProcessExePath(0), "");
  EXPECT_EQ(platform::ProcessExePath(0x7ffffff0u), "");
}

// The copy is run with a cleared environment.
TEST(Processes, ExecutableRemovedWhileRunningKeepsItsPath) {
  // A program upgraded or rebuilt while it runs: its file is gone, its path is still its name.
  testsupport::TTempDir dir("exe");
  ASSERT_TRUE(dir.Made());
  const std::string copy = dir.Path() + "/vwt-sleeper";
  std::filesystem::copy_file("/bin/sleep", copy);
  testsupport::TChildProcess sleeper({copy, "30"}, {.ClearEnvironment = true});
  ASSERT_TRUE(sleeper.Started());
  const uint32_t id = static_cast<uint32_t>(sleeper.Pid());
  // Until its exec has finished, the child still shows the test binary's path, so the check waits
  // for the copy's path to appear.
  ASSERT_TRUE(Eventually([&] { return platform::ProcessExePath(id) == copy; }));  // exec done
  std::filesystem::remove(copy);
  EXPECT_EQ(platform::ProcessExePath(id), copy);
}

class DynLib : public ::testing::Test {
 protected:
  // Clears any override so that later tests load the system library again.
  void TearDown() override { platform::SetLibraryNameOverride("wpcap.dll", ""); }
};

TEST_F(DynLib, LoadsTheSystemPacketCaptureLibraryByItsWindowsName) {
  for (const char* name : {"wpcap.dll", "WPCAP.DLL"}) {
    // A nonzero code set first, so the 0 afterwards proves a successful load resets it.
    platform::SetLastErrorCode(99);
    platform::LibHandle lib = platform::LoadLibraryByName(name);
    ASSERT_NE(lib, nullptr) << name;
    EXPECT_EQ(platform::GetLastErrorCode(), 0u);
    EXPECT_NE(platform::GetProcAddressByName(lib, "pcap_findalldevs"), nullptr);
    EXPECT_EQ(platform::GetProcAddressByName(lib, "pcap_no_such_entry"), nullptr);
    EXPECT_EQ(platform::GetLastErrorCode(), platform::ERROR_PROC_NOT_FOUND);
    platform::FreeLibraryHandle(lib);
  }
}

TEST_F(DynLib, MissingLibraryAndEntryGiveWindowsCodes) {
  // The override points the Windows name at a path that does not exist, so the load must fail with
  // the Windows code.
  platform::SetLibraryNameOverride("wpcap.dll", "/nonexistent/libpcap.so");
  EXPECT_EQ(platform::LoadLibraryByName("wpcap.dll"), nullptr);
  EXPECT_EQ(platform::GetLastErrorCode(), platform::ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(platform::LoadLibraryByName("nosuchlib-vwt.dll"), nullptr);
  EXPECT_EQ(platform::GetLastErrorCode(), platform::ERROR_MOD_NOT_FOUND);
  // No library: no entry, and never a search through everything loaded.
  EXPECT_EQ(platform::GetProcAddressByName(nullptr, "malloc"), nullptr);
  EXPECT_EQ(platform::GetLastErrorCode(), platform::ERROR_PROC_NOT_FOUND);
  // An empty override removes the mapping and restores the normal lookup.
  platform::SetLibraryNameOverride("wpcap.dll", "");
  platform::LibHandle lib = platform::LoadLibraryByName("wpcap.dll");
  EXPECT_NE(lib, nullptr);
  platform::FreeLibraryHandle(lib);
}

// Only beside the program: a bare name would also be looked for along LD_LIBRARY_PATH, where
// an empty entry stands for the current folder, in which anyone's file could be loaded.
TEST_F(DynLib, MouseHookLibraryIsLookedForBesideTheProgramOnly) {
  const std::string exe = platform::ModuleFileName();
  const std::string beside = exe.substr(0, exe.rfind('/') + 1) + "libVwtMouse.so";
  // The name is matched without regard to case and maps to one candidate: the lib-prefixed .so in
  // the program's own folder.
  EXPECT_EQ(platform::LibraryCandidates("VwtMouse.dll"), std::vector<std::string>{beside});
  EXPECT_EQ(platform::LibraryCandidates("vwtmouse.DLL"), std::vector<std::string>{beside});
  // Names that are not Windows library names are passed through unchanged.
  EXPECT_EQ(platform::LibraryCandidates("libm.so.6"), std::vector<std::string>{"libm.so.6"});
  platform::SetLibraryNameOverride("VwtMouse.dll", "/x/y.so");
  // An override, once set, replaces the candidate for any case of the name.
  EXPECT_EQ(platform::LibraryCandidates("VWTMOUSE.DLL"), std::vector<std::string>{"/x/y.so"});
  platform::SetLibraryNameOverride("VwtMouse.dll", "");
  EXPECT_EQ(platform::LibraryCandidates("VwtMouse.dll"), std::vector<std::string>{beside});
}

// The code set on this thread must not be seen by a new thread, which starts at 0.
TEST_F(DynLib, LastErrorBelongsToTheThread) {
  platform::SetLastErrorCode(platform::ERROR_MOD_NOT_FOUND);
  unsigned other = 1;
  std::thread([&] { other = platform::GetLastErrorCode(); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(platform::GetLastErrorCode(), platform::ERROR_MOD_NOT_FOUND);
}

// Sets or clears an environment variable for one test, restoring it afterwards.
class EnvVar {
 public:
  // The old value is saved before any change. A null value unsets the variable rather than setting
  // it to empty.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// An XDG variable counts only when it is an absolute path. Empty or relative values fall back to
// HOME. A trailing slash on HOME adds no second slash. With nothing set, both results are empty.
TEST(Folders, XdgRules) {
  struct {
    const char* xdgData;
    const char* xdgConfig;
    const char* home;
    const char* data;
    const char* config;
  } cases[] = {
      {"/x/data", "/x/conf", "/home/u", "/x/data", "/x/conf"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share", "/home/u/.config"},
      {"", "", "/home/u/", "/home/u/.local/share", "/home/u/.config"},
      {"relative/data", "rel", "/home/u", "/home/u/.local/share", "/home/u/.config"},
      {nullptr, nullptr, nullptr, "", ""},
  };
  for (const auto& c : cases) {
    // The three guards restore their variables at the end of each pass, so the cases do not leak
    // into one another.
    EnvVar d("XDG_DATA_HOME", c.xdgData), f("XDG_CONFIG_HOME", c.xdgConfig), h("HOME", c.home);
    EXPECT_EQ(platform::LocalAppDataFolder(), c.data);
    EXPECT_EQ(platform::ConfigFolder(), c.config);
  }
  // These two folders are fixed and do not depend on the environment.
  EXPECT_EQ(platform::CommonAppDataFolder(), "/var/lib");
  EXPECT_EQ(platform::ProgramFilesFolder(), "/opt");
}

}  // namespace
