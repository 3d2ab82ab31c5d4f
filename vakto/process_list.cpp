// The "list" report of vakto: one row per process of a snapshot, with command lines and environments on request.
#include "vakto/process_list.h"

#include <cstdio>
#include <cwchar>

#include "foundation/console_text.h"
#include "foundation/handle.h"
#include "foundation/option_parser.h"
#include "foundation/text_helpers.h"
#include "vakto/process_access.h"
#include "vakto/remote_params.h"
#include "vakto/texts.h"

using tarnel::C_Integer;
using tarnel::C_WString;
using tarnel::common::List;

// Defaults come first: details follow su mode and every process is listed until an item selects
// some. An item counts only when its '=' sits at index 1, so the key is one letter: "p=42" splits
// at 1 and SubString(2) gives "42", while "pid=42" splits at 3 and is skipped.
void ReadListItems(CommandOptions& options, ListSelection& selection)
{
    selection.details = options.superUser != 0;
    selection.listAll = true;
    const C_WString p(L"p");
    const C_WString n(L"n");
    for (int i = 0; i < options.extOptions.Length(); ++i) {
        const C_WString& item = options.extOptions[i];
        // The split table is filled for the list command; measure the item if it was not.
        int split = i < options.extOptionSplit.Count() ? options.extOptionSplit.At(i) : item.IndexOf(L'=');
        if (split != 1) continue;
        if (item.StartsWith(p)) {
            selection.pids.Append(static_cast<unsigned long>(C_Integer::ParseInt(item.SubString(2))));
        } else if (item.StartsWith(n)) {
            selection.names.Append(item.SubString(2));
        } else {
            continue;
        }
        // Each accepted item turns command lines on and the full list off, so a single "p=42"
        // shows only that process, with details.
        selection.details = true;
        selection.listAll = false;
    }
}

// An id match wins first; otherwise the whole file name is compared with each n= name after both
// are lowered, so "Notepad.exe" matches "n=notepad.exe".
bool IsListSelected(const ListSelection& selection, DWORD pid, const C_WString& fileName)
{
    if (ContainsId(selection.pids, pid)) return true;
    C_WString lowName = fileName.ToLower();
    for (List<C_WString>::Node* node = selection.names.First(); node; node = selection.names.Next(node))
        if (lowName.Equals(node->value.ToLower())) return true;
    return false;
}

namespace {

bool ReadEnvironment(HANDLE process, S_ListRow* row)
{
    tarnel::C_WideArray environment;
    // A failed read or an invalid array leaves the row's environment empty, and the caller keeps
    // hasEnvironment false.
    if (ReadProcessEnvironment(process, environment.Put()) == 0 || !environment.IsValid()) return false;
    // The block is a run of NUL-terminated strings that ends at an empty one: "A=1\0B=2\0\0"
    // yields two entries, and the loop stops at the second NUL.
    for (const wchar_t* s = environment.Get(); *s; s += wcslen(s) + 1) row->environment.push_back(s);
    return true;
}

S_ListRow ReadListRow(const PROCESSENTRY32W& entry, const ListSelection& selection, bool withEnvironment)
{
    S_ListRow row;
    row.pid = entry.th32ProcessID;
    row.parentPid = entry.th32ParentProcessID;
    row.priority = entry.pcPriClassBase;
    row.threads = entry.cntThreads;
    row.name = tarnel::common::tarnel_GetLastName(C_WString(entry.szExeFile)).GetString();
    // Without details no process is opened, and the row holds only snapshot fields.
    if (!selection.details) return row;
    C_ProcessReader process(entry.th32ProcessID);
    // A process that cannot be opened keeps hasCommandLine false, so the text shows its file name
    // instead.
    if (!process.IsOpen()) return row;
    std::wstring commandLine;
    row.hasCommandLine = ReadProcessCommandLine(process.Handle(), &commandLine) > 0;
    // Up to its first NUL, as a C string of it shows it.
    if (row.hasCommandLine) row.commandLine = commandLine.c_str();
    // Environments are read only when the caller asks for them and items select the processes; su
    // mode alone lists every process without environments.
    if (withEnvironment && !selection.listAll) row.hasEnvironment = ReadEnvironment(process.Handle(), &row);
    return row;
}

S_TableCell PidCell(const S_ListRow& row) { return S_TableCell::Number(row.pid); }
S_TableCell ParentPidCell(const S_ListRow& row) { return S_TableCell::Number(row.parentPid); }
S_TableCell PriorityCell(const S_ListRow& row) { return S_TableCell::Number(row.priority); }
S_TableCell ThreadsCell(const S_ListRow& row) { return S_TableCell::Number(row.threads); }
S_TableCell NameCell(const S_ListRow& row) { return S_TableCell::Text(row.name); }

S_TableCell CommandLineCell(const S_ListRow& row)
{
    return row.hasCommandLine ? S_TableCell::Text(row.commandLine) : S_TableCell();
}

void ShownNameText(const S_ListRow& row, std::wstring* line)
{
    // The text's name column holds the command line when one was read, and the file name
    // otherwise.
    line->append(row.hasCommandLine ? row.commandLine : row.name);
}

// Column order fixes the text layout. The first four columns go to both outputs, the unnamed
// column only to the text, and name and commandLine only to the tables.
const S_ReportColumn<S_ListRow> kListColumns[] = {
    {L"pid", kInText, PidCell, nullptr},
    {L"parentPid", kInText, ParentPidCell, nullptr},
    {L"priority", kInText, PriorityCell, nullptr},
    {L"threads", kInText, ThreadsCell, nullptr},
    {kTextOnly, kInText, nullptr, ShownNameText},
    {L"name", kTablesOnly, NameCell, nullptr},
    {L"commandLine", kTablesOnly, CommandLineCell, nullptr},
};

void PrintListRow(const S_ListRow& row)
{
    std::wstring line;
    AppendReportText(ListColumns(), row, &line);
    // %ls: the text is wide under both the Microsoft and the MinGW formatter.
    tarnel::common::tarnel_Printf(L"%ls\n", line.c_str());
    // Each environment string is printed on its own line under a header, after the row's line.
    if (!row.hasEnvironment) return;
    SayText(TextEnvironmentHeader);
    for (size_t i = 0; i < row.environment.size(); ++i) tarnel::common::tarnel_PutLine(row.environment[i].c_str());
}

}  // namespace

S_ReportColumns<S_ListRow> ListColumns() { return ReportColumnsOf(kListColumns); }

bool ReadListRows(CommandOptions& options, bool withEnvironment, std::vector<S_ListRow>* rows)
{
    ListSelection selection;
    ReadListItems(options, selection);
    C_ProcessSnapshot snapshot;
    if (!snapshot.IsValid()) return false;
    PROCESSENTRY32W entry;
    // First and Next zero the entry before each call; the walk ends at the first failed call.
    for (bool ok = snapshot.First(entry); ok; ok = snapshot.Next(entry)) {
        // The name is the last component of the snapshot's file name, the same name the row
        // stores, so n= items match what the report shows.
        const C_WString name = tarnel::common::tarnel_GetLastName(C_WString(entry.szExeFile));
        if (!selection.listAll && !IsListSelected(selection, entry.th32ProcessID, name)) continue;
        rows->push_back(ReadListRow(entry, selection, withEnvironment));
    }
    return true;
}

int PrintProcessList(CommandOptions* options)
{
    SayText(TextListHeader);
    SayText(TextListRule);
    std::vector<S_ListRow> rows;
    // The header lines are printed before the walk, so they appear even when no snapshot could be
    // taken.
    if (!options || !ReadListRows(*options, true, &rows)) return 0;
    for (size_t i = 0; i < rows.size(); ++i) PrintListRow(rows[i]);
    return 1;
}

int WriteProcessListTable(CommandOptions* options, E_TableFormat format)
{
    std::vector<S_ListRow> rows;
    // Environments are never read for tables. A failed walk still writes a table, with no rows.
    const bool walked = options && ReadListRows(*options, false, &rows);
    WriteTableBytes(FormatTable(ReportTable(ListColumns(), rows), format));
    return walked ? 1 : 0;
}
