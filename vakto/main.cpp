// Entry routine of vakto: read the command line, optionally enter su mode, run the command (and its
// timed revert), and turn every outcome into the exit code.
#include <windows.h>

#include <clocale>
#include <cstdio>

#include "foundation/language.h"
#include "vakto/command_line.h"
#include "vakto/exit_codes.h"
#include "vakto/revert_guard.h"
#include "vakto/revert_wait.h"
#include "vakto/run_command.h"
#include "vakto/super_user.h"
#include "vakto/table_output.h"
#include "vakto/texts.h"
#include "vakto/usage_text.h"

int wmain(int argc, wchar_t** argv)
{
    // A copy started by a stop with /l to thaw what it froze should it end early.
    GuardCall guard;
    if (ParseGuardCall(argc, argv, guard)) return RunRevertGuard(guard);
    SetConsoleCtrlHandler(ConsoleCtrlHandler, TRUE);
    setlocale(LC_CTYPE, "japanese");
    tarnel::common::tarnel_ChooseProcessLanguage();
    // A run that writes a table keeps its standard output for the table alone, from the first
    // message on.
    SetMessagesToErrorStream(TableFormatOfLine(argc, argv) != TableText);

    CommandOptions options;
    switch (ParseCommandLine(argc, argv, options)) {
    case ParseUsage:
        PrintUsage(stdout);
        return ExitSuccess;
    case ParseBadOption:
        // Scripts must see that the line was not understood.
        PrintUsage(MessageStream());
        return ExitRejected;
    case ParseRejected:
        return ExitRejected;
    case ParseCancelled:
        return ExitCancelled;
    default:
        break;
    }

    // Declared before the runs so that its destructor drops the privilege after the last one. The
    // port map's own su mode only widens its view, so it goes on without the privilege.
    C_SuperUserToken superUser;
    if (options.superUser != 0 && !superUser.Open(options.superUserAsked != 0)) {
        SayText(TextSuperUserFailed);
        return ExitSuFailed;
    }
    // The handler's flag is the one global the run reads: a console handler has no other way in.
    C_RunContext run(options, &cancelRequested);
    return RunWithRevert(run, RunCommand);
}
