// Why a method file did not read or write, or what in it was passed over: the file, the place
// in it and the setting, in a form a host can show as it is. Plain values, owned by whoever
// holds them; any thread, one object at a time.
#pragma once

#include "platform/fileaccess/CFileAccessError.h"
#include "platform/mfc/AfxTypes.h"
#include "platform/mfc/CString.h"

struct TREVORA_EXPORT CMethodFileError {
  CString m_strFile;    // the path as it was given
  int m_nLine = 0;      // from 1; 0 when the fault is not at one place (a setting missing, the file unreadable)
  int m_nColumn = 0;    // from 1; 0 when not known
  CString m_strKey;     // the setting ("rinse_time", "rack_types"); empty when the whole file is at fault
  CString m_strReason;  // what is wrong, in words
  int m_nOsError = 0;   // errno when the system refused, else 0

  // The reason the file access library gave (a file that is not a regular one, too large, too
  // deeply nested), as a fault of the whole file at its line.
  static CMethodFileError FromFileAccess(const CFileAccessError& error);

  BOOL IsEmpty() const { return m_strReason.IsEmpty(); }
  void Clear();

  // "file:line:column: key: reason", leaving out what is not known (empty when there is no fault):
  // "/m/x.tx500:4:1: rinse_time: expected an integer, found a string", "/m/x.tx500: rinse: missing".
  CString Format() const;
};
