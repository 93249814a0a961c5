#include "platform/serialport/PortHolder.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

CString ResolvedDevice(const CString& strDevice) {
  char arResolved[PATH_MAX];
  return ::realpath(strDevice, arResolved) != nullptr ? CString(arResolved) : strDevice;
}

CString ProgramOf(pid_t nPid) {
  std::ifstream file("/proc/" + std::to_string(nPid) + "/comm");
  std::string strName;
  std::getline(file, strName);
  return CString(strName.c_str());
}

// A process that has ended but not yet been waited for (a zombie) still answers kill(0), yet it
// holds no file any more: its port may already be another device's (a pseudo-terminal's number
// is given again as soon as it is free).
bool HasEnded(pid_t nPid) {
  std::ifstream file("/proc/" + std::to_string(nPid) + "/stat");
  std::string strStat;
  std::getline(file, strStat);
  const size_t nEnd = strStat.rfind(')');  // the program's name may hold anything, ')' too
  if (nEnd == std::string::npos || nEnd + 2 >= strStat.size()) {
    return false;
  }
  const char chState = strStat[nEnd + 2];
  return chState == 'Z' || chState == 'X';
}

bool IsAlive(pid_t nPid) { return nPid > 0 && (::kill(nPid, 0) == 0 || errno == EPERM) && !HasEnded(nPid); }

// The process id a lock file holds: ASCII (ten digits and a newline, or any spacing) or, from
// old programs, a binary int; 0 when unreadable. The lock folder is writable by every account:
// a FIFO planted under a lock's name must not hold the open (nor the read) for ever, so the open
// does not block and only a regular file is read.
pid_t ReadLockPid(const CString& strPath) {
  int fd = -1;
  do {
    fd = ::open(strPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return 0;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return 0;
  }
  char arText[32] = {};
  ssize_t n = -1;
  do {
    n = ::read(fd, arText, sizeof arText - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n == static_cast<ssize_t>(sizeof(int))) {
    int nBinary = 0;
    std::memcpy(&nBinary, arText, sizeof nBinary);
    bool bPrintable = true;
    for (ssize_t i = 0; i < n; ++i) {
      bPrintable = bPrintable && (arText[i] == ' ' || arText[i] == '\n' || (arText[i] >= '0' && arText[i] <= '9'));
    }
    if (!bPrintable) {
      return nBinary;
    }
  }
  if (n <= 0) {
    return 0;
  }
  char* pEnd = nullptr;
  const long nPid = std::strtol(arText, &pEnd, 10);
  return nPid > 0 && nPid < INT_MAX ? static_cast<pid_t>(nPid) : 0;
}

// Holders of a flock on the inode, from /proc/locks ("1: FLOCK ADVISORY WRITE 1234 00:05:12 0 EOF").
void FlockHolders(const struct stat& st, bool bIncludeSelf, std::map<pid_t, CPortHolder>& holders) {
  std::ifstream file("/proc/locks");
  std::string strLine;
  char arWanted[64];
  std::snprintf(arWanted, sizeof arWanted, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  while (std::getline(file, strLine)) {
    if (strLine.find("FLOCK") == std::string::npos) {
      continue;
    }
    char arKind[16], arAdvice[16], arMode[16], arInode[64];
    int nPid = 0;
    if (std::sscanf(strLine.c_str(), "%*d: %15s %15s %15s %d %63s", arKind, arAdvice, arMode, &nPid, arInode) == 5 &&
        std::strcmp(arInode, arWanted) == 0 && nPid > 0 && (bIncludeSelf || nPid != ::getpid())) {
      holders.emplace(nPid, CPortHolder{nPid, ProgramOf(nPid), "flock"});
    }
  }
}

// Processes with a descriptor on the device (what root may read of /proc).
void OpenHolders(const struct stat& st, std::map<pid_t, CPortHolder>& holders) {
  DIR* pProc = ::opendir("/proc");
  if (pProc == nullptr) {
    return;
  }
  while (const dirent* pEntry = ::readdir(pProc)) {
    char* pEnd = nullptr;
    const long nPid = std::strtol(pEntry->d_name, &pEnd, 10);
    if (*pEnd != '\0' || nPid <= 0 || nPid == ::getpid() || holders.count(static_cast<pid_t>(nPid)) != 0) {
      continue;
    }
    const std::string strFds = std::string("/proc/") + pEntry->d_name + "/fd";
    DIR* pFds = ::opendir(strFds.c_str());
    if (pFds == nullptr) {
      continue;
    }
    while (const dirent* pFd = ::readdir(pFds)) {
      struct stat fdStat {};
      if (pFd->d_name[0] == '.' || ::stat((strFds + "/" + pFd->d_name).c_str(), &fdStat) != 0) {
        continue;
      }
      if (S_ISCHR(fdStat.st_mode) && fdStat.st_rdev == st.st_rdev) {
        const auto nHolder = static_cast<pid_t>(nPid);
        holders.emplace(nHolder, CPortHolder{nHolder, ProgramOf(nHolder), "open"});
        break;
      }
    }
    ::closedir(pFds);
  }
  ::closedir(pProc);
}

}  // namespace

CString CPortHolder::Describe() const {
  CString strText;
  if (nPid == ::getpid()) {
    strText.Format("this process (%d%s%s)", static_cast<int>(nPid), strProgram.IsEmpty() ? "" : ", ",
                   strProgram.GetString());
    return strText;
  }
  strText.Format("process %d", static_cast<int>(nPid));
  if (!strProgram.IsEmpty()) {
    strText += " (" + strProgram + ")";
  }
  return strText;
}

CString UucpLockPath(const CString& strDevice, const char* pszFolder) {
  std::string strName = ResolvedDevice(strDevice).Str();
  if (strName.rfind("/dev/", 0) == 0) {
    strName.erase(0, 5);
  }
  for (char& ch : strName) {
    if (ch == '/') {
      ch = '_';
    }
  }
  return CString(pszFolder) + "/LCK.." + strName.c_str();
}

std::vector<CPortHolder> FindPortHolders(const CString& strDevice, const char* pszFolder, bool bIncludeSelf,
                                         bool bOpeners) {
  std::map<pid_t, CPortHolder> holders;
  const CString strLock = UucpLockPath(strDevice, pszFolder);
  const pid_t nLockPid = ReadLockPid(strLock);
  if ((bIncludeSelf || nLockPid != ::getpid()) && IsAlive(nLockPid)) {
    holders.emplace(nLockPid, CPortHolder{nLockPid, ProgramOf(nLockPid), "lock file " + strLock});
  }
  struct stat st {};
  if (::stat(strDevice, &st) == 0 && S_ISCHR(st.st_mode)) {
    FlockHolders(st, bIncludeSelf, holders);
    if (bOpeners && holders.empty()) {
      OpenHolders(st, holders);
    }
  }
  std::vector<CPortHolder> result;
  for (auto& [nPid, holder] : holders) {
    result.push_back(holder);
  }
  return result;
}

bool CUucpLock::Acquire(const CString& strDevice, CPortHolder& holder, CString& strFailure, const char* pszFolder) {
  Release();
  const CString strPath = UucpLockPath(strDevice, pszFolder);
  char arContent[16];
  std::snprintf(arContent, sizeof arContent, "%10d\n", static_cast<int>(::getpid()));
  // Two tries: the second after a stale lock file was taken away.
  for (int nTry = 0; nTry < 2; ++nTry) {
    // Written under another name and linked into place, so nobody reads a half-written file.
    const CString strTemp = strPath + ".trevora." + CString(std::to_string(::getpid()).c_str());
    const int fd = ::open(strTemp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      if (errno == EEXIST) {
        ::unlink(strTemp);
        continue;
      }
      return true;  // no lock files here (no folder, read-only, not allowed): the flock still holds
    }
    const bool bWritten = ::write(fd, arContent, 11) == 11;
    ::close(fd);
    const bool bLinked = bWritten && ::link(strTemp, strPath) == 0;
    const int nLinkError = errno;
    ::unlink(strTemp);
    if (bLinked) {
      m_strPath = strPath;
      return true;
    }
    if (!bWritten || nLinkError != EEXIST) {
      return true;
    }
    const pid_t nPid = ReadLockPid(strPath);
    if (nPid == ::getpid()) {
      // Ours already (another port object of this process): the flock decides.
      return true;
    }
    if (IsAlive(nPid)) {
      holder = CPortHolder{nPid, ProgramOf(nPid), "lock file " + strPath};
      strFailure = strDevice + ": in use by " + holder.Describe() + " (lock file " + strPath + ")";
      return false;
    }
    // The owner is gone (or the file names nobody): the lock is stale.
    ::unlink(strPath);
  }
  return true;
}

void CUucpLock::Release() {
  if (m_strPath.IsEmpty()) {
    return;
  }
  if (ReadLockPid(m_strPath) == ::getpid()) {
    ::unlink(m_strPath);
  }
  m_strPath.Empty();
}
