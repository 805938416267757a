// Readable rows for parameterised tests.
//
// CTest names each row of a table by what GoogleTest prints for it; a struct without a printer
// comes out as a byte dump ("32-byte object <06-48 ...>"). Give each row struct a PrintTo
// beside it, built from RowText, and the row is listed as its own text:
//   void PrintTo(const SplitCase& c, std::ostream* os) {
//     *os << testsupport::RowText(c.url) << " -> " << testsupport::RowText(c.host) << ' '
//         << testsupport::RowText(c.res);
//   }
// gives "Table/CoreSplitURL.HostAndResource/'a.com/' -> 'a.com' '/'". Print every field that
// tells rows apart, so that no two rows of a table share a name.
#pragma once

#include <cstdio>
#include <string>

namespace testsupport {

// The text in single quotes, printable ASCII as it stands, anything else as \xNN, and at most
// 40 characters of it followed by "...(length)".
inline std::string RowText(const std::string& text) {
  constexpr size_t kMost = 40;
  std::string out = "'";
  for (size_t i = 0; i < text.size() && i < kMost; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (text.size() > kMost) out += "...(" + std::to_string(text.size()) + ")";
  return out + "'";
}

}  // namespace testsupport
