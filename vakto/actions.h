// Process actions of vakto: stop, start, kill and reboot of one process, and the summary of a run.
#pragma once
#include <windows.h>

#include <map>

#include "foundation/containers.h"
#include "foundation/wide_string.h"
#include "vakto/command_line.h"

class C_UndoRecord;

// What the actions did to one process.
struct ActionTally {
    int threadCount;   // threads of the process met by the thread walk
    int failureCount;  // failed thread operations; kill and reboot: 1 when the termination failed
};

// Records in ascending process-id order; looking up a new id inserts {0, 0}.
typedef std::map<unsigned long, ActionTally> ActionTable;

// True when the window's class is exactly "ConsoleWindowClass"; false for a null window.
bool IsConsoleWindow(HWND hwnd);

// ---- Restart planning: what to start again, from the old process's own parameters ----

// First token of `line` (with its quotes when quoted) and the trimmed rest.
void SplitCommandLine(const tarnel::C_WString& line, tarnel::C_WString& executable, tarnel::C_WString& arguments);
// Drive and directory of the executable part without its double quotes; empty when it has none.
tarnel::C_WString RestartDirectory(const tarnel::C_WString& executable);

struct RestartPlan {
    tarnel::C_WString executable;   // first token of the command line, as the messages name it
    tarnel::C_WString application;  // the program file that is started
    tarnel::C_WString commandLine;  // the old command line, verbatim
    tarnel::C_WString directory;    // current directory of the new process
};
// The program is the command line's first token as it stands (a full path, or one taken from
// the process's current directory, ".exe" added when it has no extension), else the process's
// own image file. The directory is the process's current directory when it still exists, else
// the program's directory. False when no program file exists: the process must then be left alone.
bool PlanRestart(const tarnel::C_WString& line, const tarnel::C_WString& currentDirectory,
                 const tarnel::C_WString& imagePath, RestartPlan& plan);

// ---- The per-process actions that the walk runs ----

// How one entry of the walk ended.
enum EntryOutcome {
    EntryActed = 0,    // acted (successfully or not): without OptAll the walk stops here
    EntryPassed = 1,   // could not be acted on: the walk goes on to the next entry
    EntryWalkEnd = 2,  // the walk ends at once
    EntryFailed = 3    // could not be acted on and counted as a failure: the walk goes on as after an act
};

// True, after its line, when the command of `row` would freeze or end `pid` (its row refuses vital
// processes) and the process is vital to the session (System, a critical process, a session manager, the shell) while /f is not in `flags`.
// Such a process is left alone and counts as one not acted on.
bool RefuseVital(DWORD pid, const CommandInfo& row, unsigned flags);

// Suspends (stop true) or resumes every thread of `pid`, counting into the table and the run's
// total of failed thread operations. A stop also suspends the threads that appear while it runs,
// and checks until the process stands still that none runs again; threads that keep running
// after the last check pass count as failures. A process that ended meanwhile leaves no record.
// Each act is noted into `record`, which keeps it only while it records a first run.
EntryOutcome SuspendResumeProcess(DWORD pid, bool stop, ActionTable& table, int& failedThreadOps, C_UndoRecord& record);
// A process whose threads could not be listed (its message printed): neither stopped nor started,
// it counts as one failure and gets no success line. Returns EntryFailed.
EntryOutcome FailUnlisted(DWORD pid, ActionTable& table, int& failedThreadOps);
// Drops the record of `pid` and takes its failures back out of the run's total.
void ForgetProcess(ActionTable& table, DWORD pid, int& failedThreadOps);
// Terminates `pid` with exit code 1. A process that cannot be opened or terminated keeps a record
// with failureCount 1.
EntryOutcome KillProcess(DWORD pid, ActionTable& table);
// The result of a kill run: the processes with a failed record that are still running.
int CountLeftRunning(const ActionTable& table);
// Terminates the entry's process and starts it again from its own command line, environment and
// current directory; appends its id to `rebootedPids` when the new process was started. A process
// whose program cannot be found is left running. Every process that was opened and not restarted
// adds one to `failedRestarts`. A cancel (`cancelFlag`, may be null) ends the wait for the old
// process's end early, not the restart.
EntryOutcome RebootProcess(DWORD pid, HWND hwnd, ActionTable& table, tarnel::common::List<unsigned long>& rebootedPids,
                           int& failedRestarts, volatile LONG* cancelFlag);
// The success lines (the row's summary) of the records without failures, in ascending process-id
// order.
void PrintSummary(const ActionTable& table, const CommandInfo& row);
