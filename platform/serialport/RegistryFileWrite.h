// The care a write of the registry file takes: its folders made, one writer at a time (a lock
// file beside it, waited on for a bounded time, with a word to the user after a second), a file
// that does not parse kept beside the new one, and the new text put in place whole (CFileS).
// Internal to the serial port library; any thread, one lock object per write.
#pragma once

#include <functional>
#include <string>

#include "platform/mfc/AfxTypes.h"
#include "platform/mfc/CString.h"

// mkdir -p, with folders only the user can enter, as the XDG rules ask of a config folder.
BOOL MakeFolders(const CString& strFolder, CString& strError);

// An flock on "<file>.lock": held for the whole read-change-write of one writer, so that two
// writers at once do not drop each other's values. The lock file stays, as removing it would let
// a third writer lock a new file while the second still holds the old one.
class CRegistryLock {
 public:
  CRegistryLock() = default;
  ~CRegistryLock();
  CRegistryLock(const CRegistryLock&) = delete;
  CRegistryLock& operator=(const CRegistryLock&) = delete;

  // Waits up to nWaitMilliseconds for another writer; tells notice once when the wait has lasted
  // a second.
  BOOL Acquire(const CString& strLockPath, int nWaitMilliseconds, const std::function<void(const CString&)>& notice,
               CString& strError);

 private:
  int m_fd = -1;
};

// "<file>.corrupt-YYYYMMDD-HHMMSS" (with "-2", ... when taken) as a hard link to the file, or the
// file renamed there where hard links cannot be made; the caller holds the lock.
BOOL KeepCorruptFile(const CString& strPath, CString& strKept, CString& strError);

// The text in place of strTarget (a regular file's own path, no link), whole or not at all, with
// the file's permissions kept. FALSE with the reason; the file is then as it was.
BOOL ReplaceRegistryFile(const CString& strTarget, const std::string& text, CString& strError);
