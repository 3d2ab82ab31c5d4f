// Process actions of vakto: stop, start, kill and reboot of the found targets, and their summary.
#pragma once
#include <windows.h>

#include <map>

#include "foundation/containers.h"
#include "foundation/wide_string.h"
#include "vakto/command_line.h"

// What the actions did to one process.
struct ActionTally {
    int threadCount;   // threads of the process met by the thread walk
    int failureCount;  // failed thread operations; kill and reboot: 1 when the termination failed
};

// Records in ascending process-id order; looking up a new id inserts {0, 0}.
typedef std::map<unsigned long, ActionTally> ActionTable;

// Walks foundTargets (the first entry it can act on, or all with OptAll), acts according to
// options->command, prints the summary and returns the number of failed thread operations.
int ActOnTargets(CommandOptions* options);

// True when the window's class is exactly "ConsoleWindowClass"; false for a null window.
bool IsConsoleWindow(HWND hwnd);

// ---- Restart planning: the new command line and directory, from the old command line alone ----

// First token of `line` (with its quotes when quoted) and the trimmed rest.
void SplitCommandLine(const tarnel::C_WString& line, tarnel::C_WString& executable,
                      tarnel::C_WString& arguments);
// Encloses a non-empty argument text in double quotes unless it already starts with one.
void QuoteArguments(tarnel::C_WString& arguments);
// Drive and directory of the executable part without its double quotes; empty when it has none.
tarnel::C_WString RestartDirectory(const tarnel::C_WString& executable);

struct RestartPlan {
    tarnel::C_WString executable;   // first token; a bare "explorer" becomes "explorer.exe"
    tarnel::C_WString commandLine;  // executable, then " " and the quoted arguments if any
    tarnel::C_WString directory;    // current directory of the new process; empty: inherit ours
};
void PlanRestart(const tarnel::C_WString& line, RestartPlan& plan);

// ---- The per-process actions that the walk runs ----

// How one entry of the walk ended.
enum EntryOutcome {
    EntryActed = 0,    // acted (successfully or not): without OptAll the walk stops here
    EntryPassed = 1,   // could not be acted on: the walk goes on to the next entry
    EntryWalkEnd = 2   // the walk ends at once
};

// Suspends (stop true) or resumes every thread of `pid`, counting into the table and the run's
// total of failed thread operations. A stop also suspends the threads that appear while it runs.
int SuspendResumeProcess(DWORD pid, bool stop, ActionTable& table, int& failedThreadOps);
// Terminates `pid` with exit code 1.
int KillProcess(DWORD pid, ActionTable& table);
// Terminates the entry's process and starts it again from its own command line and environment;
// appends its id to `rebootedPids` when the new process was started.
int RebootProcess(DWORD pid, HWND hwnd, ActionTable& table,
                  tarnel::common::List<unsigned long>& rebootedPids);
// The success lines of the records without failures, in ascending process-id order.
void PrintSummary(const ActionTable& table, int command);
