// The link with the module's own time-out, taken for real.

#include <gtest/gtest.h>

#include <chrono>

#include "LinkTestSupport.h"
#include "platform/hostsupport/CCommunicationsException.h"
#include "support/SamplerOnPty.h"

namespace {

using namespace std::chrono_literals;

// The module's own time-out: four waits of four seconds before the message.
TEST(SerialLinkSlowTest, ASilentSamplerIsGivenUpAfterFourWaitsOfTheRealTimeOut) {
  CSamplerOnPty sampler;
  CTestHostWindow window;
  CTalvaneTX500SerialComms* pLink = GetSerialComms(window.m_hWnd);
  CSimulatorFaults faults;
  faults.m_bSilent = true;
  ASSERT_TRUE(sampler.Sampler().SetFaults(faults));
  ASSERT_EQ(pLink->StartSamplerComms(), 1);
  CString strCommand("HOME\r");
  CString strReply;
  const auto start = std::chrono::steady_clock::now();
  bool bRaised = false;
  try {
    pLink->SendAndReceiveAS(strCommand, strReply);
  } catch (CCommunicationsException* pException) {
    bRaised = true;
    pException->Delete();
  }
  EXPECT_TRUE(bRaised);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 16000ms);
  EXPECT_LT(elapsed, 20000ms);
  ResetLinkRegistry();
}

}  // namespace
