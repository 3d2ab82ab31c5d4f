// Benchmark of vaktogui as other programs feel it: a program moving the window vaktogui follows
// (its rate with vaktogui against the bare hook, and against no hook), a stop press from the click until the target is
// frozen (against running the console tool directly), and closing with 30 listed processes.
// Every figure checks its work: the window was followed, the target froze, all 30 run again.
// ./dev bench runs it with Wine's windows kept from the (absent) window manager: otherwise every
// hidden window, the close question's box and vaktogui's own, waits 2 s for a manager's answer.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/support/harness.h"
#include "vaktogui/layout.h"

namespace {

const int kMoves = 300;
// Twelve runs an arm (six rounds, two counted runs each): with six, the median of a busy host swung
// from 0.74x to 0.92x between runs.
const int kMoverRounds = 12;
// Sixteen a side: with eight, one slow vakto start after the other benchmarks moved the median by a
// fifth (1.23x once, 0.89x and 0.98x on the next runs).
const int kPressRounds = 16;
const int kCloseRows = 30;
const wchar_t* const kLifetime = L" --lifetime 1800000";

struct TopWindow {
    DWORD pid;
    const wchar_t* className;
    HWND found;
};

HWND FindTop(DWORD pid, const wchar_t* className)
{
    TopWindow context = {pid, className, nullptr};
    EnumWindows(
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            TopWindow* c = reinterpret_cast<TopWindow*>(lParam);
            DWORD owner = 0;
            GetWindowThreadProcessId(hWnd, &owner);
            wchar_t name[64] = {};
            GetClassNameW(hWnd, name, 64);
            if (owner != c->pid || lstrcmpiW(name, c->className) != 0 || !IsWindowVisible(hWnd)) return TRUE;
            c->found = hWnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&context));
    return context.found;
}

LRESULT Ask(HWND hWnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(hWnd, msg, wParam, lParam, SMTO_NORMAL, 5000, &result)) return -1;
    return static_cast<LRESULT>(result);
}

// One running vaktogui; ended as at a log-off (which resumes what it lists) when it goes.
class Gui {
public:
    ~Gui() { End(); }
    bool Start()
    {
        if (!m_process.StartRaw(testsupport::Quote(testsupport::BinPath(L"vaktogui.exe")))) return false;
        for (int i = 0; i < 1000 && !Main(); ++i) Sleep(10);
        return Main() != nullptr;
    }
    void End()
    {
        HWND main = Main();
        if (!main) return;
        Ask(main, WM_QUERYENDSESSION);
        PostMessageW(main, WM_CLOSE, 0, 0);
        m_process.WaitExit(10000);
        m_process.Kill();
    }
    HWND Main() const { return m_process.Pid() ? FindTop(m_process.Pid(), L"vaktogui") : nullptr; }
    HWND Control(int id) const { return GetDlgItem(Main(), id); }
    int Rows() const { return static_cast<int>(Ask(Control(tarnel::gui::ID_LIST), LVM_GETITEMCOUNT)); }
    bool Idle() const { return IsWindowEnabled(Control(tarnel::gui::ID_STOP)) != 0; }
    bool Beside(HWND target) const
    {
        RECT a, b;
        return GetWindowRect(Main(), &a) && GetWindowRect(target, &b) && a.left == b.right && a.top == b.top;
    }
    bool Follow(HWND target) const
    {
        SetForegroundWindow(target);
        for (int i = 0; i < 1000; ++i, Sleep(5))
            if (Beside(target)) return true;
        return false;
    }
    // Posts a click and waits until the list has `rows` rows and the tool has ended; the time taken.
    double Press(int id, int rows) const
    {
        const double t0 = bench::NowMs();
        PostMessageW(Control(id), BM_CLICK, 0, 0);
        while (bench::NowMs() - t0 < 60000) {
            if (Rows() == rows && Idle()) return bench::NowMs() - t0;
            Sleep(1);
        }
        return -1;
    }
    testsupport::TargetProcess& Process() { return m_process; }

private:
    testsupport::TargetProcess m_process;
};

std::string ReadAll(const std::wstring& path)
{
    std::ifstream in(path.c_str());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One run of the mover: its moves per millisecond, and whether the GUI was beside it at the end.
bool RunMover(double* rate, bool* beside)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    static int run = 0;
    std::wstring output = std::wstring(temp) + L"bench_mover_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                          std::to_wstring(GetTickCount()) + L"_" + std::to_wstring(++run) + L".txt";
    double cpu = 0, wall = 0;
    DWORD code = 1;
    std::wstring line = testsupport::Quote(testsupport::BinPath(L"window_mover.exe")) + L" " + std::to_wstring(kMoves);
    bool ran = bench::RunMeasured(line, &cpu, &wall, &code, output);
    std::string text = ReadAll(output);
    DeleteFileW(output.c_str());
    int moves = 0, follows = 0;
    double ms = 0;
    if (!ran || code != 0 || sscanf(text.c_str(), "moves %d ms %lf beside %d", &moves, &ms, &follows) != 3 ||
        moves != kMoves || ms <= 0) {
        wprintf(L"  the mover failed: started %d, exit code %lu, output \"%hs\"\n", ran ? 1 : 0, code, text.c_str());
        return false;
    }
    *rate = moves / ms;
    *beside = follows == 1;
    return true;
}

// The hook alone, without vaktogui: the same DLL installed by a program that takes the reports
// and does nothing with them. What the system's hook calls cost is the floor vaktogui stands on.
class BareHook {
public:
    ~BareHook()
    {
        HWND wnd = FindWindowW(L"hook_notifier_wnd", nullptr);
        if (wnd) PostMessageW(wnd, WM_CLOSE, 0, 0);
        m_process.WaitExit(5000);
    }
    bool Start()
    {
        return m_process.StartRaw(testsupport::Quote(testsupport::BinPath(L"hook_notifier.exe")) +
                                  L" --title bench_bare_hook") &&
               [] {
                   for (int i = 0; i < 1000; ++i, Sleep(10))
                       if (FindWindowW(L"hook_notifier_wnd", L"bench_bare_hook")) return true;
                   return false;
               }();
    }

private:
    testsupport::TargetProcess m_process;
};

// The mover's rate in one arm: a first run that is not counted (the arm's programs are still
// settling after their start), then two that are; false when a run failed.
bool MoverRuns(int arm, std::vector<double>& rates, bool& followed)
{
    Gui gui;
    BareHook hook;
    if ((arm == 1 && !gui.Start()) || (arm == 2 && !hook.Start())) return false;
    bool ran = true;
    for (int run = 0; run < 3; ++run) {
        double rate = 0;
        bool beside = false;
        if (!RunMover(&rate, &beside)) {
            ran = false;
            continue;
        }
        if (run == 0) continue;
        rates.push_back(rate);
        if (arm == 1 && !beside) followed = false;
    }
    return ran;
}

void MeasureMover(bench::Verdicts& verdicts)
{
    std::vector<double> rates[3];  // without, with vaktogui, with the bare hook
    // Each vaktogui round's rate over the bare-hook round right after it: a host whose load drifts
    // moves both alike, where two medians taken apart would catch the drift in one arm only.
    std::vector<double> paired;
    bool allRan = true, allFollowed = true;
    for (int round = 0; round < kMoverRounds / 2; ++round) {
        std::vector<double> here[3];
        for (int arm = 0; arm < 3; ++arm) {
            if (!MoverRuns(arm, here[arm], allFollowed)) allRan = false;
            rates[arm].insert(rates[arm].end(), here[arm].begin(), here[arm].end());
        }
        const double bareHere = bench::Median(here[2]);
        if (!here[1].empty() && bareHere > 0) paired.push_back(bench::Median(here[1]) / bareHere);
    }
    verdicts.Check(L"mover: every run ended with its moves counted",
                   allRan && !rates[0].empty() && !rates[1].empty() && !rates[2].empty() &&
                       paired.size() == static_cast<size_t>(kMoverRounds / 2));
    verdicts.Check(L"mover: vaktogui followed the moved window", allFollowed);
    const double without = bench::Median(rates[0]), with = bench::Median(rates[1]), bare = bench::Median(rates[2]);
    wprintf(L"  window moved %d times: %.2f moves/ms with vaktogui following, %.2f with the bare hook, %.2f without\n",
            kMoves, with, bare, without);
    // A global hook costs every hooked program by itself (under Wine far more than on Windows): that
    // is the host's cost, shown without a target. vaktogui answers for what it adds on top.
    wprintf(L"  the bare hook alone / without: %.2fx (the host's cost of any global hook; no target)\n",
            without > 0 ? bare / without : 0.0);
    wprintf(L"  vaktogui following / without: %.2fx\n", without > 0 ? with / without : 0.0);
    const double ratio = bench::Median(paired);
    verdicts.Target(L"mover rate with vaktogui / with the bare hook", ratio, L"x", L"0.80 or more", ratio >= 0.8);
}

bool Frozen(const testsupport::TargetProcess& target) { return target.IsStill(400); }

void MeasurePress(bench::Verdicts& verdicts)
{
    testsupport::TargetProcess target;
    Gui gui;
    bool up = target.Start(L"--windows 1 --threads 100" + std::wstring(kLifetime)) && target.WaitReady() && gui.Start();
    HWND window = up ? FindTop(target.Pid(), L"vakto_target_wnd") : nullptr;
    up = up && window && gui.Follow(window);
    verdicts.Check(L"press: the helper and vaktogui started and vaktogui follows the helper", up);
    if (!up) return;
    std::vector<double> pressed, direct, paired;
    int notFrozen = 0, notResumed = 0;
    const std::wstring id = std::to_wstring(target.Pid());
    // Round 0 is not counted: the first vakto start after the other benchmarks is slow.
    for (int round = 0; round <= kPressRounds; ++round) {
        double press = -1, run = -1;
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0) {
                press = gui.Press(tarnel::gui::ID_STOP, 1);
                if (!Frozen(target)) ++notFrozen;
                gui.Press(tarnel::gui::ID_START, 0);
            } else {
                double cpu = 0, wall = 0;
                DWORD code = 1;
                bench::RunMeasured(testsupport::Quote(testsupport::BinPath(L"vakto.exe")) + L" /p " + id + L" /c stop",
                                   &cpu, &wall, &code);
                if (code == 0) run = wall;
                if (!Frozen(target)) ++notFrozen;
                testsupport::RunVakto(L"/p " + id + L" /c start");
            }
            if (!target.IsBeating()) ++notResumed;
        }
        if (round == 0) continue;
        if (press >= 0) pressed.push_back(press);
        if (run >= 0) direct.push_back(run);
        // A press over the direct run beside it: both met the same load.
        if (press >= 0 && run > 0) paired.push_back(press / run);
    }
    verdicts.Check(L"press: every stop froze the helper",
                   notFrozen == 0 && pressed.size() == kPressRounds && direct.size() == kPressRounds);
    verdicts.Check(L"press: every resume let it run again", notResumed == 0);
    const double ratio = bench::Median(paired);
    wprintf(L"  stop of a 100-thread helper: press %.1f ms, vakto run directly %.1f ms (medians)\n",
            bench::Median(pressed), bench::Median(direct));
    verdicts.Target(L"stop press / vakto /p ID /c stop", ratio, L"x", L"1.20 or less", ratio > 0 && ratio <= 1.2);
}

void MeasureClose(bench::Verdicts& verdicts)
{
    std::vector<testsupport::TargetProcess> helpers(kCloseRows);
    Gui gui;
    bool up = gui.Start();
    for (int i = 0; up && i < kCloseRows; ++i) {
        testsupport::TargetProcess& h = helpers[i];
        HWND window = nullptr;
        up = h.Start(L"--windows 1 --threads 1 --title bench_close_" + std::to_wstring(i) + kLifetime) &&
             h.WaitReady() && (window = FindTop(h.Pid(), L"vakto_target_wnd")) != nullptr &&
             SetWindowPos(window, nullptr, 20 + 30 * (i % 20), 20 + 25 * (i % 30), 0, 0,
                          SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE) &&
             gui.Follow(window) && gui.Press(tarnel::gui::ID_STOP, i + 1) >= 0;
    }
    verdicts.Check(L"close: 30 helpers listed as stopped", up && gui.Rows() == kCloseRows);
    if (!up) return;
    int frozen = 0;
    for (const testsupport::TargetProcess& h : helpers) frozen += Frozen(h) ? 1 : 0;
    verdicts.Check(L"close: all 30 frozen before the close", frozen == kCloseRows);
    PostMessageW(gui.Main(), WM_CLOSE, 0, 0);
    HWND box = nullptr;
    for (int i = 0; i < 1000 && !box; ++i, Sleep(10)) box = FindTop(gui.Process().Pid(), L"#32770");
    verdicts.Check(L"close: the question was asked", box != nullptr);
    if (!box) return;
    const double t0 = bench::NowMs();
    PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    bool ended = gui.Process().WaitExit(60000);
    const double ms = bench::NowMs() - t0;
    int running = 0;
    for (const testsupport::TargetProcess& h : helpers) running += h.IsBeating() ? 1 : 0;
    verdicts.Check(L"close: vaktogui ended and all 30 run again", ended && running == kCloseRows);
    wprintf(L"  close with %d listed processes: %.0f ms from OK to the end of vaktogui\n", kCloseRows, ms);
    verdicts.Target(L"close with 30 rows", ms, L"ms", L"5000 or less", ended && ms <= 5000);
}

}  // namespace

// With an argument (mover, press or close) only that part runs.
int wmain(int argc, wchar_t** argv)
{
    bench::Verdicts verdicts;
    setvbuf(stdout, nullptr, _IONBF, 0);
    wprintf(L"vaktogui as other programs feel it\n");
    const std::wstring only = argc > 1 ? argv[1] : L"";
    if (only.empty() || only == L"mover") MeasureMover(verdicts);
    if (only.empty() || only == L"press") MeasurePress(verdicts);
    if (only.empty() || only == L"close") MeasureClose(verdicts);
    return verdicts.ExitCode();
}
