/*
 * Out-of-line ASCII helpers: folding a whole string, comparing without regard to case, and
 * trimming with separate rules for each end.
 */
#include "platform/asciitext.h"

#include <algorithm>

namespace platform {

std::string AsciiLowerText(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
  return out;
}

bool AsciiSameText(std::string_view a, std::string_view b) {
  // The four-iterator form returns false on unequal lengths, so "ab" against "abc" is false.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), AsciiSameChar);
}

namespace {

template <class AtStart, class AtEnd>
std::string Trim(std::string_view s, AtStart dropAtStart, AtEnd dropAtEnd) {
  // b and e close in from both ends and never cross, so text made only of dropped bytes gives an
  // empty string.
  size_t b = 0, e = s.size();
  while (b < e && dropAtStart(s[b])) ++b;
  while (e > b && dropAtEnd(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

std::string TrimControls(std::string_view s) {
  const auto control = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  return Trim(s, control, control);
}

std::string TrimBlanks(std::string_view s) {
  return Trim(
      s, [](char c) { return c == ' ' || c == '\t'; },
      [](char c) { return c == ' ' || c == '\t' || c == '\r'; });
}

}  // namespace platform
