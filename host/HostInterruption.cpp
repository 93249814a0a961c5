#include "host/HostInterruption.h"

#include <atomic>

#include "platform/hostsupport/HostAbort.h"

namespace {
// Lock-free atomics only: a signal handler reads and writes them.
std::atomic<int> s_nRequested{0};
std::atomic<int> s_nSignal{0};
std::atomic<unsigned> s_uHazards{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);
}  // namespace

void RequestHostInterruption(int nSignal) noexcept {
  int nNone = 0;
  if (s_nRequested.exchange(1) == 0) {
    s_nSignal.store(nSignal);
  } else if (nSignal != 0) {
    s_nSignal.compare_exchange_strong(nNone, nSignal);
  }
  // The module stops at its next command or wait step.
  RequestHostAbort();
}

bool IsHostInterruptionRequested() noexcept { return s_nRequested.load() != 0; }

int GetHostInterruptionSignal() noexcept { return s_nSignal.load(); }

void ClearHostInterruption() noexcept {
  s_nRequested.store(0);
  s_nSignal.store(0);
  ClearHostAbort();
}

unsigned GetHostHazards() noexcept { return s_uHazards.load(); }

// The host's own record of what the lines so far leave set; not part of the interface.
void StoreHostHazards(unsigned uHazards) noexcept { s_uHazards.store(uHazards); }

void AddHostHazards(unsigned uHazards) noexcept { s_uHazards.fetch_or(uHazards); }

const char* DescribeHostHazards(unsigned uHazards) noexcept {
  static const char* const kTexts[8] = {
      "",
      "the auxiliary output may be set",
      "the rinse pump may be running",
      "the auxiliary output may be set and the rinse pump may be running",
      "the probe may be down",
      "the auxiliary output may be set and the probe may be down",
      "the rinse pump may be running and the probe may be down",
      "the auxiliary output may be set, the rinse pump may be running and the probe may be down",
  };
  return kTexts[uHazards & 7U];
}
