// CSerialPortException: the port library's fault, raised as a pointer (throw new ...) when the
// device of an open port vanishes or stops taking bytes (USB adapter unplugged, simulator closed,
// a write that cannot finish in time). The code that finally catches it owns it and calls Delete().
// Any thread may raise and catch one.
#pragma once

#include "platform/mfc/CException.h"
#include "platform/mfc/CString.h"

class TREVORA_EXPORT CSerialPortException : public CUserException {
  DECLARE_DYNAMIC(CSerialPortException)
 public:
  // strReason is the whole text the user may be shown; it names the device itself.
  explicit CSerialPortException(const CString& strReason);
  // The reason becomes "<device>: <what>", e.g. "/dev/ttyUSB0: the device hung up".
  CSerialPortException(const CString& strDevice, const CString& strWhat);
  ~CSerialPortException() override;

  const CString& GetReason() const { return m_strReason; }
  // The device path, empty when the exception was made from a reason alone.
  const CString& GetDevice() const { return m_strDevice; }

  // Copies the reason, cut to nMaxError - 1 bytes; TRUE when there was room for any of it.
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

 private:
  CString m_strDevice;
  CString m_strReason;
};
