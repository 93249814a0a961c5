/*
 * Stores a fault's text and code when constructed; GetErrorMessage passes on only the text, so a
 * catcher that wants the code calls GetCode.
 */
#include "platform/hostsupport/CCommunicationsException.h"

IMPLEMENT_DYNAMIC(CCommunicationsException, CUserException)

CCommunicationsException::CCommunicationsException(const CString& strText, int nCode)
    : m_strText(strText), m_nCode(nCode) {}

CCommunicationsException::~CCommunicationsException() = default;

BOOL CCommunicationsException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  return CopyErrorText(m_strText, lpszError, nMaxError, pnHelpContext);
}
