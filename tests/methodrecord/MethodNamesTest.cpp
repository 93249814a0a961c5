// Method and sample names: what may name a method's file and be shown on a terminal, and the
// reason for each kind of name that may not.

#include <gtest/gtest.h>

#include <string>

#include "platform/methodrecord/MethodNames.h"

namespace {

struct CNameCase {
  const char* pszName;
  std::string strText;
  std::string strMethodReason;  // a part of the reason; empty: a good method name
  std::string strSampleReason;  // the same for a sample's name
};

std::ostream& operator<<(std::ostream& os, const CNameCase& c) { return os << c.pszName; }

class MethodNameTest : public ::testing::TestWithParam<CNameCase> {};

TEST_P(MethodNameTest, AcceptsANameOrSaysWhyNot) {
  const CNameCase& c = GetParam();
  const std::string strMethod = CheckMethodName(c.strText);
  const std::string strSample = CheckSampleName(c.strText);
  if (c.strMethodReason.empty()) {
    EXPECT_TRUE(strMethod.empty()) << strMethod;
  } else {
    EXPECT_NE(strMethod.find(c.strMethodReason), std::string::npos) << strMethod;
  }
  if (c.strSampleReason.empty()) {
    EXPECT_TRUE(strSample.empty()) << strSample;
  } else {
    EXPECT_NE(strSample.find(c.strSampleReason), std::string::npos) << strSample;
  }
  // A reason never passes on what a terminal would act on.
  for (const std::string& strReason : {strMethod, strSample}) {
    EXPECT_EQ(strReason.find('\x1b'), std::string::npos);
    EXPECT_EQ(strReason.find('\n'), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, MethodNameTest,
    ::testing::Values(
        CNameCase{"Plain", "Plasma screen", "", ""},
        CNameCase{"Utf8", "Pr\xC3\xBC" "fung \xE2\x82\xAC", "", ""},
        CNameCase{"Empty", "", "the name is empty: a method needs a name", "the name is empty: a sample needs a name"},
        CNameCase{"Blanks", "  \t ", "the name is only blanks", "the name is only blanks"},
        CNameCase{"EscapeSequence", "red\x1b[31m", "a control character (\\x1b, byte 4)", "a control character"},
        CNameCase{"Newline", "two\nlines", "a control character (\\x0a, byte 4)", "a control character"},
        CNameCase{"Delete", "del\x7f", "a control character (\\x7f", "a control character"},
        CNameCase{"C1InUtf8", "csi\xC2\x9B" "2J", "a control character (\\xc2\\x9b, byte 4)", "a control character"},
        CNameCase{"NotUtf8", "Gr\xFC\xDF" "e", "not UTF-8 text (byte 3)", "not UTF-8 text (byte 3)"},
        CNameCase{"ASlash", "a/b", "holds a \"/\": a method's name is not a path", ""},
        CNameCase{"AHiddenFile", ".hidden", "starts with \".\": its file would be hidden", ""},
        CNameCase{"DotDot", "..", "starts with \".\"", ""},
        CNameCase{"AtTheLongest", std::string(249, 'm'), "", ""},
        CNameCase{"TooLong", std::string(250, 'm'), "the name is 250 bytes long: a method's name may have 249 bytes", ""}),
    [](const ::testing::TestParamInfo<CNameCase>& tested) { return std::string(tested.param.pszName); });

}  // namespace
