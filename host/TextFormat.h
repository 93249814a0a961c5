// Text helpers of the trevora program: numbers with "." as decimal point whatever the locale,
// sampler lines made readable, and plain tables aligned for a terminal. Pure functions and a
// plain value; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The number in fixed notation with nDecimals digits after a "." (never ","), e.g. 4.06.
std::string FormatFixed(double dValue, int nDecimals);
// Seconds for people: "4.06 s".
std::string FormatSeconds(double dSeconds);

// The length of the valid UTF-8 sequence that starts at text[i], or 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i);
// How many columns the text takes on a terminal (code points; every one counted as one column).
std::size_t DisplayWidth(std::string_view text);

// A line as the sampler sent or received it, for a person: one carriage return at the end is
// left out (every command line has it), other control characters, text-direction marks and bytes
// that are not UTF-8 are written as \r, \n, \t or \xhh (MakeControlCharactersVisible), a
// backslash doubled.
std::string ReadableLine(std::string_view text);

// An argument of the command line as a message repeats it: as it is, or when it is long, in
// double quotes, its start and how long it is ("123456789012345678901234…" (300 characters)).
std::string ShortenArgument(std::string_view argument);
inline constexpr std::size_t kLongArgument = 40;
// The argument in double quotes, shortened as ShortenArgument does when it is long.
std::string QuotedArgument(std::string_view argument);

std::string Trim(std::string_view text);
std::string ToLower(std::string_view text);
// Whole decimal integer, optional sign, nothing else; false when out of int range or not one.
bool ParseInteger(std::string_view text, int& nValue);

// A table of text, its columns padded to their widest cell, for a terminal or a pipe.
class CTextTable {
 public:
  explicit CTextTable(std::vector<std::string> headings);
  void AddRow(std::vector<std::string> cells);
  // Right-aligns a column (numbers).
  void AlignRight(std::size_t nColumn);
  // Every row on its own line, the heading first, nIndent blanks before each.
  std::string Render(std::size_t nIndent = 0) const;

 private:
  std::vector<std::vector<std::string>> m_rows;  // the heading is row 0
  std::vector<bool> m_bRight;
};

// The word as a shell reads it back: as it is when it is plain, else in single quotes.
std::string ShellWord(std::string_view text);
