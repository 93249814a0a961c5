// A value that observable-property streams watch: each change bumps a version and wakes the
// waiters. Owned by the feature that sets it; any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

template <typename T>
class CObservedValue {
 public:
  explicit CObservedValue(T initial) : m_value(std::move(initial)) {}

  void Set(const T& value) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (value == m_value) {
        return;
      }
      m_value = value;
      ++m_nVersion;
    }
    m_changed.notify_all();
  }

  // The value and its version.
  T Get(uint64_t* pVersion = nullptr) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (pVersion != nullptr) {
      *pVersion = m_nVersion;
    }
    return m_value;
  }

  // True once the version differs from nSeen; false after the timeout.
  bool WaitForChange(uint64_t nSeen, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return m_nVersion != nSeen; });
  }

 private:
  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  T m_value;
  uint64_t m_nVersion = 0;
};
