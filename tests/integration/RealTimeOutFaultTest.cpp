// Faults against the module's own port time-out of 4000 ms, as a host meets them: the link
// is the one the registry builds, never shortened. Each test takes the real waits.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "FaultTestSupport.h"
#include "autosampler/AutoSamplerTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

class RealTimeOutFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRackState();
    ASSERT_TRUE(m_sim.Sampler().IsRunning());
    m_pSampler = std::make_unique<CTrevoraAutoSampler>();
    ASSERT_EQ(ReregisterCommsObject()->GetTimeout(), kTalvaneTimeout);
    ASSERT_EQ(m_pSampler->InitialiseComms(), 1) << ReregisterCommsObject()->GetLastFailure().GetString();
  }
  void TearDown() override {
    m_pSampler.reset();
    ReleaseAllLinks();
  }

  CSimulatedSampler& Sampler() { return m_sim.Sampler(); }

  CSamplerOnPty m_sim;
  std::unique_ptr<CTrevoraAutoSampler> m_pSampler;
};

TEST_F(RealTimeOutFaultTest, ASilentSamplerStopsAnInjectionAfterFourWaitsOfFourSeconds) {
  CSimulatorFaults faults;
  faults.m_bSilent = true;
  ASSERT_TRUE(Sampler().SetFaults(faults));
  WriteMethodFile(m_sim.MethodsFolder(), "vial5", CMethodFileSettings());
  const CCallResult result = Measure([&] { return m_pSampler->StartMethod("vial5", 5, 0.0F); });
  ASSERT_EQ(result.eOutcome, EOutcome::CommunicationsException) << OutcomeName(result.eOutcome);
  EXPECT_GE(result.dWallMs, 4.0 * kTalvaneTimeout - 2.0);
  EXPECT_LT(result.dWallMs, CallBoundMs(1, kTalvaneTimeout));
  ExpectNoSpinning(result, true);
  EXPECT_EQ(Sampler().GetReceivedLines(), Lines(4, "HOME"));
  ExpectFaultMessages(m_sim, 1);

  // Reset Communications, and the sampler answers again.
  ASSERT_TRUE(Sampler().SetFaults(CSimulatorFaults()));
  DeleteCommsObjects();
  ASSERT_EQ(m_pSampler->InitialiseComms(), 1);
  const CCallResult stop = Measure([&] { return m_pSampler->StopMethod(); });
  EXPECT_EQ(stop.eOutcome, EOutcome::Returned);
  EXPECT_LT(stop.dWallMs, 1000.0);
  EXPECT_EQ(Sampler().GetReceivedLines(), Lines(5, "HOME"));
  ExpectFaultMessages(m_sim, 1);
}

// Just inside the time-out the first send is answered; just past it the answer to the first
// send arrives during the second wait and is this command's answer, and the second send's
// answer, landing later, is drained before the next command.
TEST_F(RealTimeOutFaultTest, AnswersJustInsideAndJustPastTheRealTimeOut) {
  CTalvaneTX500SerialComms* pLink = ReregisterCommsObject();
  auto Exchange = [&](const char* pszCommand, std::string& strReply) {
    return Measure([&] {
      CString strCommand(pszCommand);
      CString strLine;
      const int n = pLink->SendAndReceiveAS(strCommand, strLine);
      strReply = strLine.Str();
      return n;
    });
  };
  CSimulatorFaults faults;
  faults.m_bNumberReplies = true;
  faults.m_nDelayMs = static_cast<int>(kTalvaneTimeout) - 300;
  ASSERT_TRUE(Sampler().SetFaults(faults));
  std::string strReply;
  CCallResult result = Exchange("HOME\r", strReply);
  ASSERT_EQ(result.eOutcome, EOutcome::Returned);
  EXPECT_EQ(strReply, "OK:1");
  EXPECT_LT(result.dWallMs, static_cast<double>(kTalvaneTimeout));
  ExpectNoSpinning(result, true);

  faults.m_nDelayMs = static_cast<int>(kTalvaneTimeout) + 300;
  ASSERT_TRUE(Sampler().SetFaults(faults));
  result = Exchange("TRAY=21\r", strReply);
  ASSERT_EQ(result.eOutcome, EOutcome::Returned);
  EXPECT_GE(result.dWallMs, kTalvaneTimeout + 300.0 - 2.0);
  EXPECT_LT(result.dWallMs, CallBoundMs(1, kTalvaneTimeout));
  EXPECT_EQ(Sampler().GetReceivedLines(), (Lines{"HOME", "TRAY=21", "TRAY=21"}));
  ExpectAnswersItsOwnCommand(strReply, Sampler().GetReceivedLines(), 1, "TRAY=21");
  EXPECT_EQ(strReply, "OK:2") << "the answer to the first send";
  ExpectNoSpinning(result, true);

  std::this_thread::sleep_for(std::chrono::milliseconds(kTalvaneTimeout + 300));
  faults.m_nDelayMs = 0;
  ASSERT_TRUE(Sampler().SetFaults(faults));
  result = Exchange("POS=4\r", strReply);
  ASSERT_EQ(result.eOutcome, EOutcome::Returned);
  EXPECT_EQ(strReply, "OK:4") << "not the late answer OK:3";
  ExpectFaultMessages(m_sim, 0);
}

}  // namespace
