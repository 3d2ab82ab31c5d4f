// Suspended threads counted from outside, on a real helper process.
#include <windows.h>

#include <gtest/gtest.h>

#include "foundation/thread_state.h"
#include "tests/support/actions_support.h"
#include "tests/support/harness.h"

using namespace testsupport;

namespace {

TEST(SuspendedThreads, CountedWithoutTouchingTheThreads)
{
    TargetProcess target;
    ASSERT_TRUE(target.Start(L"--threads 3"));
    ASSERT_TRUE(target.WaitReady());
    EXPECT_EQ(0, tarnel::common::tarnel_SuspendedThreadCount(target.Pid()));

    const std::vector<DWORD> tids = actionsupport::ThreadIds(target.Pid());
    ASSERT_GE(tids.size(), 2u);
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, tids[1]);
    ASSERT_NE(nullptr, thread);
    // Twice: a count of 2 is still one suspended thread.
    SuspendThread(thread);
    SuspendThread(thread);
    EXPECT_EQ(1, tarnel::common::tarnel_SuspendedThreadCount(target.Pid()));
    // The query left the count as it was.
    EXPECT_EQ(2u, ResumeThread(thread));
    EXPECT_EQ(1u, ResumeThread(thread));
    CloseHandle(thread);
    EXPECT_EQ(0, tarnel::common::tarnel_SuspendedThreadCount(target.Pid()));
}

TEST(SuspendedThreads, AProcessWithNoThreadsHasNoneSuspended)
{
    // An id that names no process has no threads in the list.
    EXPECT_EQ(0, tarnel::common::tarnel_SuspendedThreadCount(0x7FFFFFF0));
}

}  // namespace
