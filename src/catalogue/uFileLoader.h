// A small, forgiving, line-oriented markup scanner for the settings file: reads a text file line
// by line and cuts a line into tokens, one per call, from a position the caller keeps. It is not
// an XML parser: it checks no well-formedness, decodes no entity and never looks beyond the line
// in hand. A token the line does not finish comes back as a rest count, the number of characters
// the caller carries to the front of the next line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

class TFileLoader {
 public:
  // Token kinds returned by GetNextToken.
  static constexpr uint8_t kStartTag = 1;   // "<name>" or "<name " (then attributes follow)
  static constexpr uint8_t kEndTag = 2;     // "</name>"; the name comes back as "/name"
  static constexpr uint8_t kEmptyEnd = 3;   // "/>" met between tokens; name "/"
  static constexpr uint8_t kValue = 4;      // text, CDATA content, or the inside of "<!...>"
  static constexpr uint8_t kAttribute = 5;  // one raw attribute inside a start tag
  static constexpr uint8_t kTagClose = 6;   // the ">" ending a start tag after attributes
  // Names and values are cut to this many characters.
  static constexpr int kMaxTokenLength = 1023;

  TFileLoader() = default;
  ~TFileLoader();
  TFileLoader(const TFileLoader&) = delete;
  TFileLoader& operator=(const TFileLoader&) = delete;

  // The element path: every open element's name followed by "/", outermost first.
  std::string Path;
  bool IsOpen = false;
  // Inside a start tag after its name (a blank ended the name, the ">" not seen yet).
  bool InTag = false;
  // Inside a comment ("<!--" seen, "-->" not yet).
  bool InComment = false;

  // Opens an existing regular file for reading; false on any error.
  bool OpenFile(const std::string& FileName);
  // The next line without its line feed and without carriage returns. False at the end of the
  // file (Line is then left as it was), on a read error, and from a line that begins with the
  // byte 26 (Ctrl+Z) on.
  bool ReadLine(std::string& Line);
  void CloseFile();

  // Scans Line from Position (1-based) for the next token. True with Kind, Name, Value and
  // Position moved past the token; false when none was found, with Rest the number of
  // characters from the starting position to the end of the line when the line ran out in the
  // middle of a token (0 otherwise).
  bool GetNextToken(const std::string& Line, int& Position, int& Rest, std::string& Name,
                    std::string& Value, uint8_t& Kind);

  void PushElement(const std::string& Name);
  // Drops the last component of Path.
  void PopElement();
  // Path equals Text, ASCII letters compared without regard to case.
  bool PathIs(const std::string& Text) const;
  // Path begins with Text (same comparison); an empty Text gives true.
  bool PathStartsWith(const std::string& Text) const;

  // Decimal (optional sign) or hexadecimal ("$", "x", "X", "0x", "0X") 32-bit number after
  // leading blanks, nothing after it; 0 for anything else.
  static int StrToIntSafe(const std::string& Text);
  // StrToIntSafe raised to Min or lowered to Max.
  static int StrToIntRange(const std::string& Text, int Min, int Max);

 private:
  platform::LineReader file_;
  std::string raw_;  // the line as read, reused from line to line
  bool atEnd_ = false;
};

