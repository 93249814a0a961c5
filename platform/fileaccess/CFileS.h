// CFileS, the file access library's file: a CFile that either reads a file, or writes a
// replacement for it that takes the file's place whole or not at all. A CFileS owns what it
// opened and releases it on destruction. One thread at a time may use an object.
#pragma once

#include "platform/mfc/CException.h"
#include "platform/mfc/CFile.h"
#include "platform/mfc/CString.h"

class TREVORA_EXPORT CFileS : public CFile {
  DECLARE_DYNAMIC(CFileS)
 public:
  CFileS();
  // Closes the file; a replacement that was never committed is removed and the file stays as it was.
  ~CFileS() override;

  // Without modeWrite (flags 0): opens an existing regular file for reading. Directories,
  // devices and pipes are refused, so a reader never blocks on one.
  // With modeWrite (modeCreate may be given too): opens a new, empty replacement for the file,
  // beside it in the same folder (beside the file a link points at, when the name is a link);
  // the file itself is not touched until Commit. modeReadWrite
  // and modeNoTruncate are refused (EINVAL): a replacement starts empty.
  // FALSE when it cannot open; the reason goes into *pError when one is given.
  BOOL Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr) override;

  // For a replacement: flushes it to the disk, renames it over the file and flushes the folder,
  // so that the file holds either all of the old content or all of the new. On failure the
  // replacement is removed, the file is as it was, and the reason goes into *pError.
  // The object stays open on the file afterwards; FALSE too for a file opened for reading.
  BOOL Commit(CFileException* pError = nullptr);

  // The permissions of a file that a replacement makes anew (there was none in its place), before
  // the umask: 0666 unless set before Open (0600 for a private key). A replacement of a file that
  // is there keeps that file's permissions whatever this says.
  void SetNewFileMode(unsigned nMode) { m_nNewFileMode = nMode & 07777; }

  // Closes the file; an uncommitted replacement is removed.
  void Close() override;
  void Abort() override;

  BOOL IsOpen() const { return m_hFile != hFileNull ? TRUE : FALSE; }
  BOOL IsOpenForWriting() const { return m_bForWriting; }
  // TRUE while a replacement is open and not yet committed.
  BOOL IsPendingReplacement() const { return m_strTempPath.IsEmpty() ? FALSE : TRUE; }

 private:
  void Release();

  BOOL m_bForWriting;
  unsigned m_nNewFileMode = 0666;
  CString m_strTempPath;    // the replacement's own name until Commit
  CString m_strTargetPath;  // what Commit renames it to: the file, or the file a link names
};
