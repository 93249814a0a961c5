// The JSON of `trevora --json`: members in order, and any bytes from the line written so that
// every line parses, whatever the locale.

#include "cli/JsonObject.h"

#include <gtest/gtest.h>

#include <clocale>

TEST(JsonObjectTest, MembersInOrderOnOneLine) {
  CJsonObject object;
  object.Add("event", "sent").Add("t_ms", 12).Add("ok", true).AddNumber("seconds", 4.0625, 3).AddNull("none");
  object.AddIntegers("racks", {0, 2, 3, 4}).AddStrings("links", {"a", "b"});
  EXPECT_EQ(object.ToString(),
            R"({"event":"sent","t_ms":12,"ok":true,"seconds":4.062,"none":null,"racks":[0,2,3,4],"links":["a","b"]})");
}

TEST(JsonObjectTest, TextFromTheLineIsAlwaysValidJson) {
  EXPECT_EQ(JsonQuote("OK:\r"), R"("OK:\r")");
  EXPECT_EQ(JsonQuote("a\"b\\c\n\t"), R"("a\"b\\c\n\t")");
  EXPECT_EQ(JsonQuote(std::string("\0\x07\x7f", 3)), R"("\u0000\u0007\u007f")");
  // Bytes with the high bit set that are not UTF-8 (a noisy line) stand for themselves.
  EXPECT_EQ(JsonQuote("\xFF\xFE\x80"), R"("\u00ff\u00fe\u0080")");
  EXPECT_EQ(JsonQuote("\xCF\xCF\xBA"), "\"\\u00cf\xCF\xBA\"");      // a lone lead byte, then a whole character
  EXPECT_EQ(JsonQuote("\xC0\xAF"), R"("\u00c0\u00af")");            // an overlong form
  EXPECT_EQ(JsonQuote("\xED\xA0\x80"), R"("\u00ed\u00a0\u0080")");  // a surrogate
  EXPECT_EQ(JsonQuote("µl → ok"), "\"µl → ok\"");
}

TEST(JsonObjectTest, NumbersKeepTheirPointUnderADecimalCommaLocale) {
  const char* pszOld = std::setlocale(LC_ALL, nullptr);
  const std::string strOld = pszOld != nullptr ? pszOld : "C";
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  }
  const std::string strJson = CJsonObject().AddNumber("seconds", 1.5, 2).ToString();
  std::setlocale(LC_ALL, strOld.c_str());
  EXPECT_EQ(strJson, R"({"seconds":1.50})");
}
