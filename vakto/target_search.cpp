// Target search of vakto: the found targets, the excluded parents, and the window and snapshot searches.
#include "vakto/target_search.h"

#include <cstdio>

#include "foundation/console_text.h"
#include "foundation/on_demand.h"
#include "foundation/option_parser.h"
#include "foundation/text_helpers.h"
#include "vakto/remote_params.h"
#include "vakto/texts.h"

using tarnel::C_Integer;
using tarnel::C_WString;
using tarnel::common::List;

// ---- Decisions ----

namespace {

bool ActsOncePerProcess(const CommandInfo& row, unsigned flags)
{
    return row.once == OnceAlways || (row.once == OnceWithoutAll && (flags & OptAll) == 0);
}

}  // namespace

bool SearchNeedsWindows(MatchType matchType, const CommandInfo& row, unsigned flags, const CommandInfo& revertRow)
{
    if (matchType != MatchPid || (flags & OptWindowTitle) != 0) return true;
    if (!ActsOncePerProcess(row, flags)) return true;
    return (flags & OptRevert) != 0 && !ActsOncePerProcess(revertRow, flags);
}

bool MatchesName(const C_WString& text, const C_WString& name, MatchType matchType)
{
    const MatchType kind = MatchKind(matchType);
    if (kind != MatchExact && kind != MatchPartial) return false;
    if (matchType & MatchIgnoreCase) {
        C_WString lowText = text.ToLower();
        C_WString lowName = name.ToLower();
        return kind == MatchExact ? lowText.Equals(lowName) : lowText.IndexOf(lowName) != -1;
    }
    return kind == MatchExact ? text.Equals(name) : text.IndexOf(name) != -1;
}

bool ContainsTarget(const List<IdPair>& targets, DWORD pid)
{
    for (List<IdPair>::Node* n = targets.First(); n; n = targets.Next(n))
        if (n->value.pid == pid) return true;
    return false;
}

int RemoveTargets(List<IdPair>& targets, DWORD pid)
{
    int removed = 0;
    List<IdPair>::Node* n = targets.First();
    while (n) {
        if (n->value.pid == pid) {
            n = targets.Erase(n);
            ++removed;
        } else {
            n = targets.Next(n);
        }
    }
    return removed;
}

E_SearchResult FinishSearch(T_FoundTargets& targets, DWORD ownPid, MatchType matchType, const C_WString& target)
{
    if (RemoveTargets(targets, ownPid) > 0) {
        SayTextf(TextPidIsOneself, static_cast<unsigned>(ownPid));
        return targets.Count() == 0 ? SearchEmpty : SearchFound;
    }
    if (targets.Count() == 0) {
        // %ls: the text is wide under both the Microsoft and the MinGW formatter.
        if (matchType == MatchPid)
            SayTextf(TextPidNotFound, target.GetString());
        else
            SayTextf(TextProcessNotFound, target.GetString());
        return SearchEmpty;
    }
    return SearchFound;
}

void CollectParentChain(List<unsigned long>& out, const std::vector<ProcessParent>& table, DWORD pid, bool recursive)
{
    List<unsigned long> visited;
    visited.Append(pid);
    for (;;) {
        DWORD parent = 0;
        bool known = false;
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].parentPid != 0 && table[i].pid == pid) {
                parent = table[i].parentPid;
                known = true;
                break;
            }
        }
        if (!known) return;
        if (recursive && ContainsId(visited, parent)) return;
        out.Append(parent);
        if (!recursive) return;
        visited.Append(parent);
        pid = parent;
    }
}

// ---- System side ----

namespace {

// Module file name of a process without its directory; empty when the process cannot be read.
// `fits` is cleared when the path needed the whole buffer.
C_WString ProcessFileName(DWORD pid, bool* opened, bool* fits)
{
    wchar_t path[kImagePathUnits];
    ZeroMemory(path, sizeof path);
    C_ProcessReader process(pid);
    *opened = process.IsOpen();
    DWORD n = process.ImagePath(path, kImagePathUnits);
    *fits = n != 0 && n != kImagePathUnits;
    if (n == 0 || n == kImagePathUnits) return C_WString();
    return tarnel::common::tarnel_GetLastName(C_WString(path));
}

}  // namespace

BOOL CALLBACK MatchWindowProc(HWND hwnd, LPARAM context)
{
    SearchContext* ctx = reinterpret_cast<SearchContext*>(context);
    if (!ctx) return TRUE;
    DWORD pid = 0;
    DWORD tid = tarnel::common::tarnel_GetWindowThreadProcessId(hwnd, &pid);
    C_WString text;
    if (ctx->flags & OptWindowTitle) {
        wchar_t title[1024];
        ZeroMemory(title, sizeof title);
        if (tarnel::common::tarnel_GetWindowTextW(hwnd, title, 1024) <= 0 || title[0] == 0) return TRUE;
        text = title;
    } else {
        // Even MatchPid needs the process readable here: such a window is not a target.
        bool opened = false, fits = false;
        text = ProcessFileName(pid, &opened, &fits);
        if (!opened || !fits) return TRUE;
    }

    bool match = false;
    switch (MatchKind(ctx->matchType)) {
    case MatchExact:
    case MatchPartial:
        match = MatchesName(text, ctx->name, ctx->matchType);
        break;
    case MatchPid:
        match = pid == ctx->pid;
        break;
    default:
        break;
    }
    if (!match) return TRUE;
    if (ctx->excluded && ContainsId(*ctx->excluded, pid)) return TRUE;
    IdPair found = {pid, tid, hwnd};
    if (ctx->found) ctx->found->Append(found);
    return TRUE;
}

bool FindProcessesByName(List<unsigned long>& out, const C_WString& name, MatchType matchType)
{
    const MatchType kind = MatchKind(matchType);
    // Only name kinds can match; there is no need to open every process for the others.
    if (kind != MatchExact && kind != MatchPartial) return out.Count() > 0;
    C_ProcessSnapshot snapshot;
    if (!snapshot.IsValid()) return false;
    PROCESSENTRY32W entry;
    for (bool ok = snapshot.First(entry); ok; ok = snapshot.Next(entry)) {
        bool opened = false, fits = false;
        // A process that cannot be opened keeps an empty name.
        C_WString text = ProcessFileName(entry.th32ProcessID, &opened, &fits);
        if (MatchesName(text, name, matchType)) out.Append(entry.th32ProcessID);
    }
    return out.Count() > 0;
}

bool ProcessExists(DWORD pid)
{
    // A process that can be opened and has not ended exists; only otherwise (no right to open it,
    // or no such id) must a snapshot of every process decide.
    tarnel::C_Handle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
    if (process.IsValid() && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT) return true;
    C_ProcessSnapshot snapshot;
    PROCESSENTRY32W entry;
    for (bool ok = snapshot.First(entry); ok; ok = snapshot.Next(entry))
        if (entry.th32ProcessID == pid) return true;
    return false;
}

void CollectParentPids(List<unsigned long>& out, DWORD pid, bool recursive)
{
    // Our own parent, the usual case, is recorded in our own process: no snapshot is needed.
    DWORD parent = 0;
    if (!recursive && pid == GetCurrentProcessId() && ReadParentProcessId(GetCurrentProcess(), &parent)) {
        if (parent != 0) out.Append(parent);
        return;
    }
    // One snapshot for the whole chain, so every link is read at the same moment.
    std::vector<ProcessParent> table;
    {
        C_ProcessSnapshot snapshot;
        PROCESSENTRY32W entry;
        for (bool ok = snapshot.First(entry); ok; ok = snapshot.Next(entry)) {
            ProcessParent pair = {entry.th32ProcessID, entry.th32ParentProcessID};
            table.push_back(pair);
        }
    }
    CollectParentChain(out, table, pid, recursive);
}

void FindTargets(T_FoundTargets& found, const T_ProcessIds& excluded, MatchType matchType, const C_WString& target,
                 int flags, bool walkWindows)
{
    SearchContext context;
    context.pid = 0;
    context.matchType = matchType;
    context.flags = static_cast<DWORD>(flags);
    context.found = &found;
    context.excluded = &excluded;
    if (matchType == MatchPid) {
        // "384abc" or "384.9" names no process at all, not process 384.
        unsigned int pid = 0;
        if (!C_Integer::ParseWholeNumber(target, &pid)) return;
        context.pid = static_cast<DWORD>(pid);
    } else {
        context.name = target;
    }

    if (walkWindows) tarnel::common::tarnel_EnumWindows(MatchWindowProc, reinterpret_cast<LPARAM>(&context));

    // A process without any top-level window is still found by its id.
    if (found.Count() == 0 && matchType == MatchPid && ProcessExists(context.pid) &&
        !ContainsId(excluded, context.pid)) {
        IdPair pair = {context.pid, 0, nullptr};
        found.Append(pair);
    }

    if (flags & OptWindowTitle) return;
    List<unsigned long> byName;
    FindProcessesByName(byName, context.name, matchType);
    for (List<unsigned long>::Node* n = byName.First(); n; n = byName.Next(n)) {
        DWORD pid = static_cast<DWORD>(n->value);
        if (ContainsTarget(found, pid) || ContainsId(excluded, pid)) continue;
        IdPair pair = {pid, 0, nullptr};
        found.Append(pair);
    }
}

E_SearchResult SearchTargets(C_RunContext& run)
{
    const CommandOptions& options = run.Options();
    run.Excluded().Clear();
    run.Found().Clear();
    DWORD self = GetCurrentProcessId();
    if (options.parentMode != ParentNone) CollectParentPids(run.Excluded(), self, options.parentMode == ParentAll);
    FindTargets(run.Found(), run.Excluded(), options.matchType, options.target, static_cast<int>(options.flags),
                SearchNeedsWindows(options.matchType, run.Row(), options.flags, run.RevertRow()));
    return FinishSearch(run.Found(), self, options.matchType, options.target);
}
