#include "platform/serialport/CTcpTransport.h"

#include <algorithm>
#include <cerrno>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/serialport/CSerialPortException.h"

using namespace SerialIo;

namespace {

// Idle seconds before the first probe, seconds between probes, probes before the connection
// counts as lost: a server that vanishes without a word is found out within about 11 s even
// when nothing is sent.
constexpr int kKeepIdleSeconds = 5;
constexpr int kKeepIntervalSeconds = 2;
constexpr int kKeepProbes = 3;
// Sent data that the server has not acknowledged after this long breaks the connection.
constexpr unsigned kUserTimeoutFloorMs = 10000;

void SetOption(int fd, int nLevel, int nName, int nValue) {
  // Each is an improvement, not a condition: a kernel without one still carries the bytes.
  ::setsockopt(fd, nLevel, nName, &nValue, sizeof nValue);
}

long SendNoSignal(int fd, const char* p, size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT); }

CString Describe(const CNetworkPortName& name) {
  CString strWhere;
  strWhere.Format("%s port %u", name.strHost.c_str(), name.nPort);
  return strWhere;
}

// Waits for a non-blocking connect to finish: 0 when it did, else its errno (ETIMEDOUT when the
// deadline came first).
int FinishConnect(int fd, const CSerialDeadline& deadline) {
  for (;;) {
    pollfd entry{fd, POLLOUT, 0};
    const int n = ::poll(&entry, 1, deadline.RemainingMilliseconds());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return errno;
    }
    if (n == 0) {
      if (!deadline.Passed()) {
        continue;
      }
      return ETIMEDOUT;
    }
    int nError = 0;
    socklen_t nLength = sizeof nError;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &nError, &nLength) != 0) {
      return errno;
    }
    return nError;
  }
}

// Stream sockets of any family the machine has an address of; the service is a number.
addrinfo StreamHints() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
  return hints;
}

// A name looked up on a thread of its own, so that a resolver that does not answer (a DNS
// server gone) cannot hold the open past its deadline: the thread is left to finish alone and
// frees what it found. The library is never unloaded (-z nodelete), so the thread's code is
// still there when it ends, however long after.
struct CLookup {
  std::mutex mutex;
  std::condition_variable done;
  bool bDone = false;
  int nResult = EAI_AGAIN;
  int nErrno = 0;
  addrinfo* pFound = nullptr;
  bool bAbandoned = false;
};

// The addresses of the host, or the lookup's error (EAI_AGAIN when the deadline came first).
int LookUp(const std::string& strHost, const std::string& strService, const CSerialDeadline& deadline,
           addrinfo*& pFound, int& nErrno) {
  auto pLookup = std::make_shared<CLookup>();
  try {
    std::thread([pLookup, strHost, strService] {
      const addrinfo hints = StreamHints();
      addrinfo* pResult = nullptr;
      const int nResult = ::getaddrinfo(strHost.c_str(), strService.c_str(), &hints, &pResult);
      const int nError = errno;
      std::lock_guard lock(pLookup->mutex);
      if (pLookup->bAbandoned) {
        if (nResult == 0) {
          ::freeaddrinfo(pResult);
        }
        return;
      }
      pLookup->nResult = nResult;
      pLookup->nErrno = nError;
      pLookup->pFound = nResult == 0 ? pResult : nullptr;
      pLookup->bDone = true;
      pLookup->done.notify_one();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: look up here, unbounded, rather than not at all.
    const addrinfo hints = StreamHints();
    const int nResult = ::getaddrinfo(strHost.c_str(), strService.c_str(), &hints, &pFound);
    nErrno = errno;
    return nResult;
  }
  std::unique_lock lock(pLookup->mutex);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadline.RemainingMilliseconds());
  if (!pLookup->done.wait_until(lock, end, [&] { return pLookup->bDone; })) {
    pLookup->bAbandoned = true;
    return EAI_AGAIN;
  }
  pFound = pLookup->pFound;
  nErrno = pLookup->nErrno;
  return pLookup->nResult;
}

}  // namespace

CTcpTransport::~CTcpTransport() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

bool CTcpTransport::Connect(const CNetworkPortName& name, const CSerialDeadline& deadline, DWORD dwTimeout,
                            CString& strFailure) {
  addrinfo* pFound = nullptr;
  int nLookupErrno = 0;
  const int nLookup = LookUp(name.strHost, std::to_string(name.nPort), deadline, pFound, nLookupErrno);
  if (nLookup != 0) {
    CString strWhy = nLookup == EAI_SYSTEM ? OsText(nLookupErrno) : CString(::gai_strerror(nLookup));
    if (nLookup == EAI_AGAIN && deadline.Passed()) {
      strWhy.Format("no answer from the name service within %u ms", static_cast<unsigned>(dwTimeout));
    }
    // "[fe80::1%eth0]": an address whose interface this machine does not have (another
    // machine's name for it, a mistyped one) is no name for the name service to find.
    const std::size_t nPercent = name.strHost.find('%');
    in6_addr address{};
    if (nPercent != std::string::npos &&
        ::inet_pton(AF_INET6, name.strHost.substr(0, nPercent).c_str(), &address) == 1 &&
        ::if_nametoindex(name.strHost.substr(nPercent + 1).c_str()) == 0) {
      strFailure = m_strName + ": this machine has no network interface \"" +
                   name.strHost.substr(nPercent + 1).c_str() + "\" (`ip link` lists them)";
      return false;
    }
    strFailure = m_strName + ": cannot find the host \"" + name.strHost.c_str() + "\": " + strWhy;
    return false;
  }
  int nLastError = ECONNREFUSED;
  int nLeft = 0;
  for (const addrinfo* p = pFound; p != nullptr; p = p->ai_next) {
    ++nLeft;
  }
  for (const addrinfo* p = pFound; p != nullptr && m_fd < 0; p = p->ai_next, --nLeft) {
    if (deadline.Passed()) {
      nLastError = ETIMEDOUT;
      break;
    }
    const int fd = ::socket(p->ai_family, p->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, p->ai_protocol);
    if (fd < 0) {
      nLastError = errno;
      continue;
    }
    // An address that does not answer (an IPv6 route that goes nowhere, a box that is off) has
    // its share of what is left, not all of it: the addresses after it are tried in time.
    const CSerialDeadline attempt(static_cast<DWORD>(deadline.RemainingMilliseconds() / nLeft));
    int nError = 0;
    if (::connect(fd, p->ai_addr, p->ai_addrlen) != 0) {
      nError = errno == EINPROGRESS ? FinishConnect(fd, nLeft > 1 ? attempt : deadline) : errno;
    }
    if (nError != 0) {
      nLastError = nError;
      ::close(fd);
      continue;
    }
    m_fd = fd;
  }
  ::freeaddrinfo(pFound);
  if (m_fd < 0) {
    if (nLastError == ETIMEDOUT) {
      strFailure.Format("%s: no connection to %s within %u ms (is the device server on and reachable?)",
                        m_strName.GetString(), Describe(name).GetString(), static_cast<unsigned>(dwTimeout));
    } else if (nLastError == ECONNREFUSED) {
      strFailure = m_strName + ": " + Describe(name) + " refused the connection (no device server listens there)";
    } else {
      strFailure = m_strName + ": cannot connect to " + Describe(name) + ": " + OsText(nLastError);
    }
    return false;
  }
  SetOption(m_fd, IPPROTO_TCP, TCP_NODELAY, 1);
  SetOption(m_fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  SetOption(m_fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepIdleSeconds);
  SetOption(m_fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepIntervalSeconds);
  SetOption(m_fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepProbes);
  SetOption(m_fd, IPPROTO_TCP, TCP_USER_TIMEOUT,
            static_cast<int>(dwTimeout > kUserTimeoutFloorMs ? dwTimeout : kUserTimeoutFloorMs));
  return true;
}

bool CTcpTransport::Open(const CString& strPort, const CSerialLineSettings& settings, CString& strFailure) {
  m_strName = strPort;
  CNetworkPortName name;
  if (!ParseNetworkPortName(strPort, name, strFailure)) {
    return false;
  }
  return Connect(name, CSerialDeadline(settings.dwTimeout), settings.dwTimeout, strFailure);
}

void CTcpTransport::Close(const CSerialDeadline& deadline, CString& strFailure) {
  if (m_fd < 0) {
    return;
  }
  const int fd = m_fd;
  m_fd = -1;
  // A close with received bytes unread resets the connection, which throws away what is still
  // unsent: give the output until the deadline to be taken by the server (nothing left that
  // it has not acknowledged), as a serial port's close gives it to leave the line.
  int nPending = 0;
  while (::ioctl(fd, SIOCOUTQ, &nPending) == 0 && nPending > 0 && !deadline.Passed()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(5, std::max(1, deadline.RemainingMilliseconds()))));
  }
  if (::close(fd) != 0 && errno != EINTR) {
    strFailure = m_strName + ": closing reported " + OsText(errno);
  }
}

size_t CTcpTransport::ReadRaw(char* pBuffer, size_t nSize) {
  ssize_t n = 0;
  do {
    n = ::recv(m_fd, pBuffer, nSize, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n == 0) {
    throw new CSerialPortException(m_strName, "the device server closed the connection");
  }
  if (n < 0 && IsGoneError(errno)) {
    RaiseGone(m_strName, "receive", errno);
  }
  return n > 0 ? static_cast<size_t>(n) : 0;
}

void CTcpTransport::WriteRaw(const char* pData, size_t nSize, const CSerialDeadline& deadline, DWORD dwTimeout) {
  std::lock_guard lock(m_mxSend);
  WriteAllTo(m_fd, SendNoSignal, pData, nSize, deadline, dwTimeout, m_strName);
}

size_t CTcpTransport::RawWaiting() const {
  int nWaiting = 0;
  return ::ioctl(m_fd, SIOCINQ, &nWaiting) == 0 && nWaiting > 0 ? static_cast<size_t>(nWaiting) : 0;
}

size_t CTcpTransport::Read(char* pBuffer, size_t nSize) { return ReadRaw(pBuffer, nSize); }

void CTcpTransport::WriteAll(const char* pData, size_t nSize, const CSerialDeadline& deadline, DWORD dwTimeout) {
  WriteRaw(pData, nSize, deadline, dwTimeout);
}

bool CTcpTransport::HasHungUp() const {
  // POLLRDHUP: the server has closed its side, even with bytes of it still to be read.
  return m_fd >= 0 && SerialIo::PollsHungUp(m_fd, POLLIN | POLLRDHUP);
}
