/*
 * Turns numbers, user input and sampler lines into text for people and shells, and parses integers
 * back. Utf8SequenceLength is the base: DisplayWidth counts with it, and the argument shortening
 * and the table measure and cut by those counts, so multi-byte characters are neither split nor
 * misaligned. Malformed bytes are counted one by one rather than rejected. The free functions keep
 * no state; only CTextTable does, collecting rows until Render lays them out.
 */
#include "host/TextFormat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/fileaccess/TextChecks.h"

std::string FormatFixed(double dValue, int nDecimals) {
  // to_chars never looks at the locale, so a decimal comma locale cannot leak into the output.
  char szBuffer[64];
  // A negative nDecimals is treated as 0.
  const auto result =
      std::to_chars(szBuffer, szBuffer + sizeof szBuffer, dValue, std::chars_format::fixed, std::max(0, nDecimals));
  if (result.ec != std::errc()) {
    return "0";
  }
  return std::string(szBuffer, result.ptr);
}

std::string FormatSeconds(double dSeconds) { return FormatFixed(dSeconds, 2) + " s"; }

// Gives the byte length of the well-formed character at i, or 0 if none starts there. The caller
// must keep i below text.size(), as the first byte is read unchecked.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t n) { return static_cast<unsigned char>(text[n]); };
  const unsigned char c = byte(i);
  std::size_t nLength = 0;
  unsigned int nCodePoint = 0;
  if (c < 0x80) {
    // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 only values beyond
    // Unicode, so the ranges below leave them out.
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    nLength = 2;
    nCodePoint = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    nLength = 3;
    nCodePoint = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    nLength = 4;
    nCodePoint = c & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the end of a character cut short.
  if (i + nLength > text.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < nLength; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      return 0;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC, the euro
    // sign.
    nCodePoint = (nCodePoint << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond Unicode are not text.
  if ((nLength == 3 && nCodePoint < 0x800) || (nLength == 4 && (nCodePoint < 0x10000 || nCodePoint > 0x10FFFF)) ||
      (nCodePoint >= 0xD800 && nCodePoint <= 0xDFFF)) {
    return 0;
  }
  return nLength;
}

std::size_t DisplayWidth(std::string_view text) {
  std::size_t nWidth = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t nLength = Utf8SequenceLength(text, i);
    // A malformed byte moves on by one and takes one column; adding the 0 would loop forever.
    i += nLength > 0 ? nLength : 1;
    ++nWidth;
  }
  return nWidth;
}

// Only one final carriage return is dropped as the line's normal end; any other stays visible, so
// "OK\r\r" gives OK followed by a written-out \r.
std::string ReadableLine(std::string_view text) {
  if (!text.empty() && text.back() == '\r') {
    text.remove_suffix(1);
  }
  // The visible form of file texts, with the line ends and tabs of a sampler line in short.
  std::string strOut;
  std::size_t nStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n' || c == '\t') {
      // The stretch before the special character is converted on its own, so the short forms added
      // next are not converted again.
      strOut += MakeControlCharactersVisible(text.substr(nStart, i - nStart));
      strOut += c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\t";
      nStart = i + 1;
    }
  }
  strOut += MakeControlCharactersVisible(text.substr(nStart));
  return strOut;
}

// Text within kLongArgument comes back unquoted; longer text comes back quoted, cut and with its
// full length. Callers that want quotes in both cases use QuotedArgument.
std::string ShortenArgument(std::string_view argument) {
  constexpr std::size_t kShownOfLongArgument = 24;
  const std::size_t nColumns = DisplayWidth(argument);
  if (nColumns <= kLongArgument) {
    return std::string(argument);
  }
  std::size_t nCut = 0;
  for (std::size_t nShown = 0; nCut < argument.size() && nShown < kShownOfLongArgument; ++nShown) {
    // Steps by whole characters, so the cut never falls inside a valid one; the minimum of 1 gets
    // past malformed bytes.
    nCut += std::max<std::size_t>(Utf8SequenceLength(argument, nCut), 1);
  }
  return "\"" + std::string(argument.substr(0, nCut)) + "\xE2\x80\xA6\" (" + std::to_string(nColumns) + " characters)";
}

std::string QuotedArgument(std::string_view argument) {
  // ShortenArgument adds its own quotes to long text, so they are added here only for the short
  // case.
  return DisplayWidth(argument) <= kLongArgument ? "\"" + std::string(argument) + "\"" : ShortenArgument(argument);
}

std::string Trim(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back())) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

std::string ToLower(std::string_view text) {
  std::string strOut(text);
  for (char& c : strOut) {
    // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned
    // char.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return strOut;
}

// Accepts a whole decimal int and nothing around it; blanks, trailing characters and overflow
// return false and leave nValue unchanged.
bool ParseInteger(std::string_view text, int& nValue) {
  // from_chars takes no leading '+', so it is removed here; the second check keeps "+-5" from then
  // passing as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') {
      return false;
    }
  }
  if (text.empty()) {
    return false;
  }
  int nParsed = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), nParsed);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    return false;
  }
  nValue = nParsed;
  return true;
}

// The headings become row 0 and fix the number of columns for AddRow and Render.
CTextTable::CTextTable(std::vector<std::string> headings) : m_bRight(headings.size(), false) {
  m_rows.push_back(std::move(headings));
}

void CTextTable::AddRow(std::vector<std::string> cells) {
  // Missing cells become empty and surplus ones are dropped, so Render can index every row by
  // column unchecked.
  cells.resize(m_rows.front().size());
  m_rows.push_back(std::move(cells));
}

void CTextTable::AlignRight(std::size_t nColumn) {
  if (nColumn < m_bRight.size()) {
    m_bRight[nColumn] = true;
  }
}

// Two passes: the widest cell sets each column's width, then the rows are padded to it. With
// "Vial" right-aligned over "3", the 3 gets three blanks before it.
std::string CTextTable::Render(std::size_t nIndent) const {
  const std::size_t nColumns = m_rows.front().size();
  std::vector<std::size_t> widths(nColumns, 0);
  for (const auto& row : m_rows) {
    for (std::size_t c = 0; c < nColumns; ++c) {
      widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    }
  }
  std::string strOut;
  for (const auto& row : m_rows) {
    std::string strLine(nIndent, ' ');
    for (std::size_t c = 0; c < nColumns; ++c) {
      // Cannot wrap below zero, since widths[c] is the maximum over these same cells.
      const std::size_t nPad = widths[c] - DisplayWidth(row[c]);
      const bool bLast = c + 1 == nColumns;
      if (m_bRight[c]) {
        strLine += std::string(nPad, ' ') + row[c];
      } else {
        strLine += row[c];
        if (!bLast) {
          strLine += std::string(nPad, ' ');
        }
      }
      if (!bLast) {
        strLine += "  ";
      }
    }
    // Empty last cells would leave padding and separators behind; a row with only blank cells
    // loses its indent too.
    while (!strLine.empty() && strLine.back() == ' ') {
      strLine.pop_back();
    }
    strOut += strLine + "\n";
  }
  return strOut;
}

std::string ShellWord(std::string_view text) {
  // Empty text is not plain: it must become '' or the shell would drop the argument.
  const bool bPlain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.' || c == '/' ||
           c == ',' || c == ':' || c == '=' || c == '+';
  });
  if (bPlain) {
    return std::string(text);
  }
  std::string strOut = "'";
  for (char c : text) {
    // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
    // quote added and the string reopened: it's becomes 'it'\''s'.
    strOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return strOut + "'";
}
