// Where the sampler is for one run of the trevora program, and the host's side of the module for
// that run: --port DEVICE, else the Port of the registry key, else the built-in simulated sampler
// on a pseudo-terminal in this process. The device is set for this process only (SetSessionPort),
// never written into the registry. The session owns the simulator, the control object and the
// handlers it installs (message box, vial range), and gives them back when it goes.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/hostsupport/HostSupport.h"

class CExchangeDisplay;
class CSimulatedSampler;
class CTrevoraAutoSampler;

enum class ESamplerSource {
  Option,     // --port
  Registry,   // Port under [Inlets.InletKernel.Trevora]
  Simulator,  // the built-in simulated sampler
};

struct CSamplerLocation {
  ESamplerSource m_eSource = ESamplerSource::Simulator;
  std::string m_strDevice;        // empty for the simulator until it runs
  std::string m_strRegistryPath;  // the registry file looked at
  bool m_bForcedSimulator = false;

  // "--port", "Port under [Inlets.InletKernel.Trevora] in FILE", "the built-in simulated sampler".
  std::string Describe() const;
};

// --port, else the registry's Port, else the simulator. CCliError(kExitPortNotOpened) when the
// registry file cannot be read (it is not touched then).
CSamplerLocation FindSampler(const std::string& strPortOption, bool bSimulator);

class CSamplerSession {
 public:
  explicit CSamplerSession(CExchangeDisplay& display);
  ~CSamplerSession();
  CSamplerSession(const CSamplerSession&) = delete;
  CSamplerSession& operator=(const CSamplerSession&) = delete;

  // Finds the sampler, starts the simulator if need be, installs the handlers, creates the
  // control object and opens the port with InitialiseComms. CCliError(kExitPortNotOpened) with
  // the device, the system's words and what to do when the port does not open.
  void Open(const std::string& strPortOption, bool bSimulator);

  CTrevoraAutoSampler& Sampler() { return *m_pSampler; }
  const CSamplerLocation& GetLocation() const { return m_location; }

 private:
  void Close();

  CExchangeDisplay& m_display;
  CSamplerLocation m_location;
  std::unique_ptr<CSimulatedSampler> m_pSimulator;
  std::unique_ptr<CTrevoraAutoSampler> m_pSampler;
  MessageBoxHandler m_previousMessageBox;
  VialRangeHandler m_previousVialRange;
  bool m_bHandlersInstalled = false;
  bool m_bSessionPortSet = false;
};
