// The shared ASCII text helpers: only A..Z fold, whatever the locale; the two trims drop
// exactly the bytes their callers expect; hexadecimal digits.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <utility>

#include "platform/asciitext.h"

namespace {

struct FoldCase {
  const char* name;
  std::string a, b;
  bool same;
};

// Neighbours of the letters ('@' '[' '`' '{') differ from each other by the case bit too, and
// non-ASCII bytes (UTF-8 "É" and "é") must never fold.
const FoldCase kFoldCases[] = {
    {"mixed case", "Host:", "hOST:", true},
    {"digits and punctuation", "a1-B2.c", "A1-b2.C", true},
    {"both empty", "", "", true},
    {"prefix only", "get", "gett", false},
    {"one letter differs", "referer:", "referrr:", false},
    {"at sign and backquote", "@", "`", false},
    {"brackets and braces", "[]", "{}", false},
    {"UTF-8 letters", "\xC3\x89", "\xC3\xA9", false},
    {"same UTF-8 bytes", "caf\xC3\xA9", "CAF\xC3\xA9", true},
};

TEST(AsciiText, SameTextFoldsOnlyAsciiLetters) {
  for (const FoldCase& c : kFoldCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::AsciiSameText(c.a, c.b), c.same);
    EXPECT_EQ(platform::AsciiSameText(c.b, c.a), c.same);
    EXPECT_EQ(platform::AsciiLowerText(c.a) == platform::AsciiLowerText(c.b), c.same);
  }
}

TEST(AsciiText, LowerTextIgnoresTheLocale) {
  // A locale whose own rules fold more than ASCII must not change the result.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(platform::AsciiLowerText("WPCAP.DLL @[`{ Z"), "wpcap.dll @[`{ z");
  EXPECT_EQ(platform::AsciiLowerText("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");
  EXPECT_EQ(platform::AsciiLowerText(std::string("A\0B", 3)), std::string("a\0b", 3));
  std::setlocale(LC_ALL, old.c_str());
}

struct TrimCase {
  const char* name;
  std::string in;
  std::string controls;  // TrimControls(in)
  std::string blanks;    // TrimBlanks(in)
};

const TrimCase kTrimCases[] = {
    {"nothing to drop", "a b", "a b", "a b"},
    {"spaces and tabs", " \t a b \t ", "a b", "a b"},
    {"CR LF line end", "key=v\r", "key=v", "key=v"},
    {"carriage returns among blanks at the end", "v \r\t\r", "v", "v"},
    {"carriage return at the start", "\rv", "v", "\rv"},
    {"line feeds", "\nv\n", "v", "\nv\n"},
    {"other controls", std::string("\x01\x1f v\0", 5), "v", std::string("\x01\x1f v\0", 5)},
    {"DEL and non-ASCII bytes stay", "\x7f v \xA0", "\x7f v \xA0", "\x7f v \xA0"},
    {"only blanks", " \t\r ", "", ""},
    {"empty", "", "", ""},
};

TEST(AsciiText, TrimsDropTheirOwnBytes) {
  for (const TrimCase& c : kTrimCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::TrimControls(c.in), c.controls);
    EXPECT_EQ(platform::TrimBlanks(c.in), c.blanks);
  }
}

TEST(AsciiText, HexValues) {
  // The digits and letters at both ends of each range, and the bytes just outside them.
  const std::pair<char, int> cases[] = {{'0', 0},   {'9', 9},   {'a', 10},  {'f', 15},
                                        {'A', 10},  {'F', 15},  {'/', -1},  {':', -1},
                                        {'`', -1},  {'g', -1},  {'@', -1},  {'G', -1},
                                        {' ', -1},  {'\0', -1}, {'\xB1', -1}};
  for (const auto& [c, value] : cases) EXPECT_EQ(platform::AsciiHexValue(c), value) << c;
}

}  // namespace
