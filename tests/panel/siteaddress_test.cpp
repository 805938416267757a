// Addresses as the user enters them, made into the host and path that browsers send and that the
// settings file gives back unchanged.
#include <gtest/gtest.h>

#include <QString>
#include <string>

#include "core/uRecords.h"
#include "panel/siteAddress.h"
#include "platform/asciitext.h"

namespace {

// n characters of host: labels of at most 63 letters, as DNS allows, ending in ".example.com".
std::string LongHost(size_t n) {
  const std::string tail = ".example.com";
  std::string h;
  while (h.size() + tail.size() < n) {
    if (!h.empty() && h.size() % 64 == 63) h += '.';
    else h += 'a';
  }
  return h + tail;
}

const char kInvalid[] = "Please enter a valid web address";

TEST(SiteAddress, EnteredAddressesBecomeWhatBrowsersSend) {
  struct Case {
    const char* name;
    QString text;
    std::string host, path;
  };
  const Case cases[] = {
      {"blanks around", "  spaced.example.com/path", "spaced.example.com", "/path"},
      {"tab, blanks and a line end around a full URL", "\t http://spaced.example.com/path \r\n",
       "spaced.example.com", "/path"},
      {"no-break space and zero-width space around",
       QString::fromUtf8("\u00A0example.org/x\u200B\u3000"), "example.org", "/x"},
      {"host with letters beyond ASCII", QString::fromUtf8("bücher.example/"),
       "xn--bcher-kva.example", "/"},
      {"bare host beyond ASCII", QString::fromUtf8("bücher.example"), "xn--bcher-kva.example",
       ""},
      {"scheme, capitals and a port", QString::fromUtf8("http://WWW.Bücher.Example:8080/a"),
       "www.xn--bcher-kva.example:8080", "/a"},
      {"path beyond ASCII", QString::fromUtf8("pfad.example.com/straße"), "pfad.example.com",
       "/stra%C3%9Fe"},
      {"path encoded already", "pfad.example.com/stra%C3%9Fe", "pfad.example.com",
       "/stra%C3%9Fe"},
      {"blanks and letters inside path and query", QString::fromUtf8("example.org/a b?q=ä ö"),
       "example.org", "/a%20b?q=%C3%A4%20%C3%B6"},
      {"control characters inside the path", QString::fromUtf8("example.org/a\tb\x7f" "c"),
       "example.org", "/a%09b%7Fc"},
      {"a lone percent sign stays", "example.org/100%/x%zz", "example.org", "/100%/x%zz"},
      {"ASCII path as typed, letter case and marks kept",
       "WWW.Example.ORG/News/~a!$&'()*+,;=:@[]|", "WWW.Example.ORG",
       "/News/~a!$&'()*+,;=:@[]|"},
      {"host in its ASCII form already", "xn--bcher-kva.example/", "xn--bcher-kva.example",
       "/"},
      {"host of 200 characters", QString::fromStdString(LongHost(200) + "/p"), LongHost(200),
       "/p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string host = "old", path = "old";
    EXPECT_EQ(SplitEnteredURL(c.text, host, path), "");
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(path, c.path);
    // The settings file's reader gives back what is kept.
    std::string read;
    ExtractHostName(host, read);
    EXPECT_EQ(read, host);
    EXPECT_EQ(platform::TrimControls(path), path);
  }
}

TEST(SiteAddress, AddressesThatCannotBeKeptAsEnteredAreRefused) {
  ASSERT_EQ(LongHost(242).size(), 242u);
  // Forty one-letter labels beyond ASCII and "example": 87 characters typed, 327 in the ASCII
  // form.
  QString manyLabels;
  for (int i = 0; i < 40; ++i) manyLabels += QString::fromUtf8("ü.");
  const struct {
    const char* name;
    QString text;
    std::string error;
  } cases[] = {
      {"nothing", "", kInvalid},
      {"only blanks and line ends", " \t\r\n ", kInvalid},
      {"nothing after the scheme", "  http://  ", kInvalid},
      {"only a path", "  /only/a/path", kInvalid},
      {"blank inside a host beyond ASCII", QString::fromUtf8("bü cher.example/"), kInvalid},
      {"empty label beyond ASCII", QString::fromUtf8("bücher..example/"), kInvalid},
      {"backslash in the host, which the reader cuts", "a\\b.example/x", kInvalid},
      {"host of 242 characters", QString::fromStdString(LongHost(242) + "/p"),
       "The host name is too long: it has 242 characters, and at most 200 are allowed"},
      {"host of 201 characters", QString::fromStdString("http://" + LongHost(201)),
       "The host name is too long: it has 201 characters, and at most 200 are allowed"},
      {"the limit counts the ASCII form", manyLabels + "example/",
       "The host name is too long: it has 327 characters, and at most 200 are allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string host = "old", path = "old";
    EXPECT_EQ(SplitEnteredURL(c.text, host, path), c.error);
    EXPECT_EQ(host, "");
    EXPECT_EQ(path, "");
  }
}

TEST(SiteAddress, TrimmingLeavesTheInsideAlone) {
  EXPECT_EQ(TrimmedAddress(std::string(" \r\n a b\tc \x01\x7f")), "a b\tc");
  EXPECT_EQ(TrimmedAddress(std::string("\xef\xbb\xbfx.example/\xc2\xa0")), "x.example/");
  EXPECT_EQ(TrimmedAddress(std::string(" \t ")), "");
  EXPECT_EQ(TrimmedAddress(std::string("b\xc3\xbc")), "b\xc3\xbc");
}

}  // namespace
