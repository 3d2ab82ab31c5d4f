// What every benchmark shares: a clock, medians, quiet standard output, and the verdict lines.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace bench {

// Milliseconds from the performance counter.
double NowMs();

double Median(std::vector<double> values);

// Standard output goes to NUL while it lives, so success lines cost what a write costs.
class QuietStdout {
public:
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int m_saved;
};

// Collects the verdicts of one benchmark program; its exit code is 0 only when every target was
// met and every check of the work passed.
class Verdicts {
public:
    // One line: the figure, the target and whether it was met. `met` decides.
    void Target(const std::wstring& what, double figure, const wchar_t* unit, const std::wstring& target, bool met);
    // A check that the measured work was really done.
    void Check(const std::wstring& what, bool passed);
    int ExitCode() const { return m_failed ? 1 : 0; }

private:
    bool m_failed = false;
};

// Runs a program to its end with standard output and error sent to `outputFile` (NUL when empty);
// false when it could not be started. `cpuMs` receives the user plus kernel time the process
// used, `wallMs` the elapsed time, `exitCode` its exit code.
bool RunMeasured(const std::wstring& commandLine, double* cpuMs, double* wallMs, DWORD* exitCode,
                 const std::wstring& outputFile = std::wstring());

}  // namespace bench
