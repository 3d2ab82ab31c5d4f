// Target process for tests: a program that guards itself against being suspended. Its watchdog
// threads resume every sibling (the other watchdogs and the heartbeat thread included) over and
// over; with --die they end the process instead as soon as they find a sibling suspended.
// Publishes the same heartbeat block as vakto_target.
//
// Options: --first (a watchdog created before all other threads), --last (one created after
// them), --workers N (beating threads, default 2), --idle N (threads that only wait, which make
// a walk over the threads longer), --die, --lifetime MS (default 120000).
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <vector>

#include "vakto_target_shared.h"

namespace {

vakto_target::Heartbeat* g_beat = nullptr;
std::vector<HANDLE> g_threads;  // every thread but the lifetime timer, the main thread first
bool g_die = false;
volatile LONG g_go = 0;

DWORD WINAPI Worker(void* slot)
{
    const int index = static_cast<int>(reinterpret_cast<INT_PTR>(slot));
    for (;;) {
        if (index < vakto_target::kMaxSlots) InterlockedIncrement64(&g_beat->beats[index]);
        InterlockedIncrement64(&g_beat->total);
        Sleep(2);
    }
}

DWORD WINAPI Idler(void* event)
{
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

// Resumes every other thread until its suspend count is 0; a count above 0 means someone else
// suspended it.
DWORD WINAPI Watchdog(void* position)
{
    const size_t self = static_cast<size_t>(reinterpret_cast<INT_PTR>(position));
    while (!g_go) Sleep(1);
    for (;;) {
        for (size_t i = 0; i < g_threads.size(); ++i) {
            if (i == self) continue;
            DWORD previous = ResumeThread(g_threads[i]);
            if (previous == static_cast<DWORD>(-1) || previous == 0) continue;
            if (g_die) TerminateProcess(GetCurrentProcess(), 3);
            while (previous > 1) previous = ResumeThread(g_threads[i]);
        }
        Sleep(1);
    }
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

// A watchdog that will stand at the end of g_threads. It waits until every thread handle is known.
void AddWatchdog()
{
    const INT_PTR position = static_cast<INT_PTR>(g_threads.size());
    g_threads.push_back(CreateThread(nullptr, 0, Watchdog, reinterpret_cast<void*>(position), 0, nullptr));
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    bool first = false, last = false;
    int workers = 2, idle = 0;
    DWORD lifetimeMs = 120000;
    for (int i = 1; i < argc; ++i) {
        const wchar_t* v = i + 1 < argc ? argv[i + 1] : L"0";
        if (!wcscmp(argv[i], L"--first"))
            first = true;
        else if (!wcscmp(argv[i], L"--last"))
            last = true;
        else if (!wcscmp(argv[i], L"--die"))
            g_die = true;
        else if (!wcscmp(argv[i], L"--workers")) {
            workers = _wtoi(v);
            ++i;
        } else if (!wcscmp(argv[i], L"--idle")) {
            idle = _wtoi(v);
            ++i;
        } else if (!wcscmp(argv[i], L"--lifetime")) {
            lifetimeMs = static_cast<DWORD>(_wtoi(v));
            ++i;
        }
    }
    if (!CreateHeartbeat()) return 90;

    HANDLE main = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    g_threads.push_back(main);
    // Creation order is the order in which a walk over the threads meets them.
    if (first) AddWatchdog();
    for (int i = 0; i < workers; ++i) {
        g_threads.push_back(
            CreateThread(nullptr, 0, Worker, reinterpret_cast<void*>(static_cast<INT_PTR>(i + 1)), 0, nullptr));
        InterlockedIncrement(&g_beat->threads);
    }
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (int i = 0; i < idle; ++i)
        g_threads.push_back(CreateThread(nullptr, 64 * 1024, Idler, never, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (last) AddWatchdog();

    HANDLE lifetime = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            Sleep(static_cast<DWORD>(reinterpret_cast<INT_PTR>(p)));
            ExitProcess(0);
        },
        reinterpret_cast<void*>(static_cast<INT_PTR>(lifetimeMs)), 0, nullptr);
    if (lifetime) CloseHandle(lifetime);

    InterlockedExchange(&g_go, 1);
    InterlockedExchange(&g_beat->ready, 1);
    for (;;) {
        InterlockedIncrement64(&g_beat->beats[0]);
        InterlockedIncrement64(&g_beat->total);
        Sleep(5);
    }
}
