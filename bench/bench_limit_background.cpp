// Benchmark: `vakto /c limit /o cpu=10,background` on a spinning target with a window. How soon
// the target runs at full speed after its window is brought to the front, and how soon it is held
// again after another window is (median and worst over 20 switches each way, target 150 ms); its
// CPU behind another window (10 % of its free run, within 10 points) and in front (90 % or more);
// and vakto's own CPU with its poll running (3 % of one core or less).
// Wine answers GetProcessTimes only for the calling process, so every figure comes from the Linux
// side, read here through drive Z:: the CPU of a process from /proc/PID/stat (user + system
// ticks, as bench_cpu_limit.sh reads it), and the moments of a freeze and a thaw from the state of
// the spinning thread (/proc/PID/task/TID/stat): a spinning thread is always runnable (R), one
// frozen by vakto waits on the server (S).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/support/harness.h"

namespace {

const int kSwitches = 20;
const int kShare = 10;
const double kLatencyTargetMs = 150;
const double kShareTolerance = 10;
const double kFrontShare = 90;
const double kVaktoBudget = 3;
const DWORD kSampleMs = 3000;
// A thaw counts once the thread has run without a freeze for this long (three cycles).
const double kSteadyMs = 300;
// How long a switch is watched before it counts as missed.
const double kGiveUpMs = 2000;

// The text of a file under Linux's /proc, through drive Z:; empty when it cannot be read.
std::string ReadProc(const std::wstring& path)
{
    HANDLE file = CreateFileW((L"Z:\\proc\\" + path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    CloseHandle(file);
    return text;
}

// The fields of a stat line after the command name in parentheses: [0] is the state (field 3).
std::vector<std::string> StatFields(const std::string& stat)
{
    std::vector<std::string> fields;
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return fields;
    size_t at = close + 2;
    while (at < stat.size()) {
        size_t end = stat.find(' ', at);
        if (end == std::string::npos) end = stat.size();
        fields.push_back(stat.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

// User + system ticks (fields 14 and 15) of a Linux process or thread; -1 when unreadable.
long long Ticks(const std::wstring& statPath)
{
    const std::vector<std::string> fields = StatFields(ReadProc(statPath));
    if (fields.size() < 13) return -1;
    return atoll(fields[11].c_str()) + atoll(fields[12].c_str());
}

// The Linux process whose command line holds every one of `needles` (Wine shows a program's
// Windows command line there); 0 when none.
DWORD LinuxPidOf(const std::vector<std::string>& needles)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    DWORD found = 0;
    do {
        const DWORD pid = wcstoul(entry.cFileName, nullptr, 10);
        if (pid == 0) continue;
        std::string line = ReadProc(std::to_wstring(pid) + L"\\cmdline");
        std::replace(line.begin(), line.end(), '\0', ' ');
        bool all = !line.empty();
        for (const std::string& needle : needles) all = all && line.find(needle) != std::string::npos;
        if (all) found = pid;
    } while (!found && FindNextFileW(find, &entry));
    FindClose(find);
    return found;
}

// The thread of Linux process `pid` that used the most CPU: the spinner's spinning thread.
DWORD BusiestThread(DWORD pid)
{
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((L"Z:\\proc\\" + std::to_wstring(pid) + L"\\task\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    DWORD busiest = 0;
    long long most = -1;
    do {
        const DWORD tid = wcstoul(entry.cFileName, nullptr, 10);
        if (tid == 0) continue;
        const long long ticks = Ticks(std::to_wstring(pid) + L"\\task\\" + std::to_wstring(tid) + L"\\stat");
        if (ticks > most) {
            most = ticks;
            busiest = tid;
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return busiest;
}

void Pump()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// Brings `window` to the front, asking again every 100 ms; the moment it was seen there
// (bench::NowMs), or -1 when it never came.
double BringToFront(HWND window)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        SetForegroundWindow(window);
        for (const double asked = bench::NowMs(); bench::NowMs() - asked < 100; Sleep(1)) {
            Pump();
            if (GetForegroundWindow() == window) return bench::NowMs();
        }
    }
    return -1;
}

struct S_FindWindow {
    DWORD pid;
    HWND window;
    static BOOL CALLBACK Visit(HWND window, LPARAM param)
    {
        S_FindWindow* find = reinterpret_cast<S_FindWindow*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid != find->pid || !IsWindowVisible(window)) return TRUE;
        find->window = window;
        return FALSE;
    }
};

HWND WindowOf(DWORD pid)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        S_FindWindow find = {pid, nullptr};
        EnumWindows(&S_FindWindow::Visit, reinterpret_cast<LPARAM>(&find));
        if (find.window) return find.window;
        Sleep(20);
    }
    return nullptr;
}

// The spinning thread, watched through its state.
class C_SpinWatch {
public:
    C_SpinWatch(DWORD pid, DWORD tid) : m_path(std::to_wstring(pid) + L"\\task\\" + std::to_wstring(tid) + L"\\stat") {}
    // 'R' runnable, 'S' waiting (frozen), 0 unreadable.
    char State() const
    {
        const std::vector<std::string> fields = StatFields(ReadProc(m_path));
        return fields.empty() || fields[0].empty() ? 0 : fields[0][0];
    }
    // Milliseconds from `t0` to the first freeze; -1 when none came in time.
    double UntilFrozen(double t0) const
    {
        for (double now = bench::NowMs(); now - t0 < kGiveUpMs; now = bench::NowMs()) {
            if (State() == 'S') return now - t0;
            Sleep(1);
        }
        return -1;
    }
    // Milliseconds from `t0` to the start of a run of kSteadyMs without a freeze; -1 when none.
    double UntilSteady(double t0) const
    {
        double since = -1;
        for (double now = bench::NowMs(); now - t0 < kGiveUpMs + kSteadyMs; now = bench::NowMs()) {
            if (State() == 'S')
                since = -1;
            else if (since < 0)
                since = now;
            else if (now - since >= kSteadyMs)
                return since - t0;
            Sleep(1);
        }
        return -1;
    }

private:
    std::wstring m_path;
};

// % of one core a Linux process used over `ms` from `before` (its ticks then).
double PercentOver(long long before, long long after, double ms)
{
    static const double hz = 100;  // USER_HZ, the unit of /proc's ticks
    return (after - before) / hz / (ms / 1000) * 100;
}

double SampleCpu(DWORD pid)
{
    const std::wstring path = std::to_wstring(pid) + L"\\stat";
    const long long before = Ticks(path);
    const double t0 = bench::NowMs();
    for (DWORD slept = 0; slept < kSampleMs; slept += 50) {
        Pump();
        Sleep(50);
    }
    return PercentOver(before, Ticks(path), bench::NowMs() - t0);
}

void Report(bench::Verdicts& verdicts, const wchar_t* what, std::vector<double> latencies, int missed)
{
    const double worst = latencies.empty() ? -1 : *std::max_element(latencies.begin(), latencies.end());
    const double median = latencies.empty() ? -1 : bench::Median(latencies);
    wprintf(L"  %ls: median %.0f ms, worst %.0f ms over %d switches\n", what, median, worst,
            static_cast<int>(latencies.size()));
    verdicts.Target(std::wstring(what) + L", worst", worst, L"ms", L"150 ms or less",
                    missed == 0 && worst >= 0 && worst <= kLatencyTargetMs);
}

}  // namespace

int wmain()
{
    bench::Verdicts verdicts;
    wprintf(L"limit /o cpu=%d,background: a 1-thread spinner with a window, switched %d times each way\n", kShare,
            kSwitches);
    // The other window: this program's own.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"bench_background_other";
    RegisterClassW(&wc);
    HWND other = CreateWindowExW(0, wc.lpszClassName, L"bench other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 500, 300, 200,
                                 120, nullptr, nullptr, wc.hInstance, nullptr);
    const std::wstring title = L"bench_background_" + std::to_wstring(GetCurrentProcessId());
    testsupport::TargetProcess spinner;
    const bool started = spinner.StartRaw(testsupport::Quote(testsupport::BinPath(L"cpu_spinner.exe")) +
                                          L" --threads 1 --lifetime 600000 --window " + title);
    verdicts.Check(L"the spinner started", started);
    const HWND target = started ? WindowOf(spinner.Pid()) : nullptr;
    const std::string narrowTitle(title.begin(), title.end());
    const DWORD spinnerLinux = target ? LinuxPidOf({"cpu_spinner.exe", narrowTitle}) : 0;
    verdicts.Check(L"the spinner's window and its Linux process were found", target && other && spinnerLinux);
    if (!target || !other || !spinnerLinux) return verdicts.ExitCode();
    verdicts.Check(L"the other window is in front", BringToFront(other) >= 0);
    Sleep(500);
    const DWORD spinThread = BusiestThread(spinnerLinux);
    const double free = SampleCpu(spinnerLinux);

    // The limit, found on the Linux side by its command line.
    const std::wstring arguments = L"/p " + std::to_wstring(spinner.Pid()) + L" /c limit /o cpu=" +
                                   std::to_wstring(kShare) + L",background /l 3600";
    testsupport::TargetProcess vakto;
    const bool limiting = vakto.StartRaw(testsupport::Quote(testsupport::BinPath(L"vakto.exe")) + L" " + arguments);
    const std::string narrowArguments(arguments.begin(), arguments.end());
    DWORD vaktoLinux = 0;
    for (int attempt = 0; limiting && !vaktoLinux && attempt < 100; ++attempt) {
        Sleep(50);
        vaktoLinux = LinuxPidOf({"vakto.exe", narrowArguments});
    }
    verdicts.Check(L"vakto limits the spinner", limiting && vaktoLinux != 0);
    if (!vaktoLinux) return verdicts.ExitCode();
    C_SpinWatch spin(spinnerLinux, spinThread);
    verdicts.Check(L"the spinner is held behind the other window", spin.UntilFrozen(bench::NowMs()) >= 0);
    const double vaktoStart = bench::NowMs();
    const long long vaktoBefore = Ticks(std::to_wstring(vaktoLinux) + L"\\stat");

    Sleep(500);
    const double behind = SampleCpu(spinnerLinux);
    verdicts.Check(L"the spinner's window comes to the front", BringToFront(target) >= 0);
    Sleep(500);
    const double front = SampleCpu(spinnerLinux);
    BringToFront(other);

    std::vector<double> toFront, toBack, fromAsking, forward;
    int missedFront = 0, missedBack = 0;
    for (int i = 0; i < kSwitches; ++i) {
        // Held for a while first, so that a switch can land in any phase of a cycle.
        Sleep(400 + 37 * (i % 5));
        // Under Wine the window is in front only once the held target has answered its
        // activation, in one of its run phases: the latency counts from then, the time from the
        // request is shown beside it.
        double t0 = bench::NowMs();
        const double inFront = BringToFront(target);
        const double thawed = spin.UntilSteady(t0);
        if (inFront < 0 || thawed < 0) {
            ++missedFront;
        } else {
            forward.push_back(inFront - t0);
            fromAsking.push_back(thawed);
            toFront.push_back((std::max)(0.0, thawed - (inFront - t0)));
        }
        Pump();
        t0 = bench::NowMs();
        if (BringToFront(other) < 0) ++missedBack;
        const double frozen = spin.UntilFrozen(t0);
        if (frozen < 0)
            ++missedBack;
        else
            toBack.push_back(frozen);
    }
    const double vaktoMs = bench::NowMs() - vaktoStart;
    const double vaktoCpu = PercentOver(vaktoBefore, Ticks(std::to_wstring(vaktoLinux) + L"\\stat"), vaktoMs);

    wprintf(L"  spinner's CPU: free %.1f%%, behind %.1f%%, in front %.1f%% of one core\n", free, behind, front);
    const double behindShare = free > 0 ? behind / free * 100 : -1;
    const double frontShare = free > 0 ? front / free * 100 : -1;
    verdicts.Target(L"share of the free run while behind", behindShare, L"%", L"10 +/- 10 points",
                    behindShare >= kShare - kShareTolerance && behindShare <= kShare + kShareTolerance);
    verdicts.Target(L"share of the free run while in front", frontShare, L"%", L"90% or more",
                    frontShare >= kFrontShare);
    Report(verdicts, L"in front until running freely", toFront, missedFront);
    if (!forward.empty()) {
        wprintf(L"  (from the request: median %.0f ms, worst %.0f ms, of which the held window took to come\n"
                L"   to the front: median %.0f ms, worst %.0f ms)\n",
                bench::Median(fromAsking), *std::max_element(fromAsking.begin(), fromAsking.end()),
                bench::Median(forward), *std::max_element(forward.begin(), forward.end()));
    }
    Report(verdicts, L"behind until held (first freeze)", toBack, missedBack);
    verdicts.Target(L"vakto's own CPU over the switches", vaktoCpu, L"% of one core", L"3% or less",
                    vaktoCpu <= kVaktoBudget);

    // The spinner ends; the limit ends with its last target.
    spinner.Kill();
    verdicts.Check(L"vakto ends with its last target", vakto.WaitExit(10000) && vakto.ExitCode() == 0);
    DestroyWindow(other);
    return verdicts.ExitCode();
}
