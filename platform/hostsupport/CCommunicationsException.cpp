#include "platform/hostsupport/CCommunicationsException.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CCommunicationsException, CUserException)

CCommunicationsException::CCommunicationsException(const CString& strText, int nCode)
    : m_strText(strText), m_nCode(nCode) {}

CCommunicationsException::~CCommunicationsException() = default;

BOOL CCommunicationsException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  if (pnHelpContext != nullptr) {
    *pnHelpContext = 0;
  }
  if (lpszError == nullptr || nMaxError == 0) {
    return FALSE;
  }
  const size_t n = std::min<size_t>(static_cast<size_t>(m_strText.GetLength()), nMaxError - 1);
  std::memcpy(lpszError, m_strText.GetString(), n);
  lpszError[n] = '\0';
  return TRUE;
}
