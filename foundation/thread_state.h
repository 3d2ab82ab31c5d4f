// Whether a process has suspended threads, read without touching them.
#pragma once
#include <windows.h>

namespace tarnel {
namespace common {

// How many threads of `pid` are suspended (a suspend count above 0), asked of each thread with
// the system's suspend-count query; the thread itself is never suspended or resumed to find out.
// -1 when it cannot be told: no thread list, a thread that cannot be opened for the query, or a
// system without the query (before Windows 8.1).
int tarnel_SuspendedThreadCount(DWORD pid);

}  // namespace common
}  // namespace tarnel
