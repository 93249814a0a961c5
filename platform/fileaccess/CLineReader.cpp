/*
 * Cuts a file into lines from one buffer. ReadLine searches the unread part, which begins at
 * m_nStart, and calls Fill for another chunk when it finds no line end there. While m_eDone is
 * line, reading goes on; once it is end or failed, ReadLine answers from it and m_lastError
 * without touching the file. Open resets this state, so one object can read several files in turn.
 */
#include "platform/fileaccess/CLineReader.h"

#include <cstring>

namespace {
// Bounds the memory with the line limit: under a limit of 4096 bytes, at most 4096 unread bytes
// are carried over and 65536 added, 69632 in all.
constexpr std::size_t kChunk = 65536;
}

CLineReader::CLineReader(const CLineLimits& limits, const CInputKind& kind) : m_limits(limits), m_kind(kind) {}

bool CLineReader::Open(const std::string& strPath, CFileAccessError& error) {
  m_buffer.clear();
  m_nStart = 0;
  m_nLine = 0;
  m_bAtEnd = false;
  m_eDone = EResult::line;
  m_lastError.Clear();
  if (!m_file.Open(strPath, m_kind, error)) {
    m_eDone = EResult::failed;
    m_lastError = error;
    return false;
  }
  return true;
}

CLineReader::EResult CLineReader::Fail(CFileAccessError& error, const std::string& strReason) {
  error.Clear();
  error.m_strFile = m_file.GetPath();
  error.m_nLine = static_cast<int>(m_nLine);
  error.m_strReason = strReason;
  m_lastError = error;
  m_eDone = EResult::failed;
  // m_nStart may now lie past the end of the buffer; m_eDone keeps ReadLine away from both until
  // Open resets them.
  m_buffer.clear();
  return EResult::failed;
}

// Reads one more chunk behind what is buffered; false when the system refused.
bool CLineReader::Fill(CFileAccessError& error) {
  if (m_nStart > 0) {
    m_buffer.erase(0, m_nStart);
    m_nStart = 0;
  }
  const std::size_t nOld = m_buffer.size();
  m_buffer.resize(nOld + kChunk);
  const long n = m_file.Read(m_buffer.data() + nOld, kChunk, error);
  m_buffer.resize(nOld + static_cast<std::size_t>(n > 0 ? n : 0));
  if (n < 0) {
    // The line being read is not counted yet, hence one more than m_nLine.
    error.m_nLine = static_cast<int>(m_nLine + 1);
    m_lastError = error;
    m_eDone = EResult::failed;
    return false;
  }
  if (n == 0) {
    m_bAtEnd = true;
  }
  return true;
}

CLineReader::EResult CLineReader::ReadLine(std::string& strLine, CFileAccessError& error) {
  strLine.clear();
  if (m_eDone != EResult::line) {
    error = m_lastError;
    return m_eDone;
  }
  if (!m_file.IsOpen()) {
    return Fail(error, std::string("the ") + m_kind.m_pszName + " is not open");
  }
  std::size_t nScanned = m_nStart;
  while (true) {
    const std::size_t nEnd = m_buffer.find('\n', nScanned);
    // A line is judged by its length before its end is seen, so that one endless line never
    // fills the memory.
    const std::size_t nLength = (nEnd == std::string::npos ? m_buffer.size() : nEnd) - m_nStart;
    const bool bHasReturn = nEnd != std::string::npos && nLength > 0 && m_buffer[nEnd - 1] == '\r';
    if (nLength - (bHasReturn ? 1 : 0) > m_limits.m_nMaxLineBytes) {
      ++m_nLine;
      return Fail(error, "the line is longer than a line of a " + std::string(m_kind.m_pszName) + " may be (" +
                             std::to_string(m_limits.m_nMaxLineBytes) + " bytes)");
    }
    // At the end of the file, leftover bytes form a last line, but an empty rest does not: "a\nb"
    // gives two lines, "a\n" gives one.
    if (nEnd != std::string::npos || (m_bAtEnd && m_buffer.size() > m_nStart)) {
      const std::size_t nStop = nEnd != std::string::npos ? nEnd : m_buffer.size();
      ++m_nLine;
      if (m_nLine > m_limits.m_nMaxLines) {
        return Fail(error, "the " + std::string(m_kind.m_pszName) + " has more lines than it may have (" +
                               std::to_string(m_limits.m_nMaxLines) + ")");
      }
      strLine.assign(m_buffer, m_nStart, nStop - m_nStart);
      m_nStart = nEnd != std::string::npos ? nEnd + 1 : m_buffer.size();
      if (!strLine.empty() && strLine.back() == '\r') {
        strLine.pop_back();
      }
      if (const std::size_t nNul = strLine.find('\0'); nNul != std::string::npos) {
        strLine.clear();
        return Fail(error, "binary data (a NUL byte in column " + std::to_string(nNul + 1) + "): a " +
                               m_kind.m_pszName + " is text");
      }
      return EResult::line;
    }
    if (m_bAtEnd) {
      m_eDone = EResult::end;
      m_lastError.Clear();
      error.Clear();
      return EResult::end;
    }
    nScanned = m_buffer.size();
    // Bytes already searched are not searched again: with m_nStart 100 and 150 bytes buffered, 50
    // are kept and the search resumes at 50.
    const std::size_t nKeep = nScanned - m_nStart;
    if (!Fill(error)) {
      return EResult::failed;
    }
    nScanned = nKeep;  // Fill moved the unread part to the front
  }
}
