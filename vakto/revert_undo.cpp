// The revert run that undoes a first run from its record.
#include "vakto/revert_undo.h"

#include <cstdio>

#include "foundation/handle.h"
#include "foundation/thread_state.h"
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

// The thread's suspend count for a watcher of the revert; -1 when nobody watches or it cannot be read.
long CountForWatcher(const C_UndoRecord& record, HANDLE thread)
{
    unsigned long count = 0;
    if (!record.Watched() ||
        tarnel::common::tarnel_QuerySuspendCount(thread, &count) != tarnel::common::SuspendQueryRead)
        return -1;
    return static_cast<long>(count);
}

// Suspends (suspend true) or resumes one recorded thread as often as the first run did the
// opposite. A thread that has ended since is passed over without a word. Each resume is told to
// the record's watcher before and after, so that a guard never takes back one twice.
void UndoOneThread(const C_UndoRecord& record, size_t index, bool suspend, ActionTally& tally, int& failedThreadOps)
{
    const UndoThread& entry = record.Thread(index);
    if (!entry.thread || entry.times <= 0) {
        record.NoteUndone(index, 0);
        return;
    }
    for (int i = 0; i < entry.times; ++i) {
        if (!suspend) record.NoteResuming(index, CountForWatcher(record, entry.thread));
        const DWORD previous = suspend ? SuspendThread(entry.thread) : ResumeThread(entry.thread);
        if (previous != kSuspendFailed) {
            if (!suspend) record.NoteUndone(index, entry.times - i - 1);
            continue;
        }
        // Ended: nothing is left to take back.
        if (ThreadHasEnded(entry.thread)) {
            record.NoteUndone(index, 0);
            return;
        }
        record.NoteUndone(index, entry.times - i);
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
    for (size_t i = record.ThreadCount(); i > 0; --i)
        if (record.Thread(i - 1).process == process) UndoOneThread(record, i - 1, suspend, tally, failedThreadOps);
}

// Tells the watcher that the threads of a process passed over need no undoing either.
void PassOver(const C_UndoRecord& record, size_t process)
{
    for (size_t i = 0; record.Watched() && i < record.ThreadCount(); ++i)
        if (record.Thread(i).process == process) record.NoteUndone(i, 0);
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

int UndoFirstRun(const C_UndoRecord& record, const CommandInfo& revert, unsigned flags)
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
        if (RefuseVital(process.pid, revert, flags)) {
            ++tally.failureCount;
            ++failedThreadOps;
            PassOver(record, i - 1);
            continue;
        }
        if (revert.action == ActionSuspend)
            SuspendRecordedThreads(record, i - 1, tally, failedThreadOps);
        else
            ResumeRecordedThreads(record, i - 1, tally, failedThreadOps);
    }
    PrintSummary(table, revert);
    fflush(stdout);
    return failedThreadOps;
}
