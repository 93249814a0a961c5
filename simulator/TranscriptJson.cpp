/*
 * Writes transcript entries by hand as JSON, passing both direction and text through the same
 * byte-wise quoting so that arbitrary line bytes cannot break the object.
 */
#include "simulator/TranscriptJson.h"

#include <charconv>
#include <system_error>

std::string QuoteJsonBytes(std::string_view sBytes) {
  static constexpr char s_szHex[] = "0123456789abcdef";
  std::string sQuoted;
  sQuoted.reserve(sBytes.size() + 2);
  sQuoted += '"';
  for (char ch : sBytes) {
    // A plain char may be signed; without the cast, bytes from 0x80 up could be negative and index
    // outside the hex table.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        sQuoted += "\\\"";
        break;
      case '\\':
        sQuoted += "\\\\";
        break;
      case '\r':
        sQuoted += "\\r";
        break;
      case '\n':
        sQuoted += "\\n";
        break;
      case '\t':
        sQuoted += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          sQuoted += "\\u00";
          sQuoted += s_szHex[c >> 4];
          sQuoted += s_szHex[c & 0x0F];
        } else {
          sQuoted += static_cast<char>(c);
        }
    }
  }
  sQuoted += '"';
  return sQuoted;
}

std::string FormatTranscriptJsonLine(double dTimeMs, std::string_view sDirection, std::string_view sText) {
  // std::to_chars ignores the locale, unlike printf, so a decimal comma never gets in.
  char szTime[64];
  const auto result = std::to_chars(szTime, szTime + sizeof szTime, dTimeMs, std::chars_format::fixed, 3);
  // to_chars writes no terminator, hence the end pointer. A time too long for the buffer is
  // written as 0.000, which keeps the line parseable.
  const std::string sTime = result.ec == std::errc() ? std::string(szTime, result.ptr) : std::string("0.000");
  std::string sLine = "{\"t_ms\":";
  sLine += sTime;
  sLine += ",\"dir\":";
  sLine += QuoteJsonBytes(sDirection);
  sLine += ",\"text\":";
  sLine += QuoteJsonBytes(sText);
  sLine += '}';
  return sLine;
}
