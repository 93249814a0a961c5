// The smallest possible sampler for measuring the exchange: a thread on the far side of a line
// that answers every carriage return with "OK:\r" and does nothing else, so that the time it
// adds is the same for the module and for the bare floor. The line is a pseudo-terminal (the
// thread on its master side) or a TCP connection on 127.0.0.1 (the thread accepts one client).
// At a baud rate it behaves as a real line of that speed would, both ways: a command's last
// byte arrives ten bit times a byte after its first, and the answer takes as long again to
// come back. The object owns the line and the thread; Start and Stop from one thread,
// counters any thread.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "simulator/CPseudoTerminal.h"

class CLineResponder {
 public:
  CLineResponder() = default;
  ~CLineResponder();
  CLineResponder(const CLineResponder&) = delete;
  CLineResponder& operator=(const CLineResponder&) = delete;

  // Opens a raw pty pair and starts answering, at once (nPaceBaud 0) or at the line's pace;
  // false with the reason.
  bool Start(std::string* pError, int nPaceBaud = 0);
  // Listens on a free port of 127.0.0.1 and answers the first client that connects, at once.
  bool StartTcp(std::string* pError);
  void Stop();

  // What the module opens as its port: the pty's slave side, or "tcp://127.0.0.1:PORT".
  const std::string& GetDevicePath() const { return m_strPort; }
  // Answers written since Start.
  long GetAnswers() const { return m_nAnswers.load(); }
  // Bytes received and sent since Start.
  long GetBytesIn() const { return m_nBytesIn.load(); }
  long GetBytesOut() const { return m_nBytesOut.load(); }

 private:
  bool StartThread(std::string* pError);
  void Run();
  void Answer(int fd);

  CPseudoTerminal m_pty;
  int m_nListen = -1;
  std::string m_strPort;
  std::thread m_thread;
  int m_nStopRead = -1;
  int m_nStopWrite = -1;
  int m_nPaceBaud = 0;
  std::atomic<long> m_nAnswers{0};
  std::atomic<long> m_nBytesIn{0};
  std::atomic<long> m_nBytesOut{0};
};
