// Whether a process has suspended threads, read without touching them.
#pragma once
#include <windows.h>

#include <vector>

namespace tarnel {
namespace common {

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
