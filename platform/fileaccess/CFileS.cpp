#include "platform/fileaccess/CFileS.h"

#include "platform/fileaccess/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

IMPLEMENT_DYNAMIC(CFileS, CFile)

namespace {

void SetError(CFileException* pError, int nError, LPCTSTR pszFileName, int nCause = -1) {
  if (pError != nullptr) {
    pError->m_cause = nCause >= 0 ? nCause : CFileException::OsErrorToException(nError);
    pError->m_lOsError = nError;
    pError->m_strFileName = pszFileName;
  }
}

// The folder a path names its file in, and the file's own name.
void SplitPath(const std::string& strPath, std::string& strFolder, std::string& strName) {
  const std::size_t nSlash = strPath.rfind('/');
  if (nSlash == std::string::npos) {
    strFolder = ".";
    strName = strPath;
  } else {
    strFolder = nSlash == 0 ? "/" : strPath.substr(0, nSlash);
    strName = strPath.substr(nSlash + 1);
  }
}

// Process-wide, so that two replacements of one file made by two objects never share a name.
std::atomic<unsigned> g_nReplacementCount{0};

int OpenRetrying(const char* pszPath, int nFlags, mode_t nMode = 0) {
  int fd = -1;
  do {
    fd = ::open(pszPath, nFlags, nMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

CFileS::CFileS() : m_bForWriting(FALSE) {}

CFileS::~CFileS() { Release(); }

// Never throws: it runs from the destructor, also while an exception unwinds.
void CFileS::Release() {
  if (m_hFile != hFileNull) {
    ::close(m_hFile);
    m_hFile = hFileNull;
  }
  if (!m_strTempPath.IsEmpty()) {
    ::unlink(m_strTempPath);
    m_strTempPath.Empty();
  }
  m_strTargetPath.Empty();
  m_bCloseOnDelete = FALSE;
  m_bForWriting = FALSE;
}

BOOL CFileS::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  Release();
  const std::string strPath(lpszFileName != nullptr ? lpszFileName : "");
  m_strFileName = strPath.c_str();
  if (strPath.empty()) {
    SetError(pError, ENOENT, lpszFileName, CFileException::badPath);
    return FALSE;
  }
  const UINT nAccess = nOpenFlags & 0x3;

  if (nAccess == modeRead) {
    // Through the input guard: only a regular file is opened, and a FIFO never holds the caller.
    CInputFile input;
    CFileAccessError inputError;
    if (!input.Open(strPath, CInputKind{"file", 0}, inputError)) {
      const int nError = inputError.m_nOsError != 0 ? inputError.m_nOsError : EINVAL;
      const bool bNotRegular = nError == EINVAL || nError == EISDIR;
      SetError(pError, nError, lpszFileName, bNotRegular ? CFileException::invalidFile : -1);
      return FALSE;
    }
    m_hFile = input.Detach();
    m_bCloseOnDelete = TRUE;
    return TRUE;
  }

  if (nAccess != modeWrite || (nOpenFlags & modeNoTruncate) != 0) {
    SetError(pError, EINVAL, lpszFileName, CFileException::generic);
    return FALSE;
  }
  // A link is followed, so that the file it points at is replaced and the link stays a link.
  // A link whose file cannot be reached is refused rather than replaced by a file of its own.
  std::string strTarget = strPath;
  struct stat stLink {};
  if (::lstat(strPath.c_str(), &stLink) == 0 && S_ISLNK(stLink.st_mode)) {
    char* pszReal = ::realpath(strPath.c_str(), nullptr);
    if (pszReal == nullptr) {
      SetError(pError, errno, lpszFileName, CFileException::badPath);
      return FALSE;
    }
    strTarget = pszReal;
    std::free(pszReal);
  }
  std::string strFolder;
  std::string strName;
  SplitPath(strTarget, strFolder, strName);
  if (strName.empty() || strName == "." || strName == "..") {
    SetError(pError, EISDIR, lpszFileName, CFileException::badPath);
    return FALSE;
  }
  // A replacement keeps the permissions of the file it replaces; a new file gets the usual
  // 0666 (or what SetNewFileMode gave) less the umask, as open applies it.
  struct stat stTarget {};
  const bool bTargetExists = ::stat(strTarget.c_str(), &stTarget) == 0;
  if (bTargetExists && S_ISDIR(stTarget.st_mode)) {
    SetError(pError, EISDIR, lpszFileName, CFileException::accessDenied);
    return FALSE;
  }
  // A rename over a FIFO, a device or a socket would put a file in its place (over /dev/null,
  // for root): only a regular file is replaced.
  if (bTargetExists && !S_ISREG(stTarget.st_mode)) {
    SetError(pError, EINVAL, lpszFileName, CFileException::invalidFile);
    return FALSE;
  }
  for (int nTry = 0; nTry < 100; ++nTry) {
    const std::string strTemp = strFolder + "/." + strName + "." + std::to_string(::getpid()) + "." +
                                std::to_string(g_nReplacementCount.fetch_add(1)) + ".tmp";
    const int fd = OpenRetrying(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                                 static_cast<mode_t>(m_nNewFileMode));
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      SetError(pError, errno, lpszFileName);
      return FALSE;
    }
    if (bTargetExists) {
      // And its owner and group, as an editor keeps them: a file of another account that root
      // rewrote (with sudo) would otherwise become root's, and a file of mode 0600 then one its
      // owner can no longer read. Where the writer may not give the file away, the replacement
      // stays the writer's, as it was. Before the mode: a change of owner clears set-id bits.
      if (stTarget.st_uid != ::geteuid() || stTarget.st_gid != ::getegid()) {
        (void)::fchown(fd, stTarget.st_uid, stTarget.st_gid);
      }
      ::fchmod(fd, stTarget.st_mode & 07777);
    }
    m_hFile = fd;
    m_bCloseOnDelete = TRUE;
    m_bForWriting = TRUE;
    m_strTempPath = strTemp.c_str();
    m_strTargetPath = strTarget.c_str();
    return TRUE;
  }
  SetError(pError, EEXIST, lpszFileName);
  return FALSE;
}

BOOL CFileS::Commit(CFileException* pError) {
  if (m_hFile == hFileNull || !m_bForWriting || m_strTempPath.IsEmpty()) {
    SetError(pError, EBADF, m_strFileName, CFileException::generic);
    return FALSE;
  }
  int nError = 0;
  if (::fsync(m_hFile) != 0) {
    nError = errno;
  } else if (::rename(m_strTempPath, m_strTargetPath) != 0) {
    nError = errno;
  }
  if (nError != 0) {
    SetError(pError, nError, m_strFileName);
    Release();
    return FALSE;
  }
  m_strTempPath.Empty();
  // The rename itself must reach the disk too, or a power cut could bring the old file back.
  std::string strFolder;
  std::string strName;
  SplitPath(m_strTargetPath.Str(), strFolder, strName);
  const int fdFolder = OpenRetrying(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fdFolder >= 0) {
    ::fsync(fdFolder);  // some file systems cannot sync a folder; the file is in place already
    ::close(fdFolder);
  }
  return TRUE;
}

void CFileS::Close() {
  if (!m_strTempPath.IsEmpty()) {
    Release();
    return;
  }
  m_bForWriting = FALSE;
  CFile::Close();
}

void CFileS::Abort() { Release(); }
