// The pump's solvent-monitor document: the exact text for a new and for a running pump, in the
// "C" locale and under a decimal comma, and pump names that an XML parser must read back as
// they were given.

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <string_view>

#include "InletTestDevices.h"
#include "ScopedLocale.h"
#include "XPathOfDocument.h"
#include "support/ScopedTempDir.h"

namespace {

// Expected documents are put together from literal number strings, so neither the locale nor the
// formatting under test can influence them. Format runs a fresh pump over a status record and
// returns the text to compare. The first fixture repeats the number cases under two locales, which
// it sets before each test and restores afterwards. The name cases share one table and are checked
// twice: as the exact escaped text, and as what xmllint reads back from the document.
std::string Input(const char* pszName, const char* pszComposition) {
  return std::string("<connectionPoint><name>") + pszName + "</name><type>Input</type><composition>" + pszComposition +
         "</composition></connectionPoint>";
}

// The order is fixed: flow, inputs A to D, then the output with its constant 100. The comparison
// is of whole strings, so a moved element or added white space fails.
std::string Document(const std::string& strName, const char* pszFlow, const char* pszA, const char* pszB,
                     const char* pszC, const char* pszD) {
  return "<solventMonitorModel><pump><name>" + strName + "</name><flowRate>" + pszFlow + "</flowRate>" +
         Input("A", pszA) + Input("B", pszB) + Input("C", pszC) + Input("D", pszD) +
         "<connectionPoint><name>Output</name><type>Output</type><composition>100</composition></connectionPoint>"
         "</pump></solventMonitorModel>";
}

// The old text is placed in the output before the call, so a pump that appended would return it
// too. A failed call is reported without ending the test, and the text is still returned. The name
// arrives as a C string and so ends at its first zero byte.
std::string Format(CInletSystemStatus& status, const char* pszName, const char* pszOldOut = "") {
  CTestPump pump;
  CString strOut(pszOldOut);
  EXPECT_TRUE(pump.FormatSolventMonitorUpdate(status, strOut, CString(pszName)));
  return strOut.Str();
}

// Runs each case in the "C" locale and under a decimal comma: the numbers must not change.
class SolventMonitorDocumentTest : public testing::TestWithParam<const char*> {
 protected:
  // The locale is switched before the check that may skip. GoogleTest calls TearDown after a skip
  // or failure in SetUp as well, so the old locale comes back in each case.
  void SetUp() override {
    m_pLocale = std::make_unique<CScopedLocale>(GetParam());
    if (!m_pLocale->IsSet()) {
      GTEST_SKIP() << kMissingLocaleMessage;
    }
    if (std::string(GetParam()) == kDecimalCommaLocale) {
      // Without this check, a locale that used a point would let the comma cases pass without
      // testing anything.
      ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the locale must really use a comma";
    }
  }
  void TearDown() override { m_pLocale.reset(); }

  std::unique_ptr<CScopedLocale> m_pLocale;
};

TEST_P(SolventMonitorDocumentTest, ANewRecordGivesAllOfSolventAAndSignedZeros) {
  CInletSystemStatus status;
  // The shares are written negated: 100 becomes -100.000000, and a zero share becomes negative
  // zero, which prints with its sign. The flow is not negated, so its zero has none.
  EXPECT_EQ(Format(status, "Pump 1"),
            Document("Pump 1", "0.000000", "-100.000000", "-0.000000", "-0.000000", "-0.000000"));
}

TEST_P(SolventMonitorDocumentTest, ARunningPumpGivesItsFlowAndReversedShares) {
  CInletSystemStatus status;
  // The getters return references, so assigning through them fills the record.
  status.GetFlow() = 0.5F;
  status.GetPercentA() = 60.0F;
  status.GetPercentB() = 30.0F;
  status.GetPercentC() = 7.5F;
  status.GetPercentD() = 2.5F;
  EXPECT_EQ(Format(status, "Quaternary Pump G1311"),
            Document("Quaternary Pump G1311", "0.500000", "-60.000000", "-30.000000", "-7.500000", "-2.500000"));
}

TEST_P(SolventMonitorDocumentTest, NumbersAreWrittenAsStoredWithSixDecimals) {
  CInletSystemStatus status;
  status.GetFlow() = 1234.125F;
  status.GetPercentA() = -5.0F;  // written as the share with its sign reversed, whatever it is
  status.GetPercentB() = 0.1F;   // the float widened to double, then rounded to six decimals
  // Too small for six decimals: it rounds to zero but keeps the reversed sign, giving -0.000000.
  status.GetPercentC() = 1.0e-7F;
  // The nearest float is about 104.99900055, so the sixth decimal rounds up to 104.999001.
  // Formatting from the decimal 104.999 would give 104.999000 and fail.
  status.GetPercentD() = 104.999F;
  EXPECT_EQ(Format(status, "P"), Document("P", "1234.125000", "5.000000", "-0.100000", "-0.000000", "-104.999001"));
}

TEST_P(SolventMonitorDocumentTest, TextAlreadyInTheOutputIsDiscardedAndAnEmptyNameStaysEmpty) {
  CInletSystemStatus status;
  EXPECT_EQ(Format(status, "", "<old>document</old>"),
            Document("", "0.000000", "-100.000000", "-0.000000", "-0.000000", "-0.000000"));
}

INSTANTIATE_TEST_SUITE_P(Locales, SolventMonitorDocumentTest, testing::Values("C", kDecimalCommaLocale),
                         [](const testing::TestParamInfo<const char*>& caseInfo) {
                           // Test names may hold only letters, digits and underscores, so the
                           // locale's own name, with its hyphen and point, cannot serve.
                           return std::string(caseInfo.param) == "C" ? std::string("CLocale")
                                                                     : std::string("DecimalCommaLocale");
                         });

// --- the pump's name -------------------------------------------------------------------------

struct CNameCase {
  // Becomes part of the test's name, so it must be unique in the table and alphanumeric.
  const char* pszCase;
  // A std::string rather than a C string, because one case holds a zero byte in the middle.
  std::string strName;
  std::string strElementText;  // what stands between <name> and </name>
  std::string strReadBack;     // what an XML parser gives for it
};

// Makes GoogleTest print the case's name for a parameter instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const CNameCase& c) { return os << c.pszCase; }

// Must stay above kNames, which copies it while being initialised; objects in one file are
// initialised in order.
const std::string kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Names XML can carry come back exactly; what it cannot carry comes back as U+FFFD, the rest kept.
const CNameCase kNames[] = {
    {"Plain", "Quaternary Pump G1311", "Quaternary Pump G1311", "Quaternary Pump G1311"},
    {"Ampersand", "A&B", "A&amp;B", "A&B"},
    {"EntityAsText", "&amp; as text", "&amp;amp; as text", "&amp; as text"},
    {"Tags", "Pump <1>", "Pump &lt;1>", "Pump <1>"},
    {"CdataEnd", "]]> and ]>", "]]&gt; and ]>", "]]> and ]>"},
    {"Quotes", "\"A\" it's", "\"A\" it's", "\"A\" it's"},
    {"Utf8", "Pumpe f\xC3\xBCr S\xC3\xA4ure \xE2\x82\xAC \xF0\x9F\xA7\xAA", "Pumpe f\xC3\xBCr S\xC3\xA4ure \xE2\x82\xAC \xF0\x9F\xA7\xAA",
     "Pumpe f\xC3\xBCr S\xC3\xA4ure \xE2\x82\xAC \xF0\x9F\xA7\xAA"},
    {"TabAndLineFeed", "A\tB\nC", "A\tB\nC", "A\tB\nC"},
    {"CarriageReturn", "A\r\nB\rC", "A&#13;\nB&#13;C", "A\r\nB\rC"},
    {"DeleteAndC1", "A\x7F" "B\xC2\x85" "C", "A\x7F" "B\xC2\x85" "C", "A\x7F" "B\xC2\x85" "C"},
    {"ControlCharacters", "A\x01" "B\x1B[0m\x1F", "A" + kReplacement + "B" + kReplacement + "[0m" + kReplacement,
     "A" + kReplacement + "B" + kReplacement + "[0m" + kReplacement},
    {"Latin1", "Gr\xFC\xDF" "e", "Gr" + kReplacement + kReplacement + "e", "Gr" + kReplacement + kReplacement + "e"},
    {"TruncatedAtTheEnd", "ok\xE2\x82", "ok" + kReplacement + kReplacement, "ok" + kReplacement + kReplacement},
    {"Overlong", "<\xC0\xBC", "&lt;" + kReplacement + kReplacement, "<" + kReplacement + kReplacement},
    {"Surrogate", "\xED\xA0\x80", kReplacement + kReplacement + kReplacement, kReplacement + kReplacement + kReplacement},
    {"NonCharacters", "\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", kReplacement + kReplacement + kReplacement,
     kReplacement + kReplacement + kReplacement},
    {"EndsAtTheFirstZeroByte", std::string("A&\0B", 4), "A&amp;", "A&"},
};

class PumpNameTest : public testing::TestWithParam<CNameCase> {};

// The table fixes how many replacements appear. Bytes that are not valid UTF-8 get one each: the
// cut-off E2 82 gives two, the surrogate ED A0 80 three. A well-formed character that XML forbids
// gets one for its whole sequence, as EF BF BE does.
TEST_P(PumpNameTest, IsWrittenAsElementText) {
  CInletSystemStatus status;
  CTestPump pump;
  CString strOut;
  // Built from its bytes, so that a zero byte in the name reaches the operation.
  const CString strName{std::string_view(GetParam().strName)};
  EXPECT_TRUE(pump.FormatSolventMonitorUpdate(status, strOut, strName));
  EXPECT_EQ(strOut.Str(), Document(GetParam().strElementText, "0.000000", "-100.000000", "-0.000000", "-0.000000",
                                   "-0.000000"));
}

INSTANTIATE_TEST_SUITE_P(Names, PumpNameTest, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<CNameCase>& caseInfo) {
                           return std::string(caseInfo.param.pszCase);
                         });

// --- read back by an XML parser -------------------------------------------------------------

class PumpNameReadBackTest : public testing::TestWithParam<CNameCase> {};

// This covers what the text comparison cannot: that the escapes mean the right thing to a parser.
// A bare carriage return would be read as a line feed, for example, which is why the table expects
// it as &#13;.
TEST_P(PumpNameReadBackTest, AnXmlParserReadsTheNameBack) {
  ScopedTempDir folder("inlet-xml");
  CInletSystemStatus status;
  const std::string strDocument = Format(status, GetParam().strName.c_str());
  const CXPathResult parsed = EvaluateXPath(folder, strDocument, "string(/solventMonitorModel/pump/name)");
  // The shell gives 127 for a command it cannot find, and EvaluateXPath gives it when no pipe
  // opens; both skip the test.
  if (parsed.nExitCode == 127) {
    GTEST_SKIP() << "xmllint is not installed (Debian package libxml2-utils)";
  }
  // The value holds xmllint's error output here, since the command sends both streams into the
  // pipe.
  ASSERT_EQ(parsed.nExitCode, 0) << "not a well-formed document: " << parsed.strValue << "\n" << strDocument;
  EXPECT_EQ(parsed.strValue, GetParam().strReadBack);
}

INSTANTIATE_TEST_SUITE_P(Names, PumpNameReadBackTest, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<CNameCase>& caseInfo) {
                           return std::string(caseInfo.param.pszCase);
                         });

}  // namespace
