#include "simulator/CSimulatorTranscript.h"

#include "simulator/TranscriptJson.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

CSimulatorTranscript::~CSimulatorTranscript() { CloseFile(); }

bool CSimulatorTranscript::OpenFile(const std::string& sPath, std::string* pError) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_nFileFd >= 0) {
    ::close(m_nFileFd);
    m_nFileFd = -1;
  }
  // Without blocking: a FIFO that no process reads gives ENXIO at once. Opened blocking, the
  // program would wait in open(2) before it prints its path, deaf to SIGINT and SIGTERM, which
  // it has already routed to its signalfd. CLOEXEC: not into programs that a test starts.
  const int nFd = ::open(sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (nFd < 0) {
    const int nError = errno;
    if (pError)
      *pError = "cannot open the transcript file " + sPath + ": " +
                (nError == ENXIO ? std::string("it is a FIFO (a named pipe) that no process reads")
                                 : std::string(std::strerror(nError)));
    return false;
  }
  // Each line is then written whole, however long the reader of a FIFO takes.
  const int nFlags = ::fcntl(nFd, F_GETFL);
  if (nFlags >= 0) ::fcntl(nFd, F_SETFL, nFlags & ~O_NONBLOCK);
  m_nFileFd = nFd;
  m_nFileBytes = 0;
  m_nFileLines = 0;
  m_sFilePath = sPath;
  m_sFileError.clear();
  return true;
}

void CSimulatorTranscript::CloseFile() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_nFileFd >= 0) {
    if (::close(m_nFileFd) != 0 && m_sFileError.empty())
      m_sFileError = "closing the transcript file " + m_sFilePath + ": " + std::strerror(errno);
    m_nFileFd = -1;
  }
}

void CSimulatorTranscript::SetKeeping(bool bKeep) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bKeeping = bKeep;
}

void CSimulatorTranscript::WriteFileLine(std::string_view sLine) {
  std::size_t nDone = 0;
  while (nDone < sLine.size()) {
    const ssize_t nWritten = ::write(m_nFileFd, sLine.data() + nDone, sLine.size() - nDone);
    if (nWritten > 0) {
      nDone += static_cast<std::size_t>(nWritten);
      continue;
    }
    if (nWritten < 0 && errno == EINTR) continue;
    const int nError = nWritten < 0 ? errno : ENOSPC;
    // A line cut where the disk filled up is taken back, and nothing later goes after it: the
    // file ends with its last whole line, and no entry is missing from the middle of it.
    [[maybe_unused]] const int nCut = nDone > 0 ? ::ftruncate(m_nFileFd, static_cast<off_t>(m_nFileBytes)) : 0;
    ::close(m_nFileFd);
    m_nFileFd = -1;
    if (m_sFileError.empty())
      m_sFileError = "writing the transcript file " + m_sFilePath + ": " + std::strerror(nError) +
                     "; it keeps its first " + std::to_string(m_nFileLines) + " entries and takes no more";
    return;
  }
  m_nFileBytes += sLine.size();
  ++m_nFileLines;
}

void CSimulatorTranscript::Add(double dTimeMs, std::string_view sDirection, std::string_view sText) {
  std::unique_lock<std::mutex> lock(m_mutex);
  AddHeld(lock, dTimeMs, sDirection, sText);
}

std::unique_lock<std::mutex> CSimulatorTranscript::Hold() { return std::unique_lock<std::mutex>(m_mutex); }

void CSimulatorTranscript::AddHeld(const std::unique_lock<std::mutex>& /*held*/, double dTimeMs,
                                   std::string_view sDirection, std::string_view sText) {
  if (m_bKeeping) m_vecEntries.push_back({dTimeMs, std::string(sDirection), std::string(sText)});
  if (m_nFileFd >= 0) WriteFileLine(FormatTranscriptJsonLine(dTimeMs, sDirection, sText) + "\n");
}

void CSimulatorTranscript::AddReceivedLine(std::string_view sLine) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bKeeping) return;
    m_vecReceivedLines.emplace_back(sLine);
  }
  m_cvLines.notify_all();
}

std::vector<CTranscriptEntry> CSimulatorTranscript::GetEntries() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_vecEntries;
}

std::vector<std::string> CSimulatorTranscript::GetReceivedLines() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_vecReceivedLines;
}

bool CSimulatorTranscript::WaitForReceivedLines(std::size_t nLines, int nTimeoutMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_cvLines.wait_for(lock, std::chrono::milliseconds(nTimeoutMs > 0 ? nTimeoutMs : 0),
                            [&] { return m_vecReceivedLines.size() >= nLines; });
}

void CSimulatorTranscript::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_vecEntries.clear();
  m_vecReceivedLines.clear();
}

std::string CSimulatorTranscript::GetFileError() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sFileError;
}
