// The named mutex between processes of one user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/namedmutex.h"
#include "support/childprocess.h"
#include "support/eventually.h"
#include "support/lockfilestates.h"
#include "support/tempfiles.h"

namespace fs = std::filesystem;
using platform::NamedMutex;

namespace {

// Puts an environment variable back as it was at the end of a scope.
class TEnvKept {
 public:
  explicit TEnvKept(const char* name) : name_(name) {
    const char* v = std::getenv(name);
    had_ = v != nullptr;
    if (had_) old_ = v;
  }
  ~TEnvKept() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  TEnvKept(const TEnvKept&) = delete;
  TEnvKept& operator=(const TEnvKept&) = delete;

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

// Create in a child process of its own, which ends at once: the result it got.
NamedMutex::Result CreateInAnotherProcess(const std::string& name) {
  const pid_t pid = fork();
  if (pid < 0) return NamedMutex::Failed;
  if (pid == 0) {
    NamedMutex m;
    _exit(static_cast<int>(m.Create(name)));
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return NamedMutex::Failed;
  return static_cast<NamedMutex::Result>(WEXITSTATUS(status));
}

// The user's local application-data folder is a temporary one.
class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Made());
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  }
  TEnvKept data_{"XDG_DATA_HOME"}, runtime_{"XDG_RUNTIME_DIR"}, home_{"HOME"};
  testsupport::TTempDir temp_{"mutex"};
  const std::string dir_ = temp_.Path();
  const std::string folder_ = dir_ + "/VelmorTracker";
};

TEST_F(NamedMutexTest, AnotherProcessHoldingItGivesAlreadyExists) {
  int toParent[2], toChild[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toChild), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    NamedMutex m;
    const char ok = m.Create("VelmorWebTrackerSINST") == NamedMutex::Created ? 'y' : 'n';
    (void)!write(toParent[1], &ok, 1);
    char c;
    (void)!read(toChild[0], &c, 1);  // hold it until told to end
    _exit(0);
  }
  char ok = 0;
  ASSERT_EQ(read(toParent[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  NamedMutex m;
  EXPECT_EQ(m.Create("VelmorWebTrackerSINST"), NamedMutex::AlreadyExists);
  EXPECT_FALSE(m.Held());
  // The mutex stands for the folder it guards: another name there meets the same holder.
  EXPECT_EQ(m.Create("SomeOtherMutex"), NamedMutex::AlreadyExists);

  // The holder ends without releasing anything itself: the end of the process frees the mutex.
  (void)!write(toChild[1], "x", 1);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(m.Create("VelmorWebTrackerSINST"), NamedMutex::Created);
  for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

TEST_F(NamedMutexTest, SecondCreateInTheSameProcessAlsoSeesIt) {
  NamedMutex first, second;
  ASSERT_EQ(first.Create("VelmorWebTrackerSINST"), NamedMutex::Created);
  EXPECT_EQ(second.Create("VelmorWebTrackerSINST"), NamedMutex::AlreadyExists);
  first.Close();
  EXPECT_EQ(second.Create("VelmorWebTrackerSINST"), NamedMutex::Created);
}

TEST_F(NamedMutexTest, ProgramsStartedByTheHolderDoNotKeepIt) {
  NamedMutex m;
  ASSERT_EQ(m.Create("VelmorWebTrackerSINST"), NamedMutex::Created);
  testsupport::TChildProcess child({"sleep", "60"});
  ASSERT_TRUE(child.Started());
  m.Close();
  // The child, which runs on, holds none of it: its copies of the descriptors go with its exec,
  // a moment after the start returns (the kernel lets the starter go on first).
  NamedMutex again;
  EXPECT_TRUE(testsupport::Eventually(
      [&] { return again.Create("VelmorWebTrackerSINST") == NamedMutex::Created; }));
  EXPECT_TRUE(child.Alive());
}

// Beside the catalogue it guards: a start from a desktop session (with a runtime folder) and one
// from ssh, su or cron (without one, or with another) meet the same lock.
TEST_F(NamedMutexTest, StartsWithAndWithoutARuntimeFolderMeetTheSameLock) {
  EXPECT_EQ(NamedMutex::LockFilePath("VelmorWebTrackerSINST"), folder_ + "/VelmorWebTrackerSINST.lock");
  EXPECT_EQ(NamedMutex::LockFilePath("Local\\a/../b"), folder_ + "/Local_a_.._b.lock");

  testsupport::TTempDir runtimeA("runtime-a"), runtimeB("runtime-b");
  ASSERT_TRUE(runtimeA.Made() && runtimeB.Made());
  const std::string pathA = runtimeA.Path(), pathB = runtimeB.Path();
  const std::vector<const char*> runtimes = {pathA.c_str(), nullptr, pathB.c_str()};
  for (const char* first : runtimes) {
    for (const char* second : runtimes) {
      SCOPED_TRACE(testing::Message() << (first ? first : "none") << " then "
                                      << (second ? second : "none"));
      auto set = [](const char* runtime) {
        if (runtime)
          setenv("XDG_RUNTIME_DIR", runtime, 1);
        else
          unsetenv("XDG_RUNTIME_DIR");
      };
      NamedMutex a, b;
      set(first);
      ASSERT_EQ(a.Create("VelmorWebTrackerSINST"), NamedMutex::Created);
      set(second);
      EXPECT_EQ(b.Create("VelmorWebTrackerSINST"), NamedMutex::AlreadyExists);
    }
  }
  for (const std::string& runtime : {pathA, pathB})
    EXPECT_TRUE(fs::is_empty(runtime)) << "no lock file in the runtime folder " << runtime;
}

// The lock lies in the user's data folder, never in the shared temporary folder where another
// user could plant it first. A folder it makes is the user's alone; one that is there keeps its
// mode.
TEST_F(NamedMutexTest, TheLockFolderIsMadeForTheUserAloneAndKeepsAModeGivenLater) {
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", dir_.c_str(), 1);
  const std::string folder = dir_ + "/.local/share/VelmorTracker";
  const std::string lock = folder + "/VelmorWebTrackerSINST.lock";
  EXPECT_EQ(NamedMutex::LockFilePath("VelmorWebTrackerSINST"), lock);

  auto mode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  NamedMutex first, second;
  ASSERT_EQ(first.Create("VelmorWebTrackerSINST"), NamedMutex::Created);
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(mode(lock), 0600u);
  EXPECT_EQ(second.Create("VelmorWebTrackerSINST"), NamedMutex::AlreadyExists);
  first.Close();

  // A folder the user opened to others keeps the mode the user gave it.
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(first.Create("VelmorWebTrackerSINST"), NamedMutex::Created);
  EXPECT_EQ(mode(folder), 0777u);
  first.Close();

  // A link to a folder of ours is followed, as a dotfile manager keeps one.
  const std::string elsewhere = dir_ + "/dotfiles/VelmorTracker";
  fs::create_directories(elsewhere);
  fs::remove_all(folder);
  fs::create_directory_symlink(elsewhere, folder);
  EXPECT_EQ(first.Create("VelmorWebTrackerSINST"), NamedMutex::Created);
  EXPECT_TRUE(fs::is_regular_file(elsewhere + "/VelmorWebTrackerSINST.lock"));
  first.Close();

  // A folder in its place that another user owns holds the catalogue all the same: it is locked.
  ASSERT_EQ(chown(elsewhere.c_str(), 65534, 65534), 0);
  EXPECT_EQ(first.Create("VelmorWebTrackerSINST"), NamedMutex::Created);
  EXPECT_EQ(second.Create("VelmorWebTrackerSINST"), NamedMutex::AlreadyExists);
  first.Close();

  // XDG_DATA_HOME counts when it is an absolute path.
  setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
  EXPECT_EQ(NamedMutex::LockFilePath("M"), dir_ + "/data/VelmorTracker/M.lock");
  EXPECT_EQ(first.Create("M"), NamedMutex::Created);
  first.Close();
  setenv("XDG_DATA_HOME", "relative/data", 1);
  EXPECT_EQ(NamedMutex::LockFilePath("M"), dir_ + "/.local/share/VelmorTracker/M.lock");

  // With no folder of the user known at all there is no lock rather than one in a shared folder.
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ(NamedMutex::LockFilePath("M"), "");
  EXPECT_EQ(first.Create("M"), NamedMutex::NoFolder);
  EXPECT_FALSE(first.Reason().empty());
}

// The data folder reached through a link to a folder shared with others (a dotfile manager's
// link, a group's folder, /tmp for a start as root): the folder behind the link keeps its mode.
TEST_F(NamedMutexTest, AFolderReachedThroughALinkKeepsItsMode) {
  for (const unsigned shared : {01777u, 02775u, 0775u}) {
    SCOPED_TRACE(testing::Message() << std::oct << shared);
    testsupport::TTempDir target("shared");
    ASSERT_TRUE(target.Made());
    ASSERT_EQ(chmod(target.Path().c_str(), shared), 0);
    fs::remove_all(folder_);
    fs::create_directory_symlink(target.Path(), folder_);
    NamedMutex m;
    EXPECT_EQ(m.Create("VelmorWebTrackerSINST"), NamedMutex::Created);
    struct stat st {};
    ASSERT_EQ(stat(target.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, shared);
  }
}

// Whatever stands at the lock file's place, one holder only: the folder itself is locked. The
// second holder is a process of its own, as a second start is.
TEST_F(NamedMutexTest, OneHolderWhateverTheLockFile) {
  const std::string dotfiles = dir_ + "/dotfiles";
  for (const auto& state : testsupport::UnusableLockFileStates(
           NamedMutex::LockFilePath("VelmorWebTrackerSINST"), dotfiles)) {
    SCOPED_TRACE(state.Name);
    fs::remove_all(folder_);
    fs::remove_all(dotfiles);
    fs::create_directories(folder_);
    ASSERT_TRUE(state.Before());
    NamedMutex first;
    ASSERT_EQ(first.Create("VelmorWebTrackerSINST"), NamedMutex::Created) << first.Reason();
    ASSERT_TRUE(state.Held());
    EXPECT_EQ(CreateInAnotherProcess("VelmorWebTrackerSINST"), NamedMutex::AlreadyExists);
    first.Close();
    EXPECT_EQ(CreateInAnotherProcess("VelmorWebTrackerSINST"), NamedMutex::Created);
  }
}

// A data folder that is read-only (a read-only mount: root is refused by nothing less) holds no
// new lock file, and is locked all the same.
TEST_F(NamedMutexTest, OneHolderInAReadOnlyFolder) {
  fs::create_directories(folder_);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A mount namespace of its own, so that the read-only mount goes with the process.
    const bool readOnly =
        unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
        mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0 &&
        access(folder_.c_str(), W_OK) != 0;
    if (!readOnly) _exit(3);
    NamedMutex first;
    if (first.Create("VelmorWebTrackerSINST") != NamedMutex::Created) _exit(4);
    if (CreateInAnotherProcess("VelmorWebTrackerSINST") != NamedMutex::AlreadyExists) _exit(5);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no read-only mount could be made here";
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "4: the first holder got nothing; 5: a second one got it too";
}

// An older build locks the lock file alone: a holder of the file is met too, so that an older
// instance still running keeps a new start from running beside it.
TEST_F(NamedMutexTest, AHolderOfTheLockFileAloneIsMet) {
  fs::create_directories(folder_);
  const std::string lock = NamedMutex::LockFilePath("VelmorWebTrackerSINST");
  const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  NamedMutex m;
  EXPECT_EQ(m.Create("VelmorWebTrackerSINST"), NamedMutex::AlreadyExists);
  EXPECT_FALSE(m.Held());
  close(fd);
  EXPECT_EQ(m.Create("VelmorWebTrackerSINST"), NamedMutex::Created);
}

// No folder: it cannot be made (a file stands in its place), so there is nothing to guard. The
// reason says which folder and why.
TEST_F(NamedMutexTest, AFolderThatCannotBeMadeIsNoFolder) {
  std::ofstream(folder_) << "a file where the data folder belongs\n";
  NamedMutex m;
  EXPECT_EQ(m.Create("VelmorWebTrackerSINST"), NamedMutex::NoFolder);
  EXPECT_FALSE(m.Held());
  EXPECT_NE(m.Reason().find(folder_), std::string::npos) << m.Reason();
  EXPECT_NE(m.Reason().find(std::strerror(ENOTDIR)), std::string::npos) << m.Reason();
}

// A folder that its user may enter and write to but not read (mode 0333) cannot be locked
// itself: the lock file holds, reached by its path; with that unusable too, nothing is locked
// though the folder is there. Run as a user who is not root, whom the mode stops.
TEST_F(NamedMutexTest, AFolderThatCannotBeReadIsLockedByItsFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  fs::create_directories(folder_);
  ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
  ASSERT_EQ(chmod(folder_.c_str(), 0333), 0);
  const std::string lock = folder_ + "/VelmorWebTrackerSINST.lock";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
    NamedMutex first;
    if (first.Create("VelmorWebTrackerSINST") != NamedMutex::Created) _exit(4);
    if (CreateInAnotherProcess("VelmorWebTrackerSINST") != NamedMutex::AlreadyExists) _exit(5);
    first.Close();
    if (unlink(lock.c_str()) != 0 || mkfifo(lock.c_str(), 0600) != 0) _exit(6);
    if (first.Create("VelmorWebTrackerSINST") != NamedMutex::Failed) _exit(7);
    const std::string& why = first.Reason();
    if (why.find(folder_) == std::string::npos ||
        why.find(std::strerror(EACCES)) == std::string::npos)
      _exit(8);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "4: no lock by the file; 5: a second holder too; 7: not Failed; 8: the reason";
}

TEST_F(NamedMutexTest, PlantedLinkIsNotFollowed) {
  const std::string target = dir_ + "/target";
  std::ofstream(target) << "keep";
  fs::create_directories(folder_);
  fs::create_symlink(target, NamedMutex::LockFilePath("VelmorWebTrackerSINST"));
  NamedMutex m;
  EXPECT_EQ(m.Create("VelmorWebTrackerSINST"), NamedMutex::Created);
  m.Close();
  std::ifstream in(target);
  std::string s;
  in >> s;
  EXPECT_EQ(s, "keep");
}

}  // namespace
