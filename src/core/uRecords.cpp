// Site identity, the 32-digit hexadecimal time form and the local-time routines.
#include "core/uRecords.h"

#include <cstring>
#include <optional>

#include "core/uCommon.h"
#include "platform/asciitext.h"
#include "platform/localeformat.h"

namespace {

// Drops one leading "www." or "WWW." (those two spellings only).
std::string_view WithoutWWW(std::string_view host) {
  if (host.substr(0, 4) == "www." || host.substr(0, 4) == "WWW.") host.remove_prefix(4);
  return host;
}

// An encoded '/' or '?' as a unit of a resource: above every byte, so that it equals only itself.
constexpr int kEncodedMark = 0x100;

// The next unit of a resource for the comparison, from position i on, and the position after it:
// a byte, "%" and two hexadecimal digits read as the byte they encode; but an encoded '/' or '?',
// which would change where a path segment or the query begins, stays apart from the plain one
// and from the text "%2F" (encoded as "%252F") alike.
int ResourceUnit(std::string_view res, size_t& i) {
  const auto c = static_cast<unsigned char>(res[i]);
  if (c == '%' && i + 2 < res.size()) {
    const int hi = platform::AsciiHexValue(res[i + 1]), lo = platform::AsciiHexValue(res[i + 2]);
    if (hi >= 0 && lo >= 0) {
      const int decoded = hi * 16 + lo;
      i += 3;
      return decoded == '/' || decoded == '?' ? kEncodedMark + decoded : decoded;
    }
  }
  ++i;
  return c;
}

// Equal without regard to ASCII letter case, a percent-encoded byte being the same as the byte
// itself: browsers differ in which characters they encode.
bool SameResource(std::string_view a, std::string_view b) {
  // One pass without a copy: a '%' is decoded only where it stands.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] != '%' && b[j] != '%') {
      if (!platform::AsciiSameChar(a[i++], b[j++])) return false;
      continue;
    }
    const int x = ResourceUnit(a, i), y = ResourceUnit(b, j);
    if (x != y && (x >= kEncodedMark || y >= kEncodedMark ||
                   !platform::AsciiSameChar(static_cast<char>(x), static_cast<char>(y))))
      return false;
  }
  return i == a.size() && j == b.size();
}

// The largest difference the routines report; larger ones mean "very long ago".
constexpr int64_t kDiffCap = 1000000000;

int SystemTimeDiff(const SYSTEMTIME& a, const SYSTEMTIME& b, int64_t unit) {
  const std::optional<int64_t> fa = platform::SystemTimeToFileTime(a);
  const std::optional<int64_t> fb = platform::SystemTimeToFileTime(b);
  // A record that is no date and time (a never-set all-zero one, or a damaged one read from the
  // settings file) has no meaningful distance to anything: report the cap, "very long ago",
  // rather than an arbitrary number.
  if (!fa || !fb) return static_cast<int>(kDiffCap);
  const int64_t q = (*fa - *fb) / unit;  // C++ division truncates toward zero
  if (q > kDiffCap) return static_cast<int>(kDiffCap);
  // A negative quotient keeps its low 32 bits.
  return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
}

}  // namespace

void SystemTimeToText(const SYSTEMTIME& st, bool WithDate, std::string& S) {
  if (!platform::SystemTimeToFileTime(st)) {
    S.assign(1, '?');
    return;
  }
  S.clear();
  if (WithDate) S = platform::FormatShortDate(st) + ", ";
  S += platform::FormatLongTime(st);
}

void ByteToHexChars(uint8_t b, char& Hi, char& Lo) {
  static const char kDigits[] = "0123456789ABCDEF";
  Hi = kDigits[b >> 4];
  Lo = kDigits[b & 0x0F];
}

void BinToHexStr(const void* Buf16, std::string& S) {
  const auto* bytes = static_cast<const uint8_t*>(Buf16);
  S.assign(32, '0');
  for (int i = 0; i < 16; ++i) ByteToHexChars(bytes[i], S[2 * i], S[2 * i + 1]);
}

std::string SystemTimeToHex(const SYSTEMTIME& st) {
  std::string s;
  BinToHexStr(&st, s);
  return s;
}

bool HexStrToBin16(void* Buf16, const std::string& S) {
  uint8_t work[32];
  if (HexToBytes(S, work, 32) < 16) return false;
  std::memcpy(Buf16, work, 16);
  return true;
}

bool SameSystemTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek &&
         a.wDay == b.wDay && a.wHour == b.wHour && a.wMinute == b.wMinute &&
         a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

int CompareSystemTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  const uint16_t SYSTEMTIME::*fields[] = {&SYSTEMTIME::wYear,   &SYSTEMTIME::wMonth,
                                          &SYSTEMTIME::wDay,    &SYSTEMTIME::wHour,
                                          &SYSTEMTIME::wMinute, &SYSTEMTIME::wSecond,
                                          &SYSTEMTIME::wMilliseconds};
  for (auto f : fields) {
    if (a.*f > b.*f) return 1;
    if (a.*f < b.*f) return -1;
  }
  return 0;
}

uint32_t TickDiff(uint32_t a, uint32_t b) { return a - b; }

int SystemTimeDiffMs(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return SystemTimeDiff(a, b, 10000);
}

int SystemTimeDiffSec(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return SystemTimeDiff(a, b, 10000000);
}

bool UrlMatchesHostPath(const std::string& Url, const std::string& Host, const std::string& Res) {
  if (Url.empty()) return false;
  const int p = PosFrom(Url, "://", 1);
  size_t i = p > 0 ? static_cast<size_t>(p - 1 + 3) : 0;  // 0-based index of the first character
  if (i >= Url.size()) return true;

  const std::string* pattern = &Host;
  size_t j = 0;
  while (i < Url.size()) {
    if (j >= pattern->size()) {
      // The pattern is used up: go on along the resource, from its start.
      pattern = &Res;
      j = 0;
      if (Res.size() == 1 && Url.size() - i == 1) return true;
      if (Res.empty()) return false;  // nothing left to run along
    }
    if (Url[i] != (*pattern)[j]) return false;
    ++i;
    ++j;
  }
  return true;
}

bool SameSite(std::string_view ReqHost, std::string_view ReqRes, const std::string& SiteHost,
              const std::string& SiteRes) {
  if (!platform::AsciiSameText(WithoutWWW(ReqHost), WithoutWWW(SiteHost))) return false;
  const size_t ReqResLen = ReqRes.size();
  if (ReqResLen == 0 && SiteRes.size() == 1) return true;
  if (ReqResLen == 1 && SiteRes.empty()) return true;
  return SameResource(ReqRes, SiteRes);
}

void ExtractHostName(const std::string& S, std::string& Host) {
  // Trim everything up to and including the blank from both ends.
  size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= ' ') --e;
  std::string h = S.substr(b, e - b);

  for (bool deleted = true; deleted;) {
    deleted = false;
    size_t k = h.find(":\\\\");
    if (k != std::string::npos) {
      h.erase(0, k + 3);
      deleted = true;
    }
    k = h.find("://");
    if (k != std::string::npos) {
      h.erase(0, k + 3);
      deleted = true;
    }
  }
  const size_t cut = h.find_first_of("/\\");
  if (cut != std::string::npos) h.resize(cut);
  if (h.size() > 200) h.resize(200);
  Host = std::move(h);
}
