// Thread ids of one process: the native per-process walk, with the system thread snapshot as
// the fallback.
#pragma once
#include <windows.h>

#include <vector>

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
