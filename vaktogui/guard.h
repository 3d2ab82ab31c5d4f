// The guard: a second copy of vaktogui, started by the GUI, that waits for the GUI to end and then
// resumes whatever the journal still lists (the GUI was killed or crashed), so that nothing stays
// frozen when the GUI dies. Started as "vaktogui.exe /guard <pid> <creation time>".
#pragma once

#include <windows.h>

#include <vector>

#include "vaktogui/journal.h"

namespace tarnel {

namespace common {

// The guard's arguments for the GUI process (id and creation time).
C_WString tarnel_GuardArguments(const DWORD& pid, const ULONGLONG& created);
// 1 when the command line (the part after the program) asks for guard mode; fills in the GUI
// process. 0 for any other command line.
int tarnel_ParseGuardArguments(const wchar_t* arguments, DWORD* pid, ULONGLONG* created);

}  // namespace common

// Starts the guard for this process; 1 when it runs.
int tarnel_StartGuard();
// Guard mode: waits for the GUI process to end, then resumes the journal's processes and empties
// it. Returns the exit code of the guard.
int tarnel_RunGuard(const DWORD& pid, const ULONGLONG& created);
// Resumes, a few at a time, each entry whose process still runs with the same creation time; an
// id that now names another process is never touched. Returns how many were resumed.
int tarnel_ResumeEntries(const std::vector<tag_JournalEntry>& entries);

}  // namespace tarnel
