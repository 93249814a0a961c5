// The native session under trevora.Sampler: the host session, made, used and closed on a call
// thread of its own (CCallThread), every call waited for with the GIL released. The host's
// exchanges are recorded as they happen (on the port session's delivery thread, under the
// events' own lock, while the call thread waits in the link) for the call's result, and handed to the script's
// callback on the script's own thread between slices; Ctrl-C (KeyboardInterrupt) or an exception from the callback asks the
// host to interrupt, waits while it makes the sampler safe, and then goes on up.

#include <pybind11/stl.h>

#include <csignal>
#include <unistd.h>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/SamplerHost.h"
#include "python/src/Bindings.h"
#include "python/src/CallThread.h"
#include "python/src/HostErrors.h"
#include "python/src/PythonErrors.h"

namespace py = pybind11;

namespace trevora_python {
namespace {

double MonotonicSeconds(std::chrono::steady_clock::time_point time) {
  // steady_clock is CLOCK_MONOTONIC here, the clock of Python's time.monotonic().
  return std::chrono::duration<double>(time.time_since_epoch()).count();
}

py::dict SafeStopDict(const CSafeStop& safeStop) {
  py::dict result;
  result["ran"] = safeStop.m_bRan;
  result["output_reset"] = safeStop.m_bOutputReset;
  result["pump_off"] = safeStop.m_bPumpOff;
  result["home"] = safeStop.m_bHome;
  result["left"] = std::string(DescribeHostHazards(safeStop.m_uLeft));
  result["problem"] = MessageText(safeStop.m_strProblem);
  return result;
}

// (line, answer or None when the time-out ended the send, send number, time.monotonic() time).
py::tuple ExchangeTuple(const CHostEvent& event) {
  py::object answer = py::none();
  if (event.m_eKind == EHostEvent::Received) answer = LineText(event.m_strAnswer);
  return py::make_tuple(LineText(event.m_strLine), answer, event.m_nSend, MonotonicSeconds(event.m_time));
}

py::dict OutcomeDict(const CHostOutcome& outcome, bool bInjection) {
  py::dict result;
  result["outcome"] = std::string(HostOutcomeName(outcome.m_eOutcome, bInjection));
  result["command"] = LineText(outcome.m_strCommand);
  result["answer"] = LineText(outcome.m_strAnswer);
  result["detail"] = MessageText(outcome.m_strDetail);
  result["seconds"] = outcome.Seconds();
  result["left"] = std::string(DescribeHostHazards(outcome.m_uLeft));
  result["safe_stop"] = SafeStopDict(outcome.m_safeStop);
  return result;
}

// One call's exchanges in order, and the last line it sent ("" when none), answered or not.
struct CCallRecord {
  std::vector<CHostEvent> exchanges;
  std::string strLastSent;
};

class CPySession {
 public:
  CPySession() : m_pThread(std::make_unique<CCallThread>()) {}
  ~CPySession() {
    if (ForkedAway()) {
      Abandon();
      return;
    }
    try {
      Close();
    } catch (...) {
      // A session that goes with its Python object has nobody left to tell.
    }
  }
  CPySession(const CPySession&) = delete;
  CPySession& operator=(const CPySession&) = delete;

  py::dict Open(const std::string& strPort, bool bSimulator, const py::object& onEvent) {
    if (m_pHost) throw py::value_error("the sampler is open already");
    CHostOptions options;
    options.m_strPort = strPort;
    options.m_bSimulator = bSimulator;
    // A script gets the simulated sampler only when it asks for it, never as a fallback.
    options.m_bSimulatorWhenNoPort = false;
    RunOnThread(
        [this, options] {
          auto pHost = std::make_unique<CSamplerHost>();
          // A script is given the exchanges: a send answered, or a send the time-out ended.
          pHost->Subscribe([this](const CHostEvent& event) {
            if (event.m_eKind == EHostEvent::Received || event.m_eKind == EHostEvent::TimedOut) Queue(event);
            if (event.m_eKind == EHostEvent::Sent) NoteSent(event);
          });
          pHost->Open(options);  // on a throw the host goes on this thread, as it came
          m_pHost = std::move(pHost);
        },
        onEvent);
    const CSamplerLocation& location = m_pHost->GetLocation();
    py::dict result;
    result["device"] = PathText(location.m_strDevice);
    result["source"] = std::string(location.SourceName());
    result["registry"] = PathText(location.m_strRegistryPath);
    result["described"] = MessageText(location.Describe());
    return result;
  }

  py::dict Inject(const std::string& strMethod, int nVial, const py::object& onEvent) {
    return Call([strMethod, nVial](CSamplerHost& host) { return host.Inject(strMethod, nVial); }, true, onEvent);
  }
  py::dict InjectDefaultVial(const std::string& strMethod, const py::object& onEvent) {
    return Call([strMethod](CSamplerHost& host) { return host.InjectDefaultVial(strMethod); }, true, onEvent);
  }
  py::dict Pulse(const py::object& onEvent) {
    return Call([](CSamplerHost& host) { return host.Pulse(); }, false, onEvent);
  }
  py::dict Stop(const py::object& onEvent) {
    return Call([](CSamplerHost& host) { return host.Stop(); }, false, onEvent);
  }

  void Close() {
    if (ForkedAway()) {
      Abandon();
      return;
    }
    if (!m_pHost) return;
    RunOnThread([this] { m_pHost.reset(); }, py::none());
  }
  bool IsOpen() const { return m_pHost != nullptr; }
  py::object LastResult() const { return m_lastResult; }

 private:
  // In a child forked from the process that made the session, the call thread is not there (fork
  // copies the forking thread alone) and the host's link, port and locks are copies of the
  // parent's: closing them would wait for good for that thread, or drop output and the port's
  // exclusive use under the parent. The child lets go of its copies without touching them.
  bool ForkedAway() const { return ::getpid() != m_nPid; }
  void Abandon() {
    static_cast<void>(m_pHost.release());
    static_cast<void>(m_pThread.release());
  }

  template <typename HostCall>
  py::dict Call(HostCall hostCall, bool bInjection, const py::object& onEvent) {
    if (!m_pHost) throw py::value_error("the sampler is closed");
    CHostOutcome outcome;
    bool bEnded = false;  // the host call returned its outcome (written on the call thread)
    // This call's own exchanges. A call that the script's callback makes while this one runs
    // waits for it and gathers its own: neither takes the other's.
    CCallRecord record;
    m_lastResult = py::none();
    try {
      RunOnThread(
          [this, &outcome, &bEnded, &record, hostCall] {
            struct CRecording {
              CPySession& session;
              CRecording(CPySession& s, CCallRecord* pRecord) : session(s) { session.Record(pRecord); }
              ~CRecording() { session.Record(nullptr); }
            } recording(*this, &record);
            outcome = hostCall(*m_pHost);
            bEnded = true;
          },
          onEvent);
    } catch (...) {
      // KeyboardInterrupt or the script's callback cut the call short: how it ended (interrupted,
      // with the safe stop) stays readable as last_result.
      if (bEnded) m_lastResult = ResultDict(outcome, bInjection, record);
      throw;
    }
    m_lastResult = ResultDict(outcome, bInjection, record);
    return m_lastResult;
  }

  // The outcome, every exchange of the call in order ("exchanges": ExchangeTuple each), and the
  // last line it sent ("last_sent", "" when none), answered or not.
  py::dict ResultDict(const CHostOutcome& outcome, bool bInjection, CCallRecord& record) {
    py::dict result = OutcomeDict(outcome, bInjection);
    std::vector<CHostEvent> exchanges;
    std::string strLastSent;
    {
      std::lock_guard<std::mutex> lock(m_eventsMutex);
      exchanges.swap(record.exchanges);
      strLastSent.swap(record.strLastSent);
    }
    result["last_sent"] = LineText(strLastSent);
    py::list list;
    for (const CHostEvent& event : exchanges) list.append(ExchangeTuple(event));
    result["exchanges"] = list;
    return result;
  }

  // Runs the call on the session's thread; between slices hands the queued events to onEvent
  // and lets Python run its signal handlers.
  void RunOnThread(std::function<void()> call, const py::object& onEvent) {
    bool bInterrupted = false;
    struct CClearAfter {
      bool& bInterrupted;
      ~CClearAfter() {
        if (bInterrupted) ClearHostInterruption();
      }
    } clearAfter{bInterrupted};
    auto check = [this, &onEvent] {
      Deliver(onEvent);
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    };
    auto interrupt = [&bInterrupted] {
      bInterrupted = true;
      RequestHostInterruption(SIGINT);
    };
    try {
      m_pThread->Run(std::move(call), check, interrupt);
    } catch (const CHostError& error) {
      Deliver(onEvent);
      RaiseHostError(error);
    } catch (...) {
      // Cut short: the exchanges up to the end, the safe stop's among them, are still handed
      // over; what the callback raises now is not let in front of what cut the call short.
      DeliverAll(onEvent);
      throw;
    }
    // What came after the last slice's check.
    Deliver(onEvent);
  }

  // A line the device may never answer (it hangs up with the line out): no exchange tells of it.
  void NoteSent(const CHostEvent& event) {
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    if (m_pRecording != nullptr) m_pRecording->strLastSent = event.m_strLine;
  }

  void Queue(const CHostEvent& event) {
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    if (m_pRecording != nullptr) m_pRecording->exchanges.push_back(event);
    m_events.push_back(event);
  }

  // The call whose host call runs now on the call thread (nullptr: none) gathers the exchanges.
  void Record(CCallRecord* pRecord) {
    std::lock_guard<std::mutex> lock(m_eventsMutex);
    m_pRecording = pRecord;
  }

  // Hands the queued events to onEvent in order. When it raises, the events after the one it
  // raised on go back to the front of the queue for the next delivery.
  void Deliver(const py::object& onEvent) {
    std::deque<CHostEvent> events;
    {
      std::lock_guard<std::mutex> lock(m_eventsMutex);
      events.swap(m_events);
    }
    if (onEvent.is_none()) return;
    try {
      while (!events.empty()) {
        const CHostEvent event = std::move(events.front());
        events.pop_front();
        onEvent(*ExchangeTuple(event));
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(m_eventsMutex);
      events.insert(events.end(), std::make_move_iterator(m_events.begin()), std::make_move_iterator(m_events.end()));
      m_events.swap(events);
      throw;
    }
  }

  // Every queued event, whatever onEvent raises on the way (dropped).
  void DeliverAll(const py::object& onEvent) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(m_eventsMutex);
        if (m_events.empty()) return;
      }
      try {
        Deliver(onEvent);
      } catch (const py::error_already_set&) {
        // The first exception of the call is the one that goes on.
      }
    }
  }

  pid_t m_nPid = ::getpid();  // the process that made the session and its call thread
  std::unique_ptr<CCallThread> m_pThread;
  std::unique_ptr<CSamplerHost> m_pHost;  // made, used and destroyed on m_pThread
  std::mutex m_eventsMutex;
  std::deque<CHostEvent> m_events;     // not yet handed to the script's callback
  CCallRecord* m_pRecording = nullptr;  // the call whose host call runs now
  py::object m_lastResult = py::none();  // the last call's outcome, also when it was cut short
};

}  // namespace

void BindSampler(py::module_& module) {
  py::class_<CPySession>(module, "_Session")
      .def(py::init<>())
      .def("open", &CPySession::Open, py::arg("port"), py::arg("simulator"), py::arg("on_event"))
      .def("inject", &CPySession::Inject, py::arg("method"), py::arg("vial"), py::arg("on_event"))
      .def("inject_default_vial", &CPySession::InjectDefaultVial, py::arg("method"), py::arg("on_event"))
      .def("pulse", &CPySession::Pulse, py::arg("on_event"))
      .def("stop", &CPySession::Stop, py::arg("on_event"))
      .def("close", &CPySession::Close)
      .def_property_readonly("is_open", &CPySession::IsOpen)
      .def_property_readonly("last_result", &CPySession::LastResult);
}

}  // namespace trevora_python
