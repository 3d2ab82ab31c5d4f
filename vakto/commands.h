// The commands of vakto in one table: their /c words, what they need and how a run carries them out.
#pragma once

#include <cstddef>

class CommandOptions;

// Command codes of /c (3 and 5 are not command codes; 3 is the match type of /p).
enum CommandCode {
    CmdUnknown = -1,
    CmdStop = 0,
    CmdStart = 1,
    CmdKill = 2,
    CmdList = 4,
    CmdReboot = 6,
    CmdFport = 7,
    CmdPort = 8,
    CmdLimit = 10
};

// Carries out one run of the command line; returns the run's exit code.
typedef int (*CommandRunner)(CommandOptions* options);

// How often a command acts on a process that the search found several times (once per window).
enum CommandOnce {
    OnceEveryEntry = 0,  // every entry: the entry's window matters
    OnceWithoutAll = 1,  // once without /a; with /a every window entry acts again
    OnceAlways = 2       // once per process in any case
};

struct CommandInfo {
    int code;                 // CommandCode value
    const wchar_t* words[3];  // the /c words in lower case; unused slots are null
    bool needsTarget;         // acts on found processes: needs /n or /p, and with /l gets a revert run
    int revert;               // the revert of a /l that names none; CmdUnknown: such a /l is refused
    bool actsOnTrees;         // /r fits it
    int once;                 // CommandOnce value
    bool superUser;           // runs in su mode without a "su" word
    bool keyedExtOptions;     // its /o items read "key=value"
    const wchar_t* summary;   // success line per acted-on process (%u: its id), or null
    CommandRunner run;
};

size_t CommandCount();
const CommandInfo& CommandAt(size_t index);
// The row of `code`; null for CmdUnknown and any other value without a row.
const CommandInfo* FindCommand(int code);
// Whether /r fits the command; false for a command without a row.
bool CommandActsOnTrees(int code);
