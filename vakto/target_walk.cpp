// The walk over the found targets: each found process acted on as its command's row says, alone
// or with its tree.
#include "vakto/target_walk.h"

#include <cstdio>

#include "vakto/actions.h"
#include "vakto/commands.h"
#include "vakto/process_access.h"
#include "vakto/process_tree.h"

namespace {

// One entry of the walk, acted on alone.
EntryOutcome ActOnEntry(C_RunContext& run, const IdPair& entry, ActionTable& table,
                        tarnel::common::List<unsigned long>& rebootedPids, int& failures)
{
    const E_ProcessAction action = run.Row().action;
    switch (action) {
    case ActionSuspend:
    case ActionResume:
        return SuspendResumeProcess(entry.pid, action == ActionSuspend, table, failures, run.Record());
    case ActionKill:
        return KillProcess(entry.pid, table);
    case ActionReboot:
        return RebootProcess(entry.pid, entry.hwnd, table, rebootedPids, failures, run.CancelFlag());
    case ActionNone:
        break;
    }
    return EntryWalkEnd;
}

// Whether the process `pid` is settled after this entry: later entries of it are passed over. The
// table is only looked into, never added to: a record would print a success line.
bool Settled(E_Repeat repeat, EntryOutcome outcome, const ActionTable& table, DWORD pid)
{
    switch (repeat) {
    case RepeatNever:
        return true;
    case RepeatAfterFailure: {
        if (outcome == EntryPassed) return true;
        const ActionTable::const_iterator it = table.find(pid);
        return it == table.end() || it->second.failureCount == 0;
    }
    case RepeatEveryEntry:
        break;
    }
    return false;
}

}  // namespace

int ActOnTargets(C_RunContext& run)
{
    const CommandInfo& row = run.Row();
    // Only a command that acts on processes reaches the walk.
    if (row.action == ActionNone) return 0;
    ActionTable table;
    tarnel::common::List<unsigned long> rebootedPids;
    // A process found several times (once per window) may be settled by its first entry, and is
    // then told about once: its later entries would only fail on it, or repeat why it was passed
    // over.
    tarnel::common::List<unsigned long> settledPids;
    // Stop and start: failed thread operations. Reboot: processes left running unrestarted.
    int failures = 0;
    const bool tree = run.HasFlag(OptTree) && row.treeAction != TreeNone;
    C_TreeActions trees(run, table, failures);
    const T_FoundTargets& found = run.Found();
    for (T_FoundTargets::Node* node = found.First(); node; node = found.Next(node)) {
        const IdPair entry = node->value;
        if (ContainsId(rebootedPids, entry.pid) || ContainsId(settledPids, entry.pid)) continue;
        // Refused once, and nothing below it is touched with /r. A refused process was the target:
        // without /a the walk ends with it, and another process of the same name is never taken
        // in its place.
        if (RefuseVital(entry.pid, row, run.Options().flags)) {
            // Its record without a success line; a kill counts it among the processes left running.
            table[entry.pid].failureCount = 1;
            ++failures;
            settledPids.Append(entry.pid);
            if (!run.HasFlag(OptAll)) break;
            continue;
        }
        const EntryOutcome outcome =
            tree ? trees.Act(entry.pid) : ActOnEntry(run, entry, table, rebootedPids, failures);
        if (Settled(row.repeat, outcome, table, entry.pid)) settledPids.Append(entry.pid);
        if (outcome == EntryWalkEnd) break;
        if (outcome == EntryPassed) continue;
        if (!run.HasFlag(OptAll)) break;
    }
    PrintSummary(table, row);
    if (row.result == ResultLeftRunning) failures = CountLeftRunning(table);
    // With /l the program may now wait for hours: the lines must not sit in a pipe's buffer.
    fflush(stdout);
    return failures;
}
