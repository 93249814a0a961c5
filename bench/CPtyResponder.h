// The smallest possible sampler for measuring the exchange: a thread on the master side of a
// pseudo-terminal that answers every carriage return with "OK:\r" at once, and does nothing
// else, so that the time it adds is the same for the module and for the bare termios floor.
// The object owns the pty and the thread; Start and Stop from one thread.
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

  // Opens a raw pty pair and starts answering; false with the reason.
  bool Start(std::string* pError);
  void Stop();

  // The slave side, to be opened as the port.
  const std::string& GetDevicePath() const { return m_pty.GetSlavePath(); }
  // Answers written since Start.
  long GetAnswers() const { return m_nAnswers.load(); }

 private:
  void Run();

  CPseudoTerminal m_pty;
  std::thread m_thread;
  int m_nStopRead = -1;
  int m_nStopWrite = -1;
  std::atomic<long> m_nAnswers{0};
};
