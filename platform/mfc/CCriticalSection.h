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

  BOOL Lock(DWORD dwTimeout = INFINITE) override;
  // FALSE, and nothing changed, when the calling thread does not hold the lock.
  BOOL Unlock() override;

 private:
  // The owner is taken and given back with atomic operations when nobody waits; a thread that
  // finds the lock held waits on a condition under a plain mutex: a timed wait on the monotonic
  // clock that ThreadSanitizer follows (it does not see the lock that
  // std::recursive_timed_mutex::try_lock_for takes through pthread_mutex_clocklock).
  bool TryTake(std::thread::id idSelf);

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
