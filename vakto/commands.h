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
    CmdStopped = 9,
    CmdLimit = 10
};

// Which runner carries out a run of the command.
enum E_Runner {
    RunnerTargets = 0,      // searches the targets and acts on each (RunTargetCommand)
    RunnerProcessList = 1,  // the process list (RunProcessListCommand)
    RunnerPortMap = 2,      // the port-to-process table (RunPortMapCommand)
    RunnerStopped = 3,      // the processes with suspended threads (RunStoppedCommand)
    RunnerCpuLimit = 4      // searches the targets and holds them to a share of the CPU (RunCpuLimitCommand)
};

// What a run on found processes does to one of them; ActionNone for a report.
enum E_ProcessAction { ActionNone = 0, ActionSuspend = 1, ActionResume = 2, ActionKill = 3, ActionReboot = 4 };

// What the command does to a found process and its descendants with /r; TreeNone: /r does not fit.
enum E_TreeAction {
    TreeNone = 0,
    TreeStop = 1,   // parents before children, looking again for children born meanwhile
    TreeStart = 2,  // children before parents
    TreeKill = 3,   // children before parents, then the children born meanwhile
    TreeLimit = 4   // the limit's own runner gathers each tree and looks again once a second
};

// How often a command acts on a process that the search found several times (once per window).
enum CommandOnce {
    OnceEveryEntry = 0,  // every entry: the entry's window matters
    OnceWithoutAll = 1,  // once without /a; with /a every window entry acts again
    OnceAlways = 2       // once per process in any case
};

// Whether a later entry of the same process is acted on again in the same walk.
enum E_Repeat {
    RepeatEveryEntry = 0,    // each entry acts
    RepeatAfterFailure = 1,  // only while the process could be opened and the act failed on it
    RepeatNever = 2          // the first entry settles the process
};

// What a run on found processes returns.
enum E_RunResult {
    ResultFailures = 0,    // the failures counted while acting
    ResultLeftRunning = 1  // the processes that failed and are still running at the end
};

struct CommandInfo {
    CommandCode code;
    const wchar_t* words[3];  // the /c words in lower case; unused slots are null
    bool needsTarget;         // acts on found processes: needs /n or /p, and with /l gets a revert run
    CommandCode revert;       // the revert of a /l that names none; CmdUnknown: such a /l is refused
    E_ProcessAction action;   // what the walk does to one found process
    E_TreeAction treeAction;  // what /r does; TreeNone: /r does not fit
    CommandOnce once;         // decides with /a whether the search walks the windows
    E_Repeat repeat;
    E_RunResult result;
    bool refusesVital;       // freezes or ends: vital processes are left alone without /f
    bool superUser;          // runs in su mode without a "su" word
    bool keyedExtOptions;    // its /o items read "key=value"
    const wchar_t* summary;  // success line per acted-on process (%u: its id), or null
    E_Runner runner;
};

size_t CommandCount();
const CommandInfo& CommandAt(size_t index);
// The row of `code`; null for CmdUnknown and any other value without a row.
const CommandInfo* FindCommand(CommandCode code);
// The row of `code`, or for a code without one the row of no command: code CmdUnknown, acts on
// found processes (so the line's checks refuse it), does nothing, prints nothing.
const CommandInfo& RowOf(CommandCode code);
// Whether a revert run of `revert` takes back exactly what a first run of `first` did: one row's
// action suspends and the other's resumes. Such a revert undoes from the first run's record.
bool RowUndoesRow(const CommandInfo& first, const CommandInfo& revert);
// RowUndoesRow over the rows of two codes; false where either has no row.
bool CommandUndoes(CommandCode first, CommandCode revert);
// Whether the command's action suspends threads, which a console guard must then watch and only a
// revert or the guard would thaw; false for a command without a row.
bool CommandSuspends(CommandCode code);
// Whether /r fits the command; false for a command without a row.
bool CommandActsOnTrees(CommandCode code);
// Whether the command's report can be a table for scripts (/o csv, /o json): list, port, fport,
// stopped.
bool CommandWritesTables(CommandCode code);
// Whether the command reads /o at all: the reports and the limit. A command of the targets'
// runner (stop, start, kill, reboot) has no /o item.
bool CommandTakesExtOptions(CommandCode code);
// The first /c word of every command that /r fits, in table order, separated by ", ".
void TreeCommandWords(wchar_t* out, size_t units);
