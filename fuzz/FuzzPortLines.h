// What the fuzz targets of the port's readers expect of its lines: the lines of the bytes that
// came, as the port is to give them, and the rules every line it gives keeps. Pure functions;
// any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "platform/serialport/CSerialComms.h"

// The lines of data in order, each cut at nMaxLength; the empty ones left out unless bKeepEmpty
// (a port's empty line and its time-out look the same). The open end, cut likewise, goes to
// *pOpenEnd when asked for.
inline std::vector<std::string> LinesOfBytes(std::string_view data, char chEnd, std::size_t nMaxLength,
                                             bool bKeepEmpty, std::string* pOpenEnd = nullptr) {
  std::vector<std::string> vecLines;
  std::size_t nStart = 0;
  for (std::size_t nEnd = data.find(chEnd); nEnd != std::string_view::npos; nEnd = data.find(chEnd, nStart)) {
    const std::string_view line = data.substr(nStart, std::min(nEnd - nStart, nMaxLength));
    if (bKeepEmpty || !line.empty()) {
      vecLines.emplace_back(line);
    }
    nStart = nEnd + 1;
  }
  if (pOpenEnd != nullptr) {
    *pOpenEnd = std::string(data.substr(nStart, nMaxLength));
  }
  return vecLines;
}

// A line the port gave: within kMaxLineLength, and without its end-of-data character.
inline void CheckPortLine(const CString& strLine, char chEnd) {
  FUZZ_CHECK(strLine.GetLength() <= CSerialComms::kMaxLineLength);
  FUZZ_CHECK(strLine.Str().find(chEnd) == std::string::npos);
}
