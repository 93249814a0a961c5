// The command line as it goes out, and the acknowledgement with its three sends.

#include <gtest/gtest.h>

#include "AutoSamplerTestSupport.h"
#include "autosampler/SamplerCommand.h"
#include "platform/hostsupport/CCommunicationsException.h"
#include "platform/mfc/Clock.h"

namespace {

// Checks sampler commands at two levels: the text built from a command and its number, and what
// sending that text gives back when the simulator answers well, wrongly or not at all. Two tables
// drive the formatting and reply checks; each reply case loads its faults into the simulator,
// sends HOME, then compares the result and the transcript. The remaining tests go through the
// sampler object, to show how a closed port, a refusal or silence carries into the start pulse and
// the stop.
struct CLineCase {
  const char* pszCommand;
  int nNumber;
  const char* pszLine;
};

// Cases show as their lines in test output.
void PrintTo(const CLineCase& c, std::ostream* os) { *os << c.pszCommand << " " << c.nNumber; }

class CommandLineTest : public ::testing::TestWithParam<CLineCase> {};

TEST_P(CommandLineTest, TheNumberFollowsTheTextUnlessItIsZero) {
  EXPECT_STREQ(FormatSamplerCommand(GetParam().pszCommand, GetParam().nNumber), GetParam().pszLine);
}

// Zero stands for "no number", so POS= with 0 goes out bare as "POS=\r", while negative numbers
// are kept. The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int
// literal.
INSTANTIATE_TEST_SUITE_P(Lines, CommandLineTest,
                         ::testing::Values(CLineCase{"TRAY=", 60, "TRAY=60\r"}, CLineCase{"HOME", 0, "HOME\r"},
                                           CLineCase{"POS=", 0, "POS=\r"}, CLineCase{"POS=", 120, "POS=120\r"},
                                           CLineCase{"DOWN=", -5, "DOWN=-5\r"},
                                           CLineCase{"DOWN=", -2147483647 - 1, "DOWN=-2147483648\r"},
                                           CLineCase{"STD=", 10, "STD=10\r"},
                                           CLineCase{"SET AUX=1", 0, "SET AUX=1\r"}));

struct CReplyCase {
  const char* pszName;
  CSimulatorFaults faults;
  int nResult;
  // Sending stops at the first acknowledgement, so this is 1 for a good first reply and 3 when the
  // tries run out or only the last one succeeds.
  size_t nSends;
};

// Cases show as their names in test output.
void PrintTo(const CReplyCase& c, std::ostream* os) { *os << c.pszName; }

// Takes a plain function pointer, which a lambda without captures converts to, so a table row can
// change one fault and leave the others at their defaults.
CSimulatorFaults Faults(void (*set)(CSimulatorFaults&)) {
  CSimulatorFaults faults;
  set(faults);
  return faults;
}

class AcknowledgementTest : public AutoSamplerOnSimTest, public ::testing::WithParamInterface<CReplyCase> {};

TEST_P(AcknowledgementTest, OnlyTheWholeTextOkColonAcknowledges) {
  ASSERT_TRUE(m_sim.Sampler().SetFaults(GetParam().faults));
  EXPECT_EQ(SendSamplerCommand("HOME", 0, ReregisterCommsObject()), GetParam().nResult);
  EXPECT_EQ(Sent(), std::vector<std::string>(GetParam().nSends, "HOME"));
}

// The explicit lengths matter: "OK:\0junk" is 3 + 1 + 4 = 8 characters, and without the 8 the
// string would end at the NUL and become a valid "OK:".
INSTANTIATE_TEST_SUITE_P(
    Replies, AcknowledgementTest,
    ::testing::Values(CReplyCase{"Ok", CSimulatorFaults(), 1, 1},
                      CReplyCase{"LowerCase", Faults([](CSimulatorFaults& f) { f.m_bLowerCase = true; }), 0, 3},
                      CReplyCase{"Garbled", Faults([](CSimulatorFaults& f) { f.m_bGarble = true; }), 0, 3},
                      CReplyCase{"NoColon", Faults([](CSimulatorFaults& f) { f.m_sErrorReply = "OK"; }), 0, 3},
                      CReplyCase{"BlankAfterColon", Faults([](CSimulatorFaults& f) { f.m_sErrorReply = "OK: "; }), 0,
                                 3},
                      // "OK:" and then a NUL: the reply is more than "OK:", whatever a C string says.
                      CReplyCase{"NulAfterTheColon",
                                 Faults([](CSimulatorFaults& f) { f.m_sErrorReply = std::string("OK:\0junk", 8); }), 0,
                                 3},
                      CReplyCase{"NulAlone", Faults([](CSimulatorFaults& f) { f.m_sErrorReply = std::string("OK:\0", 4); }),
                                 0, 3},
                      CReplyCase{"Numbered", Faults([](CSimulatorFaults& f) { f.m_bNumberReplies = true; }), 0, 3},
                      CReplyCase{"OnlyTheThirdSend", Faults([](CSimulatorFaults& f) { f.m_nAnswerNth = 3; }), 1, 3}),
    [](const auto& tpi) { return std::string(tpi.param.pszName); });

TEST_F(AutoSamplerOnSimTest, WithThePortClosedTheThreeSendsFailAtOnce) {
  ASSERT_EQ(m_pSampler->CloseDownComms(), 1);
  const DWORD dwStart = timeGetTime();
  EXPECT_EQ(SendSamplerCommand("HOME", 0, ReregisterCommsObject()), 0);
  // Unsigned subtraction keeps the elapsed time right even if the millisecond count wraps in
  // between.
  EXPECT_LT(timeGetTime() - dwStart, 100U);
  // The pulse still waits its second; nothing reaches the sampler, and neither reports success.
  EXPECT_EQ(m_pSampler->StartMethod(), 0);
  EXPECT_GE(timeGetTime() - dwStart, 1000U);
  EXPECT_EQ(m_pSampler->StopMethod(), 0);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(AutoSamplerOnSimTest, PulseAndStopReportZeroWhenNothingIsAcknowledged) {
  CSimulatorFaults faults;
  faults.m_sErrorReply = "ERR:X";
  ASSERT_TRUE(m_sim.Sampler().SetFaults(faults));
  EXPECT_EQ(m_pSampler->StartMethod(), 0);
  EXPECT_EQ(m_pSampler->StopMethod(), 0);
  // The reset still follows a refused set, three sends each.
  std::vector<std::string> expected(3, "SET AUX=1");
  expected.insert(expected.end(), 3, "RES AUX=1");
  expected.insert(expected.end(), 3, "HOME");
  EXPECT_EQ(Sent(), expected);
}

TEST_F(AutoSamplerOnSimTest, AFaultOnSetAuxSkipsTheWaitAndTheReset) {
  CSimulatorFaults faults;
  faults.m_bSilent = true;
  ASSERT_TRUE(m_sim.Sampler().SetFaults(faults));
  bool bRaised = false;
  // The exception arrives as a pointer that the handler must release with Delete; the flag makes
  // the test fail if nothing is thrown.
  try {
    m_pSampler->StartMethod();
  } catch (CCommunicationsException* pException) {
    bRaised = true;
    pException->Delete();
  }
  EXPECT_TRUE(bRaised);
  // Silence differs from a wrong reply: four lines go out and then the exception leaves
  // StartMethod, so no RES AUX=1 follows.
  EXPECT_EQ(Sent(), std::vector<std::string>(4, "SET AUX=1"));
}

}  // namespace
