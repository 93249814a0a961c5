/*
 * Ties a C++ object to an entry in the process's window table through m_hWnd, which is null
 * whenever the object has no window. Creation lets the derived class adjust the parameters, checks
 * them, adds the entry and then delivers WM_CREATE; destruction runs the other way round. Messages
 * arrive at WindowProc, which searches the message maps from the most derived class down to the
 * root.
 */
#include "platform/mfc/CWnd.h"

#include "platform/mfc/WindowTable.h"

IMPLEMENT_DYNAMIC(CWnd, CObject)

// The root of every message-map chain: no entries, no base.
const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY s_entries[] = {{0, nullptr, nullptr}};
  static const AFX_MSGMAP s_map = {nullptr, &s_entries[0]};
  return &s_map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

CWnd::CWnd() : m_hWnd(nullptr) {}

LPCTSTR AfxDefaultWindowClass() {
  // Registered on first use, as the original platform registers its own before a window of no
  // named class is made.
  static const bool s_bRegistered = [] {
    WNDCLASS wc{};
    wc.lpszClassName = kAfxDefaultWindowClass;
    RegisterClass(&wc);
    return true;
  }();
  (void)s_bRegistered;
  return kAfxDefaultWindowClass;
}

// Sends no WM_DESTROY and makes no PostNcDestroy call; a class that relies on them needs
// DestroyWindow called before its destructor runs.
CWnd::~CWnd() {
  if (m_hWnd != nullptr) {
    // The derived parts are gone already: take the window out without calling virtuals.
    AfxRemoveWindow(m_hWnd);
    m_hWnd = nullptr;
  }
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

void CWnd::PostNcDestroy() {}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
  if (m_hWnd != nullptr) {
    return FALSE;
  }
  CREATESTRUCT cs{};
  cs.dwExStyle = dwExStyle;
  cs.lpszClass = lpszClassName;
  cs.lpszName = lpszWindowName;
  cs.style = static_cast<LONG>(dwStyle);
  cs.x = x;
  cs.y = y;
  cs.cx = nWidth;
  cs.cy = nHeight;
  cs.hwndParent = hWndParent;
  cs.hMenu = nIDorHMenu;
  cs.lpCreateParams = lpParam;
  // A refusal still ends in PostNcDestroy, so an override must cope with a window that never
  // existed. The later failures return without that call.
  if (!PreCreateWindow(cs)) {
    PostNcDestroy();
    return FALSE;
  }
  if (cs.lpszClass == nullptr) {
    cs.lpszClass = AfxDefaultWindowClass();
  }
  if (!AfxIsClassRegistered(cs.lpszClass)) {
    // As on the original platform: a window needs a registered class.
    return FALSE;
  }
  if (cs.hwndParent != nullptr && !IsWindow(cs.hwndParent)) {  // the parent PreCreateWindow settled on
    return FALSE;
  }
  CWindowRecord record;
  record.pWnd = this;
  record.strClass = cs.lpszClass;
  record.strTitle = cs.lpszName != nullptr ? cs.lpszName : "";
  record.dwStyle = static_cast<DWORD>(cs.style);
  record.dwExStyle = cs.dwExStyle;
  // Size becomes far edges: x 10, y 20, cx 300, cy 200 gives 10, 20, 310, 220.
  record.rect = RECT{cs.x, cs.y, cs.x + cs.cx, cs.y + cs.cy};
  record.hInstance = cs.hInstance;
  record.hWndParent = cs.hwndParent;
  // The handle is stored before WM_CREATE goes out, so its handler can already use m_hWnd.
  m_hWnd = AfxAddWindow(record);
  WindowProc(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
  return TRUE;
}

BOOL CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) {
    return FALSE;
  }
  WindowProc(WM_DESTROY, 0, 0);
  AfxRemoveWindow(m_hWnd);
  // Cleared before PostNcDestroy, and no member is touched after it, so an override may delete the
  // object.
  m_hWnd = nullptr;
  PostNcDestroy();
  return TRUE;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
  CWindowRecord record;
  return AfxLookUpWindow(hWnd, &record) ? record.pWnd : nullptr;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The null check matters: the global PostMessage would queue a null handle's message for the
  // calling thread.
  return m_hWnd == nullptr ? FALSE : ::PostMessage(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  for (const AFX_MSGMAP* pMap = GetMessageMap(); pMap != nullptr;
       pMap = pMap->pfnGetBaseMap != nullptr ? pMap->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* pEntry = pMap->lpEntries; pEntry != nullptr && pEntry->pfn != nullptr; ++pEntry) {
      // A registered id is read through its pointer at each dispatch; while the variable is still
      // 0, the entry matches nothing.
      const UINT nId = pEntry->pnRegisteredMessage != nullptr ? *pEntry->pnRegisteredMessage : pEntry->nMessage;
      if (nId != 0 && nId == message) {
        return (this->*(pEntry->pfn))(wParam, lParam);
      }
    }
  }
  return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT, WPARAM, LPARAM) { return 0; }
