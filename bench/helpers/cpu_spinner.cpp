// Target for bench_cpu_limit.sh: threads that spin without pause, and a watch on the main thread
// of the pauses a limit puts in its way. Prints "pid ID" first; then, each time a run of freezes
// has ended (no freeze for 300 ms), one line on the cycle as seen from here: how many freezes, and
// the period between the starts of consecutive freezes (median, mean, its standard deviation, the
// 95th percentile and the largest deviation from the median, in ms).
// Usage: cpu_spinner [--threads N] [--lifetime MS]; N counts the watching thread, default 1.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

// A pause this long is a freeze, not a page fault or the scheduler.
const double kFreezeMs = 5.0;
// A run of freezes has ended after this long without one.
const double kEpisodeEndMs = 300.0;

volatile LONG g_spin = 0;

DWORD WINAPI Spinner(void*)
{
    for (;;) InterlockedIncrement(&g_spin);
}

void Say(const char* text)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

void Report(const std::vector<double>& starts)
{
    if (starts.size() < 3) return;
    std::vector<double> periods;
    for (size_t i = 1; i < starts.size(); ++i) periods.push_back(starts[i] - starts[i - 1]);
    std::vector<double> sorted = periods;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    double sum = 0, squares = 0;
    for (size_t i = 0; i < periods.size(); ++i) sum += periods[i];
    const double mean = sum / periods.size();
    std::vector<double> deviations;
    for (size_t i = 0; i < periods.size(); ++i) {
        squares += (periods[i] - mean) * (periods[i] - mean);
        deviations.push_back(std::fabs(periods[i] - median));
    }
    std::sort(deviations.begin(), deviations.end());
    const double p95 = deviations[(deviations.size() * 95) / 100 < deviations.size() ? (deviations.size() * 95) / 100
                                                                                     : deviations.size() - 1];
    char line[256];
    snprintf(line, sizeof line, "episode freezes=%u median=%.2f mean=%.2f sd=%.2f p95dev=%.2f maxdev=%.2f\r\n",
             static_cast<unsigned>(starts.size()), median, mean, std::sqrt(squares / periods.size()), p95,
             deviations.back());
    Say(line);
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
    Say(line);

    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    const double msPerTick = 1000.0 / static_cast<double>(frequency.QuadPart);
    QueryPerformanceCounter(&now);
    const long long begin = now.QuadPart;
    long long last = begin, lastFreeze = begin;
    std::vector<double> starts;
    for (;;) {
        QueryPerformanceCounter(&now);
        const double gap = (now.QuadPart - last) * msPerTick;
        if (gap >= kFreezeMs) {
            starts.push_back((last - begin) * msPerTick);
            lastFreeze = now.QuadPart;
        } else if (!starts.empty() && (now.QuadPart - lastFreeze) * msPerTick > kEpisodeEndMs) {
            Report(starts);
            starts.clear();
        }
        last = now.QuadPart;
        if ((now.QuadPart - begin) * msPerTick > lifetimeMs) return 0;
    }
}
