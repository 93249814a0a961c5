// A device server for the network port's tests: a listening TCP socket on the loopback
// address (IPv4 or IPv6, any free port) that takes one connection, whose descriptor the test
// then reads and writes as the server. One thread at a time.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

class CLoopbackServer {
 public:
  // nReceiveBuffer: the connection's receive buffer in bytes (small, to hold a client's data
  // back); 0 leaves the kernel's.
  explicit CLoopbackServer(bool bIpv6 = false, int nReceiveBuffer = 0) {
    m_nListen = ::socket(bIpv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_nListen < 0) {
      return;
    }
    const int nOne = 1;
    ::setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof nOne);
    if (nReceiveBuffer > 0) {
      ::setsockopt(m_nListen, SOL_SOCKET, SO_RCVBUF, &nReceiveBuffer, sizeof nReceiveBuffer);
    }
    sockaddr_storage address{};
    socklen_t nLength = 0;
    if (bIpv6) {
      auto* p = reinterpret_cast<sockaddr_in6*>(&address);
      p->sin6_family = AF_INET6;
      p->sin6_addr = in6addr_loopback;
      nLength = sizeof *p;
    } else {
      auto* p = reinterpret_cast<sockaddr_in*>(&address);
      p->sin_family = AF_INET;
      p->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      nLength = sizeof *p;
    }
    if (::bind(m_nListen, reinterpret_cast<sockaddr*>(&address), nLength) != 0 || ::listen(m_nListen, 4) != 0 ||
        ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
      ::close(m_nListen);
      m_nListen = -1;
      return;
    }
    m_nPort = ntohs(bIpv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                          : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }
  ~CLoopbackServer() {
    CloseClient();
    if (m_nListen >= 0) {
      ::close(m_nListen);
    }
  }
  CLoopbackServer(const CLoopbackServer&) = delete;
  CLoopbackServer& operator=(const CLoopbackServer&) = delete;

  bool IsListening() const { return m_nListen >= 0; }
  unsigned Port() const { return m_nPort; }

  // Takes the connection that comes within the time; false when none does.
  bool Accept(int nTimeoutMs = 5000) {
    pollfd entry{m_nListen, POLLIN, 0};
    if (::poll(&entry, 1, nTimeoutMs) != 1) {
      return false;
    }
    m_nClient = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
    return m_nClient >= 0;
  }
  int Client() const { return m_nClient; }

  bool Send(const std::string& bytes) const {
    return ::send(m_nClient, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // What arrives within the time, at most until nWanted bytes are there.
  std::string Receive(std::size_t nWanted, int nTimeoutMs = 3000) const {
    std::string bytes;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (bytes.size() < nWanted) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd entry{m_nClient, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) != 1) {
        break;
      }
      char arBuffer[512];
      const ssize_t n = ::recv(m_nClient, arBuffer, sizeof arBuffer, 0);
      if (n <= 0) {
        break;
      }
      bytes.append(arBuffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }
  // Ends the connection: with a reset (bReset) or an orderly close.
  void CloseClient(bool bReset = false) {
    if (m_nClient < 0) {
      return;
    }
    if (bReset) {
      const linger off{1, 0};
      ::setsockopt(m_nClient, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    }
    ::close(m_nClient);
    m_nClient = -1;
  }

 private:
  int m_nListen = -1;
  int m_nClient = -1;
  unsigned m_nPort = 0;
};
