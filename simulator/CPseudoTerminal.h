// One pseudo-terminal pair for the simulated TX-500: the master side it serves, and a slave
// descriptor it keeps open itself so that the master never sees a hang-up when the module closes
// and reopens the port. Owns both descriptors; used by one thread at a time (the line thread).
#pragma once

#include "simulator/SimulatorLineTypes.h"

#include <string>

class CPseudoTerminal : public CSimulatorEndpoint {
 public:
  CPseudoTerminal() = default;
  ~CPseudoTerminal() override;
  CPseudoTerminal(const CPseudoTerminal&) = delete;
  CPseudoTerminal& operator=(const CPseudoTerminal&) = delete;
  CPseudoTerminal(CPseudoTerminal&& other) noexcept;
  CPseudoTerminal& operator=(CPseudoTerminal&& other) noexcept;

  // Opens a new pair and makes the line raw (8 bits, no echo, no line editing, VMIN 1, VTIME 0)
  // before anything can be written. The master is non-blocking. On failure says which call
  // failed and why, and holds nothing.
  bool Open(std::string* pError);

  // Closes the master: whoever has the slave open sees the line hang up. The kept slave
  // descriptor stays open, which keeps the slave's number taken until Close.
  void CloseMaster();
  void Close();

  bool IsMasterOpen() const { return m_nMasterFd >= 0; }
  int GetMasterFd() const { return m_nMasterFd; }
  int GetSlaveFd() const { return m_nSlaveFd; }
  const std::string& GetSlavePath() const { return m_sSlavePath; }

  // Bytes written to the master that the module has not read yet; -1 when unknown.
  int GetBytesWaitingForModule() const;

  // As the line thread serves it: the master.
  int GetLineFd() const override { return m_nMasterFd; }
  void HangUpLine() override { CloseMaster(); }
  int GetBytesWaitingForPeer() const override { return GetBytesWaitingForModule(); }
  long WriteBytes(const char* pBytes, std::size_t nBytes) override;

 private:
  int m_nMasterFd = -1;
  int m_nSlaveFd = -1;
  std::string m_sSlavePath;
};
