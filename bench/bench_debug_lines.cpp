// Benchmark: fetching the lines of the debug window by index through its lookup cache. Fetching
// every line in order and back again must cost one list step a line, so 10,000 lines cost about
// ten times what 1,000 lines cost, and far jumps start from the nearer end of the list. Every
// fetched line is checked to be the line asked for. The line count is kept, not counted: asking
// for it costs the same at any length.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "foundation/window/debug_wnd.h"

namespace {

const int kRuns = 15;

// The line list of a debug window without its window.
class Lines : public tarnel::C_DebugWnd {
public:
    explicit Lines(int count)
    {
        for (int i = 0; i < count; ++i) _D_AddString((L"line " + std::to_wstring(i)).c_str());
    }
    using C_DebugWnd::_D_ClearCache;
    using C_DebugWnd::_D_GetString;
    using C_DebugWnd::m_nLookupSteps;
};

struct Sweep {
    double ms = 0;            // median of one sweep: every line in order, then back to the first
    long long steps = 0;      // list steps of one sweep
    bool rightLines = false;  // every fetch gave the line asked for
};

// Walks the lines 0 .. count-1 and back; the first, untimed sweep checks the texts, the timed ones
// compare each result with the record found then.
Sweep MeasureSweep(int count)
{
    Lines lines(count);
    Sweep result;
    std::vector<const wchar_t*> expected(count, nullptr);
    result.rightLines = true;
    for (int i = 0; i < count; ++i) {
        expected[i] = lines._D_GetString(i);
        result.rightLines =
            result.rightLines && expected[i] && std::wstring(expected[i]) == L"line " + std::to_wstring(i);
    }
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        lines._D_ClearCache();
        const long long before = lines.m_nLookupSteps;
        int wrong = 0;
        const double t0 = bench::NowMs();
        for (int i = 0; i < count; ++i) wrong += lines._D_GetString(i) != expected[i];
        for (int i = count - 1; i >= 0; --i) wrong += lines._D_GetString(i) != expected[i];
        times.push_back(bench::NowMs() - t0);
        result.steps = lines.m_nLookupSteps - before;
        result.rightLines = result.rightLines && wrong == 0;
    }
    result.ms = bench::Median(times);
    return result;
}

// Alternates between far-apart lines; each fetch should start from the end nearer to it.
long long FarJumpSteps(int count, bool* rightLines)
{
    Lines lines(count);
    const int targets[] = {0, count - 1, 1, count - 2, 2, count - 3};
    const long long before = lines.m_nLookupSteps;
    *rightLines = true;
    for (int target : targets) {
        const wchar_t* text = lines._D_GetString(target);
        *rightLines = *rightLines && text && std::wstring(text) == L"line " + std::to_wstring(target);
    }
    return lines.m_nLookupSteps - before;
}

// Median time of one D_GetCount call on `count` lines; *right is false when any call miscounted.
double CountCallUs(int count, bool* right)
{
    const int kCalls = 2000;
    Lines lines(count);
    std::vector<double> times;
    *right = true;
    for (int run = 0; run < kRuns; ++run) {
        long long total = 0;
        const double t0 = bench::NowMs();
        for (int i = 0; i < kCalls; ++i) total += lines.D_GetCount();
        times.push_back((bench::NowMs() - t0) * 1000.0 / kCalls);
        *right = *right && total == static_cast<long long>(count) * kCalls;
    }
    return bench::Median(times);
}

}  // namespace

int wmain(int, wchar_t**)
{
    bench::Verdicts verdicts;
    wprintf(L"debug window line lookup: every line in order and back, median of %d runs\n", kRuns);
    const Sweep small = MeasureSweep(1000);
    const Sweep large = MeasureSweep(10000);
    verdicts.Check(L"1,000-line sweep fetched wrong lines", small.rightLines);
    verdicts.Check(L"10,000-line sweep fetched wrong lines", large.rightLines);
    verdicts.Target(L"1,000-line sweep, list steps", static_cast<double>(small.steps), L"", L"1998 (one a line)",
                    small.steps == 2 * (1000 - 1));
    verdicts.Target(L"10,000-line sweep, list steps", static_cast<double>(large.steps), L"", L"19998 (one a line)",
                    large.steps == 2 * (10000 - 1));
    wprintf(L"  1,000-line sweep: %.3f ms\n", small.ms);
    verdicts.Target(L"10,000-line sweep", large.ms, L"ms", L"under 5", large.ms < 5.0);
    const double growth = small.ms > 0 ? large.ms / small.ms : 0.0;
    // Ten times the lines: linear work gives about 10; a walk from the start each time, 100.
    verdicts.Target(L"10,000 lines / 1,000 lines", growth, L"x", L"30.00 or less", small.ms > 0 && growth <= 30.0);

    bool farRight = false;
    // 0, 9999, 1, 9998, 2, 9997: each from the nearer end, 0+0+1+1+2+2 steps; from the cache
    // each would be about 10,000.
    const long long farSteps = FarJumpSteps(10000, &farRight);
    verdicts.Check(L"far jumps fetched wrong lines", farRight);
    verdicts.Target(L"far jumps over 10,000 lines, list steps", static_cast<double>(farSteps), L"", L"6",
                    farSteps == 6);

    // The count is kept as lines come and go: asking for it must not walk the list.
    bool countRight = false;
    const double countUs = CountCallUs(100000, &countRight);
    verdicts.Check(L"D_GetCount on 100,000 lines miscounted", countRight);
    verdicts.Target(L"D_GetCount on 100,000 lines, one call", countUs, L"us", L"under 1", countUs < 1.0);
    return verdicts.ExitCode();
}
