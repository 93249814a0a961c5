// Internal to the platform library: the record the window manager keeps for each live window.
// Not installed. Guarded inside WindowManager.cpp; callers get copies.
#pragma once

#include <string>

#include "platform/mfc/CWnd.h"

struct CWindowRecord {
  CWnd* pWnd = nullptr;
  std::string strClass;
  std::string strTitle;
  DWORD dwStyle = 0;
  DWORD dwExStyle = 0;
  RECT rect{};
  HINSTANCE hInstance = nullptr;
  HWND hWndParent = nullptr;
  UINT_PTR idThread = 0;
};

HWND AfxAddWindow(const CWindowRecord& record);
CWnd* AfxRemoveWindow(HWND hWnd);
bool AfxLookUpWindow(HWND hWnd, CWindowRecord* pRecord);
bool AfxIsClassRegistered(LPCTSTR lpszClassName);
// Makes the calling thread's message queue if it has none yet (MessageQueue.cpp).
void AfxEnsureThreadQueue();
