#include "platform/mfc/CCriticalSection.h"

#include <chrono>

CSyncObject::~CSyncObject() = default;

CCriticalSection::CCriticalSection() = default;
CCriticalSection::~CCriticalSection() = default;

bool CCriticalSection::WaitToTake(std::thread::id idSelf, DWORD dwTimeout) {
  std::unique_lock<std::mutex> guard(m_guard);
  // Counted before the last try, so that an Unlock that frees the lock after that try sees the
  // count and signals; an Unlock that saw no waiter freed it before the try (all these
  // operations are sequentially consistent), and the try takes it.
  m_nWaiters.fetch_add(1);
  const auto taken = [&] { return TryTake(idSelf); };
  const bool bTaken = dwTimeout == INFINITE ? (m_cvFree.wait(guard, taken), true)
                                            : m_cvFree.wait_for(guard, std::chrono::milliseconds(dwTimeout), taken);
  m_nWaiters.fetch_sub(1);
  return bTaken;
}

void CCriticalSection::WakeWaiter() {
  // Through the guard, so that a waiter between its count and its wait is in the wait now.
  { std::lock_guard<std::mutex> guard(m_guard); }
  m_cvFree.notify_one();
}

CSingleLock::CSingleLock(CSyncObject* pObject, BOOL bInitialLock) : m_pObject(pObject), m_bAcquired(FALSE) {
  if (bInitialLock) {
    Lock();
  }
}

CSingleLock::~CSingleLock() { Unlock(); }

BOOL CSingleLock::Lock(DWORD dwTimeout) {
  if (m_pObject == nullptr || m_bAcquired) {
    return m_bAcquired;
  }
  m_bAcquired = m_pObject->Lock(dwTimeout);
  return m_bAcquired;
}

BOOL CSingleLock::Unlock() {
  if (m_pObject != nullptr && m_bAcquired) {
    m_bAcquired = !m_pObject->Unlock();
  }
  return !m_bAcquired;
}
