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
  if (dwTimeout == INFINITE) {
    m_cvFree.wait(guard, free);
  } else if (!m_cvFree.wait_for(guard, std::chrono::milliseconds(dwTimeout), free)) {
    return FALSE;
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
    guard.unlock();
    m_cvFree.notify_one();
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
