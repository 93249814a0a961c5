/*
 * Reads sample lists of vial,method lines and writes a run's results as CSV. ParseSampleLine
 * judges one line for both readers: CSampleListReader, which takes a file one sample at a time,
 * and ParseSequenceText, which takes text in memory; ReadSequenceFile drains the former into a
 * vector. The first fault ends the reading, and the reader tells a fault from the plain end of the
 * list by a reason that is not empty. CSampleResultsFile is opened before the run but empties the
 * file only at its first write, and a failed write closes it.
 */
#include "host/SampleList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "host/HostError.h"
#include "platform/fileaccess/InputFile.h"
#include "platform/fileaccess/OutputFile.h"
#include "host/TextFormat.h"

std::string CSequenceError::Format() const {
  std::string strText = m_strFile;
  if (m_nLine > 0) {
    strText += ":" + std::to_string(m_nLine);
  }
  return strText + ": " + m_strReason;
}

// Each round of the loop takes one field and stops at its comma or at the end of the line. An
// empty line gives one empty field, and "5," gives two, the second empty, because the round after
// the comma still adds one. On false, fields holds those read before the fault. Columns in the
// reasons count from 1 in the line as passed.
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
          // A doubled quote inside quotes stands for one quote and does not close the field:
          // "a""b" is read as a"b.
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
      // After the closing quote and its blanks only a comma or the end may follow, so "a"b is a
      // fault and not silently joined.
      if (i < line.size() && line[i] != ',') {
        strReason = "text after the closing quote in column " + std::to_string(i + 1);
        return false;
      }
    } else {
      const std::size_t nComma = line.find(',', i);
      // Only an unquoted field is trimmed; blanks inside quotes are kept, which CsvField relies
      // on.
      strField = Trim(line.substr(i, nComma == std::string_view::npos ? std::string_view::npos : nComma - i));
      i = nComma == std::string_view::npos ? line.size() : nComma;
    }
    fields.push_back(strField);
    if (i >= line.size()) {
      return true;
    }
    ++i;  // the comma
  }
}

namespace {

enum class ELineKind { Skip, Sample, Fault };

// One line of a list: a sample, a line to pass over (blank, comment, the heading), or a fault.
ELineKind ParseSampleLine(std::string_view line, int nLine, bool& bFirstData, CSequenceSample& sample,
                          std::string& strReason) {
  if (line.find('\0') != std::string_view::npos) {
    strReason = "not a text file (the line holds a NUL byte)";
    return ELineKind::Fault;
  }
  // Must come before the trimming and the tests on the first character, or a marked first line
  // that is a comment or the heading would not be recognised.
  if (nLine == 1 && line.size() >= 3 && line.substr(0, 3) == "\xEF\xBB\xBF") {
    line.remove_prefix(3);  // the byte order mark some spreadsheets write
  }
  const std::string strTrimmed = Trim(line);
  if (strTrimmed.empty() || strTrimmed.front() == '#') {
    return ELineKind::Skip;
  }
  std::vector<std::string> fields;
  if (!SplitCsvLine(strTrimmed, fields, strReason)) {
    return ELineKind::Fault;
  }
  // The heading counts only as the first line that is neither blank nor a comment, in any letter
  // case. The same words further down are read as a sample and fail on the vial.
  if (bFirstData && fields.size() == 2 && ToLower(fields[0]) == "vial" && ToLower(fields[1]) == "method") {
    bFirstData = false;
    return ELineKind::Skip;
  }
  bFirstData = false;
  if (fields.size() != 2) {
    strReason =
        "expected two fields, vial,method; found " + std::to_string(fields.size()) + ": " + ReadableLine(strTrimmed);
    return ELineKind::Fault;
  }
  sample.m_nLine = nLine;
  sample.m_strVial = fields[0];
  sample.m_strMethod = fields[1];
  if (sample.m_strVial.empty()) {
    strReason = "the vial is missing (expected vial,method)";
    return ELineKind::Fault;
  }
  // Vial 0 passes: it is the injection that visits no vial. The text is kept beside the number,
  // and the results show it as the list wrote it.
  if (!ParseInteger(sample.m_strVial, sample.m_nVial) || sample.m_nVial < 0) {
    strReason = "the vial " + QuotedArgument(ReadableLine(sample.m_strVial)) + " is not a whole number of 0 or more";
    return ELineKind::Fault;
  }
  if (sample.m_strMethod.empty()) {
    strReason = "the method is missing (expected vial,method)";
    return ELineKind::Fault;
  }
  const std::string strNameFault = CheckName(sample.m_strMethod);
  if (!strNameFault.empty()) {
    strReason = "the method name \"" + ReadableLine(sample.m_strMethod) + "\" " + strNameFault;
    return ELineKind::Fault;
  }
  return ELineKind::Sample;
}

}  // namespace

// Returns a phrase to follow the quoted name, such as "is empty", or an empty string when the name
// passes.
std::string CheckName(std::string_view name) {
  if (name.empty()) {
    return "is empty";
  }
  for (const char c : name) {
    // Without the cast, a platform with signed char would see bytes from 0x80 up as negative and
    // take them for control characters; as it is, UTF-8 names pass. A tab is refused and shown as
    // \x09.
    const unsigned char uc = static_cast<unsigned char>(c);
    if (uc < 0x20 || uc == 0x7f) {
      char szByte[8];
      std::snprintf(szByte, sizeof szByte, "\\x%02X", uc);
      return std::string("holds a control character (") + szByte + ")";
    }
  }
  return std::string();
}

// Returns false so that callers can return it directly. Once m_bFailed is set, Next gives false at
// once and leaves error alone, so the first reason stands until Open is called again.
bool CSampleListReader::Fail(CSequenceError& error, int nLine, std::string strReason) {
  error = CSequenceError{m_strFile, nLine, std::move(strReason)};
  m_bFailed = true;
  return false;
}

bool CSampleListReader::Open(const std::string& strFile, CSequenceError& error) {
  m_strFile = strFile;
  m_nLine = 0;
  m_nSamples = 0;
  m_bFirstData = true;
  m_bFailed = false;
  {
    // Through the input guard first: a FIFO, a device or a folder is refused at once, saying
    // which, and never waited on.
    CInputFile guard;
    CFileAccessError guardError;
    if (!guard.Open(strFile, kSampleListInput, guardError)) {
      return Fail(error, 0, guardError.m_strReason);
    }
  }
  m_file.open(strFile, std::ios::binary);
  if (!m_file) {
    return Fail(error, 0, std::string("cannot open the sample list: ") + std::strerror(errno));
  }
  // An empty reason means no fault so far; ReadSequenceFile tests the reason after its loop.
  error = CSequenceError{strFile, 0, std::string()};
  return true;
}

// True gives the next sample. False with an empty reason is the end of the list, and false with a
// reason is a fault. The caller's sample is written only on success, since each line is parsed
// into a local one.
bool CSampleListReader::Next(CSequenceSample& sample, CSequenceError& error) {
  if (m_bFailed || !m_file.is_open()) {
    return false;
  }
  std::string strLine;
  for (;;) {
    strLine.clear();
    // Read by hand up to the bound, so that a file of one endless line cannot take the memory.
    bool bAny = false;
    for (int c; (c = m_file.get()) != std::char_traits<char>::eof();) {
      bAny = true;
      if (c == '\n') {
        break;
      }
      // Tested before the byte is added and after the newline test, so a line of exactly
      // kMaxSampleLineBytes passes and one byte more fails. m_nLine still counts the line before,
      // hence the + 1.
      if (strLine.size() >= kMaxSampleLineBytes) {
        return Fail(error, m_nLine + 1,
                    "the line is longer than " + std::to_string(kMaxSampleLineBytes) + " bytes: not a sample");
      }
      strLine += static_cast<char>(c);
    }
    // Comes before the end test: a read error also ends the loop above, and would otherwise pass
    // for the end of the list or for a whole line.
    if (m_file.bad()) {
      return Fail(error, m_nLine + 1, "cannot read the sample list");
    }
    // Not one byte was read, not even a newline, so this is the end. A last line without a newline
    // has set bAny and is still parsed, and a file that ends in a newline yields no extra empty
    // line.
    if (!bAny) {
      if (m_nSamples == 0) {
        return Fail(error, 0, "holds no samples (one line a sample: vial,method)");
      }
      error = CSequenceError{m_strFile, 0, std::string()};
      return false;
    }
    ++m_nLine;
    std::string strReason;
    CSequenceSample next;
    switch (ParseSampleLine(strLine, m_nLine, m_bFirstData, next, strReason)) {
      case ELineKind::Skip:
        continue;
      case ELineKind::Fault:
        return Fail(error, m_nLine, strReason);
      case ELineKind::Sample:
        break;
    }
    // Only a line that parsed as a sample gets here, so comments and blank lines after the last
    // allowed sample do no harm.
    if (m_nSamples >= kMaxSamples) {
      return Fail(error, m_nLine, "more than " + std::to_string(kMaxSamples) + " samples: not a list a sampler runs");
    }
    next.m_nSample = ++m_nSamples;
    sample = std::move(next);
    return true;
  }
}

// Follows the same rules as CSampleListReader but on text in memory; strFile only labels the
// errors. The result is all or nothing: a fault on any line empties samples, even if earlier lines
// were good.
bool ParseSequenceText(std::string_view text, const std::string& strFile, std::vector<CSequenceSample>& samples,
                       CSequenceError& error) {
  samples.clear();
  error = CSequenceError{strFile, 0, std::string()};
  int nLine = 0;
  bool bFirstData = true;
  std::size_t nStart = 0;
  while (nStart < text.size()) {
    const std::size_t nEnd = text.find('\n', nStart);
    const std::string_view line =
        text.substr(nStart, nEnd == std::string_view::npos ? std::string_view::npos : nEnd - nStart);
    // A newline at the very end brings nStart to the size and ends the loop, so no empty line is
    // counted after it.
    nStart = nEnd == std::string_view::npos ? text.size() : nEnd + 1;
    ++nLine;
    CSequenceSample sample;
    std::string strReason;
    switch (ParseSampleLine(line, nLine, bFirstData, sample, strReason)) {
      case ELineKind::Skip:
        continue;
      case ELineKind::Fault:
        error.m_nLine = nLine;
        error.m_strReason = strReason;
        samples.clear();
        return false;
      case ELineKind::Sample:
        break;
    }
    sample.m_nSample = static_cast<int>(samples.size()) + 1;
    samples.push_back(std::move(sample));
  }
  if (samples.empty()) {
    error.m_strReason = "holds no samples (one line a sample: vial,method)";
    return false;
  }
  return true;
}

bool ReadSequenceFile(const std::string& strFile, std::vector<CSequenceSample>& samples, CSequenceError& error) {
  samples.clear();
  CSampleListReader reader;
  if (!reader.Open(strFile, error)) {
    return false;
  }
  CSequenceSample sample;
  while (reader.Next(sample, error)) {
    samples.push_back(sample);
  }
  // Next returned false for the end or for a fault, and only a fault carries a reason. The samples
  // gathered before it are dropped, so a caller never gets part of a list.
  if (!error.m_strReason.empty()) {
    samples.clear();
    return false;
  }
  return true;
}

// Quotes only where SplitCsvLine would otherwise read something else: a comma, a quote, a line
// break, or blanks at the ends, which it trims from unquoted fields. So a"b becomes "a""b", and 12
// stays 12.
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos && Trim(text) == text) {
    return std::string(text);
  }
  std::string strOut = "\"";
  for (char c : text) {
    strOut += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  return strOut + "\"";
}

CSampleResultsFile::~CSampleResultsFile() {
  // Null after Close or after an error that closed the file: nothing is left to do, and the file
  // stays as it is.
  if (m_pFile == nullptr) {
    return;
  }
  // A run that never began: the file made for it goes again (while it is still the one made).
  struct stat opened {};
  struct stat named {};
  // Removes the file only if Open created it, no write began, and the name still leads to the open
  // file by device and inode. A file put in its place since, or one that is no longer empty, is
  // kept.
  if (m_bCreated && !m_bBegun && ::fstat(::fileno(m_pFile), &opened) == 0 && ::stat(m_strFile.c_str(), &named) == 0 &&
      opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && named.st_size == 0) {
    ::unlink(m_strFile.c_str());
  }
  std::fclose(m_pFile);
}

// Fails before the run starts if the results cannot be written. Without O_TRUNC the old contents
// survive until WriteText begins, so a run that stops before its first row loses no earlier
// results.
void CSampleResultsFile::Open(const std::string& strFile, const std::vector<std::string>& inputs) {
  m_strFile = strFile;
  // Before anything empties it: the results never go over the list, a method or the registry.
  CFileAccessError guard;
  if (!CheckOutputIsNotInput(strFile, inputs, guard)) {
    throw CHostError(EHostError::Output, "cannot write the results to " + strFile + ": " + guard.m_strReason);
  }
  // Without blocking: a FIFO that no process reads is refused at once (ENXIO), not waited on.
  // Not emptied yet: that waits for the run's first row.
  struct stat before {};
  // Has to be asked before the open below, whose O_CREAT would make the file exist in any case.
  m_bCreated = ::stat(strFile.c_str(), &before) != 0 && errno == ENOENT;
  m_bBegun = false;
  const int fd = ::open(strFile.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    // Saved at once, because building the message may change errno.
    const int nError = errno;
    throw CHostError(EHostError::Output,
                     "cannot write the results to " + strFile + ": " +
                         (nError == ENXIO ? std::string("it is a FIFO (a named pipe) that no process reads")
                                          : std::string(std::strerror(nError))));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // On success the stream owns the descriptor and fclose closes both; on failure the descriptor is
  // still ours to close.
  m_pFile = ::fdopen(fd, "wb");
  if (m_pFile == nullptr) {
    const int nError = errno;
    ::close(fd);
    throw CHostError(EHostError::Output, "cannot write the results to " + strFile + ": " + std::strerror(nError));
  }
  // Each row goes to the file whole or not at all: nothing waits in a buffer.
  std::setvbuf(m_pFile, nullptr, _IONBF, 0);
}

void CSampleResultsFile::ThrowIfRemoved() {
  // A file removed during the run (it, or its folder) takes the rows and keeps none of them.
  struct stat status {};
  // The open file is asked, not the name: a link count of 0 means that no folder holds it any
  // more. The stream is closed and set to null before the throw, so later writes do nothing and
  // the destructor leaves it alone.
  if (::fstat(::fileno(m_pFile), &status) == 0 && status.st_nlink == 0) {
    std::fclose(m_pFile);
    m_pFile = nullptr;
    throw CHostError(EHostError::Output, "cannot write the results to " + m_strFile +
                                             ": the file was removed during the run (it, or its folder)");
  }
}

// The first call empties the file and puts the heading in front of its text, in the same write.
// After an error m_pFile is null, and further calls return without writing or throwing.
void CSampleResultsFile::WriteText(const std::string& strText) {
  if (m_pFile == nullptr) {
    return;
  }
  ThrowIfRemoved();
  std::string strHeading;
  if (!m_bBegun) {
    // The run has begun: what the file held before goes now (a pipe or a terminal has nothing to
    // empty, EINVAL).
    m_bBegun = true;
    // Nothing has been written through this stream yet, so its position is still 0 and the heading
    // lands at the start of the emptied file.
    if (::ftruncate(::fileno(m_pFile), 0) != 0 && errno != EINVAL) {
      const int nError = errno;
      std::fclose(m_pFile);
      m_pFile = nullptr;
      throw CHostError(EHostError::Output, "cannot write the results to " + m_strFile + ": " + std::strerror(nError));
    }
    strHeading = std::string(kHeading) + "\n";
  }
  const std::string strAll = strHeading + strText;
  // Where this row starts, for taking it back; -1 on a pipe, which has no position and so is not
  // cut. If 120 bytes are in place and a 40-byte row stops after 15, the file goes back to 120.
  const long nBefore = std::ftell(m_pFile);
  // Cleared after ftell, which sets errno on a pipe. A value still 0 after a failure then means
  // that no cause was given, and the message says "a write failed".
  errno = 0;
  // On the disk before the next sample begins, so that a power cut keeps every row done too (a
  // pipe or a terminal cannot be synced, EINVAL: what was written has gone to its reader).
  if (std::fwrite(strAll.data(), 1, strAll.size(), m_pFile) != strAll.size() || std::fflush(m_pFile) != 0 ||
      (::fdatasync(::fileno(m_pFile)) != 0 && errno != EINVAL && errno != EROFS)) {
    // Saved before fclose and the resize, either of which may change it; the message must give the
    // reason the write failed.
    const int nError = errno;
    std::fclose(m_pFile);
    m_pFile = nullptr;
    // A row cut off where the disk filled up is taken back: the file ends with the last whole row.
    if (nBefore >= 0) {
      std::error_code error;
      // A failure to shorten the file is ignored, since the write error thrown below is the one to
      // report.
      std::filesystem::resize_file(m_strFile, static_cast<std::uintmax_t>(nBefore), error);
    }
    throw CHostError(EHostError::Output, "cannot write the results to " + m_strFile + ": " +
                                             (nError != 0 ? std::strerror(nError) : "a write failed"));
  }
}

void CSampleResultsFile::Write(const CSequenceSample& sample, const CHostOutcome& outcome) {
  // A sample that was not reached, or whose method did not load, sent nothing, so its seconds
  // field stays empty instead of showing 0.00.
  const bool bRan = outcome.m_eOutcome != EHostOutcome::NotRun && outcome.m_eOutcome != EHostOutcome::NotLoaded;
  WriteText(std::to_string(sample.m_nSample) + "," + CsvField(sample.m_strVial) + "," + CsvField(sample.m_strMethod) +
            "," + HostOutcomeName(outcome.m_eOutcome) + "," + (bRan ? FormatFixed(outcome.Seconds(), 2) : "") + "," +
            std::to_string(sample.m_nLine) + "," + CsvField(outcome.m_strCommand) + "," +
            CsvField(outcome.m_strAnswer) + "\n");
}

// Call this to hear of errors at the end, because the destructor drops the result of fclose. A
// second call does nothing.
void CSampleResultsFile::Close() {
  if (m_pFile == nullptr) {
    return;
  }
  // Passing through WriteText also empties the file, so a run closed without rows replaces old
  // results with the heading, and the destructor no longer removes the file.
  if (!m_bBegun) {
    WriteText("");  // the heading alone: a run without a row
  }
  ThrowIfRemoved();
  std::FILE* pFile = m_pFile;
  // Set to null before fclose, which ends the stream even when it fails; otherwise the destructor
  // would close it a second time after the throw.
  m_pFile = nullptr;
  if (std::fclose(pFile) != 0) {
    throw CHostError(EHostError::Output, "cannot write the results to " + m_strFile + ": " + std::strerror(errno));
  }
}
