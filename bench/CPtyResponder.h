// The smallest possible sampler for measuring the exchange: a thread on the master side of a
// pseudo-terminal that answers every carriage return with "OK:\r" and does nothing else, so
// that the time it adds is the same for the module and for the bare termios floor. At a baud
// rate it behaves as a real line of that speed would, both ways: a command's last byte arrives
// ten bit times a byte after its first, and the answer takes as long again to come back.
// The object owns the pty and the thread; Start and Stop from one thread, counters any thread.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "simulator/CPseudoTerminal.h"

class CPtyResponder {
 public:
  CPtyResponder() = default;
  ~CPtyResponder();
  CPtyResponder(const CPtyResponder&) = delete;
  CPtyResponder& operator=(const CPtyResponder&) = delete;

  // Opens a raw pty pair and starts answering, at once (nPaceBaud 0) or at the line's pace;
  // false with the reason.
  bool Start(std::string* pError, int nPaceBaud = 0);
  void Stop();

  // The slave side, to be opened as the port.
  const std::string& GetDevicePath() const { return m_pty.GetSlavePath(); }
  // Answers written since Start.
  long GetAnswers() const { return m_nAnswers.load(); }
  // Bytes received and sent since Start.
  long GetBytesIn() const { return m_nBytesIn.load(); }
  long GetBytesOut() const { return m_nBytesOut.load(); }

 private:
  void Run();

  CPseudoTerminal m_pty;
  std::thread m_thread;
  int m_nStopRead = -1;
  int m_nStopWrite = -1;
  int m_nPaceBaud = 0;
  std::atomic<long> m_nAnswers{0};
  std::atomic<long> m_nBytesIn{0};
  std::atomic<long> m_nBytesOut{0};
};
