// What the host reads off the wire while the module's call blocks: which send of a command this
// is, when it is acknowledged or refused, the wait after it, and what may be left set.

#include "host/CommandTracker.h"

#include <gtest/gtest.h>

#include "host/HostInterruption.h"

// Plays the link's part by hand, with no port or sampler: OnWritten takes a line as it goes out
// and returns which send it is, and OnReply judges the answer and hands back the wait that
// follows, if there is one. SetMethod comes first where a wait depends on the method. What may be
// left set builds up over the exchanges and is read with GetHazards.
TEST(CommandTrackerTest, EachWaitFollowsItsAcknowledgedCommand) {
  CCommandTracker tracker;
  // The rinse wait is 10 s and the down wait 5 s; the last argument says whether the rinse visits
  // a vial.
  tracker.SetMethod(10, 5, true);
  tracker.OnWritten("HOME\r");
  EXPECT_FALSE(tracker.OnReply("OK:").m_wait);
  tracker.OnWritten("RINSE\r");
  const CReplyResult rinse = tracker.OnReply("OK:");
  // An assertion that ends the test, since the next lines dereference the wait.
  ASSERT_TRUE(rinse.m_wait);
  EXPECT_EQ(rinse.m_wait->m_ePhase, EHostPhase::Rinse);
  EXPECT_EQ(rinse.m_wait->m_nSeconds, 10);
  tracker.OnWritten("DOWN=50\r");
  const CReplyResult down = tracker.OnReply("OK:");
  ASSERT_TRUE(down.m_wait);
  EXPECT_EQ(down.m_wait->m_ePhase, EHostPhase::Down);
  EXPECT_EQ(down.m_wait->m_nSeconds, 5);
  tracker.OnWritten("SET AUX=1\r");
  const CReplyResult pulse = tracker.OnReply("OK:");
  ASSERT_TRUE(pulse.m_wait);
  EXPECT_EQ(pulse.m_wait->m_ePhase, EHostPhase::Pulse);
  // The pulse's second comes from neither of the method's numbers, 10 and 5.
  EXPECT_EQ(pulse.m_wait->m_nSeconds, 1);
}

// Replies one and two leave the command open for another send, and the third closes it. The match
// with "OK:" is exact: "ok:" counts towards the three just as "ERR:RANGE" does.
TEST(CommandTrackerTest, TheThirdReplyThatIsNotOkRefusesTheCommandAndNoWaitFollows) {
  CCommandTracker tracker;
  tracker.SetMethod(10, 5, true);
  EXPECT_EQ(tracker.OnWritten("DOWN=50\r"), 1);
  EXPECT_EQ(tracker.OnReply("ERR:RANGE").m_eEnd, ECommandEnd::Open);
  EXPECT_EQ(tracker.OnWritten("DOWN=50\r"), 2);
  EXPECT_EQ(tracker.OnReply("ok:").m_eEnd, ECommandEnd::Open);
  EXPECT_EQ(tracker.OnWritten("DOWN=50\r"), 3);
  const CReplyResult refused = tracker.OnReply("NO:");
  EXPECT_EQ(refused.m_eEnd, ECommandEnd::Refused);
  EXPECT_FALSE(refused.m_wait);
  // The command can still be read after its refusal, without the carriage return it was written
  // with.
  EXPECT_EQ(tracker.GetCommand(), "DOWN=50");
  // The line went out: the probe may be down whatever the sampler said.
  EXPECT_EQ(tracker.GetHazards(), kHazardProbeDown);
}

// Every line written counts: the link's repeats after a time-out and the module's after an
// answer other than "OK:" alike; only a fault's end starts the count anew for the same line.
TEST(CommandTrackerTest, EveryWriteOfTheCommandIsTheNextSend) {
  CCommandTracker tracker;
  EXPECT_EQ(tracker.OnWritten("POS=120\r"), 1);
  EXPECT_EQ(tracker.OnWritten("POS=120\r"), 2);
  EXPECT_EQ(tracker.GetSend(), 2);
  EXPECT_EQ(tracker.OnReply("NO:").m_eEnd, ECommandEnd::Open);
  EXPECT_EQ(tracker.OnWritten("POS=120\r"), 3);
  EXPECT_EQ(tracker.OnReply("NO:").m_eEnd, ECommandEnd::Open);
  EXPECT_EQ(tracker.OnWritten("POS=120\r"), 4);
  // Refusal goes by replies, not by sends: the first send got no answer, so the three "NO:" belong
  // to sends 2, 3 and 4, and the fourth send is the one refused.
  EXPECT_EQ(tracker.OnReply("NO:").m_eEnd, ECommandEnd::Refused);
  EXPECT_EQ(tracker.OnWritten("POS=120\r"), 1) << "a refused command is over";
  EXPECT_EQ(tracker.OnWritten("POS=120\r"), 2);
  tracker.EndCommand();
  EXPECT_EQ(tracker.OnWritten("POS=120\r"), 1) << "a command a fault ended is over";
}

// The link takes an empty line for no answer and writes the command again: it is none of the
// module's three replies, however many come.
TEST(CommandTrackerTest, AnEmptyLineIsNoReply) {
  CCommandTracker tracker;
  tracker.SetMethod(10, 5, true);
  // Four rounds, one more than the three replies that would refuse the command, so an empty line
  // counted as a reply would show here.
  for (int nSend = 1; nSend <= 4; ++nSend) {
    EXPECT_EQ(tracker.OnWritten("DOWN=50\r"), nSend);
    EXPECT_EQ(tracker.OnReply("").m_eEnd, ECommandEnd::Open);
  }
  EXPECT_EQ(tracker.OnWritten("DOWN=50\r"), 5);
  const CReplyResult down = tracker.OnReply("OK:");
  EXPECT_EQ(down.m_eEnd, ECommandEnd::Acknowledged);
  ASSERT_TRUE(down.m_wait);
  EXPECT_EQ(down.m_wait->m_nSeconds, 5);
}

// The same 10 s rinse as in the first test, but with the last argument false its acknowledgement
// brings no wait.
TEST(CommandTrackerTest, ARinseThatVisitsNoVialDoesNotWait) {
  CCommandTracker tracker;
  tracker.SetMethod(10, 5, false);
  tracker.OnWritten("RINSE\r");
  EXPECT_FALSE(tracker.OnReply("OK:").m_wait);
  // With the method gone the pulse still has its wait, so that wait does not hang on SetMethod.
  tracker.ClearMethod();
  tracker.OnWritten("SET AUX=1\r");
  EXPECT_TRUE(tracker.OnReply("OK:").m_wait);
}

// The first "OK:" closes the command, so the second has nothing to answer. Taken for an
// acknowledgement, it would start the 10 s rinse wait a second time.
TEST(CommandTrackerTest, ALateReplyAfterTheCommandEndedIsStray) {
  CCommandTracker tracker;
  tracker.SetMethod(10, 5, true);
  tracker.OnWritten("RINSE\r");
  EXPECT_EQ(tracker.OnReply("OK:").m_eEnd, ECommandEnd::Acknowledged);
  const CReplyResult late = tracker.OnReply("OK:");
  EXPECT_EQ(late.m_eEnd, ECommandEnd::Stray);
  EXPECT_FALSE(late.m_wait);
}

// One row of the hazard table: the exchanges run in order on a fresh tracker, lines are given
// without their carriage return, and an empty answer means that none has come yet.
struct CHazardCase {
  const char* pszName;
  std::vector<std::pair<const char*, const char*>> exchanges;  // line, answer
  unsigned uHazards;
};

void PrintTo(const CHazardCase& hazardCase, std::ostream* pStream) { *pStream << hazardCase.pszName; }

class CommandTrackerHazardTest : public ::testing::TestWithParam<CHazardCase> {};

TEST_P(CommandTrackerHazardTest, LeavesWhatMayBeSet) {
  CCommandTracker tracker;
  for (const auto& [pszLine, pszAnswer] : GetParam().exchanges) {
    tracker.OnWritten(std::string(pszLine) + "\r");
    // OnReply is left out altogether here, which is not the same as handing it an empty line.
    if (*pszAnswer != '\0') {
      tracker.OnReply(pszAnswer);
    }
  }
  EXPECT_EQ(tracker.GetHazards(), GetParam().uHazards);
}

// A hazard is set when the line is written and cleared when the undoing command is acknowledged:
// "SET AUX=1" counts before any answer, and "RES AUX=1" answered "NO:" leaves the output set. In
// the last row neither UP nor HOME stops the pump, so its flag from RINSE stays, and DOWN=50 adds
// the probe's.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandTrackerHazardTest,
    ::testing::Values(
        CHazardCase{"OutputSetBeforeItsAnswer", {{"SET AUX=1", ""}}, kHazardOutputSet},
        CHazardCase{"OutputResetAcknowledged", {{"SET AUX=1", "OK:"}, {"RES AUX=1", "OK:"}}, 0U},
        CHazardCase{"OutputResetRefusedOnce", {{"SET AUX=1", "OK:"}, {"RES AUX=1", "NO:"}}, kHazardOutputSet},
        CHazardCase{"RinseRunning", {{"RINSE", "OK:"}}, kHazardPumpRunning},
        CHazardCase{"RinseStopped", {{"RINSE", "OK:"}, {"PUMP OFF", "OK:"}}, 0U},
        CHazardCase{"ProbeDownThenHome", {{"DOWN=50", "OK:"}, {"HOME", "OK:"}}, 0U},
        CHazardCase{"StandardsRinseLeavesThePumpOn",
                    {{"RINSE", "OK:"}, {"UP", "OK:"}, {"HOME", "OK:"}, {"STD=3", "OK:"}, {"DOWN=50", "OK:"}},
                    kHazardPumpRunning | kHazardProbeDown}),
    [](const ::testing::TestParamInfo<CHazardCase>& paramInfo) { return std::string(paramInfo.param.pszName); });

// The line may come with or without its carriage return. PUMP OFF belongs to the rinse and RES
// AUX=1 to the pulse, so the command that ends an action shares its phase.
TEST(CommandTrackerTest, PhasesOfTheCommands) {
  EXPECT_EQ(CCommandTracker::PhaseOf("TRAY=60\r"), EHostPhase::Tray);
  EXPECT_EQ(CCommandTracker::PhaseOf("POS=120"), EHostPhase::Position);
  EXPECT_EQ(CCommandTracker::PhaseOf("PUMP OFF"), EHostPhase::Rinse);
  EXPECT_EQ(CCommandTracker::PhaseOf("STD=3"), EHostPhase::Standard);
  EXPECT_EQ(CCommandTracker::PhaseOf("RES AUX=1"), EHostPhase::Pulse);
  EXPECT_EQ(CCommandTracker::PhaseOf("HOME"), EHostPhase::Home);
}
