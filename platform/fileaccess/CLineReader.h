// A text file read as a stream of lines (a sample list of any length): memory stays that of one
// line, whatever the file's size. Lines and their length are bounded, a NUL byte is refused, and
// every fault names the file and the line. One thread at a time may use an object.
#pragma once

#include <cstddef>
#include <string>

#include "platform/fileaccess/CFileAccessError.h"
#include "platform/fileaccess/InputFile.h"
#include "platform/mfc/AfxTypes.h"

struct CLineLimits {
  std::size_t m_nMaxLineBytes;  // a line's length without its line end
  std::size_t m_nMaxLines;      // every line counts, blank lines and comments too
};

// A sample list names a vial and a method a line; 4 KiB is far beyond any real line. Ten
// million lines is years of a sampler's work (a sampler holds at most 10000 vials).
inline constexpr CLineLimits kSampleListLines{4096, 10'000'000};

class TREVORA_EXPORT CLineReader {
 public:
  enum class EResult { line, end, failed };

  explicit CLineReader(const CLineLimits& limits = kSampleListLines, const CInputKind& kind = kSampleListInput);

  // Opens the file through the input guard (a regular file, never blocking).
  bool Open(const std::string& strPath, CFileAccessError& error);

  // The next line, without its "\n" or "\r\n". end after the last line (a last line without a
  // line end is a line); failed with the reason, at the line, when a limit is passed, the line
  // holds a NUL byte or the system refuses. After end or failed, every call gives the same.
  EResult ReadLine(std::string& strLine, CFileAccessError& error);

  // The number of the line last read, from 1; 0 before the first.
  std::size_t GetLineNumber() const { return m_nLine; }
  const std::string& GetPath() const { return m_file.GetPath(); }

 private:
  EResult Fail(CFileAccessError& error, const std::string& strReason);
  bool Fill(CFileAccessError& error);

  CLineLimits m_limits;
  CInputKind m_kind;
  CInputFile m_file;
  std::string m_buffer;
  std::size_t m_nStart = 0;
  std::size_t m_nLine = 0;
  bool m_bAtEnd = false;
  EResult m_eDone = EResult::line;  // end or failed once the reader has stopped
  CFileAccessError m_lastError;
};
