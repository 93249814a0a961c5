// The simulated Talvane TX-500: serves the master side of a pseudo-terminal on a thread of its
// own (and, when asked, one client at a time on a loopback TCP port), answers the sampler's
// command lines, keeps the sampler's state and a transcript, and shows the line faults of
// CSimulatorFaults. The object owns the pty, the thread and the transcript;
// every member may be called from any thread, Start and Stop from one thread at a time.
#pragma once

#include "simulator/CSamplerState.h"
#include "simulator/CSimulatorFaults.h"
#include "simulator/CSimulatorOptions.h"
#include "simulator/CSimulatorTranscript.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CSimulatedSampler {
 public:
  explicit CSimulatedSampler(CSimulatorOptions options = CSimulatorOptions());
  // Stops the line thread and closes the pty and the transcript file.
  ~CSimulatedSampler();
  CSimulatedSampler(const CSimulatedSampler&) = delete;
  CSimulatedSampler& operator=(const CSimulatedSampler&) = delete;

  // Opens the pty (raw before any byte is written), the TCP port and the transcript file if
  // they are asked for, and starts the line thread. The sampler's state and the transcript
  // start afresh. False with the reason when a fault setting is out of range, the pty, the port
  // or the file cannot be opened, or it already runs.
  bool Start(std::string* pError = nullptr);
  // Ends the line thread at once, dropping any answer not yet sent, and closes the pty.
  void Stop();
  bool IsRunning() const;

  // The slave's path (/dev/pts/N) that the module opens; after a hang-up still the old path,
  // after Reopen the new one; empty while not running.
  std::string GetDevicePath() const;

  // The loopback TCP port being listened on (the one chosen when 0 was asked); 0 when there is
  // none or the simulator is not running. Its client shares the pty's sampler, faults and
  // transcript; the hang-up faults close its connection (the next client is then served), and
  // HangUp, Reopen and InjectBytes concern the pty only.
  int GetTcpPort() const;

  // Takes effect for the next byte written and the next line received. False (and nothing
  // changed) when a setting is out of range.
  bool SetFaults(const CSimulatorFaults& faults, std::string* pError = nullptr);
  CSimulatorFaults GetFaults() const;

  // Writes these bytes at once (paced when pacing is on), ahead of nothing: what is already
  // waiting to be sent goes first. Ignored while not running or hung up.
  void InjectBytes(std::string_view sBytes);

  // Closes the master now: the module sees the line hang up. Returns once it is closed.
  void HangUp();
  // A new pty with a new slave path, as a USB adapter that comes back under another name;
  // hangs up the current one first if it is still open. The sampler's state is kept; the
  // count of commands for the hang-up faults starts again.
  bool Reopen(std::string* pError = nullptr);
  bool IsHungUp() const;
  // True once the line is hung up (by HangUp or by a hang-up fault), false after nTimeoutMs.
  bool WaitForHangUp(int nTimeoutMs) const;

  std::vector<CTranscriptEntry> GetTranscript() const;
  // The command lines received, without their carriage return, in order.
  std::vector<std::string> GetReceivedLines() const;
  bool WaitForReceivedLines(std::size_t nLines, int nTimeoutMs) const;
  // Forgets the transcript and the received lines (not the file, not the state).
  void ClearTranscript();
  // The first failure to write the transcript file, empty while there was none.
  std::string GetTranscriptFileError() const;

  CSamplerState GetState() const;
  // Milliseconds since Start on the monotonic clock: the clock of the transcript and the state.
  double GetElapsedMs() const;

 private:
  class CLine;
  std::unique_ptr<CLine> m_pLine;
};
