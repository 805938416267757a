// The built program run by an ordinary user (a fixed uid, no capability of its own) from a
// folder of its own: with the right to capture on the capture helper alone it counts a real visit
// on a veth adapter in a private namespace, while its own process, and a plugin the user has Qt
// load into it, hold no capability; with the helper lacking the right, or missing, the walk fails
// as without a capture driver and the driver listing says the capture is stopped. Needs root to
// set up (namespaces, setcap, the change of user).
#include <net/if.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "captureProgram.h"
#include "platform/process.h"
#include "programFixture.h"
#include "siteSettingsFile.h"
#include "support/eventually.h"
#include "support/netns.h"
#include "support/otheruser.h"

namespace {

using captureprogram::CapturingOn;

constexpr const char* kUid = "4242";  // no account on the machine; owns only the test's files
const std::vector<std::string> kAsUser = {"setpriv", std::string("--reuid=") + kUid,
                                          std::string("--regid=") + kUid, "--clear-groups",
                                          "--inh-caps=-all"};
constexpr const char* kNoCapability = "0000000000000000";

// A field of a process's status file ("CapEff", "Uid", ...), without its name.
std::string StatusField(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size() + 1, key + ":") == 0)
      return line.substr(line.find_first_not_of(" \t", key.size() + 1));
  return {};
}

// The processes whose parent is Parent and whose executable is Exe.
std::vector<pid_t> ChildrenRunning(pid_t parent, const std::string& exe) {
  std::vector<pid_t> out;
  for (uint32_t pid : platform::ProcessIds())
    if (StatusField(static_cast<pid_t>(pid), "PPid") == std::to_string(parent) &&
        platform::ProcessExePath(pid) == exe)
      out.push_back(static_cast<pid_t>(pid));
  return out;
}

class CaptureAsUserProgramTest : public ProgramTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: namespaces, setcap, a change of user";
    ProgramTest::SetUp();
    ASSERT_TRUE(folder_.Made());
    struct statvfs mount {};
    ASSERT_EQ(statvfs(folder_.Path().c_str(), &mount), 0);
    if (mount.f_flag & ST_NOSUID) GTEST_SKIP() << "file capabilities are ignored under /tmp here";
    // The program's folder: the built program with its tools, capture library and helper, the
    // log tap, and the user's plugin.
    const fs::path bin = VWT_BIN_DIR;
    const fs::path dir = folder_.Path();
    fs::permissions(dir, fs::perms(0755));
    if (!testsupport::ReachableByOthers(dir))
      GTEST_SKIP() << "uid " << kUid << " cannot enter " << dir << ", where the program would go";
    for (const char* file : {"VelmorWebTracker", "vwt-driverquery", "libvwt-wpcap.so",
                             "vwt-capture-helper", "libVwtMouse.so"})
      if (fs::exists(bin / file)) fs::copy_file(bin / file, dir / file);
    fs::copy_file(VWT_LOG_TAP, dir / "libvwt_ui_logtap.so");
    fs::create_directories(dir / "plugins/generic");
    fs::copy_file(VWT_CAP_PROBE, dir / "plugins/generic/libvwt_capprobe.so");
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_directory()) fs::permissions(e.path(), fs::perms(0755));
    // The suppressions file too: the checkout may be out of the user's reach.
    lsan_ = testsupport::LsanOptionsFor(dir);
    program_ = (dir / "VelmorWebTracker").string();
    helper_ = (dir / "vwt-capture-helper").string();

    ASSERT_TRUE(pair_.Create(error_)) << error_;
    ASSERT_TRUE(server_.Start(pair_.ServerNs, pair_.ServerAddr, 80));
    sitefile::WriteSettings(SettingsFile());
    ASSERT_TRUE(captureprogram::SwitchOnLog(home_));
  }

  // The program as the user, in the client namespace, with the log tap and the user's plugin.
  pid_t StartAsUser() {
    if (testsupport::Run({"chown", "-R", std::string(kUid) + ":" + kUid, home_.string()}) != 0)
      return -1;
    std::vector<std::string> prefix = {"ip", "netns", "exec", pair_.ClientNs};
    prefix.insert(prefix.end(), kAsUser.begin(), kAsUser.end());
    const std::string dir = folder_.Path();
    prefix.insert(prefix.end(),
                  {"env", "LD_PRELOAD=" + dir + "/libvwt_ui_logtap.so",
                   "VWT_TEST_LOG_FILE=" + LogFile().string(), "QT_PLUGIN_PATH=" + dir + "/plugins",
                   "QT_QPA_GENERIC_PLUGINS=vwtcapprobe",
                   "VWT_TEST_PROBE_FILE=" + (home_ / "probe").string(),
                   "VWT_TEST_LABEL=lbNetworkInfo",
                   "VWT_TEST_LABEL_FILE=" + NetworkLabelFile().string(),
                   captureprogram::PreloadAsanOptions()});
    if (!lsan_.empty()) prefix.push_back(lsan_);
    return Start({}, prefix);
  }

  // The driver listing's state for the capture facility, run as the user.
  std::string DriverState() {
    std::string command;
    for (const std::string& a : kAsUser) command += a + " ";
    if (!lsan_.empty()) command += "env " + platform::QuoteCommandLineArgument(lsan_) + " ";
    const platform::CaptureResult r =
        platform::RunConsoleProgram(command + folder_.Path() + "/vwt-driverquery", 65536, 100, 100);
    const size_t npf = r.output.find("\"npf\"");
    if (npf == std::string::npos) return r.output;
    for (const char* state : {"Running", "Stopped"})
      if (r.output.find(std::string("\"") + state + "\"", npf) != std::string::npos) return state;
    return r.output;
  }

  fs::path LogFile() const { return home_ / "program.log"; }
  // The network label's latest text (see logTap.cpp).
  fs::path NetworkLabelFile() const { return home_ / "network-label"; }

  testsupport::TTempDir folder_{"user-bin"};
  std::string helper_;
  std::string lsan_;  // the LeakSanitizer options for the user, empty without them
  TVethPair pair_;
  THttpServer server_;
  std::string error_;
};

TEST_F(CaptureAsUserProgramTest, CountsAVisitWithTheRightOnTheHelperAloneAndHoldsNone) {
  ASSERT_EQ(testsupport::Run({"setcap", "cap_net_raw+ep", helper_}), 0);
  EXPECT_EQ(DriverState(), "Running");

  const pid_t pid = StartAsUser();
  ASSERT_GT(pid, 0);
  auto w = WaitMainWindow(pid, true);
  ASSERT_TRUE(w) << "no main window";
  EXPECT_EQ(StatusField(pid, "Uid").substr(0, 4), kUid);
  EXPECT_EQ(StatusField(pid, "CapEff"), kNoCapability);
  EXPECT_EQ(StatusField(pid, "CapPrm"), kNoCapability);
  // The user's plugin ran inside the program, with nothing.
  ASSERT_TRUE(testsupport::Eventually([&] { return fs::exists(home_ / "probe"); }, 60s))
      << "the plugin was not loaded";
  EXPECT_EQ(testsupport::ReadFileText((home_ / "probe").string()),
            std::string(kNoCapability) + "\n");

  ASSERT_TRUE(pair_.EnterClient());
  const unsigned ifindex = if_nametoindex(pair_.ClientIf.c_str());
  ASSERT_NE(ifindex, 0u);
  ASSERT_TRUE(testsupport::Eventually([&] { return CapturingOn(pid, ifindex); }, 60s))
      << "the program never captured on " << pair_.ClientIf << ":\n"
      << ReadFileText(LogFile());
  // The capture runs in the helper, which kept only the right to capture.
  const std::vector<pid_t> helpers = ChildrenRunning(pid, helper_);
  ASSERT_EQ(helpers.size(), 1u);
  EXPECT_EQ(StatusField(helpers[0], "Uid").substr(0, 4), kUid);
  EXPECT_EQ(StatusField(helpers[0], "CapEff"), "0000000000002000");

  // As in the run as root.
  captureprogram::VisitTwice(pair_.ServerAddr, LogFile());
  pair_.LeaveClient();

  ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
  EXPECT_EQ(WaitExit(pid, kEndBound), 0);
  EXPECT_TRUE(testsupport::Eventually([&] { return ChildrenRunning(pid, helper_).empty(); }));
  const std::string settings = ReadFileText(SettingsFile());
  const auto access = sitefile::SavedAccess(settings);
  ASSERT_TRUE(access) << settings;
  EXPECT_GE(access->AccCnt, 1u) << settings;
}

// Without the right on the helper, or without the helper (the program then loads the system's
// libpcap), the adapter cannot be opened: the walk logs the failure and monitors nothing, the
// driver listing says the capture is stopped, and the window says that the right to capture is
// missing and how to grant it: the run command, or the right on the helper when it is there.
TEST_F(CaptureAsUserProgramTest, WithoutTheHelpersRightOrTheHelperTheWalkFails) {
  for (const bool helperThere : {true, false}) {
    SCOPED_TRACE(helperThere ? "helper without the right" : "no helper");
    if (!helperThere) fs::remove(helper_);
    EXPECT_EQ(DriverState(), "Stopped");
    fs::remove(LogFile());
    fs::remove(NetworkLabelFile());
    const pid_t pid = StartAsUser();
    ASSERT_GT(pid, 0);
    auto w = WaitMainWindow(pid, true);
    ASSERT_TRUE(w) << "no main window";
    const std::string checking = "Checking adapter: " + pair_.ClientIf + ": ";
    EXPECT_TRUE(testsupport::Eventually([&] {
      const std::string log = ReadFileText(LogFile());
      const size_t at = log.find(checking);
      return at != std::string::npos && log.find("error1", at) != std::string::npos;
    }, 60s)) << ReadFileText(LogFile());
    const unsigned ifindex = [&] {
      if (!pair_.EnterClient()) return 0u;
      const unsigned i = if_nametoindex(pair_.ClientIf.c_str());
      pair_.LeaveClient();
      return i;
    }();
    EXPECT_NE(ifindex, 0u);
    EXPECT_FALSE(CapturingOn(pid, ifindex));
    const std::string advice =
        "No right to capture: run bash scripts/run.sh" +
        (helperThere ? ", or setcap cap_net_raw+ep " + helper_ : std::string());
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return ReadFileText(NetworkLabelFile()) == advice; }, 60s))
        << ReadFileText(NetworkLabelFile());
    ASSERT_TRUE(Send(w->window, WM_MSG_CLOSEFROMOUTSIDE, 1981, 801));
    EXPECT_EQ(WaitExit(pid, kEndBound), 0);
  }
}

}  // namespace
