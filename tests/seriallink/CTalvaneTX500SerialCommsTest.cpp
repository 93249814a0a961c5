// The link over a real pseudo-terminal against the simulated sampler: port state, the exchange
// with its drain and four attempts, and the fault road (message, then exception).

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "LinkTestSupport.h"
#include "platform/hostsupport/CCommunicationsException.h"
#include "seriallink/CommsState.h"
#include "support/SamplerOnPty.h"

namespace {

using namespace std::chrono_literals;

// Drives one link through opening, exchanging and closing, and judges it from both ends: by its
// return values, status and exceptions, and by the lines the simulated sampler received and the
// messages that were shown. The fixture takes a link for its window from the registry; each test
// sets the sampler's faults, opens the port if it needs one, and then sends. The link belongs to
// the registry, not to the fixture, and its status and change flag are shared beyond one link
// object, so the registry is reset after each test.
constexpr DWORD kShortTimeoutMs = 300;

class SerialLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_sampler.Sampler().IsRunning());
    m_pLink = GetSerialComms(m_window.m_hWnd);
    ASSERT_NE(m_pLink, nullptr);
    // The module waits 4 s for a line; the tests give the port a shorter time-out where they
    // wait on purpose (one test keeps the real one).
    m_pLink->SetTimeout(kShortTimeoutMs);
  }
  // Runs before the fixture's members are destroyed, so the registry is emptied while the window
  // and the pseudo-terminal still exist.
  void TearDown() override { ResetLinkRegistry(); }

  // Passes on the link's result: 1 for an answer, 0 with the port closed. A failed exchange leaves
  // by an exception pointer, which the calling test must catch and Delete.
  int Exchange(const char* pszCommand, CString& strReply) {
    CString strCommand(pszCommand);
    return m_pLink->SendAndReceiveAS(strCommand, strReply);
  }

  CSamplerOnPty m_sampler;
  CTestHostWindow m_window;
  CTalvaneTX500SerialComms* m_pLink = nullptr;
};

TEST_F(SerialLinkTest, OpensClosesAndKeepsTheClassWideStatus) {
  EXPECT_EQ(m_pLink->GetCommsStatus(), 0);
  ASSERT_EQ(m_pLink->StartSamplerComms(), 1);
  EXPECT_EQ(m_pLink->GetCommsStatus(), 1);
  EXPECT_EQ(s_bCommsChanged, 1);
  EXPECT_EQ(m_pLink->StartSamplerComms(), 1) << "already open";
  EXPECT_EQ(m_pLink->StopSamplerComms(), 1);
  EXPECT_EQ(m_pLink->GetCommsStatus(), 0);
  EXPECT_EQ(m_pLink->StopSamplerComms(), 1) << "already closed";
  EXPECT_EQ(s_bCommsChanged, 1) << "never cleared";
}

TEST_F(SerialLinkTest, AFailedOpenLeavesTheFlagAndTheStatusAlone) {
  m_sampler.WritePort(m_sampler.Folder() + "/no-such-device");
  // The flag is compared with its earlier value, not with 0, because it is never cleared and a
  // previous test in the same process may have left it at 1.
  const int nChangedBefore = s_bCommsChanged;
  EXPECT_EQ(m_pLink->StartSamplerComms(), 0);
  EXPECT_EQ(m_pLink->GetCommsStatus(), 0);
  EXPECT_EQ(s_bCommsChanged, nChangedBefore);
  EXPECT_NE(std::string(m_pLink->GetLastFailure()).find("no-such-device"), std::string::npos);
}

TEST_F(SerialLinkTest, ALineOutAndItsAnswerBack) {
  ASSERT_EQ(m_pLink->StartSamplerComms(), 1);
  CString strReply;
  EXPECT_EQ(Exchange("HOME\r", strReply), 1);
  EXPECT_STREQ(strReply, "OK:");
  EXPECT_EQ(m_sampler.Sampler().GetReceivedLines(), std::vector<std::string>{"HOME"});
}

TEST_F(SerialLinkTest, WithThePortClosedNothingIsWrittenAndTheReplyStays) {
  CString strReply("untouched");
  EXPECT_EQ(Exchange("HOME\r", strReply), 0);
  EXPECT_STREQ(strReply, "untouched");
  CString strLine("HOME\r");
  EXPECT_EQ(m_pLink->WriteStringToAS(strLine), 0);
  // Gives a line written by mistake time to reach the sampler, so that the empty list below means
  // something.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(m_sampler.Sampler().GetReceivedLines().empty());
  EXPECT_TRUE(m_sampler.Messages().empty());
}

// The last permitted attempt still counts as success. Three sends go unanswered at 300 ms each, so
// the reply comes after about 900 ms, and no fault message may be shown.
TEST_F(SerialLinkTest, ASamplerThatAnswersOnlyTheFourthSendGivesOneAfterFourLines) {
  CSimulatorFaults faults;
  faults.m_nAnswerNth = 4;
  ASSERT_TRUE(m_sampler.Sampler().SetFaults(faults));
  ASSERT_EQ(m_pLink->StartSamplerComms(), 1);
  CString strReply;
  EXPECT_EQ(Exchange("TRAY=40\r", strReply), 1);
  EXPECT_STREQ(strReply, "OK:");
  EXPECT_EQ(m_sampler.Sampler().GetReceivedLines(), std::vector<std::string>(4, "TRAY=40"));
  EXPECT_TRUE(m_sampler.Messages().empty());
}

TEST_F(SerialLinkTest, AnErrorAnswerIsStillAnAnswer) {
  CSimulatorFaults faults;
  faults.m_sErrorReply = "ERR:BUSY";
  ASSERT_TRUE(m_sampler.Sampler().SetFaults(faults));
  ASSERT_EQ(m_pLink->StartSamplerComms(), 1);
  CString strReply;
  EXPECT_EQ(Exchange("HOME\r", strReply), 1);
  EXPECT_STREQ(strReply, "ERR:BUSY");
  // One line received shows that an error text does not trigger a resend; only silence does.
  EXPECT_EQ(m_sampler.Sampler().GetReceivedLines().size(), 1U);
}

void ExpectOneFaultMessage(CSamplerOnPty& sampler) {
  const std::vector<CShownMessage> messages = sampler.Messages();
  // Must stop here on a wrong count, since messages[0] is read next. ASSERT leaves only this
  // helper, not the test that called it.
  ASSERT_EQ(messages.size(), 1U);
  EXPECT_EQ(messages[0].strText, kCommsFaultMessage);
  EXPECT_EQ(messages[0].nFlags, 48U);
}

// With the short time-out the four waits take about 1.2 s. The reply must keep its old text, so a
// caller cannot mistake a failed exchange for an answer.
TEST_F(SerialLinkTest, ASilentSamplerGetsFourWritesOneMessageThenTheException) {
  CSimulatorFaults faults;
  faults.m_bSilent = true;
  ASSERT_TRUE(m_sampler.Sampler().SetFaults(faults));
  ASSERT_EQ(m_pLink->StartSamplerComms(), 1);
  CString strReply("before");
  const long nExceptionsBefore = AfxGetLiveExceptionCount();
  try {
    Exchange("HOME\r", strReply);
    FAIL() << "no exception";
  } catch (CCommunicationsException* pException) {
    EXPECT_STREQ(pException->GetText(), kCommsFailureText);
    pException->Delete();
  }
  // The count returns to its starting value only if the exchange left no other exception object
  // behind besides the one deleted above.
  EXPECT_EQ(AfxGetLiveExceptionCount(), nExceptionsBefore);
  EXPECT_STREQ(strReply, "before");
  std::this_thread::sleep_for(100ms);  // a fifth line would have arrived by now
  EXPECT_EQ(m_sampler.Sampler().GetReceivedLines(), std::vector<std::string>(4, "HOME"));
  ExpectOneFaultMessage(m_sampler);
  EXPECT_EQ(m_pLink->GetCommsStatus(), 1) << "the port stays open";
}

TEST_F(SerialLinkTest, ADeviceThatVanishesMidExchangeReachesTheCallerAsAUserException) {
  CSimulatorFaults faults;
  faults.m_bSilent = true;
  ASSERT_TRUE(m_sampler.Sampler().SetFaults(faults));
  // Longer than the 2500 ms limit checked below, so an exchange that sat out even one time-out
  // would fail the test.
  m_pLink->SetTimeout(3000);
  ASSERT_EQ(m_pLink->StartSamplerComms(), 1);
  // Waits until the command has arrived before hanging up, so the device disappears while the link
  // is waiting for the reply and not before the write.
  std::thread unplug([this] {
    m_sampler.Sampler().WaitForReceivedLines(1, 2000);
    m_sampler.Sampler().HangUp();
  });
  CString strReply;
  const auto start = std::chrono::steady_clock::now();
  bool bCommsException = false;
  bool bUserException = false;
  try {
    Exchange("HOME\r", strReply);
  } catch (CCommunicationsException* pException) {
    bCommsException = true;
    pException->Delete();
  } catch (CUserException* pException) {
    bUserException = true;
    pException->Delete();
  }
  // A std::thread must be joined before it is destroyed, or the program terminates.
  unplug.join();
  EXPECT_FALSE(bCommsException);
  EXPECT_TRUE(bUserException);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << "found at once, not after the time-out";
  ExpectOneFaultMessage(m_sampler);
}

TEST_F(SerialLinkTest, CharactersThatArrivedBeforeTheCommandAreNeverItsAnswer) {
  CSimulatorFaults faults;
  faults.m_bNumberReplies = true;
  ASSERT_TRUE(m_sampler.Sampler().SetFaults(faults));
  ASSERT_EQ(m_pLink->StartSamplerComms(), 1);
  m_sampler.Sampler().InjectBytes("OK:999\rOK:998\r");
  // Lets the stale lines reach the port before the exchange starts; arriving later, they would
  // miss the drain. The sampler numbers its own replies, so "OK:1" can only be the answer to this
  // command.
  std::this_thread::sleep_for(50ms);
  CString strReply;
  ASSERT_EQ(Exchange("HOME\r", strReply), 1);
  EXPECT_STREQ(strReply, "OK:1");
}

TEST_F(SerialLinkTest, TheDrainEndsOnALineThatNeverFallsSilent) {
  CSimulatorFaults faults;
  faults.m_bBabble = true;
  ASSERT_TRUE(m_sampler.Sampler().SetFaults(faults));
  ASSERT_EQ(m_pLink->StartSamplerComms(), 1);
  // A flood on top of the babble: the line is never empty when the drain looks.
  m_sampler.Sampler().InjectBytes(std::string(1 << 20, 'x'));
  std::this_thread::sleep_for(50ms);
  CString strReply;
  // Either outcome is accepted, because babble may be read as a reply or the exchange may fail.
  // What matters is that the drain gives up and the command is written.
  try {
    Exchange("HOME\r", strReply);
  } catch (CException* pException) {
    pException->Delete();
  }
  EXPECT_TRUE(m_sampler.Sampler().WaitForReceivedLines(1, 1000)) << "the first send went out";
  EXPECT_EQ(m_sampler.Sampler().GetReceivedLines().front(), "HOME");
}

TEST_F(SerialLinkTest, ANewLinkMarksThePortClosedAndDeletingAnOpenLinkClosesIt) {
  ASSERT_EQ(m_pLink->StartSamplerComms(), 1);
  DeleteCommsObjects();
  // The fixture's m_pLink is no longer valid after the deletion, so the rest of the test uses the
  // new link. The status is class-wide and stood at 1, so reading 0 shows that building a link
  // resets it.
  CTalvaneTX500SerialComms* pNew = ReregisterCommsObject();
  ASSERT_NE(pNew, nullptr);
  EXPECT_EQ(pNew->GetCommsStatus(), 0);
  // The old port was closed by its destructor: the new link can take the device.
  pNew->SetTimeout(kShortTimeoutMs);
  EXPECT_EQ(pNew->StartSamplerComms(), 1) << pNew->GetLastFailure().GetString();
  CString strReply;
  CString strCommand("HOME\r");
  EXPECT_EQ(pNew->SendAndReceiveAS(strCommand, strReply), 1);
}

TEST_F(SerialLinkTest, TwoLinesWrittenAtOnceNeverInterleave) {
  ASSERT_EQ(m_pLink->StartSamplerComms(), 1);
  constexpr int kLinesEach = 40;
  auto Writer = [this](const char* pszLine) {
    for (int i = 0; i < kLinesEach; ++i) {
      CString strLine(pszLine);
      m_pLink->WriteStringToAS(strLine);
    }
  };
  std::thread a(Writer, "TRAY=60\r");
  std::thread b(Writer, "DOWN=-5\r");
  a.join();
  b.join();
  // Two writers of 40 lines make 80. Waiting for the full number also catches merged lines, which
  // would lower the count, while the loop catches mixed bytes.
  ASSERT_TRUE(m_sampler.Sampler().WaitForReceivedLines(2 * kLinesEach, 3000));
  for (const std::string& strLine : m_sampler.Sampler().GetReceivedLines()) {
    EXPECT_TRUE(strLine == "TRAY=60" || strLine == "DOWN=-5") << strLine;
  }
}

TEST_F(SerialLinkTest, TheConstructorStoresTheLineSettingsUnderItsKey) {
  EXPECT_STREQ(m_pLink->GetRegistryKey(), "Inlets\\InletKernel\\Trevora");
  EXPECT_EQ(m_pLink->GetBaudRate(), 9600U);
  EXPECT_EQ(m_pLink->GetEndOfDataChar(), '\r');
  EXPECT_EQ(m_pLink->GetNumberOfStopBits(), 0);
  std::ifstream file(m_sampler.Folder() + "/registry.toml");
  std::string strText((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_NE(strText.find("BaudRate = 9600"), std::string::npos) << strText;
  // The file holds 4000 although SetUp has since set 300 ms, so the constructor stores the default
  // and SetTimeout changes only the live link.
  EXPECT_NE(strText.find("Timeout = 4000"), std::string::npos) << strText;
  EXPECT_NE(strText.find("Port = "), std::string::npos) << "the user's Port survives: " << strText;
}

}  // namespace
