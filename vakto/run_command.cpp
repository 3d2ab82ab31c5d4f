// The command runner of vakto: checks the command line, hands over the reports, searches the
// targets on the first run and acts on them.
#include "vakto/run_command.h"

#include <cstdio>

#include "vakto/actions.h"
#include "vakto/exit_codes.h"
#include "vakto/port_map.h"
#include "vakto/process_list.h"
#include "vakto/target_search.h"

int RunCommand(CommandOptions* options)
{
    if (options == nullptr)
        return ExitRejected;
    if (options->command == CmdList) {
        PrintProcessList(options);
        return ExitSuccess;
    }
    if (options->command == CmdFport || options->command == CmdPort) {
        PrintPortMap();
        return ExitSuccess;
    }
    if (options->matchType == MatchUnknown) {
        _putws(L"/t match type is unknown error!");
        return ExitRejected;
    }
    if (options->command == CmdUnknown) {
        _putws(L"/c command is unknown error!");
        return ExitRejected;
    }
    if (options->target.Empty()) {
        _putws(L"Please input the process. Help is /h option!");
        return ExitRejected;
    }
    // The revert run acts on what the first run found; a restarted process keeps its old id.
    if (!options->revertRun && SearchTargets(*options) == 1)
        return ExitRejected;
    // Nothing has been touched yet, so a cancel here leaves every process as it was.
    if (cancelRequested && !(options->flags & OptReverting))
        return ExitCancelled;
    return ActOnTargets(options);
}
