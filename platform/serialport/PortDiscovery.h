// The serial ports of this machine, for `trevora ports`: each device with what its USB adapter
// says of itself and the /dev/serial/by-id links that name it (the stable name to put in Port).
// Plain functions without state of their own; any thread.
#pragma once

#include <vector>

#include "platform/mfc/AfxTypes.h"
#include "platform/mfc/CString.h"

struct TREVORA_EXPORT CSerialPortInfo {
  CString m_strDevice;       // e.g. /dev/ttyUSB0
  CString m_strDescription;  // what the system calls it, e.g. "FT232R USB UART - FT232R USB UART"
  CString m_strTransport;    // "usb", "native" or "bluetooth"
  // Of a USB adapter only; -1 and empty otherwise.
  int m_nUsbVendorId = -1;
  int m_nUsbProductId = -1;
  CString m_strManufacturer;
  CString m_strProduct;
  CString m_strSerialNumber;
  // The links of the by-id folder that lead to this device, full paths, ordered.
  std::vector<CString> m_byIdLinks;
};

// The folder of stable names that udev keeps.
inline constexpr const char* kSerialByIdFolder = "/dev/serial/by-id";

// Every port the system lists, ordered by device path. Empty, with the reason in *pError when
// one is given, when the system cannot be asked; empty without a reason when there are none.
TREVORA_EXPORT std::vector<CSerialPortInfo> EnumerateSerialPorts(CString* pError = nullptr,
                                                                 const char* pszByIdFolder = kSerialByIdFolder);

// The links of the folder that resolve to the device (itself resolved first), full paths,
// ordered. None when the folder is missing.
TREVORA_EXPORT std::vector<CString> FindByIdLinks(const CString& strDevice,
                                                  const char* pszByIdFolder = kSerialByIdFolder);
