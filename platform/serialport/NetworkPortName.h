// The network port names a Port may hold instead of a device path: "tcp://HOST:PORT" (raw TCP:
// the device server owns the line settings) and "rfc2217://HOST:PORT" (Telnet with the serial
// port options: the module sets the line). HOST is a name, an IPv4 address or an IPv6 address
// in brackets ("[::1]"). Pure functions; any thread.
#pragma once

#include <string>

#include "platform/mfc/AfxTypes.h"
#include "platform/mfc/CString.h"

enum class ENetworkScheme { None, Tcp, Rfc2217 };

struct TREVORA_EXPORT CNetworkPortName {
  ENetworkScheme eScheme = ENetworkScheme::None;
  std::string strHost;  // without brackets
  unsigned nPort = 0;   // 1 to 65535
};

// The scheme of a port name: None for a device path (no "tcp://" or "rfc2217://" prefix, any case).
TREVORA_EXPORT ENetworkScheme NetworkSchemeOf(const CString& strPort);
// The parts of a network port name; false with what is wrong in strFailure (the name quoted).
TREVORA_EXPORT bool ParseNetworkPortName(const CString& strPort, CNetworkPortName& name, CString& strFailure);
