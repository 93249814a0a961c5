// The window class a module registers for its hidden windows: registered once with what it was
// given, registering again is harmless, and windows of that class can be created.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/hostsupport/HostSupport.h"
#include "platform/mfc/CWnd.h"
#include "platform/mfc/ModuleState.h"

namespace {

// Registers window classes by name, reads them back with GetClassInfo and creates a window of one.
// The tests do not unregister anything, so a class made by one test is still there for the next in
// the same process. The tests that share a name therefore first register it with this style and
// the white brush, which keeps their results independent of their order.
constexpr UINT kModuleClassStyle = 0x4043;  // CS_GLOBALCLASS | CS_CLASSDC | CS_HREDRAW | CS_VREDRAW

// A stock object belongs to the system, so the tests compare its handle and do not delete it.
HBRUSH WhiteBrush() { return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)); }

TEST(AfxRegisterWndClassTest, RegistersTheClassWithWhatItWasGiven) {
  const LPCTSTR lpszName =
      AfxRegisterWndClass("Trevora WINDOW CLASS", kModuleClassStyle, nullptr, WhiteBrush(), nullptr);
  ASSERT_NE(lpszName, nullptr);
  EXPECT_STREQ(lpszName, "Trevora WINDOW CLASS");

  WNDCLASS wc{};
  ASSERT_TRUE(GetClassInfo(AfxGetInstanceHandle(), "Trevora WINDOW CLASS", &wc));
  EXPECT_EQ(wc.style, kModuleClassStyle);
  // Ties the number to the named flags: 0x4000, 0x0040, 0x0002 and 0x0001 add up to 0x4043.
  EXPECT_EQ(wc.style, CS_GLOBALCLASS | CS_CLASSDC | CS_HREDRAW | CS_VREDRAW);
  EXPECT_EQ(wc.hbrBackground, WhiteBrush());
  // Shows that the two stock brushes have different handles; otherwise the check above would prove
  // little.
  EXPECT_NE(wc.hbrBackground, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(wc.hCursor, nullptr);
  EXPECT_EQ(wc.hIcon, nullptr);
  EXPECT_EQ(wc.hInstance, AfxGetInstanceHandle());
  EXPECT_STREQ(wc.lpszClassName, "Trevora WINDOW CLASS");
}

TEST(AfxRegisterWndClassTest, RegisteringAgainIsHarmlessAndTheFirstRegistrationStands) {
  // Makes sure the class exists with the white brush, even when this test runs alone.
  AfxRegisterWndClass("Trevora WINDOW CLASS", kModuleClassStyle, nullptr, WhiteBrush(), nullptr);
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(AfxRegisterWndClass("Trevora WINDOW CLASS", kModuleClassStyle, nullptr, WhiteBrush(), nullptr),
                 "Trevora WINDOW CLASS");
  }
  // Asks for another style and brush under the same name. The call still answers with the name,
  // but the class read back below keeps the first values.
  EXPECT_STREQ(AfxRegisterWndClass("Trevora WINDOW CLASS", 0, nullptr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)),
                                   nullptr),
               "Trevora WINDOW CLASS");
  WNDCLASS wc{};
  ASSERT_TRUE(GetClassInfo(nullptr, "Trevora WINDOW CLASS", &wc));
  EXPECT_EQ(wc.style, kModuleClassStyle);
  EXPECT_EQ(wc.hbrBackground, WhiteBrush());
}

TEST(AfxRegisterWndClassTest, WindowsOfTheClassCanBeCreatedAndReportIt) {
  const LPCTSTR lpszName =
      AfxRegisterWndClass("Trevora WINDOW CLASS", kModuleClassStyle, nullptr, WhiteBrush(), nullptr);
  CWnd window;
  // Has no WS_VISIBLE and no size, so nothing appears on the screen.
  ASSERT_TRUE(window.CreateEx(0, lpszName, "Trevora", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr));
  char szClass[64] = "";
  GetClassName(window.m_hWnd, szClass, sizeof szClass);
  EXPECT_STREQ(szClass, "Trevora WINDOW CLASS");
  window.DestroyWindow();
}

TEST(AfxRegisterWndClassTest, RegistrationsFromManyThreadsAtOnceLeaveOneClass) {
  std::vector<std::thread> threads;
  // Sized before the threads start and written at one index per thread, so the elements need no
  // lock and do not move.
  std::vector<const char*> results(8, nullptr);
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] {
      // A name of its own, so the threads compete for a class that the other tests have not
      // registered.
      results[i] = AfxRegisterWndClass("TrevoraTest_RacedClass", kModuleClassStyle, nullptr, WhiteBrush(), nullptr);
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  for (const char* pszResult : results) {
    EXPECT_STREQ(pszResult, "TrevoraTest_RacedClass");
  }
  WNDCLASS wc{};
  ASSERT_TRUE(GetClassInfo(nullptr, "TrevoraTest_RacedClass", &wc));
  EXPECT_EQ(wc.style, kModuleClassStyle);
}

}  // namespace
