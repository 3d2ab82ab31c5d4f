// The run flow of vakto: checks the command line, hands the run to the command's runner, and
// around it the timed revert.
#include "vakto/run_command.h"

#include <cstdio>

#include "vakto/actions.h"
#include "vakto/exit_codes.h"
#include "vakto/port_map.h"
#include "vakto/process_list.h"
#include "vakto/revert_guard.h"
#include "vakto/revert_undo.h"
#include "vakto/revert_wait.h"
#include "vakto/target_search.h"
#include "vakto/undo_record.h"

int RunCommand(CommandOptions* options)
{
    if (options == nullptr) return ExitRejected;
    const CommandInfo* info = FindCommand(options->command);
    // A report reads no target: none of the checks below applies to it.
    if (info != nullptr && !info->needsTarget) return info->run(options);
    if (options->matchType == MatchUnknown) {
        _putws(L"/t match type is unknown error!");
        return ExitRejected;
    }
    if (info == nullptr) {
        _putws(L"/c command is unknown error!");
        return ExitRejected;
    }
    if (options->target.Empty()) {
        _putws(L"Please input the process. Help is /h option!");
        return ExitRejected;
    }
    return info->run(options);
}

int RunProcessListCommand(CommandOptions* options)
{
    PrintProcessList(options);
    return ExitSuccess;
}

int RunPortMapCommand(CommandOptions*)
{
    PortMapStatus status;
    PrintPortMap(&status);
    return PortMapExitCode(status);
}

int RunTargetCommand(CommandOptions* options)
{
    if (options == nullptr) return ExitRejected;
    // The revert run acts on what the first run found; a restarted process keeps its old id.
    if (!options->revertRun && SearchTargets(*options) == 1) return ExitRejected;
    // Nothing has been touched yet, so a cancel here leaves every process as it was.
    if (cancelRequested && !(options->flags & OptReverting)) return ExitCancelled;
    // A revert undoes what its first run did, not everything the ids name now.
    if (options->revertRun && FirstRunRecord().Undoes(options->command))
        return UndoFirstRun(FirstRunRecord(), options->command, options->flags);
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
    int result = runner(&options);
    FirstRunRecord().StopRecording();
    if (!revertable) return result;
    // A stop that froze some of its targets and failed on others still owes their thaw: the wait
    // and the revert run, and the first run's failures stay in the exit code.
    const bool owesThaw = result > 0 && FirstRunRecord().OwesResumes();
    if (result != 0 && !owesThaw) return result;
    // What the stop froze is thawed even if this program is ended before the revert; dismissed
    // (after the revert) before the owed revert counts as settled.
    C_RevertGuard guard;
    guard.Start(FirstRunRecord());

    options.command = options.revertCommand;
    SYSTEMTIME now;
    GetLocalTime(&now);
    fputws(FormatRevertStart(now, options.revertSeconds).GetString(), stdout);
    fflush(stdout);  // seen before the wait even when the output is redirected
    // A cancel only ends the wait early; the revert still runs.
    WaitForRevert(RevertLimitMs(options.revertSeconds), cancelFlag);

    options.flags |= OptReverting;
    options.revertRun = 1;
    const int reverted = runner(&options);
    return owesThaw && reverted >= 0 ? result + reverted : reverted;
}
