// Simulator-internal: one connection of the simulated TX-500 (its pty, or a TCP client) as the
// line thread serves it: the line being received, the bytes waiting to go out with pacing,
// chunks and babble, and the wait of a hang-up fault for the far end to take its answer. The
// line thread owns it and alone calls it; the endpoint it serves is attached, not owned.
#pragma once

#include "simulator/CLinePacer.h"
#include "simulator/CSimulatorResponder.h"
#include "simulator/SimulatorLineTypes.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>

class CSimulatorConnection {
 public:
  // fnOnHangUp runs on the line thread each time this connection's line is taken down.
  CSimulatorConnection(const CSimulatorShared& shared, std::function<void()> fnOnHangUp);

  // Serves this endpoint from now on (null: none): the line being received, the bytes waiting,
  // the pacing and the per-connection counts start afresh. Babble keeps its place.
  void Attach(CSimulatorEndpoint* pEndpoint);
  // As Attach, and babble starts again from its first byte: a new run of the simulator.
  void Restart(CSimulatorEndpoint* pEndpoint);

  bool IsOpen() const { return m_pEndpoint != nullptr && m_pEndpoint->GetLineFd() >= 0; }
  int GetFd() const { return IsOpen() ? m_pEndpoint->GetLineFd() : -1; }
  // The kernel had no room for the last write: poll for POLLOUT too.
  bool WaitsWritable() const { return m_bWaitWritable; }
  // False once the far end has said it sends no more (a TCP client's shutdown of its sending
  // side): its answers still go out, then the line is taken down. False also while
  // kMostWaitingOutputs wait to go out: a far end that sends and never reads is read no further
  // until it takes what it is owed, so that the answers waiting stay bounded. Poll for POLLIN
  // only while true.
  bool WantsInput() const { return !m_bInputEnded && m_queOutput.size() < kMostWaitingOutputs; }

  // Far more than a sampler's exchange of one command at a time ever leaves waiting.
  static constexpr std::size_t kMostWaitingOutputs = 1024;

  // The faults of this round of the line thread: pacing, chunks, babble.
  void SetLineFaults(const CSimulatorFaults& faults);
  // Writes what is due; the time to come back, if any.
  std::optional<SimTimePoint> Service(SimTimePoint tNow);
  // What poll reported for GetFd().
  void OnPollEvents(short nRevents);
  // Bytes to write now, after anything already waiting. Ignored while hung up.
  void Inject(std::string sBytes, SimTimePoint tNow);
  // Takes the line down now, recording what went out and what was half received.
  void HangUp();
  // The line thread ends: reads what is waiting and records it unanswered, records what is
  // pending and drops the rest. The endpoint stays open.
  void Finish();

 private:
  void ResetConnection();
  void ReadInput();
  void TakeByte(char c, bool bAnswer);
  // Puts the bytes of the line not yet recorded into the transcript as an "rx" entry.
  void RecordHalfLine();
  void HandleLine(bool bAnswer);
  std::optional<SimTimePoint> WriteDueOutput();
  void FinishItem(COutgoing& item);
  void ScheduleBabble(SimTimePoint tNow);
  void FlushBabbleRecord();
  void StartHangUpPending();
  std::optional<SimTimePoint> CheckHangUpPending(SimTimePoint tNow);

  CSimulatorShared m_Shared;
  std::function<void()> m_fnOnHangUp;
  CSimulatorResponder m_Responder;
  CSimulatorEndpoint* m_pEndpoint = nullptr;
  CSimulatorFaults m_LineFaults;
  CLinePacer m_Pacer;
  std::deque<COutgoing> m_queOutput;
  std::string m_sInput;     // the line so far, at most kMaxSamplerLineLength bytes
  std::string m_sInputRaw;  // the same as received, at most kMaxRecordedLineBytes, for the echo
  std::string m_sInputUnrecorded;  // the line's bytes not yet in the transcript
  bool m_bInputOverflow = false;
  std::uint64_t m_nConnectionCommands = 0;
  bool m_bWaitWritable = false;
  bool m_bInputEnded = false;
  SimTimePoint m_tLastWrite{};
  SimTimePoint m_tNextBabble{};
  std::size_t m_nBabbleIndex = 0;
  std::string m_sBabbleRecord;
  double m_dBabbleRecordMs = 0.0;
  bool m_bHangUpPending = false;
  bool m_bSawBytesWaiting = false;
  SimTimePoint m_tHangUpSince{};
};
