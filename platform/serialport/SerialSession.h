// What a host may set for its own process only, never stored: the device a registry key's port
// uses for this run (`trevora --port`, the built-in simulator), a monitor that is shown every
// line written to and received from any port (the live exchange of the trevora program), and a
// watcher told of each write before its bytes go out. All may be set from any thread. The
// monitor is never run while the port, or a CSerialTrafficHold's owner, holds a lock: an event
// of a thread without a hold is given to it on that thread, once the port's lock is let go; an
// event made under a hold is given to it at once on the session's delivery thread, one event at
// a time and in the order they were made, while the hold's owner goes on. Each event carries
// the time it happened. The watcher runs at once, inside the port's lock.
#pragma once

#include <chrono>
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
  // When it happened (steady clock): the write's end, the line's arrival, the wait's end.
  std::chrono::steady_clock::time_point time;
};

using SerialTrafficMonitor = std::function<void(const CSerialTrafficEvent& event)>;

// Installs the monitor (an empty one removes it); returns the one it replaces.
TREVORA_EXPORT SerialTrafficMonitor SetSerialTrafficMonitor(SerialTrafficMonitor monitor);
// Whether a monitor is installed now (a port need not even make an event's text without one).
TREVORA_EXPORT bool IsSerialTrafficMonitored();
// Called by the port for each event, with the time it happened; does nothing while no monitor
// is installed.
TREVORA_EXPORT void ReportSerialTraffic(ESerialTraffic eKind, const CString& strDevice, const CString& strText,
                                        std::chrono::steady_clock::time_point time);
// The same, for an event that happens now.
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

// While one lives on a thread, the events of that thread's port calls are handed to the
// session's delivery thread, which gives them to the monitor at once, in their order, while the
// owner goes on; at the hold's end (or Flush) every one of them has been given, so a caller has
// seen every event of its calls before it goes on: the end waits for an event being given, and
// gives those the delivery thread has not begun (it is behind: a slow monitor, or one that waits
// for this caller) itself, in order, on the owner's thread. A caller that holds a lock of its
// own across several port calls (the link's exchange) declares one before taking the lock, so
// that the monitor runs outside it and can use the port itself. Holds nest; the outermost one
// waits. On the delivery thread itself (a monitor that uses the port) a hold keeps its events
// and gives them to the monitor on that thread when it ends; so does a hold whose events find no
// delivery thread (the process may make no more). One thread, on the stack.
class TREVORA_EXPORT CSerialTrafficHold {
 public:
  CSerialTrafficHold();
  ~CSerialTrafficHold();
  CSerialTrafficHold(const CSerialTrafficHold&) = delete;
  CSerialTrafficHold& operator=(const CSerialTrafficHold&) = delete;

  // Waits until what this hold handed over so far has been given to the monitor (the
  // outermost hold only; an inner one goes on).
  void Flush();

 private:
  friend void ReportSerialTraffic(ESerialTraffic, const CString&, const CString&,
                                  std::chrono::steady_clock::time_point);
  bool m_bOutermost;
  // Events kept here until the end: on the delivery thread, or when no delivery thread could
  // be made.
  bool m_bKeeps;
  bool m_bHanded = false;  // events were handed to the delivery thread since the last Flush
  std::vector<CSerialTrafficEvent> m_events;
};
