// Suspended threads counted from outside, on a real helper process.
#include <windows.h>

#include <gtest/gtest.h>

#include "foundation/handle.h"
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

TEST(SuspendedThreads, QueryStatusesTellAMissingQueryFromAFailedThread)
{
    using namespace tarnel::common;
    struct Case {
        LONG status;
        E_SuspendQuery outcome;
    };
    const Case cases[] = {
        {0, SuspendQueryRead},
        {static_cast<LONG>(0xC0000003L), SuspendQueryRefused},  // invalid information class (before 8.1)
        {static_cast<LONG>(0xC0000002L), SuspendQueryRefused},  // not implemented
        {static_cast<LONG>(0xC0000004L), SuspendQueryRefused},  // length mismatch: a class of another shape
        {static_cast<LONG>(0xC0000008L), SuspendQueryFailed},   // invalid handle
        {static_cast<LONG>(0xC0000022L), SuspendQueryFailed},   // access denied
    };
    for (const Case& tc : cases) EXPECT_EQ(tc.outcome, tarnel_SuspendQueryOutcome(tc.status)) << std::hex << tc.status;

    unsigned long count = 99;
    EXPECT_EQ(SuspendQueryFailed, tarnel_QuerySuspendCount(nullptr, &count));
    EXPECT_EQ(99u, count);
    // Our own thread runs: it can be asked, and it is not suspended.
    tarnel::C_Handle self(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, GetCurrentThreadId()));
    ASSERT_TRUE(self.IsValid());
    EXPECT_EQ(SuspendQueryRead, tarnel_QuerySuspendCount(self.Get(), &count));
    EXPECT_EQ(0u, count);
}

}  // namespace
