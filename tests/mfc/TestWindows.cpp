/*
 * Supplies the window class, the registered message ids and the two recording windows that the
 * window tests share. A message first reaches WindowProc, which logs it and passes it on to CWnd,
 * whose dispatch finds the handler in the message maps. Handlers give fixed or simply computed
 * answers, so a test can tell from the result which one ran.
 */
#include "TestWindows.h"

const char* const kTestWindowClass = "TrevoraTestWindow";

const UINT g_nTestPingMessage = RegisterWindowMessage("TrevoraTest_PingMessage");
const UINT g_nTestDerivedMessage = RegisterWindowMessage("TrevoraTest_DerivedMessage");

void EnsureTestWindowClass() {
  WNDCLASS wc{};
  // Looking the class up first makes repeated calls harmless, as a second RegisterClass under the
  // same name would fail.
  if (!GetClassInfo(nullptr, kTestWindowClass, &wc)) {
    wc.lpszClassName = kTestWindowClass;
    RegisterClass(&wc);
  }
}

BEGIN_MESSAGE_MAP(CRecordingWnd, CWnd)
ON_MESSAGE(WM_TEST_ANSWER, OnAnswer)
ON_REGISTERED_MESSAGE(g_nTestPingMessage, OnPing)
ON_MESSAGE(WM_TEST_OVERRIDDEN, OnOverriddenBase)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CDerivedRecordingWnd, CRecordingWnd)
ON_REGISTERED_MESSAGE(g_nTestDerivedMessage, OnDerived)
ON_MESSAGE(WM_TEST_OVERRIDDEN, OnOverriddenDerived)
END_MESSAGE_MAP()

BOOL CRecordingWnd::CreateTestWindow(HWND hParent) {
  EnsureTestWindowClass();
  return CreateEx(0, kTestWindowClass, "test", WS_OVERLAPPED, 0, 0, 10, 10, hParent, nullptr);
}

LRESULT CRecordingWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Logged before dispatch, so messages without a handler are recorded too.
  m_received.push_back({message, wParam, lParam});
  if (message == WM_CREATE) {
    // Copied by value because the structure behind lParam belongs to the creating call.
    m_createSeen = *reinterpret_cast<const CREATESTRUCT*>(lParam);
    m_bCreateSeen = true;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CRecordingWnd::PreCreateWindow(CREATESTRUCT& cs) {
  ++m_nPreCreateCalls;
  return CWnd::PreCreateWindow(cs);
}

void CRecordingWnd::PostNcDestroy() { ++m_nPostNcDestroyCalls; }

LRESULT CRecordingWnd::OnAnswer(WPARAM, LPARAM lParam) { return lParam + 1; }

LRESULT CRecordingWnd::OnPing(WPARAM wParam, LPARAM) { return static_cast<LRESULT>(wParam) * 10; }

LRESULT CRecordingWnd::OnOverriddenBase(WPARAM, LPARAM) { return 20; }

LRESULT CDerivedRecordingWnd::OnDerived(WPARAM, LPARAM) { return 77; }

LRESULT CDerivedRecordingWnd::OnOverriddenDerived(WPARAM, LPARAM) { return 21; }
