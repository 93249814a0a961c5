#include "host/SamplerHost.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "autosampler/CTrevoraAutoSampler.h"
#include "autosampler/RackLayout.h"
#include "host/AcknowledgedSend.h"
#include "host/CommandTracker.h"
#include "host/HostMethods.h"
#include "host/OpenFailureHint.h"
#include "host/VialChecks.h"
#include "platform/hostsupport/CCommunicationsException.h"
#include "platform/hostsupport/HostAbort.h"
#include "platform/hostsupport/HostSupport.h"
#include "platform/serialport/SerialSession.h"
#include "platform/serialport/SettingsRegistry.h"
#include "seriallink/CTalvaneTX500SerialComms.h"
#include "seriallink/LinkRegistry.h"
#include "simulator/CSimulatedSampler.h"

namespace {

constexpr UINT kMaxExceptionText = 1024;

// The session of this process that is open, if any: the link, the port and the handlers a
// session installs are the process's, so a second session would take them from the first (and
// its Close would hand back handlers that still call the first, after it is gone).
std::atomic<const void*> g_pOpenSession{nullptr};

// Every line the port writes, at once: what it may leave set is known while its answer is awaited.
void WatchWrite(const char* pszBytes, size_t nLength) noexcept {
  AddHostHazards(CCommandTracker::HazardsOf(std::string_view(pszBytes, nLength)));
}

std::string ExceptionText(const CException& exception) {
  char szText[kMaxExceptionText] = {};
  if (exception.GetErrorMessage(szText, kMaxExceptionText)) {
    return szText;
  }
  return "a fault without a description";
}

}  // namespace

class CSamplerHost::CImpl {
 public:
  ~CImpl() { Close(); }

  void Emit(CHostEvent event) {
    if (event.m_time == std::chrono::steady_clock::time_point()) {
      event.m_time = std::chrono::steady_clock::now();
    }
    std::vector<HostEventHandler> handlers;
    {
      std::lock_guard lock(m_mutex);
      for (const auto& [nId, handler] : m_subscribers) {
        handlers.push_back(handler);
      }
    }
    for (const HostEventHandler& handler : handlers) {
      handler(event);
    }
  }

  void EmitText(EHostEvent eKind, const std::string& strText) {
    CHostEvent event;
    event.m_eKind = eKind;
    event.m_strText = strText;
    Emit(std::move(event));
  }

  // On the port session's delivery thread while a host call's exchange goes on (the caller
  // waits in the link until its events are given); what it touches is the caller's between calls.
  void OnTraffic(const CSerialTrafficEvent& traffic) {
    CHostEvent event;
    event.m_time = traffic.time;
    const std::string strText = traffic.strText.Str();
    switch (traffic.eKind) {
      case ESerialTraffic::Written: {
        event.m_eKind = EHostEvent::Sent;
        event.m_nSend = m_tracker.OnWritten(strText);
        event.m_strLine = m_tracker.GetCommand();
        event.m_ePhase = CCommandTracker::PhaseOf(event.m_strLine);
        StoreHostHazards(m_tracker.GetHazards());
        if (m_bRefused && event.m_nSend == 1) {
          m_sentAfterRefusal.push_back(event.m_strLine);
        }
        Emit(event);
        return;
      }
      case ESerialTraffic::TimedOut:
        event.m_eKind = EHostEvent::TimedOut;
        event.m_strLine = m_tracker.GetCommand();
        event.m_nSend = m_tracker.GetSend();
        event.m_ePhase = CCommandTracker::PhaseOf(event.m_strLine);
        Emit(event);
        return;
      case ESerialTraffic::Received:
        break;
    }
    const int nSend = m_tracker.GetSend();
    const CReplyResult result = m_tracker.OnReply(strText);
    StoreHostHazards(m_tracker.GetHazards());
    event.m_eKind = EHostEvent::Received;
    event.m_strLine = m_tracker.GetCommand();
    event.m_strAnswer = strText;
    event.m_nSend = nSend;
    event.m_ePhase = CCommandTracker::PhaseOf(event.m_strLine);
    Emit(event);
    if (result.m_eEnd == ECommandEnd::Refused) {
      if (!m_bRefused) {
        m_bRefused = true;
        m_strRefusedCommand = event.m_strLine;
        m_strRefusedAnswer = strText;
      }
      CHostEvent refused = event;
      refused.m_eKind = EHostEvent::Refused;
      Emit(refused);
    }
    // A line sent for service work is one exchange: the module waits after none of them.
    if (result.m_wait && result.m_wait->m_nSeconds > 0 && !m_bServiceLine) {
      CHostEvent wait;
      wait.m_eKind = EHostEvent::Wait;
      wait.m_ePhase = result.m_wait->m_ePhase;
      wait.m_duration = std::chrono::seconds(result.m_wait->m_nSeconds);
      // The wait begins with the acknowledgement: its deadline is counted from the answer's time.
      wait.m_time = event.m_time;
      wait.m_deadline = wait.m_time + wait.m_duration;
      Emit(wait);
    }
  }

  void Open(const CHostOptions& options) {
    if (m_pSampler) {
      throw CHostError(EHostError::Usage, "the sampler is open already");
    }
    const void* pNone = nullptr;
    if (!g_pOpenSession.compare_exchange_strong(pNone, this)) {
      throw CHostError(EHostError::Usage,
                       "another session with the sampler is open in this process: close it first (the link is "
                       "the process's own)");
    }
    try {
      OpenClaimed(options);
    } catch (...) {
      Close();
      throw;
    }
  }

  // Open, once this session is the process's open one.
  void OpenClaimed(const CHostOptions& options) {
    m_options = options;
    m_location = FindSampler(options.m_strPort, options.m_bSimulator);
    if (m_location.m_eSource == ESamplerSource::Simulator && !options.m_bSimulator && !options.m_bSimulatorWhenNoPort) {
      throw CHostError(EHostError::Port,
                       "no port given and no Port under " +
                           CSettingsRegistry::KeyToTableName(kTalvaneRegistryKey).Str() + " in " +
                           m_location.m_strRegistryPath,
                       kListHint);
    }
    if (m_location.m_eSource == ESamplerSource::Simulator) {
      // The session never reads the simulator's transcript: kept, it would grow with every line
      // of a session that serves for days (trevora-sila on the built-in simulator).
      CSimulatorOptions simulatorOptions;
      simulatorOptions.m_bKeepTranscript = false;
      m_pSimulator = std::make_unique<CSimulatedSampler>(simulatorOptions);
      std::string strError;
      if (!m_pSimulator->Start(&strError)) {
        m_pSimulator.reset();
        throw CHostError(EHostError::Port, "cannot start the built-in simulated sampler: " + strError,
                         "pseudo-terminals must be available (/dev/ptmx); --port DEVICE names a real sampler");
      }
      m_location.m_strDevice = m_pSimulator->GetDevicePath();
      const std::string strWhy = m_location.m_bForcedSimulator
                                     ? "--sim"
                                     : "no --port and no Port under " +
                                           CSettingsRegistry::KeyToTableName(kTalvaneRegistryKey).Str() + " in " +
                                           m_location.m_strRegistryPath;
      EmitText(EHostEvent::Notice, strWhy + ": using the built-in simulated sampler on " + m_location.m_strDevice);
    }
    EmitText(EHostEvent::Located, m_location.m_strDevice);
    // What the registry file has to say (a file spared, a wait for its lock) reaches the user.
    m_previousRegistryNotice = CSettingsRegistry::SetNoticeHandler(
        [this](const CString& strNotice) { EmitText(EHostEvent::Notice, strNotice.Str()); });
    m_bRegistryHandlerInstalled = true;
    if (m_location.m_eSource != ESamplerSource::Registry) {
      SetSessionPort(kTalvaneRegistryKey, m_location.m_strDevice.c_str());
      m_bSessionPortSet = true;
      // The run needs nothing from the registry file: one that does not parse is left as it is.
      m_ePreviousRegistryMode = CSettingsRegistry::SetDefaultMode(ERegistryMode::SpareDamaged);
    }

    m_previousMessageBox = SetMessageBoxHandler([this](const CString& strText, UINT) {
      EmitText(EHostEvent::Message, strText.Str());
      return static_cast<long>(IDOK);
    });
    m_previousVialRange = SetVialRangeHandler([this](int nFirst, int nLast) {
      CHostEvent event;
      event.m_eKind = EHostEvent::VialRange;
      event.m_nFirst = nFirst;
      event.m_nLast = nLast;
      Emit(event);
    });
    m_bHandlersInstalled = true;
    m_previousMonitor = SetSerialTrafficMonitor([this](const CSerialTrafficEvent& event) { OnTraffic(event); });
    m_previousWatcher = SetSerialWriteWatcher(WatchWrite);
    m_bMonitorInstalled = true;

    m_pSampler = std::make_unique<CTrevoraAutoSampler>();
    if (m_pSampler->InitialiseComms() != 1) {
      CTalvaneTX500SerialComms* pLink = ReregisterCommsObject();
      std::string strFailure = pLink != nullptr ? pLink->GetLastFailure().Str() : std::string();
      if (strFailure.empty()) {
        strFailure = m_location.m_strDevice + ": the port did not open";
      }
      std::string strHint = OpenFailureHint(strFailure, m_location.m_strDevice);
      if (m_location.m_eSource != ESamplerSource::Simulator) {
        strHint = "the device comes from " + m_location.Describe() + "\n" + strHint;
      }
      Close();
      throw CHostError(EHostError::Port, "cannot open the sampler's port: " + strFailure, strHint);
    }
    CTalvaneTX500SerialComms* pLink = ReregisterCommsObject();
    m_line = CSamplerLine();
    m_line.m_strDevice = pLink != nullptr ? pLink->GetPortName().Str() : m_location.m_strDevice;
    if (pLink != nullptr) {
      m_line.m_ulBaudRate = pLink->GetBaudRate();
      m_line.m_nDataBits = pLink->GetDataBits();
      m_line.m_chParity = pLink->GetParity();
      // The link's 0 is one stop bit; 1 (one and a half) and 2 both give two on Linux.
      m_line.m_nStopBits = pLink->GetNumberOfStopBits() == 0 ? 1 : 2;
      m_line.m_ulTimeoutMs = pLink->GetTimeout();
    }
    EmitText(EHostEvent::Opened, m_line.m_strDevice);
  }

  void Close() {
    m_bLinkLost = false;
    if (m_pSampler) {
      m_pSampler->CloseDownComms();
      // The last registration goes with the object, and the link with it.
      m_pSampler.reset();
      EmitText(EHostEvent::Closed, m_location.m_strDevice);
    }
    if (m_bMonitorInstalled) {
      SetSerialTrafficMonitor(m_previousMonitor);
      m_previousMonitor = SerialTrafficMonitor();
      SetSerialWriteWatcher(m_previousWatcher);
      m_previousWatcher = nullptr;
      m_bMonitorInstalled = false;
    }
    if (m_bHandlersInstalled) {
      SetMessageBoxHandler(m_previousMessageBox);
      SetVialRangeHandler(m_previousVialRange);
      m_bHandlersInstalled = false;
    }
    if (m_bSessionPortSet) {
      SetSessionPort(kTalvaneRegistryKey, "");
      CSettingsRegistry::SetDefaultMode(m_ePreviousRegistryMode);
      m_bSessionPortSet = false;
    }
    if (m_bRegistryHandlerInstalled) {
      CSettingsRegistry::SetNoticeHandler(std::move(m_previousRegistryNotice));
      m_previousRegistryNotice = CRegistryNoticeHandler();
      m_bRegistryHandlerInstalled = false;
    }
    if (m_pSimulator) {
      m_pSimulator->Stop();
      m_pSimulator.reset();
    }
    const void* pThis = this;
    g_pOpenSession.compare_exchange_strong(pThis, nullptr);
  }

  CTrevoraAutoSampler& Sampler() {
    if (!m_pSampler) {
      throw CHostError(EHostError::Usage, "the sampler is not open (Open it first)");
    }
    return *m_pSampler;
  }

  // One call of the module, with every way it can end caught here, the one place that finally
  // deletes the module's exceptions.
  template <typename Call>
  CHostOutcome Run(Call call, bool bInjection) {
    CHostOutcome outcome;
    CTrevoraAutoSampler& sampler = Sampler();
    if (IsHostInterruptionRequested()) {
      outcome.m_eOutcome = EHostOutcome::Interrupted;
      outcome.m_nSignal = GetHostInterruptionSignal();
      return outcome;
    }
    const auto tStart = std::chrono::steady_clock::now();
    // A device that went while the session was idle (a device server restarted, an adapter
    // pulled and put back, a sampler's simulator started anew) is found before anything is
    // sent, and the link rebuilt as after a fault: the call then goes to the device that is there
    // now, from its start, with the tray given again, instead of failing on the old link.
    m_bLinkLost = m_bLinkLost || LinkGoneWhileIdle();
    if (m_bLinkLost) {
      std::string strFailure;
      if (!Recover(strFailure)) {
        // Nothing was sent: the sampler is not back yet, and what the lost call may have left
        // set may hold still.
        outcome.m_eOutcome = EHostOutcome::NoAnswer;
        outcome.m_strDetail = strFailure;
        outcome.m_uLeft = m_tracker.GetHazards();
        outcome.m_elapsed = std::chrono::steady_clock::now() - tStart;
        EmitText(EHostEvent::Fault, outcome.m_strDetail);
        return outcome;
      }
    }
    // A command a fault or an interruption cut short is over: this call's lines count anew.
    m_tracker.EndCommand();
    m_bRefused = false;
    m_strRefusedCommand.clear();
    m_strRefusedAnswer.clear();
    m_sentAfterRefusal.clear();
    int nResult = 0;
    bool bFault = false;
    bool bInterrupted = false;
    try {
      nResult = call(sampler);
    } catch (CHostAbortException* pException) {
      bInterrupted = true;
      pException->Delete();
    } catch (CCommunicationsException* pException) {
      bFault = true;
      outcome.m_strDetail = pException->GetText().Str();
      pException->Delete();
    } catch (CException* pException) {
      bFault = true;
      outcome.m_strDetail = ExceptionText(*pException);
      pException->Delete();
    }
    outcome.m_elapsed = std::chrono::steady_clock::now() - tStart;
    if (bInterrupted) {
      outcome.m_eOutcome = EHostOutcome::Interrupted;
      outcome.m_nSignal = GetHostInterruptionSignal();
      outcome.m_safeStop = MakeSafe(m_options.m_bHomeAfterInterruption);
    } else if (m_bRefused) {
      outcome.m_eOutcome = EHostOutcome::Refused;
      outcome.m_strCommand = m_strRefusedCommand;
      outcome.m_strAnswer = m_strRefusedAnswer;
      outcome.m_sentAfter = m_sentAfterRefusal;
      outcome.m_uLeft = m_tracker.GetHazards();
    } else if (bFault) {
      outcome.m_eOutcome = EHostOutcome::NoAnswer;
      outcome.m_uLeft = m_tracker.GetHazards();
      m_bLinkLost = true;
      EmitText(EHostEvent::Fault, outcome.m_strDetail);
    } else if (nResult == 1) {
      outcome.m_eOutcome = EHostOutcome::Done;
    } else if (bInjection) {
      outcome.m_eOutcome = EHostOutcome::NotLoaded;
    } else {
      outcome.m_eOutcome = EHostOutcome::NoAnswer;
      outcome.m_strDetail = "the control object has no link to the sampler";
      EmitText(EHostEvent::Fault, outcome.m_strDetail);
    }
    return outcome;
  }

  CHostOutcome Inject(const CLoadedMethod& method, int nVial, bool bDefaultVial) {
    const CRackLayout layout(method.m_record);
    const int nInjected = nVial > layout.GetTotal() ? layout.GetTotal() - 1 : nVial;
    m_tracker.SetMethod(method.m_record.m_nRinseTime, method.m_record.m_nDownTime, nInjected != 0);
    const CString strMethod(method.m_strName.c_str());
    CHostOutcome outcome = Run(
        [&](CTrevoraAutoSampler& sampler) {
          return bDefaultVial ? sampler.StartMethod(strMethod) : sampler.StartMethod(strMethod, nVial, 0.0F);
        },
        true);
    m_tracker.ClearMethod();
    if (outcome.m_eOutcome == EHostOutcome::NotLoaded) {
      CLoadedMethod again;
      CMethodFileError error;
      outcome.m_strDetail = TryLoadMethod(method.m_strName, again, error)
                                ? std::string("the module did not load the method")
                                : error.Format().Str();
    }
    return outcome;
  }

  // A service line, sent as the module sends a command, a host's abort answered between the
  // sends. 0 when the port is closed or the sampler never said "OK:".
  int SendServiceLine(const std::string& strLine) {
    CTalvaneTX500SerialComms* pLink = ReregisterCommsObject();
    if (pLink == nullptr) {
      return 0;
    }
    CString strReply;
    return SendUntilAcknowledged(*pLink, strLine, true, strReply) == ESendResult::Acknowledged ? 1 : 0;
  }

  // One command of the safe stop, straight through the link: the module's own calls may be
  // the ones that were cut short.
  bool SendSafeCommand(const char* pszCommand, CSafeStop& safe) {
    std::string& strProblem = safe.m_strProblem;
    CHostEvent notice;
    notice.m_eKind = EHostEvent::SafeStop;
    notice.m_strText = pszCommand;
    Emit(notice);
    CTalvaneTX500SerialComms* pLink = ReregisterCommsObject();
    if (pLink == nullptr) {
      strProblem = "no link to the sampler: " + std::string(pszCommand) + " not sent";
      return false;
    }
    CString strReply;
    try {
      switch (SendUntilAcknowledged(*pLink, pszCommand, false, strReply)) {
        case ESendResult::Acknowledged:
          return true;
        case ESendResult::PortClosed:
          strProblem = "the port is closed: " + std::string(pszCommand) + " not sent";
          return false;
        case ESendResult::NotAcknowledged:
          strProblem = std::string(pszCommand) + " refused: the sampler answered \"" + strReply.Str() + "\"";
          safe.m_bRefused = true;
          break;
      }
    } catch (CException* pException) {
      strProblem = std::string(pszCommand) + ": " + ExceptionText(*pException);
      pException->Delete();
      // The link failed as in any call: the next call rebuilds it and gives the tray again,
      // for the sampler may have been switched off and on, or its adapter pulled and put back.
      m_bLinkLost = true;
    }
    return false;
  }

  CSafeStop MakeSafe(bool bHome) {
    CSafeStop safe;
    safe.m_bRan = true;
    // The module's request is withdrawn so that the link carries the safe stop; the host's own
    // stays, so that nothing else is started.
    ClearHostAbort();
    m_tracker.EndCommand();
    if (!m_pSampler) {
      safe.m_strProblem = "the sampler is not open";
      safe.m_uLeft = m_tracker.GetHazards();
      return safe;
    }
    // After a fault the old link's port is gone: the port is opened again first, as the next
    // call would (a device server that takes a new connection, an adapter that is back).
    if (m_bLinkLost) {
      std::string strFailure;
      if (!Recover(strFailure)) {
        safe.m_strProblem = strFailure;
        safe.m_uLeft = m_tracker.GetHazards();
        return safe;
      }
    }
    const unsigned uHazards = m_tracker.GetHazards();
    bool bGoOn = true;
    if ((uHazards & kHazardOutputSet) != 0U) {
      bGoOn = safe.m_bOutputReset = SendSafeCommand("RES AUX=1", safe);
    }
    if (bGoOn && (uHazards & kHazardPumpRunning) != 0U) {
      bGoOn = safe.m_bPumpOff = SendSafeCommand("PUMP OFF", safe);
    }
    if (bGoOn && bHome) {
      safe.m_bHome = SendSafeCommand("HOME", safe);
    }
    safe.m_uLeft = m_tracker.GetHazards();
    return safe;
  }

  bool LinkGoneWhileIdle() {
    CTalvaneTX500SerialComms* pLink = ReregisterCommsObject();
    if (pLink == nullptr || !pLink->HasDeviceGone()) {
      return false;
    }
    EmitText(EHostEvent::Notice, pLink->GetPortName().Str() + ": the device went while the sampler was idle; opening the port again");
    return true;
  }

  // After a fault, as docs/recovery.md gives it: the link rebuilt (its old port and lock closed),
  // then InitialiseComms on the control object opens the port of the new one. False, with the
  // port's reason, while the device is not back.
  bool Recover(std::string& strFailure) {
    Sampler();
    DeleteCommsObjects();
    if (m_pSampler->InitialiseComms() != 1) {
      CTalvaneTX500SerialComms* pLink = ReregisterCommsObject();
      const std::string strReason = pLink != nullptr ? pLink->GetLastFailure().Str() : std::string();
      strFailure = "the port did not open again after the fault: " +
                   (strReason.empty() ? m_location.m_strDevice + ": the port did not open" : strReason);
      return false;
    }
    m_bLinkLost = false;
    CTalvaneTX500SerialComms* pLink = ReregisterCommsObject();
    EmitText(EHostEvent::Opened, pLink != nullptr ? pLink->GetPortName().Str() : m_location.m_strDevice);
    return true;
  }

  CHostOptions m_options;
  CSamplerLocation m_location;
  CSamplerLine m_line;
  std::unique_ptr<CSimulatedSampler> m_pSimulator;
  std::unique_ptr<CTrevoraAutoSampler> m_pSampler;
  MessageBoxHandler m_previousMessageBox;
  VialRangeHandler m_previousVialRange;
  SerialTrafficMonitor m_previousMonitor;
  SerialWriteWatcher m_previousWatcher = nullptr;
  bool m_bHandlersInstalled = false;
  bool m_bMonitorInstalled = false;
  bool m_bSessionPortSet = false;
  ERegistryMode m_ePreviousRegistryMode = ERegistryMode::Normal;
  CRegistryNoticeHandler m_previousRegistryNotice;
  bool m_bRegistryHandlerInstalled = false;

  std::mutex m_mutex;
  std::vector<std::pair<int, HostEventHandler>> m_subscribers;
  int m_nNextSubscription = 1;

  CCommandTracker m_tracker;
  bool m_bLinkLost = false;     // the last call ended in a communications fault: rebuild before the next
  bool m_bServiceLine = false;  // SendLine's exchange is under way
  bool m_bRefused = false;
  std::string m_strRefusedCommand;
  std::string m_strRefusedAnswer;
  std::vector<std::string> m_sentAfterRefusal;  // commands written after the refusal, in this call
};

CSamplerHost::CSamplerHost() : m_pImpl(std::make_unique<CImpl>()) {}

CSamplerHost::~CSamplerHost() = default;

int CSamplerHost::Subscribe(HostEventHandler handler) {
  std::lock_guard lock(m_pImpl->m_mutex);
  const int nId = m_pImpl->m_nNextSubscription++;
  m_pImpl->m_subscribers.emplace_back(nId, std::move(handler));
  return nId;
}

void CSamplerHost::Unsubscribe(int nSubscription) {
  std::lock_guard lock(m_pImpl->m_mutex);
  std::erase_if(m_pImpl->m_subscribers, [nSubscription](const auto& entry) { return entry.first == nSubscription; });
}

void CSamplerHost::Open(const CHostOptions& options) { m_pImpl->Open(options); }

void CSamplerHost::Close() { m_pImpl->Close(); }

bool CSamplerHost::IsOpen() const { return m_pImpl->m_pSampler != nullptr; }

const CSamplerLocation& CSamplerHost::GetLocation() const { return m_pImpl->m_location; }

const CSamplerLine& CSamplerHost::GetLine() const { return m_pImpl->m_line; }

CHostOutcome CSamplerHost::Inject(const std::string& strMethod, int nVial) {
  const CLoadedMethod method = LoadMethodOrThrow(strMethod);
  if (nVial < 0) {
    throw CHostError(EHostError::Usage, "vial " + std::to_string(nVial) + " is not a whole number of 0 or more",
                     "vials are numbered from 1 through the racks; 0 injects without visiting a vial");
  }
  CheckVialForMethod(nVial, method);
  return m_pImpl->Inject(method, nVial, false);
}

CHostOutcome CSamplerHost::InjectDefaultVial(const std::string& strMethod) {
  const CLoadedMethod method = LoadMethodOrThrow(strMethod);
  CheckVialForMethod(method.m_record.m_nDefaultVial, method, "the method's default_vial: ");
  return m_pImpl->Inject(method, method.m_record.m_nDefaultVial, true);
}

CHostOutcome CSamplerHost::Pulse() {
  m_pImpl->m_tracker.ClearMethod();
  return m_pImpl->Run([](CTrevoraAutoSampler& sampler) { return sampler.StartMethod(); }, false);
}

CHostOutcome CSamplerHost::Stop() {
  return m_pImpl->Run([](CTrevoraAutoSampler& sampler) { return sampler.StopMethod(); }, false);
}

CHostOutcome CSamplerHost::SendLine(const std::string& strLine) {
  CheckSendLine(strLine);
  m_pImpl->m_tracker.ClearMethod();
  struct CServiceLine {
    bool& m_bFlag;
    explicit CServiceLine(bool& bFlag) : m_bFlag(bFlag) { m_bFlag = true; }
    ~CServiceLine() { m_bFlag = false; }
  } serviceLine(m_pImpl->m_bServiceLine);
  return m_pImpl->Run([this, &strLine](CTrevoraAutoSampler&) { return m_pImpl->SendServiceLine(strLine); }, false);
}

CSafeStop CSamplerHost::MakeSafe(bool bHome) { return m_pImpl->MakeSafe(bHome); }

void CSamplerHost::Reconnect() {
  std::string strFailure;
  if (!m_pImpl->Recover(strFailure)) {
    throw CHostError(EHostError::Port, strFailure, OpenFailureHint(strFailure, m_pImpl->m_location.m_strDevice));
  }
}

bool CSamplerHost::HomesAfterInterruption() const { return m_pImpl->m_options.m_bHomeAfterInterruption; }
