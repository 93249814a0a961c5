#include "simulator/CSimulatorTranscript.h"

#include "simulator/TranscriptJson.h"

#include <cerrno>
#include <chrono>
#include <cstring>

CSimulatorTranscript::~CSimulatorTranscript() { CloseFile(); }

bool CSimulatorTranscript::OpenFile(const std::string& sPath, std::string* pError) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_pFile) {
    std::fclose(m_pFile);
    m_pFile = nullptr;
  }
  // "e": the descriptor must not leak into programs that a test starts.
  m_pFile = std::fopen(sPath.c_str(), "we");
  if (!m_pFile) {
    if (pError) *pError = "cannot open the transcript file " + sPath + ": " + std::strerror(errno);
    return false;
  }
  m_sFilePath = sPath;
  m_sFileError.clear();
  return true;
}

void CSimulatorTranscript::CloseFile() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_pFile) {
    if (std::fclose(m_pFile) != 0 && m_sFileError.empty())
      m_sFileError = "closing the transcript file " + m_sFilePath + ": " + std::strerror(errno);
    m_pFile = nullptr;
  }
}

void CSimulatorTranscript::SetKeeping(bool bKeep) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_bKeeping = bKeep;
}

void CSimulatorTranscript::Add(double dTimeMs, std::string_view sDirection, std::string_view sText) {
  std::unique_lock<std::mutex> lock(m_mutex);
  AddHeld(lock, dTimeMs, sDirection, sText);
}

std::unique_lock<std::mutex> CSimulatorTranscript::Hold() { return std::unique_lock<std::mutex>(m_mutex); }

void CSimulatorTranscript::AddHeld(const std::unique_lock<std::mutex>& /*held*/, double dTimeMs,
                                   std::string_view sDirection, std::string_view sText) {
  if (m_bKeeping) m_vecEntries.push_back({dTimeMs, std::string(sDirection), std::string(sText)});
  if (m_pFile) {
    const std::string sLine = FormatTranscriptJsonLine(dTimeMs, sDirection, sText) + "\n";
    if ((std::fwrite(sLine.data(), 1, sLine.size(), m_pFile) != sLine.size() || std::fflush(m_pFile) != 0) &&
        m_sFileError.empty())
      m_sFileError = "writing the transcript file " + m_sFilePath + ": " + std::strerror(errno);
  }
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
