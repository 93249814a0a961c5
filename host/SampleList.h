// The sample list of a run: a CSV file of `vial,method` lines, with an optional heading line,
// `#` comments and blank lines, read as a stream (one line in memory at a time, with a bound on
// the line's length and on the number of samples), and the results file a run writes row by
// row. A line that is not a sample is an error naming the file and the line. Readers and writers
// are owned by their caller and used from one thread at a time; the functions may be called from
// any thread.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/HostExport.h"
#include "host/HostOutcome.h"

struct CSequenceSample {
  int m_nSample = 0;      // from 1, in the list
  int m_nLine = 0;        // from 1, in the file
  std::string m_strVial;  // as written (a whole number of 0 or more)
  int m_nVial = 0;
  std::string m_strMethod;  // the method name, as written (blanks around it removed)
};

struct CSequenceError {
  std::string m_strFile;
  int m_nLine = 0;  // 0 when the file itself is at fault
  std::string m_strReason;

  // "file:line: reason", or "file: reason".
  TREVORA_HOST_API std::string Format() const;
};

// Bounds of a sample list: a line longer than this is not a sample ...
inline constexpr std::size_t kMaxSampleLineBytes = 4096;
// ... and a list of more samples than this is not one a sampler runs.
inline constexpr int kMaxSamples = 10'000'000;

// The fields of one CSV line: separated by commas, each trimmed; a field may be in double
// quotes, with "" for a quote inside. False (and the reason) for an unterminated quote or text
// after a closing quote.
TREVORA_HOST_API bool SplitCsvLine(std::string_view line, std::vector<std::string>& fields, std::string& strReason);

// A name of a method or a sample as the program takes it: not empty, no control characters.
// Empty when the name will do, else what is wrong with it ("holds a control character (\x1B)").
TREVORA_HOST_API std::string CheckName(std::string_view name);

// Reads the samples of a list one at a time.
class TREVORA_HOST_API CSampleListReader {
 public:
  // False with the reason when the file is not a regular file or does not open.
  bool Open(const std::string& strFile, CSequenceError& error);
  // The next sample. False at the end (error's reason empty; a list without samples is a fault)
  // and at the first fault (error's reason says it, with the line).
  bool Next(CSequenceSample& sample, CSequenceError& error);
  const std::string& GetFile() const { return m_strFile; }

 private:
  bool Fail(CSequenceError& error, int nLine, std::string strReason);

  std::ifstream m_file;
  std::string m_strFile;
  int m_nLine = 0;
  int m_nSamples = 0;
  bool m_bFirstData = true;
  bool m_bFailed = false;
};

// The samples of the text, in order, as a reader reads them from a file. False with the first
// fault; strFile names the file in it.
TREVORA_HOST_API bool ParseSequenceText(std::string_view text, const std::string& strFile,
                                        std::vector<CSequenceSample>& samples, CSequenceError& error);
// The whole list of a file (for small lists and tests; a run reads with CSampleListReader).
TREVORA_HOST_API bool ReadSequenceFile(const std::string& strFile, std::vector<CSequenceSample>& samples,
                                       CSequenceError& error);

// One field as CSV writes it: in double quotes when it holds a comma, a quote or a line end.
TREVORA_HOST_API std::string CsvField(std::string_view text);

// The results of a run as CSV, a row a sample, each row written as its sample ends, whole or
// not at all (a row cut off by a full disk is taken back out of the file):
// sample,vial,method,result,time_s,line,command,answer (result as HostOutcomeName gives it;
// command and answer name the refused command).
class TREVORA_HOST_API CSampleResultsFile {
 public:
  CSampleResultsFile() = default;
  ~CSampleResultsFile();
  CSampleResultsFile(const CSampleResultsFile&) = delete;
  CSampleResultsFile& operator=(const CSampleResultsFile&) = delete;

  // Opens the file for writing, creating it when there is none. CHostError(Output) when it
  // cannot, or when the file is one of inputs (the same file, through links too). A file there
  // already (last night's results) is emptied only by the first row or by Close: a run that never
  // begins (Ctrl-C while the list is checked, a port that does not open) leaves it as it was, and
  // removes the one it made.
  void Open(const std::string& strFile, const std::vector<std::string>& inputs = {});
  // One row, flushed to the file and synced to the disk. CHostError(Output) with the system's reason (ENOSPC, ...), or
  // when the file was removed since it was opened (rows written then would be lost).
  void Write(const CSequenceSample& sample, const CHostOutcome& outcome);
  // Closes it, with the heading alone when no row was written; CHostError(Output) when the last
  // bytes cannot be written or the file was removed.
  void Close();
  bool IsOpen() const { return m_pFile != nullptr; }
  const std::string& GetFile() const { return m_strFile; }

  static constexpr const char* kHeading = "sample,vial,method,result,time_s,line,command,answer";

 private:
  void WriteText(const std::string& strText);
  void ThrowIfRemoved();

  std::FILE* m_pFile = nullptr;
  std::string m_strFile;
  bool m_bCreated = false;  // there was no file of that name before Open
  bool m_bBegun = false;    // emptied, and the heading written
};
