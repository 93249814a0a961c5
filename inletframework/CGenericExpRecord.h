// CGenericExpRecord: the host's experiment record of a run, as devices see it: a text that they
// add their blocks to. The host owns the record and lends it to a device for one call; the call
// runs on the host's thread. This default keeps the text so that a host can read it back.
#pragma once

#include "inletframework/TrevoraExport.h"
#include "platform/mfc/CString.h"

class TREVORA_API CGenericExpRecord {
 public:
  CGenericExpRecord();
  CGenericExpRecord(const CGenericExpRecord&) = default;
  CGenericExpRecord& operator=(const CGenericExpRecord&) = default;
  virtual ~CGenericExpRecord();

  // Adds a copy of the text after what the record holds (the caller's buffer lives only for
  // the call). A null text adds nothing.
  virtual void AppendText(const char* pszText);

  // Everything appended so far, in call order.
  const CString& GetText() const { return m_strText; }

 protected:
  CString m_strText;
};
