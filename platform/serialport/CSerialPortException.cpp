#include "platform/serialport/CSerialPortException.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CSerialPortException, CUserException)

CSerialPortException::CSerialPortException(const CString& strReason) : m_strReason(strReason) {}

CSerialPortException::CSerialPortException(const CString& strDevice, const CString& strWhat)
    : m_strDevice(strDevice), m_strReason(strDevice + ": " + strWhat) {}

CSerialPortException::~CSerialPortException() = default;

BOOL CSerialPortException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  if (pnHelpContext != nullptr) {
    *pnHelpContext = 0;
  }
  if (lpszError == nullptr || nMaxError == 0) {
    return FALSE;
  }
  const size_t n = std::min<size_t>(static_cast<size_t>(m_strReason.GetLength()), nMaxError - 1);
  std::memcpy(lpszError, m_strReason.GetString(), n);
  lpszError[n] = '\0';
  return TRUE;
}
