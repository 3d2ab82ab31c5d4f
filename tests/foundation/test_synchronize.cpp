// Tests of the critical section, the shared/exclusive lock, the mutex, the event and the scoped locks,
// with real threads.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <thread>
#include <vector>

#include "foundation/synchronize.h"
#include "foundation/wide_string.h"

using tarnel::C_CriticalLock;
using tarnel::C_CriticalSection;
using tarnel::C_Event;
using tarnel::C_Mutex;
using tarnel::C_Synchronize;
using tarnel::C_SynchronizeLock;

namespace {

// Long enough for a blocked thread to have got through if the lock let it.
const int kBlockedMs = 200;

// Unlocked read-modify-write with a yield in the middle, so that missing exclusion loses counts.
void RacyIncrement(volatile int* counter, int i)
{
    // Copying into a local and writing back later lets two threads that interleave between the
    // read and the write both store the same value + 1, so a count is lost; only exclusion around
    // the whole call keeps the total exact.
    int value = *counter;
    // Yields on one step in 16 (i = 0, 16, 32, ...) to widen the gap between read and write
    // without slowing every step.
    if (i % 16 == 0) SwitchToThread();
    *counter = value + 1;
}

// Runs step 5000 times on each of 4 threads against one shared counter and returns the final
// value; with working exclusion that is 4 × 5000 = 20000, the number the callers expect.
int RunContended(const std::function<void(volatile int*, int)>& step)
{
    const int kThreads = 4, kSteps = 5000;
    volatile int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kSteps; ++i) step(&counter, i);
        });
    for (auto& th : threads) th.join();
    return counter;
}

}  // namespace

// ---- critical section

TEST(CriticalSection, RecursiveEnterCountsAndExtraLeaveDoesNothing)
{
    C_CriticalSection cs;
    EXPECT_EQ(0, cs.IsLockedByCurrentThread());
    cs.Enter();
    // A second Enter from the owning thread must not block: the section counts nested entries, as
    // the 2 below shows.
    cs.Enter();
    EXPECT_EQ(2, cs.GetEnterCount());
    EXPECT_EQ(1, cs.IsLockedByCurrentThread());
    cs.Leave();
    EXPECT_EQ(1, cs.GetEnterCount());
    EXPECT_EQ(1, cs.IsLockedByCurrentThread());
    cs.Leave();
    EXPECT_EQ(0, cs.GetEnterCount());
    EXPECT_EQ(0, cs.IsLockedByCurrentThread());
    // A Leave with the count already at 0 must keep it at 0 rather than go below.
    cs.Leave();
    EXPECT_EQ(0, cs.GetEnterCount());

    // Released for real: another thread can take it.
    bool entered = false;
    // Run on a new thread and joined at once: if the section were still held, or the extra Leave
    // had damaged it, this thread would block and join would never return.
    std::thread([&] {
        cs.Enter();
        entered = cs.IsLockedByCurrentThread() == 1;
        cs.Leave();
    }).join();
    EXPECT_TRUE(entered);
}

TEST(CriticalSection, OtherThreadSeesItNotOwnedAndCannotLeaveIt)
{
    C_CriticalSection cs;
    cs.Enter();
    int ownedThere = -1;
    std::thread([&] {
        ownedThere = cs.IsLockedByCurrentThread();
        // The non-owner's Leave is judged by the counts after join: the owner's single entry must
        // still be there.
        cs.Leave();
    }).join();
    EXPECT_EQ(0, ownedThere);
    EXPECT_EQ(1, cs.GetEnterCount());
    EXPECT_EQ(1, cs.IsLockedByCurrentThread());
    cs.Leave();
    EXPECT_EQ(0, cs.GetEnterCount());
}

TEST(CriticalLock, NullSectionLocksNothing)
{
    // With a null section every call is a no-op, including both Unlock forms, and the lock reports
    // itself unlocked.
    C_CriticalLock lock(nullptr);
    EXPECT_EQ(0, lock.IsLocked());
    EXPECT_EQ(0, lock.IsLockedByCurrentThread());
    lock.Lock();
    lock.Unlock(1);
    lock.Unlock(0);
    EXPECT_EQ(0, lock.IsLocked());
}

TEST(CriticalLock, DestructorReleasesEveryLock)
{
    C_CriticalSection cs;
    {
        // The constructor enters once, so the two Lock calls bring the count to 3.
        C_CriticalLock lock(&cs);
        lock.Lock();
        lock.Lock();
        EXPECT_EQ(3, cs.GetEnterCount());
        EXPECT_EQ(1, lock.IsLocked());
        EXPECT_EQ(1, lock.IsLockedByCurrentThread());
    }
    // The destructor must release all three entries, not just one.
    EXPECT_EQ(0, cs.GetEnterCount());
    EXPECT_EQ(0, cs.IsLockedByCurrentThread());
}

TEST(CriticalLock, UnlockOneOrAll)
{
    struct Case {
        int locks;
        int all;
        int left;
    };
    // Each case is {entries taken, Unlock argument, count left}: {3, 0, 2} takes 1 in the
    // constructor and 2 in the loop, then Unlock(0) drops one; {3, 1, 0} with Unlock(1) drops all
    // three.
    const Case cases[] = {{3, 0, 2}, {3, 1, 0}, {1, 0, 0}, {1, 1, 0}};
    for (const Case& c : cases) {
        C_CriticalSection cs;
        C_CriticalLock lock(&cs);
        // Starts at 1 because the constructor has already taken the first entry.
        for (int i = 1; i < c.locks; ++i) lock.Lock();
        lock.Unlock(c.all);
        EXPECT_EQ(c.left, cs.GetEnterCount()) << "locks " << c.locks << " all " << c.all;
        lock.Unlock(1);
        lock.Unlock(0);  // nothing left: must not leave the section again
        EXPECT_EQ(0, cs.GetEnterCount());
    }
}

TEST(CriticalLock, ContendedCounterIsExact)
{
    C_CriticalSection cs;
    int total = RunContended([&](volatile int* counter, int i) {
        // A fresh lock per step, built before the racy increment and destroyed after it, so each
        // read-modify-write runs alone.
        C_CriticalLock lock(&cs);
        RacyIncrement(counter, i);
    });
    EXPECT_EQ(4 * 5000, total);
}

// ---- shared/exclusive lock

TEST(Synchronize, ExclusiveContendedCounterIsExact)
{
    C_Synchronize sync;
    int total = RunContended([&](volatile int* counter, int i) {
        // A second argument of 1 asks for the exclusive hold; 0 in the other tests asks for a
        // shared one.
        C_SynchronizeLock lock(&sync, 1);
        RacyIncrement(counter, i);
    });
    EXPECT_EQ(4 * 5000, total);
    // Every scoped lock released its hold on destruction, so nothing is left counted.
    EXPECT_EQ(0, sync.GetLockCount());
}

TEST(Synchronize, ExclusiveWaitsForSharedHolder)
{
    C_Synchronize sync;
    sync.Lock(0);
    C_Event acquired, release;
    std::thread worker([&] {
        sync.Lock(1);
        acquired.SetEvent();
        release.Wait(-1);
        sync.Unlock();
    });
    // Wait returns 1 on timeout and 0 when signalled, so 1 here means the worker was still blocked
    // after kBlockedMs.
    EXPECT_EQ(1, acquired.Wait(kBlockedMs)) << "exclusive lock taken beside a shared holder";
    sync.Unlock();
    // Once the shared hold is gone the worker must get through well within 10 s.
    EXPECT_EQ(0, acquired.Wait(10000));
    // The count is read under the section the exclusive holder keeps: not readable from here now.
    release.SetEvent();
    worker.join();
    // Read only after join, when the worker has released its exclusive hold.
    EXPECT_EQ(0, sync.GetLockCount());
}

TEST(Synchronize, SharedWaitsForExclusiveHolder)
{
    C_Synchronize sync;
    sync.Lock(1);
    EXPECT_EQ(1, sync.IsLockedByCurrentThread());
    C_Event acquired;
    std::thread worker([&] {
        sync.Lock(0);
        acquired.SetEvent();
        sync.Unlock();
    });
    EXPECT_EQ(1, acquired.Wait(kBlockedMs)) << "shared lock taken beside an exclusive holder";
    sync.Unlock();
    EXPECT_EQ(0, acquired.Wait(10000));
    worker.join();
    EXPECT_EQ(0, sync.GetLockCount());
    EXPECT_EQ(0, sync.IsLockedByCurrentThread());
}

TEST(Synchronize, SharedHoldersRunTogether)
{
    C_Synchronize sync;
    sync.Lock(0);
    C_Event acquired, release;
    std::thread worker([&] {
        sync.Lock(0);
        acquired.SetEvent();
        release.Wait(-1);
        sync.Unlock();
    });
    // Unlike the exclusive cases, a second shared hold must be granted while the first is still
    // held.
    EXPECT_EQ(0, acquired.Wait(10000));
    EXPECT_EQ(2, sync.GetLockCount());
    // The main thread holds only a shared hold, which this call does not report as owned.
    EXPECT_EQ(0, sync.IsLockedByCurrentThread());
    release.SetEvent();
    worker.join();
    sync.Unlock();
    EXPECT_EQ(0, sync.GetLockCount());
}

TEST(Synchronize, NestedExclusiveAndExtraUnlock)
{
    C_Synchronize sync;
    // With nothing held the Unlock leaves the count at 0.
    sync.Unlock();  // holds nothing: no effect
    EXPECT_EQ(0, sync.GetLockCount());
    {
        C_SynchronizeLock lock(&sync, 1);
        lock.Lock(1);
        lock.Lock(0);
        // Constructor 1 + Lock(1) + Lock(0) = 3: a shared request made inside an exclusive hold is
        // counted too.
        EXPECT_EQ(3, sync.GetLockCount());
        EXPECT_EQ(1, lock.IsLocked());
        EXPECT_EQ(1, lock.IsLockedByCurrentThread());
        // Drops one hold, 3 → 2; the destructor then releases the remaining two.
        lock.Unlock(0);
        EXPECT_EQ(2, sync.GetLockCount());
    }
    EXPECT_EQ(0, sync.GetLockCount());
    EXPECT_EQ(0, sync.IsLockedByCurrentThread());
    // Fully released: another thread gets the exclusive hold.
    C_Event acquired;
    std::thread([&] {
        C_SynchronizeLock lock(&sync, 1);
        acquired.SetEvent();
    }).join();
    // Wait(0) only polls: the thread was joined, so the event must already be set.
    EXPECT_EQ(0, acquired.Wait(0));
}

TEST(SynchronizeLock, NullTargetLocksNothing)
{
    C_SynchronizeLock lock(nullptr, 1);
    EXPECT_EQ(0, lock.IsLocked());
    EXPECT_EQ(0, lock.IsLockedByCurrentThread());
}

// ---- mutex

TEST(Mutex, NoNestingAndOwnerOnlyUnlock)
{
    C_Mutex mutex;
    EXPECT_EQ(0xFFFFFFFFu, mutex.GetLockedID());
    EXPECT_EQ(0, mutex.Unlock());
    EXPECT_EQ(1, mutex.Lock());
    // A second Lock by the owner gets 0: this mutex does not nest, so the single Unlock below
    // releases it fully.
    EXPECT_EQ(0, mutex.Lock());
    EXPECT_EQ(1, mutex.IsLockedByCurrentThread());
    EXPECT_EQ(GetCurrentThreadId(), mutex.GetLockedID());
    int unlockThere = -1;
    // Unlock from a thread that does not own the mutex returns 0 and leaves the hold in place.
    std::thread([&] { unlockThere = mutex.Unlock(); }).join();
    EXPECT_EQ(0, unlockThere);
    EXPECT_EQ(1, mutex.Unlock());
    EXPECT_EQ(0, mutex.IsLockedByCurrentThread());
    // One Unlock released it: another thread takes it at once.
    int lockThere = -1;
    std::thread([&] {
        lockThere = mutex.Lock();
        mutex.Unlock();
    }).join();
    EXPECT_EQ(1, lockThere);
}

TEST(Mutex, SameNameExcludesAcrossObjects)
{
    wchar_t name[64];
    // The process ID in the name keeps separate test processes from sharing one mutex.
    wsprintfW(name, L"tarnel_test_mutex_%lu", GetCurrentProcessId());
    // The extra parentheses make these object definitions; with one pair each line would parse as
    // a function declaration.
    C_Mutex first((tarnel::C_WString(name)));
    C_Mutex second((tarnel::C_WString(name)));
    ASSERT_EQ(1, first.Lock());
    C_Event acquired;
    std::thread worker([&] {
        // Both objects open the same named mutex, so this blocks while first holds it.
        if (second.Lock() == 1) acquired.SetEvent();
        second.Unlock();
    });
    EXPECT_EQ(1, acquired.Wait(kBlockedMs));
    first.Unlock();
    EXPECT_EQ(0, acquired.Wait(10000));
    worker.join();
}

TEST(Mutex, AbandonedCountsAsAcquired)
{
    C_Mutex mutex;
    // The thread ends holding the mutex without unlocking it; Lock must still report success
    // afterwards.
    std::thread([&] { mutex.Lock(); }).join();
    EXPECT_EQ(1, mutex.Lock());
    EXPECT_EQ(1, mutex.Unlock());
}

// ---- event

TEST(Event, WaitResultsFollowSetAndReset)
{
    C_Event event;
    EXPECT_NE(nullptr, event.GetHandle());
    EXPECT_EQ(0, event.IsSignal());
    // Nothing set yet: a zero-timeout Wait times out and returns 1.
    EXPECT_EQ(1, event.Wait(0));
    event.SetEvent();
    EXPECT_EQ(1, event.IsSignal());
    EXPECT_EQ(0, event.Wait(0));
    // -1 waits with no timeout; it would hang if the earlier Wait had cleared the signal.
    EXPECT_EQ(0, event.Wait(-1));  // manual reset: stays signalled
    event.ResetEvent();
    EXPECT_EQ(0, event.IsSignal());
    EXPECT_EQ(1, event.Wait(0));
}

TEST(Event, WakesAWaitingThread)
{
    C_Event event;
    int result = -1;
    // Whether SetEvent runs before or after the waiter starts waiting, Wait(-1) must return 0,
    // since the set event stays signalled.
    std::thread waiter([&] { result = event.Wait(-1); });
    event.SetEvent();
    waiter.join();
    EXPECT_EQ(0, result);
}
