// Process trees of vakto (/r): the descendants of a found process, chosen by parent id and
// creation time, and stop, start and kill over a whole tree.
#pragma once
#include <windows.h>

#include <vector>

#include "foundation/process_identity.h"
#include "vakto/actions.h"
#include "vakto/commands.h"
#include "vakto/run_context.h"

// ---- Decisions, apart from processes ----

// The descendants of `root` in `table`, parents before their children (breadth first). A process
// counts as a child only when it was created after its parent: a parent id that names a younger
// process is a reused id, not a parent. Processes with an unknown creation time never count, nor
// do the ids in `skipped` (this program and the parents it leaves alone), nor anything below them.
void SelectDescendants(const std::vector<ProcessRecord>& table, const ProcessRecord& root,
                       const std::vector<DWORD>& skipped, std::vector<ProcessRecord>& out);
// True when `records` holds the process (same id and creation time).
bool ContainsProcess(const std::vector<ProcessRecord>& records, const ProcessRecord& process);

// ---- System side ----

// Creation time of an open process; 0 when it cannot be read (the foundation's reading, which
// the GUI shares).
inline unsigned long long ProcessCreationTime(HANDLE process)
{
    return tarnel::common::tarnel_ProcessCreationTime(process);
}
// Every process of a fresh snapshot with its parent and creation time; false when none was taken.
bool TakeProcessTable(std::vector<ProcessRecord>& table);

// Stop, start or kill of found processes with all their descendants, for one run. Each process
// is acted on once per run however often it is found. A stop freezes parents before children and
// looks again for children born meanwhile; a start and a kill act on children before parents.
// The processes a first run acted on are kept in the run's tree members for its revert run, which
// acts on those still alive as well, so a child whose parent ended meanwhile is not left frozen.
class C_TreeActions {
public:
    // Acts as the run's row's tree action says; a row without one acts on nothing. With /f vital
    // processes among the descendants are acted on as well. The processes the search leaves alone
    // are never members.
    C_TreeActions(C_RunContext& run, ActionTable& table, int& failedThreadOps);
    virtual ~C_TreeActions();
    // Acts on `rootPid` and its descendants; returns the EntryOutcome of the root.
    EntryOutcome Act(DWORD rootPid);

protected:
    // Opens a descendant to check it before acting on it (null when it cannot be opened, with the
    // reason as the last error).
    virtual HANDLE _OpenMember(DWORD pid);

private:
    C_TreeActions(const C_TreeActions&);
    C_TreeActions& operator=(const C_TreeActions&);
    EntryOutcome _Stop(const ProcessRecord& root);
    EntryOutcome _StartOrKill(const ProcessRecord& root);
    // Acts on one descendant, when its id still names the process of `member`.
    void _ActOnMember(const ProcessRecord& member);
    bool _Descendants(const ProcessRecord& root, std::vector<ProcessRecord>& out);

    // Remembers `member` below `root` for the revert run, on a first run only.
    void _Remember(const ProcessRecord& root, const ProcessRecord& member);

    C_RunContext& m_run;
    const CommandInfo& m_command;
    bool m_bRevertRun;
    ActionTable& m_table;
    int& m_nFailedThreadOps;
    std::vector<ProcessRecord> m_acted;  // everything acted on in this run
    std::vector<DWORD> m_skipped;
};
