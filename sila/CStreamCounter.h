// Counts the server's open response streams (property subscriptions, execution info and
// intermediate responses), so that an operator can see with --verbose that every stream a
// client cancels is closed. One object shared by the services; any thread.
#pragma once

#include <atomic>
#include <string>

class CStreamCounter {
 public:
  explicit CStreamCounter(bool bVerbose) : m_bVerbose(bVerbose) {}
  void Opened(const std::string& sName);
  void Closed(const std::string& sName);
  int GetOpen() const { return m_nOpen.load(); }

 private:
  const bool m_bVerbose;
  std::atomic<int> m_nOpen{0};
};

// Opens on construction, closes on destruction: a stream handler's whole life.
class CCountedStream {
 public:
  CCountedStream(CStreamCounter& counter, std::string sName) : m_counter(counter), m_sName(std::move(sName)) {
    m_counter.Opened(m_sName);
  }
  ~CCountedStream() { m_counter.Closed(m_sName); }
  CCountedStream(const CCountedStream&) = delete;
  CCountedStream& operator=(const CCountedStream&) = delete;

 private:
  CStreamCounter& m_counter;
  std::string m_sName;
};
