// The fault suite's fixture: a control object opened on the simulated sampler with a short port
// time-out (AutoSamplerOnSimTest), plus the exchange, the recovery the host performs after a
// fault, and the sampler's numbered replies. One per test, on the test's main thread.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FaultTestSupport.h"
#include "autosampler/AutoSamplerTestSupport.h"

class FaultTest : public AutoSamplerOnSimTest {
 protected:
  CTalvaneTX500SerialComms* Link() { return ReregisterCommsObject(); }
  CSimulatedSampler& Sampler() { return m_sim.Sampler(); }
  std::vector<std::string> SentLines() { return Sampler().GetReceivedLines(); }

  // Numbered replies, and whatever else the test adds.
  static CSimulatorFaults Numbered(CSimulatorFaults faults = CSimulatorFaults()) {
    faults.m_bNumberReplies = true;
    return faults;
  }

  void SetFaults(const CSimulatorFaults& faults) {
    std::string strError;
    ASSERT_TRUE(Sampler().SetFaults(faults, &strError)) << strError;
  }

  CCallResult Exchange(const std::string& strCommand) {
    CTalvaneTX500SerialComms* pLink = Link();
    return Measure([&] {
      CString strLine(strCommand.c_str());
      CString strReply;
      const int nResult = pLink->SendAndReceiveAS(strLine, strReply);
      m_strLastReply = strReply.Str();
      return nResult;
    });
  }

  // One exchange on a good line: it returns its own numbered answer at once.
  void ExpectGoodExchange(const std::string& strCommand) {
    SetFaults(Numbered());
    const size_t nBefore = SentLines().size();
    const CCallResult result = Exchange(strCommand);
    ASSERT_EQ(result.eOutcome, EOutcome::Returned) << result.strException;
    EXPECT_EQ(result.nResult, 1);
    ASSERT_TRUE(Sampler().WaitForReceivedLines(nBefore + 1, 2000));
    ExpectAnswersItsOwnCommand(m_strLastReply, SentLines(), nBefore, Received(strCommand));
  }

  // What the host does after a fault: a new link (DeleteCommsObjects), opened again through the
  // control object; then an exchange works.
  void RebuildAndExpectAGoodExchange() {
    DeleteCommsObjects();
    ASSERT_NE(Link(), nullptr);
    EXPECT_EQ(Link()->GetCommsStatus(), 0) << "a new link starts closed";
    Link()->SetTimeout(kShortTimeoutMs);
    ASSERT_EQ(m_pSampler->InitialiseComms(), 1) << Link()->GetLastFailure().GetString();
    ExpectGoodExchange("STD=3\r");
  }

  std::string m_strLastReply;
};
