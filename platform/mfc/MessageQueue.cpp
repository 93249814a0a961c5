// The threads' message queues. A posted message waits in the queue of its window's thread. A
// message sent to a window of another thread waits there too, ahead of every posted one, until
// the window's thread takes it: in GetMessage or PeekMessage (and so in a dialog's modal loop),
// or while that thread itself waits in a SendMessage. The sender waits meanwhile, and takes the
// messages sent to its own windows as it waits, so that two threads sending to each other do
// not block each other for good. A window procedure therefore always runs on the thread that
// owns the window, whose state needs no lock of its own. Each queue is guarded by its own mutex;
// no lock is held while a window procedure runs.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/mfc/CWnd.h"
#include "platform/mfc/Clock.h"
#include "platform/mfc/WindowTable.h"

namespace {

struct CMessageQueue;

// A message sent from another thread. The sender waits on its own queue (pReplyTo) for bDone.
struct CSentMessage {
  HWND hWnd;
  UINT nMessage;
  WPARAM wParam;
  LPARAM lParam;
  std::shared_ptr<CMessageQueue> pReplyTo;
  // Guarded by pReplyTo->mutex.
  bool bDone = false;
  LRESULT nResult = 0;
  std::exception_ptr pError;
};

struct CMessageQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<MSG> messages;
  std::deque<std::shared_ptr<CSentMessage>> sent;
  bool bClosed = false;  // its thread has ended: nothing more is taken from it
};

struct CQueueTable {
  std::mutex mutex;
  std::unordered_map<UINT_PTR, std::shared_ptr<CMessageQueue>> queues;
};
CQueueTable& Queues() {
  static auto* s_table = new CQueueTable;  // lives to the end of the process, past static destructors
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

std::shared_ptr<CMessageQueue> FindQueue(UINT_PTR idThread) {
  CQueueTable& table = Queues();
  std::lock_guard lock(table.mutex);
  auto it = table.queues.find(idThread);
  return it != table.queues.end() ? it->second : nullptr;
}

void Reply(CSentMessage& sent, LRESULT nResult, std::exception_ptr pError) {
  CMessageQueue& replyTo = *sent.pReplyTo;
  {
    std::lock_guard lock(replyTo.mutex);
    sent.nResult = nResult;
    sent.pError = std::move(pError);
    sent.bDone = true;
  }
  replyTo.changed.notify_all();
}

// A thread's queue is dropped when the thread ends; whoever still waits for an answer from it
// gets 0.
struct CThreadQueueOwner {
  UINT_PTR id = g_nNextThreadId++;
  ~CThreadQueueOwner() {
    std::shared_ptr<CMessageQueue> queue;
    {
      CQueueTable& table = Queues();
      std::lock_guard lock(table.mutex);
      auto it = table.queues.find(id);
      if (it == table.queues.end()) {
        return;
      }
      queue = it->second;
      table.queues.erase(it);
    }
    std::deque<std::shared_ptr<CSentMessage>> unanswered;
    {
      std::lock_guard lock(queue->mutex);
      queue->bClosed = true;
      unanswered.swap(queue->sent);
    }
    for (const auto& pSent : unanswered) {
      Reply(*pSent, 0, nullptr);
    }
  }
};
thread_local CThreadQueueOwner t_thread;

// Runs, on the calling thread, every message that other threads have sent to its windows.
void DeliverSentMessages(CMessageQueue& queue) {
  for (;;) {
    std::shared_ptr<CSentMessage> pSent;
    {
      std::lock_guard lock(queue.mutex);
      if (queue.sent.empty()) {
        return;
      }
      pSent = std::move(queue.sent.front());
      queue.sent.pop_front();
    }
    LRESULT nResult = 0;
    std::exception_ptr pError;
    try {
      // Looked up again: the window may have gone while the message waited.
      CWindowRecord record;
      if (AfxLookUpWindow(pSent->hWnd, &record) && record.pWnd != nullptr) {
        nResult = record.pWnd->WindowProc(pSent->nMessage, pSent->wParam, pSent->lParam);
      }
    } catch (...) {
      pError = std::current_exception();  // raised again in the sender, whose call this was
    }
    Reply(*pSent, nResult, std::move(pError));
  }
}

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

// Hands the message to the window's thread and waits for its answer, taking the messages sent
// to the calling thread's own windows meanwhile.
LRESULT SendToOtherThread(const CWindowRecord& record, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<CMessageQueue> target = FindQueue(record.idThread);
  if (!target) {
    return 0;  // the window's thread has ended
  }
  std::shared_ptr<CMessageQueue> own = QueueOf(GetCurrentThreadId());
  auto pSent = std::make_shared<CSentMessage>(CSentMessage{hWnd, Msg, wParam, lParam, own, false, 0, nullptr});
  {
    std::lock_guard lock(target->mutex);
    if (target->bClosed) {
      return 0;
    }
    target->sent.push_back(pSent);
  }
  target->changed.notify_all();
  std::unique_lock lock(own->mutex);
  while (!pSent->bDone) {
    if (!own->sent.empty()) {
      lock.unlock();
      DeliverSentMessages(*own);
      lock.lock();
      continue;
    }
    own->changed.wait(lock);
  }
  // The handler's exception is taken out of the message here, under the lock: the window's
  // thread, which may drop the message after this thread, never holds the last reference to an
  // exception that this thread is still reading.
  std::exception_ptr pError = std::move(pSent->pError);
  const LRESULT nResult = pSent->nResult;
  lock.unlock();
  if (pError) {
    std::rethrow_exception(std::move(pError));
  }
  return nResult;
}

}  // namespace

void AfxEnsureThreadQueue() { QueueOf(GetCurrentThreadId()); }

LRESULT SendMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  CWindowRecord record;
  if (!AfxLookUpWindow(hWnd, &record) || record.pWnd == nullptr) {
    return 0;
  }
  if (record.idThread != GetCurrentThreadId()) {
    return SendToOtherThread(record, hWnd, Msg, wParam, lParam);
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
  DeliverSentMessages(*queue);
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
    if (!queue->sent.empty()) {
      lock.unlock();
      DeliverSentMessages(*queue);
      lock.lock();
      continue;
    }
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

DWORD GetQueueStatus(UINT flags) {
  std::shared_ptr<CMessageQueue> queue = QueueOf(GetCurrentThreadId());
  std::lock_guard lock(queue->mutex);
  DWORD nStatus = 0;
  if (!queue->messages.empty()) {
    nStatus |= QS_POSTMESSAGE;
  }
  if (!queue->sent.empty()) {
    nStatus |= QS_SENDMESSAGE;
  }
  nStatus &= flags;
  return (nStatus << 16) | nStatus;
}
