// CDetector: the window class through which the host drives a detector, with the defaults that
// the UV and diode-array bases and concrete detectors build on. The host (or a device module)
// creates and deletes the objects; every operation runs on the thread that calls it.
#pragma once

#include "inletframework/CGenericExpRecord.h"
#include "inletframework/CInletRawDataManager.h"
#include "inletframework/CInletSystemStatus.h"
#include "inletframework/InletEnums.h"
#include "inletframework/TrevoraExport.h"
#include "platform/mfc/CString.h"
#include "platform/mfc/CWnd.h"

class TREVORA_API CDetector : public CWnd {
 public:
  CDetector();
  ~CDetector() override;

  // The virtual operations keep the order in which hosts call them through the table; a new
  // operation goes after the last, never between two.
  virtual int InitialiseComms() = 0;
  virtual int Initialise() = 0;
  virtual int GenericOp(unsigned int nCode, long lParam);  // 1 for any code
  // Fills the detector's readings in (lamp, scan, acquiring).
  virtual int ReadStatus(CInletSystemStatus& status) = 0;
  // Sets the detection wavelength, in nm.
  virtual int SetWavelength(int nWavelength) = 0;
  virtual int LoadMethod(const CString& strMethod, CString strSecond);  // LoadMethod(strMethod)
  virtual int LoadMethod(const CString& strMethod) = 0;                 // reads the method file
  // Starts the loaded method.
  virtual int StartMethod() = 0;
  // Stops the method where it is.
  virtual int StopMethod() = 0;
  // Ends a run that has reached its end; FinishMethod, the host's call, comes here.
  virtual int EndRun() = 0;
  virtual int FinishMethod();  // EndRun()
  virtual int Balance();       // 0
  virtual int CloseDownComms() = 0;
  virtual void InitialiseRawDataManager(CInletRawDataManager* pManager);                        // does nothing
  virtual int PreStartDataAcquisition();                                                        // 1
  virtual int InitialiseNewDataAcquisition(const CString& strFirst, const CString& strSecond);  // 0
  virtual int ReadData();                                                                       // 1
  virtual int EndDataAcquisition();                                                             // 1
  virtual int ResetDataAcquisition();                                                           // 1
  virtual int TerminateDataAcquisition();                                                       // 1
  virtual int ReadBufferReady();                                                                // 0
  virtual int WriteExpRecord(CGenericExpRecord* pRecord, const CString& strText, CString& strThird,
                             eRunType eType);                                      // WriteExpRecord(pRecord, strText)
  virtual int WriteExpRecord(CGenericExpRecord* pRecord, const CString& strText);  // 0
  // Sets the signal's zero to what the detector sees now.
  virtual int AutoZero() = 0;
  // Turns the lamp on or off.
  virtual int SwitchLamp(Switch eSwitch) = 0;
  // Sets how many data points a second the detector delivers.
  virtual int SetDataRate(int nPointsPerSecond) = 0;
  // 1 and why, when the detector is not ready.
  virtual int NotReady(CString& strText) = 0;
  // 1 and the error, when the detector is in error.
  virtual int Error(CString& strText) = 0;

  // Not virtual: sets the handle of this class; a derived detector's own handle stays.
  void SetUserInterfaceWindow(HWND hWnd);
  void SetDetectorNumber(int nDetectorNumber);

  DECLARE_MESSAGE_MAP()

 protected:
  int m_nReserved;              // part of the hosts' layout; the framework gives it no meaning
  int m_nDetectorNumber;        // which of the host's detectors this is; kept for the host only
  HWND m_hUserInterfaceWindow;  // the host's window for the detector; kept for the host only
};
