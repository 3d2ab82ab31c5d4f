// The "stopped" report of vakto: suspend counts read through each process's own thread walk.
#include "vakto/stopped_list.h"

#include <cstdio>
#include <map>

#include "foundation/console_text.h"
#include "foundation/text_helpers.h"
#include "vakto/command_line.h"
#include "vakto/exit_codes.h"
#include "vakto/process_access.h"
#include "vakto/target_search.h"
#include "vakto/texts.h"
#include "vakto/thread_list.h"

using tarnel::common::E_FrozenState;
using tarnel::common::FrozenNone;
using tarnel::common::FrozenPartly;
using tarnel::common::FrozenWhole;
using tarnel::common::tarnel_FrozenStateOf;

namespace {

// The counts of a row that was not read may be partial, because the walk stops at the first thread
// it cannot read, so the callers that show a state check `read` first.
E_FrozenState StateOf(const S_StoppedProcess& process)
{
    return tarnel_FrozenStateOf(process.suspended, process.threads);
}

// The processes the report looks at: every process of the snapshot, or the found ones (without
// /a the first only), each with its file name.
struct S_Candidates {
    // For the whole list these are in snapshot order; for found targets they are in the search's
    // order, with each pid once.
    std::vector<DWORD> pids;
    // Holds a name for every snapshot entry even when only found pids are listed; a pid the
    // snapshot lacks gets an empty name when looked up with operator[].
    std::map<DWORD, std::wstring> names;
};

// Returns false only when the snapshot cannot be taken; names are then empty, and even with `all`
// no pid is listed.
bool TakeSnapshot(S_Candidates* candidates, bool all)
{
    C_ProcessSnapshot snapshot;
    if (!snapshot.IsValid()) return false;
    PROCESSENTRY32W entry;
    for (bool ok = snapshot.First(entry); ok; ok = snapshot.Next(entry)) {
        candidates->names[entry.th32ProcessID] =
            tarnel::common::tarnel_GetLastName(tarnel::C_WString(entry.szExeFile)).GetString();
        if (all) candidates->pids.push_back(entry.th32ProcessID);
    }
    return true;
}

// The search can hold one pid several times, one entry per matching window, so a linear scan adds
// each pid once. Without `everyFound` only the first node is taken; `pids` is empty then because
// the snapshot ran without `all`, so that node is always added.
void TakeFound(S_Candidates* candidates, const T_FoundTargets& found, bool everyFound)
{
    for (T_FoundTargets::Node* node = found.First(); node; node = found.Next(node)) {
        bool seen = false;
        for (size_t i = 0; i < candidates->pids.size() && !seen; ++i) seen = candidates->pids[i] == node->value.pid;
        if (!seen) candidates->pids.push_back(node->value.pid);
        if (!everyFound) break;
    }
}

// A line of the text goes with it; beside a table it goes to the error stream.
void Say(E_TableFormat format, const wchar_t* line)
{
    // Text reports go to standard output. Beside a CSV or JSON table the line goes to the error
    // stream, so standard output holds nothing but the table.
    if (format == TableText)
        tarnel::common::tarnel_PutLine(line);
    else
        PrintTableNote(line);
}

// Unreadable rows are left out here and only counted by the closing line, while the tables show
// them with null counts.
void PrintText(const std::vector<S_StoppedProcess>& rows)
{
    SayText(TextStoppedHeader);
    SayText(TextStoppedRule);
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].read == StoppedRead) tarnel::common::tarnel_PutLine(FormatStoppedRow(rows[i]).c_str());
}

// Unreadable and refused rows count alike; refused ones never reach the rows, because the command
// stops at the first one.
int CountUnreadable(const std::vector<S_StoppedProcess>& rows)
{
    int unreadable = 0;
    for (size_t i = 0; i < rows.size(); ++i) unreadable += rows[i].read != StoppedRead ? 1 : 0;
    return unreadable;
}

// The rows are written as given, already filtered by StoppedRows; an empty vector gives a table
// with its keys only.
void WriteStoppedTable(const std::vector<S_StoppedProcess>& rows, E_TableFormat format)
{
    WriteTableBytes(FormatTable(ReportTable(StoppedColumns(), rows), format));
}

S_TableCell PidCell(const S_StoppedProcess& process) { return S_TableCell::Number(process.pid); }
S_TableCell NameCell(const S_StoppedProcess& process) { return S_TableCell::Text(process.name); }

S_TableCell SuspendedCell(const S_StoppedProcess& process)
{
    // An unreadable row gets a null cell: an empty CSV field, or null in JSON.
    return process.read == StoppedRead ? S_TableCell::Number(process.suspended) : S_TableCell();
}

S_TableCell ThreadsCell(const S_StoppedProcess& process)
{
    return process.read == StoppedRead ? S_TableCell::Number(process.threads) : S_TableCell();
}

S_TableCell StateCell(const S_StoppedProcess& process)
{
    return S_TableCell::Text(process.read == StoppedRead ? StoppedStateData(StateOf(process)) : L"unreadable");
}

void CountsText(const S_StoppedProcess& process, std::wstring* line)
{
    wchar_t counts[32];
    // Two suspended threads out of five give "2/5"; 32 units hold two ints, the slash and the
    // terminator.
    _snwprintf_s(counts, 32, _TRUNCATE, L"%d/%d", process.suspended, process.threads);
    line->append(counts);
}

void StateText(const S_StoppedProcess& process, std::wstring* line)
{
    line->append(StoppedStateText(StateOf(process)));
}

// The table keys follow this order: pid, suspendedThreads, threads, state, name. The counts come
// from different entries: the second, with no cell maker, writes "suspended/threads" into the
// text, and the next two, with no text appender, give the tables separate numbers.
const S_ReportColumn<S_StoppedProcess> kStoppedColumns[] = {
    {L"pid", kInText, PidCell, nullptr},
    {kTextOnly, kInText, nullptr, CountsText},
    {L"suspendedThreads", kTablesOnly, SuspendedCell, nullptr},
    {L"threads", kTablesOnly, ThreadsCell, nullptr},
    {L"state", kInText, StateCell, StateText},
    {L"name", kInText, NameCell, nullptr},
};

// The walked threads and the suspended ones among them. An ended thread stays in the walk while
// a handle to it is open anywhere, and reads as running: with `liveOnly` every thread is asked
// whether it has ended, otherwise only one whose count could not be read.
E_StoppedRead CountWalkedThreads(const C_ProcessThreads& walk, bool liveOnly, int* suspended, int* threads)
{
    *suspended = 0;
    *threads = 0;
    for (size_t i = 0; i < walk.Count(); ++i) {
        // The thread is skipped before its count is queried, so an ended thread counts neither as
        // read nor as running.
        if (liveOnly && walk.HasEnded(i)) continue;
        unsigned long count = 0;
        const tarnel::common::E_SuspendQuery outcome = walk.QuerySuspendCount(i, &count);
        // A refused query means no process can be read, so the walk stops at once and the caller
        // ends the command.
        if (outcome == tarnel::common::SuspendQueryRefused) return StoppedRefused;
        if (outcome != tarnel::common::SuspendQueryRead) {
            // A thread that ended after the walk was taken cannot answer. It is gone rather than
            // unreadable, so it is skipped and the walk goes on.
            if (walk.HasEnded(i)) continue;
            return StoppedUnreadable;
        }
        // `threads` counts only the threads whose count was read, so it can be less than
        // walk.Count().
        ++*threads;
        // Any count above zero marks the thread as suspended: counts of 1 and of 3 weigh the same.
        if (count > 0) ++*suspended;
    }
    return StoppedRead;
}

}  // namespace

E_StoppedRead ReadStoppedThreads(DWORD pid, int* suspended, int* threads)
{
    *suspended = 0;
    *threads = 0;
    // The walk is taken once, and both passes read its list; each pass zeroes the counts before it
    // counts.
    C_ProcessThreads walk;
    // A process that cannot be opened or walked reads as unreadable, with counts 0/0.
    if (!walk.TakeForQuery(pid)) return StoppedUnreadable;
    const E_StoppedRead read = CountWalkedThreads(walk, false, suspended, threads);
    // Only a process the report shows has its counts looked at: it alone is read again, each
    // thread asked first whether it still runs, so the rest of the report costs no more calls.
    if (read != StoppedRead || *suspended == 0) return read;
    // Example: four walked threads, one of them ended but still held open and reading count 0, and
    // one suspended. The first pass gives 1/4; this pass skips the ended thread and gives 1/3.
    return CountWalkedThreads(walk, true, suspended, threads);
}

bool IsStopped(const S_StoppedProcess& process)
{
    // Unreadable rows are never stopped; they enter the report only through the second pass of
    // StoppedRows.
    return process.read == StoppedRead && StateOf(process) != FrozenNone;
}

const wchar_t* StoppedStateText(E_FrozenState state)
{
    if (state == FrozenWhole) return Text(TextStoppedWhole);
    if (state == FrozenPartly) return Text(TextStoppedPartly);
    // Any state other than FrozenWhole and FrozenPartly gives an empty word in the text;
    // StoppedStateData gives "none" for it.
    return L"";
}

const wchar_t* StoppedStateData(E_FrozenState state)
{
    if (state == FrozenWhole) return L"whole";
    if (state == FrozenPartly) return L"partly";
    return L"none";
}

S_ReportColumns<S_StoppedProcess> StoppedColumns() { return ReportColumnsOf(kStoppedColumns); }

std::vector<S_StoppedProcess> StoppedRows(const std::vector<S_StoppedProcess>& processes)
{
    // Two passes keep each group in its input order: stopped rows first, then unreadable ones. A
    // read process with no suspended thread is in neither group.
    std::vector<S_StoppedProcess> rows;
    for (size_t i = 0; i < processes.size(); ++i)
        if (IsStopped(processes[i])) rows.push_back(processes[i]);
    for (size_t i = 0; i < processes.size(); ++i)
        if (processes[i].read != StoppedRead) rows.push_back(processes[i]);
    return rows;
}

std::wstring FormatStoppedRow(const S_StoppedProcess& process)
{
    std::wstring line;
    AppendReportText(StoppedColumns(), process, &line);
    return line;
}

std::wstring UnreadableLine(int count)
{
    // Zero or a negative count gives an empty line. A count of 1 picks the singular catalogue text
    // and any larger count the plural; the line is cut at 63 units.
    if (count <= 0) return std::wstring();
    wchar_t line[64];
    _snwprintf_s(line, 64, _TRUNCATE, Text(count == 1 ? TextStoppedUnreadableOne : TextStoppedUnreadableMany), count);
    return line;
}

S_Table StoppedTable(const std::vector<S_StoppedProcess>& processes)
{
    return ReportTable(StoppedColumns(), StoppedRows(processes));
}

ExitCode RunStoppedCommand(C_RunContext& run)
{
    const CommandOptions& options = run.Options();
    const bool byTarget = !options.target.Empty();
    const E_TableFormat format = TableFormatOf(options);
    if (byTarget) {
        // An unknown match type is rejected before any search runs.
        if (options.matchType == MatchUnknown) {
            SayText(TextMatchTypeUnknown);
            return ExitRejected;
        }
        // When nothing matches, FinishSearch has already printed the not-found message.
        if (SearchTargets(run) == SearchEmpty) {
            // Nothing matched: a table for scripts is still one, empty.
            if (format != TableText) WriteStoppedTable(std::vector<S_StoppedProcess>(), format);
            return ExitRejected;
        }
    }
    S_Candidates candidates;
    // With a target the snapshot still runs, but only for names; its pids are listed only when
    // there is no target.
    const bool listed = TakeSnapshot(&candidates, !byTarget);
    // With /a every found pid is read; otherwise only the first is read.
    if (byTarget) TakeFound(&candidates, run.Found(), run.HasFlag(OptAll));

    std::vector<S_StoppedProcess> processes;
    for (size_t i = 0; i < candidates.pids.size(); ++i) {
        S_StoppedProcess process;
        process.pid = candidates.pids[i];
        // A found pid missing from the snapshot, or any pid when the snapshot failed, gets an
        // empty name.
        process.name = candidates.names[process.pid];
        process.read = ReadStoppedThreads(process.pid, &process.suspended, &process.threads);
        // Refused means the system has no suspend-count query, so no later process could be read
        // either. The command stops, leaving scripts an empty table and putting the message on the
        // error stream.
        if (process.read == StoppedRefused) {
            if (format != TableText) WriteStoppedTable(std::vector<S_StoppedProcess>(), format);
            Say(format, Text(TextStoppedRefused));
            return ExitStoppedUnreadable;
        }
        processes.push_back(process);
    }
    const std::vector<S_StoppedProcess> rows = StoppedRows(processes);
    if (format == TableText)
        PrintText(rows);
    else
        WriteStoppedTable(rows, format);
    const int unreadable = CountUnreadable(rows);
    // The closing line follows the report: on standard output with text, on the error stream with
    // tables.
    if (unreadable > 0) Say(format, UnreadableLine(unreadable).c_str());
    // Without a target, a failed snapshot leaves the report empty for a reason the rows cannot
    // show, so the command ends with ExitStoppedUnreadable. With a target, the found pids were
    // still read.
    if (!listed && !byTarget) {
        Say(format, Text(TextProcessListError));
        return ExitStoppedUnreadable;
    }
    return ExitSuccess;
}
