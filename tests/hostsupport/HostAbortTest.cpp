// The host's abort request: set from a real signal handler and from another thread, withdrawn,
// and the exception that answers it, raised as a pointer of the CUserException family.

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "platform/hostsupport/HostAbort.h"

namespace {

// Checks the abort request as one flag shared by the whole process, which a signal handler or
// another thread can set and ClearHostAbort withdraws, and then the exception that reports the
// stop. This handler has C linkage, as sigaction's C interface expects, and does nothing but set
// the request. The fixture clears the flag before and after each test, so no test inherits a
// request from the one before.
extern "C" void RequestAbortOnSignal(int) { RequestHostAbort(); }

class HostAbortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearHostAbort();
    m_nLiveAtStart = AfxGetLiveExceptionCount();
  }
  void TearDown() override {
    ClearHostAbort();
    EXPECT_EQ(AfxGetLiveExceptionCount(), m_nLiveAtStart) << "an exception was leaked";
  }
  long m_nLiveAtStart = 0;
};

TEST_F(HostAbortTest, ASignalHandlerSetsTheRequestAndItStandsUntilWithdrawn) {
  struct sigaction action = {};
  struct sigaction previous = {};
  action.sa_handler = RequestAbortOnSignal;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
  EXPECT_FALSE(IsHostAbortRequested());
  // raise returns only after the handler has run in this thread, so the flag can be read at once.
  ASSERT_EQ(raise(SIGUSR1), 0);
  EXPECT_TRUE(IsHostAbortRequested());
  EXPECT_TRUE(IsHostAbortRequested()) << "reading the request does not consume it";
  ClearHostAbort();
  EXPECT_FALSE(IsHostAbortRequested());
  // Puts back the SIGUSR1 handling that the first sigaction call stored in previous.
  ASSERT_EQ(sigaction(SIGUSR1, &previous, nullptr), 0);
}

TEST_F(HostAbortTest, ARequestFromAnotherThreadIsSeenHere) {
  // The join orders the other thread's write before the read below, so no waiting loop is needed.
  std::thread([] { RequestHostAbort(); }).join();
  EXPECT_TRUE(IsHostAbortRequested());
  std::thread([] { ClearHostAbort(); }).join();
  EXPECT_FALSE(IsHostAbortRequested());
}

TEST_F(HostAbortTest, TheExceptionIsAPointerOfTheUserFamilyThatSaysWhy) {
  bool bReturned = false;
  try {
    ThrowHostAbortException();
    bReturned = true;
  } catch (CUserException* e) {
    EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CHostAbortException)));
    EXPECT_STREQ(e->GetRuntimeClass()->m_lpszClassName, "CHostAbortException");
    EXPECT_EQ(AfxGetLiveExceptionCount(), m_nLiveAtStart + 1);
    char szText[128] = "";
    EXPECT_TRUE(e->GetErrorMessage(szText, sizeof szText));
    EXPECT_STREQ(szText, "Stopped at the host's request.");
    e->Delete();
  }
  EXPECT_FALSE(bReturned);
  // SetUp cleared the request, so false here shows that the throw did not set it.
  EXPECT_FALSE(IsHostAbortRequested()) << "raising the exception neither sets nor clears the request";
}

}  // namespace
