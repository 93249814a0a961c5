// Simulator-internal: the simulated TX-500's loopback TCP port, for hosts and tests that reach a
// sampler over the network: a socket listening on 127.0.0.1 and the one client served at a
// time (others wait in the listen queue until it leaves). The line thread owns and uses both.
#pragma once

#include "simulator/SimulatorLineTypes.h"

#include <string>

// The client being served: the far end of one TCP connection.
class CSimulatorTcpClient : public CSimulatorEndpoint {
 public:
  CSimulatorTcpClient() = default;
  ~CSimulatorTcpClient() override;
  CSimulatorTcpClient(const CSimulatorTcpClient&) = delete;
  CSimulatorTcpClient& operator=(const CSimulatorTcpClient&) = delete;

  // Takes over an accepted, non-blocking socket, closing any held before.
  void Adopt(int nFd);

  int GetLineFd() const override { return m_nFd; }
  // Closes the socket: the client reads the end of the stream.
  void HangUpLine() override;
  // Bytes sent that the client's side has not acknowledged yet.
  int GetBytesWaitingForPeer() const override;
  long WriteBytes(const char* pBytes, std::size_t nBytes) override;

 private:
  int m_nFd = -1;
};

class CSimulatorTcpPort {
 public:
  CSimulatorTcpPort() = default;
  ~CSimulatorTcpPort();
  CSimulatorTcpPort(const CSimulatorTcpPort&) = delete;
  CSimulatorTcpPort& operator=(const CSimulatorTcpPort&) = delete;

  // Listens on 127.0.0.1 at nPort (0: any free port). False with the reason, holding nothing.
  bool Listen(int nPort, std::string* pError);
  void Close();
  bool IsListening() const { return m_nFd >= 0; }
  int GetListenFd() const { return m_nFd; }
  // The port listened on; 0 when not listening.
  int GetPort() const { return m_nPort; }
  // Hands the next waiting client to pClient; false when none is waiting.
  bool Accept(CSimulatorTcpClient* pClient);

 private:
  int m_nFd = -1;
  int m_nPort = 0;
};
