// The vakto command line: the options record, match types and flags, and the parsing of every
// option with the checks after the option loop.
#pragma once

#include <windows.h>

#include "foundation/containers.h"
#include "foundation/wide_string.h"
#include "vakto/commands.h"
#include "vakto/table_output.h"
#include "vakto/cpu_limit_plan.h"

// Match types: the kind in the low byte, the case bit above it; a value is a kind or a kind with
// the case bit (`MatchPartial | MatchIgnoreCase`).
enum MatchType : int {
    MatchUnknown = -1,
    MatchExact = 0,
    MatchPartial = 1,
    MatchPid = 3,
    MatchKindMask = 0xFF,
    MatchIgnoreCase = 0x100
};

inline MatchType operator|(MatchType kind, MatchType bit)
{
    return static_cast<MatchType>(static_cast<int>(kind) | bit);
}
// The kind of a match type, without its case bit.
inline MatchType MatchKind(MatchType type) { return static_cast<MatchType>(type & MatchKindMask); }

// Bits of CommandOptions::flags.
enum OptionFlag {
    OptAll = 1,
    OptWindowTitle = 2,
    OptRevert = 4,
    OptReverting = 8,
    OptTree = 16,
    OptForce = 32  // /f: act on processes vital to the system as well
};

// Which parent processes the search leaves alone (/i).
enum ParentMode { ParentAll = 0, ParentOne = 1, ParentNone = 2 };

// The parsed command line; one instance for the whole run.
class CommandOptions {
public:
    CommandOptions();

    tarnel::C_WString target;                   // process name, window title or process id text
    tarnel::C_WArrayString extOptions;          // /o values; after parsing, the items of the first
    tarnel::common::Array<int> extOptionSplit;  // list command: index of '=' in each /o item
    MatchType matchType;                        // or MatchUnknown
    CommandCode command;
    unsigned int flags;         // OptionFlag bits
    long long revertSeconds;    // /l delay in seconds, unit applied; 64-bit so
                                // large /l values wait as long as asked
    CommandCode revertCommand;  // command of the revert run
    ParentMode parentMode;
    unsigned int superUser;       // 1 in su mode
    unsigned int superUserAsked;  // 1 when a "su" word asked for it (not fport alone)
    unsigned int revertRun;       // 1 during the revert run
    S_LimitSettings limit;        // limit: its share, cycle and /l time

private:
    CommandOptions(const CommandOptions&);
    CommandOptions& operator=(const CommandOptions&);
};

// Case-insensitive /c word of the command table; CmdUnknown for anything else.
CommandCode ParseCommandKeyword(const tarnel::C_WString& word);
// Comma-separated /t words; MatchUnknown when a word is not recognised and no later kind word follows.
MatchType ParseMatchType(const tarnel::C_WString& value);
// "all", "one"; every other word is ParentNone.
ParentMode ParseParentMode(const tarnel::C_WString& word);
// Splits the first /o value into items, passing over empty ones wherever they stand; for a
// command with keyed items (list) also finds each item's '='. False (after its message) when such
// an item has no '='.
bool ParseExtOptions(CommandOptions& options);
// True when the command reads /o or no /o item was given; false (after its message) for an item
// given to a command that has none (stop, start, kill, reboot). Runs after ParseExtOptions.
bool ExtOptionsFitCommand(const CommandOptions& options);
// The form the /o items ask for: the last format word among them; TableText without one.
E_TableFormat TableFormatOf(const CommandOptions& options);
E_TableFormat TableFormatOfItems(const tarnel::C_WArrayString& items);
// The form the whole command line asks for, read before the option loop as that loop reads it
// (the last /c, the first /o): a table only for a command whose report can be one. Prints nothing.
E_TableFormat TableFormatOfLine(int argc, wchar_t** argv);

// Result of reading one /l value.
enum RevertParse {
    RevertAccepted = 0,
    RevertUnknownCommand = 1,  // "/l command is unknown error!  default command is /c command reverse"
    RevertMinusTime = 2,       // "/l time is minus value!"
    RevertTooLong = 3,         // a number beyond 2147483647
    RevertUnknownUnit = 4      // a last letter other than s, m or h ("1x", "10min")
};

// Reads "time[,command]" into revertSeconds, revertCommand (only when the value names one) and
// OptRevert. A later /l without a command word keeps the word of an earlier one. A bad command
// word is told before a bad time.
RevertParse ParseRevertOption(const tarnel::C_WString& value, CommandOptions& options);
// The time of an /l value ("30", "30s", "10m", "2H"; blanks around allowed) in seconds, unit
// applied: a number up to 2147483647 and, as its last character, a digit or a unit letter.
RevertParse ReadRevertTime(const tarnel::C_WString& text, long long* seconds);
// Once the whole line is read: a /l that named no revert command takes the command's revert from
// the table (a stop reverts with a start and a start with a stop); with any other known command
// it is refused (RevertUnknownCommand).
RevertParse DeriveRevertCommand(CommandOptions& options);
// Applies the unit letter (the time text's last unit): m minutes, h hours, anything else seconds.
long long ApplyRevertUnit(long long seconds, int lastUnit);
// Whether /r fits the commands of the line: only commands that act on whole trees (stop, start,
// kill), and with /l the revert command as well.
bool TreeFitsCommands(CommandCode command, unsigned flags, CommandCode revertCommand);

// What the entry routine does after the command line was read.
enum ParseOutcome {
    ParseRun = 0,        // go on with the runs
    ParseUsage = 1,      // print the usage text (after /h or /?)
    ParseRejected = 2,   // a /l or /o error was printed
    ParseCancelled = 3,  // a cancel arrived during parsing
    ParseBadOption = 4   // unknown option, missing value or /r with a command it does not fit:
                         // the message, then the usage
};

// The option loop and the checks after it, with their messages. May reorder argv.
// For a limit, after the option loop: reads its /o items and takes its /l over as the limit's
// time, so that no revert run follows.
E_LimitParse TakeLimitLine(CommandOptions& options);
// The line printed (before the usage) for a line TakeLimitLine refused.
const wchar_t* LimitParseMessage(E_LimitParse result);

ParseOutcome ParseCommandLine(int argc, wchar_t** argv, CommandOptions& options);
