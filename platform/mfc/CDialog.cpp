#include "platform/mfc/CDialog.h"

#include "platform/mfc/ModuleState.h"

namespace {

// What EndDialog posts to wake a modal loop that waits in GetMessage. Its own id (not WM_NULL,
// which a filter cannot single out) lets DoModal take a wake-up that was not needed back out
// of the queue, so that nothing of a finished dialog is left for the thread's next loop.
UINT DialogWakeMessage() {
  static const UINT s_nWake = RegisterWindowMessage("Trevora_DialogEndWake");
  return s_nWake;
}

}  // namespace

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_MESSAGE(WM_COMMAND, OnCommand)
END_MESSAGE_MAP()

CDialog::CDialog() : CDialog(0U, nullptr) {}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate),
      m_lpszTemplateName(nullptr),
      m_pParentWnd(pParentWnd),
      m_bInModal(FALSE),
      m_bEnded(FALSE),
      m_nModalResult(-1) {}

CDialog::CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
    : m_nIDHelp(0),
      m_lpszTemplateName(lpszTemplateName),
      m_pParentWnd(pParentWnd),
      m_bInModal(FALSE),
      m_bEnded(FALSE),
      m_nModalResult(-1) {}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
  WNDCLASS wc{};
  if (!GetClassInfo(nullptr, kDialogClassName, &wc)) {
    wc.lpszClassName = kDialogClassName;
    wc.hInstance = AfxGetInstanceHandle();
    RegisterClass(&wc);
  }
  if (!CreateEx(0, kDialogClassName, m_lpszTemplateName, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 0,
                m_pParentWnd != nullptr ? m_pParentWnd->GetSafeHwnd() : nullptr, nullptr)) {
    return -1;
  }
  m_bInModal = TRUE;
  m_bEnded = FALSE;
  m_nModalResult = -1;
  OnInitDialog();
  MSG msg{};
  while (!m_bEnded) {
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // leave the quit for the outer loop
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  m_bInModal = FALSE;
  const UINT nWake = DialogWakeMessage();
  while (PeekMessage(&msg, m_hWnd, nWake, nWake, PM_REMOVE)) {
  }
  DestroyWindow();
  return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
  m_nModalResult = nResult;
  m_bEnded = TRUE;
  if (m_bInModal && m_hWnd != nullptr) {
    // Wakes the modal loop when EndDialog comes from outside a message.
    ::PostMessage(m_hWnd, DialogWakeMessage(), 0, 0);
  }
}

BOOL CDialog::OnInitDialog() { return TRUE; }

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

LRESULT CDialog::OnCommand(WPARAM wParam, LPARAM) {
  const int nId = static_cast<int>(wParam & 0xFFFF);
  if (nId == IDOK) {
    OnOK();
  } else if (nId == IDCANCEL) {
    OnCancel();
  }
  return 0;
}
