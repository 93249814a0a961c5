// A control object on the simulated sampler, with the module-wide state brought back to its
// load-time values, and method files written into the test's methods folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "autosampler/CTrevoraAutoSampler.h"
#include "autosampler/RackGeometry.h"
#include "seriallink/CTalvaneTX500SerialComms.h"
#include "seriallink/LinkRegistry.h"
#include "seriallink/LinkRegistryState.h"
#include "support/MethodFiles.h"
#include "support/SamplerOnPty.h"

inline void ResetRackState() {
  s_nDefaultVial = 1;
  s_nTotalVials = 84;
  for (int& n : s_nRackCapacity) {
    n = 1;
  }
  s_bRacksChanged = 1;
  s_nCurrentRack = 1;
}

inline void ReleaseAllLinks() {
  while (!g_CommsWindows.IsEmpty()) {
    ReleaseSerialComms(g_CommsWindows.GetHead());
  }
  if (g_pCommsObject != nullptr) {
    // A link no registration holds: take it over and let it go.
    CTrevoraAutoSampler sampler;
  }
}

// The control object, constructed after the simulator, opened, with a short port time-out.
class AutoSamplerOnSimTest : public ::testing::Test {
 protected:
  static constexpr DWORD kShortTimeoutMs = 300;

  void SetUp() override {
    ResetRackState();
    ASSERT_TRUE(m_sim.Sampler().IsRunning());
    m_pSampler = std::make_unique<CTrevoraAutoSampler>();
    ASSERT_NE(ReregisterCommsObject(), nullptr);
    ReregisterCommsObject()->SetTimeout(kShortTimeoutMs);
    ASSERT_EQ(m_pSampler->InitialiseComms(), 1) << ReregisterCommsObject()->GetLastFailure().GetString();
  }

  void TearDown() override {
    m_pSampler.reset();
    ReleaseAllLinks();
  }

  void Method(const std::string& strName, const CMethodFileSettings& settings) {
    WriteMethodFile(m_sim.MethodsFolder(), strName, settings);
  }

  std::vector<std::string> Sent() { return m_sim.Sampler().GetReceivedLines(); }

  CSamplerOnPty m_sim;
  std::unique_ptr<CTrevoraAutoSampler> m_pSampler;
};
