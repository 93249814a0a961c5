// The lines a simulator process received, read from its transcript file (one JSON object a
// line, as trevora-sim --transcript writes it), and a wait for one of them. Plain functions;
// any thread.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Each line received, without its carriage return, in order.
inline std::vector<std::string> TranscriptReceivedLines(const std::string& strTranscript) {
  std::vector<std::string> lines;
  std::ifstream file(strTranscript);
  const std::string strRx = "\"dir\":\"rx\",\"text\":\"";
  for (std::string strLine; std::getline(file, strLine);) {
    const size_t at = strLine.find(strRx);
    if (at == std::string::npos) {
      continue;
    }
    const size_t nStart = at + strRx.size();
    const size_t nEnd = strLine.find("\\r\"", nStart);
    lines.push_back(strLine.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart));
  }
  return lines;
}

// Until the line has been received, or the limit passes (false).
inline bool WaitForTranscriptLine(const std::string& strTranscript, const std::string& strWanted,
                                  std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    for (const std::string& strLine : TranscriptReceivedLines(strTranscript)) {
      if (strLine == strWanted) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}
