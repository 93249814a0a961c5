// The oven and GC system bases: their defaults, and the GC system's user-interface handle.

#include <gtest/gtest.h>

#include "InletTestDevices.h"

namespace {

TEST(COvenTest, TheDefaultsAnswerTheirConstants) {
  CTestOven oven;
  // The base reference makes these calls use COven's own declarations, while virtual dispatch
  // still applies.
  COven& base = oven;
  EXPECT_EQ(base.InitialiseComms(), 1);
  EXPECT_EQ(base.Initialise(), 1);
  EXPECT_EQ(base.CloseDownComms(), 1);
  EXPECT_EQ(base.GenericOp(0, 0), 1);
  // A second, unlike pair of arguments shows that the answer does not depend on them.
  EXPECT_EQ(base.GenericOp(0x8000, 99), 1);
  CGenericExpRecord record;
  EXPECT_EQ(base.WriteExpRecord(&record, "text"), 0);
  // The default answers 0 and must leave the record's text empty.
  EXPECT_STREQ(record.GetText(), "");
}

TEST(CGCSystemTest, TheDefaultsAnswerTheirConstants) {
  CTestGCSystem system;
  CGCSystem& base = system;
  EXPECT_EQ(base.InitialiseComms(), 1);
  EXPECT_EQ(base.Initialise(), 1);
  EXPECT_EQ(base.CloseDownComms(), 1);
  EXPECT_EQ(base.GenericOp(0, 0), 1);
  EXPECT_EQ(base.GenericOp(3, -3), 1);
  // The record starts with empty text, so any text found after the call would have come from the
  // default.
  CGenericExpRecord record;
  EXPECT_EQ(base.WriteExpRecord(&record, "text"), 0);
  EXPECT_STREQ(record.GetText(), "");
}

TEST(CGCSystemTest, SetUserInterfaceWindowKeepsTheLastHandle) {
  CTestGCSystem system;
  // The handle must start out null, so that it can be told apart from one that was set.
  EXPECT_EQ(system.UserInterfaceWindow(), nullptr);
  system.SetUserInterfaceWindow(TestHandle(0x20));
  EXPECT_EQ(system.UserInterfaceWindow(), TestHandle(0x20));
}

}  // namespace
