// The host's exception for communication faults: raised and caught as a pointer, carrying the
// fault's text. The code that finally catches it owns it and calls Delete().
#pragma once

#include "platform/mfc/CException.h"
#include "platform/mfc/CString.h"

class TREVORA_EXPORT CCommunicationsException : public CUserException {
  DECLARE_DYNAMIC(CCommunicationsException)
 public:
  explicit CCommunicationsException(const CString& strText, int nCode = 0);
  ~CCommunicationsException() override;

  const CString& GetText() const { return m_strText; }
  int GetCode() const { return m_nCode; }
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) const override;

 private:
  CString m_strText;
  int m_nCode;
};
