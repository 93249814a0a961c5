/*
 * Keeps the state of one running injection and hands it from the worker thread to the threads that
 * report on it. The worker calls Begin, then reports phases and waits as they start, and ends with
 * Finish; readers sleep in WaitForChange and then fetch what they need. All of the changing state
 * is guarded by m_lock.
 */
#include "sila/CInjectionExecution.h"

#include <algorithm>

namespace silastd = sila2::org::silastandard;

// The version lets a reader notice a change that came while it was not waiting; a bare notify
// would be lost.
void CInjectionExecution::Changed() {
  ++m_nVersion;
  m_changed.notify_all();
}

void CInjectionExecution::Begin(double dExpectedWaitSeconds) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_eStatus = silastd::ExecutionInfo::running;
  m_dExpectedSeconds = dExpectedWaitSeconds;
  Changed();
}

void CInjectionExecution::BeginPhase(const std::string& sPhase) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_vecPhases.push_back(sPhase);
  Changed();
}

// A wait ends when the next one begins, and then counts with its full planned length, not the time
// measured.
void CInjectionExecution::BeginWait(CSteadyTime start, std::chrono::milliseconds duration) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_bInWait) {
    m_dDoneSeconds += m_dWaitSeconds;
  }
  m_bInWait = true;
  m_waitStart = start;
  m_dWaitSeconds = std::chrono::duration<double>(duration).count();
  Changed();
}

// Wakes nobody: the position is read through GetEnd, so it should be set before Finish.
void CInjectionExecution::SetPosition(int nPosition) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_nPosition = nPosition;
}

void CInjectionExecution::Finish(const grpc::Status& status) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_end = status;
  m_eStatus = status.ok() ? silastd::ExecutionInfo::finishedSuccessfully : silastd::ExecutionInfo::finishedWithError;
  Changed();
}

// With waits of 2 s and 8 s and 10 s expected, 4 s into the second dDone is 2 + 4 = 6: progress
// 0.6, 4 s remaining. After an error the progress stays at the value last worked out.
CExecutionProgress CInjectionExecution::GetProgress() {
  std::lock_guard<std::mutex> guard(m_lock);
  CExecutionProgress progress;
  progress.m_eStatus = m_eStatus;
  if (m_eStatus == silastd::ExecutionInfo::finishedSuccessfully) {
    m_dLastProgress = 1.0;
  } else if (m_eStatus == silastd::ExecutionInfo::running && m_dExpectedSeconds > 0.0) {
    double dDone = m_dDoneSeconds;
    if (m_bInWait) {
      const double dInWait = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_waitStart).count();
      dDone += std::clamp(dInWait, 0.0, m_dWaitSeconds);
    }
    // Short of 1 until the end: the commands after the last wait still have to be acknowledged.
    m_dLastProgress = std::max(m_dLastProgress, std::min(dDone / m_dExpectedSeconds, 0.99));
    progress.m_dRemainingSeconds = std::max(0.0, m_dExpectedSeconds - dDone);
  }
  progress.m_dProgress = m_dLastProgress;
  return progress;
}

bool CInjectionExecution::IsFinished() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_eStatus == silastd::ExecutionInfo::finishedSuccessfully ||
         m_eStatus == silastd::ExecutionInfo::finishedWithError;
}

std::vector<std::string> CInjectionExecution::GetPhases(size_t nFrom) const {
  std::lock_guard<std::mutex> guard(m_lock);
  if (nFrom >= m_vecPhases.size()) {
    return {};
  }
  return std::vector<std::string>(m_vecPhases.begin() + static_cast<std::ptrdiff_t>(nFrom), m_vecPhases.end());
}

// Before Finish the status is a default one, which is OK, so it means something only once
// IsFinished is true.
grpc::Status CInjectionExecution::GetEnd(int* pPosition) const {
  std::lock_guard<std::mutex> guard(m_lock);
  *pPosition = m_nPosition;
  return m_end;
}

// Returns at once if *pSeen is already out of date. Several changes may arrive as one, and a
// timeout leaves *pSeen as it was.
void CInjectionExecution::WaitForChange(uint64_t* pSeen, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_lock);
  m_changed.wait_for(lock, timeout, [&] { return m_nVersion != *pSeen; });
  *pSeen = m_nVersion;
}
