// The sample list of a run (`trevora run LIST`): a file holding the input, read with
// CSampleListReader as a run reads it, and the same text through ParseSequenceText. Whatever the
// bytes, the two agree (the same samples, or the same fault at the same line) wherever no line
// passes the reader's bound; a fault names the file and a line that the file has, and its
// reason is readable text (UTF-8, no control characters); an accepted sample is a vial of
// digits and a method name without control characters, and the samples
// written back as CSV (CsvField) read as the same samples.
// Input: the bytes of the file.

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzScratchFolder.h"
#include "fuzz/FuzzTargets.h"
#include "host/SampleList.h"
#include "host/TextFormat.h"

namespace {

bool IsReadable(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto nByte = static_cast<unsigned char>(text[i]);
    if (nByte < 0x20 || nByte == 0x7F) {
      return false;
    }
    const std::size_t nLength = Utf8SequenceLength(text, i);
    if (nLength == 0) {
      return false;
    }
    i += nLength;
  }
  return true;
}

void CheckError(const CSequenceError& error, const std::string& strFile, std::string_view text) {
  FUZZ_CHECK(error.m_strFile == strFile);
  FUZZ_CHECK(!error.m_strReason.empty());
  FUZZ_CHECK(IsReadable(error.m_strReason));
  const int nLines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) +
                     (text.empty() || text.back() == '\n' ? 0 : 1);
  FUZZ_CHECK(error.m_nLine >= 0 && error.m_nLine <= nLines);
  const std::string strShown = error.Format();
  const std::string strWhere = strFile + (error.m_nLine > 0 ? ":" + std::to_string(error.m_nLine) : std::string()) + ": ";
  FUZZ_CHECK(strShown.rfind(strWhere, 0) == 0);
}

void CheckSamples(const std::vector<CSequenceSample>& samples) {
  int nLastLine = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const CSequenceSample& sample = samples[i];
    FUZZ_CHECK(sample.m_nSample == static_cast<int>(i) + 1);
    FUZZ_CHECK(sample.m_nLine > nLastLine);
    nLastLine = sample.m_nLine;
    FUZZ_CHECK(sample.m_nVial >= 0);
    int nVial = -1;
    FUZZ_CHECK(ParseInteger(sample.m_strVial, nVial) && nVial == sample.m_nVial);
    FUZZ_CHECK(CheckName(sample.m_strMethod).empty());
  }
}

bool SameSamples(const std::vector<CSequenceSample>& a, const std::vector<CSequenceSample>& b, bool bSameLines) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].m_nSample != b[i].m_nSample || a[i].m_nVial != b[i].m_nVial || a[i].m_strVial != b[i].m_strVial ||
        a[i].m_strMethod != b[i].m_strMethod || (bSameLines && a[i].m_nLine != b[i].m_nLine)) {
      return false;
    }
  }
  return true;
}

bool HasLongLine(std::string_view text) {
  std::size_t nStart = 0;
  while (nStart <= text.size()) {
    const std::size_t nEnd = text.find('\n', nStart);
    const std::size_t nLength = (nEnd == std::string_view::npos ? text.size() : nEnd) - nStart;
    if (nLength > kMaxSampleLineBytes) {
      return true;
    }
    if (nEnd == std::string_view::npos) {
      break;
    }
    nStart = nEnd + 1;
  }
  return false;
}

}  // namespace

int FuzzSampleList(const uint8_t* pData, size_t nSize) {
  const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
  const std::string strFile = CFuzzScratchFolder::Path() + "/list.csv";
  {
    std::ofstream file(strFile, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    FUZZ_CHECK(file.good());
  }

  std::vector<CSequenceSample> read;
  CSequenceError readError;
  const bool bRead = ReadSequenceFile(strFile, read, readError);
  if (bRead) {
    FUZZ_CHECK(!read.empty());
    CheckSamples(read);
  } else {
    FUZZ_CHECK(read.empty());
    CheckError(readError, strFile, text);
  }

  std::vector<CSequenceSample> parsed;
  CSequenceError parseError;
  const bool bParsed = ParseSequenceText(text, strFile, parsed, parseError);
  if (!bParsed) {
    CheckError(parseError, strFile, text);
  }
  if (!HasLongLine(text)) {
    FUZZ_CHECK(bParsed == bRead);
    FUZZ_CHECK(SameSamples(parsed, read, true));
    if (!bRead) {
      FUZZ_CHECK(parseError.m_nLine == readError.m_nLine && parseError.m_strReason == readError.m_strReason);
    }
  } else if (!bRead) {
    FUZZ_CHECK(readError.m_nLine > 0);
  }

  if (bRead) {
    // Written back as CSV, the samples read as they were.
    std::string strWritten = "vial,method\n";
    for (const CSequenceSample& sample : read) {
      strWritten += CsvField(sample.m_strVial) + "," + CsvField(sample.m_strMethod) + "\n";
    }
    std::vector<CSequenceSample> again;
    CSequenceError againError;
    FUZZ_CHECK(ParseSequenceText(strWritten, strFile, again, againError));
    FUZZ_CHECK(SameSamples(again, read, false));
  }
  return 0;
}
