// The list's check: whether each listed process is still the one that was stopped and still held,
// read off the window's thread (counts only: nothing is suspended or resumed to find out).
#pragma once

#include <windows.h>

#include <vector>

#include "foundation/thread_state.h"
#include "vaktogui/journal.h"
#include "vaktogui/posting_worker.h"

namespace tarnel {

// What a check found of one listed process.
enum E_RowState {
    RowUnknown = -1,  // could not be told (not to be opened, threads not to be asked): left as it is
    RowGone = 0,      // ended (or its id names another process), or none of its threads is held
    RowWhole = 1,     // every thread held
    RowPartly = 2     // some threads held, some running
};

// What the window does to a row after a check.
enum E_RowChange { RowKeep, RowDrop, RowMarkPartly, RowUnmark };

// A row as a check reads it: the process, and the row's generation, which a row gets anew each
// time it is listed, so that a reading is never applied to a row listed after it was taken.
struct tag_RowProbe {
    DWORD dwPid;
    ULONGLONG ullCreated;
    unsigned nGeneration;
};

struct tag_RowReading {
    tag_RowProbe probe;
    E_RowState state;
};

namespace common {

// The state of a process that runs (or not) as the same process, with these thread counts.
E_RowState tarnel_RowStateOf(const bool& sameProcessRunning, const tag_ThreadCounts& counts);
// The change each row (rows[i], listed with generations[i]) gets from a check's readings. Only a
// reading of the same generation (and process) changes a row: a row resumed and listed again, or
// listed after the reading was taken, is kept as it is.
std::vector<E_RowChange> tarnel_RowChanges(const std::vector<tag_JournalEntry>& rows,
                                           const std::vector<unsigned>& generations,
                                           const std::vector<tag_RowReading>& readings);

}  // namespace common

// Reads each probed process: pinned while it is read, so its id cannot pass to another process
// meanwhile; all thread counts come from one list of the system's threads.
std::vector<tag_RowReading> tarnel_CheckRows(const std::vector<tag_RowProbe>& probes);

// Runs one check at a time on a thread of its own and posts its message (wParam: the check's
// number) to the window when its readings are ready.
class C_RowChecker : public C_PostingWorker<std::vector<tag_RowProbe>, std::vector<tag_RowReading>> {
public:
    C_RowChecker() : C_PostingWorker(tarnel_CheckRows) {}
};

}  // namespace tarnel
