// How the simulator's tests name a case of raw bytes in test listings (the PrintTo of their
// case tables): short, on one line, with no byte ctest could misread. A pure function; any thread.
#pragma once

#include <string>

// Shows bytes on one line and without backslashes, which ctest would take for escapes: every
// byte outside letters, digits and a few marks as <XX>, and no more than the first 24 bytes.
inline std::string ShowBytes(const std::string& sBytes) {
  static constexpr char s_szHex[] = "0123456789ABCDEF";
  std::string sShown;
  for (unsigned char ch : sBytes.substr(0, 24)) {
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '=' || ch == ':' ||
        ch == '-' || ch == '+' || ch == '.' || ch == ' ')
      sShown += static_cast<char>(ch);
    else {
      sShown += '<';
      sShown += s_szHex[ch >> 4];
      sShown += s_szHex[ch & 0x0F];
      sShown += '>';
    }
  }
  if (sBytes.size() > 24) sShown += "...";
  return '"' + sShown + '"';
}
