/*
 * Decodes backslash escapes in one pass into a local buffer, which is handed over only on success.
 * After a failure *pBytes is unchanged; pError may be null, pBytes may not.
 */
#include "simulator/SimulatorTextEscapes.h"

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool DecodeTextEscapes(std::string_view sText, std::string* pBytes, std::string* pError) {
  std::string sBytes;
  for (std::size_t i = 0; i < sText.size(); ++i) {
    const char c = sText[i];
    if (c != '\\') {
      sBytes += c;
      continue;
    }
    // Taken before i moves on, so the message points at the backslash itself.
    const std::string sWhere = " at byte " + std::to_string(i + 1);
    if (i + 1 == sText.size()) {
      if (pError) *pError = "a backslash ends the text" + sWhere + " (write \\\\ for a backslash)";
      return false;
    }
    const char cEscape = sText[++i];
    switch (cEscape) {
      case 'r':
        sBytes += '\r';
        break;
      case 'n':
        sBytes += '\n';
        break;
      case 't':
        sBytes += '\t';
        break;
      // Takes a single digit, not an octal number: "\012" gives a NUL followed by "12".
      case '0':
        sBytes += '\0';
        break;
      case '\\':
        sBytes += '\\';
        break;
      case 'x': {
        // Digits past the end of the text count as invalid, so "\x4" at the end is refused without
        // reading beyond it.
        const int nHigh = i + 1 < sText.size() ? HexValue(sText[i + 1]) : -1;
        const int nLow = i + 2 < sText.size() ? HexValue(sText[i + 2]) : -1;
        if (nHigh < 0 || nLow < 0) {
          if (pError) *pError = "\\x needs two hex digits" + sWhere;
          return false;
        }
        sBytes += static_cast<char>(nHigh * 16 + nLow);
        // Leaves i on the second digit; the loop's own step moves past it. "\x414" therefore gives
        // 'A' and then '4'.
        i += 2;
        break;
      }
      default:
        if (pError) *pError = std::string("unknown escape \\") + cEscape + sWhere;
        return false;
    }
  }
  *pBytes = std::move(sBytes);
  return true;
}
