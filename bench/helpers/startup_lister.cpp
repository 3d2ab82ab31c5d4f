// Reference for the start-up benchmark: the least a process list can be, one process snapshot
// walk printing vakto's columns under the same locale.
#include <windows.h>

#include <tlhelp32.h>

#include <clocale>
#include <cstdio>

int wmain(int, wchar_t**)
{
    setlocale(LC_CTYPE, "japanese");
    _putws(L"PID\t親PID\t優先度\tThread\tProcessName");
    _putws(L"---\t-----\t------\t------\t-----------");
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 1;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        wprintf(L"%u\t%u\t%d\t%d\t%ls\n", static_cast<unsigned>(entry.th32ProcessID),
                static_cast<unsigned>(entry.th32ParentProcessID), static_cast<int>(entry.pcPriClassBase),
                static_cast<int>(entry.cntThreads), entry.szExeFile);
    CloseHandle(snapshot);
    return 0;
}
