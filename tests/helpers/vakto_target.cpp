// Target process for tests: windows with a title, busy threads, a heartbeat in shared memory,
// child processes of its own (a tree, or children started one after another), and optional dumps
// of its command line, environment and current directory.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "vakto_target_shared.h"

namespace {

struct Options {
    const wchar_t* title = L"vakto_target";
    int windows = 0;
    int threads = 0;
    int spawn = 0;              // threads created one after another while running
    int idleThreads = 0;        // threads that only wait, as most threads of a busy system do
    bool churn = false;         // a thread starting a short-lived thread every 2 ms
    DWORD lifetimeMs = 120000;  // safety net: no test leaves a helper behind for long
    int exitCode = 0;
    const wchar_t* dumpPath = nullptr;
    long long printBytes = -1;
    bool echoStdin = false;
    const wchar_t* stderrText = nullptr;
    bool printCmdline = false;
    int tree = 1;           // levels of processes from this one down: 3 = children and grandchildren
    int fanout = 1;         // children of every process of the tree above the last level
    int spawnChildren = 0;  // children started back to back by each process of the last level

    bool parkedThread = false;             // a worker created suspended and never resumed by this program
    int parkedCount = 1;                   // how often this program holds it suspended (--parked-count N)
    bool suspendedChild = false;           // a child of this program started suspended, as a launcher may
    bool childOnEvent = false;             // one child once the event "vakto_target_child_<pid>" is set
    bool printPid = false;                 // "pid N" on standard output once it runs (for scripts)
    bool endedThread = false;              // a worker that has returned, its handle kept open by this program
    const wchar_t* windowChild = nullptr;  // title of a child with a window and a busy thread
};

vakto_target::Heartbeat* g_beat = nullptr;
volatile LONG g_nextSlot = 1;

void Beat(int slot)
{
    if (slot < vakto_target::kMaxSlots) InterlockedIncrement64(&g_beat->beats[slot]);
    InterlockedIncrement64(&g_beat->total);
}

DWORD WINAPI Worker(void*)
{
    int slot = InterlockedIncrement(&g_nextSlot) - 1;
    InterlockedIncrement(&g_beat->threads);
    for (;;) {
        Beat(slot);
        Sleep(2);
    }
}

DWORD WINAPI Idler(void* event)
{
    InterlockedIncrement(&g_beat->threads);
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

DWORD WINAPI ShortLived(void*)
{
    Sleep(10);
    return 0;
}

// Threads come and go all the time: each lives 10 ms, a new one every 2 ms.
DWORD WINAPI Churner(void*)
{
    for (;;) {
        HANDLE h = CreateThread(nullptr, 64 * 1024, ShortLived, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (h) CloseHandle(h);
        Beat(1);
        Sleep(2);
    }
}

DWORD WINAPI Spawner(void* param)
{
    int count = static_cast<int>(reinterpret_cast<INT_PTR>(param));
    for (int i = 0; i < count; ++i) {
        HANDLE h = CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
        if (h) CloseHandle(h);
        Sleep(3);
    }
    return 0;
}

// Starts this program again with `arguments`; the child runs on by itself (its handles are closed).
// Its id, or 0 when it could not be started.
DWORD StartChild(const wchar_t* arguments, DWORD flags = 0)
{
    wchar_t path[MAX_PATH];
    if (!GetModuleFileNameW(nullptr, path, MAX_PATH)) return 0;
    wchar_t line[MAX_PATH + 200];
    wsprintfW(line, L"\"%s\" %s", path, arguments);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(path, line, nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi)) return 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return pi.dwProcessId;
}

// Children one after another, as fast as they can be made, so some are always being born.
DWORD WINAPI ChildSpawner(void* param)
{
    const Options& o = *static_cast<const Options*>(param);
    wchar_t arguments[64];
    wsprintfW(arguments, L"--lifetime %lu", static_cast<unsigned long>(o.lifetimeMs));
    for (int i = 0; i < o.spawnChildren; ++i) StartChild(arguments);
    return 0;
}

// The next level of the tree; the last level starts the back-to-back children.
void StartTree(const Options& o)
{
    if (o.tree <= 1) {
        if (o.spawnChildren > 0) {
            HANDLE h = CreateThread(nullptr, 0, ChildSpawner, const_cast<Options*>(&o), 0, nullptr);
            if (h) CloseHandle(h);
        }
        return;
    }
    wchar_t arguments[128];
    wsprintfW(arguments, L"--tree %d --fanout %d --spawn-children %d --lifetime %lu", o.tree - 1, o.fanout,
              o.spawnChildren, static_cast<unsigned long>(o.lifetimeMs));
    for (int i = 0; i < o.fanout; ++i) StartChild(arguments);
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_TIMER) {
        Beat(0);
        return 0;
    }
    if (msg == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

bool CreateHeartbeat()
{
    wchar_t name[64];
    vakto_target::MappingName(GetCurrentProcessId(), name, 64);
    HANDLE map =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(vakto_target::Heartbeat), name);
    if (!map) return false;
    // The mapping lives as long as the process; the handle is intentionally kept.
    g_beat = static_cast<vakto_target::Heartbeat*>(
        MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(vakto_target::Heartbeat)));
    return g_beat != nullptr;
}

void WriteUtf16(HANDLE file, const wchar_t* text, size_t units)
{
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(units * sizeof(wchar_t)), &written, nullptr);
}

// Dump: command line, NUL, current directory, NUL, then the raw environment block.
void Dump(const wchar_t* path)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const wchar_t* cmd = GetCommandLineW();
    WriteUtf16(file, cmd, wcslen(cmd) + 1);
    wchar_t dir[MAX_PATH * 2];
    DWORD n = GetCurrentDirectoryW(MAX_PATH * 2, dir);
    dir[n] = 0;
    WriteUtf16(file, dir, n + 1);
    wchar_t* env = GetEnvironmentStringsW();
    const wchar_t* end = env;
    while (*end) end += wcslen(end) + 1;
    WriteUtf16(file, env, static_cast<size_t>(end - env) + 1);
    FreeEnvironmentStringsW(env);
    CloseHandle(file);
}

void PrintBytes(long long count)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    char chunk[4096];
    for (int i = 0; i < 4096; ++i) chunk[i] = static_cast<char>('a' + i % 26);
    while (count > 0) {
        DWORD n = static_cast<DWORD>(count < 4096 ? count : 4096), written = 0;
        if (!WriteFile(out, chunk, n, &written, nullptr)) return;
        count -= written;
    }
}

void PrintPid()
{
    char line[32];
    const int length = wsprintfA(line, "pid %lu\r\n", static_cast<unsigned long>(GetCurrentProcessId()));
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
}

void EchoStdin()
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
    char buf[4096];
    DWORD n = 0, written = 0;
    while (ReadFile(in, buf, sizeof buf, &n, nullptr) && n > 0) WriteFile(out, buf, n, &written, nullptr);
}

Options Parse(int argc, wchar_t** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const wchar_t* a = argv[i];
        const wchar_t* v = i + 1 < argc ? argv[i + 1] : L"";
        if (!wcscmp(a, L"--title")) {
            o.title = v;
            ++i;
        } else if (!wcscmp(a, L"--windows")) {
            o.windows = _wtoi(v);
            ++i;
        } else if (!wcscmp(a, L"--threads")) {
            o.threads = _wtoi(v);
            ++i;
        } else if (!wcscmp(a, L"--spawn")) {
            o.spawn = _wtoi(v);
            ++i;
        } else if (!wcscmp(a, L"--idle-threads")) {
            o.idleThreads = _wtoi(v);
            ++i;
        } else if (!wcscmp(a, L"--churn"))
            o.churn = true;
        else if (!wcscmp(a, L"--lifetime")) {
            o.lifetimeMs = static_cast<DWORD>(_wtoi(v));
            ++i;
        } else if (!wcscmp(a, L"--exit")) {
            o.exitCode = _wtoi(v);
            ++i;
        } else if (!wcscmp(a, L"--dump")) {
            o.dumpPath = v;
            ++i;
        } else if (!wcscmp(a, L"--print-bytes")) {
            o.printBytes = _wtoi64(v);
            ++i;
        } else if (!wcscmp(a, L"--stderr")) {
            o.stderrText = v;
            ++i;
        } else if (!wcscmp(a, L"--echo-stdin"))
            o.echoStdin = true;
        else if (!wcscmp(a, L"--print-cmdline"))
            o.printCmdline = true;
        else if (!wcscmp(a, L"--tree")) {
            o.tree = _wtoi(v);
            ++i;
        } else if (!wcscmp(a, L"--fanout")) {
            o.fanout = _wtoi(v);
            ++i;
        } else if (!wcscmp(a, L"--spawn-children")) {
            o.spawnChildren = _wtoi(v);
            ++i;
        } else if (!wcscmp(a, L"--parked-thread"))
            o.parkedThread = true;
        else if (!wcscmp(a, L"--parked-count")) {
            o.parkedThread = true;
            o.parkedCount = _wtoi(v);
            ++i;
        } else if (!wcscmp(a, L"--suspended-child"))
            o.suspendedChild = true;
        else if (!wcscmp(a, L"--child-on-event"))
            o.childOnEvent = true;
        else if (!wcscmp(a, L"--print-pid"))
            o.printPid = true;
        else if (!wcscmp(a, L"--ended-thread"))
            o.endedThread = true;
        else if (!wcscmp(a, L"--window-child")) {
            o.windowChild = v;
            ++i;
        }
        // Anything else is payload for command-line tests and is ignored.
    }
    return o;
}

void RunWindows(const Options& o)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = WndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"vakto_target_wnd";
    RegisterClassW(&wc);
    HWND first = nullptr;
    for (int i = 0; i < o.windows; ++i) {
        HWND w = CreateWindowExW(0, wc.lpszClassName, o.title, WS_OVERLAPPEDWINDOW, 40 + 30 * i, 40 + 30 * i, 320, 200,
                                 nullptr, nullptr, wc.hInstance, nullptr);
        if (!w) continue;
        ShowWindow(w, SW_SHOWNOACTIVATE);
        if (!first) first = w;
        InterlockedIncrement(&g_beat->windows);
    }
    if (first) SetTimer(first, 1, 10, nullptr);
    InterlockedExchange(&g_beat->ready, 1);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Static: the child spawner reads it for the life of the process.
    static Options o;
    o = Parse(argc, argv);
    if (!CreateHeartbeat()) return 90;
    if (o.dumpPath) Dump(o.dumpPath);
    if (o.printPid) PrintPid();
    if (o.printCmdline) {
        const wchar_t* cmd = GetCommandLineW();
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD written = 0;
        WriteFile(out, cmd, static_cast<DWORD>(wcslen(cmd) * sizeof(wchar_t)), &written, nullptr);
    }
    if (o.stderrText) {
        DWORD written = 0;
        char narrow[1024];
        int n = WideCharToMultiByte(CP_ACP, 0, o.stderrText, -1, narrow, sizeof narrow, nullptr, nullptr);
        if (n > 0) WriteFile(GetStdHandle(STD_ERROR_HANDLE), narrow, n - 1, &written, nullptr);
    }
    if (o.printBytes >= 0) PrintBytes(o.printBytes);
    if (o.echoStdin) EchoStdin();
    if (o.printBytes >= 0 || o.echoStdin || o.printCmdline || o.stderrText) return o.exitCode;

    for (int i = 0; i < o.threads; ++i) {
        HANDLE h = CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
        if (h) CloseHandle(h);
    }
    // Never signalled: idle threads wait until the process ends.
    HANDLE never = o.idleThreads > 0 ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
    for (int i = 0; i < o.idleThreads; ++i) {
        HANDLE h = CreateThread(nullptr, 64 * 1024, Idler, never, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (h) CloseHandle(h);
    }
    if (o.churn) {
        HANDLE h = CreateThread(nullptr, 0, Churner, nullptr, 0, nullptr);
        if (h) CloseHandle(h);
    }
    if (o.spawn > 0) {
        HANDLE h =
            CreateThread(nullptr, 0, Spawner, reinterpret_cast<void*>(static_cast<INT_PTR>(o.spawn)), 0, nullptr);
        if (h) CloseHandle(h);
    }
    // Ends the process after its lifetime even if the main thread is busy in a message loop.
    if (o.lifetimeMs) {
        HANDLE t = CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                Sleep(static_cast<DWORD>(reinterpret_cast<INT_PTR>(p)));
                ExitProcess(0);
            },
            reinterpret_cast<void*>(static_cast<INT_PTR>(o.lifetimeMs)), 0, nullptr);
        if (t) CloseHandle(t);
    }
    if (o.parkedThread) {
        DWORD tid = 0;
        HANDLE h = CreateThread(nullptr, 0, Worker, nullptr, CREATE_SUSPENDED, &tid);
        for (int i = 1; h && i < o.parkedCount; ++i) SuspendThread(h);
        if (h) CloseHandle(h);
        InterlockedExchange(&g_beat->parkedThread, static_cast<LONG>(tid));
    }
    if (o.endedThread) {
        // Ended before the helper says it is ready; the handle is never closed, so the thread
        // stays known to the system (and to a walk over this process's threads).
        HANDLE h = CreateThread(nullptr, 64 * 1024, ShortLived, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (h) WaitForSingleObject(h, INFINITE);
    }
    if (o.suspendedChild) {
        wchar_t arguments[64];
        wsprintfW(arguments, L"--lifetime %lu", static_cast<unsigned long>(o.lifetimeMs));
        InterlockedExchange(&g_beat->suspendedChild, static_cast<LONG>(StartChild(arguments, CREATE_SUSPENDED)));
    }
    if (o.childOnEvent) {
        // A child born when the test says so, e.g. while this process is being limited.
        wchar_t name[64];
        wsprintfW(name, L"vakto_target_child_%lu", GetCurrentProcessId());
        static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name);
        HANDLE t = CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                WaitForSingleObject(event, INFINITE);
                const unsigned long lifetime = static_cast<unsigned long>(reinterpret_cast<INT_PTR>(p));
                wchar_t arguments[64];
                wsprintfW(arguments, L"--threads 1 --lifetime %lu", lifetime);
                StartChild(arguments);
                return 0;
            },
            reinterpret_cast<void*>(static_cast<INT_PTR>(o.lifetimeMs)), 0, nullptr);
        if (t) CloseHandle(t);
    }
    if (o.windowChild) {
        // A tree whose window belongs to a child, as a launcher and its game.
        wchar_t arguments[200];
        wsprintfW(arguments, L"--windows 1 --threads 1 --lifetime %lu --title \"%s\"",
                  static_cast<unsigned long>(o.lifetimeMs), o.windowChild);
        InterlockedExchange(&g_beat->windowChild, static_cast<LONG>(StartChild(arguments)));
    }
    StartTree(o);
    if (o.windows > 0) {
        RunWindows(o);
        return o.exitCode;
    }
    InterlockedExchange(&g_beat->ready, 1);
    for (;;) {
        Beat(0);
        Sleep(5);
    }
}
