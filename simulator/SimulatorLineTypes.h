// Simulator-internal: what the parts of the simulated TX-500's line thread hand each other. The
// bytes waiting to go out on one connection, where a connection's bytes go (a pty's master or a
// TCP client's socket), and the state every connection shares. Used on the line thread only,
// except where a member says it is guarded.
#pragma once

#include "simulator/CSamplerState.h"
#include "simulator/CSimulatorFaults.h"
#include "simulator/CSimulatorTranscript.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

using SimClock = std::chrono::steady_clock;
using SimTimePoint = SimClock::time_point;

// A received line longer than this is echoed and listed (GetReceivedLines) cut to its first
// kMaxRecordedLineBytes bytes, and goes into the transcript in pieces of this size.
inline constexpr std::size_t kMaxRecordedLineBytes = 4096;

// Bytes waiting to go on the line, in order: an echo, an answer, stale bytes, injected bytes,
// babble, or the mark at which a hang-up fault takes the line down.
struct COutgoing {
  std::string m_sBytes;
  std::size_t m_nSent = 0;
  SimTimePoint m_tNotBefore{};
  std::chrono::nanoseconds m_tLeadGap{0};  // quiet time after the previous bytes (stale text)
  bool m_bLeadApplied = false;
  bool m_bChunked = false;  // the chunk fault applies
  std::size_t m_nHangUpAt = std::string::npos;
  bool m_bHangUpMark = false;
  bool m_bBabble = false;
  bool m_bRecorded = false;  // already in the transcript
  double m_dFirstByteMs = -1.0;
};

// One connection's far end, as the line thread serves it.
class CSimulatorEndpoint {
 public:
  virtual ~CSimulatorEndpoint() = default;
  // The descriptor the bytes are read from and written to; -1 once hung up.
  virtual int GetLineFd() const = 0;
  // Takes the line down: the far end sees a hang-up.
  virtual void HangUpLine() = 0;
  // Bytes written that the far end has not taken yet; -1 when unknown.
  virtual int GetBytesWaitingForPeer() const = 0;
  // Writes what it can without blocking, as write(2) does; never raises SIGPIPE.
  virtual long WriteBytes(const char* pBytes, std::size_t nBytes) = 0;
};

// What every connection shares: the sampler, its faults and its transcript. The sampler's state
// and the faults are guarded by *m_pMutex; the transcript guards itself; the start time is
// written before the line thread runs.
struct CSimulatorShared {
  std::mutex* m_pMutex = nullptr;
  CSamplerState* m_pState = nullptr;
  const CSimulatorFaults* m_pFaults = nullptr;
  CSimulatorTranscript* m_pTranscript = nullptr;
  const SimTimePoint* m_pStart = nullptr;

  double MsSinceStart(SimTimePoint t) const { return std::chrono::duration<double, std::milli>(t - *m_pStart).count(); }
};
