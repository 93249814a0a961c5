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
