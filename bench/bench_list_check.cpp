// Benchmark of vaktogui's list check: what one check of 30 listed processes costs per row (the
// reading vaktogui does on a thread of its own every 2 s), on helpers frozen as a stop leaves them,
// with one resumed behind the GUI's back, one partly resumed, one ended and one whose id is taken
// for another process's. Every round checks its readings: each row read as what it really is.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "foundation/process_identity.h"
#include "tests/support/actions_support.h"
#include "tests/support/harness.h"
#include "vaktogui/row_check.h"

namespace {

const int kRows = 30;
const int kRounds = 10;
const double kTargetMsPerRow = 5.0;
const wchar_t* const kLifetime = L" --lifetime 1800000";

// The helpers by what is done to them after the stop; the rest stay wholly frozen.
enum { kResumed = 0, kPartly = 1, kEnded = 2, kOtherProcess = 3 };

void ActOnThreads(DWORD pid, bool suspend, size_t limit)
{
    std::vector<DWORD> tids = actionsupport::ThreadIds(pid);
    for (size_t i = 0; i < tids.size() && i < limit; ++i) {
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, tids[i]);
        if (!thread) continue;
        if (suspend) {
            SuspendThread(thread);
        } else {
            ResumeThread(thread);
        }
        CloseHandle(thread);
    }
}

tarnel::E_RowState Expected(int row)
{
    switch (row) {
    case kResumed:
    case kEnded:
    case kOtherProcess:
        return tarnel::RowGone;
    case kPartly:
        return tarnel::RowPartly;
    default:
        return tarnel::RowWhole;
    }
}

}  // namespace

int wmain()
{
    bench::Verdicts verdicts;
    setvbuf(stdout, nullptr, _IONBF, 0);
    wprintf(L"vaktogui's list check\n");
    std::vector<testsupport::TargetProcess> helpers(kRows);
    std::vector<tarnel::tag_RowProbe> probes;
    bool up = true;
    for (int i = 0; up && i < kRows; ++i) {
        up = helpers[i].Start(std::wstring(L"--threads 3") + kLifetime) && helpers[i].WaitReady();
        if (!up) break;
        ActOnThreads(helpers[i].Pid(), true, static_cast<size_t>(-1));
        tarnel::tag_RowProbe probe = {helpers[i].Pid(), tarnel::common::tarnel_ProcessCreationTime(helpers[i].Handle()),
                                      static_cast<unsigned>(i + 1)};
        probes.push_back(probe);
    }
    verdicts.Check(L"check: 30 helpers started and frozen", up);
    if (!up) return verdicts.ExitCode();
    ActOnThreads(helpers[kResumed].Pid(), false, static_cast<size_t>(-1));
    ActOnThreads(helpers[kPartly].Pid(), false, 1);
    helpers[kEnded].Kill();
    probes[kOtherProcess].ullCreated += 1;

    std::vector<double> perRow;
    int misread = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double t0 = bench::NowMs();
        std::vector<tarnel::tag_RowReading> readings = tarnel::tarnel_CheckRows(probes);
        perRow.push_back((bench::NowMs() - t0) / kRows);
        for (int row = 0; row < kRows; ++row) {
            const bool right = static_cast<int>(readings.size()) == kRows &&
                               readings[row].probe.nGeneration == probes[row].nGeneration &&
                               readings[row].state == Expected(row);
            misread += right ? 0 : 1;
        }
    }
    verdicts.Check(L"check: every row read as what it is (gone, partly, whole), every round", misread == 0);
    int frozen = 0;
    for (int i = kOtherProcess; i < kRows; ++i) frozen += helpers[i].IsStill(200) ? 1 : 0;
    verdicts.Check(L"check: the frozen helpers are still frozen (nothing resumed)", frozen == kRows - kOtherProcess);
    for (testsupport::TargetProcess& h : helpers) h.ResumeAll();
    const double ms = bench::Median(perRow);
    wprintf(L"  one check of %d rows: %.2f ms per row (median of %d)\n", kRows, ms, kRounds);
    verdicts.Target(L"list check per row", ms, L"ms", L"5 or less", ms <= kTargetMsPerRow);
    return verdicts.ExitCode();
}
