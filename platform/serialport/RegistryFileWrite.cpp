/*
 * Does the file system work of one registry write: making folders, taking a flock with a bounded
 * wait, setting a corrupt file aside and replacing the text. The steps share no state here except
 * the descriptor inside the lock object, so their order is up to the caller, who needs the folder
 * before the lock file in it can be created and the lock before anything is moved or replaced.
 * Each step returns FALSE with a full sentence in strError.
 */
#include "platform/serialport/RegistryFileWrite.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/fileaccess/InputFile.h"
#include "platform/fileaccess/OutputFile.h"
#include "platform/serialport/RegistryDocument.h"

// Makes each prefix that ends before a slash or at the end: "/a/b" gives "/a" at 2, then "/a/b" at
// 4. Starting at 1 skips the root's slash.
BOOL MakeFolders(const CString& strFolder, CString& strError) {
  std::string path = strFolder.Str();
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') {
      continue;
    }
    const std::string prefix = path.substr(0, at);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
      strError = "cannot create the folder " + CString(prefix.c_str()) + ": " + OsText(errno);
      return FALSE;
    }
  }
  // EEXIST also comes when a plain file has the name, so only this stat shows that the last part
  // is a folder. An empty path makes nothing above and fails here.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    strError = "cannot create the folder " + strFolder + ": " + OsText(errno);
    return FALSE;
  }
  if (!S_ISDIR(st.st_mode)) {
    strError = "cannot create the folder " + strFolder + ": " + OsText(ENOTDIR);
    return FALSE;
  }
  return TRUE;
}

// There is no separate unlock: the flock goes with its last descriptor, and O_CLOEXEC keeps a
// program started meanwhile from inheriting one.
CRegistryLock::~CRegistryLock() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

BOOL CRegistryLock::Acquire(const CString& strLockPath, int nWaitMilliseconds,
                            const std::function<void(const CString&)>& notice, CString& strError) {
  // Only a regular file is a lock file: a FIFO in its place would hold the open for ever, and a
  // device would be opened (with what that does to a modem line) just to be locked.
  const auto NotALockFile = [&](unsigned nMode) {
    strError = "cannot use the lock file " + strLockPath + ": " + CString(NotRegularReason(nMode).c_str()) +
               "; remove it";
    return FALSE;
  };
  struct stat st {};
  if (::stat(strLockPath, &st) == 0 && !S_ISREG(st.st_mode)) {
    return NotALockFile(st.st_mode);
  }
  do {
    // Read-only is enough for flock, and lets a lock file made by another account be used.
    m_fd = ::open(strLockPath, O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  } while (m_fd < 0 && errno == EINTR);
  if (m_fd < 0) {
    strError = "cannot create the lock file " + strLockPath + ": " + OsText(errno);
    return FALSE;
  }
  // Asked again of the opened descriptor, as the name may have come to mean something else since
  // the stat above.
  if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(m_fd);
    m_fd = -1;
    return NotALockFile(st.st_mode);
  }
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(nWaitMilliseconds);
  const auto noticeAt = start + std::chrono::seconds(1);
  bool bTold = false;
  auto pause = std::chrono::milliseconds(1);
  // The deadline is looked at only after a refused try, so a wait of 0 still makes one attempt.
  // Pauses run 1, 2, 4, 8, 16, then 20 ms. With a wait of a second or less the notice never comes,
  // as the deadline is checked first.
  while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
    const int nError = errno;
    if (nError == EINTR) {
      continue;
    }
    if (nError != EWOULDBLOCK) {
      strError = "cannot lock " + strLockPath + ": " + OsText(nError);
      return FALSE;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      strError.Format("another process has held the lock %s for more than %d ms", strLockPath.GetString(),
                      nWaitMilliseconds);
      return FALSE;
    }
    if (!bTold && now >= noticeAt) {
      bTold = true;
      if (notice) {
        CString strNotice;
        strNotice.Format("waiting for the registry lock %s: another process is writing the registry file (giving up "
                         "after %d ms)",
                         strLockPath.GetString(), nWaitMilliseconds);
        notice(strNotice);
      }
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  return TRUE;
}

BOOL KeepCorruptFile(const CString& strPath, CString& strKept, CString& strError) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const CString strBase = strPath + ".corrupt-" + stamp;
  for (int n = 1; n < 1000; ++n) {
    CString strName = strBase;
    if (n > 1) {
      strName.AppendFormat("-%d", n);
    }
    // link refuses a name that exists, so an earlier kept file is not overwritten, and strPath
    // stays readable until it is replaced.
    if (::link(strPath, strName) == 0) {
      strKept = strName;
      return TRUE;
    }
    const int nError = errno;
    if (nError == EEXIST) {
      continue;
    }
    if (nError == EPERM || nError == EOPNOTSUPP || nError == EXDEV || nError == EMLINK) {
      struct stat st {};
      // Unlike link, rename would silently replace an existing file, so the name is checked first;
      // lstat also sees a dangling symbolic link.
      if (::lstat(strName, &st) == 0) {
        continue;
      }
      if (::rename(strPath, strName) == 0) {
        strKept = strName;
        return TRUE;
      }
    }
    strError = "cannot keep the registry file that does not parse as " + strName + ": " + OsText(errno);
    return FALSE;
  }
  strError = "cannot keep the registry file that does not parse: every name " + strBase + "-N is taken";
  return FALSE;
}

BOOL ReplaceRegistryFile(const CString& strTarget, const std::string& text, CString& strError) {
  COutputFile file;
  CFileAccessError error;
  // Commit is reached only after the whole text was written without error.
  if (!file.Open(strTarget.Str(), {}, error) || !file.Write(text, error) || !file.Commit(error)) {
    strError = "cannot write the registry file " + strTarget + ": " + CString(std::string_view(error.m_strReason));
    return FALSE;
  }
  return TRUE;
}
