// Thread lists of one process: the native walk agrees with the system snapshot, and falls back to
// it when the process cannot be walked.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <vector>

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
    EXPECT_FALSE(target.IsBeating());
    for (size_t i = 0; i < threads.Count(); ++i) EXPECT_EQ(1u, ResumeThread(threads.Handle(i)));
    EXPECT_TRUE(target.IsBeating());
    // Gone process: nothing to walk, and no error.
    const DWORD pid = target.Pid();
    target.Kill();
    EXPECT_NE(ThreadListFailed, threads.Take(pid));
    EXPECT_EQ(0u, threads.Count());
}

}  // namespace
