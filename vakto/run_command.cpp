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

int RunRow(const CommandInfo& info, CommandOptions* options)
{
    switch (info.runner) {
    case RunnerProcessList:
        return RunProcessListCommand(options);
    case RunnerPortMap:
        return RunPortMapCommand(options);
    case RunnerStopped:
        return RunStoppedCommand(options);
    case RunnerCpuLimit:
        return RunCpuLimitCommand(options);
    case RunnerTargets:
        return RunTargetCommand(options);
    }
    return ExitRejected;
}

}  // namespace

bool RunCommandRefuses(const CommandOptions& options, E_Text* text)
{
    const CommandInfo* info = FindCommand(options.command);
    // A report reads no target: none of the checks below applies to it.
    if (info != nullptr && !info->needsTarget) return false;
    if (options.matchType == MatchUnknown) {
        *text = TextMatchTypeUnknown;
        return true;
    }
    if (info == nullptr) {
        *text = TextCommandUnknown;
        return true;
    }
    if (options.target.Empty()) {
        *text = TextNoTarget;
        return true;
    }
    return false;
}

int RunCommand(CommandOptions* options)
{
    if (options == nullptr) return ExitRejected;
    E_Text refusal = TextNoTarget;
    if (RunCommandRefuses(*options, &refusal)) {
        SayText(refusal);
        return ExitRejected;
    }
    return RunRow(*FindCommand(options->command), options);
}

int RunProcessListCommand(CommandOptions* options)
{
    const E_TableFormat format = options ? TableFormatOf(*options) : TableText;
    if (format != TableText) {
        WriteProcessListTable(options, format);
        return ExitSuccess;
    }
    PrintProcessList(options);
    return ExitSuccess;
}

int RunPortMapCommand(CommandOptions* options)
{
    PortMapStatus status;
    const E_TableFormat format = options ? TableFormatOf(*options) : TableText;
    if (format != TableText)
        WritePortMapTable(format, &status);
    else
        PrintPortMap(&status);
    return PortMapExitCode(status);
}

namespace {

// Creation times of the processes a first run found, by id.
std::map<DWORD, unsigned long long> foundCreated;

// The creation time of the live process `pid`; 0 when none runs with that id or it cannot be read.
unsigned long long CreationTimeOf(DWORD pid)
{
    tarnel::C_Handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.IsValid() || WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0) return 0;
    return ProcessCreationTime(process.Get());
}

}  // namespace

void RememberFoundProcesses()
{
    foundCreated.clear();
    for (tarnel::common::List<IdPair>::Node* node = foundTargets.First(); node; node = foundTargets.Next(node))
        if (foundCreated.find(node->value.pid) == foundCreated.end())
            foundCreated[node->value.pid] = CreationTimeOf(node->value.pid);
}

void DropChangedTargets()
{
    // Only a process known then and not the same now goes; one whose time was never read is acted
    // on as before.
    for (tarnel::common::List<IdPair>::Node* node = foundTargets.First(); node;) {
        std::map<DWORD, unsigned long long>::const_iterator it = foundCreated.find(node->value.pid);
        const bool changed =
            it != foundCreated.end() && it->second != 0 && CreationTimeOf(node->value.pid) != it->second;
        node = changed ? foundTargets.Erase(node) : foundTargets.Next(node);
    }
}

int RunTargetCommand(CommandOptions* options)
{
    if (options == nullptr) return ExitRejected;
    // The revert run acts on what the first run found; a restarted process keeps its old id.
    if (!options->revertRun) {
        if (SearchTargets(*options) == SearchEmpty) return ExitRejected;
        if (options->flags & OptRevert) RememberFoundProcesses();
    }
    // Nothing has been touched yet, so a cancel here leaves every process as it was.
    if (cancelRequested && !(options->flags & OptReverting)) return ExitCancelled;
    // A revert undoes what its first run did, not everything the ids name now.
    if (options->revertRun && FirstRunRecord().Undoes(options->command))
        return UndoFirstRun(FirstRunRecord(), options->command, options->flags);
    // Any other revert acts on the found ids afresh, but only where they still name the
    // processes the first run found.
    if (options->revertRun) DropChangedTargets();
    return ActOnTargets(options);
}

int RunWithRevert(CommandOptions& options, CommandRunner runner, volatile LONG* cancelFlag)
{
    // Only a command on found processes changes anything to revert; an unknown one fails its
    // first run.
    const CommandInfo* info = FindCommand(options.command);
    const bool revertable = (options.flags & OptRevert) != 0 && (info == nullptr || info->needsTarget);
    // Owed from before the first run: an ending program waits for the revert of a half-done one.
    C_RevertOwed owed(revertable);
    C_FirstRunRecording recording(revertable, options.command, options.revertCommand);
    // What a stop freezes is thawed even if this program is ended at any moment before its revert
    // is done: the guard starts before the first suspend and is told of every one (and of the
    // revert's resumes). Dismissed at the return, before the owed revert counts as settled.
    C_RevertGuard guard;
    if (FirstRunRecord().IsRecording() && CommandSuspends(options.command)) guard.Watch(FirstRunRecord());
    int result = runner(&options);
    FirstRunRecord().StopRecording();
    if (!revertable) return result;
    // A stop that froze some of its targets and failed on others still owes their thaw: the wait
    // and the revert run, and the first run's failures stay in the exit code.
    const bool owesThaw = result > 0 && FirstRunRecord().OwesResumes();
    if (result != 0 && !owesThaw) return result;

    options.command = options.revertCommand;
    SYSTEMTIME now;
    GetLocalTime(&now);
    tarnel::common::tarnel_WriteText(stdout, FormatRevertStart(now, options.revertSeconds).GetString());
    fflush(stdout);  // seen before the wait even when the output is redirected
    // A cancel only ends the wait early; the revert still runs.
    WaitForRevert(RevertLimitMs(options.revertSeconds), cancelFlag, guard.Process());

    options.flags |= OptReverting;
    options.revertRun = 1;
    const int reverted = runner(&options);
    return owesThaw && reverted >= 0 ? result + reverted : reverted;
}
