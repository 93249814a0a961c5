/*
 * Turns a fault into one printable line and file-access errors into the same type; with an empty
 * reason Format returns nothing, even if a file or line is set.
 */
#include "platform/methodrecord/CMethodFileError.h"

void CMethodFileError::Clear() { *this = CMethodFileError(); }

CString CMethodFileError::Format() const {
  if (IsEmpty()) {
    return CString();
  }
  CString strText(m_strFile.IsEmpty() ? "(method file)" : m_strFile.GetString());
  if (m_nLine > 0) {
    strText.AppendFormat(":%d", m_nLine);
    if (m_nColumn > 0) {
      strText.AppendFormat(":%d", m_nColumn);
    }
  }
  strText += ": ";
  if (!m_strKey.IsEmpty()) {
    strText += m_strKey;
    strText += ": ";
  }
  strText += m_strReason;
  return strText;
}

CMethodFileError CMethodFileError::FromFileAccess(const CFileAccessError& error) {
  CMethodFileError result;
  result.m_strFile = CString(std::string_view(error.m_strFile));
  result.m_nLine = error.m_nLine;
  result.m_strReason = CString(std::string_view(error.m_strReason));
  result.m_nOsError = error.m_nOsError;
  return result;
}
