/*
 * Checks the JSON Lines form of a transcript entry: first QuoteJsonBytes, which makes a JSON
 * string of raw bytes, then FormatTranscriptJsonLine, which sets time, direction and text into one
 * object. The last test changes the process's locale and puts it back.
 */
#include "simulator/TranscriptJson.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>

#include "ShowBytes.h"

namespace {
struct CQuoteCase {
  std::string m_sBytes;
  std::string m_sJson;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CQuoteCase& c, std::ostream* pStream) { *pStream << ShowBytes(c.m_sBytes); }

class QuoteJsonBytesTest : public ::testing::TestWithParam<CQuoteCase> {};

TEST_P(QuoteJsonBytesTest, Escapes) { EXPECT_EQ(QuoteJsonBytes(GetParam().m_sBytes), GetParam().m_sJson); }

INSTANTIATE_TEST_SUITE_P(Bytes, QuoteJsonBytesTest,
                         ::testing::Values(CQuoteCase{"", "\"\""}, CQuoteCase{"TRAY=60\r", "\"TRAY=60\\r\""},
                                           CQuoteCase{"a\nb\tc", "\"a\\nb\\tc\""},
                                           CQuoteCase{"say \"OK:\"", "\"say \\\"OK:\\\"\""},
                                           CQuoteCase{"C:\\x", "\"C:\\\\x\""},
                                           CQuoteCase{std::string("\0\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
                                           CQuoteCase{"\x7f", "\"\\u007f\""},
                                           CQuoteCase{"\x80\xCF\xff", "\"\\u0080\\u00cf\\u00ff\""},
                                           CQuoteCase{" ~", "\" ~\""}));

// Time has exactly three decimals, rounded and not cut: 1234567.8916 gives 1234567.892.
TEST(TranscriptJson, LineHasTheThreeKeysInOrder) {
  EXPECT_EQ(FormatTranscriptJsonLine(12.345, "rx", "TRAY=60\r"),
            "{\"t_ms\":12.345,\"dir\":\"rx\",\"text\":\"TRAY=60\\r\"}");
  EXPECT_EQ(FormatTranscriptJsonLine(0.0, "tx", "OK:\r"), "{\"t_ms\":0.000,\"dir\":\"tx\",\"text\":\"OK:\\r\"}");
  EXPECT_EQ(FormatTranscriptJsonLine(1234567.8916, "tx", ""), "{\"t_ms\":1234567.892,\"dir\":\"tx\",\"text\":\"\"}");
}

// A locale with a decimal comma must not put a comma into the number.
TEST(TranscriptJson, TimeUsesAPointUnderADecimalCommaLocale) {
  // Copied into a string because a later setlocale may overwrite the text it returned.
  const std::string sOld = std::setlocale(LC_ALL, nullptr);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/setup generates it)";
  const std::locale oldGlobal = std::locale::global(std::locale("de_DE.UTF-8"));
  const std::string sLine = FormatTranscriptJsonLine(3.5, "rx", "HOME\r");
  // Both locales go back before the check, so a failure cannot leak them into other tests. The C++
  // one goes first: setting a named global locale also sets the C locale, which the next line then
  // restores.
  std::locale::global(oldGlobal);
  std::setlocale(LC_ALL, sOld.c_str());
  EXPECT_EQ(sLine, "{\"t_ms\":3.500,\"dir\":\"rx\",\"text\":\"HOME\\r\"}");
}
}  // namespace
