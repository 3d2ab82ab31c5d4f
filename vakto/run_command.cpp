// The command runner of vakto: checks of the command line before any command is carried out.
#include "vakto/run_command.h"

#include <cstdio>

namespace {

// The reports and the process actions are not part of this build yet: say so and fail, so no
// caller mistakes a command that did nothing for a success.
int NotAvailable()
{
    _putws(L"command is not available yet");
    return 1;
}

} // namespace

int RunCommand(CommandOptions* options)
{
    if (options == nullptr)
        return 1;
    if (options->command == CmdList || options->command == CmdFport || options->command == CmdPort)
        return NotAvailable();
    if (options->matchType == MatchUnknown) {
        _putws(L"/t match type is unknown error!");
        return 1;
    }
    if (options->command == CmdUnknown) {
        _putws(L"/c command is unknown error!");
        return 1;
    }
    if (options->target.Empty()) {
        _putws(L"Please input the process. Help is /h option!");
        return 1;
    }
    return NotAvailable();
}
