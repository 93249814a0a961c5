#include "platform/mfc/CCriticalSection.h"

#include <chrono>

CSyncObject::~CSyncObject() = default;

CCriticalSection::CCriticalSection() = default;
CCriticalSection::~CCriticalSection() = default;

bool CCriticalSection::TryTake(std::thread::id idSelf) {
  std::thread::id idFree;
  return m_idOwner.compare_exchange_strong(idFree, idSelf);
}

BOOL CCriticalSection::Lock(DWORD dwTimeout) {
  const std::thread::id idSelf = std::this_thread::get_id();
  // Only this thread ever stores its own id, so finding it means this thread holds the lock.
  if (m_idOwner.load(std::memory_order_relaxed) == idSelf) {
    ++m_nDepth;
    return TRUE;
  }
  if (!TryTake(idSelf)) {
    std::unique_lock<std::mutex> guard(m_guard);
    // Counted before the last try, so that an Unlock that frees the lock after that try sees
    // the count and signals; an Unlock that saw no waiter freed it before the try (all these
    // operations are sequentially consistent), and the try takes it.
    m_nWaiters.fetch_add(1);
    const auto taken = [&] { return TryTake(idSelf); };
    const bool bTaken = dwTimeout == INFINITE ? (m_cvFree.wait(guard, taken), true)
                                              : m_cvFree.wait_for(guard, std::chrono::milliseconds(dwTimeout), taken);
    m_nWaiters.fetch_sub(1);
    if (!bTaken) {
      return FALSE;
    }
  }
  m_nDepth = 1;
  return TRUE;
}

BOOL CCriticalSection::Unlock() {
  if (m_idOwner.load(std::memory_order_relaxed) != std::this_thread::get_id()) {
    return FALSE;
  }
  if (--m_nDepth == 0) {
    m_idOwner.store(std::thread::id());
    if (m_nWaiters.load() != 0) {
      // Through the guard, so that a waiter between its count and its wait is in the wait now.
      { std::lock_guard<std::mutex> guard(m_guard); }
      m_cvFree.notify_one();
    }
  }
  return TRUE;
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
