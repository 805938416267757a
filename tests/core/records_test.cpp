// Shared records, site identity, the 32-digit time form and the local-time routines.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "core/uCommon.h"
#include "core/uRecords.h"
#include "platform/localeformat.h"
#include "support/rowtext.h"
#include "support/systimes.h"

namespace {

// ST forwards its fields to MakeSystemTime. Rows pass year, month, day, hour, minute, second and
// milliseconds, then the day of week eighth, as the hex test below shows.
template <class... Fields>
SYSTEMTIME ST(Fields... fields) {
  return testsupport::MakeSystemTime(fields...);
}

// ---- records --------------------------------------------------------------------------------

TEST(CoreRecords, VisitBlockLayoutIsTheFixedWordOrder) {
  // These offsets pin the byte layout of the block. Changing the order or size of fields ahead of
  // these four members moves them and fails these checks.
  EXPECT_EQ(offsetof(RVisitCounters, LastAcc), 0u);
  EXPECT_EQ(offsetof(RVisitCounters, LastVis), 16u);
  EXPECT_EQ(offsetof(RVisitCounters, AccCnt), 36u);
  EXPECT_EQ(offsetof(RVisitCounters, VisCnt), 40u);
}

TEST(CoreRecords, NewTimeGroupHasOnlyItsId) {
  // Only the ID comes from the constructor; every other field shown starts as zero, empty, null or
  // false.
  TTimeGroup g(10000001);
  EXPECT_EQ(g.ID, 10000001);
  EXPECT_EQ(g.Stamp, 0);
  EXPECT_TRUE(g.Caption.empty());
  EXPECT_EQ(g.Enabled, 0);
  EXPECT_EQ(g.FixedTag, 0);
  EXPECT_EQ(g.Minutes, 0);
  EXPECT_FALSE(g.Stale);
  EXPECT_EQ(g.HeaderNode, nullptr);
  EXPECT_FALSE(g.Modified);
}

TEST(CoreRecords, VisitedSiteResetKeepsLinksCountersAndActive) {
  // A new site starts inactive, unlinked and with zero counters.
  TVisitedSite a(1, "a.com", "/a");
  EXPECT_FALSE(a.Active);
  EXPECT_EQ(a.Next, nullptr);
  EXPECT_EQ(a.Counters.AccCnt, 0u);
  TVisitedSite b(2, "b.com", "/b");
  a.Active = true;
  a.Next = &b;
  a.Referer = "http://ref/";
  a.Counters.AccCnt = 7;
  a.Counters.LastAcc = ST(2008, 3, 5, 14, 7, 9, 123, 3);

  // Reset replaces the id, host and resource, clears the referer and sets Active. It keeps the
  // Next link and the counters set before.
  a.Reset(3, "c.com", "/c");
  EXPECT_EQ(a.Id, 3);
  EXPECT_EQ(a.Host, "c.com");
  EXPECT_EQ(a.Resource, "/c");
  EXPECT_EQ(a.Referer, "");
  EXPECT_TRUE(a.Active);
  EXPECT_EQ(a.Next, &b);
  EXPECT_EQ(a.Counters.AccCnt, 7u);
  EXPECT_EQ(a.Counters.LastAcc.wYear, 2008);
}

// ---- the 32-digit time form -----------------------------------------------------------------

TEST(CoreHexTime, KnownTimeGivesItsMemoryOrderDigits) {
  // Each 16-bit field is written low byte first, in struct order, with the day of week before the
  // day. "D807" is 0x07D8 = 2008, followed by month 3, day of week 3, day 5, hour 0x0E = 14,
  // minute 7, second 9 and 0x7B = 123 milliseconds.
  const SYSTEMTIME st = ST(2008, 3, 5, 14, 7, 9, 123, 3);  // a Wednesday
  std::string s;
  BinToHexStr(&st, s);
  EXPECT_EQ(s, "D8070300030005000E00070009007B00");
  EXPECT_EQ(SystemTimeToHex(st), s);

  // back starts zeroed, so SameSystemTime proves every field came from the text.
  SYSTEMTIME back{};
  ASSERT_TRUE(HexStrToBin16(&back, s));
  EXPECT_TRUE(SameSystemTime(back, st));
}

TEST(CoreHexTime, ZeroTimeRoundTrips) {
  const SYSTEMTIME zero{};
  std::string s;
  BinToHexStr(&zero, s);
  EXPECT_EQ(s, std::string(32, '0'));
  // back starts with non-zero fields, so reading 32 zeros must clear every one of them.
  SYSTEMTIME back = ST(2000, 1, 1, 1, 1, 1, 1, 1);
  ASSERT_TRUE(HexStrToBin16(&back, s));
  EXPECT_TRUE(SameSystemTime(back, zero));
}

TEST(CoreHexTime, ByteToHexCharsIsUpperCase) {
  char hi = 0, lo = 0;
  // ByteToHexChars splits 0xAF into 'A' and 'F' in upper case, and 0x09 keeps its leading '0'.
  ByteToHexChars(0xAF, hi, lo);
  EXPECT_EQ(hi, 'A');
  EXPECT_EQ(lo, 'F');
  ByteToHexChars(0x09, hi, lo);
  EXPECT_EQ(hi, '0');
  EXPECT_EQ(lo, '9');
}

struct HexStrCase {
  std::string text;
  bool ok;
  std::string firstBytesHex;  // when ok: the 16 bytes read, as 32 digits
};

void PrintTo(const HexStrCase& c, std::ostream* os) {
  *os << testsupport::RowText(c.text) << (c.ok ? " accepted" : " refused");
}

class CoreHexStrToBin16 : public ::testing::TestWithParam<HexStrCase> {};

TEST_P(CoreHexStrToBin16, AcceptsEvenTextsOf32To62Digits) {
  const HexStrCase& c = GetParam();
  uint8_t buf[16];
  // buf is filled with 0xAA so that a refused text can be shown to leave the target untouched.
  std::memset(buf, 0xAA, sizeof buf);
  EXPECT_EQ(HexStrToBin16(buf, c.text), c.ok) << c.text;
  if (c.ok) {
    std::string s;
    // On success, the 16 bytes are turned back into 32 digits for comparison.
    BinToHexStr(buf, s);
    EXPECT_EQ(s, c.firstBytesHex);
  } else {
    for (uint8_t b : buf) EXPECT_EQ(b, 0xAA) << "target touched on failure";
  }
}

// k32 is the hex form of the known time tested above.
const std::string k32 = "D8070300030005000E00070009007B00";

// Accepted texts have an even length of 32 to 62 digits, and only the first 32 digits are read. In
// the last row the non-hex pair "ZZ" reads as 00, so the result begins "0007" and continues with
// k32 from its fifth digit.
INSTANTIATE_TEST_SUITE_P(
    Table, CoreHexStrToBin16,
    ::testing::Values(HexStrCase{k32, true, k32},
                      HexStrCase{"d8070300030005000e00070009007b00", true, k32},  // lower case
                      HexStrCase{k32.substr(0, 31), false, ""},                    // odd
                      HexStrCase{k32.substr(0, 30), false, ""},                    // too short
                      HexStrCase{k32 + "AB", true, k32},                           // 34: first 32
                      HexStrCase{k32 + std::string(30, 'F'), true, k32},           // 62
                      HexStrCase{k32 + k32, false, ""},            // 64: too long for the buffer
                      HexStrCase{k32 + "A", false, ""},            // 33: odd
                      HexStrCase{"", false, ""},                   //
                      HexStrCase{"ZZ" + k32.substr(2), true, "0007" + k32.substr(4)}));  // non-hex reads 0

// ---- comparing and differencing times ---------------------------------------------------------

TEST(CoreSystemTime, DayOfWeekCountsForSameButNotForCompare) {
  // a and b differ only in the day of week, 3 against 4.
  const SYSTEMTIME a = ST(2008, 3, 5, 14, 7, 9, 123, 3);
  const SYSTEMTIME b = ST(2008, 3, 5, 14, 7, 9, 123, 4);
  EXPECT_FALSE(SameSystemTime(a, b));
  EXPECT_EQ(CompareSystemTime(a, b), 0);
  EXPECT_TRUE(SameSystemTime(a, a));
}

TEST(CoreSystemTime, CompareLooksAtEachFieldInOrder) {
  const SYSTEMTIME base = ST(2008, 3, 5, 14, 7, 9, 123);
  // Pointers to the seven fields, from year to milliseconds, so one loop can raise each field in
  // turn.
  uint16_t SYSTEMTIME::*fields[] = {&SYSTEMTIME::wYear,   &SYSTEMTIME::wMonth,
                                    &SYSTEMTIME::wDay,    &SYSTEMTIME::wHour,
                                    &SYSTEMTIME::wMinute, &SYSTEMTIME::wSecond,
                                    &SYSTEMTIME::wMilliseconds};
  for (size_t i = 0; i < std::size(fields); ++i) {
    SYSTEMTIME later = base;
    // Field i is raised by one. The comparison must give 1 with later first and -1 the other way
    // round.
    later.*fields[i] += 1;
    // A later field wins over every smaller field being earlier.
    for (size_t k = i + 1; k < std::size(fields); ++k) later.*fields[k] = 0;
    EXPECT_EQ(CompareSystemTime(later, base), 1) << "field " << i;
    EXPECT_EQ(CompareSystemTime(base, later), -1) << "field " << i;
  }
  SYSTEMTIME big = base;
  big.wYear = 0xFFFF;  // compared as unsigned
  EXPECT_EQ(CompareSystemTime(big, base), 1);
}

TEST(CoreSystemTime, TickDiffWrapsAcrossZero) {
  const struct {
    uint32_t a, b, diff;
  } cases[] = {{5, 0xFFFFFFFEu, 7u}, {100, 40, 60u}, {40, 100, 0xFFFFFFC4u}, {0, 0, 0u}};
  for (const auto& c : cases) {
    EXPECT_EQ(TickDiff(c.a, c.b), c.diff) << c.a << " - " << c.b;
    EXPECT_EQ(ElapsedTicks(c.a, c.b), c.diff) << c.a << " - " << c.b;  // the same routine
  }
}

struct DiffCase {
  const char* what;
  // what names the row; ms and sec are the expected a - b in milliseconds and in whole seconds.
  SYSTEMTIME a, b;
  int ms, sec;
};

void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.what; }

class CoreSystemTimeDiff : public ::testing::TestWithParam<DiffCase> {};

TEST_P(CoreSystemTimeDiff, MillisecondsAndSeconds) {
  const DiffCase& c = GetParam();
  EXPECT_EQ(SystemTimeDiffMs(c.a, c.b), c.ms) << c.what;
  EXPECT_EQ(SystemTimeDiffSec(c.a, c.b), c.sec) << c.what;
}

// kB is the base time most rows measure from.
const SYSTEMTIME kB = ST(2008, 3, 5, 14, 7, 9, 123);

// Each result is a - b, capped at 1000000000 and truncated toward zero in seconds, as the 1.999 s
// rows show. The cap applies to each unit on its own: forty years, about 1.26e9 s, caps seconds
// too, while the cap in ms leaves seconds at 1000000. The negative rows are not capped, and 30
// days before wraps to 4294967296 - 2592000000 = 1702967296. An invalid time on either side gives
// the cap in both units.
INSTANTIATE_TEST_SUITE_P(
    Table, CoreSystemTimeDiff,
    ::testing::Values(
        DiffCase{"equal", kB, kB, 0, 0},
        DiffCase{"forty years later: the cap", ST(2048, 3, 5, 14, 7, 9, 123), kB, 1000000000,
                 1000000000},
        DiffCase{"one second before", ST(2008, 3, 5, 14, 7, 8, 123), kB, -1000, -1},
        DiffCase{"1.999 s later truncates", ST(2008, 3, 5, 14, 7, 11, 122), kB, 1999, 1},
        DiffCase{"1.999 s before truncates toward zero", ST(2008, 3, 5, 14, 7, 7, 124), kB,
                 -1999, -1},
        DiffCase{"across a leap day", ST(2008, 3, 1), ST(2008, 2, 28), 172800000, 172800},
        // 1000000000 ms is 11 days 13:46:40.
        DiffCase{"exactly the cap in ms", ST(2008, 3, 12, 13, 46, 40), ST(2008, 3, 1),
                 1000000000, 1000000},
        DiffCase{"one ms below the cap", ST(2008, 3, 12, 13, 46, 39, 999), ST(2008, 3, 1),
                 999999999, 999999},
        DiffCase{"one ms over the cap", ST(2008, 3, 12, 13, 46, 40, 1), ST(2008, 3, 1),
                 1000000000, 1000000},
        // 30 days before: -2592000000 ms keeps only its low 32 bits.
        DiffCase{"negative beyond 32 bits", ST(2008, 3, 5), ST(2008, 4, 4), 1702967296,
                 -2592000},
        DiffCase{"day of week ignored", ST(2008, 3, 5, 0, 0, 1, 0, 6), ST(2008, 3, 5, 0, 0, 0, 0, 1),
                 1000, 1},
        // A record that is no date and time has no distance: "very long ago".
        DiffCase{"never set (all zero) as b", kB, SYSTEMTIME{}, 1000000000, 1000000000},
        DiffCase{"never set (all zero) as a", SYSTEMTIME{}, kB, 1000000000, 1000000000},
        DiffCase{"month 13", kB, ST(2008, 13, 1), 1000000000, 1000000000}));

TEST(CoreSystemTimeToText, InvalidTimesGiveAQuestionMark) {
  // Each time breaks one range: all zero, month 13, 30 February of a leap year, hour 24, minute 60
  // and 1000 milliseconds.
  const SYSTEMTIME invalid[] = {SYSTEMTIME{}, ST(2008, 13, 1), ST(2008, 2, 30),
                                ST(2008, 3, 5, 24), ST(2008, 3, 5, 1, 60), ST(2008, 3, 5, 1, 1, 1, 1000)};
  for (const SYSTEMTIME& st : invalid) {
    // s starts as "old", so each row checks that "?" replaces it in both forms.
    std::string s = "old";
    SystemTimeToText(st, true, s);
    EXPECT_EQ(s, "?");
    SystemTimeToText(st, false, s);
    EXPECT_EQ(s, "?");
  }
}

TEST(CoreSystemTimeToText, DateCommaTime) {
  const SYSTEMTIME st = ST(2008, 3, 5, 14, 7, 9, 123);
  std::string withDate, timeOnly;
  SystemTimeToText(st, true, withDate);
  SystemTimeToText(st, false, timeOnly);
  // The time-only form is the locale's long time. The full form joins the locale's short date, ",
  // " and that time.
  EXPECT_EQ(timeOnly, platform::FormatLongTime(st));
  EXPECT_EQ(withDate, platform::FormatShortDate(st) + ", " + timeOnly);
  // The minute 7 must appear as "07", whatever order the locale uses.
  EXPECT_NE(timeOnly.find("07"), std::string::npos) << timeOnly;
}

// ---- site identity --------------------------------------------------------------------------

struct SameSiteCase {
  // reqHost and reqRes describe a request, siteHost and siteRes a stored site; same is the
  // expected result.
  std::string reqHost, reqRes, siteHost, siteRes;
  bool same;
};

void PrintTo(const SameSiteCase& c, std::ostream* os) {
  *os << testsupport::RowText(c.reqHost) << ' ' << testsupport::RowText(c.reqRes)
      << (c.same ? " is " : " is not ") << testsupport::RowText(c.siteHost) << ' '
      << testsupport::RowText(c.siteRes);
}

class CoreSameSite : public ::testing::TestWithParam<SameSiteCase> {};

TEST_P(CoreSameSite, Rule) {
  const SameSiteCase& c = GetParam();
  EXPECT_EQ(SameSite(c.reqHost, c.reqRes, c.siteHost, c.siteRes), c.same)
      << c.reqHost << c.reqRes << " vs " << c.siteHost << c.siteRes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CoreSameSite,
    ::testing::Values(
        SameSiteCase{"www.example.com", "", "Example.COM", "/", true},
        SameSiteCase{"WWW.example.com", "/", "example.com", "/", true},
        SameSiteCase{"Www.example.com", "/", "example.com", "/", false},  // mixed case stays
        SameSiteCase{"wWW.example.com", "/", "wWW.EXAMPLE.com", "/", true},
        SameSiteCase{"www.example.com", "/", "WWW.example.com", "/", true},
        SameSiteCase{"www.www.example.com", "/", "example.com", "/", false},  // one prefix only
        SameSiteCase{"www.www.example.com", "/", "www.example.com", "/", false},
        SameSiteCase{"a.com", "/Index.HTML", "A.com", "/index.html", true},
        SameSiteCase{"a.com", "/", "a.com", "/x", false},
        SameSiteCase{"a.com", "", "a.com", "/", true},
        SameSiteCase{"a.com", "/", "a.com", "", true},
        SameSiteCase{"a.com", "x", "a.com", "", true},  // the one character is not looked at
        SameSiteCase{"a.com", "", "a.com", "x", true},
        SameSiteCase{"a.com", "", "a.com", "", true},
        SameSiteCase{"a.com", "", "a.com", "/x", false},
        SameSiteCase{"a.com", "/a", "a.com", "/b", false},
        SameSiteCase{"a.com", "/", "b.com", "/", false},
        SameSiteCase{"a.com", "/", "a.co", "/", false},
        // A percent-encoded byte and the byte itself are one: Firefox sends "|" where Chromium
        // sends "%7C", and sites kept in either form are counted for both.
        SameSiteCase{"a.com", "/a%7Cb", "a.com", "/a|b", true},
        SameSiteCase{"a.com", "/a|b", "a.com", "/a%7Cb", true},
        SameSiteCase{"a.com", "/a%7cb", "a.com", "/a%7Cb", true},
        SameSiteCase{"a.com", "/c%22q%22%3Cx%3E", "a.com", "/c\"q\"<x>", true},
        SameSiteCase{"a.com", "/p^?q='", "a.com", "/p%5E?q=%27", true},
        SameSiteCase{"a.com", "/stra%c3%9fe", "a.com", "/stra%C3%9Fe", true},
        SameSiteCase{"a.com", "/A", "a.com", "/%61", true},
        SameSiteCase{"a.com", "/a%20b", "a.com", "/a b", true},
        SameSiteCase{"a.com", "/a%7C", "a.com", "/a", false},
        SameSiteCase{"a.com", "/a%7C", "a.com", "/a|x", false},
        // A lone or cut '%' is the character itself; an encoded '%' is not decoded twice.
        SameSiteCase{"a.com", "/100%/x%zz%4", "a.com", "/100%/x%zz%4", true},
        SameSiteCase{"a.com", "/100%25", "a.com", "/100%", true},
        SameSiteCase{"a.com", "/a%257C", "a.com", "/a%7C", false},
        // An encoded '/' or '?' is not where a path segment or the query begins.
        SameSiteCase{"a.com", "/a%2Fb", "a.com", "/a/b", false},
        SameSiteCase{"a.com", "/a%3Fb", "a.com", "/a?b", false},
        SameSiteCase{"a.com", "/a%2fb", "a.com", "/a%2Fb", true},
        // An encoded '%' before "2F" is the text "%2F", not the encoded '/'.
        SameSiteCase{"a.com", "/a%252Fb", "a.com", "/a%2Fb", false},
        SameSiteCase{"a.com", "/a%2Fb", "a.com", "/a%252fb", false},
        SameSiteCase{"a.com", "/a?b=%253F", "a.com", "/a?b=%3F", false}));

TEST(CoreSameSite, RequestResourceIsALengthBoundView) {
  // Decoded requests hand over a view into a larger buffer.
  const std::string buffer = "/pathXYZ";
  // The view "/path" ends before "XYZ", so only its five characters take part, and an empty view
  // counts as the root.
  EXPECT_TRUE(SameSite("a.com", std::string_view(buffer).substr(0, 5), "a.com", "/PATH"));
  EXPECT_TRUE(SameSite("a.com", std::string_view(buffer).substr(0, 0), "a.com", "/"));
}

struct HostCase {
  std::string text, host;
};

void PrintTo(const HostCase& c, std::ostream* os) {
  *os << testsupport::RowText(c.text) << " -> " << testsupport::RowText(c.host);
}

class CoreExtractHostName : public ::testing::TestWithParam<HostCase> {};

TEST_P(CoreExtractHostName, Host) {
  std::string host = "old";
  // host starts as "old", so each row also checks that it is replaced, with "" where no host is
  // found.
  ExtractHostName(GetParam().text, host);
  EXPECT_EQ(host, GetParam().host) << GetParam().text;
}

// Surrounding whitespace is trimmed. Prefixes such as "http:", "view-source:", "file:" or "c:" are
// removed together with the slashes or backslashes after them. The host then ends at '/' or '\',
// keeps a port such as ":8080", and is cut to 200 characters, as the last two rows show.
INSTANTIATE_TEST_SUITE_P(
    Table, CoreExtractHostName,
    ::testing::Values(HostCase{"  http://www.example.com/path?q=1  ", "www.example.com"},
                      HostCase{"c:\\\\x\\y", "x"},
                      HostCase{"abc\\def", "abc"},
                      HostCase{"example.com", "example.com"},
                      HostCase{"\t a.com \r\n", "a.com"},
                      HostCase{"http://a.com:8080/x", "a.com:8080"},
                      HostCase{"http://https://a.com/", "a.com"},  // repeated until nothing goes
                      HostCase{"view-source:http://a.com", "a.com"},
                      HostCase{"file:\\\\srv\\share", "srv"},
                      HostCase{"a.com/b/c", "a.com"},
                      HostCase{"/path", ""},
                      HostCase{"", ""},
                      HostCase{"   ", ""},
                      HostCase{std::string(250, 'h'), std::string(200, 'h')},
                      HostCase{"http://" + std::string(201, 'h') + "/", std::string(200, 'h')}));

struct UrlCase {
  // url is walked along host and then res; match is the expected result.
  std::string url, host, res;
  bool match;
};

void PrintTo(const UrlCase& c, std::ostream* os) {
  *os << testsupport::RowText(c.url) << (c.match ? " runs along " : " does not run along ")
      << testsupport::RowText(c.host) << " + " << testsupport::RowText(c.res);
}

class CoreUrlMatchesHostPath : public ::testing::TestWithParam<UrlCase> {};

TEST_P(CoreUrlMatchesHostPath, Walk) {
  const UrlCase& c = GetParam();
  EXPECT_EQ(UrlMatchesHostPath(c.url, c.host, c.res), c.match)
      << c.url << " along " << c.host << " + " << c.res;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CoreUrlMatchesHostPath,
    ::testing::Values(
        UrlCase{"", "host", "/", false},
        UrlCase{"http://host/", "host", "/", true},
        UrlCase{"http://host/x", "host", "/", true},    // one left after a full pass
        UrlCase{"http://host/xy", "host", "/", false},  // two left: compared, mismatch
        UrlCase{"http://hostx", "host", "/", true},     // the last character is not compared
        UrlCase{"http://ho", "host", "/", true},        // stops inside the host
        UrlCase{"http://", "host", "/", true},          // nothing after the scheme
        UrlCase{"HTTP://host/", "host", "/", true},     // scheme found in any case
        UrlCase{"http://Host/", "host", "/", false},    // the walk is case-sensitive
        UrlCase{"http://other/", "host", "/", false},
        UrlCase{"host/page", "host", "/page", true},    // no scheme
        UrlCase{"http://host/pa", "host", "/page", true},
        UrlCase{"http://host/page?q=1", "host", "/page", false},
        UrlCase{"http://host/a/a/a/", "host", "/a", true},  // the resource repeats
        UrlCase{"http://host/ab", "host", "/a", false},
        UrlCase{"http://hostabc", "host", "", false},  // nothing to run along after the host
        UrlCase{"http://host", "host", "", true}));

}  // namespace
