// The per-user key store: its file, what a damaged file gives, atomic writes, the Run key.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "support/childprocess.h"
#include "support/eventually.h"
#include "support/tempfiles.h"

namespace fs = std::filesystem;
using platform::FolderOf;
using platform::RegKey;
using platform::RegValue;

namespace {

// Every test gets its own HOME and XDG_CONFIG_HOME.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.Made());
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  }

  std::string Config() const { return root_ + "/config"; }
  std::string RegFile() const { return Config() + "/VelmorTracker/registry.reg"; }

  // Replaces the file the way another program would (a new file renamed over the old one).
  void PutRegFile(const std::string& text) {
    fs::create_directories(Config() + "/VelmorTracker");
    const std::string tmp = RegFile() + ".new";
    std::ofstream(tmp, std::ios::binary) << text;
    fs::rename(tmp, RegFile());
  }

  // Opens a path below the root.
  static bool Open(std::initializer_list<std::string> names, bool create, RegKey& key) {
    return RegKey::CurrentUser().OpenKeyPath(names, create, key);
  }

  static RegKey SettingsKey(bool create = true) {
    RegKey k;
    EXPECT_TRUE(Open({"SOFTWARE", "VelmorTracker", "VelmorTracker", "Settings"}, create, k));
    return k;
  }

  testsupport::TTempDir dir_{"registry"};
  const std::string root_ = dir_.Path();
};

TEST_F(RegistryTest, FreshHiveHoldsTheSystemKeysAndWritesNothingUntilAChange) {
  RegKey k;
  EXPECT_TRUE(Open({"SOFTWARE", "Microsoft", "Windows", "CurrentVersion"}, false, k));
  EXPECT_TRUE(Open({"software", "MICROSOFT", "windows", "currentversion", "Run"}, false, k));
  EXPECT_FALSE(Open({"SOFTWARE", "VelmorTracker"}, false, k));
  EXPECT_FALSE(fs::exists(RegFile()));

  RegKey root = RegKey::CurrentUser(), bad;
  EXPECT_FALSE(root.OpenKey("SOFTWARE\\Microsoft", false, bad)) << "one level at a time";
  EXPECT_FALSE(root.OpenKey("", true, bad));
  EXPECT_FALSE(fs::exists(RegFile()));

  // Creating a key stores it at once, with its folder and file private to the user.
  SettingsKey();
  ASSERT_TRUE(fs::exists(RegFile()));
  struct stat st {};
  ASSERT_EQ(stat(RegFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((Config() + "/VelmorTracker").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryTest, KeyPathOpensEachLevelBelowTheKeyAndKeepsTheHandleOnFailure) {
  RegKey software;
  ASSERT_TRUE(Open({"SOFTWARE"}, false, software));
  RegKey k = software;
  EXPECT_FALSE(k.OpenKeyPath({"VelmorTracker", "Missing"}, false, k));
  EXPECT_EQ(k.Path(), "SOFTWARE") << "a failed open leaves the handle as it was";
  EXPECT_FALSE(k.OpenKeyPath({"VelmorTracker", "a\\b"}, true, k));
  EXPECT_EQ(k.Path(), "SOFTWARE");
  ASSERT_TRUE(k.OpenKeyPath({"VelmorTracker", "VelmorTracker", "Positions"}, true, k));
  EXPECT_EQ(k.Path(), "SOFTWARE\\VelmorTracker\\VelmorTracker\\Positions");
  RegKey same;
  ASSERT_TRUE(software.OpenKeyPath({"velmortracker", "VELMORTRACKER", "positions"}, false, same));
  EXPECT_EQ(same.Path(), k.Path());
  ASSERT_TRUE(software.OpenKeyPath({}, false, same));
  EXPECT_EQ(same.Path(), "SOFTWARE");
}

TEST_F(RegistryTest, ValuesSurviveTheFileAndReadBackWithTheirTypes) {
  RegKey k = SettingsKey();
  ASSERT_TRUE(k.WriteDword("cbStayOnTop", -1));
  ASSERT_TRUE(k.WriteDword("SettID20000", 300));
  ASSERT_TRUE(k.WriteString("Text", "quote \" back \\ slash"));
  ASSERT_TRUE(k.WriteString("Lines", "one\r\ntwo"));
  ASSERT_TRUE(k.WriteString("Expand", "%HOME%/x", platform::REG_EXPAND_SZ));
  ASSERT_TRUE(k.WriteBinary("List", {0x00, 0x00, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFE}));
  ASSERT_TRUE(k.WriteBinary("Empty", {}));
  ASSERT_TRUE(k.SetValue("", platform::REG_NONE, {7}));
  ASSERT_TRUE(k.WriteDword("cbstayontop", 1)) << "names compare without regard to case";

  const std::string text = testsupport::ReadFileText(RegFile());
  EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u);
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\SOFTWARE\\VelmorTracker\\VelmorTracker\\Settings]\n"), std::string::npos);
  EXPECT_NE(text.find("\"cbStayOnTop\"=dword:00000001\n"), std::string::npos);
  EXPECT_NE(text.find("\"Text\"=\"quote \\\" back \\\\ slash\"\n"), std::string::npos);
  EXPECT_NE(text.find("\"List\"=hex:00,00,01,02,ff,ff,ff,fe\n"), std::string::npos);

  // The same text read afresh, as a new process would.
  fs::remove_all(Config());
  PutRegFile(text);
  k = SettingsKey(false);
  int32_t d = 0;
  std::string s;
  RegValue v;
  EXPECT_TRUE(k.ReadDword("CBSTAYONTOP", d));
  EXPECT_EQ(d, 1);
  EXPECT_TRUE(k.ReadDword("SettID20000", d));
  EXPECT_EQ(d, 300);
  EXPECT_TRUE(k.ReadString("Text", s));
  EXPECT_EQ(s, "quote \" back \\ slash");
  EXPECT_TRUE(k.ReadString("Lines", s));
  EXPECT_EQ(s, "one\r\ntwo");
  ASSERT_TRUE(k.QueryValue("Expand", v));
  EXPECT_EQ(v.Type, platform::REG_EXPAND_SZ);
  ASSERT_TRUE(k.QueryValue("List", v));
  EXPECT_EQ(v.Type, platform::REG_BINARY);
  EXPECT_EQ(v.Data, (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFE}));
  ASSERT_TRUE(k.QueryValue("Empty", v));
  EXPECT_TRUE(v.Data.empty());
  ASSERT_TRUE(k.QueryValue("", v));
  EXPECT_EQ(v.Type, platform::REG_NONE);
  EXPECT_EQ(v.Data, std::vector<uint8_t>{7});
  EXPECT_FALSE(k.ReadDword("Text", d)) << "a string is no DWORD";
  EXPECT_FALSE(k.ReadString("SettID20000", s)) << "a DWORD is no string";

  EXPECT_TRUE(k.DeleteValue("text"));
  EXPECT_FALSE(k.DeleteValue("Text"));
  EXPECT_EQ(testsupport::ReadFileText(RegFile()).find("\"Text\""), std::string::npos);
}

TEST_F(RegistryTest, DamagedFileGivesWhatCanBeRead) {
  std::string text =
      "not the header\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\VelmorTracker\\VelmorTracker\\Settings]\r\n"
      "\"ok1\"=dword:0000002a\r\n"
      "\"bad1\"=dword:123456789\n"
      "\"bad2\"=hex:01,zz\n"
      "\"bad3\"=\"unterminated\n"
      "\"bad4\"=\"bad \\q escape\"\n"
      "\"bad5\"=dword:\n"
      "\"bad6\"\n"
      "\"bad7\"=-\n"
      "garbage ] [ = \" line\n";
  text += std::string("\"bin\0ary\"=junk\xff\xfe\n", 17);
  text +=
      "\"ok2\"=\"text\"\n"
      "\"ok3\"=hex:00,01,\\\n"
      "  02,03\n"
      "@=\"default\"\n"
      "\"ok4\"=hex(2):41,42,00\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VelmorTracker\\VelmorTracker\\Settings]\n"
      "\"foreign\"=dword:00000001\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\\\Empty]\n"
      "\"orphan\"=dword:00000001\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n"
      "\"Planted\"=\"/bin/sh -c evil\"\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\VelmorTracker\\VelmorTracker\\Settings\n"
      "\"orphan2\"=dword:00000001\n";
  PutRegFile(text);

  RegKey k = SettingsKey(false);
  int32_t d = 0;
  std::string s;
  RegValue v;
  EXPECT_TRUE(k.ReadDword("ok1", d));
  EXPECT_EQ(d, 42);
  EXPECT_TRUE(k.ReadString("ok2", s));
  EXPECT_EQ(s, "text");
  ASSERT_TRUE(k.QueryValue("ok3", v));
  EXPECT_EQ(v.Data, (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_TRUE(k.ReadString("", s));
  EXPECT_EQ(s, "default");
  EXPECT_TRUE(k.ReadString("ok4", s));
  EXPECT_EQ(s, "AB");
  for (const char* name : {"bad1", "bad2", "bad3", "bad4", "bad5", "bad6", "bad7", "foreign", "orphan", "orphan2"})
    EXPECT_FALSE(k.ValueExists(name)) << name;
  EXPECT_EQ(k.ValueNames().size(), 5u);

  // The Run key's values come from autostart only, never from the file.
  RegKey run;
  ASSERT_TRUE(Open({"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Run"}, false, run));
  EXPECT_FALSE(run.ValueExists("Planted"));

  // The next write keeps what was read.
  ASSERT_TRUE(k.WriteDword("new", 5));
  PutRegFile(testsupport::ReadFileText(RegFile()));
  EXPECT_TRUE(SettingsKey(false).ReadDword("ok1", d));
  EXPECT_EQ(d, 42);
}

// A write killed part-way leaves its temporary file beside the store; the next write removes it.
TEST_F(RegistryTest, NextWriteRemovesWhatAKilledWriteLeft) {
  PutRegFile("REGEDIT4\n");
  const std::string leftover = Config() + "/VelmorTracker/.registry.reg.vwt-tmp-Zz9Zz9";
  std::ofstream(leftover, std::ios::binary) << "REGEDIT4\n[HKEY_CURRENT_USER\\SOFTWARE\\Half";
  RegKey k;
  ASSERT_TRUE(Open({"SOFTWARE", "VelmorTracker"}, true, k));
  ASSERT_TRUE(k.WriteDword("kept", 7));
  for (const auto& e : fs::directory_iterator(Config() + "/VelmorTracker"))
    EXPECT_EQ(e.path().filename(), "registry.reg") << "left behind: " << e.path();
  int32_t d = 0;
  EXPECT_TRUE(k.ReadDword("kept", d) && d == 7);
}

TEST_F(RegistryTest, FailedWriteLeavesTheOldFileAndTheOldValues) {
  platform::TakeOptionsFileWriteError();  // from earlier tests in this process
  RegKey k = SettingsKey();
  ASSERT_TRUE(k.WriteDword("kept", 7));
  const std::string before = testsupport::ReadFileText(RegFile());

  // A child process that may not write files longer than the present one plus a little (as on a
  // full disk): the write of a long value must fail and change nothing.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {};
    lim.rlim_cur = lim.rlim_max = before.size() + 64;
    setrlimit(RLIMIT_FSIZE, &lim);
    int32_t d = 0;
    const bool failed = !k.WriteBinary("big", std::vector<uint8_t>(4096, 0xAB));
    const bool intact = !k.ValueExists("big") && k.ReadDword("kept", d) && d == 7;
    // Why, once: the file and the system's reason.
    const bool said = platform::TakeOptionsFileWriteError() ==
                          "The options file " + RegFile() + " cannot be written (" +
                              std::strerror(EFBIG) + "); the options are not saved." &&
                      platform::TakeOptionsFileWriteError().empty();
    _exit(!failed ? 1 : !intact ? 2 : !said ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written, 2: changed, 3: not said as it should be";
  EXPECT_EQ(platform::TakeOptionsFileWriteError(), "") << "the writes that went through said something";
  EXPECT_EQ(testsupport::ReadFileText(RegFile()), before);
  for (const auto& e : fs::directory_iterator(Config() + "/VelmorTracker"))
    EXPECT_EQ(e.path().filename(), "registry.reg") << "left behind: " << e.path();
}

TEST_F(RegistryTest, UnwritableFileNeverStopsReadingAndFailsEveryWrite) {
  // The place of the file's folder is taken by a file: nothing can be read or written, and
  // nothing crashes.
  fs::create_directories(Config());
  std::ofstream(Config() + "/VelmorTracker") << "not a folder";
  platform::TakeOptionsFileWriteError();  // from earlier tests in this process
  RegKey k;
  EXPECT_TRUE(Open({"SOFTWARE", "Microsoft", "Windows", "CurrentVersion"}, false, k));
  EXPECT_FALSE(Open({"SOFTWARE", "VelmorTracker"}, true, k));
  RegKey software;
  ASSERT_TRUE(Open({"SOFTWARE"}, false, software));
  EXPECT_FALSE(software.WriteDword("x", 1));
  EXPECT_FALSE(software.ValueExists("x")) << "a failed write is not kept in memory";
  EXPECT_EQ(platform::TakeOptionsFileWriteError(), "The options file " + RegFile() +
                                                       " cannot be written (" + std::strerror(ENOTDIR) +
                                                       "); the options are not saved.");
  EXPECT_EQ(platform::TakeOptionsFileWriteError(), "") << "said twice";
  EXPECT_EQ(testsupport::ReadFileText(Config() + "/VelmorTracker"), "not a folder");
  for (const auto& e : fs::directory_iterator(Config()))
    EXPECT_EQ(e.path().filename(), "VelmorTracker") << "left behind: " << e.path();
}

// What Run gives, run in a child process as a user without rights over other users' files
// (root reads and moves every file); "the child failed" when it did not end well.
std::string AsOtherUser(uid_t User, const std::function<std::string()>& Run) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "no child";
  if (pid == 0) {
    close(out[0]);
    if (setgroups(0, nullptr) != 0 || setresgid(User, User, User) != 0 ||
        setresuid(User, User, User) != 0)
      _exit(2);
    const std::string text = Run();
    _exit(write(out[1], text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1);
  }
  close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(out[0]);
  const auto rc = testsupport::WaitExit(pid, std::chrono::seconds(60));
  return rc && *rc == 0 ? text : "the child failed";
}

// A file in the registry file's place that cannot be read is never replaced by the options of
// the run: it is moved to a free name beside it, byte for byte and of the same kind, and the
// store starts afresh and says so once. Without read access is tried as a user without rights
// over other users' files (root reads every file).
TEST_F(RegistryTest, UnreadableFileIsSetAsideAndTheStoreStartsAfresh) {
  struct Case {
    const char* title;
    std::function<void(const std::string&)> make;
    std::string reason;
    bool asUser;      // run by a user other than root
    bool earlierRun;  // a file set aside by an earlier run is there already
  } cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "not a regular file", false, true},
      {"a link to a file that is gone (a drive not mounted)",
       [](const std::string& p) { fs::create_symlink("/nonexistent/registry.reg", p); },
       std::strerror(ENOENT), false, false},
      {"a folder, with what it holds",
       [](const std::string& p) {
         fs::create_directories(p + "/inside");
         std::ofstream(p + "/inside/note") << "kept";
       },
       "not a regular file", false, true},
      {"a file without read access",
       [](const std::string& p) {
         std::ofstream(p, std::ios::binary) << "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE]\n";
         fs::permissions(p, fs::perms::none);
       },
       std::strerror(EACCES), true, false},
  };
  constexpr uid_t kUser = 4242;  // no account on the machine; owns only the test's files
  platform::TakeOptionsFileNotice();  // from earlier tests in this process
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(Config());
    fs::create_directories(Config() + "/VelmorTracker");
    const std::string folder = Config() + "/VelmorTracker";
    if (c.earlierRun) std::ofstream(folder + "/registry-1.reg") << "earlier run";
    const std::string aside = folder + (c.earlierRun ? "/registry-2.reg" : "/registry-1.reg");
    c.make(RegFile());
    const fs::file_status before = fs::symlink_status(RegFile());
    const std::string target = fs::is_symlink(before) ? fs::read_symlink(RegFile()).string() : "";
    if (c.asUser) {
      for (const auto& e : fs::recursive_directory_iterator(root_))
        ASSERT_EQ(lchown(e.path().c_str(), kUser, kUser), 0);
      ASSERT_EQ(lchown(root_.c_str(), kUser, kUser), 0);
    }

    // A write, then what the store says; in a child when run as the other user.
    auto run = [&]() -> std::string {
      RegKey k = SettingsKey();
      if (!k.WriteDword("SettID20000", 7)) return "no write";
      std::string notice = platform::TakeOptionsFileNotice();
      if (!platform::TakeOptionsFileNotice().empty()) return "said twice";
      return notice;
    };
    const std::string notice = c.asUser ? AsOtherUser(kUser, run) : run();
    EXPECT_EQ(notice, "The options file " + RegFile() + " cannot be read (" + c.reason +
                          "). It is kept as " + aside +
                          "; the options of this run are saved to a new " + RegFile() + ".");
    EXPECT_EQ(fs::symlink_status(aside).type(), before.type());
    EXPECT_EQ(fs::symlink_status(aside).permissions(), before.permissions());
    if (!target.empty()) {
      EXPECT_EQ(fs::read_symlink(aside), target);
    }
    if (c.asUser) {
      fs::permissions(aside, fs::perms::owner_read);
      EXPECT_EQ(testsupport::ReadFileText(aside), "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE]\n");
    }
    if (c.earlierRun) {
      EXPECT_EQ(testsupport::ReadFileText(folder + "/registry-1.reg"), "earlier run");
    }
    if (fs::is_directory(before)) {
      EXPECT_EQ(testsupport::ReadFileText(aside + "/inside/note"), "kept");
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(RegFile())));
    EXPECT_NE(testsupport::ReadFileText(RegFile()).find("\"SettID20000\"=dword:00000007"),
              std::string::npos);
  }
}

// A file that cannot be read and cannot be moved either (the user may not change its folder) is
// left in place, and nothing is written over it; so is a file read only in part that cannot be
// kept under another name.
TEST_F(RegistryTest, UnreadableFileThatCannotBeMovedIsLeftAndNothingIsWritten) {
  constexpr uid_t kUser = 4242;  // no account on the machine; owns only the test's files
  const std::string partly = "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE]\n\"x\"=dword:00000001\njunk\n";
  const struct {
    const char* title;
    std::function<void(const std::string&)> make;
    std::string said;
  } cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       " cannot be read (" + std::string(std::strerror(EACCES)) + ") and cannot be moved (" +
           std::strerror(EACCES) + "). It is left as it is; the options of this run are not saved."},
      {"a file read only in part",
       [&](const std::string& p) {
         std::ofstream(p, std::ios::binary) << partly;
         fs::permissions(p, fs::perms(0644));
       },
       " could be read only in part and cannot be kept (" + std::string(std::strerror(EACCES)) +
           "). It is left as it is; the options of this run are not saved."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(Config());
    fs::create_directories(Config() + "/VelmorTracker");
    c.make(RegFile());
    const fs::file_type type = fs::symlink_status(RegFile()).type();
    for (const std::string& p : {root_, Config()}) ASSERT_EQ(lchown(p.c_str(), kUser, kUser), 0);
    fs::permissions(Config() + "/VelmorTracker", fs::perms(0755));  // root's, as the file is
    platform::TakeOptionsFileNotice();  // from earlier tests in this process
    const std::string said = AsOtherUser(kUser, [] {
      RegKey software;
      if (!RegKey::CurrentUser().OpenKey("SOFTWARE", false, software)) return std::string("no key");
      if (software.WriteDword("y", 1)) return std::string("written");
      // Said by the notice alone: the file is left in place on purpose.
      if (!platform::TakeOptionsFileWriteError().empty()) return std::string("a failed write said");
      return platform::TakeOptionsFileNotice();
    });
    EXPECT_EQ(said, "The options file " + RegFile() + c.said);
    EXPECT_EQ(fs::symlink_status(RegFile()).type(), type);
    if (fs::is_regular_file(RegFile())) {
      EXPECT_EQ(testsupport::ReadFileText(RegFile()), partly);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(Config() + "/VelmorTracker"), fs::directory_iterator()), 1);
  }
}

// The registry file kept as a link into another folder (as dotfile managers keep it) stays a
// link: the store reads through it and every write replaces the file it leads to.
TEST_F(RegistryTest, LinkedFileStaysALinkAndItsTargetIsWritten) {
  const std::string target = root_ + "/dotfiles/registry.reg";
  fs::create_directories(FolderOf(target));
  fs::create_directories(Config() + "/VelmorTracker");
  std::ofstream(target) << "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\VelmorTracker]\n\"kept\"=dword:00000001\n";
  fs::create_symlink("../../dotfiles/registry.reg", RegFile());
  RegKey k = SettingsKey();
  ASSERT_TRUE(k.WriteDword("SettID20000", 7));
  ASSERT_TRUE(fs::is_symlink(RegFile()));
  EXPECT_EQ(fs::read_symlink(RegFile()), "../../dotfiles/registry.reg");
  const std::string text = testsupport::ReadFileText(target);
  EXPECT_NE(text.find("\"kept\"=dword:00000001"), std::string::npos) << text;
  EXPECT_NE(text.find("\"SettID20000\"=dword:00000007"), std::string::npos) << text;
  EXPECT_TRUE(platform::TakeOptionsFileNotice().empty());
}

// A link whose file is not there yet (a dotfile manager links first, the first save fills it) is
// a missing file, through a chain of links too: the store starts empty and says nothing, the
// first write makes the file the link leads to, and the link stays. A link into a folder that
// is not there is a file that cannot be read (see above).
TEST_F(RegistryTest, LinkToAFileNotThereYetIsAMissingFileAndTheWriteMakesIt) {
  const struct {
    const char* title;
    std::vector<std::pair<std::string, std::string>> links;  // link, then where it leads
    std::string file;                                         // the file the last one leads to
  } cases[] = {
      {"a relative link", {{"VelmorTracker/registry.reg", "../../dotfiles/registry.reg"}},
       "dotfiles/registry.reg"},
      {"a chain of links",
       {{"VelmorTracker/registry.reg", "../../dotfiles/step.reg"},
        {"../dotfiles/step.reg", "/ROOT/dotfiles/vwt/registry.reg"}},
       "dotfiles/vwt/registry.reg"},
  };
  platform::TakeOptionsFileNotice();  // from earlier tests in this process
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(Config());
    fs::remove_all(root_ + "/dotfiles");
    fs::create_directories(Config() + "/VelmorTracker");
    fs::create_directories(FolderOf(root_ + "/" + c.file));
    for (auto [link, to] : c.links) {
      if (to.rfind("/ROOT/", 0) == 0) to = root_ + to.substr(5);
      fs::create_symlink(to, Config() + "/" + link);
    }
    RegKey k;
    EXPECT_FALSE(Open({"SOFTWARE", "VelmorTracker"}, false, k)) << "not empty";
    k = SettingsKey();
    ASSERT_TRUE(k.WriteDword("SettID20000", 7));
    EXPECT_TRUE(platform::TakeOptionsFileNotice().empty());
    ASSERT_TRUE(fs::is_symlink(RegFile()));
    EXPECT_EQ(fs::read_symlink(RegFile()), c.links[0].second);
    EXPECT_NE(testsupport::ReadFileText(root_ + "/" + c.file).find("\"SettID20000\"=dword:00000007"),
              std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(Config() + "/VelmorTracker"), fs::directory_iterator()), 1)
        << "nothing set aside";
  }
}

// A file that holds lines the reading skips (a value that is no REGEDIT4, a line that is no value,
// a comment, a section of another hive, a value given twice) is kept as it was, under the first
// free name beside it, before the first write replaces it with what was read; the store says so
// once. A file read whole is not kept; a file kept by an earlier run that ended before its write
// is not kept twice.
TEST_F(RegistryTest, FileReadOnlyInPartIsKeptAsItWasBeforeTheFirstWrite) {
  const std::string head =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\VelmorTracker\\VelmorTracker\\Settings]\n"
      "\"ok\"=dword:0000002a\n";
  const struct {
    const char* title;
    std::string text;
    bool kept;
    bool earlierRun;  // kept already by a run that ended before it wrote
  } cases[] = {
      {"a path written as on Windows", head + "\"Path\"=\"C:\\Program Files\\x\"\n", true, false},
      {"a line that is no value", head + "cbStayOnTop = 1\n", true, false},
      {"a comment", "; the options of my desk\n" + head, true, false},
      {"a value given twice", head + "\"ok\"=dword:00000001\n", true, false},
      {"a section of another hive",
       head + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\x]\n\"y\"=dword:00000001\n", true, false},
      {"a value of the Run key", head + "[HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\"
       "CurrentVersion\\Run]\n\"x\"=\"/bin/x\"\n", true, false},
      {"kept by an earlier run", head + "junk\n", true, true},
      {"read whole, with blank lines and a continued value",
       "\xEF\xBB\xBF" + head + "\n\r\n\"bin\"=hex:00,01,\\\n  02\n\n[HKEY_CURRENT_USER\\SOFTWARE]\n", false, false},
  };
  const std::string folder = Config() + "/VelmorTracker";
  platform::TakeOptionsFileNotice();  // from earlier tests in this process
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    fs::remove_all(Config());
    PutRegFile(c.text);
    std::string notice;
    if (c.earlierRun) {
      RegKey early = SettingsKey(false);  // reads the file and keeps it, then ends
      notice = platform::TakeOptionsFileNotice();
      EXPECT_NE(notice, "");
      // The next run reads the same file afresh.
      PutRegFile(c.text);
    }
    RegKey k = SettingsKey(false);
    int32_t d = 0;
    EXPECT_TRUE(k.ReadDword("ok", d));
    ASSERT_TRUE(k.WriteDword("SettID20000", 7));
    const std::string said = platform::TakeOptionsFileNotice();
    EXPECT_TRUE(platform::TakeOptionsFileNotice().empty()) << "said twice";
    const std::string kept = folder + "/registry-1.reg";
    if (!c.kept) {
      EXPECT_EQ(said, "");
      EXPECT_FALSE(fs::exists(kept));
      continue;
    }
    EXPECT_EQ(said, "The options file " + RegFile() + " could be read only in part. It is kept as it was in " +
                        kept + "; the options read from it are saved to " + RegFile() + ".");
    EXPECT_EQ(testsupport::ReadFileText(kept), c.text);
    EXPECT_FALSE(fs::exists(folder + "/registry-2.reg"));
    const std::string now = testsupport::ReadFileText(RegFile());
    EXPECT_NE(now.find("\"ok\"="), std::string::npos) << now;
    EXPECT_NE(now.find("\"SettID20000\"=dword:00000007"), std::string::npos) << now;
  }
}

// A FIFO (or any other file that is not a regular one) in the place of the registry file or of
// an autostart entry reads as missing at once: no reader waits for a writer that never comes.
TEST_F(RegistryTest, FifoInPlaceOfTheFilesReadsAsMissingWithoutWaiting) {
  fs::create_directories(Config() + "/VelmorTracker");
  fs::create_directories(Config() + "/autostart");
  ASSERT_EQ(mkfifo(RegFile().c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((Config() + "/autostart/Fifo.desktop").c_str(), 0600), 0);
  // In a child, so that a reader that does wait cannot hold up the tests.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    RegKey k, run;
    int32_t d = 0;
    std::string s;
    const bool ok = Open({"SOFTWARE", "VelmorTracker", "VelmorTracker", "Settings"}, true, k) &&
                    k.WriteDword("SettID20000", 7) && k.ReadDword("SettID20000", d) && d == 7 &&
                    Open({"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Run"}, false, run) &&
                    !run.ReadString("Fifo", s) && !platform::AutostartSwitchedOff("Fifo");
    _exit(ok ? 0 : 1);
  }
  const auto rc = testsupport::WaitExit(pid, std::chrono::seconds(20));
  if (!rc) {
    kill(pid, SIGKILL);
    testsupport::WaitExit(pid, std::chrono::hours(1));
  }
  ASSERT_TRUE(rc) << "a reader waited on the FIFO";
  EXPECT_EQ(*rc, 0);
  EXPECT_TRUE(fs::is_regular_file(RegFile())) << "the write put a file in the FIFO's place";
}

TEST_F(RegistryTest, RunValueIsAnAutostartEntry) {
  RegKey run;
  ASSERT_TRUE(Open({"SOFTWARE", "Microsoft", "Windows", "CurrentVersion"}, false, run));
  ASSERT_TRUE(run.OpenKey("Run", true, run));
  const std::string desktop = Config() + "/autostart/VelmorWebTrackerPanel.desktop";
  const std::string command = "\"/opt/velmor tracker/bin/vwt\" -minimize";

  ASSERT_TRUE(run.WriteString("VelmorWebTrackerPanel", command));
  const std::string entry = testsupport::ReadFileText(desktop);
  EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
  EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(entry.find("\nExec=\"/opt/velmor tracker/bin/vwt\" \"-minimize\"\n"), std::string::npos) << entry;
  std::string s;
  EXPECT_TRUE(run.ReadString("VelmorWebTrackerPanel", s));
  EXPECT_EQ(s, command);
  EXPECT_EQ(run.ValueNames(), std::vector<std::string>{"VelmorWebTrackerPanel"});
  EXPECT_FALSE(fs::exists(RegFile())) << "the Run key is not kept in the registry file";

  ASSERT_TRUE(run.DeleteValue("VelmorWebTrackerPanel"));
  EXPECT_FALSE(fs::exists(desktop));
  EXPECT_FALSE(run.ReadString("VelmorWebTrackerPanel", s));
  EXPECT_FALSE(run.DeleteValue("VelmorWebTrackerPanel"));

  // What cannot be an entry of its own, or has no program to run, is refused.
  EXPECT_FALSE(run.WriteString("../escape", command));
  EXPECT_FALSE(run.WriteString("x", "\"/unbalanced -minimize"));
  EXPECT_FALSE(run.WriteString("x", "   "));
  EXPECT_FALSE(run.WriteDword("x", 1));
  RegKey below;
  EXPECT_FALSE(run.OpenKey("Sub", true, below));
  EXPECT_FALSE(fs::exists(Config() + "/escape.desktop"));
  EXPECT_TRUE(run.ValueNames().empty());
}

// A desktop's start-up settings switch an entry off with a key in it. Rewriting the value (at
// every start and exit) keeps that key, and the value reads as switched off by the user.
TEST_F(RegistryTest, DesktopSwitchOfTheEntrySurvivesARewrite) {
  RegKey run;
  ASSERT_TRUE(Open({"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Run"}, true, run));
  const std::string name = "VelmorWebTrackerPanel";
  const std::string desktop = Config() + "/autostart/" + name + ".desktop";
  struct Case {
    const char* added;  // what the desktop added to the entry
    bool off;
  } cases[] = {
      {"Hidden=true\n", true},
      {"X-GNOME-Autostart-enabled=false\n", true},
      {"X-GNOME-Autostart-enabled=true\n", false},
      {"Hidden=false\n", false},
      {"\n[Desktop Action other]\nHidden=true\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.added);
    ASSERT_TRUE(run.WriteString(name, "\"/opt/vwt/vwt\" -minimize"));
    EXPECT_FALSE(platform::AutostartSwitchedOff(name));
    std::ofstream(desktop, std::ios::app) << c.added;
    EXPECT_EQ(platform::AutostartSwitchedOff(name), c.off);

    ASSERT_TRUE(run.WriteString(name, "\"/opt/vwt2/vwt\" -minimize"));
    const std::string entry = testsupport::ReadFileText(desktop);
    EXPECT_NE(entry.find("\nExec=\"/opt/vwt2/vwt\" \"-minimize\"\n"), std::string::npos) << entry;
    if (c.off) {
      EXPECT_NE(entry.find(c.added), std::string::npos) << entry;
    }
    EXPECT_EQ(platform::AutostartSwitchedOff(name), c.off);
    std::string s;
    EXPECT_TRUE(run.ReadString(name, s));
    EXPECT_EQ(s, "\"/opt/vwt2/vwt\" -minimize");

    ASSERT_TRUE(run.DeleteValue(name));
    EXPECT_FALSE(platform::AutostartSwitchedOff(name));
  }
}

// Each argument is one quoted argument of the Exec line, whatever it holds.
TEST(DesktopExec, QuotesEveryArgumentSoNothingChangesWhatRuns) {
  struct Case {
    const char* command;
    const char* exec;  // nullptr: refused
  } cases[] = {
      {"\"/opt/vwt/vwt\" -minimize", "\"/opt/vwt/vwt\" \"-minimize\""},
      {"/opt/vwt/vwt", "\"/opt/vwt/vwt\""},
      {"\"/home/a b/vwt\"  -minimize ", "\"/home/a b/vwt\" \"-minimize\""},
      {"\"/h/$HOME/`id`/vwt\"", "\"/h/\\$HOME/\\`id\\`/vwt\""},
      {"\"/h/100%/vwt\" %f", "\"/usr/bin/env\" \"/h/100%%/vwt\" \"%%f\""},
      {"\"/h/dq\\\" -x \\\"z/vwt\" -minimize", "\"/h/dq\\\" -x \\\"z/vwt\" \"-minimize\""},
      {"\"/h/semi;colon|pipe&amp>gt<lt'q\"", "\"/h/semi;colon|pipe&amp>gt<lt'q\""},
      {"\"/h/new\nline\"", "\"/h/new\nline\""},
      {"\"/h/x=y/vwt\" -minimize", "\"/h/x=y/vwt\" \"-minimize\""},
      {"\"\" -minimize", nullptr},
      // No desktop entry can name these: env would take the first for a variable to set, and
      // an entry holds UTF-8 text only.
      {"\"/h/100%=x/vwt\"", nullptr},
      {"\"/h/latin1-\xe9/vwt\" -minimize", nullptr},
      {"\"/h/surrogate-\xed\xa0\x80/vwt\"", nullptr},
      {"\"/h/vwt\" \"\xff\"", nullptr},
      {"\"/h/x -minimize", nullptr},
      {"", nullptr},
      // The desktop's launchers read a backslash of an Exec line each their own way.
      {"\"/h/back\\slash/vwt\" -minimize", nullptr},
      {"\"/h/trailing\\\\\" -minimize", nullptr},
      {"/h/vwt \"C:\\x\"", nullptr},
  };
  for (const Case& c : cases) {
    std::string exec;
    const bool ok = platform::DesktopExecFromCommandLine(c.command, exec);
    EXPECT_EQ(ok, c.exec != nullptr) << c.command;
    if (ok && c.exec) {
      EXPECT_EQ(exec, c.exec) << c.command;
    }
  }
}

// The desktop's launchers run exactly the program of the entry with its argument, whatever the
// program's path holds: GLib's, as a session starts autostart entries, and systemd's autostart
// generator, which makes a user service of each entry at log-on (it refuses an entry whose
// Exec line it cannot read or whose program it does not find, and writes no service). A path
// that no Exec line names for both (one holding a backslash) gives no entry.
TEST_F(RegistryTest, DesktopLaunchersStartExactlyTheProgramWhateverItsPathHolds) {
  ASSERT_TRUE(fs::exists("/usr/bin/gio")) << "scripts/install-deps.sh installs libglib2.0-bin";
  const std::string generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";
  ASSERT_TRUE(fs::exists(generator)) << "scripts/install-deps.sh installs systemd";
  RegKey run;
  ASSERT_TRUE(Open({"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Run"}, true, run));
  const std::string bin = root_ + "/bin";
  const std::string out = root_ + "/launched";
  const std::string units = root_ + "/units";
  const std::string entry = Config() + "/autostart/Launch.desktop";
  // What the program was started as, one line each: its path, then its arguments.
  const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$VWT_LAUNCHED\"\n";
  auto makeProgram = [&](const std::string& path) {
    fs::create_directories(FolderOf(path));
    std::ofstream(path) << script;
    fs::permissions(path, fs::perms::owner_all);
  };
  const std::string folders[] = {
      "with blanks", "dq\" -x \"z", "dollar $HOME ${PATH}", "back`id`quote", "100% %f %%",
      "all of \" $ ` % 'q' ; | & < > * ? [ ] # ~", "new\nline\ttab", "x=y", "=first", "a=b c=d",
      "utf-8 \xc3\xa9\xe2\x82\xac",
  };
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    const std::string program = bin + "/" + folder + "/vwt";
    makeProgram(program);
    ASSERT_TRUE(run.WriteString("Launch", platform::QuoteCommandLineArgument(program) + " -minimize"));

    // The generator checks that the program it reads from the line is there: with no other
    // program in reach, a service means the line named this one.
    fs::remove_all(units);
    fs::create_directories(units);
    ASSERT_EQ(testsupport::Run({generator, units, units, units},
                               {.Environment = {"XDG_CONFIG_DIRS=" + root_ + "/no-system-entries"}}),
              0);
    EXPECT_TRUE(fs::exists(units + "/app-Launch@autostart.service")) << testsupport::ReadFileText(entry);

    // The program a wrong split of the quoted path would run.
    makeProgram(bin + "/dq");
    fs::remove(out);
    const int rc = testsupport::Run({"/usr/bin/gio", "launch", entry}, {.Environment = {"VWT_LAUNCHED=" + out}});
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(testsupport::Eventually([&] {
      const std::string text = testsupport::ReadFileText(out);
      return !text.empty() && text.back() == '\n';
    }));
    EXPECT_EQ(testsupport::ReadFileText(out), program + "\n-minimize\n");
    fs::remove_all(bin);
  }
  ASSERT_TRUE(run.DeleteValue("Launch"));
  for (const std::string folder : {"back\\slash", "trailing\\", "all of \" $ ` % \\ 'q'"}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(run.WriteString("Launch", platform::QuoteCommandLineArgument(bin + "/" + folder + "/vwt") + " -minimize"));
    EXPECT_FALSE(fs::exists(entry));
  }
}

TEST_F(RegistryTest, ExecLineEscapesLineBreaksOfTheFile) {
  RegKey run;
  ASSERT_TRUE(Open({"SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Run"}, true, run));
  const std::string command = "\"/h/new\nline/vwt\" -minimize";
  ASSERT_TRUE(run.WriteString("Odd", command));
  const std::string entry = testsupport::ReadFileText(Config() + "/autostart/Odd.desktop");
  EXPECT_NE(entry.find("\nExec=\"/h/new\\nline/vwt\" \"-minimize\"\n"), std::string::npos) << entry;
  std::string s;
  EXPECT_TRUE(run.ReadString("Odd", s));
  EXPECT_EQ(s, command);
}

}  // namespace
