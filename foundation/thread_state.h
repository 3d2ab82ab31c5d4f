// Suspended threads read without touching them: the suspend-count query of one thread, how a
// process's counts add up, and the count of a whole process.
#pragma once
#include <windows.h>

#include <vector>

namespace tarnel {
namespace common {

// What the suspend-count query of one thread gave.
enum E_SuspendQuery {
    SuspendQueryRead = 0,    // the count was read
    SuspendQueryFailed = 1,  // this thread could not tell (ended, no access)
    SuspendQueryRefused = 2  // the system has no such query (before Windows 8.1): no thread can tell
};

// How a query's status reads: success, a system without the query, or a failure of this thread.
E_SuspendQuery tarnel_SuspendQueryOutcome(LONG status);

// The suspend count of the thread `thread` (opened with THREAD_QUERY_LIMITED_INFORMATION) into
// `count`, asked of the system; the thread is never suspended or resumed to find out.
E_SuspendQuery tarnel_QuerySuspendCount(HANDLE thread, unsigned long* count);

// True when the thread `thread` (opened with THREAD_QUERY_LIMITED_INFORMATION) has ended. A
// process's own thread walk still meets an ended thread while any handle to it is open, and its
// suspend count reads 0 then: whoever counts a process's threads that way asks this. The system
// is asked where it answers; elsewhere (Wine) an exit code other than STILL_ACTIVE tells, so a
// thread that returned STILL_ACTIVE itself reads as running there.
bool tarnel_ThreadHasEnded(HANDLE thread);

// How frozen a process is, from its suspended threads out of all of them.
enum E_FrozenState {
    FrozenNone = 0,    // no thread suspended
    FrozenPartly = 1,  // some threads suspended, not all
    FrozenWhole = 2    // every thread suspended
};

E_FrozenState tarnel_FrozenStateOf(int suspended, int threads);

// The threads of one process as one reading found them.
struct tag_ThreadCounts {
    int nSuspended;  // threads with a suspend count above 0; -1 when a thread could not be asked
    int nTotal;      // threads listed (those that ended while being asked not counted)
};

// How many threads of `pid` are suspended (a suspend count above 0), asked of each thread with
// the system's suspend-count query; the thread itself is never suspended or resumed to find out.
// -1 when it cannot be told: no thread list, a thread that cannot be opened for the query, or a
// system without the query (before Windows 8.1).
int tarnel_SuspendedThreadCount(DWORD pid);

// The counts of each process of `pids` (in that order) from one list of the system's threads, so
// that many processes cost one list. False, with every count unknown (-1), when no list or no
// query can be had.
bool tarnel_ReadThreadCounts(const std::vector<DWORD>& pids, std::vector<tag_ThreadCounts>& counts);

}  // namespace common
}  // namespace tarnel
