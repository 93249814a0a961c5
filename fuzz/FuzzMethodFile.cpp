// The method file reader: whatever the text, a clear answer. A text it refuses leaves the record
// as it was and says what and where; a text it takes can be written out again and reads back
// as the same method.

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzTargets.h"
#include "platform/methodrecord/MethodFileFormat.h"

namespace {

constexpr const char* kFileName = "fuzz.tx500";

// A record no file gives by chance, to see that a refusal leaves it alone.
CTalvaneTX500Method Sentinel() {
  CTalvaneTX500Method method;
  for (int i = 0; i < CTalvaneTX500Method::kRackCount; ++i) {
    method.m_nRackType[i] = -7001 - i;
  }
  method.m_bRinse = -7010;
  method.m_bStandards = -7011;
  method.m_nRinseTime = -7012;
  method.m_nDownTime = -7013;
  method.m_nDefaultVial = -7014;
  method.m_nDownValue = -7015;
  method.m_strDescription = "sentinel";
  return method;
}

bool SameSettings(const CTalvaneTX500Method& a, const CTalvaneTX500Method& b) {
  for (int i = 0; i < CTalvaneTX500Method::kRackCount; ++i) {
    if (a.m_nRackType[i] != b.m_nRackType[i]) {
      return false;
    }
  }
  return a.m_bRinse == b.m_bRinse && a.m_bStandards == b.m_bStandards && a.m_nRinseTime == b.m_nRinseTime &&
         a.m_nDownTime == b.m_nDownTime && a.m_nDefaultVial == b.m_nDefaultVial && a.m_nDownValue == b.m_nDownValue &&
         a.m_strDescription.Str() == b.m_strDescription.Str();
}

}  // namespace

int FuzzMethodFile(const uint8_t* pData, size_t nSize) {
  const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
  CTalvaneTX500Method method = Sentinel();
  CMethodFileError error;
  std::vector<CMethodFileError> warnings;
  if (!ParseMethodText(text, kFileName, method, &error, &warnings)) {
    FUZZ_CHECK(!error.IsEmpty());
    FUZZ_CHECK(error.m_strFile == kFileName);
    FUZZ_CHECK(error.m_nLine >= 0 && error.m_nColumn >= 0);
    FUZZ_CHECK(error.Format().Find(error.m_strReason) >= 0);
    FUZZ_CHECK(SameSettings(method, Sentinel()));
    return 0;
  }
  FUZZ_CHECK(error.IsEmpty());
  for (const CMethodFileError& warning : warnings) {
    FUZZ_CHECK(!warning.m_strKey.IsEmpty() && !warning.m_strReason.IsEmpty());
  }

  std::string strWritten;
  CMethodFileError writeError;
  FUZZ_CHECK(FormatMethodText(method, strWritten, &writeError));
  CTalvaneTX500Method reread = Sentinel();
  CMethodFileError rereadError;
  std::vector<CMethodFileError> rereadWarnings;
  FUZZ_CHECK(ParseMethodText(strWritten, kFileName, reread, &rereadError, &rereadWarnings));
  FUZZ_CHECK(rereadWarnings.empty());
  FUZZ_CHECK(SameSettings(method, reread));
  return 0;
}
