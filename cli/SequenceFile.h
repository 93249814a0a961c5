// The sample list of `trevora run`: a CSV file of `vial,method` lines, with an optional heading
// line, `#` comments and blank lines, read whole before anything runs. A line that is not a
// sample is an error naming the file and the line. Plain functions and values; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CSequenceSample {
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
  std::string Format() const;
};

// The fields of one CSV line: separated by commas, each trimmed; a field may be in double
// quotes, with "" for a quote inside. False (and the reason) for an unterminated quote or text
// after a closing quote.
bool SplitCsvLine(std::string_view line, std::vector<std::string>& fields, std::string& strReason);

// The samples of the text, in order. False with the first fault; pszFile names the file in it.
bool ParseSequenceText(std::string_view text, const std::string& strFile, std::vector<CSequenceSample>& samples,
                       CSequenceError& error);
// The same for a file; an unreadable file is a fault at line 0.
bool ReadSequenceFile(const std::string& strFile, std::vector<CSequenceSample>& samples, CSequenceError& error);

// One field as CSV writes it: in double quotes when it holds a comma, a quote or a line end.
std::string CsvField(std::string_view text);
