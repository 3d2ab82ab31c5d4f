// Threads: runnable interface and plain thread, job interface and job-running worker thread, thread free functions.
#pragma once
#include <windows.h>

#include "foundation/containers.h"
#include "foundation/handle.h"
#include "foundation/synchronize.h"

namespace tarnel {

class I_Runnable {
public:
    virtual ~I_Runnable() {}
    virtual void Run() = 0;
};

// One thread that calls Run() of a runnable (the object itself by default). A class that overrides
// Run must Stop() in its own destructor: the base destructor runs after the override is gone.
class C_Thread : public I_Runnable {
public:
    C_Thread();
    explicit C_Thread(I_Runnable* runnable);
    virtual ~C_Thread();
    virtual void Run() {}

    // 0 when a thread is already held or none could be created; 1 when started.
    int Start();
    // Waits for the thread without limit and forgets it.
    void Stop();
    enum JoinResult {
        JoinTimedOut = 0,  // the thread is still running and kept
        JoinEnded = 1      // no thread is left
    };
    // 0 and 0xFFFFFFFF wait without limit.
    JoinResult Join(unsigned long milliseconds);
    int IsAlive() const;

private:
    C_Thread(const C_Thread&);
    C_Thread& operator=(const C_Thread&);
    static unsigned __stdcall _ThreadRoutine(void* self);
    I_Runnable* m_pRunnable;
    C_Handle m_hThread;
    volatile LONG m_bRunning;
};

// A job for C_ThreadEx: Run does the work, GetResult hands back its result and a secondary value.
class I_Function {
public:
    virtual ~I_Function() {}
    virtual void Run() = 0;
    virtual int GetResult(int* secondary) = 0;
};

class C_FunctionManager : public I_Function {
public:
    virtual ~C_FunctionManager() {}
};

// Worker thread that runs a job once, or in loop mode runs one job per start signal and waits idle
// in between. The owner hands jobs over with SetJob/RunJob and collects them with WaitThread.
// The job's Pointer is touched only by the owner's thread (its count is not atomic): the worker
// runs the job but never copies or releases it.
class C_ThreadEx {
public:
    enum { StateStop = -1, StateIdle = 0, StateRunning = 1 };
    // Results of StopThread and WaitThread.
    enum WaitResult {
        WaitDone = 0,        // the thread ended, or the run waited for finished
        WaitNone = 1,        // nothing to wait for (no thread, no run under way), or the wait failed
        WaitFromWorker = 2,  // called on the worker itself, which cannot wait for itself
        WaitTimedOut = 3
    };

    C_ThreadEx();
    virtual ~C_ThreadEx();

    virtual int RunJob(const common::Pointer<I_Function>& job);
    virtual int StartThread();
    virtual WaitResult StopThread();
    virtual int StartWaiting();
    virtual WaitResult WaitThread(int milliseconds);
    virtual int SetJob(const common::Pointer<I_Function>& job);
    virtual void SetStackSize(unsigned size);
    virtual int SetPriority(int priority);
    virtual int SetLoop(int flag);
    // Previous suspend count, or -1 without a thread or on failure.
    virtual int Suspend();
    virtual int Resume();
    virtual int Terminate(unsigned exitCode);
    virtual void WaitRunning();
    virtual int GetThreadId() const;
    virtual unsigned GetStackSize() const;
    virtual int GetPriority() const;
    virtual int GetLoop() const;
    virtual int GetJobResult(int* secondary) const;
    virtual int GetState() const;
    virtual C_CriticalSection* GetCriticalSection();

private:
    C_ThreadEx(const C_ThreadEx&);
    C_ThreadEx& operator=(const C_ThreadEx&);
    static unsigned __stdcall _ThreadRoutine(void* self);
    int _CreateWorker(int signalStart);
    void _WorkerLoop();
    int _WorkerBegin();
    int _WorkerNextStep();
    void _RunCurrentJob();
    int _IsWorker() const;
    WaitResult _JoinAndForget(DWORD milliseconds, WaitResult timeoutResult);
    WaitResult _WaitLoopRun(int milliseconds);

    C_Handle m_hThread;
    volatile int m_nThreadId;  // -1 when none
    unsigned m_nStackSize;
    common::Pointer<I_Function> m_pJob;
    mutable C_CriticalSection m_csObject;
    volatile int m_nState;
    int m_bLoop;
    int m_nJobSecondary;
    int m_nJobResult;
    C_Event m_cStart;
    C_Event m_cRunning;
    common::Pointer<C_Event> m_pDone;
};

namespace common {

typedef unsigned(__stdcall* ThreadRoutine)(void* argument);

// Starts a running thread through the runtime library with the default stack; null on failure.
HANDLE tarnel_create_thread(ThreadRoutine routine, void* argument);
// Waits without limit; stores the exit code when asked. Returns the wait result.
DWORD tarnel_join_thread(HANDLE handle, int* exitCode);
void tarnel_close_thread(HANDLE handle);
void tarnel_end_thread(int code);
// Runs routine once per control word (0 not run, 1 running, 2 done); callers that did not run
// it return only once it has finished. Returns 0.
int tarnel_pthread_once(long* control, void (*routine)());

}  // namespace common

}  // namespace tarnel
