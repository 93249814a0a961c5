// The services whose effect a host must see: the vial range and the message box reach the
// handler the host installed, on the calling thread; without one the range is remembered and
// the message goes to standard error with the answer IDOK.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/hostsupport/HostSupport.h"

namespace {

// Every test starts and ends with the default handlers.
class HostHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetVialRangeHandler({});
    SetMessageBoxHandler({});
  }
  // The handlers installed by the tests capture local variables by reference. Left in place, they
  // would be called later with references to variables that are gone.
  void TearDown() override {
    SetVialRangeHandler({});
    SetMessageBoxHandler({});
  }
};

// One call of the message handler, copied out so that the test can check it after the call has
// returned.
struct CShownMessage {
  std::string strText;
  UINT nFlags;
  std::thread::id idThread;
};

TEST_F(HostHandlersTest, AMessageBoxGoesToTheInstalledHandlerWithItsTextAndFlags) {
  std::vector<CShownMessage> shown;
  SetMessageBoxHandler([&shown](const CString& strText, UINT nFlags) -> long {
    shown.push_back({strText.Str(), nFlags, std::this_thread::get_id()});
    // Differs from the default answer IDOK, so the result shows that the handler's own answer is
    // passed back.
    return IDCANCEL;
  });
  // MB_ICONEXCLAMATION is 48 and MB_OK is 0, so the flags arrive as 48, the same value the second
  // call gives as a number.
  EXPECT_EQ(SendMessageBox(CString("Communications fault on /dev/ttyUSB0"), MB_ICONEXCLAMATION | MB_OK), IDCANCEL);
  EXPECT_EQ(SendMessageBox(CString("second"), 48), IDCANCEL);
  // An ASSERT, because the indexing below needs both entries.
  ASSERT_EQ(shown.size(), 2U);
  EXPECT_EQ(shown[0].strText, "Communications fault on /dev/ttyUSB0");
  EXPECT_EQ(shown[0].nFlags, 48U);
  EXPECT_EQ(shown[0].idThread, std::this_thread::get_id());
  EXPECT_EQ(shown[1].strText, "second");
}

TEST_F(HostHandlersTest, TheHandlerRunsOnTheThreadThatCalls) {
  // A default-constructed id matches no running thread, so the comparison at the end also fails if
  // the handler never ran.
  std::thread::id idSeen;
  SetMessageBoxHandler([&idSeen](const CString&, UINT) -> long {
    idSeen = std::this_thread::get_id();
    return IDOK;
  });
  std::thread::id idCaller;
  // The join makes both ids complete before they are compared.
  std::thread([&idCaller] {
    idCaller = std::this_thread::get_id();
    SendMessageBox(CString("from a worker"), 48);
  }).join();
  EXPECT_EQ(idSeen, idCaller);
}

TEST_F(HostHandlersTest, WithoutAHandlerTheTextGoesToStandardErrorAndTheAnswerIsOk) {
  testing::internal::CaptureStderr();
  const long nAnswer = SendMessageBox(CString("The sampler does not answer."), 48);
  const std::string strErrors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(nAnswer, IDOK);
  // The default adds the newline; the text passed in has none.
  EXPECT_EQ(strErrors, "The sampler does not answer.\n");
}

TEST_F(HostHandlersTest, InstallingReturnsTheHandlerReplacedAndAnEmptyOneRestoresTheDefault) {
  // The default handler is handed back as an empty function, which tests as false.
  EXPECT_FALSE(SetMessageBoxHandler([](const CString&, UINT) -> long { return IDYES; }));
  MessageBoxHandler previous = SetMessageBoxHandler([](const CString&, UINT) -> long { return IDNO; });
  ASSERT_TRUE(previous);
  // The replaced handler stays callable on its own: it answers IDYES while the installed one
  // answers IDNO.
  EXPECT_EQ(previous(CString("x"), 0), IDYES);
  EXPECT_EQ(SendMessageBox(CString("x"), 0), IDNO);
  SetMessageBoxHandler({});
  testing::internal::CaptureStderr();
  EXPECT_EQ(SendMessageBox(CString("back to the default"), 0), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "back to the default\n");
}

TEST_F(HostHandlersTest, AHandlerMayCallTheLibraryAgain) {
  std::vector<std::pair<int, int>> seen;
  // Calls back into the library while SetVialRange is still running. The new range must therefore
  // be stored before the handler is called, and a non-recursive lock held across the call would
  // deadlock here.
  SetVialRangeHandler([&seen](int nFirst, int nLast) {
    int nKnownFirst = 0;
    int nKnownLast = 0;
    GetLastVialRange(&nKnownFirst, &nKnownLast);  // the range is already the new one
    seen.emplace_back(nKnownFirst, nKnownLast);
    EXPECT_EQ(nKnownFirst, nFirst);
    EXPECT_EQ(nKnownLast, nLast);
  });
  SetMessageBoxHandler([](const CString& strText, UINT) -> long {
    // The nested path runs from SendMessageBox through this handler and SetVialRange to the vial
    // handler. "four" has four characters, so the range becomes 0 to 4.
    SetVialRange(0, strText.GetLength());
    return IDOK;
  });
  EXPECT_EQ(SendMessageBox(CString("four"), 48), IDOK);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 4}}));
}

TEST_F(HostHandlersTest, TheVialRangeReachesTheHandlerAndIsRemembered) {
  std::vector<std::pair<int, int>> published;
  SetVialRangeHandler([&published](int nFirst, int nLast) { published.emplace_back(nFirst, nLast); });
  SetVialRange(1, 10000);
  SetVialRange(0, 195);
  // The handler sees both ranges in the order they were set, while the remembered range below is
  // only the last one.
  EXPECT_EQ(published, (std::vector<std::pair<int, int>>{{1, 10000}, {0, 195}}));
  // Starts at -1, which neither range contains, so an output that was not written would show.
  int nFirst = -1;
  int nLast = -1;
  GetLastVialRange(&nFirst, &nLast);
  EXPECT_EQ(nFirst, 0);
  EXPECT_EQ(nLast, 195);
  // Either output pointer may be null when the caller wants only one end of the range.
  GetLastVialRange(nullptr, &nLast);
  GetLastVialRange(&nFirst, nullptr);
}

TEST_F(HostHandlersTest, WithoutAHandlerTheVialRangeIsOnlyRemembered) {
  testing::internal::CaptureStderr();
  SetVialRange(0, 84);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "nothing is written";
  int nFirst = -1;
  int nLast = -1;
  GetLastVialRange(&nFirst, &nLast);
  EXPECT_EQ(nFirst, 0);
  EXPECT_EQ(nLast, 84);
  // A second range replaces the first, so the memory is a single pair and not a merged span.
  SetVialRange(1, 10000);
  GetLastVialRange(&nFirst, &nLast);
  EXPECT_EQ(nFirst, 1);
  EXPECT_EQ(nLast, 10000);
}

TEST_F(HostHandlersTest, AHandlerReplacedMeanwhileIsNotCalledAgain) {
  int nOldCalls = 0;
  int nNewCalls = 0;
  SetVialRangeHandler([&nOldCalls](int, int) { ++nOldCalls; });
  SetVialRange(1, 2);
  SetVialRangeHandler([&nNewCalls](int, int) { ++nNewCalls; });
  // Range 1 to 2 went to the old handler and 1 to 3 goes to the new one, so each counter ends at
  // one.
  SetVialRange(1, 3);
  EXPECT_EQ(nOldCalls, 1);
  EXPECT_EQ(nNewCalls, 1);
}

}  // namespace
