// The revert run that undoes a first run from its record.
#include "vakto/revert_undo.h"

#include <cstdio>

#include "foundation/handle.h"
#include "vakto/commands.h"
#include "vakto/process_tree.h"
#include "vakto/texts.h"

namespace {

const DWORD kSuspendFailed = static_cast<DWORD>(-1);

UndoProbe ProbeHandle(HANDLE process)
{
    UndoProbe probe = {true, WaitForSingleObject(process, 0) == WAIT_OBJECT_0, ProcessCreationTime(process)};
    return probe;
}

// True when the thread is known to have ended; a handle that may not ask tells nothing.
bool ThreadHasEnded(HANDLE thread)
{
    DWORD code = 0;
    return GetExitCodeThread(thread, &code) && code != STILL_ACTIVE;
}

// Suspends (suspend true) or resumes one recorded thread as often as the first run did the
// opposite. A thread that has ended since is passed over without a word.
void UndoOneThread(const UndoThread& entry, bool suspend, ActionTally& tally, int& failedThreadOps)
{
    if (!entry.thread || entry.times <= 0) return;
    for (int i = 0; i < entry.times; ++i) {
        const DWORD previous = suspend ? SuspendThread(entry.thread) : ResumeThread(entry.thread);
        if (previous != kSuspendFailed) continue;
        if (ThreadHasEnded(entry.thread)) return;
        ++tally.threadCount;
        SayTextf(suspend ? TextThreadStopError : TextThreadResumeError, static_cast<int>(entry.tid));
        ++tally.failureCount;
        ++failedThreadOps;
        return;
    }
    ++tally.threadCount;
}

void UndoThreadsOf(const C_UndoRecord& record, size_t process, bool suspend, ActionTally& tally, int& failedThreadOps)
{
    for (size_t i = record.ThreadCount(); i > 0; --i) {
        if (record.Thread(i - 1).process != process) continue;
        UndoOneThread(record.Thread(i - 1), suspend, tally, failedThreadOps);
        if (record.Progress()) record.Progress()->Undone(i - 1);
    }
}

// Tells the listener that the threads of a process passed over need no undoing either.
void PassOver(const C_UndoRecord& record, size_t process)
{
    for (size_t i = 0; record.Progress() && i < record.ThreadCount(); ++i)
        if (record.Thread(i).process == process) record.Progress()->Undone(i);
}

}  // namespace

UndoProbe ProbeRecordedProcess(const UndoProcess& process)
{
    if (process.process) return ProbeHandle(process.process);
    tarnel::C_Handle opened(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process.pid));
    if (!opened.IsValid()) {
        UndoProbe gone = {false, true, 0};
        return gone;
    }
    return ProbeHandle(opened.Get());
}

void SuspendRecordedThreads(const C_UndoRecord& record, size_t process, ActionTally& tally, int& failedThreadOps)
{
    UndoThreadsOf(record, process, true, tally, failedThreadOps);
}

void ResumeRecordedThreads(const C_UndoRecord& record, size_t process, ActionTally& tally, int& failedThreadOps)
{
    UndoThreadsOf(record, process, false, tally, failedThreadOps);
}

int UndoFirstRun(const C_UndoRecord& record, int revertCommand, unsigned flags)
{
    ActionTable table;
    int failedThreadOps = 0;
    // Last acted on, first undone: a tree's children thaw before their parents, as a start does,
    // and freeze after them, as a stop does.
    for (size_t i = record.ProcessCount(); i > 0; --i) {
        const UndoProcess& process = record.Process(i - 1);
        if (!ShouldUndoProcess(process.created, process.process != nullptr, ProbeRecordedProcess(process))) {
            PassOver(record, i - 1);
            continue;
        }
        ActionTally& tally = table[process.pid];
        if (RefuseVital(process.pid, revertCommand, flags)) {
            ++tally.failureCount;
            ++failedThreadOps;
            PassOver(record, i - 1);
            continue;
        }
        if (revertCommand == CmdStop)
            SuspendRecordedThreads(record, i - 1, tally, failedThreadOps);
        else
            ResumeRecordedThreads(record, i - 1, tally, failedThreadOps);
    }
    PrintSummary(table, revertCommand);
    fflush(stdout);
    return failedThreadOps;
}
