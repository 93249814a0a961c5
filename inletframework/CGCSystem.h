// CGCSystem: the window class through which the host drives a gas chromatograph, with the
// defaults that a concrete system builds on. The host (or a device module) creates and deletes
// the objects; every operation runs on the thread that calls it.
#pragma once

#include "inletframework/CGenericExpRecord.h"
#include "inletframework/CInletSystemStatus.h"
#include "inletframework/TrevoraExport.h"
#include "platform/mfc/CString.h"
#include "platform/mfc/CWnd.h"

class TREVORA_API CGCSystem : public CWnd {
 public:
  CGCSystem();
  ~CGCSystem() override;

  // The virtual operations keep the order in which hosts call them through the table; a new
  // operation goes after the last, never between two.
  virtual int InitialiseComms();                           // 1
  virtual int Initialise();                                // 1
  virtual int GenericOp(unsigned int nCode, long lParam);  // 1 for any code
  // Fills the system's state in (running, post-run, not ready, error).
  virtual int ReadStatus(CInletSystemStatus& status) = 0;
  // Reads the chromatograph's method file.
  virtual int LoadMethod(const CString& strMethod) = 0;
  // Starts the loaded method's run.
  virtual int StartMethod() = 0;
  // Stops the run.
  virtual int StopMethod() = 0;
  // Sets the column oven's temperature, in degrees Celsius.
  virtual int SetOvenTemperature(float fTemperature) = 0;
  // Sets the carrier gas flow, in ml/min.
  virtual int SetCarrierGasFlow(float fFlow) = 0;
  virtual int CloseDownComms();  // 1
  // Brings the inlet to its injection state; 1 when an injection may follow.
  virtual int PrepareForInjection() = 0;
  virtual int WriteExpRecord(CGenericExpRecord* pRecord, const CString& strText);  // 0
  // The column oven's present temperature, in degrees Celsius.
  virtual int GetOvenTemperature(float& fTemperature) = 0;
  // Sets the injection port's temperature, in degrees Celsius.
  virtual int SetInletTemperature(float fTemperature) = 0;
  // 1 while a run is in progress.
  virtual int MethodRunning() = 0;
  // 1 and why, when the system is not ready.
  virtual int NotReady(CString& strText) = 0;
  // 1 and the error, when the system is in error.
  virtual int Error(CString& strText) = 0;

  void SetUserInterfaceWindow(HWND hWnd);

  DECLARE_MESSAGE_MAP()

 protected:
  HWND m_hUserInterfaceWindow;  // the host's window for the system; kept for the host only
};
