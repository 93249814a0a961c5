// The simulated TX-500's record of its line: every line received and every answer or other bytes
// sent, kept in memory for tests and, when a file is named, written as JSON lines (TranscriptJson.h).
// Owned by CSimulatedSampler; every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct CTranscriptEntry {
  double m_dTimeMs = 0.0;    // since the simulator started, on the monotonic clock
  std::string m_sDirection;  // "rx": received from the module, "tx": sent to it
  std::string m_sText;       // the raw bytes, line ends included
};

class CSimulatorTranscript {
 public:
  CSimulatorTranscript() = default;
  ~CSimulatorTranscript();
  CSimulatorTranscript(const CSimulatorTranscript&) = delete;
  CSimulatorTranscript& operator=(const CSimulatorTranscript&) = delete;

  // Starts a new file at sPath (emptied if it exists); every later entry goes to it too, written
  // line by line so that a reader sees what happened up to a crash. A FIFO that no process reads
  // is refused at once, not waited on. After the first write that fails the file is cut back to
  // its last whole line and written no more (GetFileError says so).
  bool OpenFile(const std::string& sPath, std::string* pError);
  void CloseFile();
  // Whether entries and received lines stay in memory (from the start: yes).
  void SetKeeping(bool bKeep);

  void Add(double dTimeMs, std::string_view sDirection, std::string_view sText);

  // Holds the transcript while the line thread writes the bytes that complete an entry and
  // then records it with AddHeld: whoever has seen those bytes on the line and then asks for
  // the transcript finds the entry in it.
  std::unique_lock<std::mutex> Hold();
  void AddHeld(const std::unique_lock<std::mutex>& held, double dTimeMs, std::string_view sDirection,
               std::string_view sText);
  // A command line as received, without its carriage return; also wakes WaitForReceivedLines.
  void AddReceivedLine(std::string_view sLine);

  std::vector<CTranscriptEntry> GetEntries() const;
  std::vector<std::string> GetReceivedLines() const;
  // True once at least nLines lines were received since the last Clear, false after nTimeoutMs.
  bool WaitForReceivedLines(std::size_t nLines, int nTimeoutMs) const;
  // Forgets entries and received lines; the file keeps what was written.
  void Clear();

  // The first failure to write the file, empty while there was none.
  std::string GetFileError() const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_cvLines;
  std::vector<CTranscriptEntry> m_vecEntries;
  std::vector<std::string> m_vecReceivedLines;
  bool m_bKeeping = true;
  // Writes one line to the file whole; on a failure cuts the file back, closes it, keeps the error.
  void WriteFileLine(std::string_view sLine);

  int m_nFileFd = -1;
  std::uint64_t m_nFileBytes = 0;  // the whole lines written so far, in bytes
  std::uint64_t m_nFileLines = 0;  // and in lines
  std::string m_sFilePath;
  std::string m_sFileError;
};
