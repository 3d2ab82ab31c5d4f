// Process actions: restart planning, console-window test, summary lines, and stop, start, kill and
// reboot of real helper processes through ActOnTargets.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/helpers/vakto_target_shared.h"
#include "tests/support/actions_support.h"
#include "tests/support/harness.h"
#include "vakto/actions.h"
#include "vakto/target_walk.h"
#include "vakto/command_line.h"
#include "vakto/remote_params.h"
#include "vakto/revert_wait.h"
#include "vakto/target_search.h"

using namespace testsupport;
using namespace actionsupport;
using tarnel::C_WString;

namespace {

// Console output of a run split into lines; tests compare the whole list, so both the order and
// the number of lines count.
typedef std::vector<std::wstring> TextLines;

// An id no process has: opening it fails and the thread snapshot holds none of its threads.
const DWORD kNoSuchPid = 0x7FFFFFF0;

// Decimal text of an id, as it appears between the brackets of "pid [...]" and "process [...]"
// lines.
std::wstring Id(DWORD pid) { return std::to_wstring(pid); }

// An entry as a search would report it: the process id, the middle field left 0, and an optional
// window.
IdPair Target(DWORD pid, HWND hwnd = nullptr)
{
    IdPair p = {pid, 0, hwnd};
    return p;
}

// `result` is what ActOnTargets returned; `lines` is everything it printed while it ran.
struct ActRun {
    int result;
    TextLines lines;
};

// Waits for the helper to report ready, then polls every 10 ms, at most 500 times (about 5 s),
// until it runs `workers` threads. With `workers` 0 the loop never runs and only the ready check
// decides.
bool StartHelper(TargetProcess& t, const std::wstring& arguments, LONG workers = 0)
{
    if (!t.Start(arguments) || !t.WaitReady()) return false;
    for (int i = 0; i < 500 && t.Threads() < workers; ++i) Sleep(10);
    return t.Threads() >= workers;
}

// An empty list is false, so a thread snapshot that found no threads cannot pass as "all suspended
// once" or "all running".
bool AllEqual(const std::vector<int>& counts, int value)
{
    if (counts.empty()) return false;
    for (int c : counts)
        if (c != value) return false;
    return true;
}

// Same rule as AllEqual: an empty list fails, so a missing snapshot is never taken for success.
bool NoneBelow(const std::vector<int>& counts, int value)
{
    if (counts.empty()) return false;
    for (int c : counts)
        if (c < value) return false;
    return true;
}

// Used only in failure messages; each count is followed by a blank, so {1, 2} gives "1 2 ".
std::wstring Join(const std::vector<int>& counts)
{
    std::wstring s;
    for (int c : counts) s += std::to_wstring(c) + L" ";
    return s;
}

// Each test's runs find the targets it sets, and see its own cancel flag.
class ActionsFixture : public ::testing::Test {
protected:
    // Runs after every TEST_F, including one that returned early from a failed ASSERT, so helpers
    // still running are ended there too.
    void TearDown() override
    {
        // Restarted processes are children of this program; none may outlive the test.
        EndChildProcesses();
    }
    // What the search of each later run found.
    void SetTargets(const std::vector<IdPair>& targets) { m_targets = targets; }
    // The walk of one run of `command` over the targets set.
    ActRun Act(CommandCode command, unsigned flags)
    {
        // Builds a fresh context for every call, so each run starts from an empty found list
        // holding exactly the targets set, in the order given. The result is assigned inside the
        // captured lambda, so it is set before the captured text is split into lines.
        CommandOptions options;
        options.command = command;
        options.flags = flags;
        C_RunContext context(options, &m_cancel);
        for (const IdPair& t : m_targets) context.Found().Append(t);
        ActRun run = {0, TextLines()};
        run.lines = Lines(CaptureConsoleText([&] { run.result = ActOnTargets(context); }));
        return run;
    }

    // Replaced whole by each SetTargets call; Act only reads it.
    std::vector<IdPair> m_targets;
    // Handed to every run's context by address; a test that sets it to 1 before Act makes the run
    // see a pending cancel.
    volatile LONG m_cancel = 0;
};

}  // namespace

// ---- Restart planning ----

TEST(ActionsRestartPlan, SplitsTheFirstTokenOff)
{
    // The cases cover a quoted path, a bare name, a quote that is never closed (it gets one),
    // blanks between and after the arguments, and an unquoted path with a blank, which is split at
    // its first blank.
    const struct {
        const wchar_t* line;
        const wchar_t* executable;
        const wchar_t* arguments;
    } cases[] = {
        {L"\"C:\\Program Files\\App\\app.exe\" -x", L"\"C:\\Program Files\\App\\app.exe\"", L"-x"},
        {L"explorer", L"explorer", L""},
        {L"\"C:\\a b\\x.exe", L"\"C:\\a b\\x.exe\"", L""},
        {L"app.exe   one  two \t", L"app.exe", L"one  two"},
        {L"\"D:\\x y\\app.exe\" \"q r\" s", L"\"D:\\x y\\app.exe\"", L"\"q r\" s"},
        {L"C:\\Program Files\\App\\app.exe -x", L"C:\\Program", L"Files\\App\\app.exe -x"},
    };
    // SCOPED_TRACE names the input line in any failure, since the cases share one loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.line));
        C_WString executable, arguments;
        SplitCommandLine(C_WString(c.line), executable, arguments);
        EXPECT_STREQ(c.executable, executable.GetString());
        EXPECT_STREQ(c.arguments, arguments.GetString());
    }
}

// Real files in a folder of their own: "app.exe" in "bin", "tool.exe" in "with space", and the
// process's current directory "work".
TEST(ActionsRestartPlan, FindsTheProgramBeforeAnythingIsEndedAndKeepsTheLineVerbatim)
{
    // A folder of its own per test, so the files created below cannot collide with another test's.
    TempFolder folder(L"restart_plan");
    const std::wstring root = folder.Path();
    const std::wstring bin = root + L"\\bin", spaced = root + L"\\with space", work = root + L"\\work";
    // "bin" holds a program named by full path, "with space" one whose path needs quotes, and
    // "work" serves as the process's current directory.
    for (const std::wstring& d : {bin, spaced, work}) ASSERT_TRUE(CreateDirectoryW(d.c_str(), nullptr));
    // Empty files are enough: the plan only has to find them, nothing is started.
    for (const std::wstring& f : {bin + L"\\app.exe", spaced + L"\\tool.exe", work + L"\\local.exe"}) {
        HANDLE h = CreateFileW(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        CloseHandle(h);
    }
    const std::wstring image = spaced + L"\\tool.exe";
    // This folder is never created, so it is a current directory that no longer exists.
    const std::wstring gone = root + L"\\gone";
    // `found` is the expected result of PlanRestart. `application` and `planDirectory` are checked
    // only when it is 1. For "current directory gone" the plan falls back to the image's folder,
    // with a trailing backslash.
    const struct {
        const char* name;
        std::wstring line, directory, image;
        int found;
        std::wstring application, planDirectory;
    } cases[] = {
        {"full path", bin + L"\\app.exe -x \"two words\" 日本語", work, image, 1, bin + L"\\app.exe", work},
        {"quoted path", Quote(image) + L" -y", work, L"", 1, image, work},
        {"relative to the process's directory", L"local.exe rel", work, L"", 1, work + L"\\local.exe", work},
        {"no extension", L"local rel", work, L"", 1, work + L"\\local.exe", work},
        {"unquoted path with a blank: the image", image + L" -x", work, image, 1, image, work},
        {"bare name from the search path: the image", L"tool.exe", work, image, 1, image, work},
        {"current directory gone: the program's", L"local.exe", gone, image, 1, image, spaced + L"\\"},
        {"nothing to start", L"missing.exe -q", work, L"", 0, L"", L""},
        {"image gone too", L"missing.exe", work, root + L"\\moved.exe", 0, L"", L""},
    };
    // The command line is checked even when nothing is found: the plan keeps it unchanged either
    // way.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RestartPlan plan;
        EXPECT_EQ(c.found, PlanRestart(C_WString(c.line.c_str()), C_WString(c.directory.c_str()),
                                       C_WString(c.image.c_str()), plan));
        EXPECT_EQ(c.line, std::wstring(plan.commandLine.GetString()));
        if (!c.found) continue;
        // Case-insensitive, as Windows paths are, so a path that comes back in a different case
        // still matches.
        EXPECT_EQ(0, lstrcmpiW(c.application.c_str(), plan.application.GetString()))
            << ToUtf8(plan.application.GetString());
        EXPECT_EQ(0, lstrcmpiW(c.planDirectory.c_str(), plan.directory.GetString()))
            << ToUtf8(plan.directory.GetString());
    }
}

// ---- Console window test ----

namespace {

// A window procedure that leaves every message to the default handling; the windows below only
// need to exist.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProcW(hwnd, msg, wp, lp); }

// RegisterClassW's result is not checked; whether the class exists is settled by CreateWindowExW,
// which fails without it. HWND_MESSAGE makes a message-only window, so nothing is shown on screen.
HWND MakeWindowOfClass(const wchar_t* className)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    RegisterClassW(&wc);
    return CreateWindowExW(0, className, L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

}  // namespace

TEST(ActionsConsoleWindow, OnlyTheExactClassNameCounts)
{
    // A null window is never a console window.
    EXPECT_FALSE(IsConsoleWindow(nullptr));
    // Only the exact name counts: one letter more at either end, or one fewer, is not a console.
    const struct {
        const wchar_t* className;
        bool console;
    } cases[] = {
        {L"ConsoleWindowClass", true},
        {L"ConsoleWindowClassX", false},
        {L"ConsoleWindowClas", false},
        {L"XConsoleWindowClass", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ToUtf8(c.className));
        HWND w = MakeWindowOfClass(c.className);
        ASSERT_NE(nullptr, w);
        EXPECT_EQ(c.console, IsConsoleWindow(w));
        // Each window is destroyed at once, so none outlives its case.
        DestroyWindow(w);
    }
}

// ---- Summary ----

TEST(ActionsSummary, LinesForRecordsWithoutFailuresInAscendingIdOrder)
{
    // Records are inserted out of order to show that lines come out by ascending id. 4000000000 is
    // above the largest int, so it shows the id is printed unsigned. id 7 has one failure and gets
    // no line. id 4000000000 has all-zero counts and still gets one.
    ActionTable table;
    table[300] = ActionTally{4, 0};
    table[20] = ActionTally{1, 0};
    table[7] = ActionTally{2, 1};
    table[4000000000u] = ActionTally{0, 0};
    const struct {
        CommandCode command;
        TextLines lines;
    } cases[] = {
        {CmdStop,
         {L"sucess! pid [20] suspend ok", L"sucess! pid [300] suspend ok", L"sucess! pid [4000000000] suspend ok"}},
        {CmdStart,
         {L"sucess! pid [20] resume ok", L"sucess! pid [300] resume ok", L"sucess! pid [4000000000] resume ok"}},
        {CmdKill, {L"sucess! pid [20] kill ok", L"sucess! pid [300] kill ok", L"sucess! pid [4000000000] kill ok"}},
        {CmdReboot, {}},
        {CmdList, {}},
    };
    // CmdReboot and CmdList expect no lines: only stop, start and kill have a summary line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(c.lines, Lines(CaptureConsoleText([&] { PrintSummary(table, RowOf(c.command)); })));
    }
}

TEST(ActionsSummary, AForgottenProcessLeavesNeitherLineNorFailures)
{
    // Forgetting 30 takes its 2 failures off the running total: 2 - 2 = 0.
    ActionTable table;
    table[20] = ActionTally{3, 0};
    table[30] = ActionTally{5, 2};
    int failures = 2;
    ForgetProcess(table, 30, failures);
    EXPECT_EQ(0, failures);
    ForgetProcess(table, 20, failures);
    // Forgetting id 20, which has no failures, removes its record, so the table ends empty and
    // nothing is printed.
    ForgetProcess(table, 40, failures);  // never met: nothing changes
    EXPECT_EQ(0, failures);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(TextLines{}, Lines(CaptureConsoleText([&] { PrintSummary(table, RowOf(CmdStop)); })));
}

// A process whose threads could not be listed was neither stopped nor started: it counts one
// failure and loses its success line, and the walk goes on as after an act. (A thread list fails
// only when the system's thread snapshot does, which cannot be brought about here.)
TEST(ActionsSummary, AProcessWhoseThreadsCannotBeListedCountsOneFailure)
{
    // id 20 starts with no failures; 30 already has one, matching `failures` = 1.
    ActionTable table;
    table[20] = ActionTally{3, 0};
    table[30] = ActionTally{2, 1};
    int failures = 1;
    // Turns 20 into a failed record: the total goes from 1 to 2.
    EXPECT_EQ(EntryFailed, FailUnlisted(20, table, failures));
    // An id with no record gets a new one holding one failure: the total goes from 2 to 3.
    EXPECT_EQ(EntryFailed, FailUnlisted(40, table, failures));
    EXPECT_EQ(3, failures);
    EXPECT_EQ(1, table[40].failureCount);
    // All three records now carry failures, so the summary prints nothing.
    EXPECT_EQ(TextLines{}, Lines(CaptureConsoleText([&] { PrintSummary(table, RowOf(CmdStop)); })));
}

// ---- Stop and start ----

class ActionsStopStart : public ActionsFixture {};

namespace {

// A watchdog_target.exe whose heartbeat has begun.
bool StartWatchdogHelper(TargetProcess& t, const std::wstring& arguments)
{
    // The 60-second lifetime keeps the helper alive through the longest case. The heartbeat check
    // means a stop is tested only on a helper whose threads are already running.
    return t.Start(arguments + L" --lifetime 60000", RunOptions(), L"watchdog_target.exe") && t.WaitReady() &&
           t.IsBeating();
}

// compare returns nonzero when `text` is shorter than `head`, so a short line fails too.
bool StartsWith(const std::wstring& text, const std::wstring& head) { return text.compare(0, head.size(), head) == 0; }

}  // namespace

// Watchdog threads resume their siblings (and each other) whenever they find them suspended. A
// stop either holds the whole process still or says that it could not.
TEST_F(ActionsStopStart, AStopThatReportsSuccessHoldsAgainstWatchdogs)
{
    // Only the single watchdog met last must be held. With "--first" as well, or with workers, the
    // stop may report failure, and then the test checks how the failure is reported.
    const struct {
        const wchar_t* arguments;
        bool mustHold;  // a single watchdog met last is caught by the check pass
    } cases[] = {
        {L"--last --idle 20", true},
        {L"--first --last --idle 20", false},
        {L"--first --last --workers 6", false},
    };
    for (const auto& c : cases) {
        // Five rounds per case, since the race between the watchdogs and the walk differs from run
        // to run.
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(ToUtf8(c.arguments) + " round " + std::to_string(round));
            TargetProcess t;
            ASSERT_TRUE(StartWatchdogHelper(t, c.arguments));
            SetTargets({Target(t.Pid())});

            ActRun stop = Act(CmdStop, 0);
            if (stop.result == 0) {
                // A stop that claims success must have left the process still for the whole 300
                // given to IsStill.
                EXPECT_EQ(TextLines{L"sucess! pid [" + Id(t.Pid()) + L"] suspend ok"}, stop.lines);
                EXPECT_TRUE(t.IsStill(300));
            } else {
                EXPECT_FALSE(c.mustHold) << ToUtf8(stop.lines.empty() ? L"" : stop.lines[0]);
                // One line per thread that would not stay stopped, and no success line.
                ASSERT_EQ(static_cast<size_t>(stop.result), stop.lines.size());
                for (const auto& line : stop.lines) {
                    EXPECT_TRUE(StartsWith(line, L"thread [")) << ToUtf8(line);
                    EXPECT_TRUE(line.find(L"] will not stay stopped!") != std::wstring::npos) << ToUtf8(line);
                }
            }
            // A start brings it back whatever the stop managed.
            ActRun start = Act(CmdStart, 0);
            // Every round ends with a start, so the next round begins from a process with all
            // suspend counts at 0.
            EXPECT_EQ(0, start.result);
            EXPECT_EQ(TextLines{L"sucess! pid [" + Id(t.Pid()) + L"] resume ok"}, start.lines);
            EXPECT_TRUE(t.IsBeating());
            EXPECT_TRUE(AllEqual(SuspendCounts(t.Pid()), 0));
        }
    }
}

// The process ends in the middle of the stop: the test ends it as soon as the walk has suspended
// its first thread, while 500 idle threads still lie before the walk. The stop met live threads,
// yet the process was never stopped.
TEST_F(ActionsStopStart, ATargetEndedDuringTheStopGetsNoSuccessLine)
{
    // The race with the ender thread varies, so three rounds are run.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TargetProcess t;
        // 500 idle threads give the ender time to act while the walk is still under way.
        ASSERT_TRUE(StartHelper(t, L"--threads 1 --idle-threads 500", 1));
        SetTargets({Target(t.Pid())});
        // Listed before the stop, so the ender watches a thread the walk will reach.
        const std::vector<DWORD> tids = ThreadIds(t.Pid());
        ASSERT_FALSE(tids.empty());

        std::atomic<bool> stopOver(false);
        // Spins until it sees the first listed thread suspended, then ends the process with code
        // 3. The distinct code shows below that the end came from here. If the stop finishes
        // first, `stopOver` ends the loop, and the WaitExit assert below then fails.
        std::thread ender([&] {
            while (!stopOver)
                if (ThreadSuspendCount(tids[0]) > 0) {
                    TerminateProcess(t.Handle(), 3);
                    return;
                }
        });
        ActRun stop = Act(CmdStop, 0);
        stopOver = true;
        ender.join();
        ASSERT_TRUE(t.WaitExit(5000)) << "the helper did not end during the stop";
        EXPECT_EQ(3u, t.ExitCode());
        // Ending mid-stop is no failure, yet the process earns no success line.
        EXPECT_EQ(0, stop.result);
        EXPECT_EQ(TextLines{}, stop.lines);
    }
}

TEST_F(ActionsStopStart, StopFreezesEveryThreadAndStartRunsThemAgain)
{
    TargetProcess t;
    // Three workers, so with the main thread at least four threads are counted below.
    ASSERT_TRUE(StartHelper(t, L"--threads 3", 3));
    SetTargets({Target(t.Pid())});

    ActRun stop = Act(CmdStop, 0);
    EXPECT_EQ(0, stop.result);
    EXPECT_EQ(TextLines{L"sucess! pid [" + Id(t.Pid()) + L"] suspend ok"}, stop.lines);
    std::vector<int> counts = SuspendCounts(t.Pid());
    EXPECT_GE(counts.size(), 4u);
    // Each thread is suspended exactly once by a single stop.
    EXPECT_TRUE(AllEqual(counts, 1)) << ToUtf8(Join(counts));
    EXPECT_TRUE(t.IsStill());

    ActRun start = Act(CmdStart, 0);
    EXPECT_EQ(0, start.result);
    EXPECT_EQ(TextLines{L"sucess! pid [" + Id(t.Pid()) + L"] resume ok"}, start.lines);
    counts = SuspendCounts(t.Pid());
    // One start brings every count back to 0.
    EXPECT_TRUE(AllEqual(counts, 0)) << ToUtf8(Join(counts));
    EXPECT_TRUE(t.IsBeating());
}

TEST_F(ActionsStopStart, EveryEntryActedOnSuspendsAgainAndOneStartUndoesAll)
{
    // Without OptAll only the first entry is acted on, so two entries still give a count of 1.
    // With OptAll each entry of the same process suspends again, so the count equals the number of
    // entries. The summary still shows one line per process.
    const struct {
        int entries;
        unsigned flags;
        int suspendCount;
    } cases[] = {
        {2, 0, 1},
        {2, OptAll, 2},
        {3, OptAll, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries, flags " + std::to_string(c.flags));
        TargetProcess t;
        ASSERT_TRUE(StartHelper(t, L"--threads 2", 2));
        // `entries` copies of one target, as a search that met the same process several times
        // would report it.
        SetTargets(std::vector<IdPair>(static_cast<size_t>(c.entries), Target(t.Pid())));

        ActRun stop = Act(CmdStop, c.flags);
        EXPECT_EQ(0, stop.result);
        EXPECT_EQ(TextLines{L"sucess! pid [" + Id(t.Pid()) + L"] suspend ok"}, stop.lines);
        std::vector<int> counts = SuspendCounts(t.Pid());
        EXPECT_TRUE(AllEqual(counts, c.suspendCount)) << ToUtf8(Join(counts));

        // A single start, without /a, on one entry.
        SetTargets({Target(t.Pid())});
        ActRun start = Act(CmdStart, 0);
        EXPECT_EQ(0, start.result);
        EXPECT_EQ(TextLines{L"sucess! pid [" + Id(t.Pid()) + L"] resume ok"}, start.lines);
        counts = SuspendCounts(t.Pid());
        EXPECT_TRUE(AllEqual(counts, 0)) << ToUtf8(Join(counts));
        EXPECT_TRUE(t.IsBeating());
    }
}

TEST_F(ActionsStopStart, StopHoldsWhileTheTargetKeepsCreatingThreads)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TargetProcess t;
        // The helper keeps creating threads up to 450. The stop begins once 20 exist, so it meets
        // threads being created during the walk.
        ASSERT_TRUE(StartHelper(t, L"--spawn 450", 20));
        SetTargets({Target(t.Pid())});

        ActRun stop = Act(CmdStop, 0);
        EXPECT_EQ(0, stop.result);
        EXPECT_EQ(TextLines{L"sucess! pid [" + Id(t.Pid()) + L"] suspend ok"}, stop.lines);
        LONG workers = t.Threads();
        // If spawning had finished, the stop would not have raced thread creation, and the round
        // would prove nothing.
        EXPECT_LT(workers, 450) << "the helper finished spawning before the stop";
        EXPECT_TRUE(t.IsStill(300));
        // An unchanged thread count after the wait shows that no new thread was made while the
        // process was stopped.
        EXPECT_EQ(workers, t.Threads());
        // A thread caught inside CreateThread may carry its creator's start-up suspension too.
        std::vector<int> counts = SuspendCounts(t.Pid());
        // At least 1, not exactly 1, for the reason given above.
        EXPECT_TRUE(NoneBelow(counts, 1)) << ToUtf8(Join(counts));
    }
}

// Threads that end between the thread list and the action are gone, not failures: a target
// that churns short-lived threads is stopped cleanly every time.
TEST_F(ActionsStopStart, ThreadsThatEndMeanwhileAreNeitherReportedNorCounted)
{
    TargetProcess t;
    // "--churn" keeps short-lived threads starting and ending around the two workers.
    ASSERT_TRUE(StartHelper(t, L"--churn --threads 2", 2));
    SetTargets({Target(t.Pid())});
    // The same process is stopped and started ten times, since each walk meets a different set of
    // threads.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ActRun stop = Act(CmdStop, 0);
        EXPECT_EQ(0, stop.result);
        EXPECT_EQ(TextLines{L"sucess! pid [" + Id(t.Pid()) + L"] suspend ok"}, stop.lines);
        EXPECT_TRUE(t.IsStill(100));
        ActRun start = Act(CmdStart, 0);
        EXPECT_EQ(0, start.result);
        EXPECT_EQ(TextLines{L"sucess! pid [" + Id(t.Pid()) + L"] resume ok"}, start.lines);
        EXPECT_TRUE(t.IsBeating());
    }
}

TEST_F(ActionsStopStart, ATargetThatHasEndedGetsNoLinesAndNoFailures)
{
    // The process is killed before it becomes a target, so its id names no running process when
    // the runs walk.
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--threads 3", 3));
    const DWORD pid = t.Pid();
    t.Kill();
    SetTargets({Target(pid)});
    // Both commands print nothing and count no failure for a process that is gone.
    for (CommandCode command : {CmdStop, CmdStart}) {
        ActRun run = Act(command, 0);
        EXPECT_EQ(0, run.result);
        EXPECT_EQ(TextLines{}, run.lines);
    }
}

TEST_F(ActionsStopStart, AProcessWithoutThreadsGetsNoLineAndStillEndsTheWalk)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L""));
    // The first entry is an id with no threads. Without OptAll it is the entry acted on: no line,
    // no failure, and the walk ends there, so the helper keeps beating.
    SetTargets({Target(kNoSuchPid), Target(t.Pid())});

    ActRun stop = Act(CmdStop, 0);
    EXPECT_EQ(0, stop.result);
    EXPECT_EQ(TextLines{}, stop.lines);
    EXPECT_TRUE(t.IsBeating());

    // With OptAll the walk goes past the empty entry and stops the helper.
    ActRun all = Act(CmdStop, OptAll);
    EXPECT_EQ(0, all.result);
    EXPECT_EQ(TextLines{L"sucess! pid [" + Id(t.Pid()) + L"] suspend ok"}, all.lines);
    EXPECT_TRUE(t.IsStill());
}

// ---- Kill ----

class ActionsKill : public ActionsFixture {};

TEST_F(ActionsKill, UnopenableIdFallsThroughToTheNextEntry)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L""));
    // Unlike a stop, a kill on an id that cannot be opened prints "access denied" and goes on to
    // the next entry even without OptAll.
    SetTargets({Target(kNoSuchPid), Target(t.Pid())});

    ActRun kill = Act(CmdKill, 0);
    EXPECT_EQ(0, kill.result);
    EXPECT_EQ(
        (TextLines{L"process [" + Id(kNoSuchPid) + L"] access denied", L"sucess! pid [" + Id(t.Pid()) + L"] kill ok"}),
        kill.lines);
    ASSERT_TRUE(t.WaitExit(5000));
    // Exit code 1 is the one a kill leaves.
    EXPECT_EQ(1u, t.ExitCode());
}

TEST_F(ActionsKill, AProcessThatCannotBeOpenedIsToldAboutOnce)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L""));
    // The same unopenable id twice: its line is printed once.
    SetTargets({Target(kNoSuchPid), Target(kNoSuchPid), Target(t.Pid())});

    ActRun kill = Act(CmdKill, 0);
    EXPECT_EQ(0, kill.result);
    EXPECT_EQ(
        (TextLines{L"process [" + Id(kNoSuchPid) + L"] access denied", L"sucess! pid [" + Id(t.Pid()) + L"] kill ok"}),
        kill.lines);
    ASSERT_TRUE(t.WaitExit(5000));
}

// The result of a kill run counts the processes it failed on that still run; one that could not
// be opened because it is gone counts nothing. (Wine grants every open, so a refusal is set up
// as the record a refused kill leaves.)
TEST_F(ActionsKill, ResultCountsFailedProcessesThatStillRun)
{
    TargetProcess refused, killed;
    ASSERT_TRUE(StartHelper(refused, L""));
    ASSERT_TRUE(StartHelper(killed, L""));
    ActionTable table;
    // A kill on a missing process passes the walk on, yet records one failure.
    EXPECT_EQ(EntryPassed, KillProcess(kNoSuchPid, table));
    EXPECT_EQ(1, table[kNoSuchPid].failureCount);
    EXPECT_EQ(EntryActed, KillProcess(killed.Pid(), table));
    EXPECT_EQ(0, table[killed.Pid()].failureCount);
    // A refused kill, recorded by hand: no acts, one failure.
    table[refused.Pid()] = ActionTally{0, 1};
    // Only `refused` counts. kNoSuchPid also has a failure, but no process with that id is
    // running.
    EXPECT_EQ(1, CountLeftRunning(table));
    refused.Kill();
    // Once the refused process has ended, nothing is left running.
    EXPECT_EQ(0, CountLeftRunning(table));
}

TEST_F(ActionsKill, AllKillsEveryEntryAndSummarisesInIdOrder)
{
    TargetProcess a, b;
    ASSERT_TRUE(StartHelper(a, L""));
    ASSERT_TRUE(StartHelper(b, L""));
    DWORD low = a.Pid() < b.Pid() ? a.Pid() : b.Pid();
    DWORD high = a.Pid() < b.Pid() ? b.Pid() : a.Pid();
    // Given high id first, so a summary in walk order would differ from one in id order.
    SetTargets({Target(high), Target(low)});

    ActRun kill = Act(CmdKill, OptAll);
    EXPECT_EQ(0, kill.result);
    EXPECT_EQ((TextLines{L"sucess! pid [" + Id(low) + L"] kill ok", L"sucess! pid [" + Id(high) + L"] kill ok"}),
              kill.lines);
    ASSERT_TRUE(a.WaitExit(5000));
    ASSERT_TRUE(b.WaitExit(5000));
    EXPECT_EQ(1u, a.ExitCode());
    EXPECT_EQ(1u, b.ExitCode());
}

TEST_F(ActionsKill, AProcessFoundTwiceIsKilledOnceAndKeepsItsLine)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L""));
    SetTargets({Target(t.Pid()), Target(t.Pid())});

    ActRun kill = Act(CmdKill, OptAll);
    // The second entry meets an already killed process; that adds neither a failure nor a second
    // line.
    EXPECT_EQ(0, kill.result);
    EXPECT_EQ(TextLines{L"sucess! pid [" + Id(t.Pid()) + L"] kill ok"}, kill.lines);
    ASSERT_TRUE(t.WaitExit(5000));
    EXPECT_EQ(1u, t.ExitCode());
}

TEST_F(ActionsKill, WithoutAllOnlyTheFirstEntryIsKilled)
{
    TargetProcess a, b;
    ASSERT_TRUE(StartHelper(a, L""));
    ASSERT_TRUE(StartHelper(b, L""));
    SetTargets({Target(a.Pid()), Target(b.Pid())});

    // Without OptAll the walk ends after the first entry killed; the second process is left alone.
    ActRun kill = Act(CmdKill, 0);
    EXPECT_EQ(TextLines{L"sucess! pid [" + Id(a.Pid()) + L"] kill ok"}, kill.lines);
    ASSERT_TRUE(a.WaitExit(5000));
    EXPECT_TRUE(b.IsRunning());
    EXPECT_TRUE(b.IsBeating());
}

// ---- Reboot ----

namespace {

// A copy of the helper in "<temp>\vakto_reboot_...\with space\", so its path needs quotes.
struct SpacedHelper {
    // Declared before `dir` and `exe`, so the folder exists when the constructor body runs.
    TempFolder folder{L"reboot"};
    std::wstring dir;
    std::wstring exe;  // quoted path
    bool ok = false;
    SpacedHelper()
    {
        dir = folder.Path() + L"\\with space";
        // The result is not checked; `ok` only tells whether the copy landed.
        CreateDirectoryW(dir.c_str(), nullptr);
        std::wstring path = dir + L"\\vakto_target.exe";
        ok = CopyFileW(BinPath(L"vakto_target.exe").c_str(), path.c_str(), FALSE) != 0;
        exe = Quote(path);
    }
};

// Command line and environment of a running process, read as a restart would read them.
bool ReadParameters(DWORD pid, std::wstring& commandLine, std::vector<std::wstring>& environment)
{
    // Polls every 25 ms, at most 200 times (about 5 s): a freshly started process may not yet give
    // a command line and environment to read. A try counts only when the command line read returns
    // more than 0 and the environment is read too.
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!h) return false;
    bool ok = false;
    for (int i = 0; i < 200 && !ok; ++i) {
        std::wstring line;
        wchar_t* block = nullptr;
        if (ReadProcessCommandLine(h, &line) > 0 && ReadProcessEnvironment(h, &block)) {
            commandLine = line;
            environment = PortableEnvironment(block);
            ok = true;
        }
        // The block is freed on every try, whether or not it was read; delete[] of null does
        // nothing.
        delete[] block;
        if (!ok) Sleep(25);
    }
    CloseHandle(h);
    return ok;
}

// Waits for the heartbeat block of a helper that we did not start ourselves to report ready.
bool WaitHelperReady(DWORD pid, DWORD timeoutMs)
{
    // The helper publishes its heartbeat in a named mapping derived from its pid. This opens it
    // every 20 ms and reads only the `ready` flag. The timeout adds up the sleeps, not the time
    // that has passed.
    wchar_t name[64];
    vakto_target::MappingName(pid, name, 64);
    for (DWORD waited = 0; waited < timeoutMs; waited += 20) {
        HANDLE map = OpenFileMappingW(FILE_MAP_READ, FALSE, name);
        if (map) {
            void* view = MapViewOfFile(map, FILE_MAP_READ, 0, 0, sizeof(vakto_target::Heartbeat));
            bool ready = view && static_cast<vakto_target::Heartbeat*>(view)->ready;
            if (view) UnmapViewOfFile(view);
            CloseHandle(map);
            if (ready) return true;
        }
        Sleep(20);
    }
    return false;
}

// Trailing backslashes are dropped and case is ignored, so "C:\X\" and "c:\x" count as the same.
bool SameDirectory(std::wstring a, std::wstring b)
{
    while (!a.empty() && a.back() == L'\\') a.pop_back();
    while (!b.empty() && b.back() == L'\\') b.pop_back();
    return lstrcmpiW(a.c_str(), b.c_str()) == 0;
}

// A minimal PATH, one plain variable, and one with non-ASCII text and blanks, to show the
// environment is carried over unchanged.
const std::vector<std::wstring> kCustomEnvironment = {L"PATH=C:\\windows\\system32", L"VAKTO_ONE=1",
                                                      L"VAKTO_TEXT=停止 and space"};

}  // namespace

class ActionsReboot : public ActionsFixture {};

TEST_F(ActionsReboot, RestartKeepsProgramEnvironmentAndArgumentsVerbatim)
{
    SpacedHelper copy;
    ASSERT_TRUE(copy.ok);
    std::wstring block = MakeEnvironmentBlock(kCustomEnvironment);
    RunOptions options;
    options.environment = block.c_str();
    options.directory = copy.folder.Path().c_str();
    TargetProcess t;
    // Started from the copy's folder with the custom environment, so a restart that fell back to
    // vakto's own directory or environment would show.
    ASSERT_TRUE(t.StartRaw(copy.exe + L" --lifetime 60000 payload", options));
    ASSERT_TRUE(t.WaitReady());
    std::wstring oldLine;
    std::vector<std::wstring> oldEnvironment;
    // Read before the reboot, since the old process ends during it.
    ASSERT_TRUE(ReadParameters(t.Pid(), oldLine, oldEnvironment));
    // An unopenable entry first: its "access denied" line comes first and the walk goes on to the
    // helper.
    SetTargets({Target(kNoSuchPid), Target(t.Pid())});

    ActRun reboot = Act(CmdReboot, 0);
    // Three lines expected: "access denied", the restart line naming the new pid, and " >>"
    // followed by the command line used.
    ASSERT_EQ(3u, reboot.lines.size()) << ToUtf8(reboot.lines.empty() ? L"" : reboot.lines[0]);
    DWORD newPid = RestartedPid(reboot.lines[1], t.Pid());
    EXPECT_EQ(0, reboot.result);
    EXPECT_EQ(L"process [" + Id(kNoSuchPid) + L"] access denied", reboot.lines[0]);
    ASSERT_NE(0u, newPid) << ToUtf8(reboot.lines[1]);
    const std::wstring expected = copy.exe + L" --lifetime 60000 payload";
    EXPECT_EQ(L" >>" + expected, reboot.lines[2]);

    ASSERT_TRUE(t.WaitExit(5000));
    EXPECT_EQ(1u, t.ExitCode());
    std::wstring newLine;
    std::vector<std::wstring> newEnvironment;
    ASSERT_TRUE(ReadParameters(newPid, newLine, newEnvironment));
    EXPECT_EQ(expected, newLine);
    // The old environment must be exactly the one given, and the new one must equal the old.
    EXPECT_EQ(PortableEnvironment(block.c_str()), oldEnvironment);
    EXPECT_EQ(oldEnvironment, newEnvironment);
}

TEST_F(ActionsReboot, RestartRunsInTheProcesssOwnDirectoryWithTheSameArguments)
{
    SpacedHelper copy;
    ASSERT_TRUE(copy.ok);
    const std::wstring dump = copy.folder.Path() + L"\\dump.bin";
    // The option itself is quoted too, so quotes anywhere on the line must reach the new process
    // unchanged.
    const std::wstring arguments = Quote(L"--dump") + L" " + Quote(dump) + L" -x \"two words\" 日本語 end";
    std::wstring block = MakeEnvironmentBlock(kCustomEnvironment);
    RunOptions options;
    options.environment = block.c_str();
    options.directory = copy.folder.Path().c_str();
    TargetProcess t;
    ASSERT_TRUE(t.StartRaw(copy.exe + L" " + arguments, options));
    ASSERT_TRUE(t.WaitReady());
    // The first helper already wrote its dump. Deleting it means the file read below can only come
    // from the restarted helper.
    ASSERT_TRUE(DeleteFileW(dump.c_str()));
    SetTargets({Target(t.Pid())});

    ActRun reboot = Act(CmdReboot, 0);
    ASSERT_EQ(2u, reboot.lines.size());
    DWORD newPid = RestartedPid(reboot.lines[0], t.Pid());
    ASSERT_NE(0u, newPid) << ToUtf8(reboot.lines[0]);
    EXPECT_EQ(L" >>" + copy.exe + L" " + arguments, reboot.lines[1]);
    ASSERT_TRUE(WaitHelperReady(newPid, 20000));

    // The restarted helper dumped: command line, NUL, current directory, NUL, environment block.
    std::ifstream in(dump.c_str(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The dump holds UTF-16 units; the bytes are copied into wide characters, and an odd last byte
    // is dropped.
    std::wstring units(bytes.size() / 2, L'\0');
    if (!units.empty()) memcpy(&units[0], bytes.data(), units.size() * 2);
    size_t end1 = units.find(L'\0');
    ASSERT_NE(std::wstring::npos, end1);
    size_t end2 = units.find(L'\0', end1 + 1);
    ASSERT_NE(std::wstring::npos, end2);
    EXPECT_EQ(copy.exe + L" " + arguments, units.substr(0, end1));
    std::wstring cwd = units.substr(end1 + 1, end2 - end1 - 1);
    EXPECT_TRUE(SameDirectory(copy.folder.Path(), cwd)) << ToUtf8(cwd);
    // The environment follows the second NUL, and the restarted program must see the one its
    // predecessor had.
    EXPECT_EQ(PortableEnvironment(block.c_str()), PortableEnvironment(units.c_str() + end2 + 1));
}

// A long command line is read whole and the restart gets all of it, as the restarted program
// itself reports (its dump), not as vakto's own reader would read it back.
TEST_F(ActionsReboot, RestartPassesALongCommandLineWhole)
{
    // 32000 is close to the 32767-character limit of a CreateProcess command line; 600 is a modest
    // length.
    const size_t lengths[] = {600, 32000};
    for (size_t length : lengths) {
        SCOPED_TRACE(length);
        SpacedHelper copy;
        ASSERT_TRUE(copy.ok);
        const std::wstring dump = copy.folder.Path() + L"\\dump.bin";
        std::wstring line = copy.exe + L" --lifetime 60000 --dump " + Quote(dump) + L" ";
        ASSERT_LT(line.size(), length);
        // Padded with 'w' to exactly `length` characters.
        line += std::wstring(length - line.size(), L'w');
        TargetProcess t;
        ASSERT_TRUE(t.StartRaw(line));
        ASSERT_TRUE(t.WaitReady());
        ASSERT_TRUE(DeleteFileW(dump.c_str()));
        SetTargets({Target(t.Pid())});

        ActRun reboot = Act(CmdReboot, 0);
        EXPECT_EQ(0, reboot.result);
        ASSERT_EQ(2u, reboot.lines.size()) << ToUtf8(reboot.lines.empty() ? L"" : reboot.lines[0]);
        const DWORD newPid = RestartedPid(reboot.lines[0], t.Pid());
        ASSERT_NE(0u, newPid) << ToUtf8(reboot.lines[0]);
        EXPECT_EQ(L" >>" + line, reboot.lines[1]);
        ASSERT_TRUE(WaitHelperReady(newPid, 20000));
        std::ifstream in(dump.c_str(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::wstring units(bytes.size() / 2, L'\0');
        if (!units.empty()) memcpy(&units[0], bytes.data(), units.size() * 2);
        EXPECT_EQ(line, units.substr(0, units.find(L'\0')));
        // The restarted helper runs from the copy's folder, which goes with this round.
        EndChildProcesses();
    }
}

TEST_F(ActionsReboot, AllRestartsAProcessWithThreeWindowsOnce)
{
    const std::wstring title = L"vakto reboot " + Id(GetCurrentProcessId());
    TargetProcess t;
    // Three windows with a title unique to this test process, so windows of other programs are
    // never picked.
    ASSERT_TRUE(StartHelper(t, L"--windows 3 --title " + Quote(title)));
    std::vector<IdPair> targets;
    for (HWND w : WindowsOf(t.Pid())) {
        wchar_t text[256] = {0};
        GetWindowTextW(w, text, 256);
        // One entry per window, all with the same pid.
        if (title == text) targets.push_back(Target(t.Pid(), w));
    }
    ASSERT_EQ(3u, targets.size());
    SetTargets(targets);

    ActRun reboot = Act(CmdReboot, OptAll);
    // Three entries of one process under OptAll still give one restart: one restart line and one
    // command line.
    ASSERT_EQ(2u, reboot.lines.size());
    DWORD newPid = RestartedPid(reboot.lines[0], t.Pid());
    ASSERT_NE(0u, newPid) << ToUtf8(reboot.lines[0]);
    EXPECT_EQ(0, reboot.result);
    EXPECT_EQ(L" >>" + Quote(BinPath(L"vakto_target.exe")) + L" --windows 3 --title " + Quote(title), reboot.lines[1]);
    ASSERT_TRUE(t.WaitExit(5000));
    EXPECT_EQ(1u, t.ExitCode());
}

TEST_F(ActionsReboot, UnreadableCommandLineLeavesTheProcessAndPassesOn)
{
    // The patch writes into the 64-bit layout of the process parameters, so other builds skip.
    if (sizeof(void*) != 8) GTEST_SKIP() << "patches the 64-bit layout";
    // Its parameters say the command line is empty: there is nothing to start it again with.
    TargetProcess unreadable, plain;
    ASSERT_TRUE(StartHelper(unreadable, L"--lifetime 60000"));
    // With the command line length set to 0 there is nothing to restart it with.
    ASSERT_TRUE(PatchCommandLineLength(unreadable.Handle(), 0));
    ASSERT_TRUE(StartHelper(plain, L"--lifetime 60000"));
    SetTargets({Target(unreadable.Pid()), Target(plain.Pid())});

    ActRun reboot = Act(CmdReboot, 0);
    ASSERT_EQ(3u, reboot.lines.size());
    DWORD newPid = RestartedPid(reboot.lines[1], plain.Pid());
    // The next entry is restarted, yet one process was left as it was.
    EXPECT_EQ(1, reboot.result);
    EXPECT_EQ(L"process [" + Id(unreadable.Pid()) + L"] doesn't support reboot.", reboot.lines[0]);
    EXPECT_NE(0u, newPid) << ToUtf8(reboot.lines[1]);
    EXPECT_TRUE(unreadable.IsRunning());
    EXPECT_TRUE(unreadable.IsBeating());
    EXPECT_TRUE(plain.WaitExit(5000));
}

TEST_F(ActionsReboot, APendingCancelDoesNotPreventTheRestart)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--lifetime 60000"));
    SetTargets({Target(t.Pid())});
    // The cancel is pending before the walk starts.
    m_cancel = 1;

    ActRun reboot = Act(CmdReboot, 0);
    ASSERT_EQ(2u, reboot.lines.size());
    DWORD newPid = RestartedPid(reboot.lines[0], t.Pid());
    ASSERT_NE(0u, newPid) << ToUtf8(reboot.lines[0]);
    EXPECT_TRUE(t.WaitExit(5000));
    EXPECT_TRUE(WaitHelperReady(newPid, 20000));
}

TEST_F(ActionsReboot, ProgramThatIsGoneLeavesTheProcessRunning)
{
    SpacedHelper copy;
    ASSERT_TRUE(copy.ok);
    TargetProcess t;
    ASSERT_TRUE(t.StartRaw(copy.exe + L" --lifetime 60000"));
    ASSERT_TRUE(t.WaitReady());
    // A running program can be renamed; then neither its command line nor its image names a file.
    const std::wstring path = copy.dir + L"\\vakto_target.exe";
    // Renaming leaves no file under the old name, so both the command line and the image name
    // point nowhere.
    ASSERT_TRUE(MoveFileW(path.c_str(), (copy.dir + L"\\moved.exe").c_str()));
    // Found three times (once per window): told about once, one failure.
    for (unsigned flags : {0u, static_cast<unsigned>(OptAll)}) {
        SCOPED_TRACE(flags);
        SetTargets({Target(t.Pid()), Target(t.Pid()), Target(t.Pid())});
        ActRun reboot = Act(CmdReboot, flags);
        EXPECT_EQ(1, reboot.result);
        EXPECT_EQ(TextLines{copy.exe + L" boot error."}, reboot.lines);
        EXPECT_TRUE(t.IsRunning());
        EXPECT_TRUE(t.IsBeating());
    }
}

// Started as "t_rel.exe rel" from another directory: the name alone finds nothing there, the
// process's image does.
TEST_F(ActionsReboot, RelativeProgramNameComesBackFromItsImage)
{
    TempFolder folder(L"reboot_rel");
    const std::wstring program = folder.Path() + L"\\t_rel.exe";
    const std::wstring work = folder.Path() + L"\\work";
    ASSERT_TRUE(CopyFileW(BinPath(L"vakto_target.exe").c_str(), program.c_str(), FALSE));
    ASSERT_TRUE(CreateDirectoryW(work.c_str(), nullptr));
    std::wstring line = L"t_rel.exe rel --lifetime 60000";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // The application path is given apart, while the command line holds only the relative name;
    // with "work" as current directory, the name alone finds no program there.
    ASSERT_TRUE(CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, work.c_str(), &si, &pi));
    CloseHandle(pi.hThread);
    // Ends and closes the process when the test leaves, even through a failed ASSERT, since it was
    // not started through TargetProcess.
    struct Owned {
        HANDLE process;
        ~Owned()
        {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    } owned = {pi.hProcess};
    ASSERT_TRUE(WaitHelperReady(pi.dwProcessId, 20000));
    SetTargets({Target(pi.dwProcessId)});

    ActRun reboot = Act(CmdReboot, 0);
    // Whether the old process is still there tells which step failed: the plan, or the new start.
    ASSERT_EQ(2u, reboot.lines.size()) << ToUtf8(reboot.lines.empty() ? L"" : reboot.lines[0]) << " (old process "
                                       << (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT ? "running" : "ended")
                                       << ")";
    DWORD newPid = RestartedPid(reboot.lines[0], pi.dwProcessId);
    ASSERT_NE(0u, newPid) << ToUtf8(reboot.lines[0]);
    // The relative name stays as written: only the program found to start changes, not the command
    // line.
    EXPECT_EQ(L" >>t_rel.exe rel --lifetime 60000", reboot.lines[1]);
    // WAIT_OBJECT_0 within 5 s shows that the old process ended once the new one was started.
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(pi.hProcess, 5000));
    EXPECT_TRUE(WaitHelperReady(newPid, 20000));
    std::wstring newLine;
    std::vector<std::wstring> environment;
    ASSERT_TRUE(ReadParameters(newPid, newLine, environment));
    // Read back from the new process itself: the command line it got is the original one,
    // unchanged.
    EXPECT_EQ(L"t_rel.exe rel --lifetime 60000", newLine);
}
