// The inlet status record: its fields and their getters, the text fields' cut and clearing,
// copies, merging and comparison.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "inletframework/CInletSystemStatus.h"

namespace {

// Reaches the raw text fields, as a host that fills them in place does.
class CRawStatus : public CInletSystemStatus {
 public:
  using CInletSystemStatus::CInletSystemStatus;
  // These four accessors hand out writable pointers to the arrays, bypassing the cut and the
  // clearing that the setters do. The caller must stay within kTextFieldSize bytes.
  char* NotReadyBytes() { return m_szNotReadyInfo; }
  char* ErrorBytes() { return m_szErrorInfo; }
  char* StatusBytes() { return m_szStatusInfo; }
  char* StopBytes() { return m_szStopText; }
};

using TextBytes = char* (CRawStatus::*)();
using TextSetter = void (CInletSystemStatus::*)(CString&);
using TextGetter = CString (CInletSystemStatus::*)() const;

// Offsets are counted from m_bRunning and not from the start of the object, so the expected
// numbers hold whether the vtable pointer takes 4 or 8 bytes.
std::ptrdiff_t OffsetFromFirstField(CInletSystemStatus& status, const void* pField) {
  return static_cast<const char*>(pField) - reinterpret_cast<const char*>(&status.GetRunning());
}

// --- fields and getters ----------------------------------------------------------------------

// One field of the record: where hosts find it (bytes after m_bRunning), and a change to it.
struct CFieldCase {
  // The name becomes part of the generated test's name, so it must be unique in its table and
  // consist of letters, digits and underscores.
  const char* pszName;
  std::ptrdiff_t nOffset;
  std::function<const void*(CRawStatus&)> address;
  // The change must give the field a value other than its initial one, or the inequality test
  // fails. That is why the row for m_fPercentA, which starts at 100, sets 60.
  std::function<void(CRawStatus&)> change;
};

// T is deduced from the getter and from the value, and both must agree: a float field needs 1.5F,
// since a plain 1.5 is a double and would not compile.
template <class T>
CFieldCase Numeric(const char* pszName, std::ptrdiff_t nOffset, T& (CInletSystemStatus::*pfnGetter)(), T value) {
  // The getter returns a reference, so taking the address of its result gives the field's own
  // address, and assigning to its result changes the record.
  return {pszName, nOffset, [pfnGetter](CRawStatus& s) -> const void* { return &(s.*pfnGetter)(); },
          [pfnGetter, value](CRawStatus& s) { (s.*pfnGetter)() = value; }};
}

// The text getters return a CString by value, whose address says nothing about the record. The
// address therefore comes from the raw accessor and the change goes through the setter.
CFieldCase Text(const char* pszName, std::ptrdiff_t nOffset, TextBytes pfnBytes, TextSetter pfnSetter) {
  return {pszName, nOffset, [pfnBytes](CRawStatus& s) -> const void* { return (s.*pfnBytes)(); },
          [pfnSetter](CRawStatus& s) {
            // The setter takes a non-const reference, so the text needs a named variable; a
            // temporary would not bind.
            CString strText("x");
            (s.*pfnSetter)(strText);
          }};
}

// The offsets follow from the sizes: four 4-byte values fill bytes 0 to 15, four texts of 512
// bytes follow from 16 to 2063, and seventeen 4-byte values run from 2064 to 2131. The table feeds
// both field tests and Busy(), so a new field needs a row here as well as a new total in the size
// test.
const CFieldCase kFields[] = {
    Numeric("m_bRunning", 0, &CInletSystemStatus::GetRunning, 1),
    Numeric("m_bPostRunning", 4, &CInletSystemStatus::GetPostRunning, 1),
    Numeric("m_bNotReady", 8, &CInletSystemStatus::GetNotReady, 1),
    Numeric("m_nError", 12, &CInletSystemStatus::GetError, -1),
    Text("m_szNotReadyInfo", 16, &CRawStatus::NotReadyBytes, &CInletSystemStatus::SetNotReadyInfo),
    Text("m_szErrorInfo", 528, &CRawStatus::ErrorBytes, &CInletSystemStatus::SetErrorInfo),
    Text("m_szStatusInfo", 1040, &CRawStatus::StatusBytes, &CInletSystemStatus::SetStatusInfo),
    Text("m_szStopText", 1552, &CRawStatus::StopBytes, &CInletSystemStatus::SetStopText),
    Numeric("m_fTime", 2064, &CInletSystemStatus::GetTime, 1.5F),
    Numeric("m_bWashOn", 2068, &CInletSystemStatus::GetWashOn, 1),
    Numeric("m_bInjecting", 2072, &CInletSystemStatus::GetInjecting, 1),
    Numeric("m_fSampleTemperature", 2076, &CInletSystemStatus::SampleTemperature, 4.0F),
    Numeric("m_fFlow", 2080, &CInletSystemStatus::GetFlow, 0.5F),
    Numeric("m_fPercentA", 2084, &CInletSystemStatus::GetPercentA, 60.0F),
    Numeric("m_fPercentB", 2088, &CInletSystemStatus::GetPercentB, 40.0F),
    Numeric("m_fPercentC", 2092, &CInletSystemStatus::GetPercentC, 1.0F),
    Numeric("m_fPercentD", 2096, &CInletSystemStatus::GetPercentD, 1.0F),
    Numeric("m_fHighPressure", 2100, &CInletSystemStatus::GetHighPressure, 350.0F),
    Numeric("m_fLowPressure", 2104, &CInletSystemStatus::GetLowPressure, 2.0F),
    Numeric("m_bPumpOn", 2108, &CInletSystemStatus::GetPumpOn, 1),
    Numeric("m_bLamp", 2112, &CInletSystemStatus::GetLamp, 1),
    Numeric("m_nDadScan", 2116, &CInletSystemStatus::GetDadScan, 3),
    Numeric("m_bDADAcquiring", 2120, &CInletSystemStatus::DADAcquiring, 1),
    Numeric("m_fTemperatureLeft", 2124, &CInletSystemStatus::GetTemperatureLeft, 30.0F),
    Numeric("m_fTemperatureRight", 2128, &CInletSystemStatus::GetTemperatureRight, 30.5F),
};

class StatusFieldTest : public testing::TestWithParam<CFieldCase> {};

TEST_P(StatusFieldTest, TheGetterOrTextReachesTheFieldWhereHostsFindIt) {
  CRawStatus status;
  EXPECT_EQ(OffsetFromFirstField(status, GetParam().address(status)), GetParam().nOffset);
}

// Each row gives one difference between two otherwise equal records, so a field that operator==
// forgets fails under its own name. Both orders are compared because nothing in the language makes
// the operator symmetric.
TEST_P(StatusFieldTest, ChangingOnlyThisFieldMakesTheRecordsUnequal) {
  CRawStatus left;
  CRawStatus right;
  // If two new records already differed, the expectations below would pass for the wrong reason,
  // so the test stops here.
  ASSERT_EQ(left == right, 1);
  GetParam().change(right);
  EXPECT_EQ(left == right, 0);
  EXPECT_EQ(right == left, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryField, StatusFieldTest, testing::ValuesIn(kFields),
                         [](const testing::TestParamInfo<CFieldCase>& caseInfo) {
                           // With this suffix a failure names the field, as in
                           // EveryField/StatusFieldTest.ChangingOnlyThisFieldMakesTheRecordsUnequal/m_fFlow,
                           // and not a row index.
                           return std::string(caseInfo.param.pszName);
                         });

TEST(CInletSystemStatusTest, TheFieldsFillTheRecordAfterCObjectsPart) {
  CInletSystemStatus status;
  EXPECT_EQ(reinterpret_cast<const char*>(&status.GetRunning()) - reinterpret_cast<const char*>(&status),
            static_cast<std::ptrdiff_t>(sizeof(void*)));
  // The record's size is this sum rounded up to the pointer's alignment. With 8-byte pointers 8 +
  // 2132 = 2140 becomes 2144; with 4-byte pointers 4 + 2132 = 2136 already fits.
  const std::size_t nUnpadded = sizeof(void*) + 2132U;
  EXPECT_EQ(sizeof(CInletSystemStatus), (nUnpadded + alignof(void*) - 1) / alignof(void*) * alignof(void*))
      << "2132 bytes of fields after the vtable pointer, and no more";
  EXPECT_TRUE(status.IsKindOf(RUNTIME_CLASS(CObject)));
  // The record has no runtime class of its own, so a runtime class check cannot tell it from a
  // plain CObject.
  EXPECT_EQ(status.GetRuntimeClass(), RUNTIME_CLASS(CObject));
}

TEST(CInletSystemStatusTest, ANewRecordIsAllZeroButSolventA) {
  CRawStatus status;
  EXPECT_EQ(status.GetPercentA(), 100.0F);
  // Solvent A is the one field with a non-zero start. It is checked first and then cleared, so
  // that the byte loop needs no exception.
  status.GetPercentA() = 0.0F;
  // With A back at zero every numeric byte of the record is zero.
  const char* pFirst = reinterpret_cast<const char*>(&status.GetRunning());
  // The end is one past the last float, so the loop covers all 2132 bytes, including what lies
  // behind the terminators in the four text fields.
  const char* pEnd = reinterpret_cast<const char*>(&status.GetTemperatureRight()) + sizeof(float);
  // Looking at bytes is stricter than comparing values: a float of -0.0 equals 0 but has its sign
  // bit set and would be caught here.
  for (const char* p = pFirst; p < pEnd; ++p) {
    // ASSERT stops at the first wrong byte; EXPECT could report up to 2132 of them.
    ASSERT_EQ(*p, 0) << "byte " << (p - pFirst) << " after m_bRunning";
  }
  EXPECT_STREQ(status.GetNotReadyInfo(), "");
  EXPECT_STREQ(status.GetErrorInfo(), "");
  EXPECT_STREQ(status.GetStatusInfo(), "");
  EXPECT_STREQ(status.GetStopText(), "");
}

// Hosts write through the getters, so each must return a reference to the stored field. A returned
// copy would drop the 1.25.
TEST(CInletSystemStatusTest, AGetterHandsOutTheSameFieldEachCall) {
  CInletSystemStatus status;
  status.GetFlow() = 1.25F;
  EXPECT_EQ(&status.GetFlow(), &status.GetFlow());
  EXPECT_EQ(status.GetFlow(), 1.25F);
}

// --- text fields -----------------------------------------------------------------------------

struct CTextCase {
  // Each row ties together the three ways to one text field: its raw bytes, its setter and its
  // getter. Mixing them up between fields would make the tests below read a different field from
  // the one they wrote.
  const char* pszName;
  TextBytes pfnBytes;
  TextSetter pfnSetter;
  TextGetter pfnGetter;
};

const CTextCase kTexts[] = {
    {"NotReadyInfo", &CRawStatus::NotReadyBytes, &CInletSystemStatus::SetNotReadyInfo,
     &CInletSystemStatus::GetNotReadyInfo},
    {"ErrorInfo", &CRawStatus::ErrorBytes, &CInletSystemStatus::SetErrorInfo, &CInletSystemStatus::GetErrorInfo},
    {"StatusInfo", &CRawStatus::StatusBytes, &CInletSystemStatus::SetStatusInfo, &CInletSystemStatus::GetStatusInfo},
    {"StopText", &CRawStatus::StopBytes, &CInletSystemStatus::SetStopText, &CInletSystemStatus::GetStopText},
};

class StatusTextTest : public testing::TestWithParam<CTextCase> {
 protected:
  void Set(CRawStatus& status, const std::string& strText) {
    // The braces matter: with round ones this line would declare a function named str that takes a
    // string_view, and not a CString variable.
    CString str(std::string_view{strText});
    (status.*GetParam().pfnSetter)(str);
  }
  std::string Get(const CRawStatus& status) { return (status.*GetParam().pfnGetter)().Str(); }
  char* Bytes(CRawStatus& status) { return (status.*GetParam().pfnBytes)(); }
  // The text of `count` bytes that tells every position apart.
  static std::string Numbered(std::size_t nCount) {
    std::string str;
    for (std::size_t i = 0; i < nCount; ++i) {
      // The letters repeat every 26 bytes: position 0 is 'A', 25 is 'Z' and 26 is 'A' again. A
      // shift shows up unless it is a multiple of 26. In a text of 511 bytes the last one, at
      // position 510, is 'Q'.
      str += static_cast<char>('A' + i % 26);
    }
    return str;
  }
};

// 511 is the longest text that fits, because the 512th byte of the field is needed for the
// terminator.
TEST_P(StatusTextTest, ATextOf511BytesIsKeptWhole) {
  CRawStatus status;
  Set(status, Numbered(511));
  EXPECT_EQ(Get(status), Numbered(511));
  EXPECT_EQ(Bytes(status)[511], '\0');
}

TEST_P(StatusTextTest, LongerTextsAreCutToTheir511FirstBytes) {
  // 512 is the first length that leaves no room for the terminator, 513 is longer than the field
  // itself, and 2000 would run far into the following fields if the copy were not bounded.
  for (const std::size_t nLength : {512U, 513U, 2000U}) {
    // A new record for each length keeps the terminator of an earlier round from hiding a missing
    // one.
    CRawStatus status;
    Set(status, Numbered(nLength));
    EXPECT_EQ(Get(status), Numbered(511)) << nLength << " bytes";
    EXPECT_EQ(Bytes(status)[511], '\0') << nLength << " bytes";
  }
}

TEST_P(StatusTextTest, TheCutIsByBytesEvenInsideAMultiByteCharacter) {
  CRawStatus status;
  // The text is 512 bytes long. Byte 510 is \xC3 and is kept, while \xBC would land on byte 511,
  // which holds the terminator. The stored text thus ends in half a character, and code that reads
  // it as UTF-8 has to expect that.
  Set(status, Numbered(510) + "\xC3\xBC");  // a two-byte character across the limit
  EXPECT_EQ(Get(status), Numbered(510) + "\xC3");
}

TEST_P(StatusTextTest, AShortTextAfterALongOneLeavesNothingOfTheLongOne) {
  CRawStatus status;
  Set(status, Numbered(600));
  Set(status, "ok");
  EXPECT_EQ(Get(status), "ok");
  const char* pBytes = Bytes(status);
  // "ok" takes bytes 0 and 1, so the check starts at 2 and runs to the end of the field. A setter
  // that wrote only a terminator would pass at byte 2 and fail at byte 3, where the long text
  // still stands.
  for (int i = 2; i < CInletSystemStatus::kTextFieldSize; ++i) {
    ASSERT_EQ(pBytes[i], '\0') << "byte " << i;
  }
}

TEST_P(StatusTextTest, TextsAreComparedUpToTheirTerminatorAndCaseSensitively) {
  CRawStatus left;
  CRawStatus right;
  Set(left, "Pump ready");
  Set(right, "Pump ready");
  // "Pump ready" has 10 characters, so its terminator is byte 10 and byte 11 is the first one
  // behind it. Writing at 10 would lengthen the text instead.
  std::memcpy(Bytes(right) + 11, "left-over", 9);
  EXPECT_EQ(left == right, 1) << "bytes after the terminator are not text";
  Set(right, "pump ready");
  EXPECT_EQ(left == right, 0);
  // Here one text is the beginning of the other. The comparison may not stop at the shorter
  // length.
  Set(right, "Pump ready!");
  EXPECT_EQ(left == right, 0);
}

TEST_P(StatusTextTest, AFieldFilledToTheBrimIsReadNoFurtherThanItsEnd) {
  CRawStatus left;
  CRawStatus right;
  // All 512 bytes are set, so there is no terminator. The setters cannot produce this state, but
  // code writing into the field directly can, and then only the field size bounds a read.
  std::memset(Bytes(left), 'z', CInletSystemStatus::kTextFieldSize);
  std::memset(Bytes(right), 'z', CInletSystemStatus::kTextFieldSize);
  // The getter returns 512 characters here, one more than any setter stores.
  EXPECT_EQ(Get(left), std::string(CInletSystemStatus::kTextFieldSize, 'z'));
  EXPECT_EQ(left == right, 1);
  // A difference in byte 511 alone must count, so the comparison has to reach the very last byte.
  Bytes(right)[CInletSystemStatus::kTextFieldSize - 1] = 'y';
  EXPECT_EQ(left == right, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryText, StatusTextTest, testing::ValuesIn(kTexts),
                         [](const testing::TestParamInfo<CTextCase>& caseInfo) {
                           return std::string(caseInfo.param.pszName);
                         });

// --- copies ----------------------------------------------------------------------------------

// A record with every field away from its initial value, and bytes after one terminator.
CRawStatus Busy() {
  CRawStatus status;
  for (const CFieldCase& field : kFields) {
    field.change(status);
  }
  // The table has just set each text to "x"; this longer one replaces it in the error field so
  // that later tests can recognise it.
  CString strText("Wavelength out of range");
  status.SetErrorInfo(strText);
  // The stop text is "x" with its terminator at byte 1, so bytes 100 to 104 are invisible to
  // operator== and to the getter. Only a comparison of the raw bytes finds them.
  std::memcpy(status.StopBytes() + 100, "after", 5);
  return status;
}

TEST(CInletSystemStatusTest, CopiesCompareEqualToTheirSourceAndTakeTextFieldsWhole) {
  CRawStatus source = Busy();
  CRawStatus constructed(source);
  CRawStatus assigned;
  CInletSystemStatus& result = (assigned = source);
  EXPECT_EQ(&result, &assigned);
  for (CRawStatus* pCopy : {&constructed, &assigned}) {
    EXPECT_EQ(*pCopy == source, 1);
    // operator== stops at the terminator and would accept a copy that ended there. memcmp over the
    // whole field shows that the bytes behind it were copied too.
    EXPECT_EQ(std::memcmp(pCopy->StopBytes(), source.StopBytes(), CInletSystemStatus::kTextFieldSize), 0);
  }
}

TEST(CInletSystemStatusTest, AssigningARecordToItselfChangesNothing) {
  CRawStatus status = Busy();
  // The copy is taken before the assignment, so there is an independent record of the old state to
  // compare with.
  CRawStatus before(status);
  CRawStatus& self = status;
  status = self;
  EXPECT_EQ(status == before, 1);
  EXPECT_STREQ(status.GetErrorInfo(), "Wavelength out of range");
  EXPECT_EQ(std::memcmp(status.StopBytes(), before.StopBytes(), CInletSystemStatus::kTextFieldSize), 0);
}

// --- comparison ------------------------------------------------------------------------------

TEST(CInletSystemStatusTest, NumbersAreComparedExactly) {
  CInletSystemStatus left;
  CInletSystemStatus right;
  // Both flags count as true, but 1 and 2 differ as integers. Code that compares records after
  // setting flags by hand should therefore use one value for true.
  left.GetRunning() = 1;
  right.GetRunning() = 2;
  EXPECT_EQ(left == right, 0) << "two true flags of different value differ";
  right.GetRunning() = 1;
  // This is the smallest float above zero, so even the tiniest tolerance would treat it as equal
  // to 0.
  right.GetFlow() = std::nextafter(0.0F, 1.0F);
  EXPECT_EQ(left == right, 0) << "no tolerance";
  right.GetFlow() = 0.0F;
  EXPECT_EQ(left == right, 1);
}

// A pump or detector that gives no reading leaves NaN in its field: the record still equals its
// own copy (a host that compares the last record with the new one sees no change), and a NaN
// still differs from every number.
TEST(CInletSystemStatusTest, AReadingThatIsNoNumberEqualsOnlyAnotherThatIsNone) {
  using Reading = float& (CInletSystemStatus::*)();
  // The list holds the record's eleven float fields. A new float field belongs here too, because
  // kFields tests it only with ordinary numbers.
  const Reading readings[] = {
      &CInletSystemStatus::GetTime,
      &CInletSystemStatus::SampleTemperature,
      &CInletSystemStatus::GetFlow,
      &CInletSystemStatus::GetPercentA,
      &CInletSystemStatus::GetPercentB,
      &CInletSystemStatus::GetPercentC,
      &CInletSystemStatus::GetPercentD,
      &CInletSystemStatus::GetHighPressure,
      &CInletSystemStatus::GetLowPressure,
      &CInletSystemStatus::GetTemperatureLeft,
      &CInletSystemStatus::GetTemperatureRight,
  };
  for (std::size_t nReading = 0; nReading < std::size(readings); ++nReading) {
    SCOPED_TRACE("reading " + std::to_string(nReading));
    CInletSystemStatus status;
    (status.*readings[nReading])() = std::nanf("");
    const CInletSystemStatus copy(status);
    EXPECT_EQ(status == copy, 1) << "a record with no reading differs from its own copy";
    // Under plain floating-point rules NaN is unequal even to itself, so this holds only if the
    // operator treats two NaN values as equal.
    EXPECT_EQ(status == status, 1);
    // The record starts as a copy with the same NaN and then gets 0 in that one field, so nothing
    // else can cause the difference.
    CInletSystemStatus number(status);
    (number.*readings[nReading])() = 0.0F;
    EXPECT_EQ(status == number, 0);
    EXPECT_EQ(number == status, 0);
  }
}

// --- merging ---------------------------------------------------------------------------------

struct CMergeCase {
  const char* pszName;
  // The field is reached through its int getter, which lets one test body both set the inputs and
  // read the result.
  int& (CInletSystemStatus::*pfnField)();
  int nLeft;
  int nRight;
  int nExpected;
};

using S = CInletSystemStatus;
// Merged flags become exactly 0 or 1: 2 with 7 gives 1, where a bitwise or would give 7. For the
// error state the rows show a ranking: 0 beats 1 and -1, 1 beats -1 and 2, and -1 beats 2. With
// none of these present the left value stays, so 2 with 3 gives 2 but 3 with 2 gives 3, and the
// order of merging matters.
const CMergeCase kMerges[] = {
    {"RunningFiveWithZero", &S::GetRunning, 5, 0, 1},
    {"RunningZeroWithMinusThree", &S::GetRunning, 0, -3, 1},
    {"RunningBothZero", &S::GetRunning, 0, 0, 0},
    {"PostRunningTwoWithSeven", &S::GetPostRunning, 2, 7, 1},
    {"NotReadyZeroWithOne", &S::GetNotReady, 0, 1, 1},
    {"WashOnMinusOneWithZero", &S::GetWashOn, -1, 0, 1},
    {"InjectingZeroWithNine", &S::GetInjecting, 0, 9, 1},
    {"PumpOnFourWithZero", &S::GetPumpOn, 4, 0, 1},
    {"LampZeroWithTwo", &S::GetLamp, 0, 2, 1},
    {"DADAcquiringThreeWithThree", &S::DADAcquiring, 3, 3, 1},
    {"DADAcquiringBothZero", &S::DADAcquiring, 0, 0, 0},
    {"ErrorZeroWithOne", &S::GetError, 0, 1, 0},
    {"ErrorOneWithZero", &S::GetError, 1, 0, 0},
    {"ErrorMinusOneWithZero", &S::GetError, -1, 0, 0},
    {"ErrorOneWithMinusOne", &S::GetError, 1, -1, 1},
    {"ErrorMinusOneWithOne", &S::GetError, -1, 1, 1},
    {"ErrorMinusOneWithMinusOne", &S::GetError, -1, -1, -1},
    {"ErrorTwoWithMinusOne", &S::GetError, 2, -1, -1},
    {"ErrorTwoWithThree", &S::GetError, 2, 3, 2},
    {"ErrorThreeWithTwo", &S::GetError, 3, 2, 3},
    {"ErrorTwoWithOne", &S::GetError, 2, 1, 1},
    {"DadScanIsNotMerged", &S::GetDadScan, 0, 5, 0},
};

class StatusMergeTest : public testing::TestWithParam<CMergeCase> {};

TEST_P(StatusMergeTest, MergingGivesTheFieldItsRuleAndLeavesTheRestAlone) {
  const CMergeCase& merge = GetParam();
  CInletSystemStatus left;
  CInletSystemStatus right;
  (left.*merge.pfnField)() = merge.nLeft;
  (right.*merge.pfnField)() = merge.nRight;
  const CInletSystemStatus rightBefore(right);
  // The expected record is the left one with only the merged field replaced, so a single
  // comparison covers that field and all the others.
  CInletSystemStatus expected(left);
  (expected.*merge.pfnField)() = merge.nExpected;

  // The result is bound by reference so that its address can show that |= returns the left record
  // itself.
  CInletSystemStatus& result = (left |= right);

  EXPECT_EQ(&result, &left);
  EXPECT_EQ((left.*merge.pfnField)(), merge.nExpected);
  EXPECT_EQ(left == expected, 1) << "no other field changes";
  EXPECT_EQ(right == rightBefore, 1) << "the right record stays as it was";
}

INSTANTIATE_TEST_SUITE_P(Rules, StatusMergeTest, testing::ValuesIn(kMerges),
                         [](const testing::TestParamInfo<CMergeCase>& caseInfo) {
                           return std::string(caseInfo.param.pszName);
                         });

// The table test leaves the other fields equal on both sides, so it cannot notice one being copied
// across. Here the right record's readings, scan number and texts all differ from the left's.
TEST(CInletSystemStatusTest, MergingKeepsTheLeftTextsReadingsAndScan) {
  CRawStatus left = Busy();
  // Busy() leaves the error state at -1, which merging with -1 would keep anyway. Setting it to 1
  // makes the two sides disagree.
  left.GetError() = 1;
  CRawStatus right;
  right.GetTime() = 99.0F;
  right.GetFlow() = 2.0F;
  right.GetPercentA() = 5.0F;
  right.GetDadScan() = 7;
  right.GetTemperatureLeft() = -4.0F;
  CString strOther("other text");
  right.SetNotReadyInfo(strOther);
  right.SetErrorInfo(strOther);
  right.SetStatusInfo(strOther);
  right.SetStopText(strOther);
  right.GetError() = -1;
  // The snapshot comes after the error state is set and before the merge; taken earlier, it would
  // differ from the result in that field.
  CRawStatus leftBefore(left);
  const CRawStatus rightBefore(right);

  left |= right;

  // Busy() set every flag to 1 and the error state to 1 wins over -1: nothing may change.
  EXPECT_EQ(left == leftBefore, 1);
  // The "after" bytes behind the stop text's terminator must survive as well, which operator==
  // cannot tell.
  EXPECT_EQ(std::memcmp(left.StopBytes(), leftBefore.StopBytes(), CInletSystemStatus::kTextFieldSize), 0);
  EXPECT_EQ(right == rightBefore, 1);
}

}  // namespace
