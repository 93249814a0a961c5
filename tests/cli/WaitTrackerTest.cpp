// When the program shows a wait: after the command that the module then waits for, once the
// sampler has acknowledged it or the module has given up on it.

#include "cli/WaitTracker.h"

#include <gtest/gtest.h>

// The first two SetMethod numbers come back as the rinse and down waits, 10 and 5 seconds; the
// pulse's 1 second is not taken from them. HOME is acknowledged too but has no wait, so a reply
// alone is not enough.
TEST(WaitTrackerTest, EachWaitFollowsItsAcknowledgedCommand) {
  CWaitTracker tracker;
  tracker.SetMethod(10, 5, true);
  tracker.OnWritten("HOME\r");
  EXPECT_FALSE(tracker.OnReply("OK:"));
  tracker.OnWritten("RINSE\r");
  const auto rinse = tracker.OnReply("OK:");
  ASSERT_TRUE(rinse);
  EXPECT_EQ(rinse->m_strReason, "rinse");
  EXPECT_EQ(rinse->m_nSeconds, 10);
  tracker.OnWritten("DOWN=50\r");
  const auto down = tracker.OnReply("OK:");
  ASSERT_TRUE(down);
  EXPECT_EQ(down->m_strReason, "down");
  EXPECT_EQ(down->m_nSeconds, 5);
  tracker.OnWritten("SET AUX=1\r");
  const auto pulse = tracker.OnReply("OK:");
  ASSERT_TRUE(pulse);
  EXPECT_EQ(pulse->m_strReason, "pulse");
  EXPECT_EQ(pulse->m_nSeconds, 1);
}

// The count runs across resends of the same command. Lowercase "ok:" is no acknowledgement, so it
// counts as the second refusal, and the third reply starts the 5 second wait.
TEST(WaitTrackerTest, AnUnacknowledgedCommandWaitsAfterItsThirdReply) {
  CWaitTracker tracker;
  tracker.SetMethod(10, 5, true);
  tracker.OnWritten("DOWN=50\r");
  EXPECT_FALSE(tracker.OnReply("ERR:RANGE"));
  tracker.OnWritten("DOWN=50\r");
  EXPECT_FALSE(tracker.OnReply("ok:"));
  tracker.OnWritten("DOWN=50\r");
  const auto down = tracker.OnReply("ERR:RANGE");
  ASSERT_TRUE(down) << "the module waits after the third refusal all the same";
  EXPECT_EQ(down->m_nSeconds, 5);
}

// The third SetMethod argument is false here, which cancels the rinse wait despite its 10 seconds.
// The pulse wait needs no method, so it still starts after ClearMethod.
TEST(WaitTrackerTest, ARinseThatVisitsNoVialDoesNotWait) {
  CWaitTracker tracker;
  tracker.SetMethod(10, 5, false);
  tracker.OnWritten("RINSE\r");
  EXPECT_FALSE(tracker.OnReply("OK:"));
  tracker.ClearMethod();
  tracker.OnWritten("SET AUX=1\r");
  EXPECT_TRUE(tracker.OnReply("OK:"));
}

// The first OK: uses up the pending command, so a repeated reply finds nothing to wait for.
TEST(WaitTrackerTest, ALateReplyAfterTheCommandEndedStartsNothing) {
  CWaitTracker tracker;
  tracker.SetMethod(10, 5, true);
  tracker.OnWritten("RINSE\r");
  EXPECT_TRUE(tracker.OnReply("OK:"));
  EXPECT_FALSE(tracker.OnReply("OK:"));
}
