// The pump base: its defaults, the two operations that deliberately forward nothing, the
// stop-on-exit flag and the user-interface handle.

#include <gtest/gtest.h>

#include "InletTestDevices.h"

namespace {

TEST(CPumpTest, TheDefaultsAnswerTheirConstants) {
  CTestPump pump;
  CPump& base = pump;
  EXPECT_EQ(base.InitialiseComms(), 1);
  EXPECT_EQ(base.Initialise(), 1);
  EXPECT_EQ(base.CloseDownComms(), 1);
  EXPECT_EQ(base.GenericOp(0, 0), 1);
  // The largest 32-bit value and a negative number get the same answer as two zeros, so the
  // default looks at neither argument.
  EXPECT_EQ(base.GenericOp(0xFFFFFFFF, -5), 1);
  EXPECT_EQ(base.LoadMethod("Gradient 1"), 1);
  EXPECT_EQ(base.LoadMethod("Gradient 1", CString("second")), 1);
  EXPECT_EQ(base.SendRemoteStart(), 0);
  CGenericExpRecord record;
  EXPECT_EQ(base.WriteExpRecord(&record, "text"), 0);
  EXPECT_EQ(base.WriteExpRecord(&record, "text", CString("third"), eStandardRun), 0);
  EXPECT_STREQ(record.GetText(), "");
  base.InitialiseRawDataManager(nullptr);
}

TEST(CPumpTest, TheTwoStringLoadMethodAndFourArgumentWriteExpRecordForwardNothing) {
  // This pump answers 0 and 1 where the base answers 1 and 0. A forwarded call would therefore
  // show in the answer as well as in the counters.
  COppositePump pump;
  CPump& base = pump;
  CGenericExpRecord record;
  EXPECT_EQ(base.LoadMethod("Gradient 1"), 0) << "the derived pump's own answer";
  EXPECT_EQ(base.WriteExpRecord(&record, "text"), 1) << "the derived pump's own answer";
  // The two calls above went to the derived pump, so the counters are cleared before the calls
  // that must not reach it.
  pump.m_nLoadCalls = 0;
  pump.m_nWriteCalls = 0;

  EXPECT_EQ(base.LoadMethod("Gradient 1", CString("second")), 1);
  EXPECT_EQ(base.WriteExpRecord(&record, "text", CString("third"), eSampleRun), 0);
  EXPECT_EQ(pump.m_nLoadCalls, 0);
  EXPECT_EQ(pump.m_nWriteCalls, 0);
}

TEST(CPumpTest, PumpStopOnExitIsReadAndSetThroughItsReference) {
  CTestPump pump;
  EXPECT_EQ(pump.PumpStopOnExit(), 0);
  // The reference is kept and written through, and the change must appear both in a later call and
  // in the member itself. A getter returning a copy would not even bind here.
  int& nFlag = pump.PumpStopOnExit();
  nFlag = 1;
  EXPECT_EQ(pump.PumpStopOnExit(), 1);
  EXPECT_EQ(pump.StopOnExitMember(), 1);
  EXPECT_EQ(&pump.PumpStopOnExit(), &nFlag);
}

TEST(CPumpTest, SetUserInterfaceWindowKeepsTheLastHandle) {
  CTestPump pump;
  EXPECT_EQ(pump.UserInterfaceWindow(), nullptr);
  pump.SetUserInterfaceWindow(TestHandle(0x10));
  EXPECT_EQ(pump.UserInterfaceWindow(), TestHandle(0x10));
  // Null is stored like any other handle, so it clears the earlier one and is not ignored.
  pump.SetUserInterfaceWindow(nullptr);
  EXPECT_EQ(pump.UserInterfaceWindow(), nullptr);
}

}  // namespace
