// Thread lists of one process: the native walk agrees with the system snapshot, and falls back to
// it when the process cannot be walked.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <vector>

#include "foundation/handle.h"
#include "tests/support/harness.h"
#include "vakto/thread_list.h"

namespace {

std::vector<DWORD> Sorted(std::vector<DWORD> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST(ThreadList, NativeWalkListsExactlyTheThreadsTheSnapshotHas)
{
    testsupport::TargetProcess target;
    ASSERT_TRUE(target.Start(L"--threads 12"));
    ASSERT_TRUE(target.WaitReady());

    std::vector<DWORD> walked;
    std::vector<DWORD> snapped;
    ASSERT_EQ(ThreadListNative, ListProcessThreads(target.Pid(), walked));
    ASSERT_TRUE(SnapshotProcessThreads(target.Pid(), snapped));
    // Main thread, twelve workers and the lifetime guard at least.
    EXPECT_GE(walked.size(), 14u);
    EXPECT_EQ(Sorted(snapped), Sorted(walked));
}

TEST(ThreadList, OwnProcessIncludesTheCallingThreadAndNoOtherProcesssThreads)
{
    std::vector<DWORD> walked;
    ASSERT_TRUE(WalkProcessThreads(GetCurrentProcessId(), walked));
    EXPECT_NE(walked.end(), std::find(walked.begin(), walked.end(), GetCurrentThreadId()));

    testsupport::TargetProcess other;
    ASSERT_TRUE(other.Start(L"--threads 3"));
    ASSERT_TRUE(other.WaitReady());
    std::vector<DWORD> theirs;
    ASSERT_EQ(ThreadListNative, ListProcessThreads(other.Pid(), theirs));
    for (DWORD tid : theirs) EXPECT_EQ(walked.end(), std::find(walked.begin(), walked.end(), tid)) << tid;
}

TEST(ThreadList, AProcessThatIsGoneHasNoThreadsAndIsNoError)
{
    DWORD pid = 0;
    {
        testsupport::TargetProcess target;
        ASSERT_TRUE(target.Start(L"--threads 2"));
        ASSERT_TRUE(target.WaitReady());
        pid = target.Pid();
        target.Kill();
    }
    std::vector<DWORD> threads(1, 42);
    EXPECT_NE(ThreadListFailed, ListProcessThreads(pid, threads));
    EXPECT_TRUE(threads.empty());
    std::vector<DWORD> walked(1, 42);
    WalkProcessThreads(pid, walked);
    EXPECT_TRUE(walked.empty());
}

}  // namespace

namespace {

// The handles a stop or start acts through are the process's own threads, able to suspend; a
// second list closes the first one's handles and takes fresh ones.
TEST(ThreadList, WalkedHandlesAreThoseOfTheProcessAndCanSuspend)
{
    testsupport::TargetProcess target;
    ASSERT_TRUE(target.Start(L"--threads 4"));
    ASSERT_TRUE(target.WaitReady());
    std::vector<DWORD> snapped;
    ASSERT_TRUE(SnapshotProcessThreads(target.Pid(), snapped));

    C_ProcessThreads threads;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(ThreadListNative, threads.Take(target.Pid()));
        std::vector<DWORD> ids;
        for (size_t i = 0; i < threads.Count(); ++i) {
            ASSERT_NE(nullptr, threads.Handle(i));
            EXPECT_EQ(target.Pid(), GetProcessIdOfThread(threads.Handle(i)));
            ids.push_back(threads.Id(i));
        }
        EXPECT_EQ(Sorted(snapped), Sorted(ids));
    }
    for (size_t i = 0; i < threads.Count(); ++i) EXPECT_EQ(0u, SuspendThread(threads.Handle(i)));
    EXPECT_TRUE(target.IsStill());
    for (size_t i = 0; i < threads.Count(); ++i) EXPECT_EQ(1u, ResumeThread(threads.Handle(i)));
    EXPECT_TRUE(target.IsBeating());
    // Gone process: nothing to walk, and no error.
    const DWORD pid = target.Pid();
    target.Kill();
    EXPECT_NE(ThreadListFailed, threads.Take(pid));
    EXPECT_EQ(0u, threads.Count());
}

}  // namespace

namespace {

DWORD WINAPI WaitOnEvent(void* event)
{
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

// A stop's check passes go on from the first walk: a thread born after it is met exactly once,
// the earlier threads keep their places, and each held thread's count is read without touching it.
TEST(ThreadList, ExtendMeetsOnlyTheNewbornAndCountsAreReadAsTheyStand)
{
    C_ProcessThreads threads;
    ASSERT_EQ(ThreadListNative, threads.Take(GetCurrentProcessId()));
    ASSERT_TRUE(threads.IsNative());
    std::vector<DWORD> before;
    for (size_t i = 0; i < threads.Count(); ++i) before.push_back(threads.Id(i));

    tarnel::C_Handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    DWORD newborn = 0;
    tarnel::C_Handle thread(CreateThread(nullptr, 0, WaitOnEvent, release.Get(), 0, &newborn));
    ASSERT_TRUE(thread.IsValid());

    ASSERT_TRUE(threads.Extend());
    std::vector<DWORD> after;
    for (size_t i = 0; i < threads.Count(); ++i) after.push_back(threads.Id(i));
    ASSERT_GT(after.size(), before.size());
    EXPECT_EQ(before, std::vector<DWORD>(after.begin(), after.begin() + before.size()));
    EXPECT_EQ(1, std::count(after.begin(), after.end(), newborn));
    std::vector<DWORD> unique = Sorted(after);
    EXPECT_EQ(unique.end(), std::adjacent_find(unique.begin(), unique.end()));

    const size_t index = std::find(after.begin(), after.end(), newborn) - after.begin();
    EXPECT_EQ(0, threads.SuspendCount(index));
    ASSERT_EQ(0u, SuspendThread(thread.Get()));
    ASSERT_EQ(1u, SuspendThread(thread.Get()));
    EXPECT_EQ(2, threads.SuspendCount(index));
    EXPECT_EQ(2, threads.SuspendCount(index));  // asking leaves it as it is
    ResumeThread(thread.Get());
    ResumeThread(thread.Get());
    EXPECT_EQ(0, threads.SuspendCount(index));

    SetEvent(release.Get());
    WaitForSingleObject(thread.Get(), 10000);
    // Nothing born since: the walk on adds nothing.
    const size_t count = threads.Count();
    ASSERT_TRUE(threads.Extend());
    EXPECT_EQ(count, threads.Count());
}

// A list from the snapshot has no handle to go on from.
TEST(ThreadList, ASnapshotListCannotBeExtended)
{
    C_ProcessThreads threads;
    ASSERT_EQ(ThreadListNative, threads.Take(GetCurrentProcessId()));
    const DWORD gone = 0x7FFFFFF0;  // no process has this id
    EXPECT_NE(ThreadListNative, threads.Take(gone));
    EXPECT_FALSE(threads.IsNative());
    EXPECT_FALSE(threads.Extend());
}

}  // namespace
