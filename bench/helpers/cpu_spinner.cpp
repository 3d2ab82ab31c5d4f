// Target for bench_cpu_limit.sh and bench_limit_background: threads that spin without pause.
// Prints "pid ID" (its Windows process id) once they all run, then spins until its lifetime is
// over. With --window TITLE the main thread shows a window and pumps its messages, and every one
// of the N threads spinning is a thread of its own.
// Usage: cpu_spinner [--threads N] [--lifetime MS] [--window TITLE]; N counts the main thread
// without a window, default 1.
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

DWORD WINAPI EndAfter(void* lifetime)
{
    Sleep(static_cast<DWORD>(reinterpret_cast<INT_PTR>(lifetime)));
    ExitProcess(0);
}

void SayPid()
{
    char line[64];
    snprintf(line, sizeof line, "pid %lu\r\n", static_cast<unsigned long>(GetCurrentProcessId()));
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(strlen(line)), &written, nullptr);
}

int RunWindow(const wchar_t* title, int threads, DWORD lifetimeMs)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"cpu_spinner_wnd";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, title, WS_OVERLAPPEDWINDOW, 60, 60, 240, 160, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOWNOACTIVATE);
    for (int i = 0; i < threads; ++i) CreateThread(nullptr, 0, Spinner, nullptr, 0, nullptr);
    CreateThread(nullptr, 0, EndAfter, reinterpret_cast<void*>(static_cast<INT_PTR>(lifetimeMs)), 0, nullptr);
    SayPid();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    int threads = 1;
    DWORD lifetimeMs = 120000;
    const wchar_t* window = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!wcscmp(argv[i], L"--threads")) threads = _wtoi(argv[i + 1]);
        if (!wcscmp(argv[i], L"--lifetime")) lifetimeMs = static_cast<DWORD>(_wtoi(argv[i + 1]));
        if (!wcscmp(argv[i], L"--window")) window = argv[i + 1];
    }
    if (window) return RunWindow(window, threads, lifetimeMs);
    for (int i = 1; i < threads; ++i) CreateThread(nullptr, 0, Spinner, nullptr, 0, nullptr);
    SayPid();
    const DWORD begin = GetTickCount();
    while (GetTickCount() - begin < lifetimeMs) InterlockedIncrement(&g_spin);
    return 0;
}
