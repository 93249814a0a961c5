// libtrevora.so exports exactly what hosts use: the classes (the rack layout hosts show among
// them), the link's status word and the six registry functions; the command exchange, the rack
// functions of the injection sequence and the module-wide state stay inside.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Runs nm over the built library, keeps the demangled names it prints, and checks them against
// prefixes that must or must not occur. DynamicSymbols fills the set once for the suite, and the
// tests then only read it through HasSymbolStartingWith. An empty set means the listing gave
// nothing, so each test rules that out first; otherwise the two tests that look for absent names
// would pass without examining a symbol.
std::set<std::string> DynamicSymbols() {
  std::set<std::string> symbols;
  // The single quotes keep a path with spaces whole when popen hands the command to the shell.
  const std::string strCommand = std::string("nm -D --defined-only -C '") + TREVORA_LIBRARY + "'";
  FILE* pPipe = popen(strCommand.c_str(), "r");
  if (pPipe == nullptr) {
    return symbols;
  }
  char szLine[4096];
  while (std::fgets(szLine, sizeof szLine, pPipe) != nullptr) {
    std::string strLine(szLine);
    // "0000000000012340 T GetSerialComms(HWND__*)"
    const size_t nAfterType = strLine.find(' ', strLine.find(' ') + 1);
    // Only the first two spaces separate fields: in the sample they sit at 16 and 18, so the name
    // starts at 19, and one with spaces of its own, such as "vtable for COven", stays whole. A
    // line without a second space is skipped.
    if (nAfterType == std::string::npos) {
      continue;
    }
    std::string strName = strLine.substr(nAfterType + 1);
    while (!strName.empty() && (strName.back() == '\n' || strName.back() == '\r')) {
      strName.pop_back();
    }
    symbols.insert(strName);
  }
  pclose(pPipe);
  return symbols;
}

// The match counts only at position 0, so "CSerialComms::" does not hit
// "CTalvaneTX500SerialComms::StartSamplerComms(", nor does a class named among the parameters. A
// prefix ending in "(" fixes the full function name but leaves its parameters open.
bool HasSymbolStartingWith(const std::set<std::string>& symbols, const std::string& strPrefix) {
  for (const std::string& strName : symbols) {
    if (strName.rfind(strPrefix, 0) == 0) {
      return true;
    }
  }
  return false;
}

class ExportedSymbolsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_symbols = DynamicSymbols(); }
  static std::set<std::string> s_symbols;
};
std::set<std::string> ExportedSymbolsTest::s_symbols;

TEST_F(ExportedSymbolsTest, TheHostsInterfaceIsExported) {
  ASSERT_FALSE(s_symbols.empty()) << "nm found nothing in " << TREVORA_LIBRARY;
  for (const char* pszName : {"GetSerialComms(",
                              "ReleaseSerialComms(",
                              "DeleteCommsObjects(",
                              "ReregisterCommsObject(",
                              "NotifySerialCommsError(",
                              "IsValidCommsObject(",
                              "CTalvaneTX500SerialComms::m_sCommsStatus",
                              "CTalvaneTX500SerialComms::SendAndReceiveAS(",
                              "CTalvaneTX500SerialComms::StartSamplerComms(",
                              "CTrevoraAutoSampler::CTrevoraAutoSampler(",
                              "CTrevoraAutoSampler::Timer(",
                              "CTrevoraAutoSampler::DoEvents(",
                              "CTrevoraAutoSampler::StartMethod(",
                              "CRackLayout::CRackLayout(",
                              "CRackLayout::Locate(",
                              "CRackLayout::CapacityOfType(",
                              "vtable for CTrevoraAutoSampler",
                              "CAutoSampler::CAutoSampler(",
                              "CAutoSampler::WriteInjectionVolume(",
                              "CPump::FormatSolventMonitorUpdate(",
                              "CDetector::FinishMethod(",
                              "CInletSystemStatus::operator|=(",
                              "CInletSystemStatus::operator==(",
                              "typeinfo for CUVDetector",
                              "vtable for CPDADetector",
                              "vtable for COven",
                              "vtable for CGCSystem",
                              "vtable for CDummyCommsDialog"}) {
    // EXPECT rather than ASSERT, so one run lists every missing name.
    EXPECT_TRUE(HasSymbolStartingWith(s_symbols, pszName)) << pszName;
  }
}

TEST_F(ExportedSymbolsTest, TheModulesInsidesAreNot) {
  ASSERT_FALSE(s_symbols.empty());
  for (const char* pszName :
       {"SendSamplerCommand(", "FormatSamplerCommand(", "RackCapacity(", "FindRackForVial(", "VialToRackPosition(",
        "ReadMethodByName(", "s_bCommsChanged", "s_nTotalVials", "s_nRackCapacity", "s_bRacksChanged", "s_nCurrentRack",
        "s_nDefaultVial", "g_pCommsObject", "g_CommsWindows", "g_nCommsUsers", "g_uCommsFailureMessage",
        "g_uCommsRestoreMessage"}) {
    EXPECT_FALSE(HasSymbolStartingWith(s_symbols, pszName)) << pszName;
  }
}

TEST_F(ExportedSymbolsTest, NothingOfThePlatformIsDefinedAgainInTheModule) {
  ASSERT_FALSE(s_symbols.empty());
  // --defined-only leaves out symbols the library merely imports, so calling these platform
  // classes is allowed; only a second definition inside the module fails here.
  for (const char* pszName : {"CString::", "CWnd::", "CSerialComms::", "SetVialRange(", "CTalvaneTX500Method::"}) {
    EXPECT_FALSE(HasSymbolStartingWith(s_symbols, pszName)) << pszName;
  }
}

}  // namespace
