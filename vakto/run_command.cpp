// The run flow of vakto: checks the command line, hands the run to the command's runner, and
// around it the timed revert.
#include "vakto/run_command.h"

#include <cstdio>
#include <map>

#include "foundation/console_text.h"
#include "foundation/handle.h"
#include "vakto/actions.h"
#include "vakto/cpu_limit.h"
#include "vakto/exit_codes.h"
#include "vakto/port_map.h"
#include "vakto/process_list.h"
#include "vakto/process_tree.h"
#include "vakto/revert_guard.h"
#include "vakto/revert_undo.h"
#include "vakto/revert_wait.h"
#include "vakto/stopped_list.h"
#include "vakto/target_search.h"
#include "vakto/target_walk.h"
#include "vakto/texts.h"
#include "vakto/undo_record.h"

namespace {

ExitCode RunRow(C_RunContext& run)
{
    switch (run.Row().runner) {
    case RunnerProcessList:
        return RunProcessListCommand(run);
    case RunnerPortMap:
        return RunPortMapCommand(run);
    case RunnerStopped:
        return RunStoppedCommand(run);
    case RunnerCpuLimit:
        return RunCpuLimitCommand(run);
    case RunnerTargets:
        return RunTargetCommand(run);
    }
    return ExitRejected;
}

}  // namespace

bool RunCommandRefuses(const CommandInfo& row, const CommandOptions& options, E_Text* text)
{
    // A report reads no target: none of the checks below applies to it.
    if (!row.needsTarget) return false;
    if (options.matchType == MatchUnknown) {
        *text = TextMatchTypeUnknown;
        return true;
    }
    if (row.code == CmdUnknown) {
        *text = TextCommandUnknown;
        return true;
    }
    if (options.target.Empty()) {
        *text = TextNoTarget;
        return true;
    }
    return false;
}

ExitCode RunCommand(C_RunContext& run)
{
    E_Text refusal = TextNoTarget;
    if (RunCommandRefuses(run.Row(), run.Options(), &refusal)) {
        SayText(refusal);
        return ExitRejected;
    }
    return RunRow(run);
}

ExitCode RunProcessListCommand(C_RunContext& run)
{
    CommandOptions* options = &run.Options();
    const E_TableFormat format = TableFormatOf(*options);
    if (format != TableText) {
        WriteProcessListTable(options, format);
        return ExitSuccess;
    }
    PrintProcessList(options);
    return ExitSuccess;
}

ExitCode RunPortMapCommand(C_RunContext& run)
{
    PortMapStatus status;
    const E_TableFormat format = TableFormatOf(run.Options());
    if (format != TableText)
        WritePortMapTable(format, run.CancelFlag(), &status);
    else
        PrintPortMap(run.CancelFlag(), &status);
    return PortMapExitCode(status);
}

namespace {

// The creation time of the live process `pid`; 0 when none runs with that id or it cannot be read.
unsigned long long CreationTimeOf(DWORD pid)
{
    tarnel::C_Handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.IsValid() || WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0) return 0;
    return ProcessCreationTime(process.Get());
}

}  // namespace

void RememberFoundProcesses(C_RunContext& run)
{
    T_CreationTimes& created = run.FoundCreated();
    const T_FoundTargets& found = run.Found();
    created.clear();
    for (T_FoundTargets::Node* node = found.First(); node; node = found.Next(node))
        if (created.find(node->value.pid) == created.end()) created[node->value.pid] = CreationTimeOf(node->value.pid);
}

void DropChangedTargets(C_RunContext& run)
{
    const T_CreationTimes& created = run.FoundCreated();
    T_FoundTargets& found = run.Found();
    // Only a process known then and not the same now goes; one whose time was never read is acted
    // on as before.
    for (T_FoundTargets::Node* node = found.First(); node;) {
        T_CreationTimes::const_iterator it = created.find(node->value.pid);
        const bool changed = it != created.end() && it->second != 0 && CreationTimeOf(node->value.pid) != it->second;
        node = changed ? found.Erase(node) : found.Next(node);
    }
}

ExitCode RunTargetCommand(C_RunContext& run)
{
    // The revert run acts on what the first run found; a restarted process keeps its old id.
    if (!run.IsRevertRun()) {
        if (SearchTargets(run) == SearchEmpty) return ExitRejected;
        if (run.HasFlag(OptRevert)) RememberFoundProcesses(run);
    }
    // Nothing has been touched yet, so a cancel here leaves every process as it was.
    if (run.Cancelled() && !run.HasFlag(OptReverting)) return ExitCancelled;
    // A revert undoes what its first run did, not everything the ids name now.
    if (run.IsRevertRun() && run.Record().Undoes(run.Row()))
        return ExitCodeOfCount(UndoFirstRun(run.Record(), run.Row(), run.Options().flags));
    // Any other revert acts on the found ids afresh, but only where they still name the
    // processes the first run found.
    if (run.IsRevertRun()) DropChangedTargets(run);
    return ExitCodeOfCount(ActOnTargets(run));
}

namespace {

// The line printed before the wait of a revert; seen before the wait even when the output is
// redirected.
void AnnounceRevert(long long seconds)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    tarnel::common::tarnel_WriteText(stdout, FormatRevertStart(now, seconds).GetString());
    fflush(stdout);
}

}  // namespace

ExitCode RunWithRevert(C_RunContext& run, CommandRunner runner)
{
    // Only a command on found processes changes anything to revert; an unknown one fails its
    // first run.
    const bool revertable = run.HasFlag(OptRevert) && run.Row().needsTarget;
    // Owed from before the first run: an ending program waits for the revert of a half-done one.
    C_RevertOwed owed(revertable);
    C_UndoRecord& record = run.Record();
    C_FirstRunRecording recording(record, revertable, run.Row(), run.RevertRow());
    // What a stop freezes is thawed even if this program is ended at any moment before its revert
    // is done: the guard starts before the first suspend and is told of every one (and of the
    // revert's resumes). Dismissed at the return, before the owed revert counts as settled.
    C_RevertGuard guard;
    if (record.IsRecording() && run.Row().action == ActionSuspend) guard.Watch(record);
    const ExitCode result = runner(run);
    record.StopRecording();
    if (!revertable) return result;
    // A stop that froze some of its targets and failed on others still owes their thaw: the wait
    // and the revert run, and the first run's failures stay in the exit code.
    const bool owesThaw = result > 0 && record.OwesResumes();
    if (result != 0 && !owesThaw) return result;

    AnnounceRevert(run.Options().revertSeconds);
    // A cancel only ends the wait early; the revert still runs.
    WaitForRevert(RevertLimitMs(run.Options().revertSeconds), run.CancelFlag(), guard.Process());
    run.BeginRevertRun();
    const ExitCode reverted = runner(run);
    return owesThaw && reverted >= 0 ? ExitCodeOfCount(result + reverted) : reverted;
}
