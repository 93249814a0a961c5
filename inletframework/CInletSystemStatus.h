// CInletSystemStatus: the inlet system's state as it passes between devices and host; hosts use
// this very definition, so the fields' order and widths must not move. A plain value owned by
// whoever made it, with no lock: one thread at a time, or its owner guards it.
#pragma once

#include "inletframework/TrevoraExport.h"
#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"

class TREVORA_API CInletSystemStatus : public CObject {
 public:
  // Every text field holds at most this many bytes, followed by at least one zero byte.
  static constexpr int kTextFieldSize = 512;
  static constexpr int kMaxTextLength = kTextFieldSize - 1;

  CInletSystemStatus();
  CInletSystemStatus(const CInletSystemStatus& other);
  CInletSystemStatus& operator=(const CInletSystemStatus& other);
  ~CInletSystemStatus() override;

  // Sums another record up into this one: the run-state flags are ORed (to exactly 0 or 1), the
  // error state follows its own rules (0 wins, then 1, then -1), everything else stays ours.
  CInletSystemStatus& operator|=(const CInletSystemStatus& other);
  // 1 when every field is equal: numbers exactly (a reading that is no number, NaN, equals
  // another NaN, so a record equals its copy), texts up to their terminating zero byte.
  int operator==(const CInletSystemStatus& other) const;

  // References to the fields: callers read and write through them (there are no setters).
  int& GetRunning() { return m_bRunning; }
  int& GetPostRunning() { return m_bPostRunning; }
  int& GetNotReady() { return m_bNotReady; }
  int& GetError() { return m_nError; }
  float& GetTime() { return m_fTime; }
  int& GetWashOn() { return m_bWashOn; }
  int& GetInjecting() { return m_bInjecting; }
  float& SampleTemperature() { return m_fSampleTemperature; }
  float& GetFlow() { return m_fFlow; }
  float& GetPercentA() { return m_fPercentA; }
  float& GetPercentB() { return m_fPercentB; }
  float& GetPercentC() { return m_fPercentC; }
  float& GetPercentD() { return m_fPercentD; }
  float& GetHighPressure() { return m_fHighPressure; }
  float& GetLowPressure() { return m_fLowPressure; }
  int& GetPumpOn() { return m_bPumpOn; }
  int& GetLamp() { return m_bLamp; }
  int& GetDadScan() { return m_nDadScan; }
  int& DADAcquiring() { return m_bDADAcquiring; }
  float& GetTemperatureLeft() { return m_fTemperatureLeft; }
  float& GetTemperatureRight() { return m_fTemperatureRight; }

  // The texts up to their first zero byte.
  CString GetNotReadyInfo() const;
  CString GetErrorInfo() const;
  CString GetStatusInfo() const;
  CString GetStopText() const;

  // Clear the whole field, then keep the first 511 bytes of the text (cut by bytes, silently).
  void SetNotReadyInfo(CString& strText);
  void SetErrorInfo(CString& strText);
  void SetStatusInfo(CString& strText);
  void SetStopText(CString& strText);

 protected:
  int m_bRunning;
  int m_bPostRunning;
  int m_bNotReady;
  int m_nError;  // 0, 1 and -1 take part in merging; other values are the devices' own
  char m_szNotReadyInfo[kTextFieldSize];
  char m_szErrorInfo[kTextFieldSize];
  char m_szStatusInfo[kTextFieldSize];
  char m_szStopText[kTextFieldSize];
  float m_fTime;
  int m_bWashOn;
  int m_bInjecting;
  float m_fSampleTemperature;
  float m_fFlow;
  float m_fPercentA;
  float m_fPercentB;
  float m_fPercentC;
  float m_fPercentD;
  float m_fHighPressure;
  float m_fLowPressure;
  int m_bPumpOn;
  int m_bLamp;
  int m_nDadScan;
  int m_bDADAcquiring;
  float m_fTemperatureLeft;
  float m_fTemperatureRight;
};
