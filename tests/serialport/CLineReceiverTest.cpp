// The line reader on its own: taking a line straight from what was just read gives the same
// lines, and leaves the same characters held, as taking them in first and cutting them after.
#include "platform/serialport/CLineReceiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/serialport/SerialDeadline.h"

namespace {

constexpr size_t kMaxLine = 8;

struct CChunkCase {
  const char* pszName;
  std::vector<std::string> chunks;  // read one after another, a line taken after each
};

// Every line the receiver gives, chunk by chunk, and what it holds at the end.
std::vector<std::string> LinesOf(const CChunkCase& c, bool bInOneStep, std::string& strHeld) {
  CLineReceiver receiver(kMaxLine, '\r');
  std::vector<std::string> lines;
  for (const std::string& strChunk : c.chunks) {
    std::string line;
    const bool bTaken = bInOneStep ? receiver.AbsorbAndTakeLine(strChunk.data(), strChunk.size(), '\r', line)
                                   : (receiver.Absorb(strChunk.data(), strChunk.size(), '\r'),
                                      receiver.TakeLine(line, '\r'));
    lines.push_back(bTaken ? line : "<none>");
  }
  strHeld = receiver.TakeAll();
  return lines;
}

class LineReceiverChunkTest : public ::testing::TestWithParam<CChunkCase> {};

TEST_P(LineReceiverChunkTest, OneStepTakesWhatAbsorbThenTakeLineTakes) {
  std::string strHeldSlow;
  std::string strHeldFast;
  const std::vector<std::string> slow = LinesOf(GetParam(), false, strHeldSlow);
  const std::vector<std::string> fast = LinesOf(GetParam(), true, strHeldFast);
  EXPECT_EQ(fast, slow);
  EXPECT_EQ(strHeldFast, strHeldSlow);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReceiverChunkTest,
    ::testing::Values(CChunkCase{"OneWholeLine", {"OK:\r", "OK:\r"}},
                      CChunkCase{"EmptyLine", {"\r", "OK:\r"}},
                      CChunkCase{"TwoLinesInOneRead", {"OK:\rLATE\r", "NEXT\r"}},
                      CChunkCase{"ALineInParts", {"O", "K:\r", "PART"}},
                      CChunkCase{"HeldPartThenAWholeLine", {"OLD", "\rOK:\r"}},
                      CChunkCase{"NoEndYet", {"OK:", "MORE"}},
                      CChunkCase{"AtTheLimit", {"12345678\r", "123456789\r", "OK:\r"}},
                      CChunkCase{"OverLongInParts", {"1234567", "89ABC\r", "OK:\r"}},
                      CChunkCase{"EndInTheMiddle", {"A\rB", "C\r"}}),
    [](const ::testing::TestParamInfo<CChunkCase>& param) { return std::string(param.param.pszName); });

TEST(LineReceiverTest, TheWholeLineIsTakenAndNothingIsHeld) {
  CLineReceiver receiver(kMaxLine, '\r');
  std::string line;
  ASSERT_TRUE(receiver.AbsorbAndTakeLine("OK:\r", 4, '\r', line));
  EXPECT_EQ(line, "OK:");
  EXPECT_EQ(receiver.Unread(), 0U);
}

TEST(SerialDeadlineTest, ADeferredDeadlineStartsAtItsFirstQuestionWithAllOfItLeft) {
  const CSerialDeadline deadline(250, CSerialDeadline::Deferred{});
  EXPECT_EQ(deadline.RemainingMilliseconds(), 250);
  EXPECT_FALSE(deadline.Passed());
  EXPECT_LE(deadline.RemainingMilliseconds(), 250);
  const CSerialDeadline none(0, CSerialDeadline::Deferred{});
  EXPECT_EQ(none.RemainingMilliseconds(), 0);
  EXPECT_TRUE(none.Passed());
}

}  // namespace
