// Process actions of vakto: stop, start, kill and reboot of the found targets, and their summary.
#include "vakto/actions.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <vector>

#include "foundation/handle.h"
#include "foundation/on_demand.h"
#include "vakto/remote_params.h"
#include "vakto/target_search.h"
#include "vakto/thread_list.h"

using tarnel::C_WString;

namespace {

// Every pass after the first only picks up threads born during the previous one, so a handful
// suffices; the bound keeps a thread that cannot be suspended and keeps spawning from holding the
// stop for ever.
const int kMaxFollowUpPasses = 64;

const DWORD kSuspendFailed = static_cast<DWORD>(-1);

void CountFailure(ActionTally& tally, int& failedThreadOps)
{
    ++tally.failureCount;
    ++failedThreadOps;
}

// Suspends or resumes one thread of the record's process; a resume brings its count to 0.
// True when the operation succeeded.
bool ActOnThread(DWORD tid, bool stop, ActionTally& tally, int& failedThreadOps)
{
    ++tally.threadCount;
    tarnel::C_Handle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, tid));
    if (!thread.IsValid()) {
        wprintf(L"thread [%d] access denied\n", static_cast<int>(tid));
        CountFailure(tally, failedThreadOps);
        return false;
    }
    if (stop) {
        if (SuspendThread(thread.Get()) == kSuspendFailed) {
            wprintf(L"thread [%d] stopped error!\n", static_cast<int>(tid));
            CountFailure(tally, failedThreadOps);
            return false;
        }
        return true;
    }
    DWORD previous = ResumeThread(thread.Get());
    if (previous == kSuspendFailed) {
        wprintf(L"thread [%d] resume error!\n", static_cast<int>(tid));
        CountFailure(tally, failedThreadOps);
        return false;
    }
    // However often it was suspended, the thread runs again afterwards.
    for (DWORD i = 1; i < previous; ++i) ResumeThread(thread.Get());
    return true;
}

// Number of threads of `pid` in a process snapshot; -1 when there is none or it lacks the process.
// Far cheaper than a thread snapshot, which is walked one entry per call.
int LiveThreadCount(DWORD pid)
{
    tarnel::C_Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsValid()) return -1;
    PROCESSENTRY32W entry;
    ZeroMemory(&entry, sizeof entry);
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        if (entry.th32ProcessID == pid) return static_cast<int>(entry.cntThreads);
    }
    return -1;
}

// Waits for a terminated process to be gone; a cancel ends the wait early (not the restart).
void WaitUntilEnded(HANDLE process)
{
    while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT && !cancelRequested) {
    }
}

const wchar_t* SummaryFormat(int command)
{
    switch (command) {
    case CmdStop:
        return L"sucess! pid [%u] suspend ok\n";
    case CmdStart:
        return L"sucess! pid [%u] resume ok\n";
    case CmdKill:
        return L"sucess! pid [%u] kill ok\n";
    default:
        return nullptr;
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

void QuoteArguments(C_WString& arguments)
{
    if (arguments.Empty() || arguments.CharAt(0) == L'"') return;
    C_WString quoted(L"\"");
    quoted += arguments.Trim();
    quoted += L"\"";
    arguments = quoted;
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

void PlanRestart(const C_WString& line, RestartPlan& plan)
{
    C_WString arguments;
    SplitCommandLine(line, plan.executable, arguments);
    QuoteArguments(arguments);
    if (plan.executable.Equals(C_WString(L"explorer"))) plan.executable = L"explorer.exe";
    plan.commandLine = plan.executable;
    if (!arguments.Empty()) {
        plan.commandLine += L" ";
        plan.commandLine += arguments;
    }
    plan.directory = RestartDirectory(plan.executable);
}

int SuspendResumeProcess(DWORD pid, bool stop, ActionTable& table, int& failedThreadOps)
{
    std::vector<DWORD> threads;
    const ThreadListSource source = ListProcessThreads(pid, threads);
    if (source == ThreadListFailed) {
        _putws(L"process list got error");
        return EntryWalkEnd;
    }
    int held = 0;
    for (size_t i = 0; i < threads.size(); ++i) {
        if (ActOnThread(threads[i], stop, table[pid], failedThreadOps)) ++held;
    }
    if (!stop) return EntryActed;

    // Threads born while the walk ran are not in its list and would keep the process going.
    // A suspended thread cannot end by itself, so when the process has exactly as many threads as
    // this stop holds suspended, there is no other; otherwise look for the newcomers. The count
    // comes from a process snapshot, cheaper than a system thread snapshot but not than the
    // native walk of the process's own threads, which is then simply taken again.
    std::vector<DWORD> seen(threads);
    std::sort(seen.begin(), seen.end());
    for (int pass = 0; pass < kMaxFollowUpPasses; ++pass) {
        if (source == ThreadListSnapshot && LiveThreadCount(pid) == held) break;
        if (ListProcessThreads(pid, threads) == ThreadListFailed) {
            _putws(L"process list got error");
            return EntryWalkEnd;
        }
        std::vector<DWORD> fresh;
        for (size_t i = 0; i < threads.size(); ++i) {
            if (!std::binary_search(seen.begin(), seen.end(), threads[i])) fresh.push_back(threads[i]);
        }
        if (fresh.empty()) break;
        for (size_t i = 0; i < fresh.size(); ++i) {
            if (ActOnThread(fresh[i], true, table[pid], failedThreadOps)) ++held;
        }
        seen.insert(seen.end(), fresh.begin(), fresh.end());
        std::sort(seen.begin(), seen.end());
    }
    return EntryActed;
}

int KillProcess(DWORD pid, ActionTable& table)
{
    tarnel::C_Handle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    if (!process.IsValid()) {
        wprintf(L"process [%d] access denied\n", static_cast<int>(pid));
        return EntryPassed;
    }
    table[pid].failureCount = TerminateProcess(process.Get(), 1) ? 0 : 1;
    return EntryActed;
}

int RebootProcess(DWORD pid, HWND hwnd, ActionTable& table, tarnel::common::List<unsigned long>& rebootedPids)
{
    tarnel::C_Handle process(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE, pid));
    if (!process.IsValid()) {
        wprintf(L"process [%d] access denied\n", static_cast<int>(pid));
        return EntryPassed;
    }
    wchar_t line[kCommandLineUnits] = {0};
    if (ReadProcessCommandLine(process.Get(), line) == 0) {
        wprintf(L"process [%d] doesn't support reboot.\n", static_cast<int>(pid));
        return EntryPassed;
    }
    // Without a readable environment the new process gets ours.
    wchar_t* block = nullptr;
    ReadProcessEnvironment(process.Get(), &block);
    std::unique_ptr<wchar_t[]> environment(block);
    const bool console = IsConsoleWindow(hwnd);

    const bool terminated = TerminateProcess(process.Get(), 1) != FALSE;
    table[pid].failureCount = terminated ? 0 : 1;
    if (terminated) WaitUntilEnded(process.Get());
    process.Close();
    if (!terminated) return EntryActed;

    RestartPlan plan;
    PlanRestart(C_WString(line), plan);
    // CreateProcessW may write into the command line, so it gets its own copy.
    std::vector<wchar_t> commandLine(plan.commandLine.GetString(),
                                     plan.commandLine.GetString() + plan.commandLine.Length() + 1);
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    DWORD creation = NORMAL_PRIORITY_CLASS;
    if (console) creation |= CREATE_NEW_CONSOLE;
    if (environment) creation |= CREATE_UNICODE_ENVIRONMENT;
    PROCESS_INFORMATION created;
    ZeroMemory(&created, sizeof created);
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, creation, environment.get(),
                        plan.directory.Empty() ? nullptr : plan.directory.GetString(), &startup, &created)) {
        wprintf(L"%ls boot error.\n", plan.executable.GetString());
        return EntryActed;
    }
    wprintf(L"pid [%d] reboot success! new pid [%d]\n", static_cast<int>(pid),
            static_cast<int>(created.dwProcessId));
    wprintf(L" >>%ls\n", plan.commandLine.GetString());
    CloseHandle(created.hThread);
    CloseHandle(created.hProcess);
    rebootedPids.Append(pid);
    return EntryActed;
}

void PrintSummary(const ActionTable& table, int command)
{
    const wchar_t* format = SummaryFormat(command);
    if (!format) return;
    for (ActionTable::const_iterator it = table.begin(); it != table.end(); ++it) {
        if (it->second.failureCount == 0) wprintf(format, static_cast<unsigned>(it->first));
    }
}

int ActOnTargets(CommandOptions* options)
{
    if (!options) return 0;
    ActionTable table;
    tarnel::common::List<unsigned long> rebootedPids;
    int failedThreadOps = 0;
    for (tarnel::common::List<IdPair>::Node* node = foundTargets.First(); node; node = foundTargets.Next(node)) {
        const IdPair entry = node->value;
        if (ContainsId(rebootedPids, entry.pid)) continue;
        int outcome = EntryActed;
        switch (options->command) {
        case CmdStop:
        case CmdStart:
            outcome = SuspendResumeProcess(entry.pid, options->command == CmdStop, table, failedThreadOps);
            break;
        case CmdKill:
            outcome = KillProcess(entry.pid, table);
            break;
        case CmdReboot:
            outcome = RebootProcess(entry.pid, entry.hwnd, table, rebootedPids);
            break;
        default:
            break;
        }
        if (outcome == EntryWalkEnd) break;
        if (outcome == EntryPassed) continue;
        if (!(options->flags & OptAll)) break;
    }
    PrintSummary(table, options->command);
    // With /l the program may now wait for hours: the lines must not sit in a pipe's buffer.
    fflush(stdout);
    return failedThreadOps;
}
