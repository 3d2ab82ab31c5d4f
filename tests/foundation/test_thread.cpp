// Tests of the plain thread, the job-running worker thread and the thread free functions, with real threads.
#include <gtest/gtest.h>

#include <windows.h>

#include <thread>
#include <vector>

#include "foundation/synchronize.h"
#include "foundation/thread.h"

using tarnel::C_Event;
using tarnel::C_Thread;
using tarnel::C_ThreadEx;
using tarnel::I_Function;
using tarnel::I_Runnable;
using tarnel::common::Pointer;
namespace tc = tarnel::common;

namespace {

// Runs until released; tells when it has begun.
class GateRunnable : public I_Runnable {
public:
    void Run()
    {
        // The id is stored before begun is signalled, so once the test's wait on begun succeeds it
        // can compare threadId against its own thread.
        threadId = GetCurrentThreadId();
        begun.SetEvent();
        release.Wait(-1);
        // This is set only after release, so a Join that returns while finished is still 0 shows
        // Join did not wait for the run to end.
        finished = 1;
    }
    C_Event begun, release;
    DWORD threadId = 0;
    volatile int finished = 0;
};

class CountingThread : public C_Thread {
public:
    // Stop in the destructor collects the thread before the runs member it increments is
    // destroyed.
    ~CountingThread() { Stop(); }
    void Run() { ++runs; }
    int runs = 0;
};

// A job that records the order and thread it ran in; optionally blocks until released.
class RecordingJob : public tarnel::C_FunctionManager {
public:
    RecordingJob(int id, std::vector<int>* order, C_Event* gate = nullptr, int* destroyed = nullptr)
        : m_id(id), m_order(order), m_gate(gate), m_destroyed(destroyed)
    {}
    ~RecordingJob()
    {
        // Counting destruction lets tests see when the worker lets go of a job: when it is
        // replaced, stopped or collected.
        if (m_destroyed) ++*m_destroyed;
    }
    void Run()
    {
        // The thread id is taken before the gate, so a job that is still blocked already shows
        // which thread it runs on.
        threadId = GetCurrentThreadId();
        if (m_gate) m_gate->Wait(-1);
        // The id is pushed after the gate, so order shows which jobs finished and in what
        // sequence. A null order skips recording.
        if (m_order) m_order->push_back(m_id);
    }
    int GetResult(int* secondary)
    {
        // Tests check the secondary value as id times 100: job 7 gives 700.
        if (secondary) *secondary = m_id * 100;
        return m_id;
    }
    DWORD threadId = 0;

private:
    int m_id;
    std::vector<int>* m_order;
    C_Event* m_gate;
    int* m_destroyed;
};

// Hands ownership of the new job to a Pointer for RunJob or SetJob. The job is freed through that
// Pointer, which is what the destroyed counter observes.
Pointer<I_Function> MakeJob(RecordingJob* job)
{
    Pointer<I_Function> pointer;
    pointer.Attach(job, true, 1, false);
    return pointer;
}

}  // namespace

// ---- C_Thread

TEST(Thread, RunsTheGivenRunnableAndJoinWaits)
{
    // The same run and join is checked with three limits. Each one, 0 included, must return 1 only
    // after the runnable has finished.
    const unsigned long limits[] = {0, 0xFFFFFFFFul, 60000};
    for (unsigned long limit : limits) {
        GateRunnable runnable;
        C_Thread thread(&runnable);
        EXPECT_EQ(1, thread.Start());
        // While a thread is held, Start refuses to make another one and returns 0.
        EXPECT_EQ(0, thread.Start()) << "a second thread while one is held";
        EXPECT_EQ(0, runnable.begun.Wait(10000));
        EXPECT_NE(GetCurrentThreadId(), runnable.threadId);
        EXPECT_EQ(1, thread.IsAlive());
        runnable.release.SetEvent();
        EXPECT_EQ(1, thread.Join(limit)) << "limit " << limit;
        EXPECT_EQ(1, runnable.finished) << "Join returned before the thread ended, limit " << limit;
        EXPECT_EQ(0, thread.IsAlive());
        // The thread was forgotten: a new one can start.
        EXPECT_EQ(1, thread.Start());
        // This collects the restarted thread before this iteration's runnable goes out of scope.
        thread.Stop();
    }
}

TEST(Thread, JoinTimeOutKeepsTheThread)
{
    GateRunnable runnable;
    C_Thread thread(&runnable);
    ASSERT_EQ(1, thread.Start());
    ASSERT_EQ(0, runnable.begun.Wait(10000));
    // The runnable is still blocked on release, so a 50 ms Join times out, returns 0 and keeps the
    // thread.
    EXPECT_EQ(0, thread.Join(50));
    EXPECT_EQ(0, thread.Start()) << "the timed-out thread must still be held";
    runnable.release.SetEvent();
    EXPECT_EQ(1, thread.Join(60000));
}

TEST(Thread, OverriddenRunIsTheDefaultRunnable)
{
    // No runnable is given, so Start runs the class's own overridden Run.
    CountingThread thread;
    ASSERT_EQ(1, thread.Start());
    thread.Stop();
    EXPECT_EQ(1, thread.runs);
    thread.Stop();  // nothing held: no effect
    EXPECT_EQ(1, thread.runs);
}

// ---- free functions

namespace {
unsigned __stdcall ExitWithArgument(void* argument)
{
    // The exit code travels in the pointer-sized argument. tarnel_end_thread ends the thread here,
    // so the join reports 42 and never 999.
    tc::tarnel_end_thread(static_cast<int>(reinterpret_cast<intptr_t>(argument)));
    return 999;  // not reached
}
}  // namespace

TEST(ThreadFunctions, CreateJoinReportsExitCode)
{
    HANDLE handle = tc::tarnel_create_thread(ExitWithArgument, reinterpret_cast<void*>(42));
    ASSERT_NE(nullptr, handle);
    int code = -1;
    EXPECT_EQ(WAIT_OBJECT_0, tc::tarnel_join_thread(handle, &code));
    EXPECT_EQ(42, code);
    // The thread has already ended, so a second join on the same handle still succeeds, and a null
    // code pointer is accepted.
    EXPECT_EQ(WAIT_OBJECT_0, tc::tarnel_join_thread(handle, nullptr));
    tc::tarnel_close_thread(handle);
    // A null routine yields no handle rather than a thread.
    EXPECT_EQ(nullptr, tc::tarnel_create_thread(nullptr, nullptr));
}

namespace {
// These are globals because OnceRoutine takes no arguments, so the test can reach it only through
// shared state.
volatile LONG g_onceRuns = 0;
volatile LONG g_onceFinished = 0;
C_Event* g_onceGate = nullptr;
C_Event* g_onceEntered = nullptr;
void OnceRoutine()
{
    // The routine counts its entries, announces it is inside, blocks on the gate and only then
    // marks itself finished.
    InterlockedIncrement(&g_onceRuns);
    g_onceEntered->SetEvent();
    g_onceGate->Wait(-1);
    InterlockedExchange(&g_onceFinished, 1);
}
}  // namespace

TEST(ThreadFunctions, PthreadOnceRunsOnceAndOthersWaitForIt)
{
    C_Event gate, entered;
    g_onceGate = &gate;
    g_onceEntered = &entered;
    // The control word starts at 0, and after the routine has completed the test expects 2.
    long control = 0;
    const int kThreads = 6;
    std::vector<int> sawFinished(kThreads, -1);
    std::vector<std::thread> threads;
    C_Event returned[kThreads];
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            tc::tarnel_pthread_once(&control, OnceRoutine);
            // The routine's finished flag is read right after tarnel_pthread_once returns. A 1
            // here proves that this caller was held until the routine ended.
            sawFinished[i] = g_onceFinished;
            returned[i].SetEvent();
        });
    ASSERT_EQ(0, entered.Wait(10000));
    // The routine is held inside: nobody may return yet.
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(1, returned[i].Wait(i == 0 ? 200 : 0)) << i;
    gate.SetEvent();
    for (auto& t : threads) t.join();
    EXPECT_EQ(1, g_onceRuns);
    EXPECT_EQ(2, control);
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(1, sawFinished[i]) << "thread " << i << " returned early";
    // Done: later callers return at once without running it.
    tc::tarnel_pthread_once(&control, OnceRoutine);
    EXPECT_EQ(1, g_onceRuns);
}

// ---- C_ThreadEx

TEST(ThreadEx, SingleRunStoresResultAndEndsTheThread)
{
    std::vector<int> order;
    int destroyed = 0;
    RecordingJob* job = new RecordingJob(7, &order, nullptr, &destroyed);
    C_ThreadEx worker;
    // With no thread yet, WaitThread and StopThread both return 1.
    EXPECT_EQ(1, worker.WaitThread(1000)) << "no thread yet";
    EXPECT_EQ(1, worker.StopThread());
    EXPECT_EQ(0x7FFFFFFF, worker.GetPriority());
    ASSERT_EQ(1, worker.RunJob(MakeJob(job)));
    EXPECT_NE(-1, worker.GetThreadId());
    // In single-run mode the thread ends after one job. WaitThread(-1) returns 0 and the thread id
    // goes back to -1.
    EXPECT_EQ(0, worker.WaitThread(-1));
    EXPECT_EQ(-1, worker.GetThreadId());
    EXPECT_EQ(std::vector<int>{7}, order);
    int secondary = 0;
    EXPECT_EQ(7, worker.GetJobResult(&secondary));
    EXPECT_EQ(700, secondary);
    EXPECT_EQ(0, worker.GetState());
    EXPECT_EQ(1, destroyed) << "the job is let go once the thread is collected";
}

TEST(ThreadEx, WaitTimesOutWhileTheJobRuns)
{
    C_Event gate;
    C_ThreadEx worker;
    ASSERT_EQ(1, worker.RunJob(MakeJob(new RecordingJob(1, nullptr, &gate))));
    // After WaitRunning the blocked job is in progress, so state 1 is expected. SetJob and SetLoop
    // are refused while it runs.
    worker.WaitRunning();
    EXPECT_EQ(1, worker.GetState());
    EXPECT_EQ(0, worker.SetJob(MakeJob(new RecordingJob(2, nullptr))));
    EXPECT_EQ(0, worker.SetLoop(1));
    // A wait that times out returns 3, which is distinct from 0 for a completed run.
    EXPECT_EQ(3, worker.WaitThread(50));
    EXPECT_EQ(0, worker.StartThread()) << "already started";
    gate.SetEvent();
    EXPECT_EQ(0, worker.WaitThread(60000));
    // The result comes from job 1, since the refused job 2 never replaced it.
    EXPECT_EQ(1, worker.GetJobResult(nullptr));
}

TEST(ThreadEx, LoopRunsThreeJobsInTurnOnOneThreadAndStops)
{
    std::vector<int> order;
    std::vector<RecordingJob*> jobs;
    int destroyed = 0;
    C_ThreadEx worker;
    ASSERT_EQ(1, worker.SetLoop(1));
    EXPECT_EQ(1, worker.GetLoop());
    DWORD firstThread = 0;
    for (int id = 1; id <= 3; ++id) {
        RecordingJob* job = new RecordingJob(id, &order, nullptr, &destroyed);
        jobs.push_back(job);
        // In loop mode each RunJob hands the job to the same parked thread. That thread's id stays
        // set between jobs, as the checks below require.
        ASSERT_EQ(1, worker.RunJob(MakeJob(job))) << "job " << id;
        ASSERT_EQ(0, worker.WaitThread(-1)) << "job " << id;
        EXPECT_EQ(id, worker.GetJobResult(nullptr));
        EXPECT_EQ(0, worker.GetState()) << "idle between jobs";
        if (id == 1) firstThread = job->threadId;
        EXPECT_EQ(firstThread, job->threadId) << "every job on the one worker";
        EXPECT_EQ(static_cast<DWORD>(worker.GetThreadId()), job->threadId);
    }
    EXPECT_EQ((std::vector<int>{1, 2, 3}), order);
    // Each RunJob releases the job before it, so after three jobs only the third is still held.
    EXPECT_EQ(2, destroyed) << "each job replaced by the next is let go";
    // In loop mode StopThread on an idle worker does nothing and returns 1. Only after SetLoop(0)
    // does it collect the thread and free job 3.
    EXPECT_EQ(1, worker.StopThread()) << "loop mode, idle: nothing to stop";
    ASSERT_EQ(1, worker.SetLoop(0));
    EXPECT_EQ(0, worker.StopThread());
    EXPECT_EQ(-1, worker.GetThreadId());
    EXPECT_EQ(0, worker.GetState());
    EXPECT_EQ(3, destroyed);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), order) << "stopping ran nothing more";
}

TEST(ThreadEx, LoopWaitAfterTheJobAlreadyFinished)
{
    // The done signal of a finished run still answers a later wait, and a new run clears it.
    C_ThreadEx worker;
    ASSERT_EQ(1, worker.SetLoop(1));
    C_Event gate;
    ASSERT_EQ(1, worker.RunJob(MakeJob(new RecordingJob(1, nullptr))));
    while (worker.GetState() != 0) Sleep(1);  // poll only to reach the "finished before waiting" case
    EXPECT_EQ(0, worker.WaitThread(60000));
    ASSERT_EQ(1, worker.RunJob(MakeJob(new RecordingJob(2, nullptr, &gate))));
    // The new run must clear the earlier done signal. Otherwise this 50 ms wait would return 0
    // while job 2 is still blocked.
    EXPECT_EQ(3, worker.WaitThread(50)) << "a stale done signal answered for the new run";
    gate.SetEvent();
    EXPECT_EQ(0, worker.WaitThread(60000));
    EXPECT_EQ(2, worker.GetJobResult(nullptr));
}

TEST(ThreadEx, StopBeforeTheWorkerStartsRunsNoJob)
{
    // Twenty rounds make it likely that StopThread sometimes lands before the worker thread is
    // even scheduled.
    for (int round = 0; round < 20; ++round) {
        std::vector<int> order;
        int destroyed = 0;
        C_ThreadEx worker;
        ASSERT_EQ(1, worker.SetJob(MakeJob(new RecordingJob(1, &order, nullptr, &destroyed))));
        // StartWaiting creates a thread that holds back the job until StartThread. A second call
        // is refused while that thread exists.
        ASSERT_EQ(1, worker.StartWaiting());
        EXPECT_EQ(0, worker.StartWaiting()) << "a thread exists";
        // Stopping before any start signal ends the thread without running the job, yet the job is
        // still freed.
        EXPECT_EQ(0, worker.StopThread());
        EXPECT_TRUE(order.empty()) << "round " << round;
        EXPECT_EQ(-1, worker.GetThreadId());
        EXPECT_EQ(0, worker.GetState());
        EXPECT_EQ(1, destroyed);
    }
}

TEST(ThreadEx, StartWaitingRunsOnSignal)
{
    std::vector<int> order;
    C_ThreadEx worker;
    ASSERT_EQ(1, worker.SetJob(MakeJob(new RecordingJob(5, &order))));
    // The stack size is set before StartWaiting creates the thread.
    worker.SetStackSize(256 * 1024);
    EXPECT_EQ(256u * 1024u, worker.GetStackSize());
    ASSERT_EQ(1, worker.StartWaiting());
    worker.WaitRunning();
    EXPECT_TRUE(order.empty()) << "ran before the start signal";
    // Priority can be changed while the thread waits for its start signal.
    EXPECT_EQ(1, worker.SetPriority(THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(THREAD_PRIORITY_BELOW_NORMAL, worker.GetPriority());
    EXPECT_EQ(1, worker.StartThread());
    EXPECT_EQ(0, worker.WaitThread(-1));
    EXPECT_EQ(std::vector<int>{5}, order);
}

TEST(ThreadEx, CallsFromTheWorkerItselfAreRefused)
{
    class SelfStopJob : public tarnel::C_FunctionManager {
    public:
        explicit SelfStopJob(C_ThreadEx* owner) : m_owner(owner) {}
        void Run()
        {
            // Both calls are made from the worker on itself. A thread waiting for its own end
            // could never return, so each call is expected to be refused with 2.
            stop = m_owner->StopThread();
            wait = m_owner->WaitThread(100);
        }
        int GetResult(int*) { return 0; }
        int stop = -1, wait = -1;

    private:
        C_ThreadEx* m_owner;
    };
    C_ThreadEx worker;
    SelfStopJob* job = new SelfStopJob(&worker);
    Pointer<I_Function> pointer;
    pointer.Attach(job, true, 1, false);
    ASSERT_EQ(1, worker.RunJob(pointer));
    EXPECT_EQ(0, worker.WaitThread(-1));
    EXPECT_EQ(2, job->stop);
    EXPECT_EQ(2, job->wait);
}

TEST(ThreadEx, SuspendResumeAndTerminate)
{
    C_Event gate;
    C_ThreadEx worker;
    // With no thread, Suspend gives -1 and Terminate gives 0.
    EXPECT_EQ(-1, worker.Suspend());
    EXPECT_EQ(0, worker.Terminate(1));
    ASSERT_EQ(1, worker.RunJob(MakeJob(new RecordingJob(1, nullptr, &gate))));
    worker.WaitRunning();
    // Suspend and Resume return the count before the call: 0 then 1, and 2 then 1.
    EXPECT_EQ(0, worker.Suspend());
    EXPECT_EQ(1, worker.Suspend());
    EXPECT_EQ(2, worker.Resume());
    EXPECT_EQ(1, worker.Resume());
    // Terminate ends the thread while its job is still blocked on the gate, and it clears the
    // thread id and state.
    EXPECT_EQ(1, worker.Terminate(5));
    EXPECT_EQ(-1, worker.GetThreadId());
    EXPECT_EQ(0, worker.GetState());
    EXPECT_EQ(1, worker.StopThread()) << "no thread after terminate";
}

TEST(ThreadEx, DestructorStopsAnIdleLoopWorker)
{
    std::vector<int> order;
    {
        // The worker sits idle in loop mode after its job. Its destructor must end that parked
        // thread at the closing brace.
        C_ThreadEx worker;
        ASSERT_EQ(1, worker.SetLoop(1));
        ASSERT_EQ(1, worker.RunJob(MakeJob(new RecordingJob(1, &order))));
        ASSERT_EQ(0, worker.WaitThread(-1));
    }  // must not hang
    EXPECT_EQ(std::vector<int>{1}, order);
}
