#include "platform/fileaccess/TextChecks.h"

#include <cstdint>

namespace {

// The length of the well-formed UTF-8 sequence at i, or 0 when there is none there.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    return 1;
  }
  std::size_t nLength = 0;
  std::uint32_t nCode = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    nLength = 2;
    nCode = c & 0x1FU;
  } else if (c >= 0xE0 && c <= 0xEF) {
    nLength = 3;
    nCode = c & 0x0FU;
  } else if (c >= 0xF0 && c <= 0xF4) {
    nLength = 4;
    nCode = c & 0x07U;
  } else {
    return 0;
  }
  if (i + nLength > text.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < nLength; ++k) {
    const auto cc = static_cast<unsigned char>(text[i + k]);
    if ((cc & 0xC0U) != 0x80U) {
      return 0;
    }
    nCode = (nCode << 6) | (cc & 0x3FU);
  }
  const bool bOverlong = (nLength == 3 && nCode < 0x800) || (nLength == 4 && nCode < 0x10000);
  if (bOverlong || (nCode >= 0xD800 && nCode <= 0xDFFF) || nCode > 0x10FFFF) {
    return 0;
  }
  return nLength;
}

bool IsControlAt(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20 || c == 0x7F) {
    return true;
  }
  return c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

// The length of a Unicode text-direction mark written in UTF-8 at i (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069), or 0. A terminal does not act on one, but it reorders what
// follows, so that a line can show something other than the bytes it holds.
std::size_t DirectionMarkLength(std::string_view text, std::size_t i) {
  const auto at = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0U; };
  if (at(0) == 0xD8 && at(1) == 0x9C) {
    return 2;
  }
  if (at(0) != 0xE2) {
    return 0;
  }
  const unsigned c2 = at(2);
  const bool bMark = (at(1) == 0x80 && (c2 == 0x8E || c2 == 0x8F || (c2 >= 0xAA && c2 <= 0xAE))) ||
                     (at(1) == 0x81 && c2 >= 0xA6 && c2 <= 0xA9);
  return bMark ? 3 : 0;
}

}  // namespace

std::size_t CountUtf8Characters(std::string_view text) {
  std::size_t nCount = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) {
      ++nCount;
    }
  }
  return nCount;
}

std::size_t FindInvalidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t nLength = Utf8Length(text, i);
    if (nLength == 0) {
      return i;
    }
    i += nLength;
  }
  return std::string_view::npos;
}

std::size_t FindControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsControlAt(text, i)) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::string MakeControlCharactersVisible(std::string_view text, EBackslash eBackslash) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string strOut;
  strOut.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t nLength = Utf8Length(text, i);
    if (text[i] == '\\' && eBackslash == EBackslash::Doubled) {
      strOut += "\\\\";
      ++i;
    } else if (nLength == 0 || IsControlAt(text, i) || DirectionMarkLength(text, i) != 0) {
      // A C1 control or a direction mark in UTF-8 shows each of its bytes.
      const std::size_t nBytes = nLength == 0 ? 1 : nLength;
      for (std::size_t k = 0; k < nBytes; ++k) {
        const auto c = static_cast<unsigned char>(text[i + k]);
        strOut += "\\x";
        strOut += kHex[c >> 4];
        strOut += kHex[c & 0xF];
      }
      i += nBytes;
    } else {
      strOut.append(text.substr(i, nLength));
      i += nLength;
    }
  }
  return strOut;
}
