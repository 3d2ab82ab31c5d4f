// Benchmark: `vakto /c stopped` against `vakto /c list` on the same system, arms alternated,
// medians compared: the report walks every process's threads once and asks each its suspend
// count, and must cost no more than twice the plain list. A helper with a parked thread must
// come out as a "partly" row. Then the same with a helper of 500 idle threads beside it, shown
// for information: every thread costs the walk a handle, a query and a close.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/support/harness.h"

namespace {

const int kRounds = 9;
const double kTargetRatio = 2.0;
// Long enough for the slowest run; the harness ends the helpers when the benchmark ends.
const wchar_t* const kLifetime = L" --lifetime 1800000";

struct Arm {
    std::vector<double> times;
    bool allDone = true;
};

// One run of `arguments`, timed; `done` says whether its output shows the work.
void RunArm(const std::wstring& arguments, const std::wstring& mustShow, Arm* arm)
{
    const double start = bench::NowMs();
    const testsupport::RunResult r = testsupport::RunVakto(arguments);
    arm->times.push_back(bench::NowMs() - start);
    const bool done = r.started && !r.timedOut && r.Code() == 0 && r.Text().find(mustShow) != std::wstring::npos;
    arm->allDone = arm->allDone && done;
}

}  // namespace

namespace {

// Alternated runs of both reports; `ratio` receives the medians' ratio. False when a run missed
// its work.
bool Compare(const std::wstring& pid, double* ratio)
{
    // The parked worker is one suspended thread among several: 一部停止 (partly).
    const std::wstring partlyRow = L"\n" + pid + L"\t1/";
    const std::wstring listRow = L"\n" + pid + L"\t";
    Arm list, stopped;
    // One untimed run of each first: the programs' pages are then in the cache for both arms.
    Arm warm;
    RunArm(L"/c list", listRow, &warm);
    RunArm(L"/c stopped", partlyRow, &warm);
    for (int round = 0; round < kRounds; ++round) {
        RunArm(L"/c list", listRow, &list);
        RunArm(L"/c stopped", partlyRow, &stopped);
    }
    const double listMs = bench::Median(list.times), stoppedMs = bench::Median(stopped.times);
    wprintf(L"  list: %.1f ms, stopped: %.1f ms\n", listMs, stoppedMs);
    *ratio = listMs > 0 ? stoppedMs / listMs : 0.0;
    return list.allDone && stopped.allDone && listMs > 0;
}

}  // namespace

int wmain(int, wchar_t**)
{
    bench::Verdicts verdicts;
    testsupport::TargetProcess parked;
    const bool started = parked.Start(std::wstring(L"--parked-thread") + kLifetime) && parked.WaitReady();
    verdicts.Check(L"the helper could not be started", started);
    if (!started) return verdicts.ExitCode();
    const std::wstring pid = std::to_wstring(static_cast<unsigned long long>(parked.Pid()));

    wprintf(L"stopped: vakto /c stopped against vakto /c list, alternating, medians of %d runs\n", kRounds);
    double ratio = 0.0;
    verdicts.Check(L"a list or stopped run missed the parked helper", Compare(pid, &ratio));
    const testsupport::RunResult last = testsupport::RunVakto(L"/c stopped /p " + pid);
    verdicts.Check(L"the parked helper was not shown as partly stopped",
                   last.Text().find(L"\t一部停止\t") != std::wstring::npos);
    verdicts.Target(L"stopped / list", ratio, L"x", L"2.00 or less", ratio > 0 && ratio <= kTargetRatio);

    testsupport::TargetProcess busy;
    const bool busyStarted = busy.Start(std::wstring(L"--idle-threads 500") + kLifetime) && busy.WaitReady();
    verdicts.Check(L"the 500-thread helper could not be started", busyStarted);
    if (!busyStarted) return verdicts.ExitCode();
    wprintf(L"stopped: the same with 500 more idle threads (for information)\n");
    verdicts.Check(L"a list or stopped run missed the parked helper beside 500 threads", Compare(pid, &ratio));
    wprintf(L"  stopped / list beside 500 threads: %.2f x\n", ratio);
    return verdicts.ExitCode();
}
