#include "platform/mfc/CCriticalSection.h"

#include <chrono>

CSyncObject::~CSyncObject() = default;

CCriticalSection::CCriticalSection() = default;
CCriticalSection::~CCriticalSection() = default;

BOOL CCriticalSection::Lock(DWORD dwTimeout) {
  const std::thread::id idSelf = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(m_guard);
  if (m_idOwner == idSelf) {
    ++m_nDepth;
    return TRUE;
  }
  const auto free = [this] { return m_idOwner == std::thread::id(); };
  if (!free()) {
    // Counted, so that an Unlock with nobody waiting does not signal the condition.
    ++m_nWaiters;
    const bool bFree =
        dwTimeout == INFINITE ? (m_cvFree.wait(guard, free), true)
                              : m_cvFree.wait_for(guard, std::chrono::milliseconds(dwTimeout), free);
    --m_nWaiters;
    if (!bFree) {
      return FALSE;
    }
  }
  m_idOwner = idSelf;
  m_nDepth = 1;
  return TRUE;
}

BOOL CCriticalSection::Unlock() {
  std::unique_lock<std::mutex> guard(m_guard);
  if (m_idOwner != std::this_thread::get_id()) {
    return FALSE;
  }
  if (--m_nDepth == 0) {
    m_idOwner = std::thread::id();
    const bool bWaited = m_nWaiters != 0;
    guard.unlock();
    if (bWaited) {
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
