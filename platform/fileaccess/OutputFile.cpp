/*
 * Writes an output into a CFileS replacement and turns that class's exceptions into
 * CFileAccessError texts. The order is Open, any number of Writes, then Commit; a failed Write
 * gives the replacement up, so the whole output must be started again with Open. Inputs are
 * compared by device and inode before the replacement is made, so a refused output leaves nothing
 * behind.
 */
#include "platform/fileaccess/OutputFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/fileaccess/FileAccessText.h"

bool GetFileIdentity(const std::string& strPath, CFileIdentity& identity) {
  struct stat st {};
  if (strPath.empty() || ::stat(strPath.c_str(), &st) != 0) {
    return false;
  }
  identity.m_nDevice = st.st_dev;
  identity.m_nInode = st.st_ino;
  return true;
}

// A path that cannot be looked up equals nothing, not even itself: for a missing file the answer
// is false though both names agree.
bool IsSameFile(const std::string& strPath, const std::string& strOther) {
  CFileIdentity a;
  CFileIdentity b;
  return GetFileIdentity(strPath, a) && GetFileIdentity(strOther, b) && a.m_nDevice == b.m_nDevice &&
         a.m_nInode == b.m_nInode;
}

bool CheckOutputIsNotInput(const std::string& strOutput, const std::vector<std::string>& inputs,
                           CFileAccessError& error) {
  error.Clear();
  for (const std::string& strInput : inputs) {
    if (IsSameFile(strOutput, strInput)) {
      error.m_strFile = strOutput;
      error.m_strReason = "it is the same file as the input " + strInput +
                          ": an output never replaces an input, and nothing was written";
      error.m_nOsError = EEXIST;
      return false;
    }
  }
  return true;
}

std::string DescribeReplacementFailure(const CFileException& error, const char* pszWhat) {
  if (error.m_cause == CFileException::invalidFile) {
    return "it is not a regular file (a FIFO, a device or a socket): only a regular file is replaced, and it "
           "was left as it was";
  }
  // CFileS says badPath with ENOENT or ELOOP only for a link that leads nowhere (and for an empty name).
  if (error.m_cause == CFileException::badPath && !error.m_strFileName.IsEmpty() &&
      (error.m_lOsError == ENOENT || error.m_lOsError == ELOOP)) {
    return "it is a symbolic link to a file that cannot be reached: nothing was written";
  }
  return std::string("cannot write ") + pszWhat + " there: " + OsReason(static_cast<int>(error.m_lOsError));
}

// The text says that the file was not changed, so use this only for a step that left the file in
// place alone.
bool COutputFile::Fail(CFileAccessError& error, const std::string& strStep, int nOsError) {
  error.Clear();
  error.m_strFile = m_strPath;
  error.m_strReason = strStep + ": " + OsReason(nOsError) + "; the file was not changed";
  error.m_nOsError = nOsError;
  return false;
}

bool COutputFile::Open(const std::string& strPath, const std::vector<std::string>& inputs,
                       CFileAccessError& error) {
  // Gives up a replacement left from an earlier Open first, so that after a refusal below a Write
  // cannot go on into the old output.
  m_file.Abort();
  m_strPath = strPath;
  if (!CheckOutputIsNotInput(strPath, inputs, error)) {
    return false;
  }
  CFileException openError;
  if (!m_file.Open(strPath.c_str(), CFile::modeWrite | CFile::modeCreate, &openError)) {
    error.Clear();
    error.m_strFile = strPath;
    error.m_strReason = DescribeReplacementFailure(openError, "the file");
    error.m_nOsError = static_cast<int>(openError.m_lOsError);
    return false;
  }
  return true;
}

bool COutputFile::Write(std::string_view text, CFileAccessError& error) {
  if (!m_file.IsPendingReplacement()) {
    return Fail(error, "cannot write the file", EBADF);
  }
  while (!text.empty()) {
    // CFile::Write takes a UINT count, which a longer text could overflow, so it goes in parts of
    // at most 1 GiB: 2.5 GiB takes three writes.
    const UINT nPart = static_cast<UINT>(std::min<std::size_t>(text.size(), 1U << 30));
    try {
      m_file.Write(text.data(), nPart);
    } catch (CFileException* pException) {
      // The code is copied before Delete, which may free the exception. Abort then drops the
      // half-written replacement, so a later Commit cannot put it in place.
      const int nError = static_cast<int>(pException->m_lOsError);
      pException->Delete();
      m_file.Abort();
      return Fail(error, "cannot write the file", nError);
    }
    text.remove_prefix(nPart);
  }
  return true;
}

bool COutputFile::Commit(CFileAccessError& error) {
  CFileException commitError;
  if (!m_file.Commit(&commitError)) {
    return Fail(error, "cannot put the new file in place", static_cast<int>(commitError.m_lOsError));
  }
  // CFileS stays open on the file after its Commit, so the descriptor is released here rather than
  // at destruction.
  m_file.Close();
  return true;
}

void COutputFile::Abort() { m_file.Abort(); }

bool WriteWholeFile(const std::string& strPath, std::string_view text, const std::vector<std::string>& inputs,
                    CFileAccessError& error) {
  // The first failing step stops the chain, and the destructor removes a replacement still
  // pending. An empty text writes nothing but is committed all the same, which leaves an empty
  // file.
  COutputFile file;
  return file.Open(strPath, inputs, error) && file.Write(text, error) && file.Commit(error);
}
