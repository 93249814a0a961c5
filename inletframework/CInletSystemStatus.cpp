/*
 * Holds one snapshot of an inlet's state as flags, an error number, fixed-size texts and float
 * readings, and lets snapshots be copied, merged and compared. The texts are raw char arrays
 * because hosts read the fields in place; the getters and setters go through ReadText and
 * WriteText, which convert to and from CString within the field's bounds. Merging with |= touches
 * only flags and the error number, while == looks at every field. A new field therefore has to be
 * considered in the constructor, the layout checks, the merge and the comparison.
 */
#include "inletframework/CInletSystemStatus.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// The bytes of a text field up to its first zero byte; a field that a host filled to the brim
// without a terminator is read no further than its end.
std::size_t TextLength(const char (&szField)[CInletSystemStatus::kTextFieldSize]) {
  // The search is bounded by the field size, so a field without a zero byte gives its full size as
  // the length.
  const void* pTerminator = std::memchr(szField, 0, sizeof szField);
  return pTerminator != nullptr ? static_cast<std::size_t>(static_cast<const char*>(pTerminator) - szField)
                                : sizeof szField;
}

CString ReadText(const char (&szField)[CInletSystemStatus::kTextFieldSize]) {
  // The length is passed explicitly, so the string does not depend on a terminator being there.
  return CString(szField, static_cast<int>(TextLength(szField)));
}

void WriteText(char (&szField)[CInletSystemStatus::kTextFieldSize], const CString& strText) {
  int nLength = strText.GetLength();
  // Longer text is cut to kMaxTextLength without any sign to the caller; the limit counts bytes,
  // not characters.
  if (nLength > CInletSystemStatus::kMaxTextLength) {
    nLength = CInletSystemStatus::kMaxTextLength;
  }
  // Cleared whole first, so that nothing of a longer earlier text is left after the terminator.
  std::memset(szField, 0, sizeof szField);
  std::memcpy(szField, strText.GetString(), static_cast<std::size_t>(nLength));
}

// Byte for byte and case-sensitive, as _mbscmp compares; what follows the terminator is not text.
bool TextsEqual(const char (&szLeft)[CInletSystemStatus::kTextFieldSize],
                const char (&szRight)[CInletSystemStatus::kTextFieldSize]) {
  const std::size_t nLeft = TextLength(szLeft);
  // Lengths are compared first, so memcmp reads only as many bytes as both texts have.
  return nLeft == TextLength(szRight) && std::memcmp(szLeft, szRight, nLeft) == 0;
}

// Exactly, as the readings are compared; a reading that is no number (a pump or detector that
// gives none) is the same reading as another that is none, so a record equals its own copy.
bool ReadingsEqual(float fLeft, float fRight) { return fLeft == fRight || (std::isnan(fLeft) && std::isnan(fRight)); }

// Any non-zero value becomes 1, so a merged flag is 0 or 1 even when a host stored something else:
// 2 merged with 0 gives 1.
int AsFlag(int nValue) { return nValue != 0 ? 1 : 0; }

// Picks one error number by fixed precedence, whichever side it is on: 0 first, then 1, then -1.
// So 1 with -1 gives 1, and 5 with -1 gives -1. The order of the tests is the rule; swapping them
// changes the outcome.
int MergeError(int nOurs, int nTheirs) {
  if (nOurs == 0 || nTheirs == 0) {
    return 0;
  }
  if (nOurs == 1 || nTheirs == 1) {
    return 1;
  }
  if (nOurs == -1 || nTheirs == -1) {
    return -1;
  }
  // Neither side holds 0, 1 or -1 here, and the left one stays: 5 merged with 7 gives 5, but 7
  // merged with 5 gives 7.
  return nOurs;
}

}  // namespace

// A new record has all flags, texts and readings at zero or empty except percent A, which starts
// at 100 so that the four percentages add up to 100.
CInletSystemStatus::CInletSystemStatus()
    : m_bRunning(0),
      m_bPostRunning(0),
      m_bNotReady(0),
      m_nError(0),
      m_szNotReadyInfo{},
      m_szErrorInfo{},
      m_szStatusInfo{},
      m_szStopText{},
      m_fTime(0.0F),
      m_bWashOn(0),
      m_bInjecting(0),
      m_fSampleTemperature(0.0F),
      m_fFlow(0.0F),
      m_fPercentA(100.0F),
      m_fPercentB(0.0F),
      m_fPercentC(0.0F),
      m_fPercentD(0.0F),
      m_fHighPressure(0.0F),
      m_fLowPressure(0.0F),
      m_bPumpOn(0),
      m_bLamp(0),
      m_nDadScan(0),
      m_bDADAcquiring(0),
      m_fTemperatureLeft(0.0F),
      m_fTemperatureRight(0.0F) {}

// Member-wise copies take every text field whole, all 512 bytes, and are safe on self-assignment.
CInletSystemStatus::CInletSystemStatus(const CInletSystemStatus& other) = default;
CInletSystemStatus& CInletSystemStatus::operator=(const CInletSystemStatus& other) = default;

// Nothing happens here at run time: the body holds only compile-time checks, and a field that is
// moved, added or resized stops the build.
CInletSystemStatus::~CInletSystemStatus() {
  // Hosts compiled against this definition read the fields in place: the layout below is theirs.
  // Checked here, where the fields are in reach and the class is complete.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  constexpr std::size_t nBase = offsetof(CInletSystemStatus, m_bRunning);
  // The offsets that follow are taken relative to the first field, so the same numbers hold for
  // 4-byte and 8-byte pointers.
  static_assert(nBase == sizeof(void*), "the fields follow CObject's vtable pointer");
  static_assert(offsetof(CInletSystemStatus, m_bPostRunning) - nBase == 4);
  static_assert(offsetof(CInletSystemStatus, m_bNotReady) - nBase == 8);
  static_assert(offsetof(CInletSystemStatus, m_nError) - nBase == 12);
  static_assert(offsetof(CInletSystemStatus, m_szNotReadyInfo) - nBase == 16);
  static_assert(offsetof(CInletSystemStatus, m_szErrorInfo) - nBase == 16 + 512);
  static_assert(offsetof(CInletSystemStatus, m_szStatusInfo) - nBase == 16 + 2 * 512);
  static_assert(offsetof(CInletSystemStatus, m_szStopText) - nBase == 16 + 3 * 512);
  // Four 4-byte numbers and four texts come before it: 16 + 4 * 512 = 2064.
  static_assert(offsetof(CInletSystemStatus, m_fTime) - nBase == 2064);
  static_assert(offsetof(CInletSystemStatus, m_bWashOn) - nBase == 2068);
  static_assert(offsetof(CInletSystemStatus, m_bInjecting) - nBase == 2072);
  static_assert(offsetof(CInletSystemStatus, m_fSampleTemperature) - nBase == 2076);
  static_assert(offsetof(CInletSystemStatus, m_fFlow) - nBase == 2080);
  static_assert(offsetof(CInletSystemStatus, m_fPercentA) - nBase == 2084);
  static_assert(offsetof(CInletSystemStatus, m_fPercentB) - nBase == 2088);
  static_assert(offsetof(CInletSystemStatus, m_fPercentC) - nBase == 2092);
  static_assert(offsetof(CInletSystemStatus, m_fPercentD) - nBase == 2096);
  static_assert(offsetof(CInletSystemStatus, m_fHighPressure) - nBase == 2100);
  static_assert(offsetof(CInletSystemStatus, m_fLowPressure) - nBase == 2104);
  static_assert(offsetof(CInletSystemStatus, m_bPumpOn) - nBase == 2108);
  static_assert(offsetof(CInletSystemStatus, m_bLamp) - nBase == 2112);
  static_assert(offsetof(CInletSystemStatus, m_nDadScan) - nBase == 2116);
  static_assert(offsetof(CInletSystemStatus, m_bDADAcquiring) - nBase == 2120);
  static_assert(offsetof(CInletSystemStatus, m_fTemperatureLeft) - nBase == 2124);
  static_assert(offsetof(CInletSystemStatus, m_fTemperatureRight) - nBase == 2128);
  // The last float starts at 2128 and ends at 2132; the sum is then rounded up to the class's
  // alignment. With an 8-byte pointer and alignment 8 that is 8 + 2132 = 2140, rounded up to 2144.
  static_assert(sizeof(CInletSystemStatus) == (nBase + 2132 + alignof(CInletSystemStatus) - 1) /
                                                  alignof(CInletSystemStatus) * alignof(CInletSystemStatus),
                "2132 bytes of fields after the vtable pointer, and no more");
#pragma GCC diagnostic pop
  static_assert(sizeof(int) == 4 && sizeof(float) == 4, "flags and readings are 32 bits wide");
}

// Merges another device's state into this one. The texts, the readings and m_nDadScan stay as they
// are on the left, so a caller that needs the other record's error or not-ready text must carry it
// over itself.
CInletSystemStatus& CInletSystemStatus::operator|=(const CInletSystemStatus& other) {
  m_bDADAcquiring = AsFlag(m_bDADAcquiring | other.m_bDADAcquiring);
  m_bInjecting = AsFlag(m_bInjecting | other.m_bInjecting);
  m_bLamp = AsFlag(m_bLamp | other.m_bLamp);
  m_bNotReady = AsFlag(m_bNotReady | other.m_bNotReady);
  m_bPostRunning = AsFlag(m_bPostRunning | other.m_bPostRunning);
  m_bPumpOn = AsFlag(m_bPumpOn | other.m_bPumpOn);
  m_bRunning = AsFlag(m_bRunning | other.m_bRunning);
  m_bWashOn = AsFlag(m_bWashOn | other.m_bWashOn);
  m_nError = MergeError(m_nError, other.m_nError);
  return *this;
}

// Returns 1 only when all fields match, going from the plain numbers through the texts to the
// readings and stopping at the first group that differs. Flags are compared by value, so 1 and 2
// count as different here although a merge would turn both into 1.
int CInletSystemStatus::operator==(const CInletSystemStatus& other) const {
  const bool bNumbersEqual = m_bRunning == other.m_bRunning && m_bPostRunning == other.m_bPostRunning &&
                             m_bNotReady == other.m_bNotReady && m_nError == other.m_nError &&
                             m_bInjecting == other.m_bInjecting && m_bWashOn == other.m_bWashOn &&
                             m_bLamp == other.m_bLamp && m_nDadScan == other.m_nDadScan &&
                             m_bDADAcquiring == other.m_bDADAcquiring && m_bPumpOn == other.m_bPumpOn;
  if (!bNumbersEqual) {
    return 0;
  }
  if (!TextsEqual(m_szNotReadyInfo, other.m_szNotReadyInfo) || !TextsEqual(m_szErrorInfo, other.m_szErrorInfo) ||
      !TextsEqual(m_szStatusInfo, other.m_szStatusInfo) || !TextsEqual(m_szStopText, other.m_szStopText)) {
    return 0;
  }
  // Exact: a reading that moved by the least amount is a changed state.
  const bool bReadingsEqual =
      ReadingsEqual(m_fTime, other.m_fTime) && ReadingsEqual(m_fPercentA, other.m_fPercentA) &&
      ReadingsEqual(m_fPercentB, other.m_fPercentB) && ReadingsEqual(m_fPercentC, other.m_fPercentC) &&
      ReadingsEqual(m_fPercentD, other.m_fPercentD) && ReadingsEqual(m_fHighPressure, other.m_fHighPressure) &&
      ReadingsEqual(m_fFlow, other.m_fFlow) && ReadingsEqual(m_fLowPressure, other.m_fLowPressure) &&
      ReadingsEqual(m_fTemperatureLeft, other.m_fTemperatureLeft) &&
      ReadingsEqual(m_fTemperatureRight, other.m_fTemperatureRight) &&
      ReadingsEqual(m_fSampleTemperature, other.m_fSampleTemperature);
  return bReadingsEqual ? 1 : 0;
}

// Each getter returns a string of its own rather than a pointer into the field.
CString CInletSystemStatus::GetNotReadyInfo() const { return ReadText(m_szNotReadyInfo); }
CString CInletSystemStatus::GetErrorInfo() const { return ReadText(m_szErrorInfo); }
CString CInletSystemStatus::GetStatusInfo() const { return ReadText(m_szStatusInfo); }
CString CInletSystemStatus::GetStopText() const { return ReadText(m_szStopText); }

// The setters take a non-const reference, but WriteText only reads it: the caller's string keeps
// its full length even when the stored text is cut.
void CInletSystemStatus::SetNotReadyInfo(CString& strText) { WriteText(m_szNotReadyInfo, strText); }
void CInletSystemStatus::SetErrorInfo(CString& strText) { WriteText(m_szErrorInfo, strText); }
void CInletSystemStatus::SetStatusInfo(CString& strText) { WriteText(m_szStatusInfo, strText); }
void CInletSystemStatus::SetStopText(CString& strText) { WriteText(m_szStopText, strText); }
