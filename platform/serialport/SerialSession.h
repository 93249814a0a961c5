// What a host may set for its own process only, never stored: the device a registry key's port
// uses for this run (`trevora --port`, the built-in simulator), a monitor that is shown every
// line written to and received from any port (the live exchange of the trevora program), and a
// watcher told of each write before its bytes go out. All may be set from any thread; the
// monitor runs on the thread that reads or writes, never while the port (or a
// CSerialTrafficHold's owner) holds a lock; the watcher runs at once, inside the port's lock.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/mfc/AfxTypes.h"
#include "platform/mfc/CString.h"

// For this process, ports of the key open strDevice instead of the registry's Port. An empty
// device takes the override away.
TREVORA_EXPORT void SetSessionPort(const CString& strRegistryKey, const CString& strDevice);
// The device set for the key, or an empty string.
TREVORA_EXPORT CString GetSessionPort(const CString& strRegistryKey);

enum class ESerialTraffic {
  Written,   // bytes handed to the device, as written
  Received,  // one line received, without its end-of-data character
  TimedOut,  // a wait for a line ended without one
};

struct CSerialTrafficEvent {
  ESerialTraffic eKind;
  CString strDevice;
  CString strText;
};

using SerialTrafficMonitor = std::function<void(const CSerialTrafficEvent& event)>;

// Installs the monitor (an empty one removes it); returns the one it replaces.
TREVORA_EXPORT SerialTrafficMonitor SetSerialTrafficMonitor(SerialTrafficMonitor monitor);
// Whether a monitor is installed now (a port need not even make an event's text without one).
TREVORA_EXPORT bool IsSerialTrafficMonitored();
// Called by the port for each event; does nothing while no monitor is installed.
TREVORA_EXPORT void ReportSerialTraffic(ESerialTraffic eKind, const CString& strDevice, const CString& strText);

// Told of the bytes of every write just before they go to the device (they may then go out in
// part or whole), on the writing thread, inside the port's lock: so that a host knows at once
// what the sampler may be doing, also while the exchange waits for its answer. Only work that a
// signal handler could do too: no allocation, no lock, no call of a port. nullptr: none.
using SerialWriteWatcher = void (*)(const char* pszBytes, size_t nLength) noexcept;
// Installs the watcher; returns the one it replaces.
TREVORA_EXPORT SerialWriteWatcher SetSerialWriteWatcher(SerialWriteWatcher watcher);
// Called by the port before each write; does nothing while no watcher is installed.
TREVORA_EXPORT void NotifySerialWrite(const char* pszBytes, size_t nLength) noexcept;

// While one lives on a thread, the events of that thread's port calls are held and handed to
// the monitor when it ends (or at Flush), in their order: a caller that holds a lock of its own
// across several port calls (the link's exchange) declares it before taking the lock, so that
// the monitor runs outside. Holds nest; the outermost one delivers. One thread, on the stack.
class TREVORA_EXPORT CSerialTrafficHold {
 public:
  CSerialTrafficHold();
  ~CSerialTrafficHold();
  CSerialTrafficHold(const CSerialTrafficHold&) = delete;
  CSerialTrafficHold& operator=(const CSerialTrafficHold&) = delete;

  // Hands over what is held so far (the outermost hold only; an inner one keeps holding).
  void Flush();

 private:
  friend void ReportSerialTraffic(ESerialTraffic, const CString&, const CString&);
  bool m_bOutermost;
  std::vector<CSerialTrafficEvent> m_events;
};
