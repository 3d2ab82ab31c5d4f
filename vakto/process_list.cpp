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
        selection.details = true;
        selection.listAll = false;
    }
}

bool IsListSelected(const ListSelection& selection, DWORD pid, const C_WString& fileName)
{
    if (ContainsId(selection.pids, pid)) return true;
    C_WString lowName = fileName.ToLower();
    for (List<C_WString>::Node* node = selection.names.First(); node; node = selection.names.Next(node))
        if (lowName.Equals(node->value.ToLower())) return true;
    return false;
}

namespace {

void PrintEnvironment(const wchar_t* block)
{
    SayText(TextEnvironmentHeader);
    for (const wchar_t* s = block; *s; s += wcslen(s) + 1) tarnel::common::tarnel_PutLine(s);
}

}  // namespace

int PrintProcessList(CommandOptions* options)
{
    SayText(TextListHeader);
    SayText(TextListRule);
    if (!options) return 0;
    ListSelection selection;
    ReadListItems(*options, selection);

    C_ProcessSnapshot snapshot;
    if (!snapshot.IsValid()) return 0;
    std::wstring commandLine;
    PROCESSENTRY32W entry;
    for (bool ok = snapshot.First(entry); ok; ok = snapshot.Next(entry)) {
        C_WString name = tarnel::common::tarnel_GetLastName(C_WString(entry.szExeFile));
        if (!selection.listAll && !IsListSelected(selection, entry.th32ProcessID, name)) continue;

        tarnel::C_WideArray environment;
        bool withEnvironment = false;
        if (selection.details) {
            C_ProcessReader process(entry.th32ProcessID);
            if (process.IsOpen()) {
                if (ReadProcessCommandLine(process.Handle(), &commandLine) > 0) name = commandLine.c_str();
                if (!selection.listAll)
                    withEnvironment =
                        ReadProcessEnvironment(process.Handle(), environment.Put()) != 0 && environment.IsValid();
            }
        }
        // %ls: the text is wide under both the Microsoft and the MinGW formatter.
        tarnel::common::tarnel_Printf(L"%u\t%u\t%d\t%d\t%ls\n", static_cast<unsigned>(entry.th32ProcessID),
                                      static_cast<unsigned>(entry.th32ParentProcessID),
                                      static_cast<int>(entry.pcPriClassBase), static_cast<int>(entry.cntThreads),
                                      name.GetString());
        if (withEnvironment) PrintEnvironment(environment.Get());
    }
    return 1;
}

int WriteProcessListTable(CommandOptions* options, E_TableFormat format)
{
    S_Table table;
    const wchar_t* const keys[] = {L"pid", L"parentPid", L"priority", L"threads", L"name", L"commandLine"};
    table.keys.assign(keys, keys + sizeof keys / sizeof keys[0]);
    ListSelection selection;
    if (options) ReadListItems(*options, selection);
    C_ProcessSnapshot snapshot;
    std::wstring commandLine;
    PROCESSENTRY32W entry;
    for (bool ok = options && snapshot.First(entry); ok; ok = snapshot.Next(entry)) {
        const C_WString name = tarnel::common::tarnel_GetLastName(C_WString(entry.szExeFile));
        if (!selection.listAll && !IsListSelected(selection, entry.th32ProcessID, name)) continue;
        S_TableCell command;
        if (selection.details) {
            C_ProcessReader process(entry.th32ProcessID);
            if (process.IsOpen() && ReadProcessCommandLine(process.Handle(), &commandLine) > 0)
                command = S_TableCell::Text(commandLine.c_str());
        }
        std::vector<S_TableCell> row;
        row.push_back(S_TableCell::Number(entry.th32ProcessID));
        row.push_back(S_TableCell::Number(entry.th32ParentProcessID));
        row.push_back(S_TableCell::Number(entry.pcPriClassBase));
        row.push_back(S_TableCell::Number(entry.cntThreads));
        row.push_back(S_TableCell::Text(name.GetString()));
        row.push_back(command);
        table.rows.push_back(row);
    }
    WriteTableBytes(FormatTable(table, format));
    return options && snapshot.IsValid() ? 1 : 0;
}
