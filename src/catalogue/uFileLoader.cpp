#include "catalogue/uFileLoader.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/asciitext.h"

namespace {


// Characters first..last (1-based, inclusive), cut to the token limit.
std::string Slice(const std::string& s, int first, int last) {
  if (last < first) return std::string();
  const int n = std::min(last - first + 1, TFileLoader::kMaxTokenLength);
  return s.substr(size_t(first - 1), size_t(n));
}

}  // namespace

TFileLoader::~TFileLoader() { CloseFile(); }

bool TFileLoader::OpenFile(const std::string& FileName) {
  CloseFile();
  if (!file_.Open(FileName)) return false;
  IsOpen = true;
  atEnd_ = false;
  return true;
}

bool TFileLoader::ReadLine(std::string& Line) {
  if (!IsOpen || atEnd_) return false;
  if (!file_.ReadLine(raw_)) {
    atEnd_ = true;  // end of file or a read error: both end the reading
    return false;
  }
  if (!raw_.empty() && raw_[0] == 26) {  // Ctrl+Z at the start of a line marks the end of the file
    atEnd_ = true;
    return false;
  }
  Line.clear();
  Line.reserve(raw_.size());
  for (char c : raw_)
    if (c != '\r' && c != '\n') Line.push_back(c);
  return true;
}

void TFileLoader::CloseFile() {
  if (!IsOpen) return;
  IsOpen = false;
  file_.Close();
}

bool TFileLoader::GetNextToken(const std::string& Line, int& Position, int& Rest,
                               std::string& Name, std::string& Value, uint8_t& Kind) {
  enum TState { Outside, TagName, Declaration, Slash, Text, Attribute, CData };

  Name.clear();
  Value.clear();
  Rest = 0;
  Kind = 0;
  // Positions are 32-bit; a line longer than that is read only as far as they reach.
  const int L = int(std::min<size_t>(Line.size(), size_t(INT_MAX / 2)));
  const int P0 = std::max(Position, 1);
  auto at = [&Line](int k) { return Line[size_t(k - 1)]; };  // 1-based, 1 <= k <= L

  TState state = Outside;
  bool endTag = false;
  bool inQuotes = false;
  int mark = 0;
  int stopAt = 0;  // where the scan stopped without a token (0: it did not scan at all)

  int i = P0;
  while (i <= L) {
    Position = i + 1;
    const char c = at(i);
    stopAt = i;

    if (InComment) {
      if (c == '-' && i + 2 < L && at(i + 1) == '-' && at(i + 2) == '>') {
        InComment = false;
        i += 3;
        continue;
      }
      ++i;
      continue;
    }

    switch (state) {
      case Outside:
        if (c == '<') {
          state = TagName;
          mark = i;
          endTag = false;
          inQuotes = false;
          InTag = true;
        } else if (c == '/') {
          state = Slash;
          mark = i;
        } else if (c == '>') {
          if (InTag) {
            InTag = false;
            Kind = kTagClose;
            return true;
          }
        } else if (c != ' ') {
          mark = i;
          state = InTag ? Attribute : Text;
        }
        break;

      case TagName:
        if (c == '!' && i == mark + 1) {
          InTag = false;
          if (i + 3 <= L && at(i + 1) == '-' && at(i + 2) == '-') {
            InComment = true;
            state = Outside;
            i += 2;  // at the second '-'; the comment's text follows
          } else if (i + 8 <= L && Line.compare(size_t(i), 7, "[CDATA[") == 0) {
            state = CData;
            i += 7;  // at the last '['
            mark = i + 1;
          } else {
            state = Declaration;
            mark = i;
          }
        } else if (c == '/') {
          if (i == mark + 1) {
            endTag = true;
          } else {
            if (i + 2 <= L && at(i + 1) == '>') {
              InTag = false;
              Position = i + 2;
            }
            goto no_token;
          }
        } else if (c == ' ') {
          if (endTag) goto no_token;
          Name = Slice(Line, mark + 1, i - 1);
          Kind = kStartTag;
          return true;
        } else if (c == '>') {
          InTag = false;
          Name = Slice(Line, mark + 1, i - 1);
          Kind = endTag ? kEndTag : kStartTag;
          return true;
        }
        break;

      case Declaration:
        if (c == '>') {
          InTag = false;
          Value = Slice(Line, mark + 1, i - 1);
          Kind = kValue;
          return true;
        }
        break;

      case Slash:
        if (c == '>') {
          InTag = false;
          if (i == mark + 1) {
            Name.assign(1, '/');
            Kind = kEmptyEnd;
            return true;
          }
          goto no_token;
        }
        break;

      case Text:
        if (c == '<') {
          Position = i;
          Value = Slice(Line, mark, i - 1);
          Kind = kValue;
          return true;
        }
        break;

      case Attribute:
        if (c == '"') {
          inQuotes = !inQuotes;
        } else if (!inQuotes && (c == ' ' || c == '>' || c == '/')) {
          if (c == '>') InTag = false;
          if (c == '/') Position = i;
          Value = Slice(Line, mark, i - 1);
          Kind = kAttribute;
          return true;
        }
        break;

      case CData:
        if (c == ']' && i + 3 <= L && at(i + 1) == ']' && at(i + 2) == '>') {
          Position = i + 3;
          Value = Slice(Line, mark, i - 1);
          Kind = kValue;
          return true;
        }
        break;
    }
    ++i;
  }

no_token:
  // The line ran out (or the scan stopped on its last character): the caller carries the
  // characters from the starting position on to the front of the next line.
  if (stopAt != 0 && stopAt >= L) Rest = L - P0 + 1;
  return false;
}

void TFileLoader::PushElement(const std::string& Name) {
  Path += Name;
  Path += '/';
}

void TFileLoader::PopElement() {
  const int n = int(Path.size()) - 1;
  if (n < 1) return;
  for (int k = n; k >= 2; --k) {
    if (Path[size_t(k - 1)] == '/') {
      Path.resize(size_t(k));
      return;
    }
  }
  Path.clear();
}

bool TFileLoader::PathIs(const std::string& Text) const {
  return platform::AsciiSameText(Path, Text);
}

bool TFileLoader::PathStartsWith(const std::string& Text) const {
  return Path.size() >= Text.size() &&
         platform::AsciiSameText(std::string_view(Path).substr(0, Text.size()), Text);
}

int TFileLoader::StrToIntSafe(const std::string& Text) {
  size_t p = 0;
  const size_t n = Text.size();
  while (p < n && Text[p] == ' ') ++p;
  if (p >= n) return 0;

  // Hexadecimal: "$", "x", "X", "0x" or "0X", then up to eight significant digits.
  size_t digits = 0;
  if (Text[p] == '$' || Text[p] == 'x' || Text[p] == 'X')
    digits = p + 1;
  else if (Text[p] == '0' && p + 1 < n && (Text[p + 1] == 'x' || Text[p + 1] == 'X'))
    digits = p + 2;
  if (digits != 0) {
    if (digits >= n) return 0;
    uint64_t v = 0;
    for (size_t k = digits; k < n; ++k) {
      const int h = platform::AsciiHexValue(Text[k]);
      if (h < 0) return 0;
      v = v * 16 + uint64_t(h);
      if (v > 0xFFFFFFFFull) return 0;
    }
    return int(int32_t(uint32_t(v)));
  }

  bool negative = false;
  if (Text[p] == '-' || Text[p] == '+') {
    negative = Text[p] == '-';
    ++p;
  }
  if (p >= n) return 0;
  int64_t v = 0;
  for (size_t k = p; k < n; ++k) {
    const char c = Text[k];
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
    if (v > 2147483648LL) return 0;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return 0;
  return int(v);
}

int TFileLoader::StrToIntRange(const std::string& Text, int Min, int Max) {
  const int v = StrToIntSafe(Text);
  if (v < Min) return Min;
  if (v > Max) return Max;
  return v;
}
