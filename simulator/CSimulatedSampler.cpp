#include "simulator/CSimulatedSampler.h"

#include "simulator/CLinePacer.h"
#include "simulator/CPseudoTerminal.h"
#include "simulator/SamplerCommandParser.h"
#include "simulator/SimulatorReplyFormatter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

constexpr std::string_view kBabbleText = "BABBLE";
// Babble goes into the transcript in pieces of this size, not byte by byte.
constexpr std::size_t kBabbleRecordBytes = 64;
// A received line longer than the sampler keeps is still recorded, up to this many bytes.
constexpr std::size_t kMaxRecordedLineBytes = 4096;
// A hang-up fault waits for the module to take what was sent before it, within these bounds:
// bytes the kernel has not yet passed to the slave count as taken after kHangUpSettle.
constexpr auto kHangUpSettle = std::chrono::milliseconds(100);
constexpr auto kHangUpLongest = std::chrono::milliseconds(2000);
constexpr auto kHangUpPoll = std::chrono::milliseconds(1);

// Bytes waiting to go on the line, in order: an echo, an answer, stale bytes, injected bytes,
// babble, or the mark at which a hang-up fault takes the line down.
struct COutgoing {
  std::string m_sBytes;
  std::size_t m_nSent = 0;
  TimePoint m_tNotBefore{};
  std::chrono::nanoseconds m_tLeadGap{0};  // quiet time after the previous bytes (stale text)
  bool m_bLeadApplied = false;
  bool m_bChunked = false;  // the chunk fault applies
  std::size_t m_nHangUpAt = std::string::npos;
  bool m_bHangUpMark = false;
  bool m_bBabble = false;
  bool m_bRecorded = false;  // already in the transcript
  double m_dFirstByteMs = -1.0;
};
}  // namespace

class CSimulatedSampler::CLine {
 public:
  explicit CLine(CSimulatorOptions options) : m_Options(std::move(options)), m_Faults(m_Options.m_Faults) {}

  ~CLine() { Stop(); }

  bool Start(std::string* pError);
  void Stop();
  bool IsRunning() const;
  std::string GetDevicePath() const;
  bool SetFaults(const CSimulatorFaults& faults, std::string* pError);
  CSimulatorFaults GetFaults() const;
  void InjectBytes(std::string_view sBytes);
  void HangUp();
  bool Reopen(std::string* pError);
  bool IsHungUp() const;
  bool WaitForHangUp(int nTimeoutMs) const;
  CSamplerState GetState() const;
  double GetElapsedMs() const;

  CSimulatorTranscript m_Transcript;

 private:
  // The line thread and what only it touches.
  void Run();
  bool TakeTasks(std::deque<std::function<void()>>* pTasks, CSimulatorFaults* pFaults);
  void ReadInput();
  void TakeByte(char c, bool bAnswer);
  void HandleLine(bool bAnswer);
  void Enqueue(COutgoing item);
  std::optional<TimePoint> WriteDueOutput();
  void FinishItem(COutgoing& item);
  void ScheduleBabble(TimePoint tNow);
  void FlushBabbleRecord();
  void StartHangUpPending();
  std::optional<TimePoint> CheckHangUpPending(TimePoint tNow);
  void DoHangUp();
  void ResetConnection();
  double MsSinceStart(TimePoint t) const;
  void Wake();
  // Runs fn on the line thread and waits for it; false when the thread is not running.
  bool RunOnLine(std::function<void()> fn);

  CSimulatorOptions m_Options;

  mutable std::mutex m_lifecycle;  // Start and Stop, one at a time
  mutable std::mutex m_mutex;      // everything below up to the line thread's own members
  mutable std::condition_variable m_cvHangUp;
  CSimulatorFaults m_Faults;
  CSamplerState m_State;
  std::string m_sDevicePath;
  bool m_bRunning = false;
  bool m_bStopRequested = false;
  bool m_bHungUp = false;
  TimePoint m_tStart{};
  std::deque<std::function<void()>> m_queTasks;
  std::deque<std::string> m_queInjected;
  std::thread m_thread;
  std::thread::id m_idLineThread;
  int m_nWakeRead = -1;
  int m_nWakeWrite = -1;

  // The line thread's own; set up by Start before the thread runs.
  CPseudoTerminal m_Pty;
  CSimulatorFaults m_LineFaults;
  CLinePacer m_Pacer;
  std::deque<COutgoing> m_queOutput;
  std::string m_sInput;     // the line so far, at most kMaxSamplerLineLength bytes
  std::string m_sInputRaw;  // the same as received, for the transcript
  bool m_bInputOverflow = false;
  std::uint64_t m_nConnectionCommands = 0;
  std::string m_sLastLine;  // for the answer-nth fault: the line sent again and how often
  bool m_bHaveLastLine = false;
  int m_nSameLineCount = 0;
  bool m_bWaitWritable = false;
  TimePoint m_tLastWrite{};
  TimePoint m_tNextBabble{};
  std::size_t m_nBabbleIndex = 0;
  std::string m_sBabbleRecord;
  double m_dBabbleRecordMs = 0.0;
  bool m_bHangUpPending = false;
  bool m_bSawBytesWaiting = false;
  bool m_bLineEnded = false;  // the loop is over; tasks still queued only learn so
  TimePoint m_tHangUpSince{};
};

bool CSimulatedSampler::CLine::Start(std::string* pError) {
  std::lock_guard<std::mutex> lifecycle(m_lifecycle);
  CSimulatorFaults faults;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bRunning) {
      if (pError) *pError = "the simulated sampler is already running on " + m_sDevicePath;
      return false;
    }
    faults = m_Faults;
  }
  std::string sWhy;
  if (!faults.Validate(&sWhy)) {
    if (pError) *pError = "fault setting: " + sWhy;
    return false;
  }
  m_Transcript.Clear();
  if (!m_Options.m_sTranscriptPath.empty() && !m_Transcript.OpenFile(m_Options.m_sTranscriptPath, pError)) return false;

  CPseudoTerminal pty;
  if (!pty.Open(pError)) {
    m_Transcript.CloseFile();
    return false;
  }
  int arPipe[2];
  if (::pipe2(arPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (pError) *pError = std::string("pipe2 failed: ") + std::strerror(errno);
    m_Transcript.CloseFile();
    return false;
  }

  m_Pty = std::move(pty);
  m_bLineEnded = false;
  m_LineFaults = faults;
  m_Pacer = CLinePacer();
  m_queOutput.clear();
  m_tLastWrite = TimePoint{};
  m_tNextBabble = TimePoint{};
  m_nBabbleIndex = 0;
  m_sBabbleRecord.clear();
  ResetConnection();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nWakeRead = arPipe[0];
    m_nWakeWrite = arPipe[1];
    m_State = CSamplerState();
    m_sDevicePath = m_Pty.GetSlavePath();
    m_bStopRequested = false;
    m_bHungUp = false;
    m_queTasks.clear();
    m_queInjected.clear();
    m_tStart = Clock::now();
    m_bRunning = true;
  }
  try {
    m_thread = std::thread(&CLine::Run, this);
  } catch (const std::system_error& error) {
    if (pError) *pError = std::string("cannot start the line thread: ") + error.what();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bRunning = false;
    m_sDevicePath.clear();
    ::close(m_nWakeRead);
    ::close(m_nWakeWrite);
    m_nWakeRead = m_nWakeWrite = -1;
    m_Pty.Close();
    m_Transcript.CloseFile();
    return false;
  }
  return true;
}

void CSimulatedSampler::CLine::Stop() {
  std::lock_guard<std::mutex> lifecycle(m_lifecycle);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bRunning) return;
    m_bStopRequested = true;
  }
  Wake();
  if (m_thread.joinable()) m_thread.join();
  m_Transcript.CloseFile();
  std::lock_guard<std::mutex> lock(m_mutex);
  ::close(m_nWakeRead);
  ::close(m_nWakeWrite);
  m_nWakeRead = m_nWakeWrite = -1;
  m_bRunning = false;
  m_sDevicePath.clear();
  m_bHungUp = false;
  m_cvHangUp.notify_all();
}

bool CSimulatedSampler::CLine::IsRunning() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bRunning;
}

std::string CSimulatedSampler::CLine::GetDevicePath() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sDevicePath;
}

bool CSimulatedSampler::CLine::SetFaults(const CSimulatorFaults& faults, std::string* pError) {
  if (!faults.Validate(pError)) return false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_Faults = faults;
  }
  Wake();
  return true;
}

CSimulatorFaults CSimulatedSampler::CLine::GetFaults() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_Faults;
}

void CSimulatedSampler::CLine::InjectBytes(std::string_view sBytes) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bRunning || m_bStopRequested || sBytes.empty()) return;
    m_queInjected.emplace_back(sBytes);
  }
  Wake();
}

void CSimulatedSampler::CLine::HangUp() {
  RunOnLine([this] {
    if (m_Pty.IsMasterOpen()) DoHangUp();
  });
}

bool CSimulatedSampler::CLine::Reopen(std::string* pError) {
  bool bOpened = false;
  std::string sWhy;
  const bool bRan = RunOnLine([&] {
    if (m_bLineEnded) {
      sWhy = "the simulated sampler is stopping";
      return;
    }
    if (m_Pty.IsMasterOpen()) DoHangUp();
    CPseudoTerminal fresh;
    if (!fresh.Open(&sWhy)) return;
    // The new pair is open before the old slave is let go, so its number cannot come back.
    m_Pty = std::move(fresh);
    ResetConnection();
    m_Pacer = CLinePacer();
    m_tLastWrite = TimePoint{};
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sDevicePath = m_Pty.GetSlavePath();
    m_bHungUp = false;
    bOpened = true;
  });
  if (!bRan) sWhy = "the simulated sampler is not running";
  if (!bOpened && pError) *pError = "cannot reopen the simulated sampler: " + sWhy;
  return bOpened;
}

bool CSimulatedSampler::CLine::IsHungUp() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bHungUp;
}

bool CSimulatedSampler::CLine::WaitForHangUp(int nTimeoutMs) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_cvHangUp.wait_for(lock, std::chrono::milliseconds(std::max(nTimeoutMs, 0)), [&] { return m_bHungUp; });
}

CSamplerState CSimulatedSampler::CLine::GetState() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_State;
}

double CSimulatedSampler::CLine::GetElapsedMs() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_bRunning) return 0.0;
  return std::chrono::duration<double, std::milli>(Clock::now() - m_tStart).count();
}

double CSimulatedSampler::CLine::MsSinceStart(TimePoint t) const {
  // m_tStart is written before the thread starts and only read here on the line thread.
  return std::chrono::duration<double, std::milli>(t - m_tStart).count();
}

void CSimulatedSampler::CLine::Wake() {
  // Written under the lock so that Stop cannot close the pipe, and the number be reused,
  // between looking it up and writing.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_nWakeWrite >= 0) {
    const char c = 1;
    // A full pipe already means "wake up"; nothing more to do then.
    [[maybe_unused]] const ssize_t n = ::write(m_nWakeWrite, &c, 1);
  }
}

bool CSimulatedSampler::CLine::RunOnLine(std::function<void()> fn) {
  std::packaged_task<void()> task(std::move(fn));
  std::future<void> done = task.get_future();
  {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_bRunning || m_bStopRequested) return false;
    if (std::this_thread::get_id() == m_idLineThread) {
      lock.unlock();
      task();
      return true;
    }
    m_queTasks.emplace_back([&task] { task(); });
  }
  Wake();
  done.get();
  return true;
}

bool CSimulatedSampler::CLine::TakeTasks(std::deque<std::function<void()>>* pTasks, CSimulatorFaults* pFaults) {
  std::lock_guard<std::mutex> lock(m_mutex);
  pTasks->swap(m_queTasks);
  *pFaults = m_Faults;
  const TimePoint tNow = Clock::now();
  while (!m_queInjected.empty()) {
    if (m_Pty.IsMasterOpen()) {
      COutgoing item;
      item.m_sBytes = std::move(m_queInjected.front());
      item.m_tNotBefore = tNow;
      m_queOutput.push_back(std::move(item));
    }
    m_queInjected.pop_front();
  }
  return m_bStopRequested;
}

void CSimulatedSampler::CLine::Run() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_idLineThread = std::this_thread::get_id();
  }
  for (;;) {
    std::deque<std::function<void()>> queTasks;
    const bool bStop = TakeTasks(&queTasks, &m_LineFaults);
    for (auto& task : queTasks) task();
    if (bStop) break;

    m_Pacer.SetBaudRate(m_LineFaults.m_nPaceBaud);
    if (!m_LineFaults.m_bBabble) FlushBabbleRecord();

    std::optional<TimePoint> tWake;
    if (m_Pty.IsMasterOpen()) {
      if (m_bHangUpPending) {
        tWake = CheckHangUpPending(Clock::now());
      } else {
        ScheduleBabble(Clock::now());
        tWake = WriteDueOutput();
        if (!tWake && m_queOutput.empty() && m_LineFaults.m_bBabble && m_Pty.IsMasterOpen() && !m_bHangUpPending)
          tWake = m_tNextBabble;
      }
    }

    pollfd arFds[2];
    nfds_t nFds = 0;
    arFds[nFds++] = {m_nWakeRead, POLLIN, 0};
    const bool bWatchMaster = m_Pty.IsMasterOpen();
    if (bWatchMaster) {
      short nEvents = POLLIN;
      if (m_bWaitWritable) nEvents |= POLLOUT;
      arFds[nFds++] = {m_Pty.GetMasterFd(), nEvents, 0};
    }
    timespec timeout{};
    timespec* pTimeout = nullptr;
    if (tWake) {
      const auto nWait = std::max<std::int64_t>(
          0, std::chrono::duration_cast<std::chrono::nanoseconds>(*tWake - Clock::now()).count());
      timeout.tv_sec = static_cast<time_t>(nWait / 1'000'000'000);
      timeout.tv_nsec = static_cast<long>(nWait % 1'000'000'000);
      pTimeout = &timeout;
    }
    const int nReady = ::ppoll(arFds, nFds, pTimeout, nullptr);
    if (nReady < 0) {
      if (errno == EINTR) continue;
      // Our own descriptors went bad: give up the line rather than spin on the error.
      if (!m_Pty.IsMasterOpen()) break;
      DoHangUp();
      continue;
    }
    if (arFds[0].revents & POLLIN) {
      char arDrain[64];
      while (::read(m_nWakeRead, arDrain, sizeof arDrain) > 0) {
      }
    }
    if (bWatchMaster && m_Pty.IsMasterOpen()) {
      const short nRevents = arFds[1].revents;
      if (nRevents & POLLOUT) m_bWaitWritable = false;
      if (nRevents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
    }
  }

  FlushBabbleRecord();
  if (!m_sInputRaw.empty()) m_Transcript.Add(MsSinceStart(Clock::now()), "rx", m_sInputRaw);
  m_sInputRaw.clear();
  m_queOutput.clear();
  m_Pty.Close();
  // Nobody may wait for this thread any more, however it came to end.
  m_bLineEnded = true;
  std::deque<std::function<void()>> queLate;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStopRequested = true;
    queLate.swap(m_queTasks);
  }
  for (auto& task : queLate) task();
}

void CSimulatedSampler::CLine::ResetConnection() {
  m_sInput.clear();
  m_sInputRaw.clear();
  m_bInputOverflow = false;
  m_nConnectionCommands = 0;
  m_sLastLine.clear();
  m_bHaveLastLine = false;
  m_nSameLineCount = 0;
  m_bWaitWritable = false;
  m_bHangUpPending = false;
  m_bSawBytesWaiting = false;
  m_queOutput.clear();
}

void CSimulatedSampler::CLine::ReadInput() {
  // Bytes that arrive while a hang-up fault waits are the next command: the sampler is gone
  // before it can answer.
  const bool bAnswer = !m_bHangUpPending;
  char arBuffer[4096];
  for (;;) {
    const ssize_t nRead = ::read(m_Pty.GetMasterFd(), arBuffer, sizeof arBuffer);
    if (nRead > 0) {
      for (ssize_t i = 0; i < nRead; ++i) TakeByte(arBuffer[i], bAnswer);
      continue;
    }
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead < 0 && errno == EAGAIN) break;
    // EIO or end of file: the line is gone under us (the slave was hung up from outside).
    DoHangUp();
    return;
  }
  if (!bAnswer) DoHangUp();
}

void CSimulatedSampler::CLine::TakeByte(char c, bool bAnswer) {
  if (c == '\r') {
    HandleLine(bAnswer);
    return;
  }
  if (m_sInput.size() < kMaxSamplerLineLength)
    m_sInput += c;
  else
    m_bInputOverflow = true;
  if (m_sInputRaw.size() < kMaxRecordedLineBytes) m_sInputRaw += c;
}

void CSimulatedSampler::CLine::HandleLine(bool bAnswer) {
  const TimePoint tNow = Clock::now();
  const double dNowMs = MsSinceStart(tNow);
  const std::string sLine = std::move(m_sInput);
  const std::string sRaw = std::move(m_sInputRaw) + "\r";
  const bool bOverflow = m_bInputOverflow;
  m_sInput.clear();
  m_sInputRaw.clear();
  m_bInputOverflow = false;

  m_Transcript.Add(dNowMs, "rx", sRaw);
  m_Transcript.AddReceivedLine(bOverflow ? sRaw.substr(0, sRaw.size() - 1) : sLine);

  std::uint64_t nSequence;
  CSimulatorFaults faults;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    nSequence = ++m_State.m_nCommandsReceived;
    faults = m_Faults;
  }
  const std::uint64_t nOnThisLine = ++m_nConnectionCommands;
  if (!bAnswer) return;

  if (!faults.m_bSilent) {
    if (faults.m_bEcho) {
      COutgoing echo;
      echo.m_sBytes = sRaw;
      echo.m_tNotBefore = tNow;
      echo.m_bChunked = true;
      Enqueue(std::move(echo));
    }
    if (faults.m_nAnswerNth > 1) {
      if (m_bHaveLastLine && sLine == m_sLastLine)
        ++m_nSameLineCount;
      else {
        m_sLastLine = sLine;
        m_bHaveLastLine = true;
        m_nSameLineCount = 1;
      }
      if (m_nSameLineCount >= faults.m_nAnswerNth)
        m_nSameLineCount = 0;
      else
        bAnswer = false;
    }
  } else {
    bAnswer = false;
  }

  const bool bHangUpMid =
      faults.m_nHangUpMidAnswer > 0 && nOnThisLine >= static_cast<std::uint64_t>(faults.m_nHangUpMidAnswer);
  const bool bHangUpAfter =
      faults.m_nHangUpAfter > 0 && nOnThisLine >= static_cast<std::uint64_t>(faults.m_nHangUpAfter);

  if (bAnswer) {
    std::string sReply;
    if (bOverflow) {
      sReply = GetSamplerErrorReply(ESamplerError::TooLong);
    } else if (!faults.m_sErrorReply.empty()) {
      sReply = faults.m_sErrorReply;
    } else if (!faults.m_sRefusePrefix.empty() && sLine.starts_with(faults.m_sRefusePrefix)) {
      sReply = kSimulatorRefusal;
    } else {
      const CParsedSamplerLine parsed = ParseSamplerLine(sLine);
      std::lock_guard<std::mutex> lock(m_mutex);
      const ESamplerError eResult = m_State.Apply(parsed, dNowMs);
      if (eResult == ESamplerError::None) ++m_State.m_nCommandsAccepted;
      sReply = GetSamplerErrorReply(eResult);
    }
    COutgoing answer;
    answer.m_sBytes = FormatSamplerAnswer(sReply, nSequence, faults);
    answer.m_tNotBefore = tNow + std::chrono::milliseconds(faults.m_nDelayMs);
    answer.m_bChunked = true;
    if (bHangUpMid) answer.m_nHangUpAt = std::max<std::size_t>(1, answer.m_sBytes.size() / 2);
    Enqueue(std::move(answer));
  }
  if (bHangUpMid || bHangUpAfter) {
    COutgoing mark;
    mark.m_bHangUpMark = true;
    Enqueue(std::move(mark));
    return;
  }
  if (bAnswer && !faults.m_sStaleText.empty()) {
    COutgoing stale;
    stale.m_sBytes = faults.m_sStaleText;
    stale.m_tNotBefore = tNow;
    stale.m_tLeadGap = std::chrono::milliseconds(faults.m_nStaleDelayMs);
    stale.m_bChunked = true;
    Enqueue(std::move(stale));
  }
}

void CSimulatedSampler::CLine::Enqueue(COutgoing item) { m_queOutput.push_back(std::move(item)); }

std::optional<TimePoint> CSimulatedSampler::CLine::WriteDueOutput() {
  while (!m_queOutput.empty()) {
    if (!m_Pty.IsMasterOpen()) {
      m_queOutput.clear();
      return std::nullopt;
    }
    COutgoing& item = m_queOutput.front();
    if (item.m_bHangUpMark) {
      m_queOutput.pop_front();
      StartHangUpPending();
      return CheckHangUpPending(Clock::now());
    }
    if (item.m_nSent >= item.m_sBytes.size()) {
      FinishItem(item);
      m_queOutput.pop_front();
      continue;
    }
    const TimePoint tNow = Clock::now();
    if (!item.m_bLeadApplied) {
      const TimePoint tLineQuiet = std::max(m_tLastWrite, m_Pacer.GetLineFreeAt());
      item.m_tNotBefore = std::max(item.m_tNotBefore, tLineQuiet + item.m_tLeadGap);
      item.m_bLeadApplied = true;
    }
    const TimePoint tDue = m_Pacer.GetNextByteDue(item.m_tNotBefore);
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
      held = m_Transcript.Hold();
    }
    const ssize_t nWritten = ::write(m_Pty.GetMasterFd(), item.m_sBytes.data() + item.m_nSent, nDue);
    if (nWritten >= 0) {
      if (item.m_dFirstByteMs < 0.0) item.m_dFirstByteMs = MsSinceStart(tNow);
      item.m_nSent += static_cast<std::size_t>(nWritten);
      if (held.owns_lock() && static_cast<std::size_t>(nWritten) == nDue) {
        m_Transcript.AddHeld(held, item.m_dFirstByteMs, "tx", std::string_view(item.m_sBytes.data(), item.m_nSent));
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
      DoHangUp();
      return std::nullopt;
    }
    m_Pacer.OnBytesWritten(item.m_tNotBefore, static_cast<std::size_t>(nWritten));
    m_tLastWrite = tNow;

    if (item.m_nHangUpAt != std::string::npos && item.m_nSent >= item.m_nHangUpAt) {
      FinishItem(item);
      m_queOutput.clear();
      StartHangUpPending();
      return CheckHangUpPending(Clock::now());
    }
    if (item.m_bChunked && nChunk > 0 && item.m_nSent % nChunk == 0 && item.m_nSent < item.m_sBytes.size())
      item.m_tNotBefore =
          std::max(tNow, m_Pacer.GetLineFreeAt()) + std::chrono::milliseconds(m_LineFaults.m_nChunkGapMs);
  }
  return std::nullopt;
}

void CSimulatedSampler::CLine::FinishItem(COutgoing& item) {
  if (item.m_nSent == 0 || item.m_bRecorded) return;
  const std::string_view sSent(item.m_sBytes.data(), item.m_nSent);
  if (item.m_bBabble) {
    if (m_sBabbleRecord.empty()) m_dBabbleRecordMs = item.m_dFirstByteMs;
    m_sBabbleRecord += sSent;
    if (m_sBabbleRecord.size() >= kBabbleRecordBytes) FlushBabbleRecord();
    return;
  }
  FlushBabbleRecord();
  m_Transcript.Add(item.m_dFirstByteMs, "tx", sSent);
}

void CSimulatedSampler::CLine::FlushBabbleRecord() {
  if (m_sBabbleRecord.empty()) return;
  m_Transcript.Add(m_dBabbleRecordMs, "tx", m_sBabbleRecord);
  m_sBabbleRecord.clear();
}

void CSimulatedSampler::CLine::ScheduleBabble(TimePoint tNow) {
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

void CSimulatedSampler::CLine::StartHangUpPending() {
  m_queOutput.clear();
  m_bHangUpPending = true;
  m_bSawBytesWaiting = false;
  m_tHangUpSince = Clock::now();
}

std::optional<TimePoint> CSimulatedSampler::CLine::CheckHangUpPending(TimePoint tNow) {
  // Closing the master throws away what the module has not read yet, so the fault waits until
  // it has taken the answer: a hang-up "after n commands" must not eat the n-th answer.
  const int nWaiting = m_Pty.GetBytesWaitingForModule();
  if (nWaiting > 0) m_bSawBytesWaiting = true;
  const auto tWaited = tNow - m_tHangUpSince;
  if (nWaiting < 0 || tWaited >= kHangUpLongest ||
      (nWaiting == 0 && (m_bSawBytesWaiting || tWaited >= kHangUpSettle))) {
    DoHangUp();
    return std::nullopt;
  }
  return tNow + kHangUpPoll;
}

void CSimulatedSampler::CLine::DoHangUp() {
  FlushBabbleRecord();
  for (COutgoing& item : m_queOutput) FinishItem(item);
  FlushBabbleRecord();
  if (!m_sInputRaw.empty()) m_Transcript.Add(MsSinceStart(Clock::now()), "rx", m_sInputRaw);
  m_Pty.CloseMaster();
  ResetConnection();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bHungUp = true;
  }
  m_cvHangUp.notify_all();
}

CSimulatedSampler::CSimulatedSampler(CSimulatorOptions options)
    : m_pLine(std::make_unique<CLine>(std::move(options))) {}

CSimulatedSampler::~CSimulatedSampler() = default;

bool CSimulatedSampler::Start(std::string* pError) { return m_pLine->Start(pError); }

void CSimulatedSampler::Stop() { m_pLine->Stop(); }

bool CSimulatedSampler::IsRunning() const { return m_pLine->IsRunning(); }

std::string CSimulatedSampler::GetDevicePath() const { return m_pLine->GetDevicePath(); }

bool CSimulatedSampler::SetFaults(const CSimulatorFaults& faults, std::string* pError) {
  return m_pLine->SetFaults(faults, pError);
}

CSimulatorFaults CSimulatedSampler::GetFaults() const { return m_pLine->GetFaults(); }

void CSimulatedSampler::InjectBytes(std::string_view sBytes) { m_pLine->InjectBytes(sBytes); }

void CSimulatedSampler::HangUp() { m_pLine->HangUp(); }

bool CSimulatedSampler::Reopen(std::string* pError) { return m_pLine->Reopen(pError); }

bool CSimulatedSampler::IsHungUp() const { return m_pLine->IsHungUp(); }

bool CSimulatedSampler::WaitForHangUp(int nTimeoutMs) const { return m_pLine->WaitForHangUp(nTimeoutMs); }

std::vector<CTranscriptEntry> CSimulatedSampler::GetTranscript() const { return m_pLine->m_Transcript.GetEntries(); }

std::vector<std::string> CSimulatedSampler::GetReceivedLines() const {
  return m_pLine->m_Transcript.GetReceivedLines();
}

bool CSimulatedSampler::WaitForReceivedLines(std::size_t nLines, int nTimeoutMs) const {
  return m_pLine->m_Transcript.WaitForReceivedLines(nLines, nTimeoutMs);
}

void CSimulatedSampler::ClearTranscript() { m_pLine->m_Transcript.Clear(); }

std::string CSimulatedSampler::GetTranscriptFileError() const { return m_pLine->m_Transcript.GetFileError(); }

CSamplerState CSimulatedSampler::GetState() const { return m_pLine->GetState(); }

double CSimulatedSampler::GetElapsedMs() const { return m_pLine->GetElapsedMs(); }
