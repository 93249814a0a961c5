// Text checks: where UTF-8 breaks, where the first control character is, and text made safe to
// print, byte for byte.

#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "platform/fileaccess/TextChecks.h"

namespace {

struct CTextCase {
  const char* pszName;
  std::string strText;
  std::size_t nInvalidUtf8;  // npos: none
  std::size_t nControl;      // npos: none
  std::string strVisible;
};

std::ostream& operator<<(std::ostream& os, const CTextCase& c) { return os << c.pszName; }

class TextChecksTest : public ::testing::TestWithParam<CTextCase> {};

TEST_P(TextChecksTest, FindsWhatATerminalWouldActOnAndShowsIt) {
  const CTextCase& c = GetParam();
  EXPECT_EQ(FindInvalidUtf8(c.strText), c.nInvalidUtf8);
  EXPECT_EQ(FindControlCharacter(c.strText), c.nControl);
  const std::string strVisible = MakeControlCharactersVisible(c.strText);
  EXPECT_EQ(strVisible, c.strVisible);
  EXPECT_EQ(FindControlCharacter(strVisible), std::string::npos);
  EXPECT_EQ(FindInvalidUtf8(strVisible), std::string::npos);
  // In a message, a backslash stays as it is; every control character is still shown.
  const std::string strInMessage = MakeControlCharactersVisible(c.strText, EBackslash::AsItIs);
  EXPECT_EQ(FindControlCharacter(strInMessage), std::string::npos);
  EXPECT_EQ(FindInvalidUtf8(strInMessage), std::string::npos);
  EXPECT_EQ(std::count(strInMessage.begin(), strInMessage.end(), '\\'),
            std::count(strVisible.begin(), strVisible.end(), '\\') -
                std::count(c.strText.begin(), c.strText.end(), '\\'));
}

constexpr std::size_t npos = std::string::npos;

INSTANTIATE_TEST_SUITE_P(
    Texts, TextChecksTest,
    ::testing::Values(
        CTextCase{"Plain", "vial 12, plasma", npos, npos, "vial 12, plasma"},
        CTextCase{"Utf8", "\xC2\xB5g \xE2\x82\xAC \xF0\x9F\xA7\xAA", npos, npos, "\xC2\xB5g \xE2\x82\xAC \xF0\x9F\xA7\xAA"},
        CTextCase{"Escape", "a\x1b[2Jb", npos, 1, "a\\x1b[2Jb"},
        CTextCase{"Nul", std::string("a\0b", 3), npos, 1, "a\\x00b"},
        CTextCase{"TabAndDelete", "\t\x7f", npos, 0, "\\x09\\x7f"},
        CTextCase{"C1", "x\xC2\x9B" "y", npos, 1, "x\\xc2\\x9by"},
        CTextCase{"Latin1", "Gr\xFC\xDF" "e", 2, npos, "Gr\\xfc\\xdfe"},
        // Text-direction marks are text, but shown by their bytes: they would reorder the line.
        CTextCase{"RightToLeftOverride", "a\xE2\x80\xAE" "b", npos, npos, "a\\xe2\\x80\\xaeb"},
        CTextCase{"Isolates", "\xE2\x81\xA6x\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C", npos, npos,
                  "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9\\xe2\\x80\\x8f\\xd8\\x9c"},
        // Neighbours of the marks stay as they are: an en dash (U+2013) and U+2070.
        CTextCase{"NotMarks", "1\xE2\x80\x93" "2\xE2\x81\xB0", npos, npos, "1\xE2\x80\x93" "2\xE2\x81\xB0"},
        CTextCase{"Overlong", "\xC0\xAF", 0, npos, "\\xc0\\xaf"},
        CTextCase{"Surrogate", "\xED\xA0\x80", 0, npos, "\\xed\\xa0\\x80"},
        CTextCase{"Truncated", "ok\xE2\x82", 2, npos, "ok\\xe2\\x82"},
        CTextCase{"Backslash", "C:\\x1b", npos, npos, "C:\\\\x1b"}),
    [](const ::testing::TestParamInfo<CTextCase>& tested) { return std::string(tested.param.pszName); });

}  // namespace
