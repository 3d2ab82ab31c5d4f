// vakto.exe acting on helper processes end to end: stop, start, kill, reboot, the timed revert with
// Ctrl+C ending its wait, a revert that undoes only its own first run, the guard that thaws a stop
// when vakto is killed during the wait, and the cancel rule of the command runner.
#include <gtest/gtest.h>
#include <windows.h>

#include <tlhelp32.h>

#include <string>
#include <vector>

#include "tests/support/actions_support.h"
#include "tests/support/console_vakto_support.h"
#include "tests/support/harness.h"
#include "vakto/command_line.h"
#include "vakto/revert_guard.h"
#include "vakto/revert_wait.h"
#include "vakto/run_command.h"
#include "vakto/target_search.h"
#include "vakto/undo_record.h"

using namespace testsupport;
using namespace actionsupport;

namespace {

typedef std::vector<std::wstring> TextLines;

const DWORD kNoSuchPid = 0x7FFFFFF0;

std::wstring Id(DWORD pid) { return std::to_wstring(pid); }

bool StartHelper(TargetProcess& t, const std::wstring& arguments) { return t.Start(arguments) && t.WaitReady(); }

bool EndsWith(const std::wstring& text, const std::wstring& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

BOOL WINAPI SurviveConsoleEvents(DWORD) { return TRUE; }

// Polls the heartbeat until it moves again or `limitMs` has passed.
bool BeatsAgainWithin(const TargetProcess& t, DWORD limitMs)
{
    const DWORD start = GetTickCount();
    do {
        if (t.IsBeating(50)) return true;
    } while (GetTickCount() - start < limitMs);
    return false;
}

DWORD ExitCodeOf(HANDLE process)
{
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    return code;
}

}  // namespace

TEST(ActionsEndToEnd, StopThenStartThroughTheProgram)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--threads 2"));
    const std::wstring pid = Id(t.Pid());

    RunResult stop = RunVakto(L"/p " + pid + L" /c stop");
    EXPECT_EQ(0, stop.Code());
    EXPECT_EQ(TextLines{L"sucess! pid [" + pid + L"] suspend ok"}, Lines(stop.Text()));
    EXPECT_TRUE(t.IsStill());

    RunResult start = RunVakto(L"/p " + pid + L" /c resume");
    EXPECT_EQ(0, start.Code());
    EXPECT_EQ(TextLines{L"sucess! pid [" + pid + L"] resume ok"}, Lines(start.Text()));
    EXPECT_TRUE(t.IsBeating());
}

TEST(ActionsEndToEnd, KillEndsTheProcessWithExitCodeOne)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L""));
    RunResult kill = RunVakto(L"/p " + Id(t.Pid()) + L" /c kill");
    EXPECT_EQ(0, kill.Code());
    EXPECT_EQ(TextLines{L"sucess! pid [" + Id(t.Pid()) + L"] kill ok"}, Lines(kill.Text()));
    ASSERT_TRUE(t.WaitExit(5000));
    EXPECT_EQ(1u, t.ExitCode());
}

TEST(ActionsEndToEnd, RebootStartsTheProcessAgainWithItsCommandLine)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--lifetime 60000 payload"));
    ConsoleVakto vakto;
    ASSERT_TRUE(vakto.Start(L"/p " + Id(t.Pid()) + L" /c reboot"));
    ASSERT_TRUE(vakto.WaitExit(20000));
    // The restarted process is vakto's child; it must not outlive the test whatever fails below.
    struct Cleanup {
        DWORD parent;
        ~Cleanup() { EndChildProcesses(parent); }
    } cleanup = {vakto.Pid()};

    EXPECT_EQ(0, vakto.ExitCode());
    TextLines lines = Lines(vakto.Text());
    ASSERT_EQ(2u, lines.size()) << ToUtf8(vakto.Text());
    DWORD newPid = RestartedPid(lines[0], t.Pid());
    ASSERT_NE(0u, newPid) << ToUtf8(lines[0]);
    EXPECT_EQ(L" >>" + Quote(BinPath(L"vakto_target.exe")) + L" --lifetime 60000 payload", lines[1]);
    ASSERT_TRUE(t.WaitExit(5000));
    EXPECT_EQ(1u, t.ExitCode());
    HANDLE restarted = OpenProcess(SYNCHRONIZE, FALSE, newPid);
    ASSERT_NE(nullptr, restarted);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(restarted, 0));
    CloseHandle(restarted);
}

// A running program can be renamed; then nothing names a file to start again, and the process
// is left running. That is a failure, told once however many windows found the process.
TEST(ActionsEndToEnd, RebootOfARenamedProgramFailsOnceForAProcessWithTwoWindows)
{
    TempFolder folder(L"reboot_renamed");
    const std::wstring program = folder.Path() + L"\\renamed_target.exe";
    ASSERT_TRUE(CopyFileW(BinPath(L"vakto_target.exe").c_str(), program.c_str(), FALSE));
    const std::wstring title = L"vakto renamed " + Id(GetCurrentProcessId());
    TargetProcess t;
    ASSERT_TRUE(t.StartRaw(Quote(program) + L" --windows 2 --lifetime 60000 --title " + Quote(title)));
    ASSERT_TRUE(t.WaitReady());
    int titled = 0;
    for (HWND w : WindowsOf(t.Pid())) {
        wchar_t text[256] = {0};
        GetWindowTextW(w, text, 256);
        if (title == text) ++titled;
    }
    ASSERT_EQ(2, titled);
    ASSERT_TRUE(MoveFileW(program.c_str(), (folder.Path() + L"\\moved.exe").c_str()));

    for (const wchar_t* all : {L"", L" /a"}) {
        SCOPED_TRACE(ToUtf8(all));
        RunResult r = RunVakto(L"/w /n " + Quote(title) + L" /c reboot" + all);
        ASSERT_TRUE(r.started);
        EXPECT_EQ(1, r.Code());
        EXPECT_EQ(TextLines{Quote(program) + L" boot error."}, Lines(r.Text()));
        EXPECT_TRUE(t.IsRunning());
        EXPECT_TRUE(t.IsBeating());
    }
    t.Kill();
}

TEST(ActionsEndToEnd, StopOfAProcessThatGuardsItselfHoldsOrFails)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        TargetProcess t;
        ASSERT_TRUE(t.Start(L"--first --last --idle 10 --lifetime 60000", RunOptions(), L"watchdog_target.exe"));
        ASSERT_TRUE(t.WaitReady());
        RunResult stop = RunVakto(L"/p " + Id(t.Pid()) + L" /c stop");
        ASSERT_TRUE(stop.started);
        if (stop.Code() == 0) {
            EXPECT_EQ(TextLines{L"sucess! pid [" + Id(t.Pid()) + L"] suspend ok"}, Lines(stop.Text()));
            EXPECT_TRUE(t.IsStill(300));
        } else {
            EXPECT_GT(stop.Code(), 0);
            EXPECT_EQ(static_cast<size_t>(stop.Code()), Lines(stop.Text()).size()) << ToUtf8(stop.Text());
        }
        RunResult start = RunVakto(L"/p " + Id(t.Pid()) + L" /c start");
        EXPECT_EQ(0, start.Code());
        EXPECT_TRUE(t.IsBeating());
    }
}

TEST(ActionsEndToEnd, FailedFirstRunNeverWaits)
{
    RunOptions quick;
    quick.timeoutMs = 30000;
    RunResult r = RunVakto(L"/p " + Id(kNoSuchPid) + L" /c stop /l 60", quick);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(1, r.Code());
    EXPECT_EQ(TextLines{L"pid '" + Id(kNoSuchPid) + L"' not found"}, Lines(r.Text()));
}

TEST(ActionsRevert, StopWaitsThenStartsTheSameProcess)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L""));
    const std::wstring pid = Id(t.Pid());
    ConsoleVakto vakto;
    ASSERT_TRUE(vakto.Start(L"/p " + pid + L" /c stop /l 2"));
    ASSERT_TRUE(vakto.WaitFor(L"待機します。", 20000)) << ToUtf8(vakto.Text());
    EXPECT_TRUE(t.IsStill(300));
    ASSERT_TRUE(vakto.WaitExit(20000));
    EXPECT_EQ(0, vakto.ExitCode());
    TextLines lines = Lines(vakto.Text());
    ASSERT_EQ(3u, lines.size()) << ToUtf8(vakto.Text());
    EXPECT_EQ(L"sucess! pid [" + pid + L"] suspend ok", lines[0]);
    EXPECT_TRUE(EndsWith(lines[1], L" から 2 秒待機します。")) << ToUtf8(lines[1]);
    EXPECT_EQ(L"sucess! pid [" + pid + L"] resume ok", lines[2]);
    EXPECT_TRUE(t.IsBeating());
}

// The program keeps one of its threads suspended itself: the stop suspends it once more, and the
// revert takes back only that, so it stays held while the others run again. Meanwhile a guard
// waits beside vakto; the normal end dismisses it without its acting.
TEST(ActionsRevert, StopRevertLeavesTheProgramsOwnSuspensionAndNoGuard)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--threads 2 --parked-thread"));
    const DWORD parked = t.ParkedThread();
    ASSERT_NE(0u, parked);
    ASSERT_EQ(1, ThreadSuspendCount(parked));
    const std::wstring pid = Id(t.Pid());
    ConsoleVakto vakto;
    ASSERT_TRUE(vakto.Start(L"/p " + pid + L" /c stop /l 1"));
    ASSERT_TRUE(vakto.WaitFor(L"待機します。", 20000)) << ToUtf8(vakto.Text());
    HANDLE guard = OpenGuardOf(vakto.Pid());
    EXPECT_NE(nullptr, guard);
    EXPECT_EQ(2, ThreadSuspendCount(parked));

    ASSERT_TRUE(vakto.WaitExit(20000));
    EXPECT_EQ(0, vakto.ExitCode());
    TextLines lines = Lines(vakto.Text());
    ASSERT_EQ(3u, lines.size()) << ToUtf8(vakto.Text());
    EXPECT_EQ(L"sucess! pid [" + pid + L"] suspend ok", lines[0]);
    EXPECT_EQ(L"sucess! pid [" + pid + L"] resume ok", lines[2]);
    EXPECT_TRUE(t.IsBeating());
    EXPECT_EQ(1, ThreadSuspendCount(parked));
    if (guard) {
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(guard, 2000));
        EXPECT_EQ(static_cast<DWORD>(GuardDismissed), ExitCodeOf(guard));
        CloseHandle(guard);
    }
}

// A start with /l resumes every thread fully, as a start does; its revert suspends each thread back
// to the count it had before the start, and none that was running.
TEST(ActionsRevert, StartRevertSuspendsBackOnlyWhatTheStartResumed)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--threads 2 --parked-thread"));
    const DWORD parked = t.ParkedThread();
    ASSERT_NE(0u, parked);
    const std::wstring pid = Id(t.Pid());

    // Running, with the program's own thread held: only that one goes back.
    RunResult running = RunVakto(L"/p " + pid + L" /c start /l 1");
    EXPECT_EQ(0, running.Code()) << ToUtf8(running.Text());
    TextLines lines = Lines(running.Text());
    ASSERT_EQ(3u, lines.size()) << ToUtf8(running.Text());
    EXPECT_EQ(L"sucess! pid [" + pid + L"] resume ok", lines[0]);
    EXPECT_EQ(L"sucess! pid [" + pid + L"] suspend ok", lines[2]);
    EXPECT_TRUE(t.IsBeating());
    EXPECT_EQ(1, ThreadSuspendCount(parked));

    // Stopped before: the whole process goes back to where it was, the held thread twice over.
    ASSERT_EQ(0, RunVakto(L"/p " + pid + L" /c stop").Code());
    RunResult stopped = RunVakto(L"/p " + pid + L" /c start /l 1");
    EXPECT_EQ(0, stopped.Code()) << ToUtf8(stopped.Text());
    EXPECT_TRUE(t.IsStill());
    EXPECT_EQ(2, ThreadSuspendCount(parked));
    EXPECT_EQ(0, RunVakto(L"/p " + pid + L" /c start").Code());
    EXPECT_TRUE(t.IsBeating());
}

// vakto is ended during the wait without any console event: its guard resumes what the stop froze,
// exactly (the program's own held thread stays held), and ends.
TEST(ActionsRevert, AKilledVaktoLeavesItsGuardToResume)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--threads 2 --parked-thread"));
    const DWORD parked = t.ParkedThread();
    ASSERT_NE(0u, parked);
    ConsoleVakto vakto;
    ASSERT_TRUE(vakto.Start(L"/p " + Id(t.Pid()) + L" /c stop /l 1h"));
    ASSERT_TRUE(vakto.WaitFor(L"待機します。", 20000)) << ToUtf8(vakto.Text());
    EXPECT_TRUE(t.IsStill(200));
    HANDLE guard = OpenGuardOf(vakto.Pid());
    ASSERT_NE(nullptr, guard);

    ASSERT_TRUE(vakto.Terminate());
    EXPECT_TRUE(BeatsAgainWithin(t, 2000));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(guard, 2000));
    EXPECT_EQ(static_cast<DWORD>(GuardResumed), ExitCodeOf(guard));
    CloseHandle(guard);
    EXPECT_EQ(1, ThreadSuspendCount(parked));
}

// A target whose threads come and go every few milliseconds: the stop is clean (exit code 0), so
// the revert runs and the target beats again.
TEST(ActionsRevert, AChurningTargetIsStoppedCleanlyAndRevertedEveryTime)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--churn --threads 2"));
    const std::wstring pid = Id(t.Pid());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        RunResult r = RunVakto(L"/p " + pid + L" /c stop /l 1");
        EXPECT_EQ(0, r.Code()) << ToUtf8(r.Text());
        TextLines lines = Lines(r.Text());
        ASSERT_EQ(3u, lines.size()) << ToUtf8(r.Text());
        EXPECT_EQ(L"sucess! pid [" + pid + L"] resume ok", lines[2]);
        EXPECT_TRUE(t.IsBeating());
    }
}

// Wine 8 implements only CTRL_C_EVENT in its console server (CTRL_BREAK_EVENT fails with
// ERROR_INVALID_HANDLE), and a child made with CREATE_NEW_PROCESS_GROUP ignores Ctrl+C. So vakto
// shares a console freshly allocated by this program, and Ctrl+C goes to every process on it;
// this program survives it through its own handler.
TEST(ActionsRevert, CtrlCEndsTheWaitAndResumesAtOnce)
{
    // The helper is started first, so it is not on the console that receives the event.
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L""));
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    SetConsoleCtrlHandler(SurviveConsoleEvents, TRUE);
    const std::wstring pid = Id(t.Pid());
    ConsoleVakto vakto;
    ASSERT_TRUE(vakto.Start(L"/p " + pid + L" /c stop /l 1h"));
    ASSERT_TRUE(vakto.WaitFor(L"待機します。", 20000)) << ToUtf8(vakto.Text());
    EXPECT_TRUE(t.IsStill(200));

    DWORD sent = GetTickCount();
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    ASSERT_TRUE(vakto.WaitExit(10000)) << ToUtf8(vakto.Text());
    EXPECT_LT(GetTickCount() - sent, 5000u);
    EXPECT_EQ(0, vakto.ExitCode());
    TextLines lines = Lines(vakto.Text());
    ASSERT_EQ(3u, lines.size()) << ToUtf8(vakto.Text());
    EXPECT_TRUE(EndsWith(lines[1], L" から 1 時間 0 分待機します。")) << ToUtf8(lines[1]);
    EXPECT_EQ(L"sucess! pid [" + pid + L"] resume ok", lines[2]);
    EXPECT_TRUE(t.IsBeating());
}

// The guard is ended during the wait (Task Manager, a crash): vakto says so once, since from then on
// what it froze is thawed only if vakto itself lives to its revert, and the revert still runs.
TEST(ActionsRevert, AGuardThatEndsDuringTheWaitIsToldOnce)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L""));
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    SetConsoleCtrlHandler(SurviveConsoleEvents, TRUE);
    const std::wstring pid = Id(t.Pid());
    ConsoleVakto vakto;
    ASSERT_TRUE(vakto.Start(L"/p " + pid + L" /c stop /l 1h"));
    ASSERT_TRUE(vakto.WaitFor(L"待機します。", 20000)) << ToUtf8(vakto.Text());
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
    EXPECT_TRUE(t.IsStill(200));
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    ASSERT_TRUE(vakto.WaitExit(10000)) << ToUtf8(vakto.Text());
    EXPECT_EQ(0, vakto.ExitCode());
    TextLines lines = Lines(vakto.Text());
    ASSERT_EQ(4u, lines.size()) << ToUtf8(vakto.Text());
    EXPECT_EQ(L"sucess! pid [" + pid + L"] suspend ok", lines[0]);
    EXPECT_TRUE(EndsWith(lines[1], L" から 1 時間 0 分待機します。")) << ToUtf8(lines[1]);
    EXPECT_EQ(notice, lines[2]);
    EXPECT_EQ(L"sucess! pid [" + pid + L"] resume ok", lines[3]);
    EXPECT_TRUE(t.IsBeating());
}

// The revert goes by the record, not by the id: a recorded process that has ended during the wait
// is passed over without a line, and the revert run succeeds.
TEST(ActionsRevert, AProcessThatEndedDuringTheWaitIsPassedOverSilently)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L"--threads 1"));
    CommandOptions options;
    options.target = tarnel::C_WString(Id(t.Pid()).c_str());
    options.matchType = MatchPid;
    options.command = CmdStop;
    options.revertCommand = CmdStart;
    volatile LONG cancel = 0;
    C_RunContext run(options, &cancel);
    C_FirstRunRecording recording(run.Record(), true, RowOf(CmdStop), RowOf(CmdStart));

    int first = -5;
    std::wstring text = CaptureConsoleText([&] { first = RunCommand(run); });
    run.Record().StopRecording();
    EXPECT_EQ(0, first);
    EXPECT_EQ(TextLines{L"sucess! pid [" + Id(t.Pid()) + L"] suspend ok"}, Lines(text));
    ASSERT_EQ(1u, run.Record().ProcessCount());
    EXPECT_TRUE(run.Record().OwesResumes());
    t.Kill();

    run.BeginRevertRun();
    ASSERT_EQ(CmdStart, options.command);
    int revert = -5;
    text = CaptureConsoleText([&] { revert = RunCommand(run); });
    EXPECT_EQ(0, revert);
    EXPECT_EQ(L"", text);
}

// A revert that is not the first run's opposite (stop /l T,kill) acts on the found ids afresh,
// but only on those that still name the processes the first run found.
TEST(ActionsRevert, AnotherPairsRevertKeepsOnlyTheProcessesTheFirstRunFound)
{
    TargetProcess live, ended;
    ASSERT_TRUE(StartHelper(live, L"--threads 1"));
    ASSERT_TRUE(StartHelper(ended, L"--threads 1"));
    CommandOptions options;
    C_RunContext run(options, nullptr);
    run.Found().Append(IdPair{live.Pid(), 0, nullptr});
    run.Found().Append(IdPair{ended.Pid(), 0, nullptr});
    run.Found().Append(IdPair{live.Pid(), 0, nullptr});
    run.Found().Append(IdPair{kNoSuchPid, 0, nullptr});
    RememberFoundProcesses(run);
    const DWORD endedPid = ended.Pid();
    ended.Kill();

    DropChangedTargets(run);
    std::vector<DWORD> kept;
    for (T_FoundTargets::Node* n = run.Found().First(); n; n = run.Found().Next(n)) kept.push_back(n->value.pid);
    // The ended one goes; one never known (no process had the id then) is left as it was.
    EXPECT_EQ(std::vector<DWORD>({live.Pid(), live.Pid(), kNoSuchPid}), kept) << endedPid;
}

TEST(ActionsCancel, PendingCancelStopsAFirstRunButNotTheRevertRun)
{
    TargetProcess t;
    ASSERT_TRUE(StartHelper(t, L""));
    CommandOptions options;
    options.target = tarnel::C_WString(Id(t.Pid()).c_str());
    options.matchType = MatchPid;
    options.command = CmdStop;
    // The revert run of this line is a stop again, acted on the found ids afresh.
    options.revertCommand = CmdStop;
    volatile LONG cancel = 1;
    C_RunContext run(options, &cancel);

    int first = 0;
    std::wstring text = CaptureConsoleText([&] { first = RunCommand(run); });
    EXPECT_EQ(-1, first);
    EXPECT_EQ(L"", text);
    EXPECT_TRUE(t.IsBeating());
    // The search ran: the revert run acts on what it found, cancel or not.
    ASSERT_EQ(1, run.Found().Count());

    run.BeginRevertRun();
    int revert = -5;
    text = CaptureConsoleText([&] { revert = RunCommand(run); });
    EXPECT_EQ(0, revert);
    EXPECT_EQ(TextLines{L"sucess! pid [" + Id(t.Pid()) + L"] suspend ok"}, Lines(text));
    EXPECT_TRUE(t.IsStill());
}
