#include "bench/CPtyResponder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {
constexpr char kAnswer[] = "OK:\r";
constexpr std::size_t kAnswerLength = sizeof kAnswer - 1;
}  // namespace

CPtyResponder::~CPtyResponder() { Stop(); }

bool CPtyResponder::Start(std::string* pError, int nPaceBaud) {
  m_nPaceBaud = nPaceBaud;
  if (!m_pty.Open(pError)) {
    return false;
  }
  int arPipe[2];
  if (::pipe2(arPipe, O_CLOEXEC) != 0) {
    if (pError != nullptr) {
      *pError = std::string("pipe2 failed: ") + std::strerror(errno);
    }
    m_pty.Close();
    return false;
  }
  m_nStopRead = arPipe[0];
  m_nStopWrite = arPipe[1];
  m_thread = std::thread(&CPtyResponder::Run, this);
  return true;
}

void CPtyResponder::Stop() {
  if (!m_thread.joinable()) {
    return;
  }
  const char ch = 'x';
  while (::write(m_nStopWrite, &ch, 1) < 0 && errno == EINTR) {
  }
  m_thread.join();
  ::close(m_nStopRead);
  ::close(m_nStopWrite);
  m_nStopRead = m_nStopWrite = -1;
  m_pty.Close();
}

void CPtyResponder::Run() {
  using Clock = std::chrono::steady_clock;
  const int fdMaster = m_pty.GetMasterFd();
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
      return;  // the pair is gone
    }
    m_nBytesIn += nRead;
    // The bytes went into the pty at once; on a real line they come one after the other.
    const Clock::time_point readAt = Clock::now();
    if (lineInFreeAt < readAt) {
      lineInFreeAt = readAt;
    }
    for (ssize_t i = 0; i < nRead; ++i) {
      lineInFreeAt += byteTime;
      if (arBuffer[i] != '\r') {
        continue;
      }
      if (m_nPaceBaud > 0) {
        // The command's end has arrived; the answer's end arrives its length later.
        std::this_thread::sleep_until(lineInFreeAt + static_cast<long>(kAnswerLength) * byteTime);
      }
      std::size_t nSent = 0;
      while (nSent < kAnswerLength) {
        const ssize_t n = ::write(fdMaster, kAnswer + nSent, kAnswerLength - nSent);
        if (n > 0) {
          nSent += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          return;
        }
      }
      ++m_nAnswers;
      m_nBytesOut += static_cast<long>(kAnswerLength);
    }
  }
}
