// The named mutex between processes of one user.
#include <gtest/gtest.h>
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

TEST_F(NamedMutexTest, LockFileLivesInTheRuntimeFolderElseInTempWithTheUserId) {
  EXPECT_EQ(NamedMutex::LockFilePath("VelmorWebTrackerSINST"), dir_ + "/VelmorWebTrackerSINST.lock");
  EXPECT_EQ(NamedMutex::LockFilePath("Local\\a/../b"), dir_ + "/Local_a_.._b.lock");
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", dir_.c_str(), 1);
  EXPECT_EQ(NamedMutex::LockFilePath("M"), dir_ + "/M-" + std::to_string(geteuid()) + ".lock");
  unsetenv("TMPDIR");
  EXPECT_EQ(NamedMutex::LockFilePath("M"), "/tmp/M-" + std::to_string(geteuid()) + ".lock");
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
