// Window classes registered on behalf of a module.

#include "platform/hostsupport/HostSupport.h"
#include "platform/mfc/CWnd.h"
#include "platform/mfc/ModuleState.h"

LPCTSTR AfxRegisterWndClass(LPCTSTR lpszClassName, UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground,
                            HICON hIcon) {
  WNDCLASS wc{};
  if (GetClassInfo(nullptr, lpszClassName, &wc)) {
    return lpszClassName;  // registering again is harmless: the first registration stands
  }
  wc.style = nClassStyle;
  wc.hInstance = AfxGetInstanceHandle();
  wc.hCursor = hCursor;
  wc.hbrBackground = hbrBackground;
  wc.hIcon = hIcon;
  wc.lpszClassName = lpszClassName;
  RegisterClass(&wc);
  return lpszClassName;
}
