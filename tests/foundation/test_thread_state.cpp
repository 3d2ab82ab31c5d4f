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

DWORD WINAPI ReturnAtOnce(void*) { return 0; }

DWORD WINAPI WaitForEvent(void* event)
{
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

// A returned thread whose handle stays open is still a thread object, and a count of live threads
// must be able to tell it from one that runs (or waits).
TEST(SuspendedThreads, AThreadThatHasReturnedIsToldFromARunningOne)
{
    tarnel::C_Handle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(release.IsValid());
    tarnel::C_Handle ended(CreateThread(nullptr, 0, ReturnAtOnce, nullptr, 0, nullptr));
    tarnel::C_Handle waiting(CreateThread(nullptr, 0, WaitForEvent, release.Get(), 0, nullptr));
    ASSERT_TRUE(ended.IsValid());
    ASSERT_TRUE(waiting.IsValid());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ended.Get(), 10000));
    struct Case {
        const char* name;
        DWORD tid;
        bool hasEnded;
    } cases[] = {
        {"returned, its handle open", GetThreadId(ended.Get()), true},
        {"waiting", GetThreadId(waiting.Get()), false},
        {"this one", GetCurrentThreadId(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened as a walk over a process's threads opens them: for queries alone.
        tarnel::C_Handle thread(OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, c.tid));
        ASSERT_TRUE(thread.IsValid());
        EXPECT_EQ(c.hasEnded, tarnel::common::tarnel_ThreadHasEnded(thread.Get()));
    }
    EXPECT_FALSE(tarnel::common::tarnel_ThreadHasEnded(nullptr));
    SetEvent(release.Get());
    WaitForSingleObject(waiting.Get(), 10000);
}

// One reading for several processes: each gets its own suspended and total threads, in the
// order asked, and an id without a process gets none.
TEST(SuspendedThreads, CountsOfSeveralProcessesFromOneReading)
{
    TargetProcess whole, partly;
    ASSERT_TRUE(whole.Start(L"--threads 2"));
    ASSERT_TRUE(partly.Start(L"--threads 3"));
    ASSERT_TRUE(whole.WaitReady());
    ASSERT_TRUE(partly.WaitReady());
    std::vector<HANDLE> held;
    for (DWORD tid : actionsupport::ThreadIds(whole.Pid()))
        held.push_back(OpenThread(THREAD_SUSPEND_RESUME, FALSE, tid));
    const std::vector<DWORD> partlyTids = actionsupport::ThreadIds(partly.Pid());
    ASSERT_GE(partlyTids.size(), 2u);
    held.push_back(OpenThread(THREAD_SUSPEND_RESUME, FALSE, partlyTids[1]));
    for (HANDLE thread : held) {
        ASSERT_NE(nullptr, thread);
        SuspendThread(thread);
    }

    const std::vector<DWORD> pids = {partly.Pid(), 0x7FFFFFF0, whole.Pid()};
    std::vector<tarnel::common::tag_ThreadCounts> counts;
    ASSERT_TRUE(tarnel::common::tarnel_ReadThreadCounts(pids, counts));
    ASSERT_EQ(3u, counts.size());
    EXPECT_EQ(1, counts[0].nSuspended);
    EXPECT_EQ(static_cast<int>(actionsupport::ThreadIds(partly.Pid()).size()), counts[0].nTotal);
    EXPECT_EQ(0, counts[1].nSuspended);
    EXPECT_EQ(0, counts[1].nTotal);
    EXPECT_EQ(static_cast<int>(held.size()) - 1, counts[2].nSuspended);
    EXPECT_EQ(counts[2].nSuspended, counts[2].nTotal);
    for (HANDLE thread : held) {
        // The reading left every count as it was.
        EXPECT_EQ(1u, ResumeThread(thread));
        CloseHandle(thread);
    }
}

}  // namespace
