// The recursive lock and its scoped holder: released on every way out of a scope, an exception
// included, so that another thread can take it afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/mfc/CCriticalSection.h"
#include "platform/mfc/CException.h"

namespace {

using namespace std::chrono_literals;

// Whether another thread can take the lock at once.
bool FreeForAnotherThread(CCriticalSection& section) {
  // Written by the helper thread and read only after join, which orders the two accesses, so no
  // atomic is needed.
  bool bTaken = false;
  // The question has to be asked from another thread: the lock is recursive, so the thread that
  // holds it could simply take it again.
  std::thread([&] {
    CSingleLock lock(&section);
    // A timeout of 0 tries without waiting. If the lock is taken, the holder gives it back when
    // the lambda ends, so asking leaves the lock as it was.
    bTaken = lock.Lock(0) != FALSE;
  }).join();
  return bTaken;
}

TEST(CSingleLockTest, HoldsTheLockForItsScope) {
  CCriticalSection section;
  {
    CSingleLock lock(&section, TRUE);
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_FALSE(FreeForAnotherThread(section));
  }
  EXPECT_TRUE(FreeForAnotherThread(section));
}

TEST(CSingleLockTest, ReleasesWhenAPointerExceptionLeavesTheScope) {
  CCriticalSection section;
  // Compared again at the end, to show that Delete in the handler disposed of the thrown object.
  const long nLive = AfxGetLiveExceptionCount();
  try {
    CSingleLock lock(&section, TRUE);
    ASSERT_TRUE(lock.IsLocked());
    AfxThrowUserException();
  } catch (CException* e) {
    // Leaving the try block destroys the holder before the handler is entered, so the lock is
    // already free here.
    EXPECT_TRUE(FreeForAnotherThread(section)) << "the lock was released before the handler ran";
    e->Delete();
  }
  EXPECT_EQ(AfxGetLiveExceptionCount(), nLive);
}

TEST(CSingleLockTest, ReleasesWhenAStandardExceptionLeavesTheScope) {
  CCriticalSection section;
  EXPECT_THROW(
      {
        CSingleLock lock(&section, TRUE);
        throw std::runtime_error("write failed");
      },
      std::runtime_error);
  EXPECT_TRUE(FreeForAnotherThread(section));
}

TEST(CSingleLockTest, AnExplicitUnlockIsNotRepeatedByTheDestructor) {
  CCriticalSection section;
  {
    CSingleLock outer(&section, TRUE);
    {
      CSingleLock inner(&section, TRUE);  // recursive: the same thread takes it again
      EXPECT_TRUE(inner.IsLocked());
      // Gives back one of the thread's two holds. If the inner destructor released again, the
      // outer hold would go too and the check after the inner scope would fail.
      EXPECT_TRUE(inner.Unlock());
      EXPECT_FALSE(inner.IsLocked());
    }
    EXPECT_FALSE(FreeForAnotherThread(section)) << "the outer hold stands";
  }
  EXPECT_TRUE(FreeForAnotherThread(section));
}

TEST(CSingleLockTest, LockingTwiceThroughOneHolderTakesItOnce) {
  CCriticalSection section;
  {
    CSingleLock lock(&section);
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_TRUE(lock.Lock());
    // Succeeds without adding a hold. If it counted twice, the single release at the end of the
    // scope would leave the lock taken.
    EXPECT_TRUE(lock.Lock());
  }
  EXPECT_TRUE(FreeForAnotherThread(section)) << "one release gives back the one hold";
}

TEST(CSingleLockTest, WithoutAnObjectNothingIsLocked) {
  CSingleLock lock(nullptr, TRUE);
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_FALSE(lock.Lock());
  // With nothing to release, Unlock reports success although Lock reports failure.
  EXPECT_TRUE(lock.Unlock());
}

TEST(CCriticalSectionTest, ALockWithATimeoutGivesUpAfterWaitingAtLeastThatLong) {
  CCriticalSection section;
  CSingleLock holder(&section, TRUE);
  // Starts as true so that the check for false passes only if Lock really returned FALSE.
  bool bTaken = true;
  std::chrono::steady_clock::duration waited{};
  std::thread([&] {
    const auto start = std::chrono::steady_clock::now();
    bTaken = section.Lock(50) != FALSE;
    waited = std::chrono::steady_clock::now() - start;
    if (bTaken) {
      section.Unlock();
    }
  }).join();
  EXPECT_FALSE(bTaken);
  // Only the lower bound is checked, as a busy machine may wake the thread much later.
  EXPECT_GE(waited, 50ms);
}

TEST(CCriticalSectionTest, AWaitingThreadGetsTheLockWhenItIsReleased) {
  CCriticalSection section;
  section.Lock();
  bool bTaken = false;
  std::thread waiter([&] {
    // The ten seconds are only a ceiling for a lost wake-up; normally the wait ends with the
    // release.
    bTaken = section.Lock(10000) != FALSE;
    if (bTaken) {
      section.Unlock();
    }
  });
  // Gives the waiter time to block first. If it starts later, it finds the lock free and the test
  // still passes.
  std::this_thread::sleep_for(20ms);
  section.Unlock();
  waiter.join();
  EXPECT_TRUE(bTaken);
}

TEST(CCriticalSectionTest, ThreadsWaitingTogetherEachGetTheLockInTurnAfterOneGaveUp) {
  CCriticalSection section;
  section.Lock();
  // One waiter gives up first: the lock must still wake those that keep waiting.
  bool bGaveUpTaken = true;
  std::thread([&] {
    bGaveUpTaken = section.Lock(20) != FALSE;
    if (bGaveUpTaken) {
      section.Unlock();
    }
  }).join();
  // Atomic because the main thread reads it while the waiters may be running.
  std::atomic<int> nTaken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (section.Lock(10000) != FALSE) {
        ++nTaken;
        // Keeps the lock for a moment so that the others are still waiting, and each release has
        // to wake the next one.
        std::this_thread::sleep_for(5ms);
        section.Unlock();
      }
    });
  }
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(nTaken.load(), 0);
  section.Unlock();
  for (std::thread& waiter : waiters) {
    waiter.join();
  }
  EXPECT_FALSE(bGaveUpTaken);
  EXPECT_EQ(nTaken.load(), 3);
  EXPECT_TRUE(FreeForAnotherThread(section));
}

}  // namespace
