// The host's session with one TX-500, in plain C++: where the sampler is (--port, the registry's
// Port, the built-in simulated sampler), the control object and its link, the calls a host makes
// (inject a vial, the method's default vial, the start pulse, the probe home, a sample list), how
// each ended, the safe stop after an interruption, and the events of every exchange and wait.
// The session owns the simulator, the control object and the handlers it installs, and gives
// them back when it closes. The module's link and port are the process's: one open session per
// process (Open throws CHostError(Usage) while another session of the process is open). Every call runs on the calling thread and blocks it; one thread at a time, except
// RequestHostInterruption (HostInterruption.h), which any thread or a signal handler may call.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "host/HostError.h"
#include "host/HostEvents.h"
#include "host/HostExport.h"
#include "host/HostInterruption.h"
#include "host/HostOutcome.h"
#include "host/SampleList.h"

enum class ESamplerSource {
  Option,     // a device given for this run (--port)
  Registry,   // Port under [Inlets.InletKernel.Trevora]
  Simulator,  // the built-in simulated sampler
};

struct CSamplerLocation {
  ESamplerSource m_eSource = ESamplerSource::Simulator;
  std::string m_strDevice;        // empty for the simulator until it runs
  std::string m_strRegistryPath;  // the registry file looked at
  bool m_bForcedSimulator = false;

  // "--port", "Port under [Inlets.InletKernel.Trevora] in FILE", "the built-in simulated sampler".
  TREVORA_HOST_API std::string Describe() const;
  // "option", "registry", "simulator".
  TREVORA_HOST_API const char* SourceName() const;
};

// The line settings of the open port, as the link opened it.
struct CSamplerLine {
  std::string m_strDevice;  // the path the port opened
  unsigned long m_ulBaudRate = 0;
  int m_nDataBits = 8;
  char m_chParity = 'N';            // 'N', 'E' or 'O'
  int m_nStopBits = 1;              // 1 or 2
  unsigned long m_ulTimeoutMs = 0;  // the wait for an answer line

  // "9600 baud 8N1, time-out 4 s".
  TREVORA_HOST_API std::string Describe() const;
};

struct CHostOptions {
  std::string m_strPort;                 // the device for this run; empty: the registry's Port
  bool m_bSimulator = false;             // the built-in simulated sampler, whatever the registry says
  bool m_bSimulatorWhenNoPort = true;    // no device and no Port: the simulator (false: CHostError(Port))
  bool m_bHomeAfterInterruption = true;  // the safe stop ends with "HOME" (--no-home: false)
};

// --port, else the registry's Port, else the simulator. CHostError(Port) when the registry file
// cannot be read (it is not touched then).
TREVORA_HOST_API CSamplerLocation FindSampler(const std::string& strPortOption, bool bSimulator);

// What a run of a sample list tells its caller as it goes.
struct CSampleRunHandlers {
  // Before a sample runs (not called for samples that do not run).
  std::function<void(const CSequenceSample& sample)> m_onStart;
  // After each sample, and for every sample after a stop with the outcome NotRun (not after an
  // interruption, which ends the run at once).
  std::function<void(const CSequenceSample& sample, const CHostOutcome& outcome)> m_onDone;
};

struct CSampleRunTotals {
  int m_nSamples = 0;  // samples reported to m_onDone
  int m_nInjected = 0;
  int m_nRefused = 0;
  int m_nNoAnswer = 0;
  int m_nNotLoaded = 0;
  int m_nNotRun = 0;
  bool m_bInterrupted = false;
  CHostOutcome m_stop;  // the outcome that stopped the run (NotRun when it ran to its end)
  CSequenceSample m_stoppedAt;
};

class TREVORA_HOST_API CSamplerHost {
 public:
  CSamplerHost();
  ~CSamplerHost();
  CSamplerHost(const CSamplerHost&) = delete;
  CSamplerHost& operator=(const CSamplerHost&) = delete;

  // Every event from now on goes to the handler; the number takes it off again.
  int Subscribe(HostEventHandler handler);
  void Unsubscribe(int nSubscription);

  // Finds the sampler, starts the simulator if need be, installs the handlers, creates the
  // control object and opens the port. CHostError(Port) with the device, the system's words and
  // what to do when the port does not open; CHostError(Usage), and nothing touched, while another
  // session of this process is open.
  void Open(const CHostOptions& options = CHostOptions());
  // Closes the port (its exclusive lock goes with it) and gives everything back. Never throws.
  void Close();
  bool IsOpen() const;
  const CSamplerLocation& GetLocation() const;
  // The port's line settings; set before the Opened event, kept until the next Open.
  const CSamplerLine& GetLine() const;

  // One injection: the method (a name in the methods folder or a path), the vial (0 visits no
  // vial). The method is read and the vial checked first: CHostError(Method) when the method
  // does not load, CHostError(Usage) when no rack of it holds the vial (nothing is sent then).
  CHostOutcome Inject(const std::string& strMethod, int nVial);
  // The method's default vial, checked as Inject checks a vial.
  CHostOutcome InjectDefaultVial(const std::string& strMethod);
  // The start pulse: "SET AUX=1", one second, "RES AUX=1".
  CHostOutcome Pulse();
  // The probe home: "HOME".
  CHostOutcome Stop();
  // One command line as it stands, for service work: sent with the carriage return the module
  // adds, three sends at most until "OK:", as the module sends its own (the link's repeats after a
  // time-out count with them). CHostError(Usage), and nothing sent, for a line that is empty,
  // longer than kMaxSendLine or holds a byte that is not printable ASCII.
  CHostOutcome SendLine(const std::string& strLine);
  // SendLine's check of the line, on its own (before the port is opened).
  static void CheckSendLine(const std::string& strLine);
  static constexpr std::size_t kMaxSendLine = 255;
  // Makes the sampler safe now, as after an interruption: "RES AUX=1" if the output may be set,
  // "PUMP OFF" if the rinse may be running, then "HOME" (unless bHome is false). After a call
  // that ended in NoAnswer the port is opened again first, as Reconnect does. A link fault during
  // the safe stop counts as a NoAnswer: the next call opens the port again and gives the tray.
  CSafeStop MakeSafe(bool bHome = true);

  // After a call that ended in NoAnswer, the recovery of docs/recovery.md: the link rebuilt and
  // the port opened again. The next call does it by itself (and ends NoAnswer, sending nothing,
  // while the device is not back); call this to know at once. CHostError(Port) with the port's
  // reason while the device is not there (try again later).
  void Reconnect();

  // Every sample of a list, in order; stops at the first refusal, fault or interruption unless
  // bKeepGoing (an interruption always stops). The list is checked first, as CheckSampleList does.
  CSampleRunTotals RunSampleList(const std::string& strFile, const CSampleRunHandlers& handlers,
                                 bool bKeepGoing = false);

 private:
  bool HomesAfterInterruption() const;
  class CImpl;
  std::unique_ptr<CImpl> m_pImpl;
};

// Reads the whole list once without keeping it: every line a sample, every method loads, every
// vial lies in its method's racks. The number of samples; CHostError(Usage or Method) naming the
// file and line of the first fault. An interruption (RequestHostInterruption) ends the reading
// early: the number checked so far, and IsHostInterruptionRequested says why.
// pMethodFiles, when given, receives the file of every method the list names, once each.
TREVORA_HOST_API int CheckSampleList(const std::string& strFile, std::vector<std::string>* pMethodFiles = nullptr);
