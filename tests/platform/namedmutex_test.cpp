// The named mutex between processes of one user.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/namedmutex.h"
#include "support/childprocess.h"
#include "support/tempfiles.h"

namespace fs = std::filesystem;
using platform::NamedMutex;

namespace {

class NamedMutexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Made());
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  testsupport::TTempDir temp_{"mutex"};
  const std::string dir_ = temp_.Path();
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

TEST_F(NamedMutexTest, LockFileLivesInTheRuntimeFolder) {
  EXPECT_EQ(NamedMutex::LockFilePath("VelmorWebTrackerSINST"), dir_ + "/VelmorWebTrackerSINST.lock");
  EXPECT_EQ(NamedMutex::LockFilePath("Local\\a/../b"), dir_ + "/Local_a_.._b.lock");
}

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

// Without a runtime folder the lock file lives in a folder of the user's own that no one else
// may enter, never in the shared temporary folder where another user could plant it first.
TEST_F(NamedMutexTest, WithoutARuntimeFolderTheLockLivesInAPrivateFolderOfTheUser) {
  TEnvKept home("HOME"), state("XDG_STATE_HOME"), tmp("TMPDIR");
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("XDG_STATE_HOME");
  setenv("TMPDIR", dir_.c_str(), 1);
  setenv("HOME", dir_.c_str(), 1);
  const std::string folder = dir_ + "/.local/state/VelmorTracker";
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
  EXPECT_TRUE(fs::is_regular_file(lock));
  EXPECT_EQ(second.Create("VelmorWebTrackerSINST"), NamedMutex::AlreadyExists);
  first.Close();

  // A folder of ours that was opened to others is closed again before it is used.
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(first.Create("VelmorWebTrackerSINST"), NamedMutex::Created);
  EXPECT_EQ(mode(folder), 0700u);
  first.Close();

  // A folder in its place that another user owns is not used.
  ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_EQ(first.Create("VelmorWebTrackerSINST"), NamedMutex::Failed);

  // XDG_STATE_HOME counts when it is an absolute path.
  setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
  EXPECT_EQ(NamedMutex::LockFilePath("M"), dir_ + "/state/VelmorTracker/M.lock");
  EXPECT_EQ(first.Create("M"), NamedMutex::Created);
  first.Close();
  setenv("XDG_STATE_HOME", "relative/state", 1);
  EXPECT_EQ(NamedMutex::LockFilePath("M"), dir_ + "/.local/state/VelmorTracker/M.lock");

  // With no folder of the user known at all there is no lock rather than one in a shared folder.
  unsetenv("XDG_STATE_HOME");
  unsetenv("HOME");
  EXPECT_EQ(NamedMutex::LockFilePath("M"), "");
  EXPECT_EQ(first.Create("M"), NamedMutex::Failed);
  for (const auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find(".lock"), std::string::npos) << e.path();
}

TEST_F(NamedMutexTest, PlantedLinkIsNotFollowed) {
  const std::string target = dir_ + "/target";
  std::ofstream(target) << "keep";
  fs::create_symlink(target, NamedMutex::LockFilePath("VelmorWebTrackerSINST"));
  NamedMutex m;
  EXPECT_EQ(m.Create("VelmorWebTrackerSINST"), NamedMutex::Failed);
  std::ifstream in(target);
  std::string s;
  in >> s;
  EXPECT_EQ(s, "keep");
}

}  // namespace
