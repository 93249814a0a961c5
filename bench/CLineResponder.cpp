/*
 * Answers each carriage return on a pty or loopback TCP line from one background thread. Both
 * start methods prepare their descriptor first and then share StartThread, which makes the stop
 * pipe and launches Run; Run hands the pty master or the accepted client to Answer, where the
 * thread stays until stop, end of input or an error. A listening descriptor of -1 marks pty mode
 * throughout. Stop wakes the thread, joins it, and only then closes what it was using.
 */
#include "bench/CLineResponder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <chrono>
#include <thread>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>

namespace {
constexpr char kAnswer[] = "OK:\r";
// Leaves out the terminating NUL, so four bytes go out per answer.
constexpr std::size_t kAnswerLength = sizeof kAnswer - 1;
}  // namespace

CLineResponder::~CLineResponder() { Stop(); }

bool CLineResponder::Start(std::string* pError, int nPaceBaud) {
  m_nPaceBaud = nPaceBaud;
  if (!m_pty.Open(pError)) {
    return false;
  }
  m_strPort = m_pty.GetSlavePath();
  if (!StartThread(pError)) {
    m_pty.Close();
    return false;
  }
  return true;
}

bool CLineResponder::StartTcp(std::string* pError) {
  m_nPaceBaud = 0;
  m_nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t nLength = sizeof address;
  if (m_nListen < 0 || ::bind(m_nListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_nListen, 1) != 0 || ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
    if (pError != nullptr) {
      *pError = std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno);
    }
    if (m_nListen >= 0) {
      ::close(m_nListen);
      m_nListen = -1;
    }
    return false;
  }
  // The zeroed address asked bind for port 0, so the kernel picked a free port; getsockname has
  // since written that port into address.
  m_strPort = "tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
  if (!StartThread(pError)) {
    ::close(m_nListen);
    m_nListen = -1;
    return false;
  }
  return true;
}

bool CLineResponder::StartThread(std::string* pError) {
  int arPipe[2];
  if (::pipe2(arPipe, O_CLOEXEC) != 0) {
    if (pError != nullptr) {
      *pError = std::string("pipe2 failed: ") + std::strerror(errno);
    }
    return false;
  }
  m_nStopRead = arPipe[0];
  m_nStopWrite = arPipe[1];
  // Both pipe ends are stored before the thread starts, so Run can read them without a lock.
  m_thread = std::thread(&CLineResponder::Run, this);
  return true;
}

void CLineResponder::Stop() {
  if (!m_thread.joinable()) {
    return;
  }
  const char ch = 'x';
  // The byte is never read, so the pipe stays readable and ends whichever poll the thread reaches
  // next, in Run or in Answer.
  while (::write(m_nStopWrite, &ch, 1) < 0 && errno == EINTR) {
  }
  m_thread.join();
  ::close(m_nStopRead);
  ::close(m_nStopWrite);
  m_nStopRead = m_nStopWrite = -1;
  if (m_nListen >= 0) {
    ::close(m_nListen);
    m_nListen = -1;
  }
  m_pty.Close();
}

void CLineResponder::Run() {
  if (m_nListen < 0) {
    Answer(m_pty.GetMasterFd());
    return;
  }
  pollfd arFds[2] = {{m_nListen, POLLIN, 0}, {m_nStopRead, POLLIN, 0}};
  while (::poll(arFds, 2, -1) < 0 && errno == EINTR) {
  }
  // Stop takes precedence over a client that arrives at the same moment.
  if (arFds[1].revents != 0 || arFds[0].revents == 0) {
    return;
  }
  const int fdClient = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
  if (fdClient < 0) {
    return;
  }
  const int nOne = 1;
  ::setsockopt(fdClient, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne);
  Answer(fdClient);
  ::close(fdClient);
}

void CLineResponder::Answer(int fdMaster) {
  using Clock = std::chrono::steady_clock;
  // Ten bits a byte (start, eight data, stop); zero when answering at once.
  const Clock::duration byteTime =
      m_nPaceBaud > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000LL / m_nPaceBaud))
                      : Clock::duration::zero();
  // When the last byte received so far has finished arriving on the modelled line.
  Clock::time_point lineInFreeAt{};
  char arBuffer[256];
  for (;;) {
    pollfd arFds[2] = {{fdMaster, POLLIN, 0}, {m_nStopRead, POLLIN, 0}};
    if (::poll(arFds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    if (arFds[1].revents != 0) {
      return;
    }
    const ssize_t nRead = ::read(fdMaster, arBuffer, sizeof arBuffer);
    if (nRead < 0 && (errno == EAGAIN || errno == EINTR)) {
      continue;
    }
    if (nRead <= 0) {
      return;  // the line is gone
    }
    m_nBytesIn += nRead;
    // The bytes went into the pty at once; on a real line they come one after the other.
    const Clock::time_point readAt = Clock::now();
    // After an idle spell the modelled line starts from now; while earlier bytes are still
    // arriving, the later time stands and new bytes queue behind them.
    if (lineInFreeAt < readAt) {
      lineInFreeAt = readAt;
    }
    for (ssize_t i = 0; i < nRead; ++i) {
      lineInFreeAt += byteTime;
      if (arBuffer[i] != '\r') {
        continue;
      }
      // At 9600 baud a byte takes about 1.04 ms, so five bytes ending in a carriage return, read
      // on an idle line, are answered nine byte times later, about 9.4 ms.
      if (m_nPaceBaud > 0) {
        // The command's end has arrived; the answer's end arrives its length later.
        std::this_thread::sleep_until(lineInFreeAt + static_cast<long>(kAnswerLength) * byteTime);
      }
      std::size_t nSent = 0;
      while (nSent < kAnswerLength) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the process.
        const ssize_t n = m_nListen >= 0 ? ::send(fdMaster, kAnswer + nSent, kAnswerLength - nSent, MSG_NOSIGNAL)
                                         : ::write(fdMaster, kAnswer + nSent, kAnswerLength - nSent);
        if (n > 0) {
          nSent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          return;
        }
      }
      // Counted only once the whole answer is written, so a client may see the answer just before
      // the counters move.
      ++m_nAnswers;
      m_nBytesOut += static_cast<long>(kAnswerLength);
    }
  }
}
