// The pump's solvent-monitor document: the exact text for a new and for a running pump, in the
// "C" locale and under a decimal comma, and pump names that an XML parser must read back as
// they were given.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "InletTestDevices.h"
#include "ScopedLocale.h"
#include "support/ScopedTempDir.h"

namespace {

std::string Input(const char* pszName, const char* pszComposition) {
  return std::string("<connectionPoint><name>") + pszName + "</name><type>Input</type><composition>" + pszComposition +
         "</composition></connectionPoint>";
}

std::string Document(const std::string& strName, const char* pszFlow, const char* pszA, const char* pszB,
                     const char* pszC, const char* pszD) {
  return "<solventMonitorModel><pump><name>" + strName + "</name><flowRate>" + pszFlow + "</flowRate>" +
         Input("A", pszA) + Input("B", pszB) + Input("C", pszC) + Input("D", pszD) +
         "<connectionPoint><name>Output</name><type>Output</type><composition>100</composition></connectionPoint>"
         "</pump></solventMonitorModel>";
}

std::string Format(CInletSystemStatus& status, const char* pszName, const char* pszOldOut = "") {
  CTestPump pump;
  CString strOut(pszOldOut);
  EXPECT_TRUE(pump.FormatSolventMonitorUpdate(status, strOut, CString(pszName)));
  return strOut.Str();
}

// Runs each case in the "C" locale and under a decimal comma: the numbers must not change.
class SolventMonitorDocumentTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    m_pLocale = std::make_unique<CScopedLocale>(GetParam());
    if (!m_pLocale->IsSet()) {
      GTEST_SKIP() << kMissingLocaleMessage;
    }
    if (std::string(GetParam()) == kDecimalCommaLocale) {
      ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the locale must really use a comma";
    }
  }
  void TearDown() override { m_pLocale.reset(); }

  std::unique_ptr<CScopedLocale> m_pLocale;
};

TEST_P(SolventMonitorDocumentTest, ANewRecordGivesAllOfSolventAAndSignedZeros) {
  CInletSystemStatus status;
  EXPECT_EQ(Format(status, "Pump 1"),
            Document("Pump 1", "0.000000", "-100.000000", "-0.000000", "-0.000000", "-0.000000"));
}

TEST_P(SolventMonitorDocumentTest, ARunningPumpGivesItsFlowAndReversedShares) {
  CInletSystemStatus status;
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
  status.GetPercentC() = 1.0e-7F;
  status.GetPercentD() = 104.999F;
  EXPECT_EQ(Format(status, "P"), Document("P", "1234.125000", "5.000000", "-0.100000", "-0.000000", "-104.999001"));
}

TEST_P(SolventMonitorDocumentTest, TextAlreadyInTheOutputIsDiscardedAndAnEmptyNameStaysEmpty) {
  CInletSystemStatus status;
  EXPECT_EQ(Format(status, "", "<old>document</old>"),
            Document("", "0.000000", "-100.000000", "-0.000000", "-0.000000", "-0.000000"));
}

TEST_P(SolventMonitorDocumentTest, TheFiveSpecialCharactersOfANameAreWrittenAsEntities) {
  CInletSystemStatus status;
  EXPECT_EQ(Format(status, "Pump <1> & \"A\" 'B'"),
            Document("Pump &lt;1&gt; &amp; &quot;A&quot; &apos;B&apos;", "0.000000", "-100.000000", "-0.000000",
                     "-0.000000", "-0.000000"));
}

INSTANTIATE_TEST_SUITE_P(Locales, SolventMonitorDocumentTest, testing::Values("C", kDecimalCommaLocale),
                         [](const testing::TestParamInfo<const char*>& caseInfo) {
                           return std::string(caseInfo.param) == "C" ? std::string("CLocale")
                                                                     : std::string("DecimalCommaLocale");
                         });

// --- read back by an XML parser -------------------------------------------------------------

struct CParsed {
  int nExitCode;
  std::string strName;
};

// The pump's name as xmllint reads it from the document; exit code 127 when xmllint is missing.
CParsed ParsePumpName(const ScopedTempDir& folder, const std::string& strDocument) {
  const std::string strPath = folder.FilePath("solvent-monitor.xml");
  std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strDocument;
  const std::string strCommand =
      "xmllint --xpath 'string(/solventMonitorModel/pump/name)' '" + strPath + "' 2>&1 </dev/null";
  FILE* pPipe = ::popen(strCommand.c_str(), "r");
  if (pPipe == nullptr) {
    return {127, ""};
  }
  std::string strOutput;
  char szBuffer[256];
  for (std::size_t n; (n = std::fread(szBuffer, 1, sizeof szBuffer, pPipe)) > 0;) {
    strOutput.append(szBuffer, n);
  }
  const int nStatus = ::pclose(pPipe);
  const int nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
  if (!strOutput.empty() && strOutput.back() == '\n') {
    strOutput.pop_back();  // xmllint ends a string result with a line feed
  }
  return {nExitCode, strOutput};
}

class PumpNameReadBackTest : public testing::TestWithParam<const char*> {};

TEST_P(PumpNameReadBackTest, AnXmlParserReadsTheSameName) {
  ScopedTempDir folder("inlet-xml");
  CInletSystemStatus status;
  const std::string strDocument = Format(status, GetParam());
  const CParsed parsed = ParsePumpName(folder, strDocument);
  if (parsed.nExitCode == 127) {
    GTEST_SKIP() << "xmllint is not installed (Debian package libxml2-utils)";
  }
  ASSERT_EQ(parsed.nExitCode, 0) << "not a well-formed document: " << parsed.strName << "\n" << strDocument;
  EXPECT_EQ(parsed.strName, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Names, PumpNameReadBackTest,
                         testing::Values("Pump 1", "A&B", "<pump>", "a>b", "\"quoted\"", "it's", "&amp; as text", "]]>",
                                         "Pump <1> & \"A\" 'B'", "Pumpe f\xC3\xBCr S\xC3\xA4ure"));

}  // namespace
