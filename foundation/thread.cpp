// Threads: plain thread, job-running worker thread and the thread free functions.
#include "foundation/thread.h"

#include <process.h>

namespace tarnel {

// ---- C_Thread

C_Thread::C_Thread() : m_pRunnable(this), m_bRunning(0) {}

C_Thread::C_Thread(I_Runnable* runnable) : m_pRunnable(runnable ? runnable : this), m_bRunning(0) {}

C_Thread::~C_Thread() { Stop(); }

unsigned __stdcall C_Thread::_ThreadRoutine(void* self)
{
    C_Thread* thread = static_cast<C_Thread*>(self);
    InterlockedExchange(&thread->m_bRunning, 1);
    thread->m_pRunnable->Run();
    InterlockedExchange(&thread->m_bRunning, 0);
    common::tarnel_end_thread(0);
    return 0;
}

int C_Thread::Start()
{
    if (m_hThread.IsValid()) return 0;
    HANDLE handle = common::tarnel_create_thread(_ThreadRoutine, this);
    if (!handle) return 0;
    m_hThread.Reset(handle);
    return 1;
}

void C_Thread::Stop()
{
    if (!m_hThread.IsValid()) return;
    WaitForSingleObject(m_hThread.Get(), INFINITE);
    m_hThread.Close();
}

C_Thread::JoinResult C_Thread::Join(unsigned long milliseconds)
{
    if (milliseconds == 0 || milliseconds == 0xFFFFFFFFul) {
        Stop();
        return JoinEnded;
    }
    if (!m_hThread.IsValid()) return JoinEnded;
    if (WaitForSingleObject(m_hThread.Get(), milliseconds) != WAIT_OBJECT_0) return JoinTimedOut;
    m_hThread.Close();
    return JoinEnded;
}

int C_Thread::IsAlive() const
{
    return InterlockedCompareExchange(const_cast<volatile LONG*>(&m_bRunning), 0, 0) ? 1 : 0;
}

// ---- C_ThreadEx

C_ThreadEx::C_ThreadEx()
    : m_nThreadId(-1), m_nStackSize(0), m_nState(StateIdle), m_bLoop(0), m_nJobSecondary(0), m_nJobResult(0)
{}

C_ThreadEx::~C_ThreadEx()
{
    {
        C_CriticalLock lock(&m_csObject);
        m_bLoop = 0;
    }
    StopThread();
    m_pDone.Release();
    m_pJob.Release();
}

int C_ThreadEx::RunJob(const common::Pointer<I_Function>& job)
{
    if (!SetJob(job)) return 0;
    return StartThread();
}

int C_ThreadEx::StartThread()
{
    C_CriticalLock lock(&m_csObject);
    if (!m_hThread.IsValid()) return _CreateWorker(1);
    if (m_cStart.IsSignal()) return 0;
    // A done signal left from an earlier run must not answer for this one.
    if (!m_pDone.IsNull()) m_pDone->ResetEvent();
    m_cStart.SetEvent();
    return 1;
}

int C_ThreadEx::StartWaiting()
{
    C_CriticalLock lock(&m_csObject);
    if (m_hThread.IsValid()) return 0;
    return _CreateWorker(0);
}

// Called under the lock; the worker waits for it at its first step.
int C_ThreadEx::_CreateWorker(int signalStart)
{
    if (signalStart)
        m_cStart.SetEvent();
    else
        m_cStart.ResetEvent();
    m_cRunning.ResetEvent();
    if (!m_pDone.IsNull()) m_pDone->ResetEvent();
    unsigned id = 0;
    uintptr_t handle = _beginthreadex(nullptr, m_nStackSize, _ThreadRoutine, this, 0, &id);
    if (handle == 0) {
        m_cStart.ResetEvent();
        return 0;
    }
    m_hThread.Reset(reinterpret_cast<HANDLE>(handle));
    // Recorded here rather than by the worker, so a stop that forgets it cannot be undone later.
    m_nThreadId = static_cast<int>(id);
    return 1;
}

unsigned __stdcall C_ThreadEx::_ThreadRoutine(void* self)
{
    static_cast<C_ThreadEx*>(self)->_WorkerLoop();
    common::tarnel_end_thread(0);
    return 0;
}

// Every event the worker touches is touched under the lock, so Terminate (which takes the lock)
// never kills the worker inside an event's own critical section.
int C_ThreadEx::_WorkerBegin()
{
    C_CriticalLock lock(&m_csObject);
    if (m_nState == StateStop) {
        m_nState = StateIdle;
        return 0;
    }
    m_nState = StateRunning;
    m_cRunning.SetEvent();
    return 1;
}

// 1 when a job run is to follow, 0 when a stop was requested.
int C_ThreadEx::_WorkerNextStep()
{
    C_CriticalLock lock(&m_csObject);
    if (m_nState == StateStop) return 0;
    if (m_nState == StateIdle) {
        m_nState = StateRunning;
        m_cRunning.SetEvent();
    }
    return 1;
}

void C_ThreadEx::_RunCurrentJob()
{
    I_Function* job;
    {
        C_CriticalLock lock(&m_csObject);
        job = m_pJob.Get();
        if (!job) return;
        m_nJobResult = 0;
        m_nJobSecondary = 0;
    }
    job->Run();
    int secondary = 0;
    int result = job->GetResult(&secondary);
    C_CriticalLock lock(&m_csObject);
    m_nJobResult = result;
    m_nJobSecondary = secondary;
}

void C_ThreadEx::_WorkerLoop()
{
    if (!_WorkerBegin()) return;
    m_cStart.Wait(-1);
    while (_WorkerNextStep()) {
        _RunCurrentJob();
        {
            C_CriticalLock lock(&m_csObject);
            if (!m_bLoop) break;
            m_nState = StateIdle;
            m_cRunning.ResetEvent();
            m_cStart.ResetEvent();
            if (!m_pDone.IsNull()) m_pDone->SetEvent();
        }
        m_cStart.Wait(-1);
    }
    C_CriticalLock lock(&m_csObject);
    m_nState = StateIdle;
}

int C_ThreadEx::_IsWorker() const
{
    return m_nThreadId != -1 && static_cast<DWORD>(m_nThreadId) == GetCurrentThreadId() ? 1 : 0;
}

// Waits on the thread; once it has ended, closes and forgets it and lets the job go.
C_ThreadEx::WaitResult C_ThreadEx::_JoinAndForget(DWORD milliseconds, WaitResult timeoutResult)
{
    DWORD wait = WaitForSingleObject(m_hThread.Get(), milliseconds);
    if (wait == WAIT_TIMEOUT) return timeoutResult;
    if (wait != WAIT_OBJECT_0) return WaitNone;
    C_CriticalLock lock(&m_csObject);
    m_hThread.Close();
    m_nThreadId = -1;
    m_pJob.Release();
    return WaitDone;
}

C_ThreadEx::WaitResult C_ThreadEx::StopThread()
{
    if (!m_hThread.IsValid()) return WaitNone;
    if (_IsWorker()) return WaitFromWorker;
    if (GetLoop()) return _WaitLoopRun(-1);
    {
        C_CriticalLock lock(&m_csObject);
        if (!m_cStart.IsSignal()) {
            m_nState = StateStop;
            m_cStart.SetEvent();
        }
    }
    return _JoinAndForget(INFINITE, WaitNone);
}

C_ThreadEx::WaitResult C_ThreadEx::WaitThread(int milliseconds)
{
    if (milliseconds == 0) return StopThread();
    if (!m_hThread.IsValid()) return WaitNone;
    if (_IsWorker()) return WaitFromWorker;
    DWORD limit = milliseconds == -1 ? INFINITE : static_cast<DWORD>(milliseconds);
    if (!GetLoop()) return _JoinAndForget(limit, WaitTimedOut);
    return _WaitLoopRun(milliseconds);
}

// Loop mode: waits for the run under way to finish. With none under way, a worker still marked
// running (started waiting, never signalled) is set idle (WaitDone); an idle one gives WaitNone.
C_ThreadEx::WaitResult C_ThreadEx::_WaitLoopRun(int milliseconds)
{
    {
        C_CriticalLock lock(&m_csObject);
        // A run is under way while the start signal stands; a finished one has left done set.
        int underWay = m_cStart.IsSignal() || m_pDone->IsSignal();
        if (!underWay) {
            if (m_nState != StateRunning) return WaitNone;
            m_nState = StateIdle;
            return WaitDone;
        }
    }
    // The worker may also have ended (loop mode switched on after a single run): that ends the wait too.
    HANDLE handles[2] = {m_pDone->GetHandle(), m_hThread.Get()};
    DWORD limit = milliseconds == -1 ? INFINITE : static_cast<DWORD>(milliseconds);
    DWORD wait = WaitForMultipleObjects(2, handles, FALSE, limit);
    if (wait == WAIT_TIMEOUT) return WaitTimedOut;
    if (wait == WAIT_OBJECT_0 + 1) return _JoinAndForget(0, WaitNone);
    if (wait != WAIT_OBJECT_0) return WaitNone;
    m_pDone->ResetEvent();
    return WaitDone;
}

int C_ThreadEx::SetJob(const common::Pointer<I_Function>& job)
{
    C_CriticalLock lock(&m_csObject);
    if (m_nState == StateRunning) return 0;
    m_pJob = job;
    return 1;
}

void C_ThreadEx::SetStackSize(unsigned size)
{
    C_CriticalLock lock(&m_csObject);
    m_nStackSize = size;
}

int C_ThreadEx::SetPriority(int priority)
{
    if (!m_hThread.IsValid()) return 0;
    return SetThreadPriority(m_hThread.Get(), priority) ? 1 : 0;
}

int C_ThreadEx::SetLoop(int flag)
{
    C_CriticalLock lock(&m_csObject);
    if (m_nState == StateRunning) return 0;
    m_bLoop = flag ? 1 : 0;
    if (m_bLoop && m_pDone.IsNull()) m_pDone.Attach(new C_Event, true, 1, false);
    return 1;
}

int C_ThreadEx::Suspend()
{
    if (!m_hThread.IsValid()) return -1;
    DWORD count = SuspendThread(m_hThread.Get());
    return count == static_cast<DWORD>(-1) ? -1 : static_cast<int>(count);
}

int C_ThreadEx::Resume()
{
    if (!m_hThread.IsValid()) return -1;
    DWORD count = ResumeThread(m_hThread.Get());
    return count == static_cast<DWORD>(-1) ? -1 : static_cast<int>(count);
}

int C_ThreadEx::Terminate(unsigned exitCode)
{
    C_CriticalLock lock(&m_csObject);
    if (!m_hThread.IsValid()) return 0;
    TerminateThread(m_hThread.Get(), exitCode);
    WaitForSingleObject(m_hThread.Get(), INFINITE);
    m_hThread.Close();
    m_nThreadId = -1;
    m_nState = StateIdle;
    m_cStart.ResetEvent();
    m_cRunning.ResetEvent();
    return 1;
}

void C_ThreadEx::WaitRunning()
{
    if (m_hThread.IsValid()) m_cRunning.Wait(-1);
}

int C_ThreadEx::GetThreadId() const { return m_nThreadId; }

unsigned C_ThreadEx::GetStackSize() const
{
    C_CriticalLock lock(&m_csObject);
    return m_nStackSize;
}

int C_ThreadEx::GetPriority() const
{
    if (!m_hThread.IsValid()) return 0x7FFFFFFF;
    return GetThreadPriority(m_hThread.Get());
}

int C_ThreadEx::GetLoop() const
{
    C_CriticalLock lock(&m_csObject);
    return m_bLoop;
}

int C_ThreadEx::GetJobResult(int* secondary) const
{
    C_CriticalLock lock(&m_csObject);
    if (secondary) *secondary = m_nJobSecondary;
    return m_nJobResult;
}

int C_ThreadEx::GetState() const
{
    C_CriticalLock lock(&m_csObject);
    return m_nState;
}

C_CriticalSection* C_ThreadEx::GetCriticalSection() { return &m_csObject; }

// ---- free functions

namespace common {

HANDLE tarnel_create_thread(ThreadRoutine routine, void* argument)
{
    if (!routine) return nullptr;
    return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, routine, argument, 0, nullptr));
}

DWORD tarnel_join_thread(HANDLE handle, int* exitCode)
{
    DWORD result = WaitForSingleObject(handle, INFINITE);
    if (exitCode) {
        DWORD code = 0;
        GetExitCodeThread(handle, &code);
        *exitCode = static_cast<int>(code);
    }
    return result;
}

void tarnel_close_thread(HANDLE handle)
{
    if (handle) CloseHandle(handle);
}

void tarnel_end_thread(int code) { _endthreadex(static_cast<unsigned>(code)); }

int tarnel_pthread_once(long* control, void (*routine)())
{
    if (!control || !routine) return 0;
    volatile LONG* word = reinterpret_cast<volatile LONG*>(control);
    if (InterlockedCompareExchange(word, 2, 2) == 2) return 0;
    // Only a word still at 0 is claimed: swapping 1 in blindly would undo a finished 2 and
    // leave every later caller waiting for ever.
    if (InterlockedCompareExchange(word, 1, 0) == 0) {
        routine();
        InterlockedExchange(word, 2);
        return 0;
    }
    while (InterlockedCompareExchange(word, 2, 2) != 2) Sleep(1);
    return 0;
}

}  // namespace common

}  // namespace tarnel
