/*
 * Reads or writes a method file by its path in one call. Reading passes the text from
 * ReadInputFile to ParseMethodText, which works on the caller's record directly; writing opens a
 * CFileS and leaves formatting, writing and committing to the record's Archive. Both report the
 * reason for a failure through an error pointer that may be null.
 */
#include "platform/methodrecord/MethodFile.h"

#include <string>

#include "platform/fileaccess/CFileS.h"
#include "platform/fileaccess/InputFile.h"
#include "platform/fileaccess/OutputFile.h"
#include "platform/methodrecord/MethodFileFormat.h"

namespace {

void OpenFailure(CMethodFileError* pError, LPCTSTR pszFile, const CFileException& error) {
  if (pError == nullptr) {
    return;
  }
  pError->Clear();
  pError->m_strFile = pszFile;
  pError->m_nOsError = static_cast<int>(error.m_lOsError);
  pError->m_strReason = CString(std::string_view(DescribeReplacementFailure(error, "a method file")));
}

}  // namespace

BOOL ReadMethodFile(LPCTSTR pszFile, CTalvaneTX500Method& method, CMethodFileError* pError,
                    std::vector<CMethodFileError>* pWarnings) {
  // Cleared before the file is read, so a failed read leaves no warnings from an earlier call.
  if (pWarnings != nullptr) {
    pWarnings->clear();
  }
  // The input guard says what the file is when it is not a method file's kind of file at all.
  std::string strText;
  CFileAccessError readError;
  const std::string strPath = pszFile != nullptr ? pszFile : "";
  if (!ReadInputFile(strPath, kMethodFileInput, strText, readError)) {
    if (pError != nullptr) {
      *pError = CMethodFileError::FromFileAccess(readError);
    }
    return FALSE;
  }
  std::vector<CMethodFileError> warnings;
  CMethodFileError error;
  const BOOL bRead = ParseMethodText(strText, pszFile, method, &error, &warnings);
  if (pError != nullptr) {
    *pError = error;
  }
  if (pWarnings != nullptr) {
    *pWarnings = std::move(warnings);
  }
  return bRead;
}

BOOL WriteMethodFile(LPCTSTR pszFile, const CTalvaneTX500Method& method, CMethodFileError* pError) {
  CFileS file;
  CFileException error;
  if (!file.Open(pszFile, CFile::modeWrite | CFile::modeCreate, &error)) {
    OpenFailure(pError, pszFile, error);
    return FALSE;
  }
  // Archive is not const, because it keeps its error and warnings in the object, so a copy does
  // the writing and the caller's record stays as it is.
  CTalvaneTX500Method record(method);
  const int nWritten = record.Archive(&file, CPersistentObject::archiveWrite);
  if (pError != nullptr) {
    *pError = record.GetLastArchiveError();
  }
  return nWritten > 0 ? TRUE : FALSE;
}
