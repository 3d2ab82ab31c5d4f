// Who a process is: its creation time (which, with its id, names one process for good) and the
// program file this process runs from.
#pragma once
#include <windows.h>

#include "foundation/wide_string.h"

namespace tarnel {
namespace common {

// The creation time of an open process (FILETIME units); 0 when it cannot be read.
unsigned long long tarnel_ProcessCreationTime(HANDLE process);
// True when a recorded creation time and one read now name the same process. An unknown time (0:
// not recorded, or not to be read) never matches: without it, an id reused by another process
// could not be told apart.
bool tarnel_IsSameCreationTime(unsigned long long recorded, unsigned long long read);
// The same for an open process, read now.
bool tarnel_IsCreatedAt(HANDLE process, unsigned long long created);

// The full path of this process's program, from its own module; empty when it cannot be had
// (cut paths included).
C_WString tarnel_OwnModulePath();

}  // namespace common
}  // namespace tarnel
