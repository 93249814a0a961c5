// The recursive lock and its scoped holder: released on every way out of a scope, an exception
// included, so that another thread can take it afterwards.

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/mfc/CCriticalSection.h"
#include "platform/mfc/CException.h"

namespace {

using namespace std::chrono_literals;

// Whether another thread can take the lock at once.
bool FreeForAnotherThread(CCriticalSection& section) {
  bool bTaken = false;
  std::thread([&] {
    CSingleLock lock(&section);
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
  const long nLive = AfxGetLiveExceptionCount();
  try {
    CSingleLock lock(&section, TRUE);
    ASSERT_TRUE(lock.IsLocked());
    AfxThrowUserException();
  } catch (CException* e) {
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
    EXPECT_TRUE(lock.Lock());
  }
  EXPECT_TRUE(FreeForAnotherThread(section)) << "one release gives back the one hold";
}

TEST(CSingleLockTest, WithoutAnObjectNothingIsLocked) {
  CSingleLock lock(nullptr, TRUE);
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_FALSE(lock.Lock());
  EXPECT_TRUE(lock.Unlock());
}

TEST(CCriticalSectionTest, ALockWithATimeoutGivesUpAfterWaitingAtLeastThatLong) {
  CCriticalSection section;
  CSingleLock holder(&section, TRUE);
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
  EXPECT_GE(waited, 50ms);
}

TEST(CCriticalSectionTest, AWaitingThreadGetsTheLockWhenItIsReleased) {
  CCriticalSection section;
  section.Lock();
  bool bTaken = false;
  std::thread waiter([&] {
    bTaken = section.Lock(10000) != FALSE;
    if (bTaken) {
      section.Unlock();
    }
  });
  std::this_thread::sleep_for(20ms);
  section.Unlock();
  waiter.join();
  EXPECT_TRUE(bTaken);
}

}  // namespace
