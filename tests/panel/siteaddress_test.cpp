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
  // Builds a host of exactly n characters for any n of 12 or more; below that the tail alone comes
  // back, longer than n. For n = 200 the loop stops at 188 characters, giving labels of 63, 63 and
  // 60 letters before the tail.
  const std::string tail = ".example.com";
  std::string h;
  while (h.size() + tail.size() < n) {
    // A dot goes at indices 63, 127, 191 and so on, so every label before the tail has at most 63
    // letters and none is empty.
    if (!h.empty() && h.size() % 64 == 63) h += '.';
    else h += 'a';
  }
  return h + tail;
}

// The refusal text for input with no usable host or with a mark, port or label a host cannot hold.
const char kInvalid[] = "Please enter a valid web address";
// The refusal text when a blank, tab or line end sits inside the host, even in a host cut off by a
// later address.
const char kBlankInHost[] = "Please enter a valid web address: a host name has no blanks or tabs";

// Each accepted address gives an empty error, then the host and path it is kept as; the kept pair
// must also come back unchanged when the settings file is read again.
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
      {"control characters inside the path; tabs and line ends go, as browsers drop them",
       QString::fromUtf8("example.org/a\tb\x7f" "c\r\n" "d"), "example.org", "/ab%7Fcd"},
      {"a lone percent sign stays", "example.org/100%/x%zz", "example.org", "/100%/x%zz"},
      {"ASCII path as typed, letter case and marks kept, '|' encoded",
       "WWW.Example.ORG/News/~a!$&'()*+,;=:@[]|", "WWW.Example.ORG",
       "/News/~a!$&'()*+,;=:@[]%7C"},
      {"user name and password never kept", "http://user:pw@example.org/", "example.org", "/"},
      {"user name with '@' in it", "u@x:pw@example.org/a", "example.org", "/a"},
      {"a port that is not the default", "example.org:8080/x", "example.org:8080", "/x"},
      {"https keeps 80, drops 443", "https://example.org:80/", "example.org:80", "/"},
      {"https default port", "HTTPS://example.org:443/", "example.org", "/"},
      {"a scheme browsers know no port of keeps it", "gopher://example.org:70/",
       "example.org:70", "/"},
      {"an empty port", "example.org:/x", "example.org", "/x"},
      {"IPv6 address with the default port", "http://[::1]:80/x", "[::1]", "/x"},
      {"host in its ASCII form already", "xn--bcher-kva.example/", "xn--bcher-kva.example",
       "/"},
      {"host of 200 characters", QString::fromStdString(LongHost(200) + "/p"), LongHost(200),
       "/p"},
  };
  for (const Case& c : cases) {
    // Names the failing case in the test output, since every case runs through the same checks.
    SCOPED_TRACE(c.name);
    // Filled with "old" so that an empty expected path, as for a bare host, proves the output was
    // overwritten rather than left alone.
    std::string host = "old", path = "old";
    // An empty string from SplitEnteredURL means the address was accepted.
    EXPECT_EQ(SplitEnteredURL(c.text, host, path), "");
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(path, c.path);
    // The settings file's reader gives back what is kept.
    std::string read;
    // Reads the kept host the way the settings file's reader does; equality shows that nothing in
    // the kept host, such as a port or an ASCII form, is cut or changed on reload.
    ExtractHostName(host, read);
    EXPECT_EQ(read, host);
    // The kept path must have nothing at either end that TrimControls would drop, or reading the
    // settings back would change it.
    EXPECT_EQ(platform::TrimControls(path), path);
  }
}

TEST(SiteAddress, AddressesThatCannotBeKeptAsEnteredAreRefused) {
  // Guards the expected messages below: LongHost must give exactly 242 characters for the count in
  // the text to hold.
  ASSERT_EQ(LongHost(242).size(), 242u);
  // Forty one-letter labels beyond ASCII and "example": 87 characters typed, 327 in the ASCII
  // form.
  QString manyLabels;
  // Each "ü." is two characters typed and, with its dot, 8 in the ASCII form: 40 × 2 + 7 = 87
  // typed, 40 × 8 + 7 = 327 counted.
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
      {"blank inside a host beyond ASCII", QString::fromUtf8("bü cher.example/"), kBlankInHost},
      {"blank inside an ASCII host", "exa mple.org/x", kBlankInHost},
      {"tab inside a host", "http://exa\tmple.org", kBlankInHost},
      {"line end inside a dropped host", "example.org\nhttp://other.org/", kBlankInHost},
      {"a mark no host may hold", "exa|mple.org/", kInvalid},
      {"only a user name", "user@/x", kInvalid},
      {"port beyond 65535", "example.org:65536/", kInvalid},
      {"port that is no number", "example.org:8o/", kInvalid},
      {"empty label beyond ASCII", QString::fromUtf8("bücher..example/"), kInvalid},
      {"backslash in the host, which the reader cuts", "a\\b.example/x", kInvalid},
      {"host of 242 characters", QString::fromStdString(LongHost(242) + "/p"),
       "The host name is too long: it has 242 characters, and at most 200 are allowed"},
      {"host of 201 characters", QString::fromStdString("http://" + LongHost(201)),
       "The host name is too long: it has 201 characters, and at most 200 are allowed"},
      {"the limit counts the ASCII form", manyLabels + "example/",
       "The host name is too long: it has 327 characters, and at most 200 are allowed"},
  };
  // Every refused address must also clear both outputs, whatever they held before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string host = "old", path = "old";
    // The exact text is compared, so a change of wording or of the limit of 200 shows here.
    EXPECT_EQ(SplitEnteredURL(c.text, host, path), c.error);
    EXPECT_EQ(host, "");
    EXPECT_EQ(path, "");
  }
}

// Typed addresses, the form they are kept in, and the requests (Host header and target) that
// Firefox ESR 153 and Chromium 156 sent for them, typed as they stand on the command line, to a
// web server on 127.0.0.1: each request is counted for the site kept. The kept form is the one
// Chromium sends (the union of what the two encode), with the host's letter case as typed.
TEST(SiteAddress, TheRequestsBrowsersSendForATypedAddressAreCountedForIt) {
  // One request as a browser sent it: the Host header and the request target.
  struct Request {
    std::string host, target;
  };
  const struct {
    QString typed;
    std::string host, path;
    // Both browsers' requests are kept per case because they can differ, as with '|' in the path,
    // which only Chromium encodes.
    Request firefox, chromium;
  } cases[] = {
      {"example.test/page.html#top", "example.test", "/page.html",
       {"example.test", "/page.html"}, {"example.test", "/page.html"}},
      {"other.test?x=1", "other.test", "/?x=1", {"other.test", "/?x=1"},
       {"other.test", "/?x=1"}},
      {"http://other.test#top", "other.test", "", {"other.test", "/"}, {"other.test", "/"}},
      {"http://example.test:80/p.html", "example.test", "/p.html", {"example.test", "/p.html"},
       {"example.test", "/p.html"}},
      {"http://example.test:0080/p0.html", "example.test", "/p0.html",
       {"example.test", "/p0.html"}, {"example.test", "/p0.html"}},
      {"example.test/c\"q\"<x>", "example.test", "/c%22q%22%3Cx%3E",
       {"example.test", "/c%22q%22%3Cx%3E"}, {"example.test", "/c%22q%22%3Cx%3E"}},
      {"http://example.test/p`{}^|'!$&()*+,;=:@~[]x a", "example.test",
       "/p%60%7B%7D%5E%7C'!$&()*+,;=:@~[]x%20a",
       {"example.test", "/p%60%7B%7D%5E|'!$&()*+,;=:@~[]x%20a"},
       {"example.test", "/p%60%7B%7D%5E%7C'!$&()*+,;=:@~[]x%20a"}},
      {"http://example.test/q?a=\"'<>`{}^|!$&()*+,;=:@~[]/\\ b", "example.test",
       "/q?a=%22%27%3C%3E`{}^|!$&()*+,;=:@~[]/\\%20b",
       {"example.test", "/q?a=%22%27%3C%3E`{}^|!$&()*+,;=:@~[]/\\%20b"},
       {"example.test", "/q?a=%22%27%3C%3E`{}^|!$&()*+,;=:@~[]/\\%20b"}},
      {"example.org/r?u=http://other.org/x", "example.org", "/r?u=http://other.org/x",
       {"example.org", "/r?u=http://other.org/x"}, {"example.org", "/r?u=http://other.org/x"}},
      {"http://user:pw@example.org/u", "example.org", "/u", {"example.org", "/u"},
       {"example.org", "/u"}},
      {"http://example.test/a/../b/./c/%2e%2E/d", "example.test", "/b/d",
       {"example.test", "/b/d"}, {"example.test", "/b/d"}},
      {"http://example.test/a\\b", "example.test", "/a/b", {"example.test", "/a/b"},
       {"example.test", "/a/b"}},
      {"http://example.test/t\tab", "example.test", "/tab", {"example.test", "/tab"},
       {"example.test", "/tab"}},
      {QString::fromUtf8("http://example.test/stra\u00dfe?q=\u00e4"), "example.test",
       "/stra%C3%9Fe?q=%C3%A4", {"example.test", "/stra%C3%9Fe?q=%C3%A4"},
       {"example.test", "/stra%C3%9Fe?q=%C3%A4"}},
      {QString::fromUtf8("http://b\u00fccher.example/"), "xn--bcher-kva.example", "/",
       {"xn--bcher-kva.example", "/"}, {"xn--bcher-kva.example", "/"}},
      {"http://EXAMPLE.test/Up", "EXAMPLE.test", "/Up", {"example.test", "/Up"},
       {"example.test", "/Up"}},
      {"http://example.test/100%/x%zz", "example.test", "/100%/x%zz",
       {"example.test", "/100%/x%zz"}, {"example.test", "/100%/x%zz"}},
      {"http://example.test/h%7ch", "example.test", "/h%7ch", {"example.test", "/h%7ch"},
       {"example.test", "/h%7ch"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    std::string host, path;
    // ASSERT ends the case at once if the typed address is refused, since the later checks would
    // compare against empty outputs.
    ASSERT_EQ(SplitEnteredURL(c.typed, host, path), "");
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(path, c.path);
    // The site kept from the typed address must count every request either browser sent for it,
    // despite differences in encoding and host letter case.
    for (const Request& r : {c.firefox, c.chromium}) {
      EXPECT_TRUE(SameSite(r.host, r.target, host, path)) << r.host << r.target;
    }
    // Compared ignoring ASCII case, since the kept host keeps the typed case ("EXAMPLE.test")
    // while both browsers send it in lower case.
    EXPECT_TRUE(platform::AsciiSameText(host, c.chromium.host));
    if (!path.empty()) {
      EXPECT_EQ(path, c.chromium.target);
    }
  }
}

TEST(SiteAddress, TrimmingLeavesTheInsideAlone) {
  // Blanks, line ends, a low control byte and DEL at the ends go, while the blank and tab inside
  // stay.
  EXPECT_EQ(TrimmedAddress(std::string(" \r\n a b\tc \x01\x7f")), "a b\tc");
  // The three leading bytes and the two trailing bytes are dropped as well, while the final '/' of
  // the address stays.
  EXPECT_EQ(TrimmedAddress(std::string("\xef\xbb\xbfx.example/\xc2\xa0")), "x.example/");
  // Input of nothing but blanks and tabs trims to the empty string.
  EXPECT_EQ(TrimmedAddress(std::string(" \t ")), "");
  // A two-byte UTF-8 letter at the end stays, so the trim does not drop every byte above 0x7F.
  EXPECT_EQ(TrimmedAddress(std::string("b\xc3\xbc")), "b\xc3\xbc");
}

}  // namespace
