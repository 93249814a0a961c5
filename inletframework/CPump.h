// CPump: the window class through which the host drives a solvent pump, with the defaults that a
// concrete pump builds on. The host (or a device module) creates and deletes the objects; every
// operation runs on the thread that calls it, in practice the host's user-interface thread.
#pragma once

#include "inletframework/CGenericExpRecord.h"
#include "inletframework/CInletRawDataManager.h"
#include "inletframework/CInletSystemStatus.h"
#include "inletframework/InletEnums.h"
#include "inletframework/TrevoraExport.h"
#include "platform/mfc/CString.h"
#include "platform/mfc/CWnd.h"

class TREVORA_API CPump : public CWnd {
 public:
  CPump();
  ~CPump() override;

  // The virtual operations keep the order in which hosts call them through the table; a new
  // operation goes after the last, never between two. Unlike the detector and the autosampler,
  // the pump's two-string LoadMethod and four-argument WriteExpRecord forward to nothing.
  virtual int InitialiseComms();                           // 1
  virtual int Initialise();                                // 1
  virtual int GenericOp(unsigned int nCode, long lParam);  // 1 for any code
  // Fills the pump's readings in (flow, the four solvent shares, pressures, pump on).
  virtual int ReadStatus(CInletSystemStatus& status) = 0;
  // Sets the flow rate, in ml/min.
  virtual int SetFlow(float fFlow) = 0;
  virtual int LoadMethod(const CString& strMethod, CString strSecond);  // 1
  virtual int LoadMethod(const CString& strMethod);                     // 1
  // Starts the loaded method's gradient.
  virtual int StartMethod() = 0;
  // Stops the gradient where it is; the flow goes on.
  virtual int StopMethod() = 0;
  // Sets the shares of solvents A to D, in percent; they add up to 100.
  virtual int SetComposition(float fPercentA, float fPercentB, float fPercentC, float fPercentD) = 0;
  virtual int SendRemoteStart();  // 0
  virtual int CloseDownComms();   // 1
  // The pump's present pressure, in bar.
  virtual int GetPressure(float& fPressure) = 0;
  virtual int WriteExpRecord(CGenericExpRecord* pRecord, const CString& strText, CString strThird,
                             eRunType eType);                                      // 0
  virtual int WriteExpRecord(CGenericExpRecord* pRecord, const CString& strText);  // 0
  virtual void InitialiseRawDataManager(CInletRawDataManager* pManager);           // does nothing
  // The solvent-monitor document of the status record's flow and composition, into strOut; the
  // name as XML element text that reads back the same (docs/solvent-monitor.md). Always true.
  virtual bool FormatSolventMonitorUpdate(CInletSystemStatus& status, CString& strOut, CString strName);
  // Starts or stops the flow.
  virtual int SwitchPump(Switch eSwitch) = 0;
  // The pressure window outside which the pump stops itself, in bar.
  virtual int SetPressureLimits(float fLowPressure, float fHighPressure) = 0;
  // Runs the initial composition for that many minutes before a run.
  virtual int Equilibrate(float fMinutes) = 0;
  // 1 and why, when the pump is not ready.
  virtual int NotReady(CString& strText) = 0;
  // 1 and the error, when the pump is in error.
  virtual int Error(CString& strText) = 0;
  // Whether the pump stops when the host exits; callers read and set it through the reference.
  virtual int& PumpStopOnExit();

  void SetUserInterfaceWindow(HWND hWnd);

  DECLARE_MESSAGE_MAP()

 protected:
  HWND m_hUserInterfaceWindow;  // the host's window for the pump; kept for the host only
  int m_bPumpStopOnExit;
};
