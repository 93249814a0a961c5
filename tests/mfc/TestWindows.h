// Windows for the tests of the window manager, CWnd and CDialog: a window that records what
// reaches it and answers from its message map, and a derived one whose map chains to it.
// Each window belongs to the thread that creates it.
#pragma once

#include <vector>

#include "platform/mfc/CWnd.h"

// The window class the test windows are created with; registered on first use.
extern const char* const kTestWindowClass;
void EnsureTestWindowClass();

// Registered once for the process, before main, as a module's message ids are.
extern const UINT g_nTestPingMessage;
extern const UINT g_nTestDerivedMessage;

constexpr UINT WM_TEST_ANSWER = WM_USER + 1;      // handled by CRecordingWnd: answers lParam + 1
constexpr UINT WM_TEST_OVERRIDDEN = WM_USER + 2;  // CRecordingWnd answers 20, CDerivedRecordingWnd 21
constexpr UINT WM_TEST_UNHANDLED = WM_USER + 3;

struct CReceivedMessage {
  UINT nMessage;
  WPARAM wParam;
  LPARAM lParam;
};

class CRecordingWnd : public CWnd {
 public:
  CRecordingWnd() = default;
  ~CRecordingWnd() override = default;

  // A plain window of the test class; FALSE when CreateEx failed.
  BOOL CreateTestWindow(HWND hParent = nullptr);

  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  void PostNcDestroy() override;

  std::vector<CReceivedMessage> m_received;  // every message, in order
  CREATESTRUCT m_createSeen{};               // as WM_CREATE carried it
  bool m_bCreateSeen = false;
  int m_nPostNcDestroyCalls = 0;
  int m_nPreCreateCalls = 0;

 protected:
  LRESULT OnAnswer(WPARAM wParam, LPARAM lParam);
  LRESULT OnPing(WPARAM wParam, LPARAM lParam);
  LRESULT OnOverriddenBase(WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()
};

class CDerivedRecordingWnd : public CRecordingWnd {
 protected:
  LRESULT OnDerived(WPARAM wParam, LPARAM lParam);
  LRESULT OnOverriddenDerived(WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()
};
