// Benchmark: stop and start of a helper with 100 threads through ActOnTargets, against a bare loop
// of thread snapshots and SuspendThread/ResumeThread calls. Prints both times and their ratio.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>

#include "tests/helpers/vakto_target_shared.h"
#include "vakto/actions.h"
#include "vakto/command_line.h"
#include "vakto/target_search.h"

namespace {

const int kThreads = 100;
const int kRounds = 30;

std::wstring BinDirectory() {
    wchar_t path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    std::wstring p(path, n);
    size_t slash = p.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : p.substr(0, slash);
}

// The helper process; ended when the benchmark ends, whatever happened.
class Helper {
public:
    ~Helper() {
        if (!m_process) return;
        TerminateProcess(m_process, 0);
        WaitForSingleObject(m_process, 5000);
        CloseHandle(m_process);
        if (m_view) UnmapViewOfFile(m_view);
        if (m_mapping) CloseHandle(m_mapping);
    }
    bool Start(int threads) {
        std::wstring cmd = L"\"" + BinDirectory() + L"\\vakto_target.exe\" --threads " + std::to_wstring(threads);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
        CloseHandle(pi.hThread);
        m_process = pi.hProcess;
        m_pid = pi.dwProcessId;
        wchar_t name[64];
        vakto_target::MappingName(m_pid, name, 64);
        for (int i = 0; i < 2000; ++i) {
            if (!m_view) {
                m_mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name);
                if (m_mapping)
                    m_view = static_cast<vakto_target::Heartbeat*>(
                        MapViewOfFile(m_mapping, FILE_MAP_READ, 0, 0, sizeof(vakto_target::Heartbeat)));
            }
            if (m_view && m_view->ready && m_view->threads >= threads) return true;
            Sleep(10);
        }
        return false;
    }
    DWORD Pid() const { return m_pid; }

private:
    HANDLE m_process = nullptr;
    DWORD m_pid = 0;
    HANDLE m_mapping = nullptr;
    vakto_target::Heartbeat* m_view = nullptr;
};

double Now() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}

// The least a stop or start must do: one snapshot, then open, suspend or resume, close.
void BareLoop(DWORD pid, bool stop) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 te = {};
    te.dwSize = sizeof te;
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te)) {
        if (te.th32OwnerProcessID != pid) continue;
        HANDLE t = OpenThread(THREAD_SUSPEND_RESUME, FALSE, te.th32ThreadID);
        if (!t) continue;
        if (stop)
            SuspendThread(t);
        else
            ResumeThread(t);
        CloseHandle(t);
    }
    CloseHandle(snap);
}

// Standard output goes to NUL while timing, so the success lines cost what a write costs.
class QuietStdout {
public:
    QuietStdout() {
        fflush(stdout);
        m_saved = _dup(1);
        int nul = _open("NUL", _O_WRONLY);
        if (nul >= 0) {
            _dup2(nul, 1);
            _close(nul);
        }
    }
    ~QuietStdout() {
        fflush(stdout);
        if (m_saved >= 0) {
            _dup2(m_saved, 1);
            _close(m_saved);
        }
    }

private:
    int m_saved = -1;
};

}  // namespace

int wmain(int, wchar_t**) {
    Helper helper;
    if (!helper.Start(kThreads)) {
        wprintf(L"bench_suspend: the helper with %d threads did not start\n", kThreads);
        return 1;
    }
    foundTargets.Clear();
    IdPair target = {helper.Pid(), 0, nullptr};
    foundTargets.Append(target);
    CommandOptions options;
    options.flags = 0;

    double ours = 0, bare = 0;
    int failures = 0;
    {
        QuietStdout quiet;
        // Rounds alternate so that drift of the machine hits both sides alike.
        for (int round = 0; round < kRounds; ++round) {
            double t0 = Now();
            options.command = CmdStop;
            failures += ActOnTargets(&options);
            options.command = CmdStart;
            failures += ActOnTargets(&options);
            double t1 = Now();
            BareLoop(helper.Pid(), true);
            BareLoop(helper.Pid(), false);
            double t2 = Now();
            ours += t1 - t0;
            bare += t2 - t1;
        }
    }
    foundTargets.Clear();
    wprintf(L"stop+start of a helper with %d worker threads, %d rounds (failed thread operations: %d)\n",
            kThreads, kRounds, failures);
    wprintf(L"  ActOnTargets : %8.3f ms per stop+start\n", ours / kRounds);
    wprintf(L"  bare loop    : %8.3f ms per stop+start\n", bare / kRounds);
    wprintf(L"  ratio        : %8.2f (target: 1.50 or less)\n", bare > 0 ? ours / bare : 0.0);
    return 0;
}
