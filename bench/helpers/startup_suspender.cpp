// Reference for bench_startup: the least a program that stops a process by id must do. Opens the
// process, walks its threads with NtGetNextThread and suspends each through the walk's handle.
// Usage: startup_suspender PID. Exit code 0 when at least one thread was suspended.
#include <windows.h>

#include <cwchar>

typedef LONG(WINAPI* NtGetNextThreadFn)(HANDLE process, HANDLE thread, ACCESS_MASK access, ULONG attributes,
                                        ULONG flags, HANDLE* next);

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) return 2;
    NtGetNextThreadFn next = reinterpret_cast<NtGetNextThreadFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtGetNextThread")));
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, static_cast<DWORD>(_wtoi(argv[1])));
    if (!next || !process) return 3;
    HANDLE thread = nullptr;
    int suspended = 0;
    for (;;) {
        HANDLE following = nullptr;
        if (next(process, thread, THREAD_SUSPEND_RESUME, 0, 0, &following) != 0 || !following) break;
        if (thread) CloseHandle(thread);
        thread = following;
        if (SuspendThread(thread) != static_cast<DWORD>(-1)) ++suspended;
    }
    if (thread) CloseHandle(thread);
    CloseHandle(process);
    return suspended > 0 ? 0 : 1;
}
