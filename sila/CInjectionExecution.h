// One execution of the observable Inject command: its status, its progress along the method's
// waits, the phases announced so far, and its end (the result or the error). The worker thread
// that runs the injection writes it; the Info, Intermediate and Result calls read it. Shared
// by the execution table and those calls; every member may be called from any thread.
#pragma once

#include <grpcpp/support/status.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "SiLAFramework.pb.h"

using ECommandStatus = sila2::org::silastandard::ExecutionInfo::CommandStatus;
using CSteadyTime = std::chrono::steady_clock::time_point;

struct CExecutionProgress {
  ECommandStatus m_eStatus = sila2::org::silastandard::ExecutionInfo::waiting;
  double m_dProgress = 0.0;           // 0 to 1
  double m_dRemainingSeconds = 0.0;   // of the method's waits still to come
};

class CInjectionExecution {
 public:
  CInjectionExecution(std::string sUuid, int nVial, std::string sMethod)
      : m_sUuid(std::move(sUuid)), m_nVial(nVial), m_sMethod(std::move(sMethod)) {}

  const std::string& GetUuid() const { return m_sUuid; }
  int GetVial() const { return m_nVial; }
  const std::string& GetMethod() const { return m_sMethod; }

  // The worker's side.
  void Begin(double dExpectedWaitSeconds);
  void BeginPhase(const std::string& sPhase);
  void BeginWait(CSteadyTime start, std::chrono::milliseconds duration);
  void SetPosition(int nPosition);
  // The end: OK with the position reached, or the error Result raises.
  void Finish(const grpc::Status& status);

  // The readers' side. Progress is worked out at the moment of the call, so that it moves on
  // during a wait, and never goes back.
  CExecutionProgress GetProgress();
  bool IsFinished() const;
  // The phases from index nFrom on.
  std::vector<std::string> GetPhases(size_t nFrom) const;
  grpc::Status GetEnd(int* pPosition) const;
  // Until the next change, at most the timeout; the version seen is updated.
  void WaitForChange(uint64_t* pSeen, std::chrono::milliseconds timeout) const;

 private:
  void Changed();  // with m_lock held

  const std::string m_sUuid;
  const int m_nVial;
  const std::string m_sMethod;

  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  uint64_t m_nVersion = 0;
  ECommandStatus m_eStatus = sila2::org::silastandard::ExecutionInfo::waiting;
  double m_dExpectedSeconds = 0.0;
  double m_dDoneSeconds = 0.0;  // of the waits that have ended
  bool m_bInWait = false;
  CSteadyTime m_waitStart;
  double m_dWaitSeconds = 0.0;
  double m_dLastProgress = 0.0;
  std::vector<std::string> m_vecPhases;
  int m_nPosition = 0;
  grpc::Status m_end;
};
