#include "platform/serialport/SerialSession.h"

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
  return pOld ? *pOld : SerialTrafficMonitor();
}

void ReportSerialTraffic(ESerialTraffic eKind, const CString& strDevice, const CString& strText) {
  std::shared_ptr<SerialTrafficMonitor> pMonitor;
  {
    CSession& session = Session();
    std::lock_guard lock(session.mutex);
    pMonitor = session.pMonitor;
  }
  if (pMonitor) {
    (*pMonitor)(CSerialTrafficEvent{eKind, strDevice, strText});
  }
}
