/*
 * Moves a method record between memory and a method file that the caller has already opened in the
 * matching mode. Archive resets the last error and warnings, then either reads the whole file and
 * hands its text to ParseMethodText, or has FormatMethodText build the complete text before
 * writing it into the pending replacement. A failure while formatting or writing aborts the
 * replacement; Commit comes only after the last byte is written.
 */
#include "platform/methodrecord/CTalvaneTX500Method.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/fileaccess/CFileS.h"
#include "platform/fileaccess/InputFile.h"
#include "platform/methodrecord/MethodFileFormat.h"

IMPLEMENT_DYNAMIC(CTalvaneTX500Method, CPersistentObject)

namespace {

std::string OsReason(int nError) {
  char buffer[256] = {};
  // The GNU strerror_r: thread-safe, and it may answer with a text of its own instead of the buffer.
  return ::strerror_r(nError, buffer, sizeof buffer);
}

}  // namespace

CTalvaneTX500Method::CTalvaneTX500Method()
    : m_nRackType{0, 0, 0, 0},
      m_bRinse(0),
      m_bStandards(0),
      m_nRinseTime(0),
      m_nDownTime(0),
      m_nDefaultVial(1),
      m_nDownValue(0) {}

CTalvaneTX500Method::CTalvaneTX500Method(const CTalvaneTX500Method& other) = default;
CTalvaneTX500Method& CTalvaneTX500Method::operator=(const CTalvaneTX500Method& other) = default;
CTalvaneTX500Method::~CTalvaneTX500Method() = default;

int CTalvaneTX500Method::Archive(CFileS* pFile, int nMode) {
  m_lastError.Clear();
  m_lastWarnings.clear();
  if (pFile != nullptr) {
    m_lastError.m_strFile = pFile->GetFilePath();
  }
  // Sets only the reason and the errno, so the file path stored above stays in the error.
  auto Fail = [this](const std::string& strReason, int nOsError = 0) {
    m_lastError.m_strReason = CString(std::string_view(strReason));
    m_lastError.m_nOsError = nOsError;
    return 0;
  };
  if (pFile == nullptr || !pFile->IsOpen()) {
    return Fail("no file is open to archive the method with");
  }

  if (nMode == archiveRead) {
    if (pFile->IsOpenForWriting()) {
      return Fail("the file is open for writing, not for reading");
    }
    // From the start, whatever was read through the file before.
    if (::lseek(pFile->m_hFile, 0, SEEK_SET) < 0 && errno != ESPIPE) {
      // A pipe cannot seek (ESPIPE), so it is let through and read from where it stands. For other
      // errors errno is saved before strings are built, which may change it.
      const int nError = errno;
      return Fail("cannot read the file: " + OsReason(nError), nError);
    }
    std::string strText;
    CFileAccessError readError;
    if (!ReadAllFromDescriptor(pFile->m_hFile, m_lastError.m_strFile.Str(), kMethodFileInput, strText, readError)) {
      m_lastError = CMethodFileError::FromFileAccess(readError);
      return 0;
    }
    return ParseMethodText(strText, m_lastError.m_strFile, *this, &m_lastError, &m_lastWarnings) ? 1 : 0;
  }

  if (nMode == archiveWrite) {
    if (!pFile->IsOpenForWriting() || !pFile->IsPendingReplacement()) {
      return Fail("the file is not open for writing a new method into");
    }
    std::string strText;
    if (!FormatMethodText(*this, strText, &m_lastError)) {
      // FormatMethodText was given the whole error object, so the path is set again whatever it
      // left there.
      m_lastError.m_strFile = pFile->GetFilePath();
      pFile->Abort();
      return 0;
    }
    m_lastError.m_strFile = pFile->GetFilePath();
    // The replacement holds the method and nothing else, whatever was written into it before.
    if (::ftruncate(pFile->m_hFile, 0) != 0 || ::lseek(pFile->m_hFile, 0, SEEK_SET) < 0) {
      const int nError = errno;
      pFile->Abort();
      return Fail("cannot write the file: " + OsReason(nError), nError);
    }
    const char* p = strText.data();
    std::size_t nLeft = strText.size();
    // write may take fewer bytes than asked: if it takes 600 of 1000, p moves on by 600 and the
    // next pass offers the other 400.
    while (nLeft > 0) {
      const ssize_t n = ::write(pFile->m_hFile, p, nLeft);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        // A return of 0 sets no errno, so EIO stands in for it; giving up here also keeps the loop
        // from spinning without progress.
        const int nError = n < 0 ? errno : EIO;
        pFile->Abort();
        return Fail("cannot write the file: " + OsReason(nError), nError);
      }
      p += n;
      nLeft -= static_cast<std::size_t>(n);
    }
    CFileException error;
    if (!pFile->Commit(&error)) {
      return Fail("cannot put the new file in place: " + OsReason(static_cast<int>(error.m_lOsError)),
                  static_cast<int>(error.m_lOsError));
    }
    return 1;
  }

  return Fail("archive mode " + std::to_string(nMode) + " is neither reading (0) nor writing (1)");
}
