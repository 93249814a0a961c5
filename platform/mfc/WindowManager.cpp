// The process's window manager: the table of live windows, the window classes, the registered
// messages and one message queue per thread. Every table is guarded by its own mutex, and no
// lock is held while a window procedure runs, so a window may create, destroy or send from it.

#include "platform/mfc/CWnd.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/mfc/Clock.h"
#include "platform/mfc/WindowTable.h"

namespace {

std::string Folded(LPCTSTR psz) {
  std::string s(psz != nullptr ? psz : "");
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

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

// --- queues ---
struct CMessageQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<MSG> messages;
};
struct CQueueTable {
  std::mutex mutex;
  std::unordered_map<UINT_PTR, std::shared_ptr<CMessageQueue>> queues;
};
CQueueTable& Queues() {
  static auto* s_table = new CQueueTable;
  return *s_table;
}

std::atomic<UINT_PTR> g_nNextThreadId{1};

std::shared_ptr<CMessageQueue> QueueOf(UINT_PTR idThread) {
  CQueueTable& table = Queues();
  std::lock_guard lock(table.mutex);
  std::shared_ptr<CMessageQueue>& queue = table.queues[idThread];
  if (!queue) {
    queue = std::make_shared<CMessageQueue>();
  }
  return queue;
}

// A thread's queue is dropped when the thread ends.
struct CThreadQueueOwner {
  UINT_PTR id = g_nNextThreadId++;
  ~CThreadQueueOwner() {
    CQueueTable& table = Queues();
    std::lock_guard lock(table.mutex);
    table.queues.erase(id);
  }
};
thread_local CThreadQueueOwner t_thread;

bool Matches(const MSG& msg, HWND hWnd, UINT wMin, UINT wMax) {
  if (hWnd != nullptr && msg.hwnd != hWnd) {
    return false;
  }
  if (wMin == 0 && wMax == 0) {
    return true;
  }
  return msg.message >= wMin && msg.message <= wMax;
}

bool Post(UINT_PTR idThread, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<CMessageQueue> queue = QueueOf(idThread);
  {
    std::lock_guard lock(queue->mutex);
    queue->messages.push_back(MSG{hWnd, Msg, wParam, lParam, timeGetTime()});
  }
  queue->changed.notify_all();
  return true;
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
  stored.idThread = GetCurrentThreadId();
  return reinterpret_cast<HWND>(nHandle);
}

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
  if (table.classes.count(key) != 0) {
    return 0;
  }
  auto record = std::make_unique<CClassRecord>();
  record->wc = *lpWndClass;
  record->strName = lpWndClass->lpszClassName;
  record->strMenu = lpWndClass->lpszMenuName != nullptr ? lpWndClass->lpszMenuName : "";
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
  return AfxLookUpWindow(hWnd, &record) && (record.dwStyle & WS_VISIBLE) != 0 ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND hWnd) {
  CWindowRecord record;
  if (!AfxLookUpWindow(hWnd, &record)) {
    return FALSE;
  }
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
  if (names.nNext > 0xFFFF) {
    return 0;
  }
  const UINT id = names.nNext++;
  names.ids.emplace(key, id);
  return id;
}

LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  CWindowRecord record;
  if (!AfxLookUpWindow(hWnd, &record) || record.pWnd == nullptr) {
    return 0;
  }
  return record.pWnd->WindowProc(Msg, wParam, lParam);
}

BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd == nullptr) {
    return Post(GetCurrentThreadId(), nullptr, Msg, wParam, lParam) ? TRUE : FALSE;
  }
  CWindowRecord record;
  if (!AfxLookUpWindow(hWnd, &record)) {
    return FALSE;
  }
  return Post(record.idThread, hWnd, Msg, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostThreadMessage(UINT_PTR idThread, UINT Msg, WPARAM wParam, LPARAM lParam) {
  {
    CQueueTable& table = Queues();
    std::lock_guard lock(table.mutex);
    if (table.queues.count(idThread) == 0 && idThread != GetCurrentThreadId()) {
      return FALSE;
    }
  }
  return Post(idThread, nullptr, Msg, wParam, lParam) ? TRUE : FALSE;
}

void PostQuitMessage(int nExitCode) { Post(GetCurrentThreadId(), nullptr, WM_QUIT, static_cast<WPARAM>(nExitCode), 0); }

BOOL PeekMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg) {
  std::shared_ptr<CMessageQueue> queue = QueueOf(GetCurrentThreadId());
  std::lock_guard lock(queue->mutex);
  for (auto it = queue->messages.begin(); it != queue->messages.end(); ++it) {
    if (Matches(*it, hWnd, wMsgFilterMin, wMsgFilterMax)) {
      if (lpMsg != nullptr) {
        *lpMsg = *it;
      }
      if ((wRemoveMsg & PM_REMOVE) != 0) {
        queue->messages.erase(it);
      }
      return TRUE;
    }
  }
  return FALSE;
}

BOOL GetMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  std::shared_ptr<CMessageQueue> queue = QueueOf(GetCurrentThreadId());
  std::unique_lock lock(queue->mutex);
  for (;;) {
    for (auto it = queue->messages.begin(); it != queue->messages.end(); ++it) {
      if (Matches(*it, hWnd, wMsgFilterMin, wMsgFilterMax) || it->message == WM_QUIT) {
        const MSG msg = *it;
        queue->messages.erase(it);
        if (lpMsg != nullptr) {
          *lpMsg = msg;
        }
        return msg.message == WM_QUIT ? FALSE : TRUE;
      }
    }
    queue->changed.wait(lock);
  }
}

// Only keyboard messages are translated, and this platform has no keyboard input.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* lpMsg) {
  if (lpMsg == nullptr || lpMsg->hwnd == nullptr) {
    return 0;
  }
  return SendMessage(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

UINT_PTR GetCurrentThreadId() { return t_thread.id; }

int GetQueueLength() {
  std::shared_ptr<CMessageQueue> queue = QueueOf(GetCurrentThreadId());
  std::lock_guard lock(queue->mutex);
  return static_cast<int>(queue->messages.size());
}

HGDIOBJ GetStockObject(int fnObject) {
  static int s_stock[NULL_BRUSH + 1];
  if (fnObject < 0 || fnObject > NULL_BRUSH) {
    return nullptr;
  }
  return &s_stock[fnObject];
}
