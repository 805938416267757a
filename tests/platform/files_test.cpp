// Files and folders: the atomic replace with its clean-up of what a killed save left, folder
// creation, and reading regular files only; all on real files in a private folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/childprocess.h"
#include "support/otheruser.h"
#include "support/tempfiles.h"

namespace fs = std::filesystem;
using testsupport::ReadFileText;
using testsupport::WriteFileText;

namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(temp_.Made()); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }
  static unsigned ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }

  testsupport::TTempDir temp_{"files"};
  const std::string dir_ = temp_.Path();
};

TEST_F(FilesTest, AtomicReplaceWritesAndReplacesWithTheModeAndLeavesNothingElse) {
  const std::string file = Path("def_conf.vwt");
  ASSERT_TRUE(platform::WriteFileAtomically(file, "first\r\n", 0600));
  EXPECT_EQ(ReadFileText(file), "first\r\n");
  EXPECT_EQ(ModeOf(file), 0600u);
  ASSERT_TRUE(platform::WriteFileAtomically(file, std::string("second\0with a NUL", 17), 0644));
  EXPECT_EQ(ReadFileText(file), std::string("second\0with a NUL", 17));
  EXPECT_EQ(ModeOf(file), 0644u);
  ASSERT_TRUE(platform::WriteFileAtomically(file, "", 0600));
  EXPECT_EQ(ReadFileText(file), "");
  EXPECT_EQ(Entries(), std::set<std::string>{"def_conf.vwt"});
}

TEST_F(FilesTest, AtomicReplaceThatCannotWriteLeavesEverythingAsItWas) {
  // The folder is missing; the path names a folder; the path has no file name.
  EXPECT_FALSE(platform::WriteFileAtomically(Path("missing/f.vwt"), "x", 0600));
  fs::create_directory(Path("taken"));
  WriteFileText(Path("taken/inside"), "kept");
  EXPECT_FALSE(platform::WriteFileAtomically(Path("taken"), "x", 0600));
  EXPECT_EQ(ReadFileText(Path("taken/inside")), "kept");
  EXPECT_FALSE(platform::WriteFileAtomically("", "x", 0600));
  EXPECT_FALSE(platform::WriteFileAtomically(Path("taken/"), "x", 0600));
  EXPECT_EQ(Entries(), std::set<std::string>{"taken"});
  EXPECT_EQ(fs::directory_iterator(Path("taken"))->path().filename(), "inside");
}

// A file kept as a symbolic link into another folder (as dotfile managers keep them) stays a
// link: the save replaces the file the link leads to, through any chain of links, absolute or
// relative, and leaves nothing behind in either folder.
TEST_F(FilesTest, AtomicReplaceThroughALinkReplacesItsTargetAndKeepsTheLink) {
  struct Case {
    const char* title;
    std::vector<std::pair<std::string, std::string>> links;  // name in home/, what it holds
  } cases[] = {
      {"an absolute link", {{"def_conf.vwt", Path("dots/def_conf.vwt")}}},
      {"a relative link", {{"def_conf.vwt", "../dots/def_conf.vwt"}}},
      {"a chain of links",
       {{"def_conf.vwt", "middle.vwt"}, {"middle.vwt", Path("dots/sub/../def_conf.vwt")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(Path("home"));
    fs::remove_all(Path("dots"));
    fs::create_directories(Path("home"));
    fs::create_directories(Path("dots/sub"));
    WriteFileText(Path("dots/def_conf.vwt"), "old");
    for (const auto& [name, target] : c.links) fs::create_symlink(target, Path("home/" + name));

    ASSERT_TRUE(platform::WriteFileAtomically(Path("home/def_conf.vwt"), "new", 0600));
    for (const auto& [name, target] : c.links) {
      ASSERT_TRUE(fs::is_symlink(Path("home/" + name))) << name;
      EXPECT_EQ(fs::read_symlink(Path("home/" + name)), target);
    }
    EXPECT_EQ(ReadFileText(Path("dots/def_conf.vwt")), "new");
    EXPECT_EQ(ModeOf(Path("dots/def_conf.vwt")), 0600u);
    std::set<std::string> inDots;
    for (const auto& e : fs::directory_iterator(Path("dots"))) inDots.insert(e.path().filename());
    EXPECT_EQ(inDots, (std::set<std::string>{"def_conf.vwt", "sub"}));
    EXPECT_EQ(size_t(std::distance(fs::directory_iterator(Path("home")), fs::directory_iterator())),
              c.links.size());
  }
  // A link that leads back to itself names no file to replace: it is left as it is.
  fs::create_symlink("loop", Path("loop"));
  EXPECT_FALSE(platform::WriteFileAtomically(Path("loop"), "new", 0600));
  EXPECT_EQ(fs::read_symlink(Path("loop")), "loop");
}

// A save killed part-way leaves its temporary file; the next save of that file removes it and
// touches nothing else: not other files' temporaries, not names that only look alike, not a
// folder, a link or another user's file of that pattern, and not one that a writer holds.
TEST_F(FilesTest, NextSaveRemovesTheLeftoverTemporaryOfItsFileOnly) {
  const std::string file = Path("registry.reg");
  WriteFileText(file, "old");
  WriteFileText(Path(".registry.reg.vwt-tmp-Ab3xZ9"), "left by a killed save");
  WriteFileText(Path(".registry.reg.vwt-tmp-000000"), "another one");
  WriteFileText(Path("outside-target"), "the link's target");
  const std::vector<std::string> kept = {
      ".other.reg.vwt-tmp-Ab3xZ9",     // another file's
      "registry.reg.vwt-tmp-Ab3xZ9",   // without the leading dot
      ".registry.reg.vwt-tmp-Ab3xZ",   // too short
      ".registry.reg.vwt-tmp-Ab3xZ9~", // too long
      ".registry.reg.vwt-tmp-Ab3-Z9",  // not the random letters
      ".registry.reg.XXXXXX",          // not the pattern
      "outside-target",
  };
  for (const std::string& n : kept)
    if (n != "outside-target") WriteFileText(Path(n), "not ours to remove");
  fs::create_directory(Path(".registry.reg.vwt-tmp-folder"));
  fs::create_symlink(Path("outside-target"), Path(".registry.reg.vwt-tmp-link01"));
  WriteFileText(Path(".registry.reg.vwt-tmp-live01"), "being written");
  const int live = open(Path(".registry.reg.vwt-tmp-live01").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);
  const bool root = geteuid() == 0;
  if (root) {
    WriteFileText(Path(".registry.reg.vwt-tmp-user01"), "another user's");
    ASSERT_EQ(chown(Path(".registry.reg.vwt-tmp-user01").c_str(), 65534, 65534), 0);
  }

  ASSERT_TRUE(platform::WriteFileAtomically(file, "new", 0600));
  close(live);

  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert({"registry.reg", ".registry.reg.vwt-tmp-folder", ".registry.reg.vwt-tmp-link01",
                   ".registry.reg.vwt-tmp-live01"});
  if (root) expected.insert(".registry.reg.vwt-tmp-user01");
  EXPECT_EQ(Entries(), expected);
  EXPECT_EQ(ReadFileText(file), "new");
  EXPECT_EQ(ReadFileText(Path("outside-target")), "the link's target");

  // Once its writer is gone, the held one is a leftover too.
  ASSERT_TRUE(platform::WriteFileAtomically(file, "newer", 0600));
  EXPECT_FALSE(fs::exists(Path(".registry.reg.vwt-tmp-live01")));
}

// Saves of one file from several threads at once: no save takes another's temporary file for
// a leftover, so every one succeeds and only the file remains.
TEST_F(FilesTest, ConcurrentSavesOfOneFileAllSucceed) {
  const std::string file = Path("def_conf.vwt");
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (size_t t = 0; t < failures.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i)
        if (!platform::WriteFileAtomically(file, "thread " + std::to_string(t), 0600))
          ++failures[t];
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(failures.size(), 0));
  EXPECT_EQ(ReadFileText(file).rfind("thread ", 0), 0u);
  EXPECT_EQ(Entries(), std::set<std::string>{"def_conf.vwt"});
}

// Saves of one file from several processes at once: a save that looks for leftovers while
// another has just made its temporary file must not cost that other save its file.
TEST_F(FilesTest, ConcurrentSavesFromSeveralProcessesAllSucceed) {
  const std::string file = Path("registry.reg");
  std::vector<pid_t> children;
  for (int p = 0; p < 4; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < 500; ++i)
        if (!platform::WriteFileAtomically(file, "process " + std::to_string(p), 0600))
          ++failures;
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed in " << pid;
  }
  EXPECT_EQ(ReadFileText(file).rfind("process ", 0), 0u);
  EXPECT_EQ(Entries(), std::set<std::string>{"registry.reg"});
}

// Beside a file in a folder its user may read but not search, whether a numbered name is taken
// cannot be learned: the first is given (a save to it fails there too), and the search ends.
// Run as a user without rights over other users' files (root searches every folder), in a child
// that is ended when it gives no name.
TEST_F(FilesTest, FreeNameBesideAFileInAFolderThatCannotBeSearchedIsTheFirst) {
  constexpr uid_t kUser = 4242;  // no account on the machine; owns only the test's files
  if (!testsupport::ReachableByOthers(fs::path(dir_).parent_path()))
    GTEST_SKIP() << "the test's temporary folder lies where another user cannot reach it";
  const std::string folder = Path("data");
  fs::create_directories(folder);
  for (const std::string& p : {dir_, folder}) ASSERT_EQ(chown(p.c_str(), kUser, kUser), 0);
  fs::permissions(folder, fs::perms(0600));
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(out[0]);
    if (setgroups(0, nullptr) != 0 || setresgid(kUser, kUser, kUser) != 0 ||
        setresuid(kUser, kUser, kUser) != 0)
      _exit(2);
    const std::string name = platform::FreeNameBeside(folder + "/def_conf.vwt");
    _exit(write(out[1], name.data(), name.size()) == ssize_t(name.size()) ? 0 : 1);
  }
  close(out[1]);
  const auto rc = testsupport::WaitExit(pid, std::chrono::seconds(60));
  if (!rc) {
    kill(pid, SIGKILL);
    testsupport::WaitExit(pid, std::chrono::seconds(60));
  }
  std::string name;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) name.append(buf, size_t(n));
  close(out[0]);
  ASSERT_TRUE(rc) << "the search for a free name did not end";
  EXPECT_EQ(*rc, 0);
  EXPECT_EQ(name, folder + "/def_conf-1.vwt");
  fs::permissions(folder, fs::perms(0700));
}

TEST_F(FilesTest, MakeFoldersMakesTheMissingParentsWithTheMode) {
  const std::string deep = Path("a/b/c");
  ASSERT_TRUE(platform::MakeFolders(deep, 0700));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(ModeOf(Path("a")), 0700u);
  EXPECT_EQ(ModeOf(deep), 0700u);
  chmod(Path("a").c_str(), 0755);
  EXPECT_TRUE(platform::MakeFolders(deep, 0700));  // already there: left as it is
  EXPECT_EQ(ModeOf(Path("a")), 0755u);
  EXPECT_TRUE(platform::MakeFolders(deep + "/", 0700));

  WriteFileText(Path("file"), "a file in the way");
  EXPECT_FALSE(platform::MakeFolders(Path("file"), 0700));
  EXPECT_FALSE(platform::MakeFolders(Path("file/below"), 0700));
  EXPECT_FALSE(platform::MakeFolders("", 0700));
  EXPECT_EQ(ReadFileText(Path("file")), "a file in the way");
}

TEST_F(FilesTest, ReadingTakesRegularFilesOnlyAndNeverWaitsForAFifo) {
  WriteFileText(Path("text"), "one\r\ntwo\n\nlast without line feed");
  std::string all;
  ASSERT_TRUE(platform::ReadWholeFile(Path("text"), all));
  EXPECT_EQ(all, "one\r\ntwo\n\nlast without line feed");

  platform::LineReader reader;
  ASSERT_TRUE(reader.Open(Path("text")));
  std::vector<std::string> lines;
  for (std::string line; reader.ReadLine(line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one\r\n", "two\n", "\n", "last without line feed"}));
  EXPECT_FALSE(reader.ReadLine(all));
  reader.Close();
  EXPECT_FALSE(reader.IsOpen());

  // No writer ever opens the FIFO: a blocking open would never return.
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Path("folder"));
  for (const char* name : {"fifo", "folder", "missing"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(platform::ReadWholeFile(Path(name), all));
    EXPECT_FALSE(reader.Open(Path(name)));
    EXPECT_FALSE(reader.IsOpen());
  }
}

}  // namespace
