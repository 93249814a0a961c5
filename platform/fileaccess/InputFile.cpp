/*
 * Opens a path and judges the opened descriptor with fstat, so that what was checked is what gets
 * read, even if the path comes to name something else meanwhile. CInputFile::Open settles the type
 * and the size; ReadAllFromDescriptor applies the limit again as it reads, since a file can grow
 * after the open. Reading in pieces and reading whole both go through ReadSome, which repeats
 * interrupted reads and words the failures.
 */
#include "platform/fileaccess/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fileaccess/FileAccessText.h"

// The empty string means a regular file; CInputFile::Open relies on that to decide whether to
// refuse.
std::string NotRegularReason(unsigned nMode) {
  if (S_ISREG(nMode)) {
    return std::string();
  }
  if (S_ISDIR(nMode)) {
    return "it is a folder, not a file";
  }
  if (S_ISFIFO(nMode)) {
    return "it is a FIFO (a named pipe), not a regular file";
  }
  if (S_ISCHR(nMode)) {
    return "it is a character device, not a regular file";
  }
  if (S_ISBLK(nMode)) {
    return "it is a block device, not a regular file";
  }
  if (S_ISSOCK(nMode)) {
    return "it is a socket, not a regular file";
  }
  return "it is not a regular file";
}

namespace {

std::string TooLarge(const std::string& strSize, const CInputKind& kind) {
  return "the file has " + strSize + ", more than a " + kind.m_pszName + " may have (" +
         DescribeByteLimit(kind.m_nMaxBytes) + "); it was not read";
}

}  // namespace

// Only whole mebibytes get the short form: 1048576 gives "1 MiB, 1048576 bytes", while 1500000
// gives "1500000 bytes".
std::string DescribeByteLimit(std::uint64_t nBytes) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  if (nBytes >= kMiB && nBytes % kMiB == 0) {
    return std::to_string(nBytes / kMiB) + " MiB, " + std::to_string(nBytes) + " bytes";
  }
  return std::to_string(nBytes) + " bytes";
}

CInputFile::~CInputFile() { Close(); }

void CInputFile::Close() {
  if (m_fd >= 0) {
    ::close(m_fd);
    // Makes a second Close do nothing, so Open, its Fail and the destructor can call it without
    // asking whether a file is open.
    m_fd = -1;
  }
}

int CInputFile::Detach() {
  const int fd = m_fd;
  // Leaves the destructor nothing to close. The caller gets -1 when no file was open.
  m_fd = -1;
  return fd;
}

bool CInputFile::Open(const std::string& strPath, const CInputKind& kind, CFileAccessError& error) {
  Close();
  error.Clear();
  m_strPath = strPath;
  m_kind = kind;
  auto Fail = [&](const std::string& strReason, int nOsError) {
    Close();
    error.m_strFile = strPath;
    error.m_strReason = strReason;
    error.m_nOsError = nOsError;
    return false;
  };
  if (strPath.empty()) {
    return Fail(std::string("no ") + kind.m_pszName + ": the path is empty", ENOENT);
  }
  // O_NONBLOCK for the open itself: a FIFO without a writer would otherwise hold the caller here,
  // and a device would be opened (with what that does to a modem line) before it was looked at.
  do {
    m_fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (m_fd < 0 && errno == EINTR);
  if (m_fd < 0) {
    // Saved at once, because the stat below may overwrite errno.
    const int nError = errno;
    // A socket cannot be opened at all (ENXIO): say what it is rather than what open said.
    struct stat stPath {};
    // This stat only improves the message; the open has failed either way. A regular file that may
    // not be read, for example, falls through to the system's own reason.
    if (::stat(strPath.c_str(), &stPath) == 0) {
      if (const std::string strWhy = NotRegularReason(stPath.st_mode); !strWhy.empty()) {
        return Fail(strWhy + ": a " + kind.m_pszName + " must be a regular file", nError);
      }
    }
    return Fail(std::string("cannot open the ") + kind.m_pszName + ": " + OsReason(nError), nError);
  }
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) {
    const int nError = errno;
    return Fail(std::string("cannot read the ") + kind.m_pszName + ": " + OsReason(nError), nError);
  }
  if (const std::string strWhy = NotRegularReason(st.st_mode); !strWhy.empty()) {
    return Fail(strWhy + ": a " + kind.m_pszName + " must be a regular file", S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  // A file exactly at the limit passes: with 1048576 allowed, 1048577 bytes are the first size
  // refused. A limit of 0 skips the check.
  if (kind.m_nMaxBytes > 0 && static_cast<std::uint64_t>(st.st_size) > kind.m_nMaxBytes) {
    return Fail(TooLarge(std::to_string(static_cast<long long>(st.st_size)) + " bytes", kind), EFBIG);
  }
  // The flag was needed only for the open, so later reads, and whoever takes the descriptor by
  // Detach, get ordinary blocking mode. F_SETFL replaces the status flags as a set, so the current
  // ones are fetched first and handed back without O_NONBLOCK.
  const int nFlags = ::fcntl(m_fd, F_GETFL);
  if (nFlags >= 0) {
    ::fcntl(m_fd, F_SETFL, nFlags & ~O_NONBLOCK);
  }
  m_nDevice = st.st_dev;
  m_nInode = st.st_ino;
  m_nSize = st.st_size;
  m_nMode = st.st_mode;
  return true;
}

namespace {

long ReadSome(int fd, const std::string& strPath, const CInputKind& kind, char* pBuffer, std::size_t nCount,
              CFileAccessError& error) {
  while (true) {
    const ssize_t n = ::read(fd, pBuffer, nCount);
    if (n >= 0) {
      return static_cast<long>(n);
    }
    if (errno == EINTR) {
      continue;
    }
    const int nError = errno;
    error.m_strFile = strPath;
    error.m_nLine = 0;
    error.m_strReason = std::string("cannot read the ") + kind.m_pszName + ": " + OsReason(nError);
    error.m_nOsError = nError;
    return -1;
  }
}

}  // namespace

bool ReadAllFromDescriptor(int fd, const std::string& strPath, const CInputKind& kind, std::string& strText,
                           CFileAccessError& error) {
  error.Clear();
  strText.clear();
  // One byte past the limit tells a file that grew beyond it from one exactly at it.
  const std::uint64_t nLimit = kind.m_nMaxBytes;
  struct stat st {};
  const bool bKnownSize = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // The size only saves reallocations; the loop below still reads to the real end. A size above
  // the limit reserves nothing, so a huge file does not claim memory before it is refused.
  if (bKnownSize && (nLimit == 0 || static_cast<std::uint64_t>(st.st_size) <= nLimit)) {
    strText.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buffer[16384];
  while (nLimit == 0 || strText.size() <= nLimit) {
    std::size_t nWant = sizeof buffer;
    if (nLimit > 0) {
      // With a limit of 1048576 and that many bytes already held, this asks for one more. Getting
      // 0 proves that the file ends there; getting 1 takes the text past the limit and ends the
      // loop.
      nWant = static_cast<std::size_t>(std::min<std::uint64_t>(nWant, nLimit + 1 - strText.size()));
    }
    const long n = ReadSome(fd, strPath, kind, buffer, nWant, error);
    if (n < 0) {
      strText.clear();
      return false;
    }
    if (n == 0) {
      return true;
    }
    strText.append(buffer, static_cast<std::size_t>(n));
  }
  // Reached only when the text has passed the limit, as the end of the file and a failed read
  // return inside the loop.
  strText.clear();
  error.m_strFile = strPath;
  // Asked again for the message, since the file may have grown. If the size is unknown or no
  // longer above the limit, the message says "more than" the limit instead.
  const bool bSizeKnown = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) > nLimit;
  error.m_strReason = TooLarge(bSizeKnown ? std::to_string(static_cast<long long>(st.st_size)) + " bytes"
                                          : "more than " + std::to_string(nLimit) + " bytes",
                               kind);
  error.m_nOsError = EFBIG;
  return false;
}

long CInputFile::Read(char* pBuffer, std::size_t nCount, CFileAccessError& error) {
  return ReadSome(m_fd, m_strPath, m_kind, pBuffer, nCount, error);
}

bool CInputFile::ReadAll(std::string& strText, CFileAccessError& error) {
  // Open keeps the path even when it fails, so this message can still name the file.
  if (m_fd < 0) {
    error.Clear();
    strText.clear();
    error.m_strFile = m_strPath;
    error.m_strReason = std::string("the ") + m_kind.m_pszName + " is not open";
    error.m_nOsError = EBADF;
    return false;
  }
  return ReadAllFromDescriptor(m_fd, m_strPath, m_kind, strText, error);
}

bool ReadInputFile(const std::string& strPath, const CInputKind& kind, std::string& strText,
                   CFileAccessError& error) {
  // Cleared here as well, because a failed Open never reaches ReadAll, and the caller's old text
  // would remain.
  strText.clear();
  CInputFile file;
  return file.Open(strPath, kind, error) && file.ReadAll(strText, error);
}
