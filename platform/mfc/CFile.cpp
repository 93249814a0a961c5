/*
 * Does file work directly on a POSIX descriptor, with no buffer of its own. Open translates the
 * mode and share flags into open and flock calls and stores the descriptor only once both have
 * succeeded; the other operations then work on that descriptor. Open reports its own failures
 * through its result and the optional error object, while most other methods turn errno into a
 * thrown CFileException by way of ThrowOsError. Close and Abort both give the descriptor up, but
 * only Close reports an error.
 */
#include "platform/mfc/CFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CFile, CObject)

CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

// A descriptor handed in stays the caller's: the destructor leaves it open unless m_bCloseOnDelete
// is set later, as Duplicate does.
CFile::CFile(int hFile) : m_hFile(hFile), m_bCloseOnDelete(FALSE) {}

// The error object lives on the stack, so its fields are passed on to a new heap exception that
// the catcher can Delete.
CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : CFile() {
  CFileException error;
  if (!Open(lpszFileName, nOpenFlags, &error)) {
    AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
  }
}

// A failing close goes unreported here, because a destructor must not throw. Call Close first when
// the result matters.
CFile::~CFile() {
  if (m_hFile != hFileNull && m_bCloseOnDelete) {
    ::close(m_hFile);
    m_hFile = hFileNull;
  }
}

void CFile::ThrowOsError(int nError) const {
  AfxThrowFileException(CFileException::OsErrorToException(nError), nError, m_strFileName);
}

DWORD CFile::GetPosition() const {
  const off_t at = ::lseek(m_hFile, 0, SEEK_CUR);
  if (at < 0) {
    ThrowOsError(errno);
  }
  return static_cast<DWORD>(at);
}

CString CFile::GetFileName() const {
  const int slash = m_strFileName.ReverseFind('/');
  return slash < 0 ? m_strFileName : m_strFileName.Mid(slash + 1);
}

CString CFile::GetFileTitle() const {
  CString name = GetFileName();
  const int dot = name.ReverseFind('.');
  // A dot at index 0 does not start an extension: ".profile" stays whole, while "a.tar.gz" becomes
  // "a.tar".
  return dot <= 0 ? name : name.Left(dot);
}

CString CFile::GetFilePath() const { return m_strFileName; }

void CFile::SetFilePath(LPCTSTR lpszNewName) { m_strFileName = lpszNewName; }

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  // An object that is already open gives up its old file first, even if the new open then fails.
  // Close can throw here.
  if (m_hFile != hFileNull) {
    Close();
  }
  m_strFileName = lpszFileName;
  // Programs started through exec do not inherit the descriptor, and opening a terminal does not
  // make it the controlling terminal of the process.
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (nOpenFlags & 0x3) {
    case modeWrite:
      flags |= O_WRONLY;
      break;
    case modeReadWrite:
      flags |= O_RDWR;
      break;
    default:
      flags |= O_RDONLY;
      break;
  }
  if ((nOpenFlags & modeCreate) != 0) {
    flags |= O_CREAT;
    // modeCreate alone empties an existing file; modeNoTruncate keeps its content.
    if ((nOpenFlags & modeNoTruncate) == 0) {
      flags |= O_TRUNC;
    }
  }
  int fd = -1;
  do {
    fd = ::open(lpszFileName != nullptr ? lpszFileName : "", flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd >= 0) {
    struct stat st {};
    // The system lets a directory be opened for reading, so it is refused here. errno is set after
    // the close, which could otherwise overwrite it.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      fd = -1;
      errno = EISDIR;
    }
  }
  if (fd < 0) {
    const int nError = errno;
    if (pError != nullptr) {
      pError->m_cause = CFileException::OsErrorToException(nError);
      pError->m_lOsError = nError;
      pError->m_strFileName = lpszFileName;
    }
    return FALSE;
  }
  const UINT share = nOpenFlags & 0x70;
  if (share == shareExclusive || share == shareDenyWrite) {
    // The lock is advisory and covers the whole file: it holds off only those who also call flock.
    // LOCK_NB makes a conflict fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int nError = errno;
      ::close(fd);
      if (pError != nullptr) {
        pError->m_cause = CFileException::sharingViolation;
        pError->m_lOsError = nError;
        pError->m_strFileName = lpszFileName;
      }
      return FALSE;
    }
  }
  m_hFile = fd;
  m_bCloseOnDelete = TRUE;
  return TRUE;
}

// The caller owns the new object. Both descriptors refer to the same open file, so they share the
// file position and a flock: a Seek or Read on one moves the other.
CFile* CFile::Duplicate() const {
  const int fd = ::fcntl(m_hFile, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    ThrowOsError(errno);
  }
  auto* pFile = new CFile(fd);
  pFile->m_bCloseOnDelete = TRUE;
  pFile->m_strFileName = m_strFileName;
  return pFile;
}

LONG CFile::Seek(LONG lOff, UINT nFrom) {
  // A value of nFrom that is neither end nor current counts from the beginning.
  const int whence = nFrom == end ? SEEK_END : (nFrom == current ? SEEK_CUR : SEEK_SET);
  const off_t at = ::lseek(m_hFile, lOff, whence);
  if (at < 0) {
    ThrowOsError(errno);
  }
  return static_cast<LONG>(at);
}

void CFile::SetLength(DWORD dwNewLen) {
  if (::ftruncate(m_hFile, static_cast<off_t>(dwNewLen)) != 0) {
    ThrowOsError(errno);
  }
}

DWORD CFile::GetLength() const {
  struct stat st {};
  if (::fstat(m_hFile, &st) != 0) {
    ThrowOsError(errno);
  }
  return static_cast<DWORD>(st.st_size);
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
  if (nCount == 0) {
    return 0;
  }
  ssize_t n = -1;
  do {
    n = ::read(m_hFile, lpBuf, nCount);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    ThrowOsError(errno);
  }
  // The count may be smaller than asked for, and 0 for a nonzero request means end of file.
  return static_cast<UINT>(n);
}

void CFile::Write(const void* lpBuf, UINT nCount) {
  const char* p = static_cast<const char*>(lpBuf);
  while (nCount > 0) {
    const ssize_t n = ::write(m_hFile, p, nCount);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // The system may take only part of the data: if 60 of 100 bytes go out, the next pass sends
    // the other 40. A result of 0 is treated as EIO, since retrying it could loop forever.
    if (n <= 0) {
      ThrowOsError(n < 0 ? errno : EIO);
    }
    p += n;
    nCount -= static_cast<UINT>(n);
  }
}

// Fails at once when another process holds a conflicting lock. A dwCount of 0 reaches to the end
// of the file, however far it grows. These locks belong to the process, and closing any of its
// descriptors for the file, a duplicate included, drops them.
void CFile::LockRange(DWORD dwPos, DWORD dwCount) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(dwPos);
  lock.l_len = static_cast<off_t>(dwCount);
  if (::fcntl(m_hFile, F_SETLK, &lock) != 0) {
    ThrowOsError(errno);
  }
}

void CFile::UnlockRange(DWORD dwPos, DWORD dwCount) {
  struct flock lock {};
  lock.l_type = F_UNLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(dwPos);
  lock.l_len = static_cast<off_t>(dwCount);
  if (::fcntl(m_hFile, F_SETLK, &lock) != 0) {
    ThrowOsError(errno);
  }
}

void CFile::Abort() {
  if (m_hFile != hFileNull) {
    ::close(m_hFile);
    m_hFile = hFileNull;
  }
}

void CFile::Flush() {
  // EINVAL and EROFS mean that the descriptor cannot be synced, as with a pipe, so they do not
  // count as failures.
  if (m_hFile != hFileNull && ::fsync(m_hFile) != 0 && errno != EINVAL && errno != EROFS) {
    ThrowOsError(errno);
  }
}

void CFile::Close() {
  if (m_hFile != hFileNull) {
    const int fd = m_hFile;
    // The handle is forgotten before the close, so that after a throw the destructor cannot close
    // a number that the system may have given to another file. EINTR is not retried for the same
    // reason.
    m_hFile = hFileNull;
    if (::close(fd) != 0 && errno != EINTR) {
      ThrowOsError(errno);
    }
  }
  m_bCloseOnDelete = FALSE;
}

UINT CFile::GetBufferPtr(UINT, UINT, void** ppBufStart, void** ppBufMax) {
  // An unbuffered file has no buffer to lend.
  if (ppBufStart != nullptr) {
    *ppBufStart = nullptr;
  }
  if (ppBufMax != nullptr) {
    *ppBufMax = nullptr;
  }
  return 0;
}
