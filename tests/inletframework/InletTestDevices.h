// Concrete devices for the tests of the device base classes: each supplies what its base leaves
// pure with fixed answers, records the calls that a base may forward to it, and lets a test read
// the base's protected members. One object per test, used from the test's thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inletframework/InletDevices.h"

// The record of one forwarded call: the arguments that reached the derived class.
struct CForwardedCall {
  std::string strFirst;
  std::string strSecond;
  float fValue = 0.0F;
  const void* pRecord = nullptr;
};

// An experiment record that keeps every AppendText call apart, so that a test sees how a block
// was split into calls as well as the whole text.
class CCallRecordingExpRecord : public CGenericExpRecord {
 public:
  void AppendText(const char* pszText) override {
    m_calls.emplace_back(pszText != nullptr ? pszText : "<null>");
    CGenericExpRecord::AppendText(pszText);
  }
  std::vector<std::string> m_calls;
};

// --- autosampler ---------------------------------------------------------------------------

class CTestAutoSampler : public CAutoSampler {
 public:
  using CAutoSampler::LoadMethod;
  using CAutoSampler::StartMethod;
  using CAutoSampler::WriteExpRecord;

  int ReadStatus(CInletSystemStatus&) override { return 1; }
  int LoadMethod(const CString& strMethod) override {
    m_loads.push_back({strMethod.GetString(), "", 0.0F, nullptr});
    return m_nLoadResult;
  }
  int StartMethod() override { return 1; }
  int StartMethod(const CString&) override { return 1; }
  int StopMethod() override { return 1; }
  int Injecting() override { return 0; }
  int MethodRunning() override { return 0; }
  int PostRunning() override { return 0; }
  int NotReady(CString&) override { return 0; }
  int Error(CString&) override { return 0; }

  HWND UserInterfaceWindow() const { return m_hUserInterfaceWindow; }
  const AFX_MSGMAP* MessageMap() const { return GetMessageMap(); }

  int m_nLoadResult = 1;
  std::vector<CForwardedCall> m_loads;
};

// Overrides the places that the autosampler's defaults forward to.
class CForwardTargetAutoSampler : public CTestAutoSampler {
 public:
  using CTestAutoSampler::StartMethod;
  using CTestAutoSampler::WriteExpRecord;

  int StartMethod(const CString& strMethod, const CString& strVial, float fValue) override {
    m_starts.push_back({strMethod.GetString(), strVial.GetString(), fValue, nullptr});
    return m_nStartResult;
  }
  int WriteExpRecord(CGenericExpRecord* pRecord, const CString& strText) override {
    m_writes.push_back({strText.GetString(), "", 0.0F, pRecord});
    return m_nWriteResult;
  }

  int m_nStartResult = 1;
  int m_nWriteResult = 1;
  std::vector<CForwardedCall> m_starts;
  std::vector<CForwardedCall> m_writes;
};

// --- pump ----------------------------------------------------------------------------------

class CTestPump : public CPump {
 public:
  int ReadStatus(CInletSystemStatus&) override { return 1; }
  int SetFlow(float) override { return 1; }
  int StartMethod() override { return 1; }
  int StopMethod() override { return 1; }
  int SetComposition(float, float, float, float) override { return 1; }
  int GetPressure(float& fPressure) override {
    fPressure = 0.0F;
    return 1;
  }
  int SwitchPump(Switch) override { return 1; }
  int SetPressureLimits(float, float) override { return 1; }
  int Equilibrate(float) override { return 1; }
  int NotReady(CString&) override { return 0; }
  int Error(CString&) override { return 0; }

  HWND UserInterfaceWindow() const { return m_hUserInterfaceWindow; }
  int StopOnExitMember() const { return m_bPumpStopOnExit; }
  const AFX_MSGMAP* MessageMap() const { return GetMessageMap(); }
};

// A pump whose one-string LoadMethod and two-argument WriteExpRecord answer the opposite of the
// base's defaults, so that a forward from the base would show in the results.
class COppositePump : public CTestPump {
 public:
  using CTestPump::LoadMethod;
  using CTestPump::WriteExpRecord;

  int LoadMethod(const CString&) override {
    ++m_nLoadCalls;
    return 0;
  }
  int WriteExpRecord(CGenericExpRecord*, const CString&) override {
    ++m_nWriteCalls;
    return 1;
  }

  int m_nLoadCalls = 0;
  int m_nWriteCalls = 0;
};

// --- detectors -----------------------------------------------------------------------------

// What every detector kind leaves pure, answered alike; FinishMethod's target and the
// one-string LoadMethod record their calls.
template <class TDetector>
class TTestDetectorPures : public TDetector {
 public:
  using TDetector::LoadMethod;

  int ReadStatus(CInletSystemStatus&) override { return 1; }
  int SetWavelength(int) override { return 1; }
  int LoadMethod(const CString& strMethod) override {
    m_loads.push_back({strMethod.GetString(), "", 0.0F, nullptr});
    return m_nLoadResult;
  }
  int StartMethod() override { return 1; }
  int StopMethod() override { return 1; }
  int EndRun() override {
    ++m_nEndRunCalls;
    return m_nEndRunResult;
  }
  int AutoZero() override { return 1; }
  int SwitchLamp(Switch) override { return 1; }
  int SetDataRate(int) override { return 1; }
  int NotReady(CString&) override { return 0; }
  int Error(CString&) override { return 0; }

  const AFX_MSGMAP* MessageMap() const { return this->GetMessageMap(); }
  HWND DetectorUserInterfaceWindow() const { return this->CDetector::m_hUserInterfaceWindow; }
  int DetectorNumber() const { return this->m_nDetectorNumber; }
  int ReservedMember() const { return this->m_nReserved; }

  int m_nLoadResult = 1;
  int m_nEndRunResult = 1;
  int m_nEndRunCalls = 0;
  std::vector<CForwardedCall> m_loads;
};

class CTestDetector : public TTestDetectorPures<CDetector> {
 public:
  int InitialiseComms() override { return 1; }
  int Initialise() override { return 1; }
  int CloseDownComms() override { return 1; }
};

class CTestUVDetector : public TTestDetectorPures<CUVDetector> {
 public:
  HWND OwnUserInterfaceWindow() const { return CUVDetector::m_hUserInterfaceWindow; }
};

class CTestPDADetector : public TTestDetectorPures<CPDADetector> {
 public:
  int InitialiseNewDataAcquisition(const CString&, const CString&) override { return 1; }
  int ResetDataAcquisition() override { return 1; }
  int TerminateDataAcquisition() override { return 1; }

  HWND OwnUserInterfaceWindow() const { return CPDADetector::m_hUserInterfaceWindow; }
};

// A detector of any kind whose two-argument WriteExpRecord records its call, to show the
// four-argument form forwarding to it.
template <class TTestDetector>
class TWriteRecordingDetector : public TTestDetector {
 public:
  using TTestDetector::WriteExpRecord;

  int WriteExpRecord(CGenericExpRecord* pRecord, const CString& strText) override {
    m_writes.push_back({strText.GetString(), "", 0.0F, pRecord});
    return m_nWriteResult;
  }

  int m_nWriteResult = 1;
  std::vector<CForwardedCall> m_writes;
};

// --- oven and GC system --------------------------------------------------------------------

class CTestOven : public COven {
 public:
  int ReadStatus(CInletSystemStatus&) override { return 1; }
  int SetTemperature(float) override { return 1; }
  int LoadMethod(const CString&) override { return 1; }
  int StartMethod() override { return 1; }
  int StopMethod() override { return 1; }
  int SwitchOven(Switch) override { return 1; }
  int GetTemperature(float& fTemperature) override {
    fTemperature = 40.0F;
    return 1;
  }
  int SelectColumn(int) override { return 1; }
  int TemperatureReady() override { return 1; }
  int NotReady(CString&) override { return 0; }
  int Error(CString&) override { return 0; }

  const AFX_MSGMAP* MessageMap() const { return GetMessageMap(); }
};

class CTestGCSystem : public CGCSystem {
 public:
  int ReadStatus(CInletSystemStatus&) override { return 1; }
  int LoadMethod(const CString&) override { return 1; }
  int StartMethod() override { return 1; }
  int StopMethod() override { return 1; }
  int SetOvenTemperature(float) override { return 1; }
  int SetCarrierGasFlow(float) override { return 1; }
  int PrepareForInjection() override { return 1; }
  int GetOvenTemperature(float& fTemperature) override {
    fTemperature = 250.0F;
    return 1;
  }
  int SetInletTemperature(float) override { return 1; }
  int MethodRunning() override { return 0; }
  int NotReady(CString&) override { return 0; }
  int Error(CString&) override { return 0; }

  HWND UserInterfaceWindow() const { return m_hUserInterfaceWindow; }
  const AFX_MSGMAP* MessageMap() const { return GetMessageMap(); }
};

// A handle that no window has, for telling stored handles apart.
inline HWND TestHandle(std::uintptr_t nValue) { return reinterpret_cast<HWND>(nValue); }
