// Thread ids of one process: the native per-process walk, with the system thread snapshot as
// the fallback.
#pragma once
#include <windows.h>

#include <vector>

#include "foundation/handle.h"
#include "foundation/thread_state.h"

// Where a thread list came from.
enum ThreadListSource {
    ThreadListFailed = 0,    // neither walk could be made
    ThreadListSnapshot = 1,  // a thread snapshot of the whole system, filtered by owner
    ThreadListNative = 2     // only the threads of the process itself
};

// Fills `threads` with the ids of the threads of `pid`, in the system's order. The native walk
// costs what the process has, not what the system has; it needs the process to be openable for
// queries and the native call to exist, and falls back to the snapshot otherwise.
ThreadListSource ListProcessThreads(DWORD pid, std::vector<DWORD>& threads);

// The fallback alone: one fresh system thread snapshot filtered by owner; false when it failed.
bool SnapshotProcessThreads(DWORD pid, std::vector<DWORD>& threads);

// The native walk alone; false when it is not available for this process or broke off, in which
// case `threads` is left empty.
bool WalkProcessThreads(DWORD pid, std::vector<DWORD>& threads);

// The threads of one process for acting on them. From the native walk every thread comes with the
// handle the walk opened (THREAD_SUSPEND_RESUME | THREAD_QUERY_LIMITED_INFORMATION), which is
// that process's thread for certain; from the snapshot fallback with its id alone. Owns the
// handles, and after a native walk the process handle it walked, so that the walk can go on.
class C_ProcessThreads {
public:
    C_ProcessThreads();
    virtual ~C_ProcessThreads();
    // A fresh list of the threads of `pid` (the handles of the previous one are closed).
    ThreadListSource Take(DWORD pid);
    // Appends the threads born since a native list was taken, walking on from its last thread
    // (the system keeps a process's threads in the order they were created, and the held handle
    // keeps that place). False when the list is not native or the walk broke off; the threads
    // appended before the break stay.
    bool Extend();
    // A fresh native list only, each thread opened for queries alone: a report reads every
    // process through its own walk, never through a system snapshot. False (the list empty) when
    // the process cannot be walked.
    bool TakeForQuery(DWORD pid);
    bool IsNative() const { return m_process.IsValid(); }
    size_t Count() const { return m_handles.size(); }
    // The id, asked of the handle only when it is needed.
    DWORD Id(size_t index);
    // Null for a thread from the snapshot.
    HANDLE Handle(size_t index) const { return m_handles[index].Get(); }
    // The thread's suspend count, asked without touching it; -1 when the system cannot tell (a
    // thread from the snapshot, a system without the query, a thread that has ended).
    long SuspendCount(size_t index) const;
    // The same, telling a thread that cannot answer from a system without the query.
    tarnel::common::E_SuspendQuery QuerySuspendCount(size_t index, unsigned long* count) const;
    // True when the thread has ended (an open handle keeps it in the walk); false for a thread
    // from the snapshot, which has no handle to ask through.
    bool HasEnded(size_t index) const;

private:
    C_ProcessThreads(const C_ProcessThreads&);
    C_ProcessThreads& operator=(const C_ProcessThreads&);
    void Clear();
    bool Walk(DWORD pid, ACCESS_MASK threadAccess);
    bool WalkOn();

    std::vector<DWORD> m_ids;                 // 0 until asked for, for walked threads
    std::vector<tarnel::C_Handle> m_handles;  // empty owners for threads from the snapshot
    tarnel::C_Handle m_process;               // the walked process; empty for a snapshot list
    ACCESS_MASK m_threadAccess;
};
