// The vakto command line: options record and codes, keyword tables, usage text, console control
// handler, su privilege, the timed revert (/l) and the run flow around the command runner.
#pragma once

#include <windows.h>

#include "foundation/containers.h"
#include "foundation/wide_string.h"

// Command codes of /c (3 and 5 are not command codes; 3 is the match type of /p).
enum CommandCode
{
    CmdUnknown = -1,
    CmdStop = 0,
    CmdStart = 1,
    CmdKill = 2,
    CmdList = 4,
    CmdReboot = 6,
    CmdFport = 7,
    CmdPort = 8
};

// Match types: the kind in the low byte, the case bit above it.
enum MatchType
{
    MatchUnknown = -1,
    MatchExact = 0,
    MatchPartial = 1,
    MatchPid = 3,
    MatchKindMask = 0xFF,
    MatchIgnoreCase = 0x100
};

// Bits of CommandOptions::flags.
enum OptionFlag
{
    OptAll = 1,
    OptWindowTitle = 2,
    OptRevert = 4,
    OptReverting = 8,
    OptTree = 16
};

// Which parent processes the search leaves alone (/i).
enum ParentMode
{
    ParentAll = 0,
    ParentOne = 1,
    ParentNone = 2
};

// The parsed command line; one instance for the whole run.
class CommandOptions
{
public:
    CommandOptions();

    tarnel::C_WString target;                   // process name, window title or process id text
    tarnel::C_WArrayString extOptions;          // /o values; after parsing, the items of the first
    tarnel::common::Array<int> extOptionSplit;  // list command: index of '=' in each /o item
    int matchType;                              // MatchType value, or MatchUnknown
    int command;                                // CommandCode value
    unsigned int flags;                         // OptionFlag bits
    long long revertSeconds;                    // /l delay in seconds, unit applied; 64-bit so
                                                // large /l values wait as long as asked
    int revertCommand;                          // command of the revert run
    int parentMode;                             // ParentMode value
    unsigned int superUser;                     // 1 in su mode
    unsigned int superUserAsked;                // 1 when a "su" word asked for it (not fport alone)
    unsigned int revertRun;                     // 1 during the revert run

private:
    CommandOptions(const CommandOptions&);
    CommandOptions& operator=(const CommandOptions&);
};

// Set to 1 by the console control handler and never cleared; the main thread polls it.
extern volatile LONG cancelRequested;

// Ctrl+C, Ctrl+Break, console close, log-off and shutdown request a cancel; every event is
// reported handled, so none of them ends the program by itself. Close, log-off and shutdown end
// the program once the handler returns, so for them it first waits (a few seconds at most) until
// a revert that RunWithRevert owes has run.
BOOL WINAPI ConsoleCtrlHandler(DWORD ctrlType);

void PrintUsage();

// Case-insensitive /c keyword; CmdUnknown for anything else.
int ParseCommandKeyword(const tarnel::C_WString& word);
// Comma-separated /t words; MatchUnknown when a word is not recognised and no later kind word follows.
int ParseMatchType(const tarnel::C_WString& value);
// "all", "one"; every other word is ParentNone.
int ParseParentMode(const tarnel::C_WString& word);
// Splits the first /o value into items; for the list command also finds each item's '='.
// False (after its message) when a list item has no '='.
bool ParseExtOptions(CommandOptions& options);

// Switches SeDebugPrivilege on or off in the token.
BOOL SetDebugPrivilege(HANDLE token, BOOL enable);

// Owner of the thread token of su mode. Open impersonates the process itself when the thread has no
// token yet and switches the debug privilege on; the destructor switches it off and closes the token.
class C_SuperUserToken
{
public:
    C_SuperUserToken();
    virtual ~C_SuperUserToken();
    // False when the token cannot be had, or, with needPrivilege, when the debug privilege cannot
    // be switched on (the account does not hold it); nothing is kept then.
    bool Open(bool needPrivilege = true);
    HANDLE Token() const;

private:
    C_SuperUserToken(const C_SuperUserToken&);
    C_SuperUserToken& operator=(const C_SuperUserToken&);

    HANDLE m_hToken;
};

// Result of reading one /l value.
enum RevertParse
{
    RevertAccepted = 0,
    RevertUnknownCommand = 1, // "/l command is unknown error!  default command is /c command reverse"
    RevertMinusTime = 2       // "/l time is minus value!"
};

// Reads "time[,command]" into revertSeconds, revertCommand (only when the value names one) and
// OptRevert. A later /l without a command word keeps the word of an earlier one.
int ParseRevertOption(const tarnel::C_WString& value, CommandOptions& options);
// Once the whole line is read: a /l that named no revert command reverts a stop with a start and a
// start with a stop; with any other known command it is refused (RevertUnknownCommand).
int DeriveRevertCommand(CommandOptions& options);
// Applies the unit letter (the time text's last unit): m minutes, h hours, anything else seconds.
long long ApplyRevertUnit(long long seconds, int lastUnit);
// Whether /r fits the commands of the line: only stop, start and kill act on whole trees, and with
// /l the revert command as well.
bool TreeFitsCommands(int command, unsigned flags, int revertCommand);
// Wait limit of the revert in milliseconds.
unsigned long long RevertLimitMs(long long seconds);
// "... 待機します。\n" for the delay, in hours, minutes and seconds as they apply.
tarnel::C_WString FormatRevertDelay(long long seconds);
// The whole line printed before the wait: local time, " から ", the delay.
tarnel::C_WString FormatRevertStart(const SYSTEMTIME& now, long long seconds);
// Adds the ticks between two readings of the 32-bit millisecond counter; wrap-around is harmless.
unsigned long long AddElapsed(unsigned long long elapsed, DWORD previous, DWORD now);
// Polls every 100 ms until more than limitMs have passed or *cancelFlag is set; true when the flag
// ended the wait. Sleeps at least once unless a cancel is already pending.
bool WaitForRevert(unsigned long long limitMs, volatile LONG* cancelFlag);

// What the entry routine does after the command line was read.
enum ParseOutcome
{
    ParseRun = 0,       // go on with the runs
    ParseUsage = 1,     // print the usage text (after /h or /?)
    ParseRejected = 2,  // a /l or /o error was printed
    ParseCancelled = 3, // a cancel arrived during parsing
    ParseBadOption = 4  // unknown option, missing value or /r with a command it does not fit:
                        // the message, then the usage
};

// The option loop and the checks after it, with their messages. May reorder argv.
int ParseCommandLine(int argc, wchar_t** argv, CommandOptions& options);

typedef int (*CommandRunner)(CommandOptions* options);

// The first run and, with /l after a successful first run, the wait and the revert run with the
// opposite command on the same targets. Returns the result of the last run.
int RunWithRevert(CommandOptions& options, CommandRunner runner, volatile LONG* cancelFlag);
