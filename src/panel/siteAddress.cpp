#include "panel/siteAddress.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <algorithm>
#include <string_view>
#include <vector>

#include "core/uCommon.h"
#include "core/uRecords.h"
#include "platform/asciitext.h"

namespace {

bool TrimmedAway(QChar c) {
  return c.unicode() <= 0x20 || c.isSpace() || c.category() == QChar::Other_Control ||
         c.category() == QChar::Other_Format;
}

bool AllAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }

// The visible ASCII characters that a browser sends as they stand in a path or a query; every
// other byte (blanks, control characters, bytes beyond ASCII and these marks) it percent-encodes.
// In a path Firefox sends '|' as it is and Chromium encodes it; both forms count the same.
QByteArray SentAsIs(std::string_view Encoded) {
  QByteArray chars;
  for (char c = 0x21; c < 0x7F; ++c)
    if (Encoded.find(c) == std::string_view::npos) chars.append(c);
  return chars;
}

// A '%' stays as it is, so what is encoded already keeps its form.
std::string PercentEncoded(const std::string& Text, const QByteArray& AsIs) {
  QList<QByteArray> pieces = QByteArray::fromStdString(Text).split('%');
  for (QByteArray& piece : pieces) piece = piece.toPercentEncoding(AsIs);
  return pieces.join('%').toStdString();
}

bool IsDotSegment(std::string_view s) { return s == "." || platform::AsciiSameText(s, "%2e"); }

bool IsDotDotSegment(std::string_view s) {
  return s == ".." || platform::AsciiSameText(s, ".%2e") || platform::AsciiSameText(s, "%2e.") ||
         platform::AsciiSameText(s, "%2e%2e");
}

// The path (it begins with '/') with its "." and ".." segments resolved, as browsers send it.
std::string WithoutDotSegments(std::string_view Path) {
  std::vector<std::string_view> segments;
  std::string_view rest = Path.substr(1);
  for (;;) {
    const size_t slash = rest.find('/');
    const bool last = slash == std::string_view::npos;
    const std::string_view segment = rest.substr(0, slash);
    if (IsDotDotSegment(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();  // "/a/.." is "/"
    } else if (IsDotSegment(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    if (last) break;
    rest.remove_prefix(slash + 1);
  }
  std::string path;
  for (std::string_view segment : segments) (path += '/') += segment;
  return path;
}

// The port a browser leaves out of the Host header for the scheme (in lower case; an address
// without a scheme is http), -1 when it knows none.
int DefaultPort(std::string_view Scheme) {
  if (Scheme.empty() || Scheme == "http" || Scheme == "ws") return 80;
  if (Scheme == "https" || Scheme == "wss") return 443;
  if (Scheme == "ftp") return 21;
  return -1;
}

// The Host header a browser sends for the authority of an address: no user name or password, the
// host in its ASCII form (an ASCII host keeps its letter case), the port only when it is not the
// scheme's default. False when no browser could ask for the host.
bool HostHeader(std::string_view Authority, std::string_view Scheme, std::string& Host) {
  const size_t at = Authority.rfind('@');
  if (at != std::string_view::npos) Authority.remove_prefix(at + 1);
  QUrl url;
  url.setScheme("http");
  url.setAuthority(QString::fromUtf8(Authority.data(), static_cast<qsizetype>(Authority.size())),
                   QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  std::string ascii = url.host(QUrl::FullyEncoded).toStdString();
  if (ascii.find(':') != std::string::npos) ascii = "[" + ascii + "]";  // an IPv6 address
  // The host as typed, without its port.
  const size_t colon = Authority.rfind(':');
  const std::string_view typed =
      colon != std::string_view::npos && Authority.find(']', colon) == std::string_view::npos
          ? Authority.substr(0, colon)
          : Authority;
  Host = AllAscii(typed) && platform::AsciiSameText(typed, ascii) ? std::string(typed) : ascii;
  if (!AllAscii(Host)) return false;
  const int port = url.port();
  if (port >= 0 && port != DefaultPort(Scheme)) Host += ":" + std::to_string(port);
  return true;
}

// The request target a browser sends for the resource part of an address (empty, or from the
// first '/', '?' or '#' on): no fragment, tabs and line ends dropped, backslashes as slashes in
// the path, its "." and ".." segments resolved, "/" before a query when there is no path, and
// the characters browsers percent-encode encoded.
std::string RequestTarget(std::string Resource) {
  static const QByteArray pathAsIs = SentAsIs("\"<>`{}^|");
  static const QByteArray queryAsIs = SentAsIs("\"'<>");
  std::erase_if(Resource, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  Resource.resize(std::min(Resource.find('#'), Resource.size()));
  const size_t q = std::min(Resource.find('?'), Resource.size());
  std::string path = Resource.substr(0, q);
  const std::string query = Resource.substr(q);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (!path.empty()) path = WithoutDotSegments(path);
  else if (!query.empty()) path = "/";
  return PercentEncoded(path, pathAsIs) + PercentEncoded(query, queryAsIs);
}

}  // namespace

QString TrimmedAddress(const QString& Text) {
  qsizetype b = 0, e = Text.size();
  while (b < e && TrimmedAway(Text[b])) ++b;
  while (e > b && TrimmedAway(Text[e - 1])) --e;
  return Text.mid(b, e - b);
}

std::string TrimmedAddress(const std::string& Text) {
  return TrimmedAddress(QString::fromStdString(Text)).toStdString();
}

std::string SplitEnteredURL(const QString& Text, std::string& Host, std::string& Path) {
  Host.clear();
  Path.clear();
  const std::string text = TrimmedAddress(Text).toStdString();
  std::string authority, resource, host;
  SplitURL(text, authority, resource);
  const std::string invalid = "Please enter a valid web address";
  if (std::any_of(authority.begin(), authority.end(), IsBlankOrControl))
    return invalid + ": a host name has no blanks or tabs";
  const size_t scheme = SchemeLength(text);
  const std::string schemeName = platform::AsciiLowerText(text.substr(0, scheme ? scheme - 3 : 0));
  if (authority.empty() || !HostHeader(authority, schemeName, host)) return invalid;
  if (host.size() > kMaxSiteHostLength)
    return "The host name is too long: it has " + std::to_string(host.size()) +
           " characters, and at most " + std::to_string(kMaxSiteHostLength) + " are allowed";
  // The settings file keeps a host only as ExtractHostName gives it back.
  std::string kept;
  ExtractHostName(host, kept);
  if (kept != host) return invalid;
  Host = std::move(host);
  Path = RequestTarget(std::move(resource));
  return {};
}
