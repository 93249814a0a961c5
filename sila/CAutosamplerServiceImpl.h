// The autosampler feature on the host library: the observable injection (run on a worker
// thread of its own, its executions kept for the server's life), Stop, Pulse, and the sampler's
// state and current vial as observable properties. One call at the sampler at a time; Stop
// interrupts whatever runs. Owned by main for the server's life; gRPC calls it on its threads,
// Shutdown comes from main.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "AutosamplerService.grpc.pb.h"
#include "host/SamplerHost.h"
#include "sila/CInjectionExecution.h"
#include "sila/CObservedValue.h"
#include "sila/CStreamCounter.h"

namespace autosampler = sila2::org::trevora::inlet::autosamplerservice::v1;
namespace silastd = sila2::org::silastandard;

class CAutosamplerServiceImpl final : public autosampler::AutosamplerService::Service {
 public:
  // The host is open; it stays the service's to call until Shutdown.
  CAutosamplerServiceImpl(CSamplerHost& host, CStreamCounter& streams);
  ~CAutosamplerServiceImpl() override;

  grpc::Status Inject(grpc::ServerContext* pContext, const autosampler::Inject_Parameters* pRequest,
                      silastd::CommandConfirmation* pConfirmation) override;
  grpc::Status Inject_Info(grpc::ServerContext* pContext, const silastd::CommandExecutionUUID* pUuid,
                           grpc::ServerWriter<silastd::ExecutionInfo>* pWriter) override;
  grpc::Status Inject_Intermediate(grpc::ServerContext* pContext, const silastd::CommandExecutionUUID* pUuid,
                                   grpc::ServerWriter<autosampler::Inject_IntermediateResponses>* pWriter) override;
  grpc::Status Inject_Result(grpc::ServerContext* pContext, const silastd::CommandExecutionUUID* pUuid,
                             autosampler::Inject_Responses* pResponse) override;
  grpc::Status Stop(grpc::ServerContext* pContext, const autosampler::Stop_Parameters* pRequest,
                    autosampler::Stop_Responses* pResponse) override;
  grpc::Status Pulse(grpc::ServerContext* pContext, const autosampler::Pulse_Parameters* pRequest,
                     autosampler::Pulse_Responses* pResponse) override;
  grpc::Status Subscribe_State(grpc::ServerContext* pContext, const autosampler::Subscribe_State_Parameters* pRequest,
                               grpc::ServerWriter<autosampler::Subscribe_State_Responses>* pWriter) override;
  grpc::Status Subscribe_CurrentVial(grpc::ServerContext* pContext,
                                     const autosampler::Subscribe_CurrentVial_Parameters* pRequest,
                                     grpc::ServerWriter<autosampler::Subscribe_CurrentVial_Responses>* pWriter) override;

  // After an ending signal: no new command is accepted, every stream ends, the call that runs
  // is interrupted (it makes the sampler safe), and anything still possibly set is made safe.
  // The last safe stop made (m_bRan false when none was needed), with m_uLeft the EHostHazard
  // bits that may still hold at the sampler: 0 when the sampler was left safe.
  CSafeStop Shutdown(int nSignal);
  // Before the server stops itself on SIGTSTP (Ctrl-Z): as Shutdown, but the streams go on, and
  // commands are not accepted only until Resume; the interrupted call ends as stopped.
  CSafeStop Suspend(int nSignal);
  // After SIGCONT: commands are accepted again.
  void Resume();

 private:
  // Whether the sampler is free: then it is taken for a call, with the state shown.
  bool TakeSampler(const std::string& sState);
  void ReleaseSampler();
  // The call that runs interrupted (it makes the sampler safe), and anything still possibly set
  // made safe; for Shutdown and Suspend, which have already stopped new calls.
  CSafeStop EndTheCallAndMakeSafe(int nSignal);
  void RunInjection(const std::shared_ptr<CInjectionExecution>& pExecution);
  void OnHostEvent(const CHostEvent& event);
  std::shared_ptr<CInjectionExecution> FindExecution(const silastd::CommandExecutionUUID& uuid, grpc::Status* pStatus);
  bool StreamShouldEnd(grpc::ServerContext* pContext) const;
  // An observable property's stream: the value now, then each change, until the client cancels
  // or the server shuts down.
  template <typename TValue, typename TResponse, typename TFill>
  grpc::Status StreamProperty(grpc::ServerContext* pContext, const CObservedValue<TValue>& value,
                              grpc::ServerWriter<TResponse>* pWriter, TFill fill) const {
    uint64_t nVersion = 0;
    TValue current = value.Get(&nVersion);
    for (;;) {
      TResponse response;
      fill(current, &response);
      if (!pWriter->Write(response)) {
        return grpc::Status::CANCELLED;
      }
      while (!value.WaitForChange(nVersion, std::chrono::milliseconds(200))) {
        if (StreamShouldEnd(pContext)) {
          return grpc::Status::CANCELLED;
        }
      }
      current = value.Get(&nVersion);
    }
  }
  grpc::Status NotAcceptedStatus(const std::string& sWhat) const;

  CSamplerHost& m_host;
  CStreamCounter& m_streams;
  int m_nSubscription = 0;
  std::atomic<bool> m_bShuttingDown{false};
  std::atomic<bool> m_bSuspended{false};  // between Suspend and Resume; set under m_lock

  std::mutex m_lock;  // guards what follows
  std::condition_variable m_released;
  bool m_bBusy = false;
  std::string m_sBusyWith;
  std::map<std::string, std::shared_ptr<CInjectionExecution>> m_executions;
  std::thread m_worker;
  bool m_bHaveInterruptedSafeStop = false;
  CSafeStop m_interruptedSafeStop;

  // Touched only by the thread that calls the host (the host's events arrive on it).
  std::shared_ptr<CInjectionExecution> m_pActive;
  std::string m_sLastPhase;
  std::atomic<int> m_nProblem{0};  // the last trouble seen in a call: 0, 1 refused, 2 no answer

  CObservedValue<std::string> m_state{"idle"};
  CObservedValue<int64_t> m_currentVial{0};
};
