#include "panel/siteAddress.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <algorithm>

#include "core/uCommon.h"
#include "core/uRecords.h"

namespace {

bool TrimmedAway(QChar c) {
  return c.unicode() <= 0x20 || c.isSpace() || c.category() == QChar::Other_Control ||
         c.category() == QChar::Other_Format;
}

bool AllAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The visible ASCII characters: what a browser sends of a path as it stands.
const QByteArray& VisibleAscii() {
  static const QByteArray chars = [] {
    QByteArray a;
    for (char c = 0x21; c < 0x7F; ++c) a.append(c);
    return a;
  }();
  return chars;
}

// The path with every byte beyond ASCII, every blank and control character percent-encoded.
// A '%' stays as it is, so a path that is encoded already keeps its form.
std::string EncodedPath(const std::string& Path) {
  QList<QByteArray> pieces = QByteArray::fromStdString(Path).split('%');
  for (QByteArray& piece : pieces) piece = piece.toPercentEncoding(VisibleAscii());
  return pieces.join('%').toStdString();
}

// The host (with a port or user name when typed) in its ASCII form; false when no browser could
// ask for it.
bool AsciiHost(const std::string& Host, std::string& Ascii) {
  if (AllAscii(Host)) {
    Ascii = Host;
    return true;
  }
  QUrl url;
  url.setScheme("http");
  url.setAuthority(QString::fromStdString(Host), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  Ascii = url.authority(QUrl::FullyEncoded).toStdString();
  return AllAscii(Ascii);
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
  std::string host, path, ascii;
  SplitURL(TrimmedAddress(Text).toStdString(), host, path);
  const std::string invalid = "Please enter a valid web address";
  if (host.empty() || !AsciiHost(host, ascii)) return invalid;
  if (ascii.size() > kMaxSiteHostLength)
    return "The host name is too long: it has " + std::to_string(ascii.size()) +
           " characters, and at most " + std::to_string(kMaxSiteHostLength) + " are allowed";
  // The settings file keeps a host only as ExtractHostName gives it back.
  std::string kept;
  ExtractHostName(ascii, kept);
  if (kept != ascii) return invalid;
  Host = std::move(ascii);
  Path = EncodedPath(path);
  return {};
}
