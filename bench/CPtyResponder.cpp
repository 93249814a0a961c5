#include "bench/CPtyResponder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {
constexpr char kAnswer[] = "OK:\r";
constexpr std::size_t kAnswerLength = sizeof kAnswer - 1;
}  // namespace

CPtyResponder::~CPtyResponder() { Stop(); }

bool CPtyResponder::Start(std::string* pError) {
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
  const int fdMaster = m_pty.GetMasterFd();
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
    for (ssize_t i = 0; i < nRead; ++i) {
      if (arBuffer[i] != '\r') {
        continue;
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
    }
  }
}
