// C_ProcessPin: a process named by id and creation time. While the pin is held the id cannot name
// another process, so what is checked about it stays true while the console tool acts on it.
#pragma once

#include <windows.h>

#include "foundation/handle.h"
#include "foundation/wide_string.h"

namespace tarnel {

class C_ProcessPin {
public:
    C_ProcessPin();
    virtual ~C_ProcessPin();

    // 1 when the process runs (and has not ended); its creation time is then known.
    int Open(const DWORD& pid);
    // 1 when the process runs and is the one created at `created` (never for an unknown time).
    int OpenSame(const DWORD& pid, const ULONGLONG& created);
    int IsOpen() const { return m_handle.IsValid() ? 1 : 0; }
    ULONGLONG GetCreated() const { return m_ullCreated; }
    // Waits without a time limit for the process to end.
    void WaitEnd() const;
    // Waits at most `milliseconds`; 1 when the process has ended (or none is open).
    int WaitEnd(const DWORD& milliseconds) const;
    // The file name of the process's program ("notepad.exe"), or empty.
    C_WString GetFileName() const;
    void Close();

private:
    C_ProcessPin(const C_ProcessPin&);
    C_ProcessPin& operator=(const C_ProcessPin&);

    C_Handle m_handle;
    ULONGLONG m_ullCreated;
};

// The creation time of a running process as the system's process list shows it, which needs no
// handle to the process (one that refuses to be opened is still listed); 0 when it is not running
// or the list cannot be read.
ULONGLONG tarnel_ListedCreationTime(const DWORD& pid);
// 1 when the process runs and was created at `created`: pinned, or else seen in the list.
int tarnel_IsSameProcessRunning(const DWORD& pid, const ULONGLONG& created);

}  // namespace tarnel
