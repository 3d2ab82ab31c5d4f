// The walk over the found targets: each found process acted on as its command's row says, alone
// or with its tree.
#include "vakto/target_walk.h"

#include <cstdio>

#include "vakto/actions.h"
#include "vakto/commands.h"
#include "vakto/process_tree.h"
#include "vakto/target_search.h"

namespace {

// One entry of the walk, acted on alone.
EntryOutcome ActOnEntry(const IdPair& entry, E_ProcessAction action, ActionTable& table,
                        tarnel::common::List<unsigned long>& rebootedPids, int& failures)
{
    switch (action) {
    case ActionSuspend:
    case ActionResume:
        return SuspendResumeProcess(entry.pid, action == ActionSuspend, table, failures);
    case ActionKill:
        return KillProcess(entry.pid, table);
    case ActionReboot:
        return RebootProcess(entry.pid, entry.hwnd, table, rebootedPids, failures);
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

int ActOnTargets(CommandOptions* options)
{
    if (!options) return 0;
    const CommandInfo* info = FindCommand(options->command);
    // Only a command that acts on processes reaches the walk.
    if (info == nullptr || info->action == ActionNone) return 0;
    ActionTable table;
    tarnel::common::List<unsigned long> rebootedPids;
    // A process found several times (once per window) may be settled by its first entry, and is
    // then told about once: its later entries would only fail on it, or repeat why it was passed
    // over.
    tarnel::common::List<unsigned long> settledPids;
    // Stop and start: failed thread operations. Reboot: processes left running unrestarted.
    int failures = 0;
    const bool tree = (options->flags & OptTree) != 0 && info->treeAction != TreeNone;
    C_TreeActions trees(*info, options->revertRun != 0, (options->flags & OptForce) != 0, table, failures);
    for (tarnel::common::List<IdPair>::Node* node = foundTargets.First(); node; node = foundTargets.Next(node)) {
        const IdPair entry = node->value;
        if (ContainsId(rebootedPids, entry.pid) || ContainsId(settledPids, entry.pid)) continue;
        // Refused once, and nothing below it is touched with /r. A refused process was the target:
        // without /a the walk ends with it, and another process of the same name is never taken
        // in its place.
        if (RefuseVital(entry.pid, options->command, options->flags)) {
            // Its record without a success line; a kill counts it among the processes left running.
            table[entry.pid].failureCount = 1;
            ++failures;
            settledPids.Append(entry.pid);
            if (!(options->flags & OptAll)) break;
            continue;
        }
        const EntryOutcome outcome =
            tree ? trees.Act(entry.pid) : ActOnEntry(entry, info->action, table, rebootedPids, failures);
        if (Settled(info->repeat, outcome, table, entry.pid)) settledPids.Append(entry.pid);
        if (outcome == EntryWalkEnd) break;
        if (outcome == EntryPassed) continue;
        if (!(options->flags & OptAll)) break;
    }
    PrintSummary(table, options->command);
    if (info->result == ResultLeftRunning) failures = CountLeftRunning(table);
    // With /l the program may now wait for hours: the lines must not sit in a pipe's buffer.
    fflush(stdout);
    return failures;
}
