// CAutoSampler: the window class through which the host drives an autosampler, with the defaults
// that a concrete driver (CTrevoraAutoSampler) builds on. The host creates and deletes the
// objects; every operation runs on the host's user-interface thread that owns the window.
#pragma once

#include "inletframework/CGenericExpRecord.h"
#include "inletframework/CInletRawDataManager.h"
#include "inletframework/CInletSystemStatus.h"
#include "inletframework/InletEnums.h"
#include "inletframework/TrevoraExport.h"
#include "platform/mfc/CString.h"
#include "platform/mfc/CWnd.h"

class TREVORA_API CAutoSampler : public CWnd {
 public:
  // What the host hands to a start with parameters: the vial as text, and a float that is
  // passed on as it is.
  struct StartMethodParams {
    CString m_strVial;
    float m_fValue;
  };

  // Publishes the whole vial range (1 to 10000) to the host; creates no window.
  CAutoSampler();
  ~CAutoSampler() override;

  // The virtual operations keep the order in which hosts call them through the table; a new
  // operation goes after the last, never between two.
  virtual int InitialiseComms();                                        // 1
  virtual int Initialise();                                             // 1
  virtual int GenericOp(unsigned int nCode, long lParam);               // 1 for any code
  virtual int ReadStatus(CInletSystemStatus& status) = 0;               // the sampler's state into the record
  virtual int LoadMethod(const CString& strMethod, CString strSecond);  // LoadMethod(strMethod)
  virtual int LoadMethod(const CString& strMethod) = 0;                 // reads the method file
  virtual int StartMethod() = 0;                                        // the start signal
  virtual int StartMethod(const CString& strMethod) = 0;                // the method's own vial
  virtual int StartMethod(const CString& strMethod, const CString& strVial, float fValue);  // 0
  virtual int StartMethod(const CString& strMethod, const StartMethodParams& params);       // the one above
  virtual int StopMethod() = 0;
  virtual int SwitchWash(Switch eSwitch);  // 0
  virtual int ResetInjector();             // 0
  virtual int CloseDownComms();            // 1
  virtual int WriteExpRecord(CGenericExpRecord* pRecord, const CString& strText, CString& strThird,
                             eRunType eType);                                      // WriteExpRecord(pRecord, strText)
  virtual int WriteExpRecord(CGenericExpRecord* pRecord, const CString& strText);  // 0
  // Writes the injection-parameter block of a run (volume in microlitres); nothing for no record.
  virtual void WriteInjectionVolume(CGenericExpRecord* pRecord, float fVolume);
  virtual int Inject();                                                   // 1
  virtual void InitialiseRawDataManager(CInletRawDataManager* pManager);  // does nothing
  virtual int Injecting() = 0;
  virtual int WaitingToInject();  // 1
  virtual int MethodRunning() = 0;
  virtual int PostRunning() = 0;
  virtual int NotReady(CString& strText) = 0;  // 1 and why, when not ready
  virtual int Error(CString& strText) = 0;     // 1 and the error, when in error
  // The run message, by reference: callers read it and write it through the result.
  virtual CString& RunMessage();

  void SetUserInterfaceWindow(HWND hWnd);

  DECLARE_MESSAGE_MAP()

 protected:
  HWND m_hUserInterfaceWindow;  // the host's window for the sampler; kept for the host only
  CString m_strRunMessage;
};
