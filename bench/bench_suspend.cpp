// Benchmark: stop and start of a helper with 1,000 threads through ActOnTargets, against the
// floor: a bare loop that walks the process's threads with NtGetNextThread and suspends or resumes
// each through the handle the walk opened. First on a quiet system, then with 2,000 other threads
// alive. Every stop must freeze the helper's heartbeat and every start must let it beat again.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/support/harness.h"
#include "vakto/actions.h"
#include "vakto/target_walk.h"
#include "vakto/command_line.h"
#include "vakto/target_search.h"

namespace {

const int kThreads = 1000;
const int kOtherThreads = 2000;
const int kRounds = 8;
// Long enough for the slowest run; the harness ends the helpers when the benchmark ends.
const wchar_t* const kLifetime = L" --lifetime 1800000";

typedef LONG(WINAPI* NtGetNextThreadFn)(HANDLE process, HANDLE thread, ACCESS_MASK access, ULONG attributes,
                                        ULONG flags, HANDLE* next);

NtGetNextThreadFn NextThread()
{
    static NtGetNextThreadFn next = reinterpret_cast<NtGetNextThreadFn>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtGetNextThread")));
    return next;
}

// The least a stop or start must do: walk the process's threads, suspend or resume each through
// the walk's handle, close it.
void BareLoop(DWORD pid, bool stop)
{
    NtGetNextThreadFn next = NextThread();
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (!next || !process) return;
    HANDLE thread = nullptr;
    for (;;) {
        HANDLE following = nullptr;
        if (next(process, thread, THREAD_SUSPEND_RESUME, 0, 0, &following) != 0 || !following) break;
        if (thread) CloseHandle(thread);
        thread = following;
        if (stop)
            SuspendThread(thread);
        else
            ResumeThread(thread);
    }
    if (thread) CloseHandle(thread);
    CloseHandle(process);
}

// The heartbeat stands still over a window in which running threads beat dozens of times.
bool IsFrozen(const testsupport::TargetProcess& target)
{
    const LONG64 before = target.Beats();
    Sleep(60);
    return target.Beats() == before;
}

struct ArmTimes {
    std::vector<double> ours;
    std::vector<double> bare;
    int failedOps = 0;
    int notFrozen = 0;
    int notRunning = 0;
};

double TimedActOnTargets(CommandCode command, DWORD pid, ArmTimes& times)
{
    CommandOptions options;
    options.flags = 0;
    options.command = command;
    C_RunContext run(options, nullptr);
    const IdPair entry = {pid, 0, nullptr};
    run.Found().Append(entry);
    bench::QuietStdout quiet;
    const double t0 = bench::NowMs();
    times.failedOps += ActOnTargets(run);
    return bench::NowMs() - t0;
}

double TimedBare(DWORD pid, bool stop)
{
    const double t0 = bench::NowMs();
    BareLoop(pid, stop);
    return bench::NowMs() - t0;
}

const DWORD kSettleMs = 300;

// One round: stop + start by each arm, the order of the arms alternating from round to round;
// the state of the helper is checked after every step, outside the timings.
void Round(const testsupport::TargetProcess& target, int round, ArmTimes& times)
{
    for (int turn = 0; turn < 2; ++turn) {
        const bool oursNow = (round + turn) % 2 == 0;
        const double stop = oursNow ? TimedActOnTargets(CmdStop, target.Pid(), times) : TimedBare(target.Pid(), true);
        if (!IsFrozen(target)) ++times.notFrozen;
        double start = oursNow ? TimedActOnTargets(CmdStart, target.Pid(), times) : TimedBare(target.Pid(), false);
        if (!target.IsBeating()) ++times.notRunning;
        // The next stop meets a helper whose 1,000 threads have settled after this start, whichever
        // arm comes next (a check that it runs returns at its first beat).
        Sleep(kSettleMs);
        (oursNow ? times.ours : times.bare).push_back(stop + start);
    }
}

ArmTimes Measure(const testsupport::TargetProcess& target)
{
    ArmTimes times;
    for (int round = 0; round < kRounds; ++round) Round(target, round, times);
    return times;
}

void CheckWork(bench::Verdicts& verdicts, const std::wstring& label, const ArmTimes& times)
{
    verdicts.Check(label + L": failed thread operations", times.failedOps == 0);
    verdicts.Check(label + L": a stop left the heartbeat running", times.notFrozen == 0);
    verdicts.Check(label + L": a start left the heartbeat frozen", times.notRunning == 0);
}

}  // namespace

int wmain(int, wchar_t**)
{
    bench::Verdicts verdicts;
    testsupport::TargetProcess target;
    // A few busy threads for the heartbeat; the rest wait, as most threads of a big process do
    // (a thousand busy ones would load the machine more than the stop does).
    if (!target.Start(L"--threads 8 --idle-threads " + std::to_wstring(kThreads - 8) + kLifetime) ||
        !target.WaitReady() || !target.IsBeating()) {
        wprintf(L"bench_suspend: the helper with %d threads did not start\n", kThreads);
        return 1;
    }
    wprintf(L"stop+start of a helper with %d threads, %d rounds per arm, medians\n", kThreads, kRounds * 2);
    // Quiet, busy, quiet again: the busy phase is compared with both quiet phases, so that a
    // machine that grows slower or faster during the run does not pass for the other threads.
    const ArmTimes quietBefore = Measure(target);
    CheckWork(verdicts, L"quiet", quietBefore);

    ArmTimes busy;
    {
        testsupport::TargetProcess others;
        const bool othersUp =
            others.Start(L"--idle-threads " + std::to_wstring(kOtherThreads) + kLifetime) && others.WaitReady(60000);
        for (int i = 0; othersUp && i < 600 && others.Threads() < kOtherThreads; ++i) Sleep(100);
        verdicts.Check(L"the helper with 2,000 idle threads did not start",
                       othersUp && others.Threads() >= kOtherThreads);
        busy = Measure(target);
        CheckWork(verdicts, L"2,000 other threads", busy);
    }
    const ArmTimes quietAfter = Measure(target);
    CheckWork(verdicts, L"quiet again", quietAfter);

    const double quietOurs = (bench::Median(quietBefore.ours) + bench::Median(quietAfter.ours)) / 2;
    const double quietBare = (bench::Median(quietBefore.bare) + bench::Median(quietAfter.bare)) / 2;
    const double busyOurs = bench::Median(busy.ours), busyBare = bench::Median(busy.bare);
    wprintf(L"  quiet (before %.1f, after %.1f): ActOnTargets %.1f ms, bare native loop %.1f ms\n",
            bench::Median(quietBefore.ours), bench::Median(quietAfter.ours), quietOurs, quietBare);
    wprintf(L"  with %d other threads: ActOnTargets %.1f ms, bare native loop %.1f ms\n", kOtherThreads, busyOurs,
            busyBare);
    const double quietRatio = quietBare > 0 ? quietOurs / quietBare : 0.0;
    verdicts.Target(L"quiet: ActOnTargets / bare native loop", quietRatio, L"x", L"1.30 or less",
                    quietBare > 0 && quietRatio <= 1.3);
    const double scaling = quietOurs > 0 ? busyOurs / quietOurs : 0.0;
    verdicts.Target(L"ActOnTargets with 2,000 other threads / quiet", scaling, L"x", L"1.20 or less",
                    quietOurs > 0 && scaling <= 1.2);
    return verdicts.ExitCode();
}
