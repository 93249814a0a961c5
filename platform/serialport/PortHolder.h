// Who holds a local serial port, and the UUCP lock files that minicom, ser2net, cu and other
// serial programs use to say so: /run/lock/LCK..<device under /dev, '/' as '_'> holding the
// holder's process id as ten ASCII digits and a newline. Plain functions and a small owner of
// one lock file; any thread.
#pragma once

#include <sys/types.h>

#include <vector>

#include "platform/mfc/AfxTypes.h"
#include "platform/mfc/CString.h"

struct TREVORA_EXPORT CPortHolder {
  pid_t nPid = 0;
  CString strProgram;  // the process's name (/proc/PID/comm), empty when unknown
  CString strHow;      // "lock file /run/lock/LCK..ttyUSB0", "flock", "open"

  // "process 1234 (minicom)"; "this process (1234, trevora)" for the caller's own.
  CString Describe() const;
};

// The folder of the lock files.
inline constexpr const char* kUucpLockFolder = "/run/lock";

// The lock file of a device (symbolic links resolved first, so every name of a device has the
// same lock).
TREVORA_EXPORT CString UucpLockPath(const CString& strDevice, const char* pszFolder = kUucpLockFolder);

// The processes that hold the device: the live owner of its lock file and the holders of a
// flock on it; with bOpeners, when there are none, the processes that have it open (what
// a refused open names: a terminal program may take a port with TIOCEXCL alone; a port that
// merely is open somewhere, as a pseudo-terminal's far end keeps its slave side, is not held).
// Ordered by process id, each process once (the first way found). bIncludeSelf: this process
// too, when it holds the lock file or a flock (another port object of its own).
TREVORA_EXPORT std::vector<CPortHolder> FindPortHolders(const CString& strDevice,
                                                        const char* pszFolder = kUucpLockFolder,
                                                        bool bIncludeSelf = false, bool bOpeners = false);

// A lock file made for this process, removed again at Release or destruction (only while it
// still names this process). One thread.
class CUucpLock {
 public:
  CUucpLock() = default;
  ~CUucpLock() { Release(); }
  CUucpLock(const CUucpLock&) = delete;
  CUucpLock& operator=(const CUucpLock&) = delete;

  // Takes the device's lock file: true when it is ours now, or when the folder cannot take
  // lock files at all (missing, read-only, no permission: then nothing is locked and the
  // flock still guards the port). A lock file of a process that is gone is removed first.
  // False when a live process holds it, with that process in holder and the reason in
  // strFailure.
  bool Acquire(const CString& strDevice, CPortHolder& holder, CString& strFailure,
               const char* pszFolder = kUucpLockFolder);
  void Release();

 private:
  CString m_strPath;
};
