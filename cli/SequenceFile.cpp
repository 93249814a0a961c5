/*
 * Turns a CSV sample list into checked samples, and quotes single values for CSV output.
 * ReadSequenceFile takes the file into memory and hands the text to ParseSequenceText, which cuts
 * it into lines, has SplitCsvLine part each one that holds data, and checks vial and method. The
 * first fault ends the work: the call returns false and the CSequenceError says where and why.
 * Nothing is kept between calls; samples and faults go into the caller's objects.
 */
#include "cli/SequenceFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/TextFormat.h"

namespace {
// A sample list is a few hundred lines; anything near this is not one.
constexpr std::size_t kMaxSequenceBytes = std::size_t{16} << 20;
}  // namespace

std::string CSequenceError::Format() const {
  std::string strText = m_strFile;
  // Lines count from 1, which leaves 0 free for a fault of the whole file: "list.csv:3: ..."
  // against "list.csv: ...".
  if (m_nLine > 0) {
    strText += ":" + std::to_string(m_nLine);
  }
  return strText + ": " + m_strReason;
}

bool SplitCsvLine(std::string_view line, std::vector<std::string>& fields, std::string& strReason) {
  fields.clear();
  std::size_t i = 0;
  for (;;) {
    std::string strField;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
      ++i;
    }
    if (i < line.size() && line[i] == '"') {
      const std::size_t nOpen = i;
      ++i;
      bool bClosed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          // This test comes before the one for the closing quote, since a doubled quote would
          // otherwise end the field at its first half.
          if (i + 1 < line.size() && line[i + 1] == '"') {
            strField += '"';
            i += 2;
            continue;
          }
          ++i;
          bClosed = true;
          break;
        }
        strField += line[i++];
      }
      if (!bClosed) {
        strReason = "the quote opened in column " + std::to_string(nOpen + 1) + " is not closed";
        return false;
      }
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
        ++i;
      }
      if (i < line.size() && line[i] != ',') {
        strReason = "text after the closing quote in column " + std::to_string(i + 1);
        return false;
      }
    } else {
      // A quote that does not open the field is an ordinary character here: a"b stays as it is.
      const std::size_t nComma = line.find(',', i);
      strField = Trim(line.substr(i, nComma == std::string_view::npos ? std::string_view::npos : nComma - i));
      i = nComma == std::string_view::npos ? line.size() : nComma;
    }
    fields.push_back(strField);
    if (i >= line.size()) {
      return true;
    }
    // After a comma there is always one more field, even at the end of the line: "62," gives "62"
    // and an empty field, so the caller can say that the method is missing.
    ++i;  // the comma
  }
}

bool ParseSequenceText(std::string_view text, const std::string& strFile, std::vector<CSequenceSample>& samples,
                       CSequenceError& error) {
  samples.clear();
  error = CSequenceError{strFile, 0, std::string()};
  // Empties samples as well, so that a caller never gets the part of a list that came before the
  // fault.
  auto fail = [&](int nLine, std::string strReason) {
    error.m_nLine = nLine;
    error.m_strReason = std::move(strReason);
    samples.clear();
    return false;
  };
  if (text.find('\0') != std::string_view::npos) {
    return fail(0, "not a text file (it holds a NUL byte)");
  }
  // Left in place, the mark would stick to the first field, and a heading would no longer compare
  // equal to "vial".
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);  // the byte order mark some spreadsheets write
  }
  int nLine = 0;
  bool bFirstData = true;
  std::size_t nStart = 0;
  // Both ends are included: after a final line feed nStart equals the size and one empty line is
  // read, then size + 1 ends the loop. Lines are cut before quotes are looked at, so a quoted
  // field cannot run over a line end.
  while (nStart <= text.size()) {
    const std::size_t nEnd = text.find('\n', nStart);
    std::string_view line =
        text.substr(nStart, nEnd == std::string_view::npos ? std::string_view::npos : nEnd - nStart);
    nStart = nEnd == std::string_view::npos ? text.size() + 1 : nEnd + 1;
    ++nLine;
    const std::string strTrimmed = Trim(line);
    if (strTrimmed.empty() || strTrimmed.front() == '#') {
      continue;
    }
    std::vector<std::string> fields;
    std::string strReason;
    if (!SplitCsvLine(strTrimmed, fields, strReason)) {
      return fail(nLine, strReason);
    }
    // Only the first line with data may be the heading, in upper or lower case. A second one
    // further down fails as a vial that is not a number.
    if (bFirstData && fields.size() == 2 && ToLower(fields[0]) == "vial" && ToLower(fields[1]) == "method") {
      bFirstData = false;
      continue;
    }
    bFirstData = false;
    if (fields.size() != 2) {
      return fail(nLine, "expected two fields, vial,method; found " + std::to_string(fields.size()) + ": " +
                             ReadableLine(strTrimmed));
    }
    CSequenceSample sample;
    sample.m_nLine = nLine;
    sample.m_strVial = fields[0];
    sample.m_strMethod = fields[1];
    if (sample.m_strVial.empty()) {
      return fail(nLine, "the vial is missing (expected vial,method)");
    }
    // Only the lower bound is checked here; there is no upper limit for the vial at this point.
    if (!ParseInteger(sample.m_strVial, sample.m_nVial) || sample.m_nVial < 0) {
      return fail(nLine, "the vial \"" + ReadableLine(sample.m_strVial) + "\" is not a whole number of 0 or more");
    }
    if (sample.m_strMethod.empty()) {
      return fail(nLine, "the method is missing (expected vial,method)");
    }
    samples.push_back(std::move(sample));
  }
  if (samples.empty()) {
    return fail(0, "holds no samples (one line a sample: vial,method)");
  }
  return true;
}

bool ReadSequenceFile(const std::string& strFile, std::vector<CSequenceSample>& samples, CSequenceError& error) {
  std::error_code fsError;
  const auto status = std::filesystem::status(strFile, fsError);
  // Stops a directory or a device before it is opened. A path that does not exist passes, so that
  // the open below can report the system's reason.
  if (!fsError && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    error = CSequenceError{strFile, 0, "not a file (a sample list is a CSV file of vial,method lines)"};
    return false;
  }
  std::ifstream file(strFile, std::ios::binary);
  if (!file) {
    error = CSequenceError{strFile, 0, std::string("cannot open the sample list: ") + std::strerror(errno)};
    return false;
  }
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) {
    error = CSequenceError{strFile, 0, "cannot read the sample list"};
    return false;
  }
  const std::string strText = text.str();
  // The limit is 16 * 1,048,576 = 16,777,216 bytes; a file of exactly that size still passes.
  if (strText.size() > kMaxSequenceBytes) {
    error = CSequenceError{strFile, 0, "too large for a sample list (" + std::to_string(strText.size()) + " bytes)"};
    return false;
  }
  return ParseSequenceText(strText, strFile, samples, error);
}

std::string CsvField(std::string_view text) {
  // Blanks at either end also call for quotes, because SplitCsvLine trims a field without them. A
  // text like a "b" becomes "a ""b""".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos && Trim(text) == text) {
    return std::string(text);
  }
  std::string strOut = "\"";
  for (char c : text) {
    strOut += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  return strOut + "\"";
}
