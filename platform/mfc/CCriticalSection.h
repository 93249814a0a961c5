// CCriticalSection, a recursive lock as on the original platform, and CSingleLock, the scoped
// lock that releases on every way out of its scope, an exception included. Any thread.
#pragma once

#include "platform/mfc/AfxTypes.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class TREVORA_EXPORT CSyncObject {
 public:
  virtual ~CSyncObject();
  virtual BOOL Lock(DWORD dwTimeout = INFINITE) = 0;
  virtual BOOL Unlock() = 0;
};

class TREVORA_EXPORT CCriticalSection : public CSyncObject {
 public:
  CCriticalSection();
  ~CCriticalSection() override;
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;

  // Taking a free lock, taking it again and giving it back while nobody waits are inline: the
  // port takes this lock for every exchange. A wait, and waking a waiter, are out of line.
  BOOL Lock(DWORD dwTimeout = INFINITE) override {
    const std::thread::id idSelf = std::this_thread::get_id();
    // Only this thread ever stores its own id, so finding it means this thread holds the lock.
    if (m_idOwner.load(std::memory_order_relaxed) == idSelf) {
      ++m_nDepth;
      return TRUE;
    }
    if (!TryTake(idSelf) && !WaitToTake(idSelf, dwTimeout)) {
      return FALSE;
    }
    m_nDepth = 1;
    return TRUE;
  }

  // FALSE, and nothing changed, when the calling thread does not hold the lock.
  BOOL Unlock() override {
    if (m_idOwner.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
      return FALSE;
    }
    if (--m_nDepth == 0) {
      m_idOwner.store(std::thread::id());
      if (m_nWaiters.load() != 0) {
        WakeWaiter();
      }
    }
    return TRUE;
  }

 private:
  // The owner is taken and given back with atomic operations when nobody waits; a thread that
  // finds the lock held waits on a condition under a plain mutex: a timed wait on the monotonic
  // clock that ThreadSanitizer follows (it does not see the lock that
  // std::recursive_timed_mutex::try_lock_for takes through pthread_mutex_clocklock).
  bool TryTake(std::thread::id idSelf) {
    std::thread::id idFree;
    return m_idOwner.compare_exchange_strong(idFree, idSelf);
  }
  bool WaitToTake(std::thread::id idSelf, DWORD dwTimeout);
  void WakeWaiter();

  std::mutex m_guard;
  std::condition_variable m_cvFree;
  std::atomic<std::thread::id> m_idOwner{};  // none while free
  unsigned m_nDepth = 0;                     // the owner's alone
  std::atomic<unsigned> m_nWaiters{0};       // threads in a wait for the lock
};

class TREVORA_EXPORT CSingleLock {
 public:
  explicit CSingleLock(CSyncObject* pObject, BOOL bInitialLock = FALSE);
  ~CSingleLock();
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;

  BOOL Lock(DWORD dwTimeout = INFINITE);
  BOOL Unlock();
  BOOL IsLocked() const { return m_bAcquired; }

 private:
  CSyncObject* m_pObject;
  BOOL m_bAcquired;
};
