/*
 * Builds the text a port fault carries, putting the device's name in front when it is given
 * separately, and hands that same text to callers that ask for an error message.
 */
#include "platform/serialport/CSerialPortException.h"

IMPLEMENT_DYNAMIC(CSerialPortException, CUserException)

CSerialPortException::CSerialPortException(const CString& strReason) : m_strReason(strReason) {}

CSerialPortException::CSerialPortException(const CString& strDevice, const CString& strWhat)
    : m_strDevice(strDevice), m_strReason(strDevice + ": " + strWhat) {}

CSerialPortException::~CSerialPortException() = default;

BOOL CSerialPortException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  return CopyErrorText(m_strReason, lpszError, nMaxError, pnHelpContext);
}
