// Why a file was not read or written: the file, the line where there is one, and the reason in
// words (with the limit that was passed, where one was). A plain value owned by whoever holds it;
// any thread, one object at a time.
#pragma once

#include <string>

#include "platform/mfc/AfxTypes.h"

struct TREVORA_EXPORT CFileAccessError {
  std::string m_strFile;    // the path as it was given
  int m_nLine = 0;          // from 1; 0 when the fault is not at one line
  std::string m_strReason;  // what is wrong, in words; empty when nothing is
  int m_nOsError = 0;       // errno when the system refused, else 0

  bool IsEmpty() const { return m_strReason.empty(); }
  void Clear();

  // "file:line: reason", or "file: reason" when the fault is not at one line; empty when there
  // is no fault.
  std::string Format() const;
};
