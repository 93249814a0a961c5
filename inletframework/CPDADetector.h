// CPDADetector: the base of photo-diode array detectors. It answers the communications calls
// itself and leaves the acquisition set-up to the concrete detector. Ownership and threads as
// for CDetector: the host creates and deletes it, and calls it on the thread that owns it.
#pragma once

#include "inletframework/CDetector.h"
#include "inletframework/TrevoraExport.h"

class TREVORA_API CPDADetector : public CDetector {
 public:
  CPDADetector();
  ~CPDADetector() override;

  using CDetector::WriteExpRecord;

  int InitialiseComms() override;                           // 1
  int Initialise() override;                                // 1
  int GenericOp(unsigned int nCode, long lParam) override;  // 1 for any code
  int Balance() override;                                   // 0
  int CloseDownComms() override;                            // 1
  int PreStartDataAcquisition() override;                   // 1
  // A diode array sets up each acquisition itself: no default.
  int InitialiseNewDataAcquisition(const CString& strFirst, const CString& strSecond) override = 0;
  int ReadData() override;  // 1
  // Resetting and terminating a scan are the array's own work: no default.
  int ResetDataAcquisition() override = 0;
  int TerminateDataAcquisition() override = 0;
  int ReadBufferReady() override;                                                   // 0
  int WriteExpRecord(CGenericExpRecord* pRecord, const CString& strText) override;  // 0

  // Not virtual, and a handle of this class's own: which one is set depends on the static type
  // it is called through.
  void SetUserInterfaceWindow(HWND hWnd);

  DECLARE_MESSAGE_MAP()

 protected:
  HWND m_hUserInterfaceWindow;  // separate from CDetector's; kept for the host only
};
