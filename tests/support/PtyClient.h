// The module's end of a pseudo-terminal (or of the simulator's loopback TCP port), for tests that
// talk to the simulated sampler byte by byte: opens the slave raw, writes lines, reads with
// deadlines and sees a hang-up as the port layer would. Owns its descriptor; use each object from one thread.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

class PtyClient {
 public:
  using Clock = std::chrono::steady_clock;

  PtyClient() = default;
  ~PtyClient() { Close(); }
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  // Opens the path as the port layer does (O_RDWR | O_NOCTTY | O_NONBLOCK) and makes it raw.
  bool Open(const std::string& sPath, std::string* pError = nullptr) {
    Close();
    m_nFd = ::open(sPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_nFd < 0) return Fail(pError, "open(" + sPath + ") failed: " + std::strerror(errno));
    termios settings{};
    if (::tcgetattr(m_nFd, &settings) != 0)
      return Fail(pError, std::string("tcgetattr failed: ") + std::strerror(errno));
    ::cfmakeraw(&settings);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (::tcsetattr(m_nFd, TCSANOW, &settings) != 0)
      return Fail(pError, std::string("tcsetattr failed: ") + std::strerror(errno));
    return true;
  }

  // Connects to 127.0.0.1 at nPort instead; the reads and writes are the same.
  bool ConnectTcp(int nPort, std::string* pError = nullptr) {
    Close();
    m_nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_nFd < 0) return Fail(pError, std::string("socket failed: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(nPort));
    if (::connect(m_nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      return Fail(pError, "connect(127.0.0.1:" + std::to_string(nPort) + ") failed: " + std::strerror(errno));
    ::fcntl(m_nFd, F_SETFL, ::fcntl(m_nFd, F_GETFL) | O_NONBLOCK);
    m_bSocket = true;
    return true;
  }

  void Close() {
    if (m_nFd >= 0) ::close(m_nFd);
    m_bSocket = false;
    m_nFd = -1;
    m_sPending.clear();
    m_bHungUp = false;
    m_vecArrivals.clear();
  }

  int GetFd() const { return m_nFd; }

  // Writes every byte; false when the line is gone (EIO) or another error stops it.
  bool Write(std::string_view sBytes) {
    while (!sBytes.empty()) {
      // A socket whose far end has gone gives EPIPE, not a SIGPIPE that would end the test.
      const ssize_t nWritten = m_bSocket ? ::send(m_nFd, sBytes.data(), sBytes.size(), MSG_NOSIGNAL)
                                         : ::write(m_nFd, sBytes.data(), sBytes.size());
      if (nWritten > 0) {
        sBytes.remove_prefix(static_cast<std::size_t>(nWritten));
        continue;
      }
      if (nWritten < 0 && errno == EINTR) continue;
      if (nWritten < 0 && errno == EAGAIN) {
        pollfd fd{m_nFd, POLLOUT, 0};
        ::poll(&fd, 1, 100);
        continue;
      }
      m_nLastErrno = errno;
      return false;
    }
    return true;
  }

  // Everything up to and including the first sTerminator, or, when it does not come within
  // nTimeoutMs, everything that came (bytes after the terminator stay for the next read).
  std::string ReadUntil(std::string_view sTerminator, int nTimeoutMs) {
    const auto tDeadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    for (;;) {
      const std::size_t nAt = m_sPending.find(sTerminator);
      if (nAt != std::string::npos) {
        std::string sLine = m_sPending.substr(0, nAt + sTerminator.size());
        m_sPending.erase(0, nAt + sTerminator.size());
        return sLine;
      }
      if (!ReadSome(tDeadline)) return std::exchange(m_sPending, std::string());
    }
  }

  // Exactly nBytes, or fewer when they do not come within nTimeoutMs.
  std::string ReadBytes(std::size_t nBytes, int nTimeoutMs) {
    const auto tDeadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (m_sPending.size() < nBytes && ReadSome(tDeadline)) {
    }
    const std::size_t nTake = std::min(nBytes, m_sPending.size());
    std::string sBytes = m_sPending.substr(0, nTake);
    m_sPending.erase(0, nTake);
    return sBytes;
  }

  // Everything that arrives within nMs (and whatever was already waiting).
  std::string ReadFor(int nMs) {
    const auto tDeadline = Clock::now() + std::chrono::milliseconds(nMs);
    while (ReadSome(tDeadline)) {
    }
    return std::exchange(m_sPending, std::string());
  }

  // Writes the line and reads the answer up to its carriage return.
  std::string Exchange(std::string_view sLine, int nTimeoutMs = 5000) {
    if (!Write(sLine)) return std::string();
    return ReadUntil("\r", nTimeoutMs);
  }

  // True once the line reports a hang-up (POLLHUP, a read of 0 or EIO) within nTimeoutMs.
  // Bytes that arrive meanwhile are kept for the reads.
  bool WaitForHangUp(int nTimeoutMs) {
    const auto tDeadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (!m_bHungUp) {
      if (!ReadSome(tDeadline) && !m_bHungUp) return false;
    }
    return true;
  }

  bool IsHungUp() const { return m_bHungUp; }
  int GetLastErrno() const { return m_nLastErrno; }

  // When each piece of the reads so far arrived, with its size, for tests of gaps on the line.
  const std::vector<std::pair<Clock::time_point, std::size_t>>& GetArrivals() const { return m_vecArrivals; }

 private:
  // Waits for bytes until tDeadline; false on time-out or hang-up.
  bool ReadSome(Clock::time_point tDeadline) {
    if (m_nFd < 0 || m_bHungUp) return false;
    for (;;) {
      const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - Clock::now()).count();
      pollfd fd{m_nFd, POLLIN, 0};
      const int nReady = ::poll(&fd, 1, static_cast<int>(nLeft > 0 ? nLeft : 0));
      if (nReady < 0 && errno == EINTR) continue;
      if (nReady <= 0) return false;
      char arBuffer[4096];
      const ssize_t nRead = ::read(m_nFd, arBuffer, sizeof arBuffer);
      if (nRead > 0) {
        m_sPending.append(arBuffer, static_cast<std::size_t>(nRead));
        m_vecArrivals.emplace_back(Clock::now(), static_cast<std::size_t>(nRead));
        return true;
      }
      if (nRead < 0 && (errno == EINTR || errno == EAGAIN)) {
        if (fd.revents & POLLHUP) {
          m_bHungUp = true;
          return false;
        }
        continue;
      }
      m_nLastErrno = nRead < 0 ? errno : 0;
      m_bHungUp = true;
      return false;
    }
  }

  static bool Fail(std::string* pError, const std::string& sWhy) {
    if (pError) *pError = sWhy;
    return false;
  }

  int m_nFd = -1;
  bool m_bSocket = false;
  std::string m_sPending;
  bool m_bHungUp = false;
  int m_nLastErrno = 0;
  std::vector<std::pair<Clock::time_point, std::size_t>> m_vecArrivals;
};
