// The guard: a second copy of vaktogui, started by the GUI, that waits for the GUI to end and then
// resumes whatever the journal still lists (the GUI was killed or crashed), so that nothing stays
// frozen when the GUI dies. Started as "vaktogui.exe /guard <pid> <creation time>".
#pragma once

#include <windows.h>

#include <vector>

#include "vaktogui/journal.h"
#include "vaktogui/vakto_runner.h"

namespace tarnel {

// What became of one listed process when the list was resumed.
enum E_ResumeOutcome {
    ResumeGone = -1,          // ended, or its id names another process now: nothing to resume
    ResumeFailed = 0,         // the console tool was missing or did not resume it (exit code not 0)
    ResumeDone = 1,           // resumed
    ResumeStillStopping = 2,  // a stop of it still ran after the wait: resuming now would race it
};

namespace common {

E_ResumeOutcome tarnel_JobOutcome(const tag_VaktoJob& job);
// For each entry, the outcome of the job run for its id; ResumeGone when none was run for it.
std::vector<E_ResumeOutcome> tarnel_EntryOutcomes(const std::vector<tag_JournalEntry>& entries,
                                                  const std::vector<tag_VaktoJob>& jobs);
// The entries that must stay listed (not resumed, so still frozen or about to be) ...
std::vector<tag_JournalEntry> tarnel_EntriesLeft(const std::vector<tag_JournalEntry>& entries,
                                                 const std::vector<E_ResumeOutcome>& outcomes);
// ... and those that were dealt with (resumed or gone).
std::vector<tag_JournalEntry> tarnel_EntriesDealtWith(const std::vector<tag_JournalEntry>& entries,
                                                      const std::vector<E_ResumeOutcome>& outcomes);

// The guard's arguments for the GUI process (id and creation time).
C_WString tarnel_GuardArguments(const DWORD& pid, const ULONGLONG& created);
// 1 when the command line (the part after the program) asks for guard mode; fills in the GUI
// process. 0 for any other command line.
int tarnel_ParseGuardArguments(const wchar_t* arguments, DWORD* pid, ULONGLONG* created);

}  // namespace common

// Starts the guard for this process; 1 when it runs.
int tarnel_StartGuard();
// Guard mode: waits for the GUI process to end, then resumes the journal's processes and takes out
// of the journal what it resumed or found gone; what it could not resume stays for the next GUI.
// Returns the exit code of the guard: 0 when nothing is left, 1 otherwise.
int tarnel_RunGuard(const DWORD& pid, const ULONGLONG& created);
// Waits (at most `waitMs` in all) for the console tools still stopping listed processes, then
// resumes, a few at a time, each entry whose process still runs with the same creation time; an
// id that now names another process is never touched. The outcome of each entry.
std::vector<E_ResumeOutcome> tarnel_ResumeEntries(const std::vector<tag_JournalEntry>& entries,
                                                  const std::vector<tag_RunningTool>& tools, const DWORD& waitMs);

}  // namespace tarnel
