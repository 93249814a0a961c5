#include "platform/serialport/SerialSession.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/mfc/CException.h"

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

// The default (dynamic) TLS model: the module is a library that hosts may open at run time, and
// the initial-exec model would mark it STATIC_TLS, whose room the loader may not have left.
thread_local CSerialTrafficHold* t_pHold = nullptr;
// True on the session's delivery thread.
thread_local bool t_bDelivering = false;

// Whether a monitor is installed, read on every line without the session's lock.
std::atomic<bool> s_bMonitored{false};

std::atomic<SerialWriteWatcher> s_writeWatcher{nullptr};

std::shared_ptr<SerialTrafficMonitor> CurrentMonitor() {
  CSession& session = Session();
  std::lock_guard lock(session.mutex);
  return session.pMonitor;
}

// Gives the held events of every thread to the monitor on a thread of its own, in the order they
// were handed over. Made at the first hold's first event and kept for the process (a child made
// by fork makes its own).
class CDelivery {
 public:
  static CDelivery& Get() {
    static std::once_flag s_once;
    std::call_once(s_once, [] { pthread_atfork(nullptr, nullptr, [] { s_pDelivery.store(nullptr); }); });
    CDelivery* pDelivery = s_pDelivery.load();
    if (pDelivery == nullptr) {
      static std::mutex s_making;
      std::lock_guard lock(s_making);
      pDelivery = s_pDelivery.load();
      if (pDelivery == nullptr) {
        pDelivery = new CDelivery;
        s_pDelivery.store(pDelivery);
      }
    }
    return *pDelivery;
  }

  void Hand(const void* pOwner, CSerialTrafficEvent event) {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(CHanded{pOwner, std::move(event)});
    m_wake.notify_one();
  }

  // Takes back the owner's events that the thread has not begun to give (it is behind: a slow
  // monitor, or one that waits for this very owner's call to end), then waits while one of the
  // owner's events is being given. The caller gives what it took back itself, in order.
  std::vector<CSerialTrafficEvent> TakeBack(const void* pOwner) {
    std::vector<CSerialTrafficEvent> events;
    std::unique_lock lock(m_mutex);
    for (auto it = m_queue.begin(); it != m_queue.end();) {
      if (it->pOwner == pOwner) {
        events.push_back(std::move(it->event));
        it = m_queue.erase(it);
      } else {
        ++it;
      }
    }
    m_given.wait(lock, [&] { return m_pGiving != pOwner; });
    return events;
  }

 private:
  struct CHanded {
    const void* pOwner;
    CSerialTrafficEvent event;
  };

  CDelivery() { std::thread([this] { Run(); }).detach(); }

  void Run() {
    t_bDelivering = true;
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return !m_queue.empty(); });
      CHanded handed = std::move(m_queue.front());
      m_queue.pop_front();
      m_pGiving = handed.pOwner;
      lock.unlock();
      const std::shared_ptr<SerialTrafficMonitor> pMonitor = CurrentMonitor();
      if (pMonitor) {
        try {
          (*pMonitor)(handed.event);
        } catch (...) {
          // A monitor that throws loses that event only; the port's call has gone on already.
        }
      }
      lock.lock();
      m_pGiving = nullptr;
      m_given.notify_all();
    }
  }

  static inline std::atomic<CDelivery*> s_pDelivery{nullptr};
  std::mutex m_mutex;
  std::condition_variable m_wake;   // an event was handed over
  std::condition_variable m_given;  // an event has been given to the monitor
  std::deque<CHanded> m_queue;
  const void* m_pGiving = nullptr;  // the owner of the event being given now
};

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

TREVORA_HOT void NotifySerialWrite(const char* pszBytes, size_t nLength) noexcept {
  const SerialWriteWatcher watcher = s_writeWatcher.load();
  if (watcher != nullptr) {
    watcher(pszBytes, nLength);
  }
}

TREVORA_HOT bool IsSerialTrafficMonitored() { return s_bMonitored.load(std::memory_order_relaxed); }

void ReportSerialTraffic(ESerialTraffic eKind, const CString& strDevice, const CString& strText,
                         std::chrono::steady_clock::time_point time) {
  if (!IsSerialTrafficMonitored()) {
    return;
  }
  const std::shared_ptr<SerialTrafficMonitor> pMonitor = CurrentMonitor();
  if (!pMonitor) {
    return;
  }
  try {
    CSerialTrafficEvent event{eKind, strDevice, strText, time};
    if (t_pHold != nullptr) {
      if (!t_pHold->m_bKeeps) {
        try {
          CDelivery::Get().Hand(t_pHold, std::move(event));
          t_pHold->m_bHanded = true;
          return;
        } catch (const std::system_error&) {
          // No thread for the delivery (the process is at its limit): this hold keeps its
          // events from now on and gives them at its end, after those handed over already.
          t_pHold->m_bKeeps = true;
        }
      }
      t_pHold->m_events.push_back(std::move(event));
      return;
    }
    (*pMonitor)(event);
  } catch (const std::bad_alloc&) {
    AfxThrowMemoryException();
  }
}

void ReportSerialTraffic(ESerialTraffic eKind, const CString& strDevice, const CString& strText) {
  ReportSerialTraffic(eKind, strDevice, strText, std::chrono::steady_clock::now());
}

CSerialTrafficHold::CSerialTrafficHold() : m_bOutermost(t_pHold == nullptr), m_bKeeps(t_bDelivering) {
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
  if (!m_bOutermost) {
    return;
  }
  std::vector<CSerialTrafficEvent> events;
  if (m_bHanded) {
    m_bHanded = false;
    events = CDelivery::Get().TakeBack(this);
  }
  if (events.empty()) {
    events.swap(m_events);
  } else {
    std::move(m_events.begin(), m_events.end(), std::back_inserter(events));
    m_events.clear();
  }
  if (events.empty()) {
    return;
  }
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
