// Process access shared by the search, the process list and the port map: a snapshot of every
// process, a process opened for reading, and lookups in lists of process ids.
#pragma once
#include <windows.h>

#include <tlhelp32.h>

#include "foundation/containers.h"
#include "foundation/handle.h"

// Owner of one snapshot of every process (TH32CS_SNAPPROCESS: only the process entries are read).
class C_ProcessSnapshot {
public:
    C_ProcessSnapshot();
    virtual ~C_ProcessSnapshot();
    bool IsValid() const { return m_snapshot.IsValid(); }
    // Entries are zeroed with dwSize set before each call.
    bool First(PROCESSENTRY32W& entry);
    bool Next(PROCESSENTRY32W& entry);

private:
    tarnel::C_Handle m_snapshot;
};

// Owner of a process handle opened with PROCESS_QUERY_INFORMATION | PROCESS_VM_READ.
class C_ProcessReader {
public:
    explicit C_ProcessReader(DWORD pid);
    virtual ~C_ProcessReader();
    bool IsOpen() const { return m_process.IsValid(); }
    HANDLE Handle() const { return m_process.Get(); }
    // Path of the main module into `buffer` of `size` units; returns its units, `size` when it
    // did not fit, 0 on failure.
    DWORD ImagePath(wchar_t* buffer, DWORD size) const;

private:
    tarnel::C_Handle m_process;
};

bool ContainsId(const tarnel::common::List<unsigned long>& ids, unsigned long id);
