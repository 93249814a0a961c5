#include "seriallink/LinkRegistry.h"

#include <new>

#include "platform/mfc/CWnd.h"
#include "seriallink/CTalvaneTX500SerialComms.h"
#include "seriallink/LinkRegistryState.h"

// At load, in this order: the two messages by name, then the empty list of windows.
UINT g_uCommsFailureMessage = RegisterWindowMessageA(kCommsFailureMessageName);
UINT g_uCommsRestoreMessage = RegisterWindowMessageA(kCommsRestoreMessageName);
CList<HWND, HWND> g_CommsWindows(10);

CTalvaneTX500SerialComms* g_pCommsObject = nullptr;
int g_nCommsUsers = 0;

namespace {

// A new link, or null when there is no memory for one. An exception from its construction
// passes on with the memory freed.
CTalvaneTX500SerialComms* NewLink() { return new (std::nothrow) CTalvaneTX500SerialComms; }

void DeleteLink() {
  CTalvaneTX500SerialComms* pOld = g_pCommsObject;
  g_pCommsObject = nullptr;
  delete pOld;
}

}  // namespace

CTalvaneTX500SerialComms* GetSerialComms(HWND hWnd) {
  if (!IsWindow(hWnd)) {
    return nullptr;
  }
  ++g_nCommsUsers;
  g_CommsWindows.AddTail(hWnd);
  if (g_pCommsObject == nullptr) {
    g_pCommsObject = NewLink();
  }
  return g_pCommsObject;
}

int ReleaseSerialComms(HWND hWnd) {
  POSITION position = g_CommsWindows.Find(hWnd);
  if (position == nullptr) {
    return 0;
  }
  g_CommsWindows.RemoveAt(position);
  if (--g_nCommsUsers == 0) {
    DeleteLink();
  }
  return 1;
}

void DeleteCommsObjects() {
  DeleteLink();
  g_pCommsObject = NewLink();
}

CTalvaneTX500SerialComms* ReregisterCommsObject() { return g_pCommsObject; }

int IsValidCommsObject(CTalvaneTX500SerialComms* pComms) { return pComms == g_pCommsObject ? 1 : 0; }

void NotifySerialCommsError() {
  if (!g_CommsWindows.IsEmpty()) {
    LRESULT nAgreed = 1;
    for (POSITION position = g_CommsWindows.GetHeadPosition(); position != nullptr;) {
      // The next entry is taken first: a window may release itself while it answers.
      const HWND hWnd = g_CommsWindows.GetNext(position);
      nAgreed &= SendMessageA(hWnd, g_uCommsFailureMessage, 0, 0);
    }
    if (nAgreed != 1) {
      return;
    }
  }
  DeleteLink();
  g_pCommsObject = NewLink();
  for (POSITION position = g_CommsWindows.GetHeadPosition(); position != nullptr;) {
    const HWND hWnd = g_CommsWindows.GetNext(position);
    SendMessageA(hWnd, g_uCommsRestoreMessage, 0, reinterpret_cast<LPARAM>(g_pCommsObject));
  }
}
