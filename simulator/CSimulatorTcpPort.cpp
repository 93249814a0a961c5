#include "simulator/CSimulatorTcpPort.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

CSimulatorTcpClient::~CSimulatorTcpClient() { HangUpLine(); }

void CSimulatorTcpClient::Adopt(int nFd) {
  HangUpLine();
  m_nFd = nFd;
  // Answers are a few bytes each: they must leave at once, not wait for more to join them.
  const int nOn = 1;
  ::setsockopt(m_nFd, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof nOn);
}

void CSimulatorTcpClient::HangUpLine() {
  if (m_nFd >= 0) {
    ::close(m_nFd);
    m_nFd = -1;
  }
}

int CSimulatorTcpClient::GetBytesWaitingForPeer() const {
  if (m_nFd < 0) return -1;
  int nWaiting = 0;
  if (::ioctl(m_nFd, SIOCOUTQ, &nWaiting) != 0) return -1;
  return nWaiting;
}

long CSimulatorTcpClient::WriteBytes(const char* pBytes, std::size_t nBytes) {
  // A client that has gone away gives EPIPE here, never a SIGPIPE that would end the program.
  return ::send(m_nFd, pBytes, nBytes, MSG_NOSIGNAL);
}

CSimulatorTcpPort::~CSimulatorTcpPort() { Close(); }

bool CSimulatorTcpPort::Listen(int nPort, std::string* pError) {
  Close();
  const auto fail = [&](const char* pszCall) {
    if (pError)
      *pError = std::string("cannot listen on 127.0.0.1:") + std::to_string(nPort) + ": " + pszCall +
                " failed: " + std::strerror(errno);
    Close();
    return false;
  };
  if (nPort < 0 || nPort > 65535) {
    if (pError) *pError = "the TCP port must be from 0 (any free port) to 65535, not " + std::to_string(nPort);
    return false;
  }
  m_nFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_nFd < 0) return fail("socket");
  // A port just left by an earlier run (in TIME_WAIT) can be listened on again at once.
  const int nOn = 1;
  ::setsockopt(m_nFd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(nPort));
  if (::bind(m_nFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail("bind");
  if (::listen(m_nFd, SOMAXCONN) != 0) return fail("listen");
  socklen_t nLength = sizeof address;
  if (::getsockname(m_nFd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) return fail("getsockname");
  m_nPort = ntohs(address.sin_port);
  return true;
}

void CSimulatorTcpPort::Close() {
  if (m_nFd >= 0) ::close(m_nFd);
  m_nFd = -1;
  m_nPort = 0;
}

bool CSimulatorTcpPort::Accept(CSimulatorTcpClient* pClient) {
  for (;;) {
    const int nClient = ::accept4(m_nFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (nClient >= 0) {
      pClient->Adopt(nClient);
      return true;
    }
    // A client that gave up while it waited is simply not there any more.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    return false;
  }
}
