// The named mutex between processes of one user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/namedmutex.h"
#include "support/childprocess.h"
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
  EXPECT_EQ(m.Create("SomeOtherMutex"), NamedMutex::Created) << "other names are other mutexes";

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
  NamedMutex again;
  EXPECT_EQ(again.Create("VelmorWebTrackerSINST"), NamedMutex::Created);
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

// The lock file lives in a folder of the user's own that no one else may write to, never in the
// shared temporary folder where another user could plant it first.
TEST_F(NamedMutexTest, TheLockFolderIsTheUsersOwnAndClosedToOthers) {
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

  // A folder of ours that others could write to is closed to their writing before it is used;
  // what the user let them read stays so.
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(first.Create("VelmorWebTrackerSINST"), NamedMutex::Created);
  EXPECT_EQ(mode(folder), 0755u);
  first.Close();

  // A link to a folder of ours is followed, as a dotfile manager keeps one.
  const std::string elsewhere = dir_ + "/dotfiles/VelmorTracker";
  fs::create_directories(elsewhere);
  fs::remove_all(folder);
  fs::create_directory_symlink(elsewhere, folder);
  EXPECT_EQ(first.Create("VelmorWebTrackerSINST"), NamedMutex::Created);
  EXPECT_TRUE(fs::is_regular_file(elsewhere + "/VelmorWebTrackerSINST.lock"));
  first.Close();

  // A folder in its place that another user owns is not used.
  ASSERT_EQ(chown(elsewhere.c_str(), 65534, 65534), 0);
  EXPECT_EQ(first.Create("VelmorWebTrackerSINST"), NamedMutex::Failed);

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
  EXPECT_EQ(first.Create("M"), NamedMutex::Failed);
}

TEST_F(NamedMutexTest, PlantedLinkIsNotFollowed) {
  const std::string target = dir_ + "/target";
  std::ofstream(target) << "keep";
  fs::create_directories(folder_);
  fs::create_symlink(target, NamedMutex::LockFilePath("VelmorWebTrackerSINST"));
  NamedMutex m;
  EXPECT_EQ(m.Create("VelmorWebTrackerSINST"), NamedMutex::Failed);
  std::ifstream in(target);
  std::string s;
  in >> s;
  EXPECT_EQ(s, "keep");
}

}  // namespace
