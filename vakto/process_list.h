// The "list" report of vakto: one row per process of a snapshot, with command lines and environments on request.
#pragma once
#include <windows.h>

#include "foundation/containers.h"
#include "foundation/wide_string.h"
#include "vakto/command_line.h"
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

// Prints the report with _putws and wprintf. 1 when the snapshot was walked, 0 when it could not be
// taken (only the header lines are printed then).
int PrintProcessList(CommandOptions* options);
// The same report as a table for scripts (pid, parentPid, priority, threads, name, commandLine),
// written as UTF-8 bytes in `format`. commandLine is null where the text shows the file name (no
// su, no item) or the command line cannot be read; environments stay in the text. 1 when the
// snapshot was walked, 0 when it could not be taken (an empty table).
int WriteProcessListTable(CommandOptions* options, E_TableFormat format);
