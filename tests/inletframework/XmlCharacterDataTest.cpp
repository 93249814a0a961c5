// Text written as XML character data, in element text and in a double-quoted attribute value:
// what each place needs escaped and nothing more, read back by a real XML parser.

#include <gtest/gtest.h>

#include <string>

#include "XPathOfDocument.h"
#include "inletframework/XmlCharacterData.h"

namespace {

// One text and the exact form each place must give it. The expected forms also make up the
// document that is parsed, so a wrong expectation fails the read-back too.
struct CPlaceCase {
  const char* pszCase;
  std::string strText;
  std::string strElementText;
  std::string strAttributeValue;
};

// gtest prints a failing case's parameter through this, by its name instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const CPlaceCase& c) { return os << c.pszCase; }

class XmlCharacterDataTest : public testing::TestWithParam<CPlaceCase> {};

// Starts from a non-empty string, so a call that replaced the text instead of appending to it
// would lose "kept:" and fail.
std::string Written(const std::string& strText, EXmlPlace ePlace) {
  std::string strOut = "kept:";
  AppendXmlCharacterData(strOut, strText, ePlace);
  return strOut;
}

TEST_P(XmlCharacterDataTest, EscapesWhatThePlaceNeedsAndReadsBackTheSame) {
  const CPlaceCase& c = GetParam();
  EXPECT_EQ(Written(c.strText, EXmlPlace::kElementText), "kept:" + c.strElementText);
  EXPECT_EQ(Written(c.strText, EXmlPlace::kAttributeValue), "kept:" + c.strAttributeValue);

  ScopedTempDir folder("xml-text");
  const std::string strDocument = "<a v=\"" + c.strAttributeValue + "\">" + c.strElementText + "</a>";
  const CXPathResult text = EvaluateXPath(folder, strDocument, "string(/a)");
  // Checked after the two string comparisons, so those still count where the parser is missing.
  if (text.nExitCode == 127) {
    GTEST_SKIP() << "xmllint is not installed (Debian package libxml2-utils)";
  }
  ASSERT_EQ(text.nExitCode, 0) << text.strValue << "\n" << strDocument;
  EXPECT_EQ(text.strValue, c.strText);
  const CXPathResult attribute = EvaluateXPath(folder, strDocument, "string(/a/@v)");
  ASSERT_EQ(attribute.nExitCode, 0) << attribute.strValue << "\n" << strDocument;
  EXPECT_EQ(attribute.strValue, c.strText);
}

// A parser turns a literal CR LF into LF, and a literal tab or line feed in an attribute into a
// space; hence "c\r\nd" becomes "c&#13;\nd" in element text but "c&#13;&#10;d" in the attribute.
// In element text ">" is escaped only where it ends "]]>". Case names become test names, so they
// keep to letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Texts, XmlCharacterDataTest,
    testing::Values(CPlaceCase{"Markup", "<a & b>", "&lt;a &amp; b>", "&lt;a &amp; b>"},
                    CPlaceCase{"CdataEnd", "x]]>y]>", "x]]&gt;y]>", "x]]>y]>"},
                    CPlaceCase{"Quotes", "\"it's\"", "\"it's\"", "&quot;it's&quot;"},
                    CPlaceCase{"LineBreaks", "a\tb\nc\r\nd", "a\tb\nc&#13;\nd", "a&#9;b&#10;c&#13;&#10;d"},
                    CPlaceCase{"Utf8", "\xC2\xB5l \xE2\x82\xAC", "\xC2\xB5l \xE2\x82\xAC", "\xC2\xB5l \xE2\x82\xAC"},
                    CPlaceCase{"Empty", "", "", ""}),
    [](const testing::TestParamInfo<CPlaceCase>& caseInfo) { return std::string(caseInfo.param.pszCase); });

}  // namespace
