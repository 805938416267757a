// Common routines: text and URL helpers, hex, CSV fields, message boxes, folders, processes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/hub.h"
#include "core/uCommon.h"
#include "support/recordinghub.h"
#include "support/rowtext.h"

namespace {

// ---- PosFrom --------------------------------------------------------------------------------

struct PosCase {
  std::string s, sub;
  int start, pos;
};

// GoogleTest finds this overload through the namespace and uses it to show a row in failure
// messages and in parameter listings.
void PrintTo(const PosCase& c, std::ostream* os) {
  *os << testsupport::RowText(c.s) << " find " << testsupport::RowText(c.sub) << " from "
      << c.start << " -> " << c.pos;
}

class CorePosFrom : public ::testing::TestWithParam<PosCase> {};

// Positions are 1-based. Finding "C" in "abcABC" from 1 gives 3, so case is folded. Finding "aa"
// in "aaa" from 2 gives 2, so matches may overlap. An empty sub, or a start past the end, gives
// -1.
TEST_P(CorePosFrom, Position) {
  const PosCase& c = GetParam();
  EXPECT_EQ(PosFrom(c.s, c.sub, c.start), c.pos) << c.s << " / " << c.sub << " @" << c.start;
}

INSTANTIATE_TEST_SUITE_P(Table, CorePosFrom,
                         ::testing::Values(PosCase{"abcABC", "C", 4, 6},
                                           PosCase{"abcABC", "C", 7, -1},  // beyond the end
                                           PosCase{"abcABC", "", 1, -1},
                                           PosCase{"", "a", 1, -1},
                                           PosCase{"abcABC", "C", 1, 3},
                                           PosCase{"abcABC", "c", 6, 6},
                                           PosCase{"abcABC", "bc", 6, -1},  // must fit in S
                                           PosCase{"abcABC", "ABC", 2, 4},
                                           PosCase{"HTTP://x", "://", 1, 5},
                                           PosCase{"abc", "abcd", 1, -1},
                                           PosCase{"aaa", "aa", 2, 2},
                                           PosCase{"x\xC4y", "\xE4", 1, -1}));  // ASCII only

// ---- SplitURL -------------------------------------------------------------------------------

struct SplitCase {
  // host and res are the two outputs expected for url.
  std::string url, host, res;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << testsupport::RowText(c.url) << " -> " << testsupport::RowText(c.host) << ' '
      << testsupport::RowText(c.res);
}

class CoreSplitURL : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CoreSplitURL, HostAndResource) {
  // Both outputs start as "old", so each row also checks that SplitURL overwrites them, even with
  // an empty string.
  std::string host = "old", res = "old";
  SplitURL(GetParam().url, host, res);
  EXPECT_EQ(host, GetParam().host) << GetParam().url;
  EXPECT_EQ(res, GetParam().res) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CoreSplitURL,
    ::testing::Values(SplitCase{"http://Www.Example.COM/Path/x?q=A/b", "Www.Example.COM",
                                "/Path/x?q=A/b"},
                      SplitCase{"example.com", "example.com", ""},
                      SplitCase{"/a", "", "/a"},
                      SplitCase{"http://", "", ""},
                      SplitCase{"http:///x", "", "/x"},
                      SplitCase{"HTTPS://a.com", "a.com", ""},
                      SplitCase{"a.com/", "a.com", "/"},
                      SplitCase{"ftp://u@h:21/f", "u@h:21", "/f"},
                      SplitCase{"", "", ""},
                      // A scheme only at the start: an address in the query stays there.
                      SplitCase{"example.org/r?u=http://other.org/x", "example.org",
                                "/r?u=http://other.org/x"},
                      SplitCase{"/r?u=http://other.org/x", "", "/r?u=http://other.org/x"},
                      SplitCase{"x y://h/p", "x y:", "//h/p"},
                      SplitCase{"1a://h/p", "1a:", "//h/p"},
                      SplitCase{"svn+ssh.v-2://h/p", "h", "/p"},
                      // The host ends before a query or a fragment too.
                      SplitCase{"other.test?x=1", "other.test", "?x=1"},
                      SplitCase{"http://other.test#top?x", "other.test", "#top?x"}));

// ---- hex ------------------------------------------------------------------------------------

TEST(CoreHex, DigitsAndBytes) {
  // Each character is paired with the value HexDigit must give; any character that is not a hex
  // digit, in either case, gives 0.
  const struct {
    char c;
    int v;
  } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                {'g', 0}, {'G', 0}, {' ', 0}, {'/', 0}, {':', 0}, {'@', 0}};
  for (const auto& d : digits) EXPECT_EQ(HexDigit(d.c), d.v) << d.c;
  // HexByte gives the first digit times 16 plus the second. For '7','b' that is 7*16+11 = 0x7B;
  // for 'x','1' it is 0*16+1, because 'x' reads 0.
  EXPECT_EQ(HexByte('7', 'b'), 0x7B);
  EXPECT_EQ(HexByte('F', 'F'), 0xFF);
  EXPECT_EQ(HexByte('x', '1'), 0x01);
}

// s is the hex text, max the limit passed to HexToBytes, and bytes the expected output.
struct HexCase {
  std::string s;
  int max;
  std::vector<uint8_t> bytes;  // empty: result 0 and buffer untouched
};

void PrintTo(const HexCase& c, std::ostream* os) {
  *os << testsupport::RowText(c.s) << " max " << c.max << " -> " << c.bytes.size() << " bytes";
}

class CoreHexToBytes : public ::testing::TestWithParam<HexCase> {};

TEST_P(CoreHexToBytes, StrictMax) {
  const HexCase& c = GetParam();
  uint8_t buf[40];
  // The buffer is filled with 0xEE first so that any write beyond the returned count shows up; 40
  // bytes leave room past the largest max of 32.
  std::fill(std::begin(buf), std::end(buf), 0xEE);
  ASSERT_EQ(HexToBytes(c.s, buf, c.max), static_cast<int>(c.bytes.size())) << c.s;
  for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(buf[i], c.bytes[i]) << i;
  // The byte just after the result must still be 0xEE; for a refused row that byte is buf[0], so a
  // refused conversion writes nothing at all.
  EXPECT_EQ(buf[c.bytes.size()], 0xEE) << "written past the result";
}

// The byte count must stay below max. 62 digits give 31 bytes, which fits under 32, while 64
// digits give 32 bytes and are refused whole. Non-hex pairs such as "zz" still count and read as
// 0.
INSTANTIATE_TEST_SUITE_P(
    Table, CoreHexToBytes,
    ::testing::Values(HexCase{"0a0B", 3, {10, 11}},
                      HexCase{"0a0B", 2, {}},  // Max must exceed the byte count
                      HexCase{"0a0", 3, {}},   // odd
                      HexCase{"", 3, {}},
                      HexCase{"zz10", 3, {0, 0x10}},
                      HexCase{std::string(62, 'f'), 32, std::vector<uint8_t>(31, 0xFF)},
                      HexCase{std::string(64, 'f'), 32, {}}));

// ---- IPv4 -----------------------------------------------------------------------------------

TEST(CoreIPv4ToStr, LowestByteFirst) {
  // IPv4ToStr prints the lowest byte first, so 0x0302A8C0 gives C0, A8, 02, 03, that is
  // 192.168.2.3. s is reused, so each call must replace the previous text.
  std::string s;
  IPv4ToStr(0x0100007F, s);  // 127.0.0.1 in network byte order on this machine
  EXPECT_EQ(s, "127.0.0.1");
  IPv4ToStr(0xFFFFFFFF, s);
  EXPECT_EQ(s, "255.255.255.255");
  IPv4ToStr(0, s);
  EXPECT_EQ(s, "0.0.0.0");
  IPv4ToStr(0x0302A8C0, s);
  EXPECT_EQ(s, "192.168.2.3");
}

// ---- NextCSVField ---------------------------------------------------------------------------

struct CSVCase {
  std::string line;
  std::vector<std::string> fields;  // every field the line yields, in order
};

void PrintTo(const CSVCase& c, std::ostream* os) {
  *os << testsupport::RowText(c.line) << " -> " << c.fields.size() << " fields";
}

class CoreNextCSVField : public ::testing::TestWithParam<CSVCase> {};

TEST_P(CoreNextCSVField, Fields) {
  const CSVCase& c = GetParam();
  std::vector<std::string> got;
  std::string field;
  // pos is 1-based and carried from call to call; each call reads one field starting at pos and
  // moves pos past it.
  int pos = 1;
  // guard ends the loop after 100 fields, in case NextCSVField keeps returning true.
  for (int guard = 0; guard < 100 && NextCSVField(c.line, field, pos); ++guard) got.push_back(field);
  EXPECT_EQ(got, c.fields) << c.line;
  EXPECT_EQ(field, "") << "a false result leaves an empty field";
}

// Both ',' and ';' separate fields, and empty unquoted fields are skipped rather than returned, so
// ",,x" gives only "x". A quoted field ends at its first closing quote, and an unclosed quote
// yields no field. The last row shows that a trailing "\r\n" does not end up in the last field.
INSTANTIATE_TEST_SUITE_P(
    Table, CoreNextCSVField,
    ::testing::Values(
        CSVCase{"\"a,b\";c", {"a,b", "c"}},
        CSVCase{",,x", {"x"}},
        CSVCase{"a;", {"a"}},
        CSVCase{"x,y", {"x", "y"}},
        CSVCase{"", {}},
        CSVCase{",;,", {}},
        CSVCase{"\"open,never closed", {}},
        CSVCase{"a,\"open", {"a"}},
        CSVCase{"\"q\"junk,b", {"q", "b"}},     // text after the closing quote is dropped
        CSVCase{"\"x\"\"y\",z", {"x", "z"}},      // a doubled quote closes the field
        CSVCase{"\"\",b", {"", "b"}},             // an empty quoted field is still a field
        CSVCase{"ab\"c,d", {"ab\"c", "d"}},       // a quote inside an unquoted field is text
        CSVCase{"\"npf\",\"npf\",\"Kernel\",\"Manual\",\"Stopped\"\r\n",
                {"npf", "npf", "Kernel", "Manual", "Stopped"}}));

// After "ab", pos is 4, one past the separator. After "cd" it is 6, one past the end of the
// five-character line, and the next call returns false. Position 4 is the 'c', so a call may start
// at any field.
TEST(CoreNextCSVField, PositionAfterTheSeparatorAndPastTheEnd) {
  std::string field;
  int pos = 1;
  ASSERT_TRUE(NextCSVField("ab,cd", field, pos));
  EXPECT_EQ(pos, 4);
  ASSERT_TRUE(NextCSVField("ab,cd", field, pos));
  EXPECT_EQ(field, "cd");
  EXPECT_EQ(pos, 6);
  EXPECT_FALSE(NextCSVField("ab,cd", field, pos));
  pos = 4;  // starting in the middle of the line
  ASSERT_TRUE(NextCSVField("ab,cd", field, pos));
  EXPECT_EQ(field, "cd");
}

// ---- message boxes --------------------------------------------------------------------------

TEST(CoreMsgBox, ErrorAndInfoGoThroughTheHub) {
  testsupport::TRecordingHub hub;
  // IDCANCEL differs from the silent hub's IDOK, so the first check proves the box reached the
  // recording hub.
  hub.answer = IDCANCEL;
  {
    // THubInstalled keeps hub installed only for this block; the recorded boxes are checked
    // afterwards, and the final MsgBox runs with nothing installed.
    testsupport::THubInstalled installed(hub);
    EXPECT_EQ(MsgBox("Sure?", "Question", MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
    ShowError("Please enter a valid web address");
    ShowInfo("Done");
  }
  // ShowError and ShowInfo each add one box, with the captions "Error" and "Info" and only their
  // icon flag.
  ASSERT_EQ(hub.boxes.size(), 3u);
  EXPECT_EQ(hub.boxes[0].caption, "Question");
  EXPECT_EQ(hub.boxes[0].flags, MB_OKCANCEL | MB_ICONQUESTION);
  EXPECT_EQ(hub.boxes[1].text, "Please enter a valid web address");
  EXPECT_EQ(hub.boxes[1].caption, "Error");
  EXPECT_EQ(hub.boxes[1].flags, MB_ICONERROR);
  EXPECT_EQ(hub.boxes[2].text, "Done");
  EXPECT_EQ(hub.boxes[2].caption, "Info");
  EXPECT_EQ(hub.boxes[2].flags, MB_ICONINFORMATION);
  // Nothing installed: the silent hub answers OK and shows nothing.
  EXPECT_EQ(MsgBox("x", "y", MB_OK), IDOK);
}

// ---- the program's folders ------------------------------------------------------------------

TEST(CoreAppFolder, FolderOfAPath) {
  const struct {
    const char* exe;
    const char* folder;
  } cases[] = {{"/usr/lib/vwt/VelmorTracker", "/usr/lib/vwt/"},
               {"/VelmorTracker", "/"},  // the root keeps one separator
               {"VelmorTracker", "/"},   // no folder at all
               {"", "/"},
               {"/opt/a b/x", "/opt/a b/"}};
  // AppFolderOf keeps the trailing separator and falls back to "/" when the path has no folder
  // part, including an empty path.
  for (const auto& c : cases) {
    std::string s;
    AppFolderOf(c.exe, s);
    EXPECT_EQ(s, c.folder) << c.exe;
  }
}

TEST(CoreAppFolder, ThisProgramsFolder) {
  std::string exe, folder;
  GetModuleFileNameStr(exe);
  GetAppFolder(folder);
  // Both sides go through canonical, so links in either path cannot make the same file compare
  // unequal.
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe");
  EXPECT_EQ(std::filesystem::canonical(exe), self);
  // The folder is the directory of the running program plus a trailing '/'.
  EXPECT_EQ(folder, self.parent_path().string() + "/");
}

// Sets or clears environment variables for one test and puts them back afterwards.
class EnvGuard {
 public:
  // Saves whether name was set, and its old value, before changing it; a null value unsets the
  // variable.
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old != nullptr, old ? old : ""});
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvGuard() {
    // Restoring in reverse order means a name set twice ends with the value it had before the
    // first Set, because that entry is applied last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had)
        setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        unsetenv(it->name.c_str());
    }
  }

 private:
  // had tells an unset variable from one set to an empty string, which value alone cannot show.
  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  std::vector<Saved> saved_;
};

TEST(CoreInitShellFolders, PlatformFoldersWithTrailingSeparator) {
  EnvGuard env;
  // LocalAppData comes from XDG_DATA_HOME with a '/' appended, while the two shared folders are
  // fixed paths.
  env.Set("XDG_DATA_HOME", "/tmp/vwt-core-data");
  TShellFolders f;
  InitShellFolders("/usr/lib/vwt/", f);
  EXPECT_EQ(f.LocalAppData, "/tmp/vwt-core-data/");
  EXPECT_EQ(f.CommonAppData, "/var/lib/");
  EXPECT_EQ(f.ProgramFiles, "/opt/");
}

TEST(CoreInitShellFolders, UnknownUserFolderKeepsTheProgramFolder) {
  EnvGuard env;
  // With both XDG_DATA_HOME and HOME unset there is no user folder, so LocalAppData falls back to
  // the program folder passed in. It gains a trailing '/' because the argument lacks one.
  env.Set("XDG_DATA_HOME", nullptr);
  env.Set("HOME", nullptr);
  TShellFolders f;
  InitShellFolders("/usr/lib/vwt", f);
  EXPECT_EQ(f.LocalAppData, "/usr/lib/vwt/");
}

// ---- processes ------------------------------------------------------------------------------

TEST(CoreGetProcessExePath, OwnProcessAndUnknownId) {
  std::string path = "old";
  // The own process id must resolve to this test binary, and an unknown id must leave path empty
  // rather than "old".
  GetProcessExePath(static_cast<uint32_t>(getpid()), path);
  EXPECT_EQ(std::filesystem::path(path), std::filesystem::canonical("/proc/self/exe"));
  path = "old";
  GetProcessExePath(0xFFFFFFF0u, path);  // no such process
  EXPECT_EQ(path, "");
}

TEST(CoreRunAndCapture, CollectsOutputAndExitCode) {
  std::ostringstream out;
  // The double quotes must keep the shell script as one argument. The result is the script's exit
  // status 3, and out holds everything it printed.
  EXPECT_EQ(RunAndCapture("/bin/sh -c \"printf 'line one\\nline two\\n'; exit 3\"", out), 3);
  EXPECT_EQ(out.str(), "line one\nline two\n");
}

TEST(CoreRunAndCapture, ProgramThatCannotStartGivesZeroAndNoOutput) {
  std::ostringstream out;
  // A program that cannot start yields 0 and writes nothing to out.
  EXPECT_EQ(RunAndCapture("/nonexistent/vwt-no-such-program /FO CSV", out), 0);
  EXPECT_EQ(out.str(), "");
}

TEST(CoreRunAndCapture, ProgramOutlivingTheWaitIsStillActive) {
  // Two short passes instead of the 30 s of the real wait; the program is left running, and
  // what it wrote before is kept. (Its standard error goes to /dev/null, so that it holds no
  // pipe of the test runner, which would wait for it.)
  std::ostringstream out;
  // The arguments 2 and 100 make the two short passes. The expected 259 is what the routine
  // returns when the program is still running after the last pass, as the test name says.
  EXPECT_EQ(RunAndCaptureFor("/bin/sh -c \"echo early; exec /bin/sleep 5 2>/dev/null\"", out, 2,
                             100),
            259);
  // "early" was written before the sleep began, so it is in out although the program had not
  // ended.
  EXPECT_EQ(out.str(), "early\n");
}

TEST(CoreRunAndCapture, KeepsAtMostFiveMegabytes) {
  // Whether the writer ends or blocks, no more than 5 MB of its output is kept.
  std::ostringstream out;
  // head writes 6000000 bytes, more than the cap of 5 × 1048576 = 5242880. The return value is not
  // checked because the writer may end or stay blocked.
  RunAndCaptureFor("/usr/bin/head -c 6000000 /dev/zero", out, 25, 200);
  // out must hold exactly the cap, so output is cut at 5242880 bytes rather than dropped.
  EXPECT_EQ(out.str().size(), 5242880u);
}

}  // namespace
