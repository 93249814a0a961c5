/*
 * Resets an error record and renders it as text.
 */
#include "platform/fileaccess/CFileAccessError.h"

void CFileAccessError::Clear() { *this = CFileAccessError(); }

std::string CFileAccessError::Format() const {
  if (m_strReason.empty()) {
    return std::string();
  }
  std::string strText = m_strFile;
  if (m_nLine > 0) {
    strText += ":" + std::to_string(m_nLine);
  }
  return strText + ": " + m_strReason;
}
