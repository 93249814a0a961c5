/*
 * Serves the autosampler's remote calls by turning each into a call on the one sampler host, which
 * a single call may use at a time. TakeSampler and ReleaseSampler bracket that use and m_lock
 * guards the hand-over. Inject only checks its parameters, starts a worker and returns a UUID;
 * RunInjection then drives the host, whose events reach OnHostEvent on the same thread and feed
 * the execution that the Inject_ streams read. Stop, Suspend and Shutdown interrupt the running
 * call, wait until it gives the sampler back, and make the sampler safe if the interrupted call
 * has not done so.
 */
#include "sila/CAutosamplerServiceImpl.h"

#include <exception>
#include <regex>

#include "host/HostMethods.h"
#include "platform/fileaccess/TextChecks.h"
#include "sila/CServerIdentity.h"
#include "sila/CSiLAServiceImpl.h"
#include "sila/FeatureIds.h"
#include "sila/SamplerErrors.h"
#include "sila/SilaErrors.h"

namespace {

constexpr int kFirstVial = 1;
constexpr int kLastVial = 10000;
constexpr size_t kMaxMethodName = 255;
// The longest an injection stream sleeps before it looks again at cancellation and shutdown;
// neither of them wakes a waiting stream.
constexpr auto kStreamTick = std::chrono::milliseconds(200);
constexpr double kPulseSeconds = 1.0;
// Values of m_nProblem, where 0 means no trouble. Stop chooses its error by them.
constexpr int kProblemRefused = 1;
constexpr int kProblemNoAnswer = 2;

std::string InjectParameter(const char* pszName) { return ParameterFqi(kAutosamplerFqi, "Inject", pszName); }

// The phase a client sees for the host's phase of a command; empty for those it does not see.
std::string PhaseName(EHostPhase ePhase) {
  // Position and Standard look the same to a client. None and Home give the empty string, which
  // OnHostEvent passes over without touching m_sLastPhase.
  switch (ePhase) {
    case EHostPhase::Tray:
      return "tray";
    case EHostPhase::Rinse:
      return "rinse";
    case EHostPhase::Position:
    case EHostPhase::Standard:
      return "position";
    case EHostPhase::Down:
      return "down wait";
    case EHostPhase::Pulse:
      return "pulse";
    case EHostPhase::None:
    case EHostPhase::Home:
      break;
  }
  return std::string();
}

// Changes ASCII letters only, whatever the locale. FindExecution looks up the lowered text, so a
// client may send its UUID in capitals, provided the map's keys are in lower case.
std::string Lower(std::string sText) {
  for (char& c : sText) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return sText;
}

// The cast cuts toward zero and the rest becomes nanoseconds: 2.25 gives 2 seconds and 250000000
// nanoseconds.
void SetDuration(double dSeconds, silastd::Duration* pDuration) {
  const auto nSeconds = static_cast<int64_t>(dSeconds);
  pDuration->set_seconds(nSeconds);
  pDuration->set_nanos(static_cast<int32_t>((dSeconds - static_cast<double>(nSeconds)) * 1e9));
}

}  // namespace

CAutosamplerServiceImpl::CAutosamplerServiceImpl(CSamplerHost& host, CStreamCounter& streams)
    : m_host(host), m_streams(streams) {
  // Subscribed in the body, when every member the callback may touch has been constructed. The
  // callback holds a bare this, so the destructor has to unsubscribe.
  m_nSubscription = m_host.Subscribe([this](const CHostEvent& event) { OnHostEvent(event); });
}

CAutosamplerServiceImpl::~CAutosamplerServiceImpl() {
  m_host.Unsubscribe(m_nSubscription);
  // The last worker stays joinable after its injection has ended, and destroying a joinable
  // std::thread terminates the process.
  if (m_worker.joinable()) {
    m_worker.join();
  }
}

// Tests and takes in one step under m_lock, so two callers cannot both find the sampler free. A
// refusal changes nothing; after true the caller must reach ReleaseSampler on its way out. The
// problem is zeroed here so that trouble from an earlier call is not blamed on this one.
bool CAutosamplerServiceImpl::TakeSampler(const std::string& sState) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_bBusy || m_bShuttingDown || m_bSuspended) {
    return false;
  }
  m_bBusy = true;
  m_sBusyWith = sState;
  m_nProblem = 0;
  m_state.Set(sState);
  return true;
}

// Takes m_lock itself, so the caller must not hold it: the mutex is not recursive.
void CAutosamplerServiceImpl::ReleaseSampler() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bBusy = false;
    m_sBusyWith.clear();
    // Under the lock: a command that takes the sampler next must not see "idle" after its own state.
    m_state.Set("idle");
  }
  // Wakes all, since several Stop calls and a Shutdown or Suspend may be waiting at once; each
  // checks m_bBusy again under the lock.
  m_released.notify_all();
}

// Does not take m_lock, because Stop calls it with the lock held while Inject and Pulse call it
// without. Shutting down is tested first, so it is the reason given when the server is suspended
// as well.
grpc::Status CAutosamplerServiceImpl::NotAcceptedStatus(const std::string& sWhat) const {
  if (m_bShuttingDown) {
    return FrameworkErrorStatus(silastd::FrameworkError::COMMAND_EXECUTION_NOT_ACCEPTED,
                                "The server is shutting down; " + sWhat + " was not started.");
  }
  if (m_bSuspended) {
    return FrameworkErrorStatus(silastd::FrameworkError::COMMAND_EXECUTION_NOT_ACCEPTED,
                                "The server is being suspended (SIGTSTP); " + sWhat +
                                    " was not started. Call again once it runs again.");
  }
  return FrameworkErrorStatus(silastd::FrameworkError::COMMAND_EXECUTION_NOT_ACCEPTED,
                              "The sampler is busy (" + m_state.Get() + "); " + sWhat +
                                  " was not started. Wait for the running command to end, or call Stop.");
}

// During a Pulse or a Stop m_pActive is empty, so phases, positions and waits are dropped, but
// refusals and faults are still noted for Stop.
void CAutosamplerServiceImpl::OnHostEvent(const CHostEvent& event) {
  switch (event.m_eKind) {
    case EHostEvent::Sent: {
      if (!m_pActive) {
        break;
      }
      const std::string sPhase = PhaseName(event.m_ePhase);
      // Several lines sent in one phase announce it once.
      if (!sPhase.empty() && sPhase != m_sLastPhase) {
        m_sLastPhase = sPhase;
        m_pActive->BeginPhase(sPhase);
      }
      if (event.m_strLine.starts_with("POS=") || event.m_strLine.starts_with("STD=")) {
        // The number starts after the four characters of the prefix. POS= counts from 0 and STD=
        // from 1 as shown to clients: "POS=11" is reported as position 12, "STD=3" as 3.
        const int nNumber = std::atoi(event.m_strLine.c_str() + 4);
        m_pActive->SetPosition(event.m_strLine[0] == 'P' ? nNumber + 1 : nNumber);
      }
      break;
    }
    case EHostEvent::Wait:
      if (m_pActive) {
        // The event carries the end and the length of the wait; the start is worked out from them.
        m_pActive->BeginWait(event.m_deadline - event.m_duration, event.m_duration);
      }
      break;
    case EHostEvent::Refused:
      m_nProblem = kProblemRefused;
      break;
    case EHostEvent::Fault:
    case EHostEvent::TimedOut:
      m_nProblem = kProblemNoAnswer;
      break;
    default:
      break;
  }
}

// Returns as soon as the worker is started, not when the vial is injected. Whatever goes wrong
// later is told by Inject_Result under the UUID handed out here.
grpc::Status CAutosamplerServiceImpl::Inject(grpc::ServerContext*, const autosampler::Inject_Parameters* pRequest,
                                             silastd::CommandConfirmation* pConfirmation) {
  if (!pRequest->has_vial()) {
    return ValidationErrorStatus(InjectParameter("Vial"), "The parameter Vial is missing; give the vial to inject, 1 to 10000.");
  }
  // Kept at 64 bits until the range is checked: cast to int first, 4294967297 would typically
  // become vial 1.
  const int64_t nVial = pRequest->vial().value();
  if (nVial < kFirstVial || nVial > kLastVial) {
    return ValidationErrorStatus(InjectParameter("Vial"), "Vial " + std::to_string(nVial) +
                                                              " is out of range; give a vial from 1 to 10000.");
  }
  if (!pRequest->has_method()) {
    return ValidationErrorStatus(InjectParameter("Method"), "The parameter Method is missing; give the name of a method "
                                                            "in the server's methods folder.");
  }
  const std::string& sMethod = pRequest->method().value();
  // The first character may not be a dot, blank or hyphen, and no slash is allowed anywhere, so
  // "../x" is refused while "Rinse 2.5-a" passes. Compiled once, at the first call that gets here.
  static const std::regex s_methodName("[A-Za-z0-9_][A-Za-z0-9_. \\-]*");
  if (sMethod.empty() || CountUtf8Characters(sMethod) > kMaxMethodName ||
      !std::regex_match(sMethod, s_methodName)) {
    return ValidationErrorStatus(InjectParameter("Method"),
                                 "\"" + sMethod + "\" is not a method name; give the name of a method in the server's methods "
                                                  "folder (1 to 255 letters, digits, '_', '.', '-' or blanks; no '/').");
  }
  // Made before the sampler is taken, so an exception here leaves nothing to give back.
  auto pExecution = std::make_shared<CInjectionExecution>(CServerIdentity::MakeUuid(), static_cast<int>(nVial), sMethod);
  if (!TakeSampler("injecting")) {
    return NotAcceptedStatus("the injection");
  }
  try {
    std::lock_guard<std::mutex> guard(m_lock);
    // Entered before the thread starts, so the UUID can be found by the time the client learns it.
    m_executions[pExecution->GetUuid()] = pExecution;
    try {
      // The sampler was free, so the last worker has ended its call; it may still be returning.
      if (m_worker.joinable()) {
        // Joining with m_lock held cannot deadlock: a worker's last use of the lock is in
        // ReleaseSampler, before m_bBusy is seen false here.
        m_worker.join();
      }
      m_worker = std::thread([this, pExecution] { RunInjection(pExecution); });
    } catch (...) {
      // The client never gets this UUID, so the entry would stay for nothing. The rethrow leaves
      // the guard's scope, which frees m_lock before the outer handler calls ReleaseSampler.
      m_executions.erase(pExecution->GetUuid());
      throw;
    }
  } catch (const std::exception& error) {
    // No worker runs (the machine is out of threads or memory): the sampler is free again, or
    // every later command would find it busy, and Stop would wait for ever for a worker's end.
    ReleaseSampler();
    return FrameworkErrorStatus(silastd::FrameworkError::COMMAND_EXECUTION_NOT_ACCEPTED,
                                std::string("The server could not start the injection (") + error.what() +
                                    "); the sampler was not moved. Call again later.");
  }
  pConfirmation->mutable_commandexecutionuuid()->set_value(pExecution->GetUuid());
  return grpc::Status::OK;
}

// The worker's whole life. Each way through ends in Finish and then ReleaseSampler, in that order,
// so a caller that waited for the sampler finds the execution already ended.
void CAutosamplerServiceImpl::RunInjection(const std::shared_ptr<CInjectionExecution>& pExecution) {
  m_currentVial.Set(pExecution->GetVial());
  grpc::Status end;
  try {
    // The method's waits give the progress: the rinse wait (when it rinses), the down wait and
    // the pulse's second.
    const CLoadedMethod method = LoadMethodOrThrow(pExecution->GetMethod());
    const CTalvaneTX500Method& record = method.m_record;
    // With rinsing on, a rinse time of 5 and a down time of 10, the estimate is 5 + 10 + 1 = 16
    // seconds; with rinsing off it is 11.
    pExecution->Begin((record.m_bRinse != 0 ? record.m_nRinseTime : 0) + record.m_nDownTime + kPulseSeconds);
    // Set only around the host's call, and cleared on the exception paths too, so events of a
    // later Pulse or Stop cannot reach an execution that has ended.
    m_pActive = pExecution;
    m_sLastPhase.clear();
    const CHostOutcome outcome = m_host.Inject(pExecution->GetMethod(), pExecution->GetVial());
    m_pActive.reset();
    end = OutcomeStatus(outcome, "the injection of vial " + std::to_string(pExecution->GetVial()), pExecution->GetMethod());
    if (outcome.m_eOutcome == EHostOutcome::Interrupted) {
      // Stored before the sampler is released: the Stop, Suspend or Shutdown that interrupted the
      // call reads it as soon as it wakes.
      std::lock_guard<std::mutex> guard(m_lock);
      m_bHaveInterruptedSafeStop = true;
      m_interruptedSafeStop = outcome.m_safeStop;
    }
  } catch (const CHostError& error) {
    m_pActive.reset();
    end = HostErrorStatus(error, pExecution->GetMethod());
  } catch (const std::exception& error) {
    m_pActive.reset();
    end = UndefinedErrorStatus(std::string("The injection failed: ") + error.what());
  }
  pExecution->Finish(end);
  ReleaseSampler();
}

// Hands out a shared pointer, so the streams can follow the execution for minutes without holding
// m_lock. On null the status is filled in and the caller returns it.
std::shared_ptr<CInjectionExecution> CAutosamplerServiceImpl::FindExecution(const silastd::CommandExecutionUUID& uuid,
                                                                            grpc::Status* pStatus) {
  std::lock_guard<std::mutex> guard(m_lock);
  const auto it = m_executions.find(Lower(uuid.value()));
  if (it == m_executions.end()) {
    *pStatus = FrameworkErrorStatus(silastd::FrameworkError::INVALID_COMMAND_EXECUTION_UUID,
                                    "No injection of this server has the execution UUID \"" + uuid.value() +
                                        "\"; use the UUID that Inject returned.");
    return nullptr;
  }
  return it->second;
}

// A suspension does not end streams, so m_bSuspended is left out.
bool CAutosamplerServiceImpl::StreamShouldEnd(grpc::ServerContext* pContext) const {
  return m_bShuttingDown || pContext->IsCancelled();
}

grpc::Status CAutosamplerServiceImpl::Inject_Info(grpc::ServerContext* pContext, const silastd::CommandExecutionUUID* pUuid,
                                                  grpc::ServerWriter<silastd::ExecutionInfo>* pWriter) {
  grpc::Status status;
  const std::shared_ptr<CInjectionExecution> pExecution = FindExecution(*pUuid, &status);
  if (!pExecution) {
    return status;
  }
  CCountedStream counted(m_streams, "Inject_Info");
  uint64_t nSeen = 0;
  // Both start at values no execution has, so the first pass always writes. After 0.50 was sent,
  // the next progress goes out at about 0.51.
  double dSent = -1.0;
  int nSentStatus = -1;
  for (;;) {
    const CExecutionProgress progress = pExecution->GetProgress();
    // A change of status always goes out; progress when it moved by a percent or more.
    if (progress.m_eStatus != nSentStatus || progress.m_dProgress >= dSent + 0.01) {
      silastd::ExecutionInfo info;
      info.set_commandstatus(progress.m_eStatus);
      info.mutable_progressinfo()->set_value(progress.m_dProgress);
      SetDuration(progress.m_dRemainingSeconds, info.mutable_estimatedremainingtime());
      if (!pWriter->Write(info)) {
        return grpc::Status::CANCELLED;
      }
      dSent = progress.m_dProgress;
      nSentStatus = progress.m_eStatus;
    }
    // The final status has been written by now, since a change of status passes the test above.
    if (progress.m_eStatus == silastd::ExecutionInfo::finishedSuccessfully ||
        progress.m_eStatus == silastd::ExecutionInfo::finishedWithError) {
      return grpc::Status::OK;
    }
    if (StreamShouldEnd(pContext)) {
      return grpc::Status::CANCELLED;
    }
    pExecution->WaitForChange(&nSeen, kStreamTick);
  }
}

grpc::Status CAutosamplerServiceImpl::Inject_Intermediate(grpc::ServerContext* pContext,
                                                          const silastd::CommandExecutionUUID* pUuid,
                                                          grpc::ServerWriter<autosampler::Inject_IntermediateResponses>* pWriter) {
  grpc::Status status;
  const std::shared_ptr<CInjectionExecution> pExecution = FindExecution(*pUuid, &status);
  if (!pExecution) {
    return status;
  }
  CCountedStream counted(m_streams, "Inject_Intermediate");
  uint64_t nSeen = 0;
  // Counts the phases written and is also where GetPhases resumes, so a client that opens the
  // stream late still gets them from the first. The loop's range is fetched once, so counting up
  // inside it is harmless.
  size_t nSent = 0;
  for (;;) {
    // Read before the phases, so that no phase announced just before the end is missed.
    const bool bFinished = pExecution->IsFinished();
    for (const std::string& sPhase : pExecution->GetPhases(nSent)) {
      autosampler::Inject_IntermediateResponses response;
      response.mutable_phase()->set_value(sPhase);
      if (!pWriter->Write(response)) {
        return grpc::Status::CANCELLED;
      }
      ++nSent;
    }
    if (bFinished) {
      return grpc::Status::OK;
    }
    if (StreamShouldEnd(pContext)) {
      return grpc::Status::CANCELLED;
    }
    pExecution->WaitForChange(&nSeen, kStreamTick);
  }
}

grpc::Status CAutosamplerServiceImpl::Inject_Result(grpc::ServerContext*, const silastd::CommandExecutionUUID* pUuid,
                                                    autosampler::Inject_Responses* pResponse) {
  grpc::Status status;
  const std::shared_ptr<CInjectionExecution> pExecution = FindExecution(*pUuid, &status);
  if (!pExecution) {
    return status;
  }
  if (!pExecution->IsFinished()) {
    return FrameworkErrorStatus(silastd::FrameworkError::COMMAND_EXECUTION_NOT_FINISHED,
                                "The injection has not ended yet; wait for Inject_Info to say it finished.");
  }
  int nPosition = 0;
  const grpc::Status end = pExecution->GetEnd(&nPosition);
  // An injection that failed or was stopped gives its own error as the result of this call.
  if (!end.ok()) {
    return end;
  }
  pResponse->mutable_vial()->set_value(pExecution->GetVial());
  pResponse->mutable_position()->set_value(nPosition);
  return grpc::Status::OK;
}

// Waits for the running call to end, then holds the sampler as "stopping" while it is made safe.
// An interrupted call that already ran its safe stop is not followed by a second one; its result
// is reported instead.
grpc::Status CAutosamplerServiceImpl::Stop(grpc::ServerContext*, const autosampler::Stop_Parameters*,
                                           autosampler::Stop_Responses*) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_bShuttingDown || m_bSuspended) {
    return NotAcceptedStatus("the stop");
  }
  // Whatever runs is interrupted; another stop is let finish. The sampler is then taken in the
  // same breath, so that no command slips in between.
  while (m_bBusy) {
    if (m_sBusyWith != "stopping") {
      m_state.Set("stopping");
      RequestHostInterruption(0);
    }
    // The wait gives up m_lock, which the running call needs in order to store its safe stop and
    // release the sampler.
    m_released.wait(lock, [&] { return !m_bBusy; });
    // The request has done its work; left standing, it would still be there for the next call at
    // the host.
    ClearHostInterruption();
  }
  m_bBusy = true;
  m_sBusyWith = "stopping";
  m_state.Set("stopping");
  CSafeStop safeStop = m_interruptedSafeStop;
  const bool bMadeSafe = m_bHaveInterruptedSafeStop && safeStop.m_bRan;
  m_bHaveInterruptedSafeStop = false;
  // Zeroed only when a new safe stop follows. Otherwise the problem noted during the interrupted
  // call is still needed to choose the error below.
  if (!bMadeSafe) {
    m_nProblem = 0;
  }
  // MakeSafe talks to the sampler and ReleaseSampler takes the lock, so neither may run under it;
  // m_bBusy keeps other commands out meanwhile.
  lock.unlock();
  if (!bMadeSafe) {
    safeStop = m_host.MakeSafe(true);
  }
  // Read before the release, because the next command to take the sampler sets it back to 0.
  const int nProblem = m_nProblem;
  ReleaseSampler();
  if (safeStop.m_strProblem.empty() && safeStop.m_bHome) {
    return grpc::Status::OK;
  }
  const std::string sText = "The sampler was not made safe: " + DescribeSafeStop(safeStop) + ".";
  // Only an answer that is not "OK:" is a refusal; a port that closed or did not open again,
  // like a time-out, is a sampler that does not answer.
  return SamplerErrorStatus(nProblem == kProblemRefused ? kErrorCommandRefused : kErrorSamplerSilent, sText);
}

// Runs on the calling gRPC thread and returns when the pulse is over, unlike Inject.
grpc::Status CAutosamplerServiceImpl::Pulse(grpc::ServerContext*, const autosampler::Pulse_Parameters*,
                                            autosampler::Pulse_Responses*) {
  if (!TakeSampler("pulsing")) {
    return NotAcceptedStatus("the pulse");
  }
  grpc::Status status;
  try {
    const CHostOutcome outcome = m_host.Pulse();
    status = OutcomeStatus(outcome, "the pulse");
    // As in RunInjection, kept for whoever interrupted the pulse, and stored before the release.
    if (outcome.m_eOutcome == EHostOutcome::Interrupted) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_bHaveInterruptedSafeStop = true;
      m_interruptedSafeStop = outcome.m_safeStop;
    }
  } catch (const CHostError& error) {
    status = HostErrorStatus(error);
  }
  ReleaseSampler();
  return status;
}

grpc::Status CAutosamplerServiceImpl::Subscribe_State(grpc::ServerContext* pContext, const autosampler::Subscribe_State_Parameters*,
                                                      grpc::ServerWriter<autosampler::Subscribe_State_Responses>* pWriter) {
  CCountedStream counted(m_streams, "Subscribe_State");
  return StreamProperty(pContext, m_state, pWriter, [](const std::string& sValue, autosampler::Subscribe_State_Responses* pResponse) {
    pResponse->mutable_state()->set_value(sValue);
  });
}

grpc::Status CAutosamplerServiceImpl::Subscribe_CurrentVial(grpc::ServerContext* pContext,
                                                            const autosampler::Subscribe_CurrentVial_Parameters*,
                                                            grpc::ServerWriter<autosampler::Subscribe_CurrentVial_Responses>* pWriter) {
  CCountedStream counted(m_streams, "Subscribe_CurrentVial");
  return StreamProperty(pContext, m_currentVial, pWriter,
                        [](int64_t nValue, autosampler::Subscribe_CurrentVial_Responses* pResponse) {
                          pResponse->mutable_currentvial()->set_value(nValue);
                        });
}

// The flag is set under the lock TakeSampler uses, so a command either took the sampler before and
// is waited for, or is refused. It is not cleared again.
CSafeStop CAutosamplerServiceImpl::Shutdown(int nSignal) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bShuttingDown = true;
  }
  return EndTheCallAndMakeSafe(nSignal);
}

CSafeStop CAutosamplerServiceImpl::Suspend(int nSignal) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bSuspended = true;
  }
  CSafeStop safeStop = EndTheCallAndMakeSafe(nSignal);
  std::lock_guard<std::mutex> guard(m_lock);
  // The interrupted call has ended and its safe stop is reported here: the next call runs
  // afresh, and a later shutdown does not report this one's again.
  m_bHaveInterruptedSafeStop = false;
  // Commands will run again after Resume, so the request must not outlive the call it was meant
  // for.
  ClearHostInterruption();
  return safeStop;
}

void CAutosamplerServiceImpl::Resume() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_bSuspended = false;
}

// The caller must have set m_bShuttingDown or m_bSuspended first; otherwise a new command could
// take the sampler once the lock is dropped.
CSafeStop CAutosamplerServiceImpl::EndTheCallAndMakeSafe(int nSignal) {
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_bBusy) {
    RequestHostInterruption(nSignal);
    m_released.wait(lock, [&] { return !m_bBusy; });
  }
  if (m_worker.joinable()) {
    m_worker.join();
  }
  // Without an interrupted call this is an empty result, which stands if no hazard remains.
  CSafeStop safeStop = m_bHaveInterruptedSafeStop ? m_interruptedSafeStop : CSafeStop{};
  lock.unlock();
  // A call that ended before the signal leaves nothing set; one that was interrupted made the
  // sampler safe itself. What its safe stop could not clear (or a call that ended in a refusal
  // or a fault left) is tried once more.
  if (GetHostHazards() != 0) {
    safeStop = m_host.MakeSafe(true);
  }
  // Asked again after the last attempt, so it tells what may still be set now, not what was found
  // before it.
  safeStop.m_uLeft = GetHostHazards();
  return safeStop;
}
