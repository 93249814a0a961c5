// The communications exception: raised by ThrowCCommunicationsException as a pointer that
// carries the text, caught as itself or as any base of its family, and freed by the catcher.

#include <gtest/gtest.h>

#include <string>

#include "platform/hostsupport/HostSupport.h"

namespace {

// Checks that a raised communications exception arrives as a pointer, can be caught through its
// bases and keeps its own full copy of the text. Each test throws inside a try block, inspects the
// object in the handler and calls Delete there. The fixture compares the number of live exceptions
// before and after the test, so a handler that drops the pointer without Delete fails in TearDown.
const char kFaultText[] = "The Talvane TX-500 autosampler does not answer. Check the cable and the port.";

class CCommunicationsExceptionTest : public ::testing::Test {
 protected:
  // Taken as a baseline and not assumed to be zero; the checks look only at the difference from
  // it.
  void SetUp() override { m_nLiveAtStart = AfxGetLiveExceptionCount(); }
  void TearDown() override { EXPECT_EQ(AfxGetLiveExceptionCount(), m_nLiveAtStart) << "an exception was leaked"; }
  long m_nLiveAtStart = 0;
};

TEST_F(CCommunicationsExceptionTest, RaisesAPointerThatCarriesTheTextAndDoesNotReturn) {
  bool bReturned = false;
  try {
    ThrowCCommunicationsException(0, CString(kFaultText));
    // Reached only if the throwing function comes back, so the flag is still false after a real
    // throw.
    bReturned = true;
  } catch (CCommunicationsException* e) {
    EXPECT_STREQ(e->GetText(), kFaultText);
    EXPECT_EQ(e->GetCode(), 0);
    EXPECT_EQ(AfxGetLiveExceptionCount(), m_nLiveAtStart + 1);
    char szText[256] = "";
    EXPECT_TRUE(e->GetErrorMessage(szText, sizeof szText));
    EXPECT_STREQ(szText, kFaultText);
    e->Delete();
  }
  EXPECT_FALSE(bReturned);
}

TEST_F(CCommunicationsExceptionTest, IsCaughtAsACUserExceptionToo) {
  try {
    ThrowCCommunicationsException(7, CString(kFaultText));
  } catch (CUserException* e) {
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CCommunicationsException)));
    EXPECT_EQ(e->GetRuntimeClass(), RUNTIME_CLASS(CCommunicationsException));
    EXPECT_STREQ(e->GetRuntimeClass()->m_lpszClassName, "CCommunicationsException");
    // The handler holds a base pointer, and the code 7 is read through the derived type.
    auto* pComms = dynamic_cast<CCommunicationsException*>(e);
    ASSERT_NE(pComms, nullptr);
    EXPECT_EQ(pComms->GetCode(), 7);
    char szText[256] = "";
    EXPECT_TRUE(e->GetErrorMessage(szText, sizeof szText)) << "the text is there through the base too";
    EXPECT_STREQ(szText, kFaultText);
    e->Delete();
  }
}

TEST_F(CCommunicationsExceptionTest, BelongsToTheWholeFamily) {
  try {
    ThrowCCommunicationsException(0, CString("x"));
  } catch (CException* e) {
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CUserException)));
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CSimpleException)));
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CObject)));
    // A negative check: without it an IsKindOf that says yes to everything would pass.
    EXPECT_FALSE(e->IsKindOf(RUNTIME_CLASS(CFileException)));
    EXPECT_TRUE(e->m_bAutoDelete);
    e->Delete();
  }
}

TEST_F(CCommunicationsExceptionTest, RaisedAgainAfterTheUserWasToldItIsTheSameObject) {
  CCommunicationsException* pFirst = nullptr;
  try {
    try {
      ThrowCCommunicationsException(0, CString(kFaultText));
    } catch (CCommunicationsException* e) {
      pFirst = e;
      // A bare throw passes on the same pointer, so this handler must not call Delete; the outer
      // one does.
      throw;
    }
  } catch (CUserException* e) {
    EXPECT_EQ(e, pFirst);
    e->Delete();
  }
}

TEST_F(CCommunicationsExceptionTest, TheTextIsItsOwnCopyAndIsCutToTheBuffer) {
  CString strText(kFaultText);
  try {
    ThrowCCommunicationsException(0, strText);
  } catch (CCommunicationsException* e) {
    strText = "changed after the throw";
    EXPECT_STREQ(e->GetText(), kFaultText);
    char szShort[8];
    EXPECT_TRUE(e->GetErrorMessage(szShort, sizeof szShort));
    // Eight bytes hold seven characters and the terminator, so the text is cut after "The Tal".
    EXPECT_STREQ(szShort, "The Tal");
    EXPECT_FALSE(e->GetErrorMessage(nullptr, 8));
    // Filled beforehand, so that even a lone terminator written by the call would show.
    char szNone[1] = {'x'};
    EXPECT_FALSE(e->GetErrorMessage(szNone, 0));
    EXPECT_EQ(szNone[0], 'x') << "nothing is written into no room";
    e->Delete();
  }
}

TEST_F(CCommunicationsExceptionTest, ALongTextIsCarriedWhole) {
  const std::string strLong(5000, 'L');
  try {
    ThrowCCommunicationsException(0, CString(strLong.c_str()));
  } catch (CCommunicationsException* e) {
    EXPECT_EQ(e->GetText().Str(), strLong);
    e->Delete();
  }
}

}  // namespace
