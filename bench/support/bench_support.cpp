// What every benchmark shares: a clock, medians, quiet standard output, and the verdict lines.
#include "bench/support/bench_support.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

namespace bench {

// Divides the raw counter by ticks per second and scales to milliseconds; only the difference
// between two calls means anything.
double NowMs()
{
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Takes the vector by value, so sorting leaves the caller's order alone; an empty list gives 0.
double Median(std::vector<double> values)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    // An odd size takes the middle value, an even size averages the two middle ones: {1,3,5} gives
    // 3, {1,3,5,7} gives (3+5)/2 = 4.
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

QuietStdout::QuietStdout() : m_saved(-1)
{
    // Flushes first, so text already buffered reaches the real output rather than NUL.
    fflush(stdout);
    // Keeps a copy of descriptor 1 to restore later; if the copy fails m_saved stays -1 and the
    // destructor leaves descriptor 1 as it is.
    m_saved = _dup(1);
    int nul = _open("NUL", _O_WRONLY);
    if (nul >= 0) {
        _dup2(nul, 1);
        _close(nul);
    }
}

QuietStdout::~QuietStdout()
{
    // Flushes what was buffered while quiet, so it goes to NUL and not to the restored output.
    fflush(stdout);
    if (m_saved >= 0) {
        _dup2(m_saved, 1);
        _close(m_saved);
    }
}

void Verdicts::Target(const std::wstring& what, double figure, const wchar_t* unit, const std::wstring& target,
                      bool met)
{
    wprintf(L"  %-52ls %10.2f %-3ls (target: %ls) %ls\n", what.c_str(), figure, unit, target.c_str(),
            met ? L"ok" : L"MISSED");
    // A miss sticks: later lines that pass never clear m_failed.
    if (!met) m_failed = true;
    fflush(stdout);
}

void Verdicts::Check(const std::wstring& what, bool passed)
{
    // A passing check prints nothing; only a failure gets a line.
    if (passed) return;
    wprintf(L"  work not done: %ls\n", what.c_str());
    m_failed = true;
    fflush(stdout);
}

namespace {

double FileTimeMs(const FILETIME& time)
{
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    // FILETIME counts 100-nanosecond units, so 10000 of them make a millisecond: 25000000 units is
    // 2500 ms.
    return static_cast<double>(value.QuadPart) / 10000.0;
}

}  // namespace

bool RunMeasured(const std::wstring& commandLine, double* cpuMs, double* wallMs, DWORD* exitCode,
                 const std::wstring& outputFile)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    // The handle is inheritable so the child gets it as its standard output and error; an existing
    // output file is truncated.
    HANDLE nul = outputFile.empty() ? CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                                  OPEN_EXISTING, 0, nullptr)
                                    : CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return false;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = nul;
    startup.hStdError = nul;
    startup.hStdInput = nullptr;
    std::wstring line = commandLine;
    PROCESS_INFORMATION info = {};
    // The clock starts before CreateProcessW, so process creation counts in wallMs.
    const double start = NowMs();
    const BOOL started =
        CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    // After creation the child has its own copy; closing ours here also covers the path where the
    // start failed.
    CloseHandle(nul);
    if (!started) return false;
    WaitForSingleObject(info.hProcess, INFINITE);
    const double end = NowMs();
    FILETIME created, exited, kernel, user;
    // cpuMs is left unchanged when the process times cannot be read.
    if (cpuMs && GetProcessTimes(info.hProcess, &created, &exited, &kernel, &user))
        *cpuMs = FileTimeMs(kernel) + FileTimeMs(user);
    if (wallMs) *wallMs = end - start;
    if (exitCode) GetExitCodeProcess(info.hProcess, exitCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

}  // namespace bench
