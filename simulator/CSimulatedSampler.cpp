/*
 * Runs the simulated sampler on one line thread, which loops over ppoll on a wake-up pipe, the
 * pty's master and either a TCP client or the listening socket. The public class only forwards to
 * CLine. Other threads leave tasks, injected bytes and fault settings under m_mutex and write a
 * byte to the pipe; the line thread collects them at the start of its next round, so while it runs
 * it alone touches the pty and both connections. Those two connections share one sampler state,
 * fault setting, transcript and start time. Start prepares everything before the thread exists,
 * and Stop joins it before closing the pipe.
 */
#include "simulator/CSimulatedSampler.h"

#include "simulator/CPseudoTerminal.h"
#include "simulator/CSimulatorConnection.h"
#include "simulator/CSimulatorTcpPort.h"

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
using Clock = SimClock;
using TimePoint = SimTimePoint;
}  // namespace

// Holds two locks, taken in the order m_lifecycle, then m_mutex. Neither may be held on entry to a
// method that takes it, since std::mutex is not recursive.
class CSimulatedSampler::CLine {
 public:
  // Only the pty's connection reports a hang-up; the TCP one gets no callback, so losing a client
  // never sets m_bHungUp.
  explicit CLine(CSimulatorOptions options)
      : m_Options(std::move(options)),
        m_Faults(m_Options.m_Faults),
        m_Connection(Shared(), [this] { OnPtyHungUp(); }),
        m_TcpConnection(Shared(), nullptr) {}

  // Joins the thread before the members it uses are destroyed; destroying a std::thread that is
  // still joinable would end the program.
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
  int GetTcpPort() const;

  CSimulatorTranscript m_Transcript;

 private:
  // The line thread and what only it touches.
  void Run();
  bool TakeTasks(std::deque<std::function<void()>>* pTasks, CSimulatorFaults* pFaults);
  // Hands out addresses of members, so both connections work on the same live objects and must not
  // outlive this one.
  CSimulatorShared Shared() { return CSimulatorShared{&m_mutex, &m_State, &m_Faults, &m_Transcript, &m_tStart}; }
  void OnPtyHungUp();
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
  // Lets RunOnLine recognise a call made from the line thread itself.
  std::thread::id m_idLineThread;
  int m_nWakeRead = -1;
  int m_nWakeWrite = -1;
  int m_nTcpPort = 0;  // the port listened on, 0 when none

  // The line thread's own; set up by Start before the thread runs.
  CPseudoTerminal m_Pty;
  // The line thread's copy of m_Faults, refreshed under the lock each round and then read without
  // it.
  CSimulatorFaults m_LineFaults;
  CSimulatorConnection m_Connection;  // serves m_Pty
  CSimulatorTcpPort m_TcpPort;
  CSimulatorTcpClient m_TcpClient;
  CSimulatorConnection m_TcpConnection;  // serves m_TcpClient while one is connected
  bool m_bLineEnded = false;             // the loop is over; tasks still queued only learn so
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
  m_Transcript.SetKeeping(m_Options.m_bKeepTranscript);
  if (!m_Options.m_sTranscriptPath.empty() && !m_Transcript.OpenFile(m_Options.m_sTranscriptPath, pError)) return false;

  // Kept local until the port and the pipe are there too: an early return then drops the pair by
  // itself, while the port and the file need closing by hand.
  CPseudoTerminal pty;
  if (!pty.Open(pError)) {
    m_Transcript.CloseFile();
    return false;
  }
  if (m_Options.m_nTcpPort >= 0 && !m_TcpPort.Listen(m_Options.m_nTcpPort, pError)) {
    m_Transcript.CloseFile();
    return false;
  }
  int arPipe[2];
  // Both ends are non-blocking: Wake must not stall on a full pipe, and the draining loop in Run
  // ends when a read finds nothing left.
  if (::pipe2(arPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (pError) *pError = std::string("pipe2 failed: ") + std::strerror(errno);
    m_TcpPort.Close();
    m_Transcript.CloseFile();
    return false;
  }

  m_Pty = std::move(pty);
  m_bLineEnded = false;
  m_LineFaults = faults;
  m_Connection.Restart(&m_Pty);
  m_TcpClient.HangUpLine();
  m_TcpConnection.Restart(&m_TcpClient);
  {
    // A fault setting changed since the copy above is not lost, because the first round of Run
    // copies m_Faults again.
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
    m_nTcpPort = m_TcpPort.GetPort();
    m_bRunning = true;
  }
  try {
    m_thread = std::thread(&CLine::Run, this);
  } catch (const std::system_error& error) {
    // Without a thread nobody else would release what was set up, so all of it is undone here, and
    // a later Start finds the object idle.
    if (pError) *pError = std::string("cannot start the line thread: ") + error.what();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bRunning = false;
    m_sDevicePath.clear();
    ::close(m_nWakeRead);
    ::close(m_nWakeWrite);
    m_nWakeRead = m_nWakeWrite = -1;
    m_nTcpPort = 0;
    m_Pty.Close();
    m_TcpPort.Close();
    m_Transcript.CloseFile();
    return false;
  }
  return true;
}

void CSimulatedSampler::CLine::Stop() {
  std::lock_guard<std::mutex> lifecycle(m_lifecycle);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second Stop waits on m_lifecycle for the first to finish, then finds nothing running and
    // leaves.
    if (!m_bRunning) return;
    m_bStopRequested = true;
  }
  Wake();
  // Joined without m_mutex, which the line thread still needs to finish. The pipe is closed only
  // afterwards, because the thread polls it until its loop ends.
  if (m_thread.joinable()) m_thread.join();
  m_Transcript.CloseFile();
  std::lock_guard<std::mutex> lock(m_mutex);
  ::close(m_nWakeRead);
  ::close(m_nWakeWrite);
  m_nWakeRead = m_nWakeWrite = -1;
  m_nTcpPort = 0;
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
  // Gets the line thread out of ppoll, which may be waiting without a time limit, so that it
  // copies the new setting now.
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
    // Copies the bytes, since the caller's view need not outlive this call; unlike HangUp, nothing
    // waits here for the line thread.
    m_queInjected.emplace_back(sBytes);
  }
  Wake();
}

void CSimulatedSampler::CLine::HangUp() {
  RunOnLine([this] {
    if (m_Pty.IsMasterOpen()) m_Connection.HangUp();
  });
}

bool CSimulatedSampler::CLine::Reopen(std::string* pError) {
  bool bOpened = false;
  std::string sWhy;
  // Capturing locals by reference works because RunOnLine returns only after the task has run, or
  // false without having queued it.
  const bool bRan = RunOnLine([&] {
    if (m_bLineEnded) {
      sWhy = "the simulated sampler is stopping";
      return;
    }
    // Comes before the new pair is opened, so if that fails the line stays hung up and the old
    // path is still reported.
    if (m_Pty.IsMasterOpen()) m_Connection.HangUp();
    CPseudoTerminal fresh;
    if (!fresh.Open(&sWhy)) return;
    // The new pair is open before the old slave is let go, so its number cannot come back.
    m_Pty = std::move(fresh);
    // Attach, unlike Restart, leaves the babble schedule and its place in the text as they were.
    m_Connection.Attach(&m_Pty);
    // Locked only from here on: the hang-up above ends in OnPtyHungUp, which takes m_mutex itself
    // and would deadlock.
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
  // Returns at once if the line is already hung up; a negative timeout counts as 0 and just tests
  // the flag.
  return m_cvHangUp.wait_for(lock, std::chrono::milliseconds(std::max(nTimeoutMs, 0)), [&] { return m_bHungUp; });
}

int CSimulatedSampler::CLine::GetTcpPort() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bRunning ? m_nTcpPort : 0;
}

CSamplerState CSimulatedSampler::CLine::GetState() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Stop does not reset the state, so the last one can still be read until the next Start.
  return m_State;
}

double CSimulatedSampler::CLine::GetElapsedMs() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_bRunning) return 0.0;
  return std::chrono::duration<double, std::milli>(Clock::now() - m_tStart).count();
}

// Called on the line thread from the connection's HangUp. The flag changes under the lock, so a
// waiter cannot miss it between its test and its sleep.
void CSimulatedSampler::CLine::OnPtyHungUp() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bHungUp = true;
  }
  m_cvHangUp.notify_all();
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
    // The test and the queueing share one lock with the places that take the queue, so a task is
    // either refused here or certain to be run, if need be at the end of Run.
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_bRunning || m_bStopRequested) return false;
    // Queueing from the line thread would make it wait for itself, so the task runs directly, with
    // the lock released because it may take m_mutex.
    if (std::this_thread::get_id() == m_idLineThread) {
      lock.unlock();
      task();
      return true;
    }
    // The queued closure only refers to the task on this stack; done.get below must therefore wait
    // until it has run.
    m_queTasks.emplace_back([&task] { task(); });
  }
  Wake();
  done.get();
  return true;
}

bool CSimulatedSampler::CLine::TakeTasks(std::deque<std::function<void()>>* pTasks, CSimulatorFaults* pFaults) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The caller passes an empty queue, which becomes the new m_queTasks. Tasks, faults and the stop
  // flag are read under one lock, so no task can slip in after a stop is seen.
  pTasks->swap(m_queTasks);
  *pFaults = m_Faults;
  const TimePoint tNow = Clock::now();
  while (!m_queInjected.empty()) {
    // Only queues the bytes behind earlier output, which is why holding m_mutex is harmless here;
    // a connection that is hung up drops them.
    m_Connection.Inject(std::move(m_queInjected.front()), tNow);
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
    // Run without the lock, which Reopen takes itself, and before the stop is obeyed, so that
    // their callers are released.
    for (auto& task : queTasks) task();
    if (bStop) break;

    m_Connection.SetLineFaults(m_LineFaults);
    m_TcpConnection.SetLineFaults(m_LineFaults);
    const TimePoint tNow = Clock::now();
    // Each Service writes what is due and returns when it next needs a turn. The earlier time
    // wins: 5 ms for the pty and 2 ms for TCP gives 2 ms. With neither, ppoll waits for a
    // descriptor alone.
    std::optional<TimePoint> tWake = m_Connection.Service(tNow);
    if (const std::optional<TimePoint> tTcpWake = m_TcpConnection.Service(tNow))
      tWake = tWake ? std::min(*tWake, *tTcpWake) : *tTcpWake;

    // The wake-up pipe, then what is open of: the pty's master, the TCP client, the listening
    // socket (only while no client is served: the next one waits in the listen queue).
    pollfd arFds[4];
    // Slot 0 stays the pipe. Client and listening socket exclude each other, so at most three
    // slots are filled.
    nfds_t nFds = 0;
    arFds[nFds++] = {m_nWakeRead, POLLIN, 0};
    const auto watch = [&](const CSimulatorConnection& connection) -> pollfd* {
      if (!connection.IsOpen()) return nullptr;
      // A client that sends no more would report POLLIN for ever: only POLLHUP and POLLERR then.
      short nEvents = connection.WantsInput() ? POLLIN : 0;
      // Asked for only while a write is held up; an idle line is nearly always writable and would
      // make ppoll return at once, round after round.
      if (connection.WaitsWritable()) nEvents |= POLLOUT;
      arFds[nFds] = {connection.GetFd(), nEvents, 0};
      return &arFds[nFds++];
    };
    pollfd* pMaster = watch(m_Connection);
    pollfd* pClient = watch(m_TcpConnection);
    pollfd* pListen = nullptr;
    if (m_TcpPort.IsListening() && !m_TcpConnection.IsOpen()) {
      arFds[nFds] = {m_TcpPort.GetListenFd(), POLLIN, 0};
      pListen = &arFds[nFds++];
    }
    timespec timeout{};
    timespec* pTimeout = nullptr;
    if (tWake) {
      // A due time already past is raised to 0, since ppoll rejects a negative timeout.
      // 1,500,000,000 ns becomes 1 s and 500,000,000 ns.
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
      // The next round polls without the pty; if ppoll fails again, the master is closed and the
      // loop ends.
      m_Connection.HangUp();
      continue;
    }
    if (arFds[0].revents & POLLIN) {
      char arDrain[64];
      // Many wake-ups merge into one round, as TakeTasks takes all that is queued. A byte written
      // after this draining makes the next ppoll return at once, so no request is left lying.
      while (::read(m_nWakeRead, arDrain, sizeof arDrain) > 0) {
      }
    }
    if (pMaster) m_Connection.OnPollEvents(pMaster->revents);
    if (pClient) m_TcpConnection.OnPollEvents(pClient->revents);
    if (pListen && (pListen->revents & POLLIN) && m_TcpPort.Accept(&m_TcpClient)) m_TcpConnection.Attach(&m_TcpClient);
  }

  // Finish still reads what the far end had sent, so it has to come before the descriptors are
  // closed.
  m_Connection.Finish();
  m_TcpConnection.Finish();
  m_Pty.Close();
  m_TcpClient.HangUpLine();
  m_TcpPort.Close();
  // Nobody may wait for this thread any more, however it came to end.
  m_bLineEnded = true;
  std::deque<std::function<void()>> queLate;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Needed when the loop ended by itself: m_bRunning stays true until Stop, and this flag makes
    // RunOnLine and InjectBytes refuse meanwhile.
    m_bStopRequested = true;
    queLate.swap(m_queTasks);
  }
  // These late tasks find m_bLineEnded set and the master closed: Reopen reports that the sampler
  // is stopping, and HangUp does nothing.
  for (auto& task : queLate) task();
}

CSimulatedSampler::CSimulatedSampler(CSimulatorOptions options)
    : m_pLine(std::make_unique<CLine>(std::move(options))) {}

// Defined here because unique_ptr needs the complete CLine to delete it.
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

// Goes straight to the transcript without m_mutex. Stop clears no entries, so they can be read
// until the next Start.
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

int CSimulatedSampler::GetTcpPort() const { return m_pLine->GetTcpPort(); }
