// The pointer exceptions: thrown with new, caught as a pointer to any base, and freed by the
// one who finally catches them. The live count (and ASan's leak check) shows that nothing stays.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "platform/mfc/CException.h"

namespace {

// Throws exceptions by pointer and checks which handler takes them, how many objects are alive
// meanwhile and that Delete brings the count back. Each ThrowCase holds a thrower and the class
// expected from it; the three parameterised tests run that thrower under different handlers, while
// the fixture compares the live count before and after. An exception made with new belongs to the
// handler that ends its journey, which must call Delete once. The remaining tests build exceptions
// directly or ask the classes, to check stack objects, copies, the class tree, message texts and
// the mapping from errno.
struct ThrowCase {
  const char* pszName;
  std::function<void()> raise;
  const CRuntimeClass* pClass;
  bool bIsUserException;
};

// Cases print as their names in test output.
void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.pszName; }

class CExceptionThrowTest : public ::testing::TestWithParam<ThrowCase> {
 protected:
  // The count is not the fixture's own, so the tests compare with its value at the start and not
  // with zero.
  void SetUp() override { m_nLiveAtStart = AfxGetLiveExceptionCount(); }
  void TearDown() override { EXPECT_EQ(AfxGetLiveExceptionCount(), m_nLiveAtStart) << "an exception was leaked"; }
  long m_nLiveAtStart = 0;
};

TEST_P(CExceptionThrowTest, CaughtAsCExceptionAndDeletedLeavesNothingAlive) {
  const ThrowCase& c = GetParam();
  // The checks inside the handler prove nothing if it never runs; this flag shows that it did.
  bool bCaught = false;
  try {
    c.raise();
    ADD_FAILURE() << "returned normally";
  } catch (CException* e) {
    bCaught = true;
    EXPECT_EQ(AfxGetLiveExceptionCount(), m_nLiveAtStart + 1);
    EXPECT_TRUE(e->IsKindOf(c.pClass));
    // Stricter than IsKindOf, which would also accept a class derived from the expected one.
    EXPECT_EQ(e->GetRuntimeClass(), c.pClass);
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CException)));
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_TRUE(e->m_bAutoDelete);
    // Comes last because it frees the object; e must not be used after this.
    e->Delete();
  }
  EXPECT_TRUE(bCaught);
}

TEST_P(CExceptionThrowTest, OnlyTheUserFamilyIsCaughtAsCUserException) {
  const ThrowCase& c = GetParam();
  bool bCaughtAsUser = false;
  try {
    // The inner handler takes user exceptions and lets the others pass to the outer one. For
    // "File" the flag therefore stays false, for "NewUser" it becomes true, and in both cases
    // exactly one handler calls Delete.
    try {
      c.raise();
    } catch (CUserException* e) {
      bCaughtAsUser = true;
      EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CUserException)));
      e->Delete();
    }
  } catch (CException* e) {
    EXPECT_FALSE(e->IsKindOf(RUNTIME_CLASS(CUserException)));
    e->Delete();
  }
  EXPECT_EQ(bCaughtAsUser, c.bIsUserException);
}

TEST_P(CExceptionThrowTest, RaisedAgainFromAHandlerIsStillOneObject) {
  const ThrowCase& c = GetParam();
  CException* pFirst = nullptr;
  try {
    try {
      c.raise();
    } catch (CException* e) {
      // No Delete here: the bare throw sends the same pointer on, and the outer handler still
      // needs the object. The live count stays at one above the start.
      pFirst = e;
      throw;  // as the link does after telling the user
    }
  } catch (CException* e) {
    EXPECT_EQ(e, pFirst);
    EXPECT_EQ(AfxGetLiveExceptionCount(), m_nLiveAtStart + 1);
    e->Delete();
  }
}

// "User" and "NewUser" raise the same class through the helper and with a plain new, so both ways
// are held to the same rules.
INSTANTIATE_TEST_SUITE_P(
    Throwers, CExceptionThrowTest,
    ::testing::Values(ThrowCase{"User", [] { AfxThrowUserException(); }, RUNTIME_CLASS(CUserException), true},
                      ThrowCase{"Memory", [] { AfxThrowMemoryException(); }, RUNTIME_CLASS(CMemoryException), false},
                      ThrowCase{"File", [] { AfxThrowFileException(CFileException::fileNotFound, ENOENT, "/x/y"); },
                                RUNTIME_CLASS(CFileException), false},
                      ThrowCase{"NewUser", [] { throw new CUserException; }, RUNTIME_CLASS(CUserException), true}),
    [](const ::testing::TestParamInfo<ThrowCase>& testInfo) { return std::string(testInfo.param.pszName); });

TEST(CExceptionTest, AnExceptionMadeOnTheStackIsNotFreedByDelete) {
  const long nStart = AfxGetLiveExceptionCount();
  {
    // FALSE turns automatic deletion off, so Delete leaves the object alone and the end of the
    // block destroys it. That is why the count is checked once inside the block and again after
    // it.
    CException stackException(FALSE);
    EXPECT_EQ(AfxGetLiveExceptionCount(), nStart + 1);
    stackException.Delete();  // ASan reports a free of stack memory if this deletes
    EXPECT_FALSE(stackException.m_bAutoDelete);
  }
  EXPECT_EQ(AfxGetLiveExceptionCount(), nStart);
}

TEST(CExceptionTest, ACopyCountsAsALiveExceptionOfItsOwn) {
  const long nStart = AfxGetLiveExceptionCount();
  {
    CFileException original(CFileException::diskFull, ENOSPC, "/tmp/full");
    // Both destructors lower the count. If the copy were not counted when made, the block would
    // end at nStart + 1 - 2, one below where it began.
    CFileException copy(original);
    EXPECT_EQ(AfxGetLiveExceptionCount(), nStart + 2);
    EXPECT_EQ(copy.m_cause, CFileException::diskFull);
    EXPECT_STREQ(copy.m_strFileName, "/tmp/full");
  }
  EXPECT_EQ(AfxGetLiveExceptionCount(), nStart);
}

TEST(CExceptionTest, TheRuntimeClassTreeFollowsTheFamily) {
  EXPECT_TRUE(RUNTIME_CLASS(CUserException)->IsDerivedFrom(RUNTIME_CLASS(CSimpleException)));
  EXPECT_TRUE(RUNTIME_CLASS(CMemoryException)->IsDerivedFrom(RUNTIME_CLASS(CSimpleException)));
  // File exceptions hang elsewhere in the tree than the user and memory ones, so code that tests
  // for CSimpleException does not cover them.
  EXPECT_FALSE(RUNTIME_CLASS(CFileException)->IsDerivedFrom(RUNTIME_CLASS(CSimpleException)));
  EXPECT_FALSE(RUNTIME_CLASS(CException)->IsDerivedFrom(RUNTIME_CLASS(CUserException)));
  EXPECT_STREQ(RUNTIME_CLASS(CUserException)->m_lpszClassName, "CUserException");
}

TEST(CExceptionTest, APlainExceptionHasNoMessage) {
  CUserException* e = new CUserException;
  // The buffer and the help number start with values that must vanish: even when there is no
  // message, the call has to empty the text and set the help context to 0.
  char szText[8] = "garbage";
  UINT nHelp = 99;
  EXPECT_FALSE(e->GetErrorMessage(szText, sizeof szText, &nHelp));
  EXPECT_STREQ(szText, "");
  EXPECT_EQ(nHelp, 0U);
  e->Delete();
}

TEST(CFileExceptionTest, TheMessageNamesTheFileAndTheSystemsReason) {
  CFileException* e = new CFileException(CFileException::accessDenied, EACCES, "/etc/trevora.lock");
  char szText[256];
  UINT nHelp = 0;
  ASSERT_TRUE(e->GetErrorMessage(szText, sizeof szText, &nHelp));
  EXPECT_EQ(std::string(szText), std::string("/etc/trevora.lock: ") + std::strerror(EACCES));
  // The help context carries the cause, so a caller can tell the reason without reading the text.
  EXPECT_EQ(nHelp, static_cast<UINT>(CFileException::accessDenied));

  // Five bytes hold four characters and the terminator, so the message is cut to "/etc" and the
  // call still succeeds. The help pointer may be left out, but a null buffer makes the call fail.
  char szShort[5];
  ASSERT_TRUE(e->GetErrorMessage(szShort, sizeof szShort));
  EXPECT_STREQ(szShort, "/etc") << "cut to the buffer, and terminated";
  EXPECT_FALSE(e->GetErrorMessage(nullptr, 10));
  e->Delete();
}

struct OsErrorCase {
  int nErrno;
  int nCause;
};

void PrintTo(const OsErrorCase& c, std::ostream* os) { *os << "errno " << c.nErrno; }

class CFileExceptionCauseTest : public ::testing::TestWithParam<OsErrorCase> {};

TEST_P(CFileExceptionCauseTest, TheSystemsErrorGivesTheCause) {
  EXPECT_EQ(CFileException::OsErrorToException(GetParam().nErrno), GetParam().nCause);
}

// 0 is no error and gives none; EXDEV stands for the errors without a cause of their own, which
// fall to generic.
INSTANTIATE_TEST_SUITE_P(
    Errors, CFileExceptionCauseTest,
    ::testing::Values(OsErrorCase{0, CFileException::none}, OsErrorCase{ENOENT, CFileException::fileNotFound},
                      OsErrorCase{ENOTDIR, CFileException::badPath}, OsErrorCase{EACCES, CFileException::accessDenied},
                      OsErrorCase{EISDIR, CFileException::invalidFile}, OsErrorCase{ENOSPC, CFileException::diskFull},
                      OsErrorCase{EBUSY, CFileException::sharingViolation}, OsErrorCase{EIO, CFileException::hardIO},
                      OsErrorCase{EXDEV, CFileException::generic}));

}  // namespace
