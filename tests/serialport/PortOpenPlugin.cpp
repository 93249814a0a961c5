// A module a test loads with dlopen and unloads with dlclose, as a host loads the trevora
// module: it opens the port of the registry key with the time-out given and tells how that went.

#include <cstddef>
#include <cstdio>

#include "platform/serialport/CSerialComms.h"

extern "C" __attribute__((visibility("default"))) int TrevoraTestOpenPort(unsigned uTimeoutMs, char* pszFailure,
                                                                          size_t nFailureSize) {
  CSerialComms port(CString("Inlets\\InletKernel\\Trevora"), 0);
  port.SetTimeout(uTimeoutMs);
  const BOOL bOpened = port.OpenSerialPort();
  std::snprintf(pszFailure, nFailureSize, "%s", port.GetLastFailure().GetString());
  return bOpened ? 1 : 0;
}
