#include "simulator/CSimulatorConnection.h"

#include "simulator/SamplerCommandParser.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace {
constexpr std::string_view kBabbleText = "BABBLE";
// Babble goes into the transcript in pieces of this size, not byte by byte.
constexpr std::size_t kBabbleRecordBytes = 64;
// A hang-up fault waits for the far end to take what was sent before it, within these bounds:
// bytes the kernel has not yet passed on count as taken after kHangUpSettle.
constexpr auto kHangUpSettle = std::chrono::milliseconds(100);
constexpr auto kHangUpLongest = std::chrono::milliseconds(2000);
constexpr auto kHangUpPoll = std::chrono::milliseconds(1);
// What the line thread still reads, and records unanswered, when it stops.
constexpr std::size_t kLastReadBytes = 64 * 1024;
}  // namespace

CSimulatorConnection::CSimulatorConnection(const CSimulatorShared& shared, std::function<void()> fnOnHangUp)
    : m_Shared(shared), m_fnOnHangUp(std::move(fnOnHangUp)), m_Responder(shared) {}

void CSimulatorConnection::Attach(CSimulatorEndpoint* pEndpoint) {
  m_pEndpoint = pEndpoint;
  ResetConnection();
  m_Pacer = CLinePacer();
  m_tLastWrite = SimTimePoint{};
}

void CSimulatorConnection::Restart(CSimulatorEndpoint* pEndpoint) {
  Attach(pEndpoint);
  m_tNextBabble = SimTimePoint{};
  m_nBabbleIndex = 0;
  m_sBabbleRecord.clear();
}

void CSimulatorConnection::SetLineFaults(const CSimulatorFaults& faults) {
  m_LineFaults = faults;
  m_Pacer.SetBaudRate(m_LineFaults.m_nPaceBaud);
  if (!m_LineFaults.m_bBabble) FlushBabbleRecord();
}

std::optional<SimTimePoint> CSimulatorConnection::Service(SimTimePoint tNow) {
  if (!IsOpen()) return std::nullopt;
  if (m_bHangUpPending) return CheckHangUpPending(tNow);
  if (m_bInputEnded) {
    // The answers to what came before the end go out first; nothing new (babble) is begun.
    std::optional<SimTimePoint> tWake = WriteDueOutput();
    if (!m_queOutput.empty() || !IsOpen() || m_bHangUpPending) return tWake;
    StartHangUpPending();
    return CheckHangUpPending(tNow);
  }
  ScheduleBabble(tNow);
  std::optional<SimTimePoint> tWake = WriteDueOutput();
  if (!tWake && m_queOutput.empty() && m_LineFaults.m_bBabble && IsOpen() && !m_bHangUpPending) tWake = m_tNextBabble;
  return tWake;
}

void CSimulatorConnection::OnPollEvents(short nRevents) {
  if (!IsOpen()) return;
  if (nRevents & POLLOUT) m_bWaitWritable = false;
  if (nRevents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
}

void CSimulatorConnection::Inject(std::string sBytes, SimTimePoint tNow) {
  if (!IsOpen()) return;
  COutgoing item;
  item.m_sBytes = std::move(sBytes);
  item.m_tNotBefore = tNow;
  m_queOutput.push_back(std::move(item));
}

void CSimulatorConnection::Finish() {
  FlushBabbleRecord();
  // What the far end wrote before the stop has reached the sampler: it goes into the transcript,
  // unanswered, even when the stop came before the line thread had read it.
  // A far end that never stops writing is read no further than kLastReadBytes.
  std::size_t nTaken = 0;
  char arBuffer[4096];
  while (IsOpen() && nTaken < kLastReadBytes) {
    const ssize_t nRead = ::read(m_pEndpoint->GetLineFd(), arBuffer, sizeof arBuffer);
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead <= 0) break;
    for (ssize_t i = 0; i < nRead; ++i) TakeByte(arBuffer[i], false);
    nTaken += static_cast<std::size_t>(nRead);
  }
  RecordHalfLine();
  m_sInputRaw.clear();
  m_queOutput.clear();
}

void CSimulatorConnection::HandleLine(bool bAnswer) {
  CReceivedLine line;
  line.m_tArrived = SimClock::now();
  line.m_sLine = std::move(m_sInput);
  line.m_sRaw = std::move(m_sInputRaw) + "\r";
  line.m_sRecord = std::move(m_sInputUnrecorded) + "\r";
  line.m_bOverflow = m_bInputOverflow;
  line.m_bAnswer = bAnswer;
  m_sInput.clear();
  m_sInputRaw.clear();
  m_sInputUnrecorded.clear();
  m_bInputOverflow = false;
  line.m_nOnThisLine = ++m_nConnectionCommands;
  for (COutgoing& item : m_Responder.Respond(line)) m_queOutput.push_back(std::move(item));
}

void CSimulatorConnection::ReadInput() {
  // Bytes that arrive while a hang-up fault waits are the next command: the sampler is gone
  // before it can answer.
  const bool bAnswer = !m_bHangUpPending;
  char arBuffer[4096];
  for (;;) {
    const ssize_t nRead = ::read(m_pEndpoint->GetLineFd(), arBuffer, sizeof arBuffer);
    if (nRead > 0) {
      for (ssize_t i = 0; i < nRead; ++i) TakeByte(arBuffer[i], bAnswer);
      // The rest waits in the kernel until the far end has taken its answers.
      if (!WantsInput()) break;
      continue;
    }
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead < 0 && errno == EAGAIN) break;
    if (nRead == 0 && bAnswer) {
      // End of file: a TCP client that sends no more still reads what it is owed (a pty's master
      // gives EIO instead). Service takes the line down once the answers are out.
      m_bInputEnded = true;
      break;
    }
    // EIO or a reset: the line is gone under us (the slave was hung up from outside).
    HangUp();
    return;
  }
  if (!bAnswer) HangUp();
}

void CSimulatorConnection::TakeByte(char c, bool bAnswer) {
  if (c == '\r') {
    HandleLine(bAnswer);
    return;
  }
  if (m_sInput.size() < kMaxSamplerLineLength)
    m_sInput += c;
  else
    m_bInputOverflow = true;
  if (m_sInputRaw.size() < kMaxRecordedLineBytes) m_sInputRaw += c;
  // A line without end goes into the transcript in pieces: every byte, in bounded memory.
  m_sInputUnrecorded += c;
  if (m_sInputUnrecorded.size() >= kMaxRecordedLineBytes) RecordHalfLine();
}

void CSimulatorConnection::RecordHalfLine() {
  if (m_sInputUnrecorded.empty()) return;
  m_Shared.m_pTranscript->Add(m_Shared.MsSinceStart(SimClock::now()), "rx", m_sInputUnrecorded);
  m_sInputUnrecorded.clear();
}

std::optional<SimTimePoint> CSimulatorConnection::WriteDueOutput() {
  while (!m_queOutput.empty()) {
    if (!IsOpen()) {
      m_queOutput.clear();
      return std::nullopt;
    }
    COutgoing& item = m_queOutput.front();
    if (item.m_bHangUpMark) {
      m_queOutput.pop_front();
      StartHangUpPending();
      return CheckHangUpPending(SimClock::now());
    }
    if (item.m_nSent >= item.m_sBytes.size()) {
      FinishItem(item);
      m_queOutput.pop_front();
      continue;
    }
    const SimTimePoint tNow = SimClock::now();
    if (!item.m_bLeadApplied) {
      const SimTimePoint tLineQuiet = std::max(m_tLastWrite, m_Pacer.GetLineFreeAt());
      item.m_tNotBefore = std::max(item.m_tNotBefore, tLineQuiet + item.m_tLeadGap);
      item.m_bLeadApplied = true;
    }
    const SimTimePoint tDue = m_Pacer.GetNextByteDue(item.m_tNotBefore);
    if (tDue > tNow) return tDue;
    if (m_bWaitWritable) return std::nullopt;

    std::size_t nLimit = item.m_sBytes.size() - item.m_nSent;
    const auto nChunk = static_cast<std::size_t>(m_LineFaults.m_nChunkSize);
    if (item.m_bChunked && nChunk > 0) nLimit = std::min(nLimit, nChunk - item.m_nSent % nChunk);
    if (item.m_nHangUpAt != std::string::npos) nLimit = std::min(nLimit, item.m_nHangUpAt - item.m_nSent);
    const std::size_t nDue = m_Pacer.CountBytesDue(item.m_tNotBefore, tNow, nLimit);

    // The write that ends an entry happens with the transcript held, see Hold.
    const bool bEndsEntry =
        !item.m_bBabble && (item.m_nSent + nDue == item.m_sBytes.size() ||
                            (item.m_nHangUpAt != std::string::npos && item.m_nSent + nDue >= item.m_nHangUpAt));
    std::unique_lock<std::mutex> held;
    if (bEndsEntry) {
      FlushBabbleRecord();
      held = m_Shared.m_pTranscript->Hold();
    }
    const long nWritten = m_pEndpoint->WriteBytes(item.m_sBytes.data() + item.m_nSent, nDue);
    if (nWritten >= 0) {
      if (item.m_dFirstByteMs < 0.0) item.m_dFirstByteMs = m_Shared.MsSinceStart(tNow);
      item.m_nSent += static_cast<std::size_t>(nWritten);
      if (held.owns_lock() && static_cast<std::size_t>(nWritten) == nDue) {
        m_Shared.m_pTranscript->AddHeld(held, item.m_dFirstByteMs, "tx",
                                        std::string_view(item.m_sBytes.data(), item.m_nSent));
        item.m_bRecorded = true;
      }
    }
    if (held.owns_lock()) held.unlock();
    if (nWritten < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // The module reads nothing and the kernel's buffer is full: wait until it has room.
        m_bWaitWritable = true;
        return std::nullopt;
      }
      HangUp();
      return std::nullopt;
    }
    m_Pacer.OnBytesWritten(item.m_tNotBefore, static_cast<std::size_t>(nWritten));
    m_tLastWrite = tNow;

    if (item.m_nHangUpAt != std::string::npos && item.m_nSent >= item.m_nHangUpAt) {
      FinishItem(item);
      m_queOutput.clear();
      StartHangUpPending();
      return CheckHangUpPending(SimClock::now());
    }
    if (item.m_bChunked && nChunk > 0 && item.m_nSent % nChunk == 0 && item.m_nSent < item.m_sBytes.size())
      item.m_tNotBefore =
          std::max(tNow, m_Pacer.GetLineFreeAt()) + std::chrono::milliseconds(m_LineFaults.m_nChunkGapMs);
  }
  return std::nullopt;
}

void CSimulatorConnection::FinishItem(COutgoing& item) {
  if (item.m_nSent == 0 || item.m_bRecorded) return;
  const std::string_view sSent(item.m_sBytes.data(), item.m_nSent);
  if (item.m_bBabble) {
    if (m_sBabbleRecord.empty()) m_dBabbleRecordMs = item.m_dFirstByteMs;
    m_sBabbleRecord += sSent;
    if (m_sBabbleRecord.size() >= kBabbleRecordBytes) FlushBabbleRecord();
    return;
  }
  FlushBabbleRecord();
  m_Shared.m_pTranscript->Add(item.m_dFirstByteMs, "tx", sSent);
}

void CSimulatorConnection::FlushBabbleRecord() {
  if (m_sBabbleRecord.empty()) return;
  m_Shared.m_pTranscript->Add(m_dBabbleRecordMs, "tx", m_sBabbleRecord);
  m_sBabbleRecord.clear();
}

void CSimulatorConnection::ScheduleBabble(SimTimePoint tNow) {
  if (!m_LineFaults.m_bBabble || !m_queOutput.empty() || tNow < m_tNextBabble) return;
  COutgoing babble;
  babble.m_sBytes = std::string(1, kBabbleText[m_nBabbleIndex++ % kBabbleText.size()]);
  babble.m_tNotBefore = tNow;
  babble.m_bBabble = true;
  m_queOutput.push_back(std::move(babble));
  const auto tInterval = std::chrono::milliseconds(m_LineFaults.m_nBabbleIntervalMs);
  // Keep the rate while on time; after a stall start counting afresh rather than burst.
  m_tNextBabble = m_tNextBabble + tInterval < tNow ? tNow + tInterval : m_tNextBabble + tInterval;
}

void CSimulatorConnection::StartHangUpPending() {
  m_queOutput.clear();
  m_bHangUpPending = true;
  m_bSawBytesWaiting = false;
  m_tHangUpSince = SimClock::now();
}

std::optional<SimTimePoint> CSimulatorConnection::CheckHangUpPending(SimTimePoint tNow) {
  // Closing the master throws away what the module has not read yet, so the fault waits until
  // it has taken the answer: a hang-up "after n commands" must not eat the n-th answer.
  const int nWaiting = m_pEndpoint->GetBytesWaitingForPeer();
  if (nWaiting > 0) m_bSawBytesWaiting = true;
  const auto tWaited = tNow - m_tHangUpSince;
  if (nWaiting < 0 || tWaited >= kHangUpLongest ||
      (nWaiting == 0 && (m_bSawBytesWaiting || tWaited >= kHangUpSettle))) {
    HangUp();
    return std::nullopt;
  }
  return tNow + kHangUpPoll;
}

void CSimulatorConnection::HangUp() {
  FlushBabbleRecord();
  for (COutgoing& item : m_queOutput) FinishItem(item);
  FlushBabbleRecord();
  RecordHalfLine();
  m_pEndpoint->HangUpLine();
  ResetConnection();
  if (m_fnOnHangUp) m_fnOnHangUp();
}

void CSimulatorConnection::ResetConnection() {
  m_sInput.clear();
  m_sInputRaw.clear();
  m_sInputUnrecorded.clear();
  m_bInputOverflow = false;
  m_nConnectionCommands = 0;
  m_Responder.Reset();
  m_bWaitWritable = false;
  m_bInputEnded = false;
  m_bHangUpPending = false;
  m_bSawBytesWaiting = false;
  m_queOutput.clear();
}
