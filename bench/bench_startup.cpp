// Benchmark: the CPU a run of vakto costs against the least such a program could cost:
// `vakto /c list` against a bare snapshot lister, `vakto /h` against a static hello. Runs
// alternate between the two programs; the medians are compared.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/support/harness.h"

namespace {

const int kRuns = 15;

struct Pair {
    std::vector<double> ours;
    std::vector<double> reference;
    bool allRan = true;
};

// Runs both programs kRuns times each, the order alternating; both must end with exit code 0.
Pair Alternate(const std::wstring& ours, const std::wstring& reference)
{
    Pair pair;
    for (int run = 0; run < kRuns * 2; ++run) {
        const bool oursNow = (run / 2 + run) % 2 == 0;
        double cpu = 0;
        DWORD code = 1;
        const bool ran = bench::RunMeasured(oursNow ? ours : reference, &cpu, nullptr, &code);
        pair.allRan = pair.allRan && ran && code == 0;
        (oursNow ? pair.ours : pair.reference).push_back(cpu);
    }
    return pair;
}

void Judge(bench::Verdicts& verdicts, const std::wstring& label, const Pair& pair, double target,
           const std::wstring& targetText)
{
    verdicts.Check(label + L": a run failed", pair.allRan);
    const double ours = bench::Median(pair.ours), reference = bench::Median(pair.reference);
    wprintf(L"  %ls: vakto %.1f ms CPU, reference %.1f ms CPU\n", label.c_str(), ours, reference);
    const double ratio = reference > 0 ? ours / reference : 0.0;
    verdicts.Target(label + L" CPU ratio", ratio, L"x", targetText, reference > 0 && ratio <= target);
}

}  // namespace

int wmain(int, wchar_t**)
{
    bench::Verdicts verdicts;
    const std::wstring vakto = testsupport::Quote(testsupport::BinPath(L"vakto.exe"));
    wprintf(L"start-up: median CPU of %d alternating runs each\n", kRuns);
    Judge(verdicts, L"vakto /c list vs snapshot lister",
          Alternate(vakto + L" /c list", testsupport::Quote(testsupport::BinPath(L"startup_lister.exe"))), 1.3,
          L"1.30 or less");
    Judge(verdicts, L"vakto /h vs static hello",
          Alternate(vakto + L" /h", testsupport::Quote(testsupport::BinPath(L"startup_hello.exe"))), 1.2,
          L"1.20 or less");
    return verdicts.ExitCode();
}
