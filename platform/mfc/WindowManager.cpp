// The process's window manager: the table of live windows, the window classes and the registered
// messages (the threads' message queues are in MessageQueue.cpp). Every table is guarded by its
// own mutex, and no lock is held while a window procedure runs, so a window may create, destroy
// or send from it.

#include "platform/mfc/CWnd.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/mfc/WindowTable.h"

namespace {

// Makes the key for class and message names, so that "Edit" and "EDIT" are one entry; null folds
// to the empty string. The lambda takes unsigned char because tolower is undefined for negative
// values, which a plain char may hold.
std::string Folded(LPCTSTR psz) {
  std::string s(psz != nullptr ? psz : "");
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// nMax counts the terminator: "Button" with nMax 4 writes "But" and returns 3. With no buffer or
// no room it writes nothing and returns 0.
int CopyOut(const std::string& text, LPTSTR out, int nMax) {
  if (out == nullptr || nMax <= 0) {
    return 0;
  }
  const size_t n = std::min(text.size(), static_cast<size_t>(nMax - 1));
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}

// --- windows ---
struct CWindowTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, CWindowRecord> windows;
  std::uintptr_t nNextHandle = 0x10010;  // grows by 4 and never wraps in a process's life
};
CWindowTable& Windows() {
  static auto* s_table = new CWindowTable;  // lives to the end of the process, past static destructors
  return *s_table;
}

// --- classes ---
struct CClassRecord {
  WNDCLASS wc{};
  std::string strName;
  std::string strMenu;
};
struct CClassTable {
  std::mutex mutex;
  // Held by pointer because wc points into the record's own strings: the record must stay at one
  // address from registration until it is erased.
  std::map<std::string, std::unique_ptr<CClassRecord>> classes;
  ATOM nNextAtom = 0xC000;
};
CClassTable& Classes() {
  static auto* s_table = new CClassTable;
  return *s_table;
}

// --- registered messages ---
struct CMessageNames {
  std::mutex mutex;
  std::map<std::string, UINT> ids;
  UINT nNext = 0xC000;
};
CMessageNames& MessageNames() {
  static auto* s_names = new CMessageNames;
  return *s_names;
}

}  // namespace

// --- internal interface of the window table (WindowTable.h) ---

HWND AfxAddWindow(const CWindowRecord& record) {
  CWindowTable& table = Windows();
  std::lock_guard lock(table.mutex);
  const std::uintptr_t nHandle = table.nNextHandle;
  table.nNextHandle += 4;
  CWindowRecord& stored = table.windows[nHandle];
  stored = record;
  // Whatever thread the caller's record named, the window belongs to the thread that adds it.
  stored.idThread = GetCurrentThreadId();
  // Runs with the table's mutex held, and that mutex is not recursive, so this call must not come
  // back into the window table.
  AfxEnsureThreadQueue();  // a message sent to the window needs its thread's queue to wait in
  return reinterpret_cast<HWND>(nHandle);
}

// The object is handed back, not deleted. Null means either an unknown handle or a window that was
// recorded without an object.
CWnd* AfxRemoveWindow(HWND hWnd) {
  CWindowTable& table = Windows();
  std::lock_guard lock(table.mutex);
  auto it = table.windows.find(reinterpret_cast<std::uintptr_t>(hWnd));
  if (it == table.windows.end()) {
    return nullptr;
  }
  CWnd* pWnd = it->second.pWnd;
  table.windows.erase(it);
  return pWnd;
}

// Copies the whole record under the lock, so the caller can work on it unlocked; the copy does not
// follow later changes, and the window may be gone by the time it is used. A null pRecord only
// asks whether the handle is known.
bool AfxLookUpWindow(HWND hWnd, CWindowRecord* pRecord) {
  CWindowTable& table = Windows();
  std::lock_guard lock(table.mutex);
  auto it = table.windows.find(reinterpret_cast<std::uintptr_t>(hWnd));
  if (it == table.windows.end()) {
    return false;
  }
  if (pRecord != nullptr) {
    *pRecord = it->second;
  }
  return true;
}

bool AfxIsClassRegistered(LPCTSTR lpszClassName) { return GetClassInfo(nullptr, lpszClassName, nullptr) != FALSE; }

// --- classes ---

ATOM RegisterClass(const WNDCLASS* lpWndClass) {
  if (lpWndClass == nullptr || lpWndClass->lpszClassName == nullptr || *lpWndClass->lpszClassName == '\0') {
    return 0;
  }
  CClassTable& table = Classes();
  std::lock_guard lock(table.mutex);
  const std::string key = Folded(lpWndClass->lpszClassName);
  // A second registration of the same name, in whatever case, fails and leaves the first class as
  // it was.
  if (table.classes.count(key) != 0) {
    return 0;
  }
  auto record = std::make_unique<CClassRecord>();
  record->wc = *lpWndClass;
  record->strName = lpWndClass->lpszClassName;
  record->strMenu = lpWndClass->lpszMenuName != nullptr ? lpWndClass->lpszMenuName : "";
  // The copied WNDCLASS still points at the caller's text; both names are turned to the record's
  // own strings so that the caller's buffers may go away. A null menu name stays null and does not
  // become "".
  record->wc.lpszClassName = record->strName.c_str();
  record->wc.lpszMenuName = lpWndClass->lpszMenuName != nullptr ? record->strMenu.c_str() : nullptr;
  table.classes[key] = std::move(record);
  return table.nNextAtom++;
}

BOOL GetClassInfo(HINSTANCE, LPCTSTR lpszClassName, WNDCLASS* lpWndClass) {
  CClassTable& table = Classes();
  std::lock_guard lock(table.mutex);
  auto it = table.classes.find(Folded(lpszClassName));
  if (it == table.classes.end()) {
    return FALSE;
  }
  // The names in the copy point into the stored record, so they hold only until the class is
  // unregistered.
  if (lpWndClass != nullptr) {
    *lpWndClass = it->second->wc;
  }
  return TRUE;
}

BOOL UnregisterClass(LPCTSTR lpszClassName, HINSTANCE) {
  CClassTable& table = Classes();
  std::lock_guard lock(table.mutex);
  return table.classes.erase(Folded(lpszClassName)) != 0 ? TRUE : FALSE;
}

// --- windows ---

BOOL IsWindow(HWND hWnd) { return hWnd != nullptr && AfxLookUpWindow(hWnd, nullptr) ? TRUE : FALSE; }

int GetClassName(HWND hWnd, LPTSTR lpClassName, int nMaxCount) {
  CWindowRecord record;
  return AfxLookUpWindow(hWnd, &record) ? CopyOut(record.strClass, lpClassName, nMaxCount) : 0;
}

int GetWindowText(HWND hWnd, LPTSTR lpString, int nMaxCount) {
  CWindowRecord record;
  return AfxLookUpWindow(hWnd, &record) ? CopyOut(record.strTitle, lpString, nMaxCount) : 0;
}

LONG GetWindowLong(HWND hWnd, int nIndex) {
  CWindowRecord record;
  if (!AfxLookUpWindow(hWnd, &record)) {
    return 0;
  }
  if (nIndex == GWL_STYLE) {
    return static_cast<LONG>(record.dwStyle);
  }
  if (nIndex == GWL_EXSTYLE) {
    return static_cast<LONG>(record.dwExStyle);
  }
  // An index other than the two styles gives 0, the same answer as for an unknown window.
  return 0;
}

BOOL GetWindowRect(HWND hWnd, RECT* lpRect) {
  CWindowRecord record;
  if (lpRect == nullptr || !AfxLookUpWindow(hWnd, &record)) {
    return FALSE;
  }
  *lpRect = record.rect;
  return TRUE;
}

HINSTANCE GetWindowInstance(HWND hWnd) {
  CWindowRecord record;
  return AfxLookUpWindow(hWnd, &record) ? record.hInstance : nullptr;
}

BOOL IsWindowVisible(HWND hWnd) {
  CWindowRecord record;
  // Looks at the window's own style bit only; a hidden parent does not change the answer.
  return AfxLookUpWindow(hWnd, &record) && (record.dwStyle & WS_VISIBLE) != 0 ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND hWnd) {
  CWindowRecord record;
  if (!AfxLookUpWindow(hWnd, &record)) {
    return FALSE;
  }
  // The lookup has released the table's mutex by now, so the object's DestroyWindow can use the
  // table, for instance to remove itself, without a deadlock. A window without an object has
  // nothing to run and is just taken out of the table.
  return record.pWnd != nullptr ? record.pWnd->DestroyWindow() : (AfxRemoveWindow(hWnd), TRUE);
}

// --- messages ---

UINT RegisterWindowMessage(LPCTSTR lpString) {
  if (lpString == nullptr || *lpString == '\0') {
    return 0;
  }
  CMessageNames& names = MessageNames();
  std::lock_guard lock(names.mutex);
  const std::string key = Folded(lpString);
  auto it = names.ids.find(key);
  if (it != names.ids.end()) {
    return it->second;
  }
  // Ids run from 0xC000 to 0xFFFF, 16384 in all. Once they are used up a new name gets 0, while
  // names already known still get their id above.
  if (names.nNext > 0xFFFF) {
    return 0;
  }
  const UINT id = names.nNext++;
  names.ids.emplace(key, id);
  return id;
}

HGDIOBJ GetStockObject(int fnObject) {
  // The elements' values are not used: each element's address serves as a distinct handle, the
  // same at every call for the same index.
  static int s_stock[NULL_BRUSH + 1];
  if (fnObject < 0 || fnObject > NULL_BRUSH) {
    return nullptr;
  }
  return &s_stock[fnObject];
}
