#include "seriallink/LinkRegistry.h"

#include <map>
#include <new>
#include <utility>
#include <vector>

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

// A broadcast under way: the registrations it was started with, each as its window and its
// place among that window's entries, and how many registrations of each window were released
// since. A release always takes a window's oldest entry and new entries go to the tail, so the
// k-th entry of a window is still registered while fewer than k+1 of its entries went. The walk
// never holds a list position: a window's handler may release any registration or destroy any
// window, and the list frees its nodes.
struct CBroadcastWalk {
  std::vector<std::pair<HWND, int>> entries;
  std::map<HWND, int> released;
};

// Broadcasts nest when a handler calls NotifySerialCommsError itself; each hears of every release.
std::vector<CBroadcastWalk*> g_activeWalks;

class CActiveWalk {
 public:
  CActiveWalk() {
    std::map<HWND, int> seen;
    for (POSITION position = g_CommsWindows.GetHeadPosition(); position != nullptr;) {
      const HWND hWnd = g_CommsWindows.GetNext(position);
      m_walk.entries.emplace_back(hWnd, seen[hWnd]++);
    }
    g_activeWalks.push_back(&m_walk);
  }
  ~CActiveWalk() { std::erase(g_activeWalks, &m_walk); }
  CActiveWalk(const CActiveWalk&) = delete;
  CActiveWalk& operator=(const CActiveWalk&) = delete;

  // Sends the message to every registration of the start that is still registered and whose
  // window still exists (a destroyed window cannot answer), oldest first; calls onAnswer with
  // each answer. The parameter is read at each send, since a handler may change what it names.
  template <class MakeLParam, class OnAnswer>
  void Send(UINT nMessage, MakeLParam makeLParam, OnAnswer onAnswer) {
    for (const auto& [hWnd, nOrdinal] : m_walk.entries) {
      const auto released = m_walk.released.find(hWnd);
      const int nReleased = released != m_walk.released.end() ? released->second : 0;
      if (nReleased > nOrdinal || !IsWindow(hWnd)) {
        continue;
      }
      onAnswer(SendMessageA(hWnd, nMessage, 0, makeLParam()));
    }
  }

 private:
  CBroadcastWalk m_walk;
};

void NoteRelease(HWND hWnd) {
  for (CBroadcastWalk* pWalk : g_activeWalks) {
    ++pWalk->released[hWnd];
  }
}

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
  NoteRelease(hWnd);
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
    CActiveWalk().Send(
        g_uCommsFailureMessage, [] { return LPARAM{0}; }, [&nAgreed](LRESULT nAnswer) { nAgreed &= nAnswer; });
    if (nAgreed != 1) {
      return;
    }
  }
  DeleteLink();
  g_pCommsObject = NewLink();
  CActiveWalk().Send(
      g_uCommsRestoreMessage, [] { return reinterpret_cast<LPARAM>(g_pCommsObject); }, [](LRESULT) {});
}
