#include "platform/methodrecord/MethodFile.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/methodrecord/CFileS.h"

namespace {

std::string OsReason(int nError) {
  char buffer[256] = {};
  return ::strerror_r(nError, buffer, sizeof buffer);
}

void OpenFailure(CMethodFileError* pError, LPCTSTR pszFile, const CFileException& error, bool bWriting) {
  if (pError == nullptr) {
    return;
  }
  pError->Clear();
  pError->m_strFile = pszFile;
  pError->m_nOsError = static_cast<int>(error.m_lOsError);
  std::string strReason;
  if (bWriting) {
    strReason = "cannot write a method file there: " + OsReason(pError->m_nOsError);
  } else if (error.m_cause == CFileException::invalidFile && error.m_lOsError != EISDIR) {
    strReason = "not a regular file: a method file must be one";
  } else {
    strReason = "cannot open the method file: " + OsReason(pError->m_nOsError);
  }
  pError->m_strReason = CString(std::string_view(strReason));
}

}  // namespace

BOOL ReadMethodFile(LPCTSTR pszFile, CTalvaneTX500Method& method, CMethodFileError* pError,
                    std::vector<CMethodFileError>* pWarnings) {
  if (pWarnings != nullptr) {
    pWarnings->clear();
  }
  CFileS file;
  CFileException error;
  if (!file.Open(pszFile, CFile::modeRead, &error)) {
    OpenFailure(pError, pszFile, error, false);
    return FALSE;
  }
  const int nRead = method.Archive(&file, CPersistentObject::archiveRead);
  if (pError != nullptr) {
    *pError = method.GetLastArchiveError();
  }
  if (pWarnings != nullptr) {
    *pWarnings = method.GetLastArchiveWarnings();
  }
  return nRead > 0 ? TRUE : FALSE;
}

BOOL WriteMethodFile(LPCTSTR pszFile, const CTalvaneTX500Method& method, CMethodFileError* pError) {
  CFileS file;
  CFileException error;
  if (!file.Open(pszFile, CFile::modeWrite | CFile::modeCreate, &error)) {
    OpenFailure(pError, pszFile, error, true);
    return FALSE;
  }
  CTalvaneTX500Method record(method);
  const int nWritten = record.Archive(&file, CPersistentObject::archiveWrite);
  if (pError != nullptr) {
    *pError = record.GetLastArchiveError();
  }
  return nWritten > 0 ? TRUE : FALSE;
}
