// The "list" report of vakto: one row per process of a snapshot, with command lines and environments on request.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "foundation/containers.h"
#include "foundation/wide_string.h"
#include "vakto/command_line.h"
#include "vakto/report_columns.h"
#include "vakto/table_output.h"

// Which processes the report shows, and whether it shows their command lines.
struct ListSelection {
    tarnel::common::List<unsigned long> pids;       // p= items
    tarnel::common::List<tarnel::C_WString> names;  // n= items: whole file names
    bool details = false;                           // command lines instead of file names
    bool listAll = true;                            // no valid item: every process
};

// Reads the /o items ("p=id", "n=name"; any other item is ignored) and su mode into `selection`.
void ReadListItems(CommandOptions& options, ListSelection& selection);
// Whether a process of a selective list is shown: by id, or else by its file name in any case.
bool IsListSelected(const ListSelection& selection, DWORD pid, const tarnel::C_WString& fileName);

// One process of the report, as both of its renderers read it.
struct S_ListRow {
    S_ListRow() : pid(0), parentPid(0), priority(0), threads(0), hasCommandLine(false), hasEnvironment(false) {}

    DWORD pid;
    DWORD parentPid;
    LONG priority;  // the base priority of its threads
    DWORD threads;
    std::wstring name;  // the file name
    bool hasCommandLine;
    std::wstring commandLine;  // read with su or an item, where the process lets it be read
    bool hasEnvironment;
    std::vector<std::wstring> environment;  // the text's only: read for a list of items
};

// The report's columns. The text shows the command line in the file name's place where the row has
// one; the tables have both (commandLine null where the row has none); environments are the text's.
S_ReportColumns<S_ListRow> ListColumns();
// The rows of the processes the /o items select, in snapshot order; with `withEnvironment` the
// environments the text shows are read too. False when the snapshot could not be taken.
bool ReadListRows(CommandOptions& options, bool withEnvironment, std::vector<S_ListRow>* rows);

// Prints the report. 1 when the snapshot was walked, 0 when it could not be taken (only the header
// lines are printed then).
int PrintProcessList(CommandOptions* options);
// The same report as a table for scripts, written as UTF-8 bytes in `format`. 1 when the snapshot
// was walked, 0 when it could not be taken (an empty table).
int WriteProcessListTable(CommandOptions* options, E_TableFormat format);
