// Process actions of vakto: stop, start, kill and reboot of one process, and the summary of a run.
#include "vakto/actions.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "foundation/console_text.h"
#include "foundation/handle.h"
#include "foundation/on_demand.h"
#include "foundation/text_helpers.h"
#include "foundation/thread_state.h"
#include "foundation/vital_process.h"
#include "vakto/remote_params.h"
#include "vakto/target_search.h"
#include "vakto/texts.h"
#include "vakto/thread_list.h"
#include "vakto/undo_record.h"

using tarnel::C_WString;

namespace {

// Every pass after the first only picks up threads born or resumed during the previous one, so a
// handful suffices for a process that can be held; the bound keeps one that cannot be held (it
// spawns or resumes faster than we suspend) from holding the stop for ever.
const int kMaxFollowUpPasses = 64;

const DWORD kSuspendFailed = static_cast<DWORD>(-1);

// How the suspend or resume of one thread ended.
enum ThreadOutcome {
    ThreadActed,   // suspended, or resumed to a count of 0
    ThreadFailed,  // the thread exists and could not be opened, suspended or resumed
    ThreadGone,    // the thread ended since the list was taken: nothing to do, nothing failed
    ThreadLoose    // a stop's check found it running (resumed behind our back): held again now
};

void CountFailure(ActionTally& tally, int& failedThreadOps)
{
    ++tally.failureCount;
    ++failedThreadOps;
}

// True when the thread with id `tid` of process `pid` no longer runs: the id names no thread, a
// thread of another process (ids are reused), or a thread that has ended.
bool ThreadHasEnded(DWORD pid, DWORD tid)
{
    tarnel::C_Handle probe(OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, tid));
    if (!probe.IsValid()) return GetLastError() == ERROR_INVALID_PARAMETER;
    if (GetProcessIdOfThread(probe.Get()) != pid) return true;
    return WaitForSingleObject(probe.Get(), 0) == WAIT_OBJECT_0;
}

// Opens thread `tid` for suspending and resuming, with the right to ask its owner when that is
// granted. A handle to a thread of another process (the id was reused) is not kept.
tarnel::C_Handle OpenTargetThread(DWORD pid, DWORD tid)
{
    tarnel::C_Handle thread(OpenThread(THREAD_SUSPEND_RESUME | THREAD_QUERY_LIMITED_INFORMATION, FALSE, tid));
    if (!thread.IsValid()) return tarnel::C_Handle(OpenThread(THREAD_SUSPEND_RESUME, FALSE, tid));
    if (GetProcessIdOfThread(thread.Get()) == pid) return thread;
    thread.Close();
    SetLastError(ERROR_INVALID_PARAMETER);
    return tarnel::C_Handle();
}

// The thread at `index` of the list: the walk's own handle, or for a thread from the snapshot one
// opened by id with today's owner check (kept in `opened`). Null when it cannot be had.
HANDLE ThreadHandle(C_ProcessThreads& threads, size_t index, DWORD pid, tarnel::C_Handle& opened)
{
    if (threads.Handle(index)) return threads.Handle(index);
    opened = OpenTargetThread(pid, threads.Id(index));
    return opened.IsValid() ? opened.Get() : nullptr;
}

// The thread's suspend count for a guard that watches the record; -1 when none watches or the
// count cannot be read. Asked only then: it costs a system call.
long CountForGuard(const C_UndoRecord& record, HANDLE thread)
{
    unsigned long count = 0;
    if (!record.Watched() ||
        tarnel::common::tarnel_QuerySuspendCount(thread, &count) != tarnel::common::SuspendQueryRead)
        return -1;
    return static_cast<long>(count);
}

// Suspends or resumes one thread of process `pid`; a resume brings its count to 0. A thread that
// has ended meanwhile is passed over without a word and leaves no record behind.
ThreadOutcome ActOnThread(DWORD pid, C_ProcessThreads& threads, size_t index, bool stop, ActionTable& table,
                          int& failedThreadOps, C_UndoRecord& record)
{
    tarnel::C_Handle opened;
    HANDLE thread = ThreadHandle(threads, index, pid, opened);
    if (!thread) {
        const DWORD tid = threads.Id(index);
        if (GetLastError() == ERROR_INVALID_PARAMETER || ThreadHasEnded(pid, tid)) return ThreadGone;
        ActionTally& tally = table[pid];
        ++tally.threadCount;
        SayTextf(TextThreadAccessDenied, static_cast<int>(tid));
        CountFailure(tally, failedThreadOps);
        return ThreadFailed;
    }
    // Asked only while recording: a thread's id costs a system call. A stop's suspend is noted
    // before it happens too, so that a guard knows it may be in flight should vakto die now.
    const size_t noted = stop && record.IsRecording()
                             ? record.NoteSuspending(pid, thread, threads.Id(index), CountForGuard(record, thread))
                             : kNoUndoThread;
    const DWORD previous = stop ? SuspendThread(thread) : ResumeThread(thread);
    record.NoteSuspended(noted, previous != kSuspendFailed);
    if (previous == kSuspendFailed && ThreadHasEnded(pid, threads.Id(index))) return ThreadGone;
    ActionTally& tally = table[pid];
    ++tally.threadCount;
    if (previous == kSuspendFailed) {
        SayTextf(stop ? TextThreadStopError : TextThreadResumeError, static_cast<int>(threads.Id(index)));
        CountFailure(tally, failedThreadOps);
        return ThreadFailed;
    }
    // However often it was suspended, the thread runs again afterwards.
    if (!stop)
        for (DWORD i = 1; i < previous; ++i) ResumeThread(thread);
    if (!stop && record.IsRecording()) record.NoteActed(pid, thread, threads.Id(index), stop, previous);
    return ThreadActed;
}

// Checks a thread that this stop already holds. A count of 0 means that something resumed it
// behind our back: it is held again now. Where the count cannot be asked, the thread is suspended
// once more and the previous count tells the same; the extra suspension is taken back. A thread
// that cannot be reached was reported by the pass that first met it.
ThreadOutcome CheckHeld(DWORD pid, C_ProcessThreads& threads, size_t index, C_UndoRecord& record)
{
    const long count = threads.SuspendCount(index);
    if (count > 0) return ThreadActed;
    tarnel::C_Handle opened;
    HANDLE thread = ThreadHandle(threads, index, pid, opened);
    if (!thread) return ThreadGone;
    const size_t noted =
        record.IsRecording() ? record.NoteSuspending(pid, thread, threads.Id(index), count) : kNoUndoThread;
    const DWORD previous = SuspendThread(thread);
    if (previous == kSuspendFailed) {
        record.NoteSuspended(noted, false);
        return ThreadGone;
    }
    if (previous == 0) {
        if (record.IsRecording()) record.NoteHeldAgain(pid, thread, threads.Id(index));
        return ThreadLoose;
    }
    // Held after all: the extra suspension is taken back, and a guard is told of both.
    record.NoteSuspended(noted, true);
    record.NoteResuming(noted, static_cast<long>(previous) + 1);
    record.NoteResumed(noted, ResumeThread(thread) != kSuspendFailed);
    return ThreadActed;
}

// A fresh list of the threads of `pid`; false, after its message, when none could be taken.
bool TakeThreads(C_ProcessThreads& threads, DWORD pid)
{
    if (threads.Take(pid) != ThreadListFailed) return true;
    SayText(TextProcessListError);
    return false;
}

// Resumes every thread of `pid`, each to a suspend count of 0.
EntryOutcome StartThreads(DWORD pid, ActionTable& table, int& failedThreadOps, C_UndoRecord& record)
{
    C_ProcessThreads threads;
    if (!TakeThreads(threads, pid)) return FailUnlisted(pid, table, failedThreadOps);
    for (size_t i = 0; i < threads.Count(); ++i) ActOnThread(pid, threads, i, false, table, failedThreadOps, record);
    return EntryActed;
}

// When the bound of check passes is reached, each thread of the last pass counts as a failure.
void ReportLoose(DWORD pid, const std::vector<DWORD>& loose, ActionTable& table, int& failedThreadOps)
{
    // A process met with no thread at all has no record, and gets none here.
    if (loose.empty()) return;
    ActionTally& tally = table[pid];
    for (size_t i = 0; i < loose.size(); ++i) {
        SayTextf(TextThreadWillNotStay, static_cast<int>(loose[i]));
        CountFailure(tally, failedThreadOps);
    }
}

// Check passes over the threads that the first pass walked, through the same handles: threads
// born since are suspended as the walk goes on past the last one, and every held thread's count
// is checked. False when the walk broke off: the passes by id must take over.
bool CheckPassesOnWalk(DWORD pid, C_ProcessThreads& threads, ActionTable& table, int& failedThreadOps,
                       std::vector<DWORD>& loose, C_UndoRecord& record)
{
    for (int pass = 0; pass < kMaxFollowUpPasses; ++pass) {
        loose.clear();
        const size_t known = threads.Count();
        if (!threads.Extend()) return false;
        // The newborn first: one of them may be what resumes the others.
        for (size_t i = known; i < threads.Count(); ++i)
            if (ActOnThread(pid, threads, i, true, table, failedThreadOps, record) == ThreadActed)
                loose.push_back(threads.Id(i));
        for (size_t i = 0; i < known; ++i)
            if (CheckHeld(pid, threads, i, record) == ThreadLoose) loose.push_back(threads.Id(i));
        if (loose.empty()) return true;
    }
    return true;
}

// Check passes for a list that has no handles of the walk (the snapshot fallback): each pass lists
// the threads afresh and tells the newborn by their ids.
bool CheckPassesById(DWORD pid, C_ProcessThreads& threads, std::vector<DWORD>& seen, ActionTable& table,
                     int& failedThreadOps, std::vector<DWORD>& loose, C_UndoRecord& record)
{
    std::sort(seen.begin(), seen.end());
    for (int pass = 0; pass < kMaxFollowUpPasses; ++pass) {
        if (!TakeThreads(threads, pid)) return false;
        loose.clear();
        std::vector<DWORD> born;
        for (size_t i = 0; i < threads.Count(); ++i) {
            const DWORD tid = threads.Id(i);
            if (!std::binary_search(seen.begin(), seen.end(), tid)) {
                born.push_back(tid);
                if (ActOnThread(pid, threads, i, true, table, failedThreadOps, record) == ThreadActed)
                    loose.push_back(tid);
            } else if (CheckHeld(pid, threads, i, record) == ThreadLoose) {
                loose.push_back(tid);
            }
        }
        if (loose.empty()) return true;
        seen.insert(seen.end(), born.begin(), born.end());
        std::sort(seen.begin(), seen.end());
    }
    return true;
}

// Suspends every thread of `pid`, then checks in further passes that the process stands still:
// threads born meanwhile are suspended, and threads found running again (some programs guard
// themselves with threads that resume the others) are suspended again. Passes go on while either
// turns up; when the bound is reached, each thread of the last pass counts as a failure.
EntryOutcome StopThreads(DWORD pid, ActionTable& table, int& failedThreadOps, C_UndoRecord& record)
{
    C_ProcessThreads threads;
    if (!TakeThreads(threads, pid)) return FailUnlisted(pid, table, failedThreadOps);
    for (size_t i = 0; i < threads.Count(); ++i) ActOnThread(pid, threads, i, true, table, failedThreadOps, record);

    std::vector<DWORD> loose;
    if (!threads.IsNative() || !CheckPassesOnWalk(pid, threads, table, failedThreadOps, loose, record)) {
        std::vector<DWORD> seen;
        for (size_t i = 0; i < threads.Count(); ++i) seen.push_back(threads.Id(i));
        // Stopped, but whether it stays stopped cannot be told.
        if (!CheckPassesById(pid, threads, seen, table, failedThreadOps, loose, record))
            return FailUnlisted(pid, table, failedThreadOps);
    }
    // The process does not stand still: the stop has not done what it says.
    ReportLoose(pid, loose, table, failedThreadOps);
    return EntryActed;
}

// Waits for a terminated process to be gone; a cancel ends the wait early (not the restart).
void WaitUntilEnded(HANDLE process, volatile LONG* cancelFlag)
{
    while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT && !(cancelFlag != nullptr && *cancelFlag != 0)) {
    }
}

}  // namespace

bool IsConsoleWindow(HWND hwnd)
{
    if (!hwnd) return false;
    wchar_t name[260] = {0};
    if (tarnel::common::tarnel_GetClassNameW(hwnd, name, 260) != 18) return false;
    return wcscmp(name, L"ConsoleWindowClass") == 0;
}

void SplitCommandLine(const C_WString& line, C_WString& executable, C_WString& arguments)
{
    int next = -1;
    if (line.CharAt(0) == L'"') {
        const C_WString quote(L"\"");
        executable = line.Enclose(quote, quote, 0, &next, 1);
    } else {
        executable = line.Enclose(line.SubString(0, 0), C_WString(L" "), 0, &next, 1).Trim();
    }
    arguments = line.SubString(next).Trim();
}

C_WString RestartDirectory(const C_WString& executable)
{
    wchar_t drive[_MAX_DRIVE] = {0};
    wchar_t directory[2048] = {0};
    if (_wsplitpath_s(executable.GetString(), drive, _MAX_DRIVE, directory, 2048, nullptr, 0, nullptr, 0) != 0)
        return C_WString();
    C_WString joined(drive);
    joined += directory;
    return joined.Replace(C_WString(L"\""), C_WString(L""));
}

namespace {

// True when `path` names something of the kind asked for: a directory, or else a file.
bool Exists(const C_WString& path, bool directory)
{
    if (path.Empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.GetString());
    return attributes != INVALID_FILE_ATTRIBUTES && ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == directory;
}

bool IsDirectory(const C_WString& path) { return Exists(path, true); }

bool IsSeparator(int unit) { return unit == L'\\' || unit == L'/'; }

// `program` as it stands for a process whose current directory is `directory`: a full path is
// kept, anything else is taken from that directory (never from ours). Empty when it cannot be
// placed.
C_WString PlaceProgram(const C_WString& program, const C_WString& directory)
{
    if (program.Empty()) return C_WString();
    const bool drive = program.Length() >= 2 && program.CharAt(1) == L':';
    if ((drive && IsSeparator(program.CharAt(2))) || (IsSeparator(program.CharAt(0)) && IsSeparator(program.CharAt(1))))
        return program;
    if (drive || directory.Empty()) return C_WString();
    C_WString placed;
    if (IsSeparator(program.CharAt(0))) {
        placed = directory.SubString(0, 1);  // the directory's drive
    } else {
        placed = directory;
        if (!IsSeparator(directory.CharAt(directory.Length() - 1))) placed += L"\\";
    }
    placed += program;
    return placed;
}

// A program name without an extension is found with ".exe", as the system's search would.
bool HasExtension(const C_WString& program)
{
    for (int i = program.Length() - 1; i >= 0; --i) {
        if (program.CharAt(i) == L'.') return true;
        if (IsSeparator(program.CharAt(i))) return false;
    }
    return false;
}

}  // namespace

bool PlanRestart(const C_WString& line, const C_WString& currentDirectory, const C_WString& imagePath,
                 RestartPlan& plan)
{
    C_WString arguments;
    SplitCommandLine(line, plan.executable, arguments);
    plan.commandLine = line;
    plan.application.Clear();
    plan.directory.Clear();
    const C_WString placed = PlaceProgram(plan.executable.Replace(C_WString(L"\""), C_WString(L"")), currentDirectory);
    if (tarnel::common::tarnel_IsFile(placed)) {
        plan.application = placed;
    } else if (!placed.Empty() && !HasExtension(placed) && tarnel::common::tarnel_IsFile(placed + L".exe")) {
        plan.application = placed + L".exe";
    } else if (tarnel::common::tarnel_IsFile(imagePath)) {
        plan.application = imagePath;
    } else {
        return false;
    }
    plan.directory = IsDirectory(currentDirectory) ? currentDirectory : RestartDirectory(plan.application);
    return true;
}

bool RefuseVital(DWORD pid, const CommandInfo& row, unsigned flags)
{
    if ((flags & OptForce) != 0 || !row.refusesVital) return false;
    wchar_t name[MAX_PATH] = {0};
    int kind = tarnel::common::tarnel_VitalProcessKind(pid, name, MAX_PATH);
    // Where the search has walked the windows anyway, a shell of another name is known by its
    // windows; a run by id keeps user32 out.
    if (kind == tarnel::common::VitalNone && tarnel::common::tarnel_IsUser32Loaded() &&
        tarnel::common::tarnel_OwnsShellWindow(pid))
        kind = tarnel::common::VitalShell;
    if (kind == tarnel::common::VitalNone) return false;
    SayTextf(TextProcessVital, static_cast<int>(pid), name, tarnel::common::tarnel_VitalKindName(kind));
    return true;
}

EntryOutcome FailUnlisted(DWORD pid, ActionTable& table, int& failedThreadOps)
{
    CountFailure(table[pid], failedThreadOps);
    return EntryFailed;
}

void ForgetProcess(ActionTable& table, DWORD pid, int& failedThreadOps)
{
    ActionTable::iterator it = table.find(pid);
    if (it == table.end()) return;
    failedThreadOps -= it->second.failureCount;
    table.erase(it);
}

EntryOutcome SuspendResumeProcess(DWORD pid, bool stop, ActionTable& table, int& failedThreadOps, C_UndoRecord& record)
{
    // Held while acting: its end can be told afterwards, and the id cannot pass to a new process.
    tarnel::C_Handle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    const EntryOutcome outcome =
        stop ? StopThreads(pid, table, failedThreadOps, record) : StartThreads(pid, table, failedThreadOps, record);
    // A process that ended meanwhile was neither stopped nor started, nor did anything fail on it.
    if (process.IsValid() && WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0)
        ForgetProcess(table, pid, failedThreadOps);
    return outcome;
}

EntryOutcome KillProcess(DWORD pid, ActionTable& table)
{
    tarnel::C_Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    if (!process.IsValid()) {
        SayTextf(TextProcessAccessDenied, static_cast<int>(pid));
        // Whether it is left running (or was already gone) is told at the end of the run.
        table[pid].failureCount = 1;
        return EntryPassed;
    }
    table[pid].failureCount = TerminateProcess(process.Get(), 1) ? 0 : 1;
    return EntryActed;
}

int CountLeftRunning(const ActionTable& table)
{
    int running = 0;
    for (ActionTable::const_iterator it = table.begin(); it != table.end(); ++it)
        if (it->second.failureCount != 0 && ProcessExists(static_cast<DWORD>(it->first))) ++running;
    return running;
}

namespace {

// Full path of the program file the process runs; empty when it cannot be had.
C_WString ImagePathOf(HANDLE process)
{
    wchar_t path[2048] = {0};
    DWORD size = 2048;
    if (!QueryFullProcessImageNameW(process, 0, path, &size)) return C_WString();
    return C_WString(path);
}

}  // namespace

EntryOutcome RebootProcess(DWORD pid, HWND hwnd, ActionTable& table, tarnel::common::List<unsigned long>& rebootedPids,
                           int& failedRestarts, volatile LONG* cancelFlag)
{
    tarnel::C_Handle process(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE, pid));
    if (!process.IsValid()) {
        SayTextf(TextProcessAccessDenied, static_cast<int>(pid));
        return EntryPassed;
    }
    // The whole line, however long: the new process must get the arguments the old one had.
    std::wstring line;
    if (ReadProcessCommandLine(process.Get(), &line) == 0) {
        SayTextf(TextRebootUnsupported, static_cast<int>(pid));
        ++failedRestarts;
        return EntryPassed;
    }
    // Nothing is ended before the program to start again is known to be there.
    std::wstring directory;
    ReadProcessCurrentDirectory(process.Get(), &directory);
    RestartPlan plan;
    if (!PlanRestart(C_WString(line.c_str()), C_WString(directory.c_str()), ImagePathOf(process.Get()), plan)) {
        SayTextf(TextBootError, plan.executable.GetString());
        ++failedRestarts;
        return EntryPassed;
    }
    // Without a readable environment the new process gets ours.
    tarnel::C_WideArray environment;
    ReadProcessEnvironment(process.Get(), environment.Put());
    const bool console = IsConsoleWindow(hwnd);

    const bool terminated = TerminateProcess(process.Get(), 1) != FALSE;
    table[pid].failureCount = terminated ? 0 : 1;
    if (terminated) WaitUntilEnded(process.Get(), cancelFlag);
    process.Close();
    if (!terminated) {
        ++failedRestarts;
        return EntryActed;
    }

    // The command line goes verbatim, so the program sees the arguments it had; CreateProcessW
    // may write into it, so it gets its own copy.
    std::vector<wchar_t> commandLine(plan.commandLine.GetString(),
                                     plan.commandLine.GetString() + plan.commandLine.Length() + 1);
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    DWORD creation = NORMAL_PRIORITY_CLASS;
    if (console) creation |= CREATE_NEW_CONSOLE;
    if (environment.IsValid()) creation |= CREATE_UNICODE_ENVIRONMENT;
    PROCESS_INFORMATION info;
    ZeroMemory(&info, sizeof info);
    if (!CreateProcessW(plan.application.GetString(), &commandLine[0], nullptr, nullptr, FALSE, creation,
                        environment.Get(), plan.directory.Empty() ? nullptr : plan.directory.GetString(), &startup,
                        &info)) {
        SayTextf(TextBootError, plan.executable.GetString());
        ++failedRestarts;
        return EntryActed;
    }
    tarnel::S_ProcessInformation created;
    created.Take(info);
    SayTextf(TextRebootSuccess, static_cast<int>(pid), static_cast<int>(created.processId));
    SayTextf(TextRebootCommandLine, plan.commandLine.GetString());
    rebootedPids.Append(pid);
    return EntryActed;
}

void PrintSummary(const ActionTable& table, const CommandInfo& row)
{
    const wchar_t* format = row.summary;
    if (!format) return;
    for (ActionTable::const_iterator it = table.begin(); it != table.end(); ++it) {
        if (it->second.failureCount == 0) tarnel::common::tarnel_Printf(format, static_cast<unsigned>(it->first));
    }
}
