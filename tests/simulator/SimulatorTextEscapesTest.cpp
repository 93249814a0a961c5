/*
 * Runs DecodeTextEscapes over good and bad texts. A good text must give exactly the expected
 * bytes; a bad one must return false, name the trouble and its place, and leave the output string
 * as it was.
 */
#include "simulator/SimulatorTextEscapes.h"

#include <gtest/gtest.h>

#include "ShowBytes.h"

namespace {
struct CEscapeCase {
  std::string m_sText;
  bool m_bValid;
  std::string m_sBytes;      // when valid
  std::string m_sErrorPart;  // when not: a part of the message
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CEscapeCase& c, std::ostream* pStream) { *pStream << ShowBytes(c.m_sText); }

class SimulatorTextEscapesTest : public ::testing::TestWithParam<CEscapeCase> {};

TEST_P(SimulatorTextEscapesTest, Decodes) {
  const CEscapeCase& c = GetParam();
  // A marker that no row decodes to, so any write to the result on failure shows.
  std::string sBytes = "untouched";
  std::string sError;
  // Stops here on a wrong verdict, as the checks below would then read the wrong half of the row.
  ASSERT_EQ(DecodeTextEscapes(c.m_sText, &sBytes, &sError), c.m_bValid) << sError;
  if (c.m_bValid) {
    EXPECT_EQ(sBytes, c.m_sBytes);
  } else {
    EXPECT_EQ(sBytes, "untouched") << "a bad text must leave the result alone";
    EXPECT_NE(sError.find(c.m_sErrorPart), std::string::npos) << sError;
  }
}

// Positions count from 1 and point at the backslash: in "ab\\q", four bytes once compiled, it is
// byte 3.
INSTANTIATE_TEST_SUITE_P(Texts, SimulatorTextEscapesTest,
                         ::testing::Values(CEscapeCase{"", true, "", ""}, CEscapeCase{"OK:", true, "OK:", ""},
                                           CEscapeCase{"OK:\\r", true, "OK:\r", ""},
                                           CEscapeCase{"a\\nb\\tc\\\\d", true, "a\nb\tc\\d", ""},
                                           CEscapeCase{"\\0\\x80\\xfF", true, std::string("\0\x80\xff", 3), ""},
                                           CEscapeCase{"x\\", false, "", "at byte 2"},
                                           CEscapeCase{"ab\\q", false, "", "\\q at byte 3"},
                                           CEscapeCase{"\\x4", false, "", "two hex digits at byte 1"},
                                           CEscapeCase{"\\xg0", false, "", "two hex digits"}));
}  // namespace
