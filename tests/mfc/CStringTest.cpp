// CString: value semantics, appending, byte-wise comparison, and printf formatting that writes
// "." as decimal point whatever the process locale, also when the output is long.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <functional>
#include <locale.h>
#include <ostream>
#include <stdexcept>
#include <string>
#include <tuple>

#include "platform/mfc/CString.h"

namespace {

// --- value semantics -------------------------------------------------------------------------

CString AppendedInCallee(CString strByValue) {
  // strByValue is a separate object made from the caller's argument, so the append has to stay in
  // it and in the returned string. A string class that shared its buffer without copying before a
  // write would change the caller's text here.
  strByValue += "-changed";
  return strByValue;
}

// Copying is checked in both directions: first the copy is changed and the source is read back,
// then the source is changed and the assigned string is read back.
TEST(CStringValueTest, ACopyIsIndependentOfItsSource) {
  CString strOriginal("HOME");
  CString strCopy(strOriginal);
  // Growing the text and overwriting one byte are two different ways to write, and a buffer still
  // shared with strOriginal would show either of them.
  strCopy += "X";
  strCopy.SetAt(0, 'h');
  EXPECT_STREQ(strOriginal, "HOME");
  EXPECT_STREQ(strCopy, "hOMEX");

  CString strAssigned;
  strAssigned = strOriginal;
  // This time the source changes after the assignment, so strAssigned must hold its own bytes and
  // not follow strOriginal to "RINSE".
  strOriginal = "RINSE";
  EXPECT_STREQ(strAssigned, "HOME");
  EXPECT_STREQ(strOriginal, "RINSE");
}

TEST(CStringValueTest, AnArgumentTakenByValueLeavesTheCallersStringAlone) {
  const CString strMine("TRAY=");
  const CString strTheirs = AppendedInCallee(strMine);
  EXPECT_STREQ(strMine, "TRAY=");
  EXPECT_STREQ(strTheirs, "TRAY=-changed");
}

TEST(CStringValueTest, SelfAssignmentAndSelfAppendKeepTheText) {
  CString str("OK:");
  // The reference names the same object under a second name, so the self-assignment is written
  // without the compiler seeing str = str.
  const CString& strSame = str;
  str = strSame;
  EXPECT_STREQ(str, "OK:");
  // Source and target are one object, so the length to append has to be the one from before the
  // append: 3 characters become 6, and the next append makes them 12.
  str += strSame;
  EXPECT_STREQ(str, "OK:OK:");
  // The pointer leads into the buffer that is about to grow. An append that released the old
  // buffer before reading from it would copy freed memory.
  str += str.GetString();  // appending its own bytes through a plain pointer
  EXPECT_STREQ(str, "OK:OK:OK:OK:");
}

TEST(CStringValueTest, NullCStringsAreEmptyStrings) {
  // The null is kept in a typed variable so that overload resolution sees a const char*, which
  // pszNull + str also needs to find its operator.
  const char* pszNull = nullptr;
  CString strFromNull(pszNull);
  EXPECT_TRUE(strFromNull.IsEmpty());
  EXPECT_EQ(strFromNull.GetLength(), 0);
  EXPECT_STREQ(strFromNull, "");

  CString str("POS=");
  str += pszNull;
  EXPECT_STREQ(str, "POS=");
  EXPECT_STREQ(str + pszNull, "POS=");
  EXPECT_STREQ(pszNull + str, "POS=");
  // The exact value 1 is expected here, while the table of comparison cases further down looks
  // only at the sign of the result.
  EXPECT_EQ(str.Compare(pszNull), 1) << "every non-empty string sorts after the empty one";
  EXPECT_EQ(strFromNull.Compare(pszNull), 0);

  str = pszNull;
  EXPECT_TRUE(str.IsEmpty());
  // A null pointer wins over the length given with it: the 5 is ignored and no byte is read.
  EXPECT_EQ(CString(pszNull, 5).GetLength(), 0);
}

// Text, single characters and CString objects are appended in turn, then joined with operator+
// with the CString on either side. The length check, 3 + 1 + 4 + 1 = 9, would notice a terminator
// counted as text.
TEST(CStringValueTest, AppendingAndConcatenationKeepEveryByteInOrder) {
  CString str;
  str += "SET";
  str += ' ';
  str += CString("AUX=");
  str += '1';
  EXPECT_STREQ(str, "SET AUX=1");
  EXPECT_EQ(str.GetLength(), 9);

  EXPECT_STREQ(CString("RES ") + CString("AUX=1"), "RES AUX=1");
  EXPECT_STREQ(CString("DOWN=") + "-5", "DOWN=-5");
  EXPECT_STREQ("STD=" + CString("10"), "STD=10");
  EXPECT_STREQ(CString("HOME") + '\r', "HOME\r");

  // Bytes above 127 are kept as they are (text is 8-bit in the system's code page).
  CString strHigh("\xC4\xD6");
  strHigh += "\xDC";
  EXPECT_EQ(strHigh.GetLength(), 3);
  // The cast is needed where plain char is signed: the byte 0xDC would read as -36 there and not
  // compare equal to 220.
  EXPECT_EQ(static_cast<unsigned char>(strHigh[2]), 0xDCU);
}

// Index 2 is the position just after the last character of "UP", so reading or writing the
// terminator is refused like an index further out. The last check shows that the refused SetAt
// changed nothing.
TEST(CStringValueTest, IndexOutsideTheStringIsRefused) {
  CString str("UP");
  EXPECT_THROW(str.GetAt(2), std::out_of_range);
  EXPECT_THROW(str.GetAt(-1), std::out_of_range);
  EXPECT_THROW(str.SetAt(2, 'x'), std::out_of_range);
  EXPECT_STREQ(str, "UP");
}

// --- comparison ------------------------------------------------------------------------------

struct CompareCase {
  const char* pszName;
  const char* pszLeft;
  const char* pszRight;
  // The expected order of left against right: negative when left sorts first. The operators'
  // expected results are derived from it as well.
  int nSign;  // -1, 0 or 1
};

// Cases print as their names in test output.
void PrintTo(const CompareCase& c, std::ostream* os) { *os << c.pszName; }

// Compare and _mbscmp promise a sign and not a particular number, so results are reduced to -1, 0
// or 1 before they are checked against nSign.
int Sign(int n) { return n < 0 ? -1 : (n > 0 ? 1 : 0); }

class CStringCompareTest : public ::testing::TestWithParam<CompareCase> {};

// One case drives Compare, _mbscmp and the comparison operators, so they cannot drift apart: ==
// must hold exactly when nSign is 0, and < exactly when it is negative.
TEST_P(CStringCompareTest, ComparesWholeStringsByteForByteAndCaseSensitively) {
  const CompareCase& c = GetParam();
  const CString strLeft(c.pszLeft);
  EXPECT_EQ(Sign(strLeft.Compare(c.pszRight)), c.nSign);
  // _mbscmp works on unsigned bytes, hence the casts. It has to give the same order as Compare for
  // the same pair.
  EXPECT_EQ(Sign(_mbscmp(reinterpret_cast<const unsigned char*>(c.pszLeft),
                         reinterpret_cast<const unsigned char*>(c.pszRight))),
            c.nSign);
  EXPECT_EQ(strLeft == CString(c.pszRight), c.nSign == 0);
  EXPECT_EQ(strLeft == c.pszRight, c.nSign == 0);
  // With the plain pointer on the left this needs an operator of its own; a member of CString
  // could not serve it.
  EXPECT_EQ(c.pszRight == strLeft, c.nSign == 0);
  EXPECT_EQ(strLeft != c.pszRight, c.nSign != 0);
  EXPECT_EQ(strLeft < CString(c.pszRight), c.nSign < 0);
}

// The order follows from byte values. 'O' (0x4F) comes before 'o' (0x6F), a blank (0x20) before
// both, and a string that is the beginning of another sorts before it, as "OK:" does before "OK:
// ". In HighBytesAreUnsigned 0xE4 is 228 and sorts after 'a' (97); compared as signed char it
// would be -28 and the result would flip.
INSTANTIATE_TEST_SUITE_P(
    Cases, CStringCompareTest,
    ::testing::Values(CompareCase{"Equal", "OK:", "OK:", 0}, CompareCase{"BothEmpty", "", "", 0},
                      CompareCase{"LowerCaseIsNotEqual", "OK:", "ok:", -1},
                      CompareCase{"UpperSortsBeforeLower", "abc", "ABC", 1},
                      CompareCase{"ColonMissing", "OK:", "OK", 1}, CompareCase{"TrailingBlank", "OK:", "OK: ", -1},
                      CompareCase{"LeadingBlank", " OK:", "OK:", -1}, CompareCase{"EmptyReply", "", "OK:", -1},
                      CompareCase{"LastByteDiffers", "TRAY=60", "TRAY=61", -1},
                      CompareCase{"HighBytesAreUnsigned", "\xE4", "a", 1},
                      CompareCase{"HighBytesAmongThemselves", "\xC4", "\xE4", -1}),
    [](const ::testing::TestParamInfo<CompareCase>& testInfo) { return std::string(testInfo.param.pszName); });

TEST(CStringCompareNoCaseTest, IgnoresOnlyTheCaseOfLetters) {
  EXPECT_EQ(CString("OK:").CompareNoCase("ok:"), 0);
  // Folding case does not loosen the rest: a missing colon still makes the strings differ.
  EXPECT_NE(CString("OK:").CompareNoCase("ok"), 0);
}

// --- formatting ------------------------------------------------------------------------------

struct FormatCase {
  const char* pszName;
  // Format takes variable arguments, whose types cannot be stored as data in a table, so each case
  // carries a callable that makes the whole call on the string it is given.
  std::function<void(CString&)> format;
  std::string strExpected;
};

// Cases print as their names in test output.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.pszName; }

// Each case runs in the "C" locale and in a locale whose decimal point is a comma.
class CStringFormatTest : public ::testing::TestWithParam<std::tuple<const char*, FormatCase>> {
 protected:
  void SetUp() override {
    // The name is copied into a std::string at once, because the buffer setlocale returns may be
    // overwritten by the next setlocale call. It is also saved before a possible skip, since
    // TearDown runs after a skipped SetUp too.
    m_strPreviousLocale = std::setlocale(LC_ALL, nullptr);
    const char* pszLocale = std::get<0>(GetParam());
    if (std::setlocale(LC_ALL, pszLocale) == nullptr) {
      // The skip returns from SetUp and keeps the test body from running, so a machine without the
      // locale reports a skip and not a failure.
      GTEST_SKIP() << "the locale " << pszLocale << " is not installed on this machine "
                   << "(enable it in /etc/locale.gen and run locale-gen)";
    }
    // Proves that the process locale really affects printf: plain snprintf must write "2,50" here.
    // Otherwise an expected "2.50" would say nothing about Format.
    if (std::string(pszLocale) != "C") {
      char szPlain[16];
      std::snprintf(szPlain, sizeof szPlain, "%.2f", 2.5);
      ASSERT_STREQ(szPlain, "2,50") << "the locale " << pszLocale << " must have a decimal comma, "
                                    << "or this test could pass by accident";
    }
  }
  // The locale belongs to the whole process, so it has to be put back or later tests would run
  // with a decimal comma.
  void TearDown() override { std::setlocale(LC_ALL, m_strPreviousLocale.c_str()); }

  std::string m_strPreviousLocale;
};

TEST_P(CStringFormatTest, WritesWhatTheCConversionWrites) {
  const FormatCase& c = std::get<1>(GetParam());
  // The string starts out filled so that a Format which appended, or left old characters behind a
  // shorter result, would fail.
  CString str("previous text that Format replaces");
  c.format(str);
  EXPECT_EQ(str.Str(), c.strExpected);
  // The length is checked apart from the text, so a stored length that disagrees with the
  // characters is noticed.
  EXPECT_EQ(str.GetLength(), static_cast<int>(c.strExpected.size()));
}

// The text made by the case is passed on as a %s argument, followed by a number. For
// IntegerAndText the result is "head:TRAY=60\r|0.50". The long cases thereby send AppendFormat
// through long output too, and the number after it must still have a point.
TEST_P(CStringFormatTest, AppendFormatAddsTheSameText) {
  const FormatCase& c = std::get<1>(GetParam());
  CString strExpected;
  c.format(strExpected);
  CString str("head:");
  str.AppendFormat("%s|%.2f", strExpected.GetString(), 0.5);
  EXPECT_EQ(str.Str(), "head:" + c.strExpected + "|0.50");
}

// The three width cases give results of 255, 256 and 257 characters, where an error of one in a
// buffer length would lose or add a byte. LongNumber is 302 characters long: "0.5" and 299 zeros.
// 2 to the power 100 is exact in a double, so all 31 digits before the point are fixed. The
// temporary std::string objects behind c_str() live until the end of the Format call.
const FormatCase kFormatCases[] = {
    {"IntegerAndText", [](CString& s) { s.Format("%s%d\r", "TRAY=", 60); }, "TRAY=60\r"},
    {"NegativeInteger", [](CString& s) { s.Format("%s%d\r", "DOWN=", -5); }, "DOWN=-5\r"},
    {"TextAlone", [](CString& s) { s.Format("%s\r", "HOME"); }, "HOME\r"},
    {"FixedSixDecimals", [](CString& s) { s.Format("%f", 2.5); }, "2.500000"},
    {"TwoDecimals", [](CString& s) { s.Format("%.2f", 2.5); }, "2.50"},
    {"TwoDecimalsNegative", [](CString& s) { s.Format("%.2f", -2.5); }, "-2.50"},
    {"TwoDecimalsRounded", [](CString& s) { s.Format("%.2f", 1234.5678); }, "1234.57"},
    {"FloatPromoted", [](CString& s) { s.Format("Volume %.2f uL", static_cast<double>(5.0F)); }, "Volume 5.00 uL"},
    {"SeveralNumbers", [](CString& s) { s.Format("%d;%f;%.2f;%s", 7, 0.25, 10.0, "end"); }, "7;0.250000;10.00;end"},
    {"NoThousandsGrouping", [](CString& s) { s.Format("%.2f", 1234567.0); }, "1234567.00"},
    {"EmptyFormat", [](CString& s) { s.Format("%s", ""); }, ""},
    {"Width255", [](CString& s) { s.Format("%255d", 1); }, std::string(254, ' ') + "1"},
    {"Width256", [](CString& s) { s.Format("%256d", 1); }, std::string(255, ' ') + "1"},
    {"Width257", [](CString& s) { s.Format("%257d", 1); }, std::string(256, ' ') + "1"},
    {"LongTextWithNumber", [](CString& s) { s.Format("%s=%.2f", std::string(1000, 'x').c_str(), 2.5); },
     std::string(1000, 'x') + "=2.50"},
    {"VeryLongText", [](CString& s) { s.Format("%s", std::string(100000, 'y').c_str()); }, std::string(100000, 'y')},
    {"LargeExactNumber", [](CString& s) { s.Format("%f", 0x1p100); }, "1267650600228229401496703205376.000000"},
    {"LongNumber", [](CString& s) { s.Format("%.300f", 0.5); }, "0.5" + std::string(299, '0')},
};

INSTANTIATE_TEST_SUITE_P(Cases, CStringFormatTest,
                         ::testing::Combine(::testing::Values("C", "de_DE.UTF-8"), ::testing::ValuesIn(kFormatCases)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, FormatCase>>& testInfo) {
                           // Test names may hold only letters, digits and underscores, so
                           // "de_DE.UTF-8" cannot be used as it is. A name comes out as, for
                           // example, DecimalComma_Width256.
                           const std::string strLocale = std::get<0>(testInfo.param);
                           return std::string(strLocale == "C" ? "CLocale_" : "DecimalComma_") +
                                  std::get<1>(testInfo.param).pszName;
                         });

TEST(CStringFormatOwnTextTest, MayTakeItsOwnTextAsArgument) {
  CString str("RINSE");
  // Both pointers lead into the text that Format is about to replace, so the new text has to be
  // complete before the old one is given up.
  str.Format("%s %s %d", str.GetString(), str.GetString(), 2);
  EXPECT_STREQ(str, "RINSE RINSE 2");
  // The argument is the 13 characters present before the call. They must be read in full before
  // the buffer grows, which gives 13 + 1 + 13 = 27.
  str.AppendFormat("|%s", str.GetString());
  EXPECT_STREQ(str, "RINSE RINSE 2|RINSE RINSE 2");
}

// A thread may carry a locale of its own (uselocale): Format must not leak its "C" numbers
// into it, nor leave the thread in the "C" locale afterwards.
TEST(CStringFormatThreadLocaleTest, LeavesTheThreadsOwnLocaleAsItWas) {
  const locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  if (german == static_cast<locale_t>(nullptr)) {
    GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed on this machine "
                 << "(enable it in /etc/locale.gen and run locale-gen)";
  }
  // uselocale changes the calling thread alone and returns what was in force, which is needed to
  // undo the change below.
  const locale_t previous = uselocale(german);
  char szBefore[16];
  std::snprintf(szBefore, sizeof szBefore, "%.2f", 2.5);

  CString str;
  str.Format("%.2f", 2.5);

  char szAfter[16];
  std::snprintf(szAfter, sizeof szAfter, "%.2f", 2.5);
  // The old locale is put back before german is freed, since a locale still in use must not be
  // released. The checks wait until after this, working on the three texts already captured.
  uselocale(previous);
  freelocale(german);

  EXPECT_STREQ(szBefore, "2,50") << "the thread's locale must have a decimal comma for this test to mean anything";
  EXPECT_STREQ(str, "2.50");
  EXPECT_STREQ(szAfter, "2,50") << "the thread's own locale is back after Format";
}

TEST(FormatInCLocaleTest, ANullFormatGivesAnEmptyString) {
  // FormatInCLocale takes a va_list, which only a function with variable arguments can make, so
  // this small wrapper supplies one. va_end comes before the return, as every va_start requires.
  const auto call = [](const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    std::string str = FormatInCLocale(pszFormat, args);
    va_end(args);
    return str;
  };
  EXPECT_EQ(call(nullptr), "");
}

// --- the rest of the text operations that hosts use ------------------------------------------

TEST(CStringPiecesTest, LeftRightMidFindClampToTheString) {
  // Positions used below: T is 0, A is 2, '=' is 4, and "60" begins at 5.
  const CString str("TRAY=60");
  EXPECT_STREQ(str.Left(4), "TRAY");
  EXPECT_STREQ(str.Left(100), "TRAY=60");
  // A negative count is treated as 0, and a count beyond the end as the whole length, so callers
  // need not check the length first.
  EXPECT_STREQ(str.Left(-1), "");
  EXPECT_STREQ(str.Right(2), "60");
  EXPECT_STREQ(str.Right(100), "TRAY=60");
  EXPECT_STREQ(str.Mid(5), "60");
  EXPECT_STREQ(str.Mid(2, 3), "AY=");
  EXPECT_STREQ(str.Mid(100), "");
  EXPECT_EQ(str.Find('='), 4);
  EXPECT_EQ(str.Find("60"), 5);
  EXPECT_EQ(str.Find("61"), -1);
  // The search starts at index 3, behind the only 'A' at index 2. The result would be 2 if the
  // start were ignored.
  EXPECT_EQ(str.Find('A', 3), -1);
  EXPECT_EQ(str.Find(static_cast<const char*>(nullptr)), -1);
  EXPECT_EQ(CString("a/b/c").ReverseFind('/'), 3);

  // Blanks stand on the left and the line end on the right, so each of the two trims has something
  // of its own to remove.
  CString strTrim("  OK:\r\n");
  strTrim.TrimRight();
  strTrim.TrimLeft();
  EXPECT_STREQ(strTrim, "OK:");
  strTrim.MakeLower();
  EXPECT_STREQ(strTrim, "ok:");
  strTrim.MakeUpper();
  EXPECT_STREQ(strTrim, "OK:");
}

}  // namespace
