// A simulated TX-500 on a real pseudo-terminal, set up as the module's port: a private registry
// file whose [Inlets.InletKernel.Trevora] Port names the simulator's device, a private methods
// folder, and a message-box handler that records what the user would be shown. One per test.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "simulator/CSimulatedSampler.h"
#include "support/ScopedEnv.h"
#include "support/ShownMessages.h"
#include "support/ScopedTempDir.h"

class CSamplerOnPty {
 public:
  explicit CSamplerOnPty(CSimulatorOptions options = CSimulatorOptions())
      : m_sampler(std::move(options)),
        m_registry("TREVORA_REGISTRY", (m_folder.GetPath() + "/registry.toml").c_str()),
        m_methods("TREVORA_METHODS", (m_folder.GetPath() + "/methods").c_str()) {
    std::string strError;
    m_bStarted = m_sampler.Start(&strError);
    EXPECT_TRUE(m_bStarted) << strError;
    WritePort(m_sampler.GetDevicePath());
  }

  CSamplerOnPty(const CSamplerOnPty&) = delete;
  CSamplerOnPty& operator=(const CSamplerOnPty&) = delete;

  // Points the registry's Port at another device (the simulator after Reopen, or a missing one).
  void WritePort(const std::string& strDevice) {
    std::ofstream file(m_folder.GetPath() + "/registry.toml", std::ios::trunc);
    file << "[Inlets.InletKernel.Trevora]\nPort = \"" << strDevice << "\"\n";
  }

  CSimulatedSampler& Sampler() { return m_sampler; }
  std::string Folder() const { return m_folder.GetPath(); }
  std::string MethodsFolder() const { return m_folder.GetPath() + "/methods"; }

  std::vector<CShownMessage> Messages() { return m_shown.All(); }

 private:
  ScopedTempDir m_folder;
  CSimulatedSampler m_sampler;
  ScopedEnv m_registry;
  ScopedEnv m_methods;
  bool m_bStarted = false;
  CShownMessages m_shown;
};
