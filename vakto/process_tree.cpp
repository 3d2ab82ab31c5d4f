// Process trees of vakto (/r): the descendants of a found process, chosen by parent id and
// creation time, and stop, start and kill over a whole tree.
#include "vakto/process_tree.h"

#include <tlhelp32.h>

#include <cstdio>

#include "foundation/console_text.h"
#include "foundation/handle.h"
#include "vakto/texts.h"

namespace {

// As with threads: after the first pass every parent is frozen, so only a child whose creation was
// under way can still turn up; the bound keeps a tree that cannot be held from holding the stop.
const int kMaxTreePasses = 64;

// Access that reads a creation time and keeps the id from passing to a new process while held.
const DWORD kProbeAccess = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;

bool IsSkipped(const std::vector<DWORD>& skipped, DWORD pid)
{
    for (size_t i = 0; i < skipped.size(); ++i)
        if (skipped[i] == pid) return true;
    return false;
}

bool ContainsPid(const std::vector<ProcessRecord>& records, DWORD pid)
{
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].pid == pid) return true;
    return false;
}

// The record of an open process; created is 0 when the handle is not valid.
ProcessRecord RecordOf(DWORD pid, const tarnel::C_Handle& process)
{
    ProcessRecord record = {pid, 0, process.IsValid() ? ProcessCreationTime(process.Get()) : 0};
    return record;
}

}  // namespace

void SelectDescendants(const std::vector<ProcessRecord>& table, const ProcessRecord& root,
                       const std::vector<DWORD>& skipped, std::vector<ProcessRecord>& out)
{
    out.clear();
    ProcessRecord parent = root;
    size_t next = 0;
    for (;;) {
        for (size_t i = 0; parent.created != 0 && i < table.size(); ++i) {
            const ProcessRecord& candidate = table[i];
            if (candidate.parentPid != parent.pid || candidate.pid == parent.pid || candidate.pid == root.pid) continue;
            if (candidate.created == 0 || candidate.created <= parent.created) continue;
            if (IsSkipped(skipped, candidate.pid) || ContainsPid(out, candidate.pid)) continue;
            out.push_back(candidate);
        }
        if (next >= out.size()) return;
        parent = out[next++];
    }
}

bool ContainsProcess(const std::vector<ProcessRecord>& records, const ProcessRecord& process)
{
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].pid == process.pid && records[i].created == process.created) return true;
    return false;
}

bool TakeProcessTable(std::vector<ProcessRecord>& table)
{
    table.clear();
    tarnel::C_Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsValid()) return false;
    PROCESSENTRY32W entry;
    ZeroMemory(&entry, sizeof entry);
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry)) {
        tarnel::C_Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        ProcessRecord record = RecordOf(entry.th32ProcessID, process);
        record.parentPid = entry.th32ParentProcessID;
        table.push_back(record);
    }
    return true;
}

C_TreeActions::C_TreeActions(C_RunContext& run, ActionTable& table, int& failedThreadOps)
    : m_run(run), m_command(run.Row()), m_bRevertRun(run.IsRevertRun()), m_table(table),
      m_nFailedThreadOps(failedThreadOps)
{
    if (!m_bRevertRun) m_run.TreeMembers().clear();
    m_skipped.push_back(GetCurrentProcessId());
    const T_ProcessIds& excluded = m_run.Excluded();
    for (T_ProcessIds::Node* n = excluded.First(); n; n = excluded.Next(n))
        m_skipped.push_back(static_cast<DWORD>(n->value));
}

void C_TreeActions::_Remember(const ProcessRecord& root, const ProcessRecord& member)
{
    if (m_bRevertRun) return;
    const S_TreeMember remembered = {root.pid, member};
    m_run.TreeMembers().push_back(remembered);
}

C_TreeActions::~C_TreeActions() {}

EntryOutcome C_TreeActions::Act(DWORD rootPid)
{
    // Held for the whole tree: while it is open, the root's id names no other process, so its
    // children are still told by their parent id after it ended.
    tarnel::C_Handle process(OpenProcess(kProbeAccess, FALSE, rootPid));
    const ProcessRecord root = RecordOf(rootPid, process);
    if (root.created != 0 && ContainsProcess(m_acted, root)) return EntryActed;
    switch (m_command.treeAction) {
    case TreeStop:
        return _Stop(root);
    case TreeStart:
    case TreeKill:
        return _StartOrKill(root);
    case TreeNone:
    case TreeLimit:
        break;
    }
    // A command without a tree action of this walk is never acted on as a tree here.
    return EntryWalkEnd;
}

bool C_TreeActions::_Descendants(const ProcessRecord& root, std::vector<ProcessRecord>& out)
{
    out.clear();
    // Without the root's creation time no child can be told from a process that reuses an id.
    if (root.created == 0) return true;
    std::vector<ProcessRecord> table;
    if (!TakeProcessTable(table)) {
        SayText(TextProcessListError);
        return false;
    }
    SelectDescendants(table, root, m_skipped, out);
    return true;
}

HANDLE C_TreeActions::_OpenMember(DWORD pid) { return OpenProcess(kProbeAccess, FALSE, pid); }

void C_TreeActions::_ActOnMember(const ProcessRecord& member)
{
    tarnel::C_Handle process(_OpenMember(member.pid));
    // Listed, yet out of reach (an id without a process fails as an invalid parameter): it is
    // told and counted once, and not met again as a process that keeps appearing.
    if (!process.IsValid() && GetLastError() != ERROR_INVALID_PARAMETER) {
        m_acted.push_back(member);
        SayTextf(TextProcessAccessDenied, static_cast<int>(member.pid));
        ++m_table[member.pid].failureCount;
        ++m_nFailedThreadOps;
        return;
    }
    // Ended, or its id now names another process.
    if (!process.IsValid() || !tarnel::common::tarnel_IsCreatedAt(process.Get(), member.created)) return;
    m_acted.push_back(member);
    if (RefuseVital(member.pid, m_command, m_run.Options().flags & OptForce)) {
        ++m_table[member.pid].failureCount;
        ++m_nFailedThreadOps;
        return;
    }
    switch (m_command.treeAction) {
    case TreeKill:
        KillProcess(member.pid, m_table);
        break;
    case TreeStop:
    case TreeStart:
        SuspendResumeProcess(member.pid, m_command.treeAction == TreeStop, m_table, m_nFailedThreadOps, m_run.Record());
        break;
    case TreeNone:
    case TreeLimit:
        break;
    }
}

EntryOutcome C_TreeActions::_Stop(const ProcessRecord& root)
{
    const EntryOutcome outcome = SuspendResumeProcess(root.pid, true, m_table, m_nFailedThreadOps, m_run.Record());
    m_acted.push_back(root);
    if (outcome == EntryFailed) return outcome;
    // Each pass freezes the children found so far, parents first, and looks again: a parent may
    // have started a child between the snapshot and its own freeze.
    std::vector<ProcessRecord> found, fresh;
    for (int pass = 0; pass < kMaxTreePasses; ++pass) {
        if (!_Descendants(root, found)) return outcome;
        fresh.clear();
        for (size_t i = 0; i < found.size(); ++i)
            if (!ContainsProcess(m_acted, found[i])) fresh.push_back(found[i]);
        if (fresh.empty()) return outcome;
        for (size_t i = 0; i < fresh.size(); ++i) {
            _ActOnMember(fresh[i]);
            _Remember(root, fresh[i]);
        }
    }
    // Children keep appearing: the tree has not been stopped as said.
    for (size_t i = 0; i < fresh.size(); ++i) {
        SayTextf(TextProcessWillNotStay, static_cast<int>(fresh[i].pid));
        ++m_table[fresh[i].pid].failureCount;
        ++m_nFailedThreadOps;
    }
    return outcome;
}

EntryOutcome C_TreeActions::_StartOrKill(const ProcessRecord& root)
{
    const bool kill = m_command.treeAction == TreeKill;
    if (kill) {
        // Nothing below a root that cannot be ended is touched.
        tarnel::C_Handle probe(OpenProcess(PROCESS_TERMINATE, FALSE, root.pid));
        if (!probe.IsValid()) {
            SayTextf(TextProcessAccessDenied, static_cast<int>(root.pid));
            m_table[root.pid].failureCount = 1;
            return EntryPassed;
        }
    }
    // Without a process list (its message is printed) the root is still acted on: a start must
    // not leave it frozen.
    std::vector<ProcessRecord> members;
    _Descendants(root, members);
    // A revert also reaches what its first run stopped below a parent that has ended since.
    const std::vector<S_TreeMember>& remembered = m_run.TreeMembers();
    for (size_t i = 0; m_bRevertRun && i < remembered.size(); ++i) {
        if (remembered[i].rootPid == root.pid && !ContainsProcess(members, remembered[i].member))
            members.push_back(remembered[i].member);
    }
    for (size_t i = members.size(); i > 0; --i) {
        const ProcessRecord& member = members[i - 1];
        if (ContainsProcess(m_acted, member)) continue;
        _ActOnMember(member);
        _Remember(root, member);
    }
    m_acted.push_back(root);
    if (!kill) return SuspendResumeProcess(root.pid, false, m_table, m_nFailedThreadOps, m_run.Record());
    const EntryOutcome outcome = KillProcess(root.pid, m_table);
    // Children started while the others were being ended: their parent id still names the root,
    // whose id cannot pass to another process while it is held open.
    std::vector<ProcessRecord> late;
    for (int pass = 0; pass < kMaxTreePasses && _Descendants(root, members); ++pass) {
        late.clear();
        for (size_t i = 0; i < members.size(); ++i)
            if (!ContainsProcess(m_acted, members[i])) late.push_back(members[i]);
        if (late.empty()) break;
        for (size_t i = late.size(); i > 0; --i) _ActOnMember(late[i - 1]);
    }
    return outcome;
}
