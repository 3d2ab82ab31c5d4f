// One run of vakto in one object: the command's row, the parsed line, what the search found and
// left out, the tree members and creation times a revert reads again, the first run's record and
// the cancel flag. A run builds it once and hands it to the runners and to what they call.
#pragma once
#include <windows.h>

#include <map>
#include <vector>

#include "foundation/containers.h"
#include "vakto/command_line.h"
#include "vakto/commands.h"
#include "vakto/undo_record.h"

// One found target. tid and hwnd are 0 and null when it was found without a window.
struct IdPair {
    DWORD pid;
    DWORD tid;
    HWND hwnd;
};

// One process of a snapshot. `created` is its creation time (FILETIME units), 0 when it could
// not be read.
struct ProcessRecord {
    DWORD pid;
    DWORD parentPid;
    unsigned long long created;
};

// One process a first run acted on below a found process (/r), with the found process whose tree
// it belongs to.
struct S_TreeMember {
    DWORD rootPid;
    ProcessRecord member;
};

typedef tarnel::common::List<IdPair> T_FoundTargets;
typedef tarnel::common::List<unsigned long> T_ProcessIds;
// Creation times of the processes a first run found, by id (0: not read).
typedef std::map<DWORD, unsigned long long> T_CreationTimes;

class C_RunContext {
public:
    // A run of the line `options`: the rows of its command and of its revert command are found
    // here, once. `cancelFlag` is the flag the console handler sets (null: nothing cancels the run).
    C_RunContext(CommandOptions& options, volatile LONG* cancelFlag);
    virtual ~C_RunContext();

    // The row of the run's command: the first run's, then the revert run's.
    const CommandInfo& Row() const { return *m_pRow; }
    // The row of the revert command (/l); the row of no command when the line names none.
    const CommandInfo& RevertRow() const { return m_revertRow; }
    CommandOptions& Options() { return m_options; }
    const CommandOptions& Options() const { return m_options; }
    bool IsRevertRun() const { return m_options.revertRun != 0; }
    bool HasFlag(unsigned flag) const { return (m_options.flags & flag) != 0; }
    // Whether a cancel has been asked for; the handler sets the flag at any moment.
    bool Cancelled() const { return m_pCancel != nullptr && *m_pCancel != 0; }
    volatile LONG* CancelFlag() const { return m_pCancel; }

    // Filled by a first run's search, read again by its revert run.
    T_FoundTargets& Found() { return m_found; }
    const T_FoundTargets& Found() const { return m_found; }
    // Parent process ids the search never adds (/i).
    T_ProcessIds& Excluded() { return m_excluded; }
    const T_ProcessIds& Excluded() const { return m_excluded; }
    // The tree members a first run acted on, for its revert run.
    std::vector<S_TreeMember>& TreeMembers() { return m_treeMembers; }
    T_CreationTimes& FoundCreated() { return m_foundCreated; }
    const T_CreationTimes& FoundCreated() const { return m_foundCreated; }
    C_UndoRecord& Record() { return m_record; }
    const C_UndoRecord& Record() const { return m_record; }

    // The revert run after the first: the revert row becomes the run's row and command, and the
    // line is marked as reverting. What the first run found and recorded stays.
    void BeginRevertRun();

private:
    C_RunContext(const C_RunContext&);
    C_RunContext& operator=(const C_RunContext&);

    const CommandInfo* m_pRow;
    const CommandInfo& m_revertRow;
    CommandOptions& m_options;
    volatile LONG* m_pCancel;
    T_FoundTargets m_found;
    T_ProcessIds m_excluded;
    std::vector<S_TreeMember> m_treeMembers;
    T_CreationTimes m_foundCreated;
    C_UndoRecord m_record;
};
