// Small text helpers on plain ASCII: case folding, comparison without regard to case, trimming,
// hexadecimal digits.
// Only the letters A..Z and a..z fold; every other byte (UTF-8 sequences included) is kept as
// it is, whatever the user's locale.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// 'A'..'Z' onto 'a'..'z'; any other byte unchanged.
constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// 'a'..'z' or 'A'..'Z'.
constexpr bool AsciiIsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Equal once both are folded.
constexpr bool AsciiSameChar(char a, char b) { return AsciiLower(a) == AsciiLower(b); }

// The value of a hexadecimal digit (0-9, a-f, A-F), -1 for any other byte.
constexpr int AsciiHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The text with its ASCII letters folded to lower case.
std::string AsciiLowerText(std::string_view s);

// Same length and the same bytes once ASCII letters are folded.
bool AsciiSameText(std::string_view a, std::string_view b);

// The text without the spaces and control characters (every byte up to 0x20) at either end.
std::string TrimControls(std::string_view s);

// The text without spaces and tabs at either end, nor the carriage returns that CR LF line ends
// leave at its end (a line's inner text keeps everything else).
std::string TrimBlanks(std::string_view s);

}  // namespace platform
