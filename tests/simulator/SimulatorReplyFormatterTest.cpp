/*
 * Checks how FormatSamplerAnswer turns a plain reply into the bytes sent, one row for each fault
 * or mix of faults. A row's function switches faults on in a fresh CSimulatorFaults, and the
 * result must equal the expected bytes, line end included. NumberSamplerReply, the numbering step,
 * is also tested alone.
 */
#include "simulator/SimulatorReplyFormatter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {
struct CFormatCase {
  // Also becomes the test's name through the generator at the end of the table, so it must be
  // unique and hold only letters, digits and underscores.
  const char* m_pszName;
  std::function<void(CSimulatorFaults&)> m_fnSet;
  std::string m_sReply;
  std::uint64_t m_nSequence;
  std::string m_sExpected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CFormatCase& c, std::ostream* pStream) { *pStream << c.m_pszName; }

class SimulatorReplyFormatterTest : public ::testing::TestWithParam<CFormatCase> {};

TEST_P(SimulatorReplyFormatterTest, FormatsAnswer) {
  const CFormatCase& c = GetParam();
  CSimulatorFaults faults;
  c.m_fnSet(faults);
  EXPECT_EQ(FormatSamplerAnswer(c.m_sReply, c.m_nSequence, faults), c.m_sExpected);
}

// The padded length leaves out the line end: 8 gives "OK:" and five X, then "\r", and a length
// below the reply's own cuts nothing. Garbling puts "#" in place of the second byte, or of the
// only one. Noise puts a NUL in front and sets the top bit of the reply's bytes (O, 0x4F, becomes
// 0xCF) but not of the "\r".
INSTANTIATE_TEST_SUITE_P(
    Faults, SimulatorReplyFormatterTest,
    ::testing::Values(
        CFormatCase{"Healthy", [](CSimulatorFaults&) {}, "OK:", 1, "OK:\r"},
        CFormatCase{"HealthyError", [](CSimulatorFaults&) {}, "ERR:RANGE", 1, "ERR:RANGE\r"},
        CFormatCase{"Numbered", [](CSimulatorFaults& f) { f.m_bNumberReplies = true; }, "OK:", 17, "OK:17\r"},
        CFormatCase{"NumberedError", [](CSimulatorFaults& f) { f.m_bNumberReplies = true; }, "ERR:RANGE", 3,
                    "ERR:RANGE:3\r"},
        CFormatCase{"Garbled", [](CSimulatorFaults& f) { f.m_bGarble = true; }, "OK:", 1, "O#:\r"},
        CFormatCase{"GarbledOneByte", [](CSimulatorFaults& f) { f.m_bGarble = true; }, "K", 1, "#\r"},
        CFormatCase{"Lower", [](CSimulatorFaults& f) { f.m_bLowerCase = true; }, "OK:", 1, "ok:\r"},
        CFormatCase{"LowerError", [](CSimulatorFaults& f) { f.m_bLowerCase = true; }, "ERR:NOTRAY", 1, "err:notray\r"},
        CFormatCase{"Long", [](CSimulatorFaults& f) { f.m_nLongAnswer = 8; }, "OK:", 1, "OK:XXXXX\r"},
        CFormatCase{"LongShorterThanReply", [](CSimulatorFaults& f) { f.m_nLongAnswer = 2; }, "OK:", 1, "OK:\r"},
        CFormatCase{"CrLf", [](CSimulatorFaults& f) { f.m_eLineEnd = ESimulatorLineEnd::CRLF; }, "OK:", 1, "OK:\r\n"},
        CFormatCase{"Lf", [](CSimulatorFaults& f) { f.m_eLineEnd = ESimulatorLineEnd::LF; }, "OK:", 1, "OK:\n"},
        CFormatCase{"Noise", [](CSimulatorFaults& f) { f.m_bNoise = true; }, "OK:", 1,
                    std::string("\0\xCF\xCB\xBA\r", 5)},
        // Every fault at once, in the documented order: number, pad, lower, garble, noise, line end.
        CFormatCase{"AllInOrder",
                    [](CSimulatorFaults& f) {
                      f.m_bNumberReplies = true;
                      // Six bytes count the number already added: "OK:4" gets two X, is lowered to
                      // "ok:4xx", and garbled to "o#:4xx".
                      f.m_nLongAnswer = 6;
                      f.m_bLowerCase = true;
                      f.m_bGarble = true;
                      f.m_eLineEnd = ESimulatorLineEnd::CRLF;
                    },
                    "OK:", 4, "o#:4xx\r\n"}),
    [](const ::testing::TestParamInfo<CFormatCase>& paramInfo) { return std::string(paramInfo.param.m_pszName); });

// What counts is a colon at the end: "ERR:RANGE" in the table above has one inside and still gets
// another before its number.
TEST(SimulatorReplyFormatter, NumberingAddsAColonOnlyWhenMissing) {
  EXPECT_EQ(NumberSamplerReply("OK:", 9), "OK:9");
  EXPECT_EQ(NumberSamplerReply("BUSY", 12), "BUSY:12");
  EXPECT_EQ(NumberSamplerReply("", 1), ":1");
}
}  // namespace
