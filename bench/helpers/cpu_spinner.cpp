// Target for bench_cpu_limit.sh: threads that spin without pause. Prints "pid ID" (its Windows
// process id) once they all run, then spins until its lifetime is over.
// Usage: cpu_spinner [--threads N] [--lifetime MS]; N counts the main thread, default 1.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

volatile LONG g_spin = 0;

DWORD WINAPI Spinner(void*)
{
    for (;;) InterlockedIncrement(&g_spin);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    int threads = 1;
    DWORD lifetimeMs = 120000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!wcscmp(argv[i], L"--threads")) threads = _wtoi(argv[i + 1]);
        if (!wcscmp(argv[i], L"--lifetime")) lifetimeMs = static_cast<DWORD>(_wtoi(argv[i + 1]));
    }
    for (int i = 1; i < threads; ++i) CreateThread(nullptr, 0, Spinner, nullptr, 0, nullptr);
    char line[64];
    snprintf(line, sizeof line, "pid %lu\r\n", static_cast<unsigned long>(GetCurrentProcessId()));
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(strlen(line)), &written, nullptr);
    const DWORD begin = GetTickCount();
    while (GetTickCount() - begin < lifetimeMs) InterlockedIncrement(&g_spin);
    return 0;
}
