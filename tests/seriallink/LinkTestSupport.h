// Helpers for the link tests: the link registry brought back to "no link" between tests, and a
// host window of the tests' own that answers the failure and restore messages.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/mfc/CWnd.h"
#include "platform/mfc/ModuleState.h"
#include "seriallink/CTalvaneTX500SerialComms.h"
#include "seriallink/LinkRegistry.h"
#include "seriallink/LinkRegistryState.h"

inline constexpr const char* kTestWindowClass = "Trevora test host window";

// A host window: answers the failure message with a chosen value and records the restore
// messages it is handed.
class CTestHostWindow : public CWnd {
 public:
  explicit CTestHostWindow(LRESULT nFailureAnswer = 1) : m_nFailureAnswer(nFailureAnswer) {
    WNDCLASS wc{};
    if (!GetClassInfo(nullptr, kTestWindowClass, &wc)) {
      wc.lpszClassName = kTestWindowClass;
      wc.hInstance = AfxGetInstanceHandle();
      RegisterClass(&wc);
    }
    EXPECT_TRUE(CreateEx(0, kTestWindowClass, "host", 0, 0, 0, 10, 10, nullptr, nullptr));
  }

  LRESULT m_nFailureAnswer;
  int m_nFailureMessages = 0;
  std::vector<CTalvaneTX500SerialComms*> m_restoredLinks;
  bool m_bReleaseOnFailure = false;
  // Run inside the handler of the failure, respectively the restore message, before it answers.
  std::function<void()> m_onFailure;
  std::function<void()> m_onRestore;

  DECLARE_MESSAGE_MAP()

 private:
  LRESULT OnCommsFailure(WPARAM, LPARAM) {
    ++m_nFailureMessages;
    if (m_bReleaseOnFailure) {
      ReleaseSerialComms(m_hWnd);
    }
    if (m_onFailure) {
      m_onFailure();
    }
    return m_nFailureAnswer;
  }
  LRESULT OnCommsRestore(WPARAM, LPARAM lParam) {
    m_restoredLinks.push_back(reinterpret_cast<CTalvaneTX500SerialComms*>(lParam));
    if (m_onRestore) {
      m_onRestore();
    }
    return 0;
  }
};

// Releases every registration and deletes a link that no registration holds.
inline void ResetLinkRegistry() {
  while (!g_CommsWindows.IsEmpty()) {
    ReleaseSerialComms(g_CommsWindows.GetHead());
  }
  if (g_pCommsObject != nullptr) {
    CTestHostWindow window;
    GetSerialComms(window.m_hWnd);
    ReleaseSerialComms(window.m_hWnd);
  }
}
