// CTrevoraAutoSampler: the host's control object for a Talvane TX-500. The host creates and
// deletes it; it owns one hidden window, under whose handle it borrows the shared link from the
// link registry. Every operation runs on the calling thread (the host's user-interface thread)
// and blocks it while commands and the method's waits run.
#pragma once

#include "inletframework/CAutoSampler.h"
#include "inletframework/TrevoraExport.h"

class CTalvaneTX500SerialComms;

class TREVORA_API CTrevoraAutoSampler : public CAutoSampler {
 public:
  CTrevoraAutoSampler();
  ~CTrevoraAutoSampler() override;

  using CAutoSampler::LoadMethod;
  using CAutoSampler::StartMethod;

  int InitialiseComms() override;
  int Initialise() override;
  int ReadStatus(CInletSystemStatus& status) override;
  int LoadMethod(const CString& strMethod) override;
  // The start pulse: "SET AUX=1", one second, "RES AUX=1" (sent even when the set was not
  // acknowledged). 1 when both were acknowledged, else 0.
  int StartMethod() override;
  int StartMethod(const CString& strMethod) override;
  int StartMethod(const CString& strMethod, const CString& strVial, float fValue) override;
  // "HOME": 1 when the sampler acknowledged it, else 0.
  int StopMethod() override;
  int CloseDownComms() override;
  int Injecting() override;
  int MethodRunning() override;
  int PostRunning() override;
  int NotReady(CString& strText) override;
  int Error(CString& strText) override;
  // The full injection sequence for one vial. 1 when every command and the start pulse were
  // acknowledged; 0 when the method did not load or a command was not acknowledged, in which
  // case nothing after that command was sent.
  virtual int StartMethod(const CString& strMethod, int nVial, float fValue);

  // Dispatches at most one pending window message of the calling thread; never waits.
  void DoEvents();
  // Blocks for more than nSeconds seconds, in 10 ms sleeps. Always 1. A host's abort request
  // (HostAbort.h) ends the wait at the step it falls in with CHostAbortException.
  int Timer(int nSeconds);

  static constexpr const char* kWindowClassName = "Trevora WINDOW CLASS";
  static constexpr UINT kWindowClassStyle = 0x4043;
  static constexpr DWORD kWindowStyle = 0x00CA0000;
  static constexpr DWORD kWindowExStyle = 0x98;

  DECLARE_MESSAGE_MAP()

 protected:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;

 private:
  // The link to use now: the one held, unless the registry has replaced it since, in which
  // case the current one is taken. Null when there is no link at all.
  CTalvaneTX500SerialComms* CurrentLink();

  CTalvaneTX500SerialComms* m_pSerialComms;
  // The handle registered with the link registry, kept so that the destructor releases that
  // registration even when the host destroyed the window first.
  HWND m_hCommsWindow;
};
