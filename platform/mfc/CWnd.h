// CWnd: a window of the platform, known to every module of the process by its HWND. A window
// belongs to the thread that created it; its handle is unique for the life of the process and
// is never handed out again after the window is destroyed.
#pragma once

#include "platform/mfc/CObject.h"
#include "platform/mfc/CString.h"
#include "platform/mfc/MessageMap.h"

struct CREATESTRUCT {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCTSTR lpszName;
  LPCTSTR lpszClass;
  DWORD dwExStyle;
};

class TREVORA_EXPORT CWnd : public CObject {
  DECLARE_DYNAMIC(CWnd)
 public:
  CWnd();
  ~CWnd() override;  // destroys a window that still exists
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Creates the window: PreCreateWindow may change every parameter first; a null class name
  // (after PreCreateWindow) takes the platform's default class (AfxDefaultWindowClass). Fails
  // when the class is not registered, or this object has a window already.
  virtual BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                        int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam = nullptr);
  virtual BOOL DestroyWindow();

  HWND GetSafeHwnd() const { return m_hWnd; }
  static CWnd* FromHandle(HWND hWnd);

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  // Every message sent or dispatched to the window arrives here: the message map chain first,
  // then DefWindowProc.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd;

  DECLARE_MESSAGE_MAP()

 protected:
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  virtual void PostNcDestroy();
};

// The class of a window made without a class name: kAfxDefaultWindowClass, registered on first use.
inline constexpr LPCTSTR kAfxDefaultWindowClass = "AfxWnd";
TREVORA_EXPORT LPCTSTR AfxDefaultWindowClass();

// --- the window manager ---------------------------------------------------------------------

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCTSTR lpszMenuName;
  LPCTSTR lpszClassName;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
};
typedef MSG* LPMSG;

// Window classes, by name (compared without regard to case, as on the original platform).
// RegisterClass returns 0 when the name is taken already.
TREVORA_EXPORT ATOM RegisterClass(const WNDCLASS* lpWndClass);
TREVORA_EXPORT BOOL GetClassInfo(HINSTANCE hInstance, LPCTSTR lpszClassName, WNDCLASS* lpWndClass);
TREVORA_EXPORT BOOL UnregisterClass(LPCTSTR lpszClassName, HINSTANCE hInstance);

TREVORA_EXPORT BOOL IsWindow(HWND hWnd);
TREVORA_EXPORT int GetClassName(HWND hWnd, LPTSTR lpClassName, int nMaxCount);
TREVORA_EXPORT int GetWindowText(HWND hWnd, LPTSTR lpString, int nMaxCount);
TREVORA_EXPORT LONG GetWindowLong(HWND hWnd, int nIndex);
TREVORA_EXPORT BOOL GetWindowRect(HWND hWnd, RECT* lpRect);
TREVORA_EXPORT HINSTANCE GetWindowInstance(HWND hWnd);
TREVORA_EXPORT BOOL IsWindowVisible(HWND hWnd);
TREVORA_EXPORT BOOL DestroyWindow(HWND hWnd);

// Registered messages: one name gives one id in 0xC000..0xFFFF for the whole process
// (names compared without regard to case); 0 for a null or empty name.
TREVORA_EXPORT UINT RegisterWindowMessage(LPCTSTR lpString);
#define RegisterWindowMessageA RegisterWindowMessage

// Synchronous: answers the result of the window's WindowProc, which always runs on the thread
// that owns the window; 0 for a handle that is not a window. For a window of the calling thread
// it runs at once. For a window of another thread the caller waits until that thread takes the
// message: in GetMessage or PeekMessage (a modal loop too), or while it waits in a SendMessage of
// its own; meanwhile the caller takes the messages sent to its own windows, so two threads that
// send to each other both get their answers. An exception from the window procedure is raised
// again in the caller. 0 when the window goes, or its thread ends, before the message is taken.
// As on the original platform, a thread that never takes messages keeps its senders waiting.
TREVORA_EXPORT LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
#define SendMessageA SendMessage

// Each thread has its own queue. PostMessage queues for the window's thread (for the calling
// thread when hWnd is null); FALSE for a handle that is not a window.
TREVORA_EXPORT BOOL PostMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
TREVORA_EXPORT BOOL PostThreadMessage(UINT_PTR idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
TREVORA_EXPORT void PostQuitMessage(int nExitCode);
// Never waits: TRUE and the first matching message of the calling thread's queue, if any.
TREVORA_EXPORT BOOL PeekMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
// Waits for a message; FALSE for WM_QUIT.
TREVORA_EXPORT BOOL GetMessage(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
TREVORA_EXPORT BOOL TranslateMessage(const MSG* lpMsg);
TREVORA_EXPORT LRESULT DispatchMessage(const MSG* lpMsg);
#define PeekMessageA PeekMessage
#define DispatchMessageA DispatchMessage
TREVORA_EXPORT UINT_PTR GetCurrentThreadId();
TREVORA_EXPORT int GetQueueLength();  // messages waiting for the calling thread
// What waits for the calling thread, of the kinds in flags (QS_POSTMESSAGE, QS_SENDMESSAGE):
// the same bits in the high and the low word.
constexpr UINT QS_POSTMESSAGE = 0x0008;
constexpr UINT QS_SENDMESSAGE = 0x0040;
TREVORA_EXPORT DWORD GetQueueStatus(UINT flags);

// Stock GDI objects (WHITE_BRUSH, ...): the same handle every call, never to be deleted.
TREVORA_EXPORT HGDIOBJ GetStockObject(int fnObject);
