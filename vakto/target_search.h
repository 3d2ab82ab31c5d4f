// Target search of vakto: the found targets, the excluded parents, and the window and snapshot searches.
#pragma once
#include <windows.h>

#include <vector>

#include "foundation/containers.h"
#include "foundation/wide_string.h"
#include "vakto/command_line.h"
#include "vakto/process_access.h"
#include "vakto/run_context.h"

// What the window-enumeration callback compares against and where it puts its finds.
struct SearchContext {
    tarnel::C_WString name;  // empty for MatchPid
    DWORD pid;               // MatchPid only
    MatchType matchType;
    DWORD flags;
    T_FoundTargets* found;
    const T_ProcessIds* excluded;
};

// Units of the path buffers: a path that needs all of them did not fit.
const DWORD kImagePathUnits = 1024;

// ---- The search ----

// How a search ended.
enum E_SearchResult {
    SearchFound = 0,  // the found targets hold one
    SearchEmpty = 1   // the run ends with exit code 1; the message has been printed
};

// Search step of a first run: fills the run's found targets and excluded parents afresh.
E_SearchResult SearchTargets(C_RunContext& run);
// Appends to `found`: window matches in window order, then processes matched only by name; never
// a process of `excluded`. Without `walkWindows` the top-level windows are not looked at (nor is
// user32 loaded): a process id is then found as a process without windows is. A process id that
// is not a whole number (blanks around it allowed) finds nothing.
void FindTargets(T_FoundTargets& found, const T_ProcessIds& excluded, MatchType matchType,
                 const tarnel::C_WString& target, int flags, bool walkWindows = true);
// EnumWindows callback; `context` is a SearchContext*. Never cuts the enumeration short.
BOOL CALLBACK MatchWindowProc(HWND hwnd, LPARAM context);
// Appends the ids of processes whose module file name matches; true when `out` is not empty.
bool FindProcessesByName(tarnel::common::List<unsigned long>& out, const tarnel::C_WString& name, MatchType matchType);
bool ProcessExists(DWORD pid);
// Appends the parent of `pid`, and with `recursive` every further ancestor.
void CollectParentPids(tarnel::common::List<unsigned long>& out, DWORD pid, bool recursive);

// ---- Decisions of the search, apart from windows and processes ----

// Whether what the run does or prints can depend on the target's windows. Only a process id
// searched without /w, for commands that act once per process, can do without them: a stop or
// start without /a (with /a every window entry suspends once more), a kill (once per process in
// any case). A reboot needs the window (a console program gets a console again), a name search
// orders its finds by window, a title search is made of windows. With /l the revert command must
// qualify as well. `row` and `revertRow` are the rows of the command and of its revert.
bool SearchNeedsWindows(MatchType matchType, const CommandInfo& row, unsigned flags, const CommandInfo& revertRow);
// Name comparison of MatchExact and MatchPartial (with MatchIgnoreCase); other kinds never match.
bool MatchesName(const tarnel::C_WString& text, const tarnel::C_WString& name, MatchType matchType);
bool ContainsTarget(const tarnel::common::List<IdPair>& targets, DWORD pid);
// Removes every entry of `pid`; returns how many there were.
int RemoveTargets(tarnel::common::List<IdPair>& targets, DWORD pid);
// Steps after the search: drops the own process with its message, reports an empty result.
E_SearchResult FinishSearch(T_FoundTargets& targets, DWORD ownPid, MatchType matchType,
                            const tarnel::C_WString& target);

// One (process id, parent id) pair of a snapshot.
struct ProcessParent {
    DWORD pid;
    DWORD parentPid;
};
// The ancestor walk of CollectParentPids over a table taken from one snapshot. A recursive walk
// stops at an id it has already met (ids are reused, so a chain can loop back).
void CollectParentChain(tarnel::common::List<unsigned long>& out, const std::vector<ProcessParent>& table, DWORD pid,
                        bool recursive);
