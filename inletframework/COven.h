// COven: the window class through which the host drives a column oven, with the defaults that a
// concrete oven builds on. The host (or a device module) creates and deletes the objects; every
// operation runs on the thread that calls it, in practice the host's user-interface thread.
#pragma once

#include "inletframework/CGenericExpRecord.h"
#include "inletframework/CInletSystemStatus.h"
#include "inletframework/InletEnums.h"
#include "inletframework/TrevoraExport.h"
#include "platform/mfc/CString.h"
#include "platform/mfc/CWnd.h"

class TREVORA_API COven : public CWnd {
 public:
  COven();
  ~COven() override;

  // The virtual operations keep the order in which hosts call them through the table; a new
  // operation goes after the last, never between two.
  virtual int InitialiseComms();                           // 1
  virtual int Initialise();                                // 1
  virtual int GenericOp(unsigned int nCode, long lParam);  // 1 for any code
  // Fills the oven's readings in (left and right temperatures).
  virtual int ReadStatus(CInletSystemStatus& status) = 0;
  // Sets the temperature to hold, in degrees Celsius.
  virtual int SetTemperature(float fTemperature) = 0;
  // Reads the oven's method file.
  virtual int LoadMethod(const CString& strMethod) = 0;
  // Starts the loaded method's temperature programme.
  virtual int StartMethod() = 0;
  // Stops the programme; the oven holds its present temperature.
  virtual int StopMethod() = 0;
  // Turns the heating on or off.
  virtual int SwitchOven(Switch eSwitch) = 0;
  virtual int CloseDownComms();                                                    // 1
  virtual int WriteExpRecord(CGenericExpRecord* pRecord, const CString& strText);  // 0
  // The present temperature, in degrees Celsius.
  virtual int GetTemperature(float& fTemperature) = 0;
  // Selects the column the flow goes through, by position on the oven's valve.
  virtual int SelectColumn(int nColumn) = 0;
  // 1 when the oven has reached the temperature it was given.
  virtual int TemperatureReady() = 0;
  // 1 and why, when the oven is not ready.
  virtual int NotReady(CString& strText) = 0;
  // 1 and the error, when the oven is in error.
  virtual int Error(CString& strText) = 0;

  DECLARE_MESSAGE_MAP()
};
