// The markup line tokenizer: tokens, positions, rest counts and flags; the element path; the
// number conversion; reading lines of a real file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "catalogue/uFileLoader.h"
#include "catalogueTestSupport.h"

namespace {

// One call of GetNextToken and what it must give.
struct TCall {
  bool found;
  int kind;
  std::string name;
  std::string value;
  int position;  // position result
  int rest;
  bool inTag;    // InTag after the call
};

struct TTokenCase {
  const char* title;
  std::string line;
  int start;
  bool inTag;      // InTag before the first call
  bool inComment;  // InComment before the first call
  std::vector<TCall> calls;
  bool inCommentAfter;
};

const std::string kLongName(2000, 'n');

std::vector<TTokenCase> TokenCases() {
  return {
      {"leaf element", "<ID>5</ID>", 1, false, false,
       {{true, 1, "ID", "", 5, 0, false},
        {true, 4, "", "5", 6, 0, false},
        {true, 2, "/ID", "", 11, 0, false},
        {false, 0, "", "", 11, 0, false}},
       false},
      {"CDATA keeps blanks and markup", "<![CDATA[ a<b> ]]>x", 1, false, false,
       {{true, 4, "", " a<b> ", 19, 0, false}, {false, 0, "", "", 20, 1, false}}, false},
      {"CDATA end at the end of the line is not seen", "<![CDATA[ab]]>", 1, false, false,
       {{false, 0, "", "", 15, 14, false}}, false},
      {"CDATA start needs one more character", "x<![CDATA[", 2, false, false,
       {{false, 0, "", "", 11, 9, false}}, false},
      {"attributes with a quoted blank, then >", "<a b=\"x y\" >", 1, false, false,
       {{true, 1, "a", "", 4, 0, true},
        {true, 5, "", "b=\"x y\"", 12, 0, true},
        {true, 6, "", "", 13, 0, false}},
       false},
      {"attribute ended by > clears InTag", "<a b=\"1\">x", 1, false, false,
       {{true, 1, "a", "", 4, 0, true},
        {true, 5, "", "b=\"1\"", 10, 0, false},
        {false, 0, "", "", 11, 1, false}},
       false},
      {"attribute then />", "<a b=\"1\"/>x", 1, false, false,
       {{true, 1, "a", "", 4, 0, true},
        {true, 5, "", "b=\"1\"", 9, 0, true},
        {true, 3, "/", "", 11, 0, false}},
       false},
      {"/> right after the name, more follows", "<a/>x", 1, false, false,
       {{false, 0, "", "", 5, 0, false}}, false},
      {"/> right after the name ends the line", "<a/>", 1, false, false,
       {{false, 0, "", "", 4, 0, true}}, false},
      {"end tag with a blank before >", "</a >x", 1, false, false,
       {{false, 0, "", "", 5, 0, true}}, false},
      {"text beginning with / swallows the end tag", "/abc</x>y", 1, false, false,
       {{false, 0, "", "", 9, 0, false}}, false},
      {"declaration", "<!DOCTYPE x>", 1, false, false,
       {{true, 4, "", "DOCTYPE x", 13, 0, false}}, false},
      {"comment inside a line", "<!-- c -->x<y>", 1, false, false,
       {{true, 4, "", "x", 12, 0, false}, {true, 1, "y", "", 15, 0, false}}, false},
      {"comment reaching the end of the line", "ab<!-- c", 3, false, false,
       {{false, 0, "", "", 9, 6, false}}, true},
      {"comment end at the very end of the line", "x-->", 1, false, true,
       {{false, 0, "", "", 5, 4, false}}, true},
      {"comment end with one more character", "x-->y", 1, false, true,
       {{false, 0, "", "", 6, 5, false}}, false},
      {"carried comment opener is comment text", "<!-- a -->b<", 1, false, true,
       {{true, 4, "", "b", 12, 0, false}}, false},
      {"text to the end of the line", "  abc", 1, false, false,
       {{false, 0, "", "", 6, 5, false}}, false},
      {"blanks only", "   ", 1, false, false, {{false, 0, "", "", 4, 3, false}}, false},
      {"empty line", "", 1, false, false, {{false, 0, "", "", 1, 0, false}}, false},
      {"position past the end", "<a>", 7, false, false, {{false, 0, "", "", 7, 0, false}},
       false},
      {"long name is cut to 1023", "<" + kLongName + ">x", 1, false, false,
       {{true, 1, kLongName.substr(0, 1023), "", 2003, 0, false}}, false},
      {"tab before <", "\t<a>", 1, false, false,
       {{true, 4, "", "\t", 2, 0, false}, {true, 1, "a", "", 5, 0, false}}, false},
      {"XML declaration", "<?xml version=\"1.0\"?>", 1, false, false,
       {{true, 1, "?xml", "", 7, 0, true},
        {true, 5, "", "version=\"1.0\"?", 22, 0, false},
        {false, 0, "", "", 22, 0, false}},
       false},
      {"text ends at < which the next call reads", "ab <c>", 1, false, false,
       {{true, 4, "", "ab ", 4, 0, false}, {true, 1, "c", "", 7, 0, false}}, false},
      {"> outside a tag is skipped", "> <a>", 1, false, false,
       {{true, 1, "a", "", 6, 0, false}}, false},
      {"> with InTag set closes the tag", ">x", 1, true, false,
       {{true, 6, "", "", 2, 0, false}}, false},
      {"characters with InTag set are an attribute", "k=v>", 1, true, false,
       {{true, 5, "", "k=v", 5, 0, false}}, false},
      {"first quote of an attribute does not open quotes", "\"a b\"", 1, true, false,
       {{true, 5, "", "\"a", 4, 0, true}}, false},
      {"end tag running out at the line's end", "</ab", 1, false, false,
       {{false, 0, "", "", 5, 4, true}}, false},
      {"/ at the line's end inside a name", "<ab/", 1, false, false,
       {{false, 0, "", "", 5, 4, true}}, false},
  };
}

TEST(CatalogueFileLoaderTokens, TableOfLines) {
  for (const TTokenCase& c : TokenCases()) {
    SCOPED_TRACE(c.title);
    TFileLoader fl;
    fl.InTag = c.inTag;
    fl.InComment = c.inComment;
    int pos = c.start;
    for (size_t k = 0; k < c.calls.size(); ++k) {
      SCOPED_TRACE("call " + std::to_string(k + 1));
      const TCall& e = c.calls[k];
      int rest = -1;
      std::string name = "junk", value = "junk";
      uint8_t kind = 99;
      const bool found = fl.GetNextToken(c.line, pos, rest, name, value, kind);
      EXPECT_EQ(found, e.found);
      EXPECT_EQ(int(kind), e.kind);
      EXPECT_EQ(name, e.name);
      EXPECT_EQ(value, e.value);
      EXPECT_EQ(pos, e.position);
      EXPECT_EQ(rest, e.rest);
      EXPECT_EQ(fl.InTag, e.inTag);
    }
    EXPECT_EQ(fl.InComment, c.inCommentAfter);
  }
}

// The caller's side of the rest count: the carried characters in front of the next line give
// the tokens the joined text holds.
TEST(CatalogueFileLoaderTokens, CarriedRestJoinsLines) {
  TFileLoader fl;
  std::string line = "<Caption><![CDATA[first ";
  int pos = 1, rest = 0;
  std::string name, value;
  uint8_t kind = 0;
  ASSERT_TRUE(fl.GetNextToken(line, pos, rest, name, value, kind));
  EXPECT_EQ(name, "Caption");
  ASSERT_FALSE(fl.GetNextToken(line, pos, rest, name, value, kind));
  ASSERT_EQ(rest, 15);
  line = line.substr(line.size() - size_t(rest)) + "second]]></Caption>";
  pos = 1;
  ASSERT_TRUE(fl.GetNextToken(line, pos, rest, name, value, kind));
  EXPECT_EQ(kind, TFileLoader::kValue);
  EXPECT_EQ(value, "first second");
  ASSERT_TRUE(fl.GetNextToken(line, pos, rest, name, value, kind));
  EXPECT_EQ(name, "/Caption");
}

TEST(CatalogueFileLoaderPath, PushPopAndCompare) {
  TFileLoader fl;
  fl.PushElement("VelmorTrackerSettings");
  fl.PushElement("Sites");
  EXPECT_EQ(fl.Path, "VelmorTrackerSettings/Sites/");
  EXPECT_TRUE(fl.PathIs("velmortrackersettings/sites/"));
  EXPECT_FALSE(fl.PathIs("velmortrackersettings/sites"));
  EXPECT_TRUE(fl.PathStartsWith("VELMORTRACKERSETTINGS/"));
  EXPECT_TRUE(fl.PathStartsWith(""));
  EXPECT_FALSE(fl.PathStartsWith("velmortrackersettings/sites/site/"));
  fl.PopElement();
  EXPECT_EQ(fl.Path, "VelmorTrackerSettings/");
  fl.PopElement();
  EXPECT_EQ(fl.Path, "");
  fl.PopElement();
  EXPECT_EQ(fl.Path, "");
  fl.Path = "/";
  fl.PopElement();
  EXPECT_EQ(fl.Path, "/");
  // Only ASCII letters fold: other bytes must be equal.
  fl.Path = "\xC4/";
  EXPECT_FALSE(fl.PathIs("\xE4/"));
}

TEST(CatalogueFileLoaderNumbers, StrToIntSafe) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {" 42", 42},           {"42 ", 0},           {"+7", 7},
      {"-0", 0},             {"0x1F", 31},         {"x10", 16},
      {"-$10", 0},           {"2147483647", 2147483647},
      {"2147483648", 0},     {"-2147483648", -2147483647 - 1},
      {"", 0},               {"\t5", 0},           {"$FFFFFFFF", -1},
      {"$100000000", 0},     {"$000000001", 1},    {"0X7f", 127},
      {"X7F", 127},          {"$", 0},             {"0x", 0},
      {"-", 0},              {"+", 0},             {"12a", 0},
      {"   ", 0},            {"-2147483649", 0},   {"00000000000000000042", 42},
      {"99999999999999999999", 0},                 {"+-1", 0},
      {"1.5", 0},            {"-x10", 0},          {"0x-1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    EXPECT_EQ(TFileLoader::StrToIntSafe(c.text), c.value);
  }
}

TEST(CatalogueFileLoaderNumbers, StrToIntRange) {
  EXPECT_EQ(TFileLoader::StrToIntRange("abc", 5, 10), 5);
  EXPECT_EQ(TFileLoader::StrToIntRange("20", 5, 10), 10);
  EXPECT_EQ(TFileLoader::StrToIntRange("7", 5, 10), 7);
  EXPECT_EQ(TFileLoader::StrToIntRange("-5", 0, 1800), 0);
}

TEST(CatalogueFileLoaderFile, ReadsLinesOfARealFile) {
  TTempHome home;
  const std::string path = home.Dir() + "/lines.txt";
  static const char kText[] = "a\r\nb\rc\n\nd\0e\nlast";
  WriteFileText(path, std::string(kText, sizeof kText - 1));
  TFileLoader fl;
  ASSERT_TRUE(fl.OpenFile(path));
  EXPECT_TRUE(fl.IsOpen);
  std::vector<std::string> lines;
  std::string line;
  while (fl.ReadLine(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "bc", "", std::string("d\0e", 3), "last"}));
  EXPECT_EQ(line, "last");  // left as it was at the end
  EXPECT_FALSE(fl.ReadLine(line));
  fl.CloseFile();
  EXPECT_FALSE(fl.IsOpen);
  fl.CloseFile();
}

TEST(CatalogueFileLoaderFile, CtrlZAtTheStartOfALineEndsTheFile) {
  TTempHome home;
  const std::string path = home.Dir() + "/z.txt";
  WriteFileText(path, "one\nx\x1Ay\n\x1Atwo\nthree\n");
  TFileLoader fl;
  ASSERT_TRUE(fl.OpenFile(path));
  std::string line;
  ASSERT_TRUE(fl.ReadLine(line));
  EXPECT_EQ(line, "one");
  ASSERT_TRUE(fl.ReadLine(line));
  EXPECT_EQ(line, "x\x1Ay");
  EXPECT_FALSE(fl.ReadLine(line));
  EXPECT_FALSE(fl.ReadLine(line));
}

TEST(CatalogueFileLoaderFile, OpenFailsForWhatIsNotAReadableFile) {
  TTempHome home;
  TFileLoader fl;
  EXPECT_FALSE(fl.OpenFile(home.Dir() + "/missing"));
  EXPECT_FALSE(fl.OpenFile(home.Dir()));  // a folder
  EXPECT_FALSE(fl.OpenFile(""));
  const std::string fifo = home.Dir() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(fl.OpenFile(fifo));  // and does not wait for a writer
  EXPECT_FALSE(fl.IsOpen);
  std::string line = "kept";
  EXPECT_FALSE(fl.ReadLine(line));
  EXPECT_EQ(line, "kept");
}

}  // namespace
