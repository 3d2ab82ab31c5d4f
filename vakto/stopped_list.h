// The "stopped" report of vakto: the processes with at least one suspended thread, each with its
// suspended threads out of all of them, read through one thread walk per process.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "foundation/thread_state.h"
#include "vakto/exit_codes.h"
#include "vakto/run_context.h"
#include "vakto/report_columns.h"
#include "vakto/table_output.h"

// How reading one process went.
enum E_StoppedRead {
    StoppedRead = 0,        // its threads and their suspend counts were read
    StoppedUnreadable = 1,  // it could not be opened or walked, or a thread could not tell
    StoppedRefused = 2      // the system has no suspend-count query: no process can be read
};

// One process as the report sees it.
struct S_StoppedProcess {
    S_StoppedProcess() : pid(0), suspended(0), threads(0), read(StoppedRead) {}

    DWORD pid;
    std::wstring name;  // file name from the process snapshot
    int suspended;      // threads with a suspend count above 0
    int threads;
    E_StoppedRead read;
};

// Walks the threads of `pid` once and asks each walked handle its suspend count.
E_StoppedRead ReadStoppedThreads(DWORD pid, int* suspended, int* threads);

// ---- Pure steps: rows in, text and tables out ----

// Whether a read process belongs in the report: at least one thread suspended.
bool IsStopped(const S_StoppedProcess& process);
// The state word of the text (全停止, 一部停止) and of the tables ("whole", "partly").
const wchar_t* StoppedStateText(tarnel::common::E_FrozenState state);
const wchar_t* StoppedStateData(tarnel::common::E_FrozenState state);
// The report's columns over its rows: the text shows the counts as "suspended/threads" and the
// state in the catalogue's words, the tables the two counts and the state's data word.
S_ReportColumns<S_StoppedProcess> StoppedColumns();
// The report's rows out of the read processes: the stopped ones in their order, then the ones that
// could not be read, which the text only counts.
std::vector<S_StoppedProcess> StoppedRows(const std::vector<S_StoppedProcess>& processes);
// One row of the text, without its line end.
std::wstring FormatStoppedRow(const S_StoppedProcess& process);
// The closing line for `count` processes that could not be read; empty for none.
std::wstring UnreadableLine(int count);
// The table for scripts of StoppedRows (an unreadable row's state is "unreadable", its counts null).
S_Table StoppedTable(const std::vector<S_StoppedProcess>& processes);

// ---- Runner of the command table ----

// "stopped": every process, or with /p or /n the found ones. 0 with the report (also when some
// processes could not be read: the closing line says how many); 1 for a bad line or nothing
// found; ExitStoppedUnreadable when the system cannot tell suspend counts.
ExitCode RunStoppedCommand(C_RunContext& run);
