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
