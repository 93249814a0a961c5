// CUVDetector: the base of UV detectors. It answers the communications calls itself and keeps
// the detector defaults for the rest. Ownership and threads as for CDetector: the host creates
// and deletes it, and calls it on the thread that owns it.
#pragma once

#include "inletframework/CDetector.h"
#include "inletframework/TrevoraExport.h"

class TREVORA_API CUVDetector : public CDetector {
 public:
  CUVDetector();
  ~CUVDetector() override;

  using CDetector::WriteExpRecord;

  int InitialiseComms() override;                                                   // 1
  int Initialise() override;                                                        // 1
  int GenericOp(unsigned int nCode, long lParam) override;                          // 1 for any code
  int Balance() override;                                                           // 0
  int CloseDownComms() override;                                                    // 1
  int WriteExpRecord(CGenericExpRecord* pRecord, const CString& strText) override;  // 0

  // Not virtual, and a handle of this class's own: which one is set depends on the static type
  // it is called through.
  void SetUserInterfaceWindow(HWND hWnd);

  DECLARE_MESSAGE_MAP()

 protected:
  HWND m_hUserInterfaceWindow;  // separate from CDetector's; kept for the host only
};
