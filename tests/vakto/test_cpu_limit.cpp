// The CPU limit (/c limit): its line (bad ones refused with the usage), its duty-cycle arithmetic,
// and vakto.exe limiting real helper processes: ending by /l and by Ctrl+C with every target
// running, a target that ends during the limit, a child born under /r joining, and the guard that
// thaws a target when vakto is killed in the middle of a limit.
#include <gtest/gtest.h>
#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/actions_support.h"
#include "tests/support/console_vakto_support.h"
#include "tests/support/harness.h"
#include "foundation/on_demand.h"
#include "vakto/command_line.h"
#include "vakto/cpu_limit_plan.h"
#include "vakto/limit_guard.h"
#include "vakto/revert_guard.h"

using namespace testsupport;
using namespace actionsupport;

namespace {

typedef std::vector<std::wstring> TextLines;

std::wstring Id(DWORD pid) { return std::to_wstring(pid); }

bool StartHelper(TargetProcess& t, const std::wstring& arguments) { return t.Start(arguments) && t.WaitReady(); }

int HighestSuspendCount(DWORD pid)
{
    int highest = 0;
    for (DWORD tid : ThreadIds(pid)) highest = (std::max)(highest, ThreadSuspendCount(tid));
    return highest;
}

// Bounded poll: some thread of the process is seen suspended.
bool SeenFrozen(DWORD pid, DWORD limitMs = 10000)
{
    const DWORD start = GetTickCount();
    do {
        if (HighestSuspendCount(pid) > 0) return true;
        Sleep(1);
    } while (GetTickCount() - start < limitMs);
    return false;
}

// Every thread runs freely: none has a suspend count (and there are threads to ask).
bool AllThreadsFree(DWORD pid)
{
    const std::vector<DWORD> tids = ThreadIds(pid);
    for (DWORD tid : tids)
        if (ThreadSuspendCount(tid) != 0) return false;
    return !tids.empty();
}

DWORD ExitCodeOf(HANDLE process)
{
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    return code;
}

// The first running child of `parent` (bounded poll); 0 when none appears.
DWORD WaitForChildOf(DWORD parent, DWORD limitMs)
{
    const DWORD start = GetTickCount();
    do {
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W pe = {};
        pe.dwSize = sizeof pe;
        DWORD child = 0;
        for (BOOL ok = Process32FirstW(snap, &pe); ok && !child; ok = Process32NextW(snap, &pe))
            if (pe.th32ParentProcessID == parent && pe.th32ProcessID != parent) child = pe.th32ProcessID;
        CloseHandle(snap);
        if (child) return child;
        Sleep(20);
    } while (GetTickCount() - start < limitMs);
    return 0;
}

std::wstring StartLine(DWORD pid) { return L"sucess! pid [" + Id(pid) + L"] limit ok"; }
std::wstring EndLine(DWORD pid) { return L"sucess! pid [" + Id(pid) + L"] limit end ok"; }

BOOL WINAPI SurviveConsoleEvents(DWORD) { return TRUE; }

// Wine 8 delivers only CTRL_C_EVENT, to every process on the console: vakto shares a console
// freshly allocated by this program (after the helpers were started), which survives the event.
void TakeFreshConsole()
{
    FreeConsole();
    AllocConsole();
    SetConsoleCtrlHandler(SurviveConsoleEvents, TRUE);
}

}  // namespace

// ---- The line and the arithmetic ----

// The slots a guard whose vakto died weighs for a thaw: each target the limit may have left frozen,
// once. Cases the fuzzing harness found: a table naming one copy in two slots resumed it twice,
// taking a suspension someone else held; a pseudo handle (-1, the guard itself) was resumed.
TEST(LimitGuardTable, EachCopyIsWeighedOnce)
{
    struct Slot {
        size_t index;
        LONG phase;
        LONG handle;
    };
    struct Case {
        const char* name;
        std::vector<Slot> slots;
        std::vector<S_SlotLeft> left;
        size_t bytes;  // of the table handed over; 0: a whole one
    };
    const HANDLE a = reinterpret_cast<HANDLE>(0x1C4), b = reinterpret_cast<HANDLE>(0x1C8);
    const HANDLE c2 = reinterpret_cast<HANDLE>(0x2A0), d = reinterpret_cast<HANDLE>(0x10);
    const Case cases[] = {
        {"each phase",
         {{0, PhaseFrozen, 0x1C4}, {1, PhaseRunning, 0x1C8}, {2, PhaseFreezing, 0x10}, {4095, PhaseThawing, 0x2A0}},
         {{a, PhaseFrozen}, {d, PhaseFreezing}, {c2, PhaseThawing}},
         0},
        {"one copy in two slots",
         {{3, PhaseFrozen, 0x1C4}, {9, PhaseThawing, 0x1C4}, {10, PhaseFrozen, 0x1C8}},
         {{a, PhaseFrozen}, {b, PhaseFrozen}},
         0},
        {"one copy running, then frozen", {{3, PhaseRunning, 0x1C4}, {9, PhaseFrozen, 0x1C4}}, {{a, PhaseFrozen}}, 0},
        {"pseudo handles, free slots, unknown phases",
         {{0, PhaseFrozen, -1}, {1, PhaseThawing, -2}, {2, PhaseFrozen, 0}, {3, 7, 0x10}, {4, -1, 0x1C8}},
         {},
         0},
        {"a table cut short", {{0, PhaseFrozen, 0x1C4}}, {}, kLimitSlotCount * sizeof(S_LimitSlot) - 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<S_LimitSlot> table(kLimitSlotCount);
        for (S_LimitSlot& slot : table) slot.phase = slot.handle = 0;
        for (const Slot& slot : c.slots) {
            table[slot.index].phase = slot.phase;
            table[slot.index].handle = slot.handle;
        }
        const size_t bytes = c.bytes ? c.bytes : table.size() * sizeof(S_LimitSlot);
        const std::vector<S_SlotLeft> left = FrozenSlotsIn(table.data(), bytes);
        ASSERT_EQ(c.left.size(), left.size());
        for (size_t i = 0; i < left.size(); ++i) {
            EXPECT_EQ(c.left[i].process, left[i].process) << i;
            EXPECT_EQ(c.left[i].phase, left[i].phase) << i;
        }
    }
}

TEST(CpuLimitPlan, ItemsAreReadAsWholeNumbersInTheirRanges)
{
    struct Case {
        const wchar_t* value;
        int expected;
        int cpu;
        int cycle;
        int hold;
    };
    const Case cases[] = {
        {L"cpu=30", LimitParsed, 30, kLimitDefaultCycleMs, HoldAlways},
        {L"CPU= 10 ,Cycle=10", LimitParsed, 10, 10, HoldAlways},
        {L"cpu=1", LimitParsed, 1, kLimitDefaultCycleMs, HoldAlways},
        {L"cpu=99,cycle=1000", LimitParsed, 99, 1000, HoldAlways},
        {L"cpu=007", LimitParsed, 7, kLimitDefaultCycleMs, HoldAlways},
        // Each phase of the cycle lasts 1 ms or more: below that the share is not held.
        {L"cpu=1,cycle=10", LimitPhaseTooShort, 0, 0, HoldAlways},
        {L"cpu=99,cycle=10", LimitPhaseTooShort, 0, 0, HoldAlways},
        {L"cpu=1,cycle=99", LimitPhaseTooShort, 0, 0, HoldAlways},
        {L"cpu=99,cycle=99", LimitPhaseTooShort, 0, 0, HoldAlways},
        {L"cpu=5,cycle=19", LimitPhaseTooShort, 0, 0, HoldAlways},
        {L"cpu=1,cycle=100", LimitParsed, 1, 100, HoldAlways},
        {L"cpu=99,cycle=100", LimitParsed, 99, 100, HoldAlways},
        {L"cpu=5,cycle=20", LimitParsed, 5, 20, HoldAlways},
        {L"cpu=90,cycle=10", LimitParsed, 90, 10, HoldAlways},
        // A key given twice is refused: which share was meant cannot be told.
        {L"cpu=20,cpu=40", LimitRepeatedItem, 0, 0, HoldAlways},
        {L"cpu=10,cpu=10", LimitRepeatedItem, 0, 0, HoldAlways},
        {L"cycle=50,cpu=30,CYCLE=60", LimitRepeatedItem, 0, 0, HoldAlways},
        // Empty items are no items, wherever they stand.
        {L"cpu=30,", LimitParsed, 30, kLimitDefaultCycleMs, HoldAlways},
        {L",cpu=30", LimitParsed, 30, kLimitDefaultCycleMs, HoldAlways},
        {L" , cpu=30,,cycle=40, ", LimitParsed, 30, 40, HoldAlways},
        {L",", LimitBadCpu, 0, 0, HoldAlways},
        {L"", LimitBadCpu, 0, 0, HoldAlways},
        {L"cycle=100", LimitBadCpu, 0, 0, HoldAlways},
        {L"cpu=0", LimitBadCpu, 0, 0, HoldAlways},
        {L"cpu=100", LimitBadCpu, 0, 0, HoldAlways},
        {L"cpu=2.5", LimitBadCpu, 0, 0, HoldAlways},
        {L"cpu=+5", LimitBadCpu, 0, 0, HoldAlways},
        {L"cpu=", LimitBadCpu, 0, 0, HoldAlways},
        {L"cpu", LimitBadCpu, 0, 0, HoldAlways},
        {L"cpu=99999999999999999999", LimitBadCpu, 0, 0, HoldAlways},
        {L"cpu=50,cycle=9", LimitBadCycle, 0, 0, HoldAlways},
        {L"cpu=50,cycle=1001", LimitBadCycle, 0, 0, HoldAlways},
        {L"cpu=50,cycle=fast", LimitBadCycle, 0, 0, HoldAlways},
        {L"cpu=50,speed=3", LimitUnknownItem, 0, 0, HoldAlways},
        // The hold items: a word without a value, once, and one of the two.
        {L"cpu=10,background", LimitParsed, 10, kLimitDefaultCycleMs, HoldInBackground},
        {L" Background ,cpu=10,cycle=40", LimitParsed, 10, 40, HoldInBackground},
        {L"minimized,cpu=5", LimitParsed, 5, kLimitDefaultCycleMs, HoldMinimized},
        {L",minimized,,cpu=5,", LimitParsed, 5, kLimitDefaultCycleMs, HoldMinimized},
        {L"cpu=5,minimized,minimized", LimitRepeatedItem, 0, 0, HoldAlways},
        {L"background,cpu=5,BACKGROUND", LimitRepeatedItem, 0, 0, HoldAlways},
        {L"background", LimitBadCpu, 0, 0, HoldAlways},
        {L"minimized,cycle=50", LimitBadCpu, 0, 0, HoldAlways},
        {L"cpu=5,background,minimized", LimitHoldBoth, 0, 0, HoldAlways},
        {L"minimized,cpu=5,background", LimitHoldBoth, 0, 0, HoldAlways},
        {L"cpu=5,background=1", LimitUnknownItem, 0, 0, HoldAlways},
        {L"cpu=5,foreground", LimitUnknownItem, 0, 0, HoldAlways},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.value));
        S_LimitSettings settings = {0, 0, false, 0, HoldAlways};
        EXPECT_EQ(c.expected, ParseLimitItems(tarnel::C_WString(c.value), settings));
        if (c.expected == LimitParsed) {
            EXPECT_EQ(c.cpu, settings.cpuPercent);
            EXPECT_EQ(c.cycle, settings.cycleMs);
            EXPECT_EQ(c.hold, settings.hold);
        }
    }
}

TEST(CpuLimitPlan, OnlyTheWordsBackgroundAndMinimizedAreHoldItems)
{
    struct Case {
        const wchar_t* value;
        bool expected;
    };
    const Case cases[] = {
        {L"background", true},
        {L"cpu=5,MINIMIZED", true},
        {L"csv, background ", true},
        {L"n=background", false},
        {L"backgrounds", false},
        {L"cpu=5,cycle=40", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.value));
        EXPECT_EQ(c.expected, NamesHoldItem(tarnel::C_WString(c.value)));
    }
}

TEST(CpuLimitPlan, RunPhaseAndTheNextCycle)
{
    EXPECT_EQ(25, RunPhaseTicks(100, 25));
    EXPECT_EQ(0, RunPhaseTicks(50, 1));  // rounded down: never more than the share
    EXPECT_EQ(495000, RunPhaseTicks(500000, 99));
    // On time or a little late: one period on, so lateness does not add up.
    EXPECT_EQ(1100, NextCycleStart(1000, 100, 1100));
    EXPECT_EQ(1100, NextCycleStart(1000, 100, 1199));
    // A whole period lost: start afresh now instead of running the lost cycles back to back.
    EXPECT_EQ(1200, NextCycleStart(1000, 100, 1200));
    EXPECT_EQ(5000, NextCycleStart(1000, 100, 5000));
}

// A limit's /l is its time, not a revert: after the line is read there is no revert run left.
TEST(CpuLimitPlan, TheTimeOfAnLimitIsTakenOverFromL)
{
    CommandOptions options;
    std::vector<std::wstring> args = {L"vakto", L"/p", L"12", L"/c", L"limit", L"/o", L"cpu=40", L"/l", L"2m"};
    std::vector<wchar_t*> argv;
    for (std::wstring& a : args) argv.push_back(&a[0]);
    ASSERT_EQ(ParseRun, ParseCommandLine(static_cast<int>(argv.size()), &argv[0], options));
    EXPECT_EQ(CmdLimit, options.command);
    EXPECT_EQ(0u, options.flags & OptRevert);
    EXPECT_TRUE(options.limit.timed);
    EXPECT_EQ(120, options.limit.seconds);
    EXPECT_EQ(40, options.limit.cpuPercent);
    EXPECT_EQ(HoldAlways, options.limit.hold);
}

TEST(CpuLimitPlan, OnlyTheLimitGuardsCallTakesASlotTable)
{
    const std::wstring limit = kLimitGuardArgument;
    struct Case {
        const char* name;
        std::vector<std::wstring> args;
        bool expected;
    };
    const Case cases[] = {
        {"a limit guard", {L"vakto", limit, L"1234", L"5678", L"12", L"16", L"20"}, true},
        {"no slot table", {L"vakto", limit, L"1234", L"5678", L"12", L"16"}, false},
        {"slot table 0", {L"vakto", limit, L"1234", L"5678", L"12", L"16", L"0"}, false},
        {"slot table not a number", {L"vakto", limit, L"1234", L"5678", L"12", L"16", L"2x"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const wchar_t*> argv;
        for (const std::wstring& a : c.args) argv.push_back(a.c_str());
        GuardCall call = {};
        EXPECT_EQ(c.expected, ParseGuardCall(static_cast<int>(argv.size()), &argv[0], call));
        if (c.expected) {
            EXPECT_EQ(20u, call.slots);
        }
    }
}

// What a limit's guard thaws after vakto died: a frozen target, and one whose freeze or thaw was
// in flight only when every thread is held (a target the limit does not hold has a running
// thread, whatever the program holds itself).
TEST(CpuLimitPlan, TheGuardThawsOnlyWhatTheLimitLeftFrozen)
{
    struct Case {
        const char* name;
        LONG phase;
        int suspended;
        int total;
        bool expected;
    };
    const Case cases[] = {
        {"running", PhaseRunning, 1, 3, false},
        {"frozen", PhaseFrozen, 3, 3, true},
        {"killed before the freeze took", PhaseFreezing, 1, 3, false},
        {"killed after the freeze took", PhaseFreezing, 3, 3, true},
        {"killed before the thaw took", PhaseThawing, 3, 3, true},
        {"killed after the thaw took", PhaseThawing, 1, 3, false},
        {"freeze in flight, counts unknown: err on a thaw", PhaseFreezing, -1, 0, true},
        {"thaw in flight, no thread listed: err on a thaw", PhaseThawing, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, ShouldThaw(c.phase, c.suspended, c.total));
    }
}

// Each is a bad command line: its line, then the usage, exit code 1, and the target untouched.
TEST(CpuLimitCli, BadLinesAreRefusedWithTheUsage)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--threads 1"));
    const std::wstring p = L"/p " + Id(t.Pid()) + L" /c limit ";
    const std::wstring cpu = L"/o cpu= must be a whole number from 1 to 99! [example] /o cpu=30";
    const std::wstring cycle = L"/o cycle= must be a whole number of ms from 10 to 1000! [example] /o cpu=30,cycle=100";
    const std::wstring both = L"/o background and minimized cannot be used together! [example] /o cpu=5,background";
    const std::wstring holdOnly =
        L"/o background and minimized go with limit only! [example] /c limit /o cpu=5,background";
    struct Case {
        std::wstring arguments;
        std::wstring message;
    };
    const Case cases[] = {
        {p, cpu},
        {p + L"/o cpu=0", cpu},
        {p + L"/o cpu=100", cpu},
        {p + L"/o cpu=half", cpu},
        {p + L"/o cpu=12.5", cpu},
        {p + L"/o cycle=100", cpu},
        {p + L"/o cpu=50,cycle=5", cycle},
        {p + L"/o cpu=50,cycle=2000", cycle},
        {p + L"/o cpu=50,nice=1", L"/o option is unknown for limit! [example] /o cpu=30,cycle=100"},
        {p + L"/o cpu=50 /l 10,stop", L"/l takes no command with limit! [example] /l 10m"},
        {L"/l 10,start /o cpu=50 " + p, L"/l takes no command with limit! [example] /l 10m"},
        {p + L"/o cpu=10,cpu=90", L"/o option is repeated for limit! [example] /o cpu=30,cycle=100"},
        {p + L"/o cycle=50,cpu=10,cycle=50", L"/o option is repeated for limit! [example] /o cpu=30,cycle=100"},
        {p + L"/o cpu=1,cycle=10",
         L"/o cycle= is too short for this cpu=! running and stopped parts need 1 ms each [example] /o "
         L"cpu=1,cycle=100"},
        {p + L"/o background", cpu},
        {p + L"/o minimized,cycle=40", cpu},
        {p + L"/o cpu=10,background,minimized", both},
        {L"/p " + Id(t.Pid()) + L" /o background", holdOnly},
        {L"/p " + Id(t.Pid()) + L" /c stop /o cpu=10,background /l 5", holdOnly},
        {L"/p " + Id(t.Pid()) + L" /c kill /o minimized", holdOnly},
        {L"/c list /o minimized", holdOnly},
        {L"/c port /o csv /o background", holdOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.arguments));
        RunResult r = RunVakto(c.arguments);
        EXPECT_EQ(1, r.Code());
        TextLines lines = Lines(r.Text());
        ASSERT_GT(lines.size(), 2u) << ToUtf8(r.Text());
        EXPECT_EQ(c.message, lines[0]);
        EXPECT_EQ(L"vakto version 1.04", lines[2]);
    }
    EXPECT_TRUE(AllThreadsFree(t.Pid()));
    EXPECT_TRUE(t.IsBeating());
}

// ---- Limits of real processes ----

// The limit freezes the target in its cycle, ends by its /l time with the target running, and
// dismisses its guard.
TEST(CpuLimitRun, EndsByItsTimeWithTheTargetRunning)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--threads 2"));
    ConsoleVakto vakto;
    ASSERT_TRUE(vakto.Start(L"/p " + Id(t.Pid()) + L" /c limit /o cpu=20,cycle=200 /l 2"));
    ASSERT_TRUE(vakto.WaitFor(StartLine(t.Pid()), 20000)) << ToUtf8(vakto.Text());
    HANDLE guard = OpenGuardOf(vakto.Pid());
    EXPECT_TRUE(SeenFrozen(t.Pid()));

    ASSERT_TRUE(vakto.WaitExit(30000)) << ToUtf8(vakto.Text());
    EXPECT_EQ(0, vakto.ExitCode());
    EXPECT_EQ((TextLines{StartLine(t.Pid()), EndLine(t.Pid())}), Lines(vakto.Text()));
    EXPECT_TRUE(AllThreadsFree(t.Pid()));
    EXPECT_TRUE(t.IsBeating());
    ASSERT_NE(nullptr, guard);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(guard, 5000));
    EXPECT_EQ(static_cast<DWORD>(GuardDismissed), ExitCodeOf(guard));
    CloseHandle(guard);
}

// Ctrl+C in the middle of a long cycle's frozen phase: the target is thawed at once, not at the
// cycle's end.
TEST(CpuLimitRun, CtrlCEndsTheLimitWithTheTargetRunning)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--threads 2"));
    TakeFreshConsole();
    ConsoleVakto vakto;
    ASSERT_TRUE(vakto.Start(L"/p " + Id(t.Pid()) + L" /c limit /o cpu=1,cycle=1000 /l 1h"));
    ASSERT_TRUE(vakto.WaitFor(StartLine(t.Pid()), 20000)) << ToUtf8(vakto.Text());
    ASSERT_TRUE(SeenFrozen(t.Pid()));

    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    ASSERT_TRUE(vakto.WaitExit(10000)) << ToUtf8(vakto.Text());
    EXPECT_EQ(0, vakto.ExitCode());
    EXPECT_EQ((TextLines{StartLine(t.Pid()), EndLine(t.Pid())}), Lines(vakto.Text()));
    EXPECT_TRUE(AllThreadsFree(t.Pid()));
    EXPECT_TRUE(t.IsBeating());
}

// The guard is ended during the limit: vakto says so once and goes on limiting; its end still
// leaves the target running.
TEST(CpuLimitRun, AGuardThatEndsDuringTheLimitIsToldOnce)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--threads 2"));
    TakeFreshConsole();
    ConsoleVakto vakto;
    ASSERT_TRUE(vakto.Start(L"/p " + Id(t.Pid()) + L" /c limit /o cpu=50,cycle=100 /l 1h"));
    ASSERT_TRUE(vakto.WaitFor(StartLine(t.Pid()), 20000)) << ToUtf8(vakto.Text());
    HANDLE guard = OpenGuardOf(vakto.Pid());
    ASSERT_NE(nullptr, guard);
    const DWORD guardPid = GetProcessId(guard);
    CloseHandle(guard);
    HANDLE end = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, guardPid);
    ASSERT_NE(nullptr, end);
    ASSERT_TRUE(TerminateProcess(end, 9));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(end, 5000));
    CloseHandle(end);

    const std::wstring notice =
        L"guard [" + Id(guardPid) + L"] has ended: should vakto be ended now, what it froze stays frozen";
    ASSERT_TRUE(vakto.WaitFor(notice, 10000)) << ToUtf8(vakto.Text());
    EXPECT_TRUE(SeenFrozen(t.Pid()));
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    ASSERT_TRUE(vakto.WaitExit(10000)) << ToUtf8(vakto.Text());
    EXPECT_EQ(0, vakto.ExitCode());
    EXPECT_EQ((TextLines{StartLine(t.Pid()), notice, EndLine(t.Pid())}), Lines(vakto.Text()));
    EXPECT_TRUE(AllThreadsFree(t.Pid()));
    EXPECT_TRUE(t.IsBeating());
}

// A target that ends is dropped without a line; with none left the limit ends by itself.
TEST(CpuLimitRun, ATargetThatEndsIsDroppedAndTheLimitEndsWithTheLast)
{
    // Both found by a window title of their own (/a), so both are limited and no other test's helper.
    const std::wstring title = L"cpu-limit-" + Id(GetCurrentProcessId());
    TargetProcess kept, ended;
    ASSERT_TRUE(StartHelper(kept, L"--threads 1 --windows 1 --title " + title));
    ASSERT_TRUE(StartHelper(ended, L"--threads 1 --windows 1 --title " + title));
    ConsoleVakto vakto;
    ASSERT_TRUE(vakto.Start(L"/w /n " + title + L" /a /c limit /o cpu=50,cycle=100 /l 1h"));
    const DWORD keptPid = kept.Pid(), endedPid = ended.Pid();
    ASSERT_TRUE(vakto.WaitFor(StartLine(endedPid), 20000)) << ToUtf8(vakto.Text());
    ASSERT_TRUE(vakto.WaitFor(StartLine(keptPid), 20000)) << ToUtf8(vakto.Text());
    ended.Kill();
    // Still limiting the other one.
    EXPECT_TRUE(SeenFrozen(keptPid));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(kept.Handle(), 0));
    kept.Kill();
    ASSERT_TRUE(vakto.WaitExit(10000)) << ToUtf8(vakto.Text());
    EXPECT_EQ(0, vakto.ExitCode());
    // The start lines in the order found, and no end line for either.
    const TextLines lines = Lines(vakto.Text());
    ASSERT_EQ(2u, lines.size()) << ToUtf8(vakto.Text());
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), StartLine(keptPid))) << ToUtf8(vakto.Text());
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), StartLine(endedPid))) << ToUtf8(vakto.Text());
}

// With /r, a child the target starts during the limit joins it, and is left running at the end.
TEST(CpuLimitRun, AChildBornUnderTheTreeLimitJoinsIt)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--threads 1 --child-on-event"));
    TakeFreshConsole();
    ConsoleVakto vakto;
    ASSERT_TRUE(vakto.Start(L"/p " + Id(t.Pid()) + L" /r /c limit /o cpu=50,cycle=100 /l 1h"));
    ASSERT_TRUE(vakto.WaitFor(StartLine(t.Pid()), 20000)) << ToUtf8(vakto.Text());

    HANDLE born = OpenEventW(EVENT_MODIFY_STATE, FALSE, (L"vakto_target_child_" + Id(t.Pid())).c_str());
    ASSERT_NE(nullptr, born);
    SetEvent(born);
    CloseHandle(born);
    const DWORD child = WaitForChildOf(t.Pid(), 20000);
    ASSERT_NE(0u, child);
    HANDLE childProcess = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, child);
    EXPECT_TRUE(vakto.WaitFor(StartLine(child), 20000)) << ToUtf8(vakto.Text());
    EXPECT_TRUE(SeenFrozen(child));

    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    ASSERT_TRUE(vakto.WaitExit(10000)) << ToUtf8(vakto.Text());
    EXPECT_EQ(0, vakto.ExitCode());
    const TextLines lines = Lines(vakto.Text());
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), EndLine(child))) << ToUtf8(vakto.Text());
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), EndLine(t.Pid()))) << ToUtf8(vakto.Text());
    EXPECT_TRUE(AllThreadsFree(child));
    EXPECT_TRUE(AllThreadsFree(t.Pid()));
    if (childProcess) {
        TerminateProcess(childProcess, 0);
        CloseHandle(childProcess);
    }
}

// vakto killed (no console event, no clean-up) while its target is frozen: the guard thaws it.
TEST(CpuLimitRun, KillingVaktoMidLimitLeavesTheTargetRunning)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--threads 2"));
    ConsoleVakto vakto;
    // Frozen 99% of each second: the kill lands in a frozen phase.
    ASSERT_TRUE(vakto.Start(L"/p " + Id(t.Pid()) + L" /c limit /o cpu=1,cycle=1000 /l 1h"));
    ASSERT_TRUE(vakto.WaitFor(StartLine(t.Pid()), 20000)) << ToUtf8(vakto.Text());
    HANDLE guard = OpenGuardOf(vakto.Pid());
    ASSERT_NE(nullptr, guard);
    ASSERT_TRUE(SeenFrozen(t.Pid()));

    ASSERT_TRUE(vakto.Terminate());
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(guard, 5000));
    EXPECT_EQ(static_cast<DWORD>(GuardResumed), ExitCodeOf(guard));
    CloseHandle(guard);
    EXPECT_TRUE(AllThreadsFree(t.Pid()));
    EXPECT_TRUE(t.IsBeating());
}

// The guard's act on a real target whose vakto died with a freeze or a thaw in flight (the word
// set, the system call taken or not): it thaws the target only when the limit's freeze holds it,
// so the thread the program holds 50 times keeps its 50 and no thread is left frozen.
TEST(CpuLimitRun, TheGuardTellsAFreezeOrThawInFlightByTheTargetsThreads)
{
    const int kParked = 50;
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--threads 1 --parked-count 50"));
    HANDLE target = OpenProcess(PROCESS_SUSPEND_RESUME | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, t.Pid());
    ASSERT_NE(nullptr, target);
    struct Case {
        const char* name;
        E_LimitPhase phase;
        bool frozen;  // whether the limit's freeze holds the target at vakto's death
    };
    const Case cases[] = {
        {"died before its freeze took", PhaseFreezing, false}, {"died after its freeze took", PhaseFreezing, true},
        {"died before its thaw took", PhaseThawing, true},     {"died after its thaw took", PhaseThawing, false},
        {"died in the frozen phase", PhaseFrozen, true},       {"died in the running phase", PhaseRunning, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        C_LimitSlots slots;
        ASSERT_TRUE(slots.Create());
        // This program stands in for the guard: the copy lands in its own table.
        const size_t slot = slots.Add(target, GetCurrentProcess());
        ASSERT_NE(kNoLimitSlot, slot);
        slots.Mark(slot, c.phase);
        if (c.frozen) ASSERT_GE(tarnel::common::tarnel_NtSuspendProcess(target), 0);
        ResumeFrozenSlots(slots.Mapping());
        EXPECT_EQ(kParked, ThreadSuspendCount(t.ParkedThread()));
        for (DWORD tid : ThreadIds(t.Pid()))
            if (tid != t.ParkedThread()) EXPECT_EQ(0, ThreadSuspendCount(tid)) << tid;
        slots.Remove(slot, GetCurrentProcess());
    }
    CloseHandle(target);
    EXPECT_TRUE(t.IsBeating());
}

// The guard's act on a table that names one copy in two frozen slots and the guard's own process
// (-1): the target is thawed once, so the thread its program holds 50 times keeps its 50, and a
// thread of the guard that waits suspended stays so.
TEST(CpuLimitRun, TheGuardThawsACopyNamedTwiceOnceAndNeverItself)
{
    const int kParked = 50;
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--threads 1 --parked-count 50"));
    tarnel::C_Handle target(OpenProcess(PROCESS_SUSPEND_RESUME | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, t.Pid()));
    ASSERT_TRUE(target.IsValid());
    tarnel::C_Handle waiting(CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, CREATE_SUSPENDED, nullptr));
    ASSERT_TRUE(waiting.IsValid());
    const DWORD tableBytes = static_cast<DWORD>(kLimitSlotCount * sizeof(S_LimitSlot));
    tarnel::C_Handle mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, tableBytes, nullptr));
    ASSERT_TRUE(mapping.IsValid());
    S_LimitSlot* slots = static_cast<S_LimitSlot*>(MapViewOfFile(mapping.Get(), FILE_MAP_WRITE, 0, 0, tableBytes));
    ASSERT_NE(nullptr, slots);
    const LONG copy = static_cast<LONG>(reinterpret_cast<LONG_PTR>(target.Get()));
    slots[0].phase = PhaseFrozen, slots[0].handle = copy;
    slots[1].phase = PhaseFrozen, slots[1].handle = -1;
    slots[7].phase = PhaseFrozen, slots[7].handle = copy;
    UnmapViewOfFile(slots);
    ASSERT_GE(tarnel::common::tarnel_NtSuspendProcess(target.Get()), 0);

    EXPECT_EQ(1, ResumeFrozenSlots(mapping.Get()));
    EXPECT_EQ(kParked, ThreadSuspendCount(t.ParkedThread()));
    for (DWORD tid : ThreadIds(t.Pid()))
        if (tid != t.ParkedThread()) EXPECT_EQ(0, ThreadSuspendCount(tid)) << tid;
    EXPECT_EQ(1, ThreadSuspendCount(GetThreadId(waiting.Get())));
    ResumeThread(waiting.Get());
    WaitForSingleObject(waiting.Get(), 10000);
    EXPECT_TRUE(t.IsBeating());
}
