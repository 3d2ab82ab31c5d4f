// Process access shared by the search, the process list and the port map.
#include "vakto/process_access.h"

#include <psapi.h>

using tarnel::common::List;

C_ProcessSnapshot::C_ProcessSnapshot() : m_snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)) {}

C_ProcessSnapshot::~C_ProcessSnapshot() {}

bool C_ProcessSnapshot::First(PROCESSENTRY32W& entry)
{
    if (!IsValid()) return false;
    ZeroMemory(&entry, sizeof entry);
    entry.dwSize = sizeof entry;
    return Process32FirstW(m_snapshot.Get(), &entry) != FALSE;
}

bool C_ProcessSnapshot::Next(PROCESSENTRY32W& entry)
{
    if (!IsValid()) return false;
    ZeroMemory(&entry, sizeof entry);
    entry.dwSize = sizeof entry;
    return Process32NextW(m_snapshot.Get(), &entry) != FALSE;
}

C_ProcessReader::C_ProcessReader(DWORD pid)
    : m_process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid))
{}

C_ProcessReader::~C_ProcessReader() {}

DWORD C_ProcessReader::ImagePath(wchar_t* buffer, DWORD size) const
{
    if (!m_process.IsValid() || !buffer || size == 0) return 0;
    buffer[0] = 0;
    DWORD n = GetModuleFileNameExW(m_process.Get(), nullptr, buffer, size);
    if (n != 0) return n;
    // The module list of a process of the other bitness cannot be read; its image path can.
    DWORD units = size;
    if (QueryFullProcessImageNameW(m_process.Get(), 0, buffer, &units)) return units;
    buffer[0] = 0;
    return 0;
}

bool ContainsId(const List<unsigned long>& ids, unsigned long id)
{
    for (List<unsigned long>::Node* n = ids.First(); n; n = ids.Next(n))
        if (n->value == id) return true;
    return false;
}
