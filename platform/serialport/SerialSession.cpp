#include "platform/serialport/SerialSession.h"

#include <atomic>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace {

struct CSession {
  std::mutex mutex;
  std::map<std::string, std::string> ports;
  std::shared_ptr<SerialTrafficMonitor> pMonitor;
};

CSession& Session() {
  static auto* s_session = new CSession;
  return *s_session;
}

thread_local CSerialTrafficHold* t_pHold = nullptr;

// Whether a monitor is installed, read on every line without the session's lock.
std::atomic<bool> s_bMonitored{false};

std::atomic<SerialWriteWatcher> s_writeWatcher{nullptr};

std::shared_ptr<SerialTrafficMonitor> CurrentMonitor() {
  CSession& session = Session();
  std::lock_guard lock(session.mutex);
  return session.pMonitor;
}

}  // namespace

void SetSessionPort(const CString& strRegistryKey, const CString& strDevice) {
  CSession& session = Session();
  std::lock_guard lock(session.mutex);
  if (strDevice.IsEmpty()) {
    session.ports.erase(strRegistryKey.Str());
  } else {
    session.ports[strRegistryKey.Str()] = strDevice.Str();
  }
}

CString GetSessionPort(const CString& strRegistryKey) {
  CSession& session = Session();
  std::lock_guard lock(session.mutex);
  auto it = session.ports.find(strRegistryKey.Str());
  return it == session.ports.end() ? CString() : CString(it->second.c_str());
}

SerialTrafficMonitor SetSerialTrafficMonitor(SerialTrafficMonitor monitor) {
  CSession& session = Session();
  std::lock_guard lock(session.mutex);
  std::shared_ptr<SerialTrafficMonitor> pOld = std::move(session.pMonitor);
  if (monitor) {
    session.pMonitor = std::make_shared<SerialTrafficMonitor>(std::move(monitor));
  }
  s_bMonitored.store(session.pMonitor != nullptr);
  return pOld ? *pOld : SerialTrafficMonitor();
}

SerialWriteWatcher SetSerialWriteWatcher(SerialWriteWatcher watcher) { return s_writeWatcher.exchange(watcher); }

void NotifySerialWrite(const char* pszBytes, size_t nLength) noexcept {
  const SerialWriteWatcher watcher = s_writeWatcher.load();
  if (watcher != nullptr) {
    watcher(pszBytes, nLength);
  }
}

bool IsSerialTrafficMonitored() { return s_bMonitored.load(std::memory_order_relaxed); }

void ReportSerialTraffic(ESerialTraffic eKind, const CString& strDevice, const CString& strText) {
  if (!IsSerialTrafficMonitored()) {
    return;
  }
  const std::shared_ptr<SerialTrafficMonitor> pMonitor = CurrentMonitor();
  if (!pMonitor) {
    return;
  }
  if (t_pHold != nullptr) {
    t_pHold->m_events.push_back(CSerialTrafficEvent{eKind, strDevice, strText});
    return;
  }
  (*pMonitor)(CSerialTrafficEvent{eKind, strDevice, strText});
}

CSerialTrafficHold::CSerialTrafficHold() : m_bOutermost(t_pHold == nullptr) {
  if (m_bOutermost) {
    t_pHold = this;
  }
}

CSerialTrafficHold::~CSerialTrafficHold() {
  if (!m_bOutermost) {
    return;
  }
  try {
    Flush();
  } catch (...) {
    // A monitor that throws loses its own events only; the port's call has ended already.
  }
  t_pHold = nullptr;
}

void CSerialTrafficHold::Flush() {
  if (!m_bOutermost || m_events.empty()) {
    return;
  }
  std::vector<CSerialTrafficEvent> events;
  events.swap(m_events);
  // The monitor may itself use the port: its events go straight through.
  t_pHold = nullptr;
  struct CRestore {
    CSerialTrafficHold* pHold;
    ~CRestore() { t_pHold = pHold; }
  } restore{this};
  const std::shared_ptr<SerialTrafficMonitor> pMonitor = CurrentMonitor();
  if (pMonitor) {
    for (const CSerialTrafficEvent& event : events) {
      (*pMonitor)(event);
    }
  }
}
