// The list's check: the readings of the listed processes, what they change, and the thread that
// takes them.
#include "vaktogui/row_check.h"

#include <memory>

#include "vaktogui/process_pin.h"

namespace tarnel {

namespace common {

E_RowState tarnel_RowStateOf(const bool& sameProcessRunning, const tag_ThreadCounts& counts)
{
    if (!sameProcessRunning) return RowGone;
    // A process seen without threads is ending: the next check finds it gone.
    if (counts.nSuspended < 0 || counts.nTotal <= 0) return RowUnknown;
    if (counts.nSuspended == 0) return RowGone;
    return counts.nSuspended < counts.nTotal ? RowPartly : RowWhole;
}

std::vector<E_RowChange> tarnel_RowChanges(const std::vector<tag_JournalEntry>& rows,
                                           const std::vector<unsigned>& generations,
                                           const std::vector<tag_RowReading>& readings)
{
    std::vector<E_RowChange> changes(rows.size(), RowKeep);
    for (size_t row = 0; row < rows.size() && row < generations.size(); ++row) {
        for (size_t r = 0; r < readings.size(); ++r) {
            const tag_RowProbe& probe = readings[r].probe;
            if (probe.nGeneration != generations[row] || probe.dwPid != rows[row].dwPid ||
                probe.ullCreated != rows[row].ullCreated)
                continue;
            const int marked = tarnel_IsPartlyStoppedTitle(rows[row].title);
            if (readings[r].state == RowGone) changes[row] = RowDrop;
            if (readings[r].state == RowPartly && !marked) changes[row] = RowMarkPartly;
            if (readings[r].state == RowWhole && marked) changes[row] = RowUnmark;
        }
    }
    return changes;
}

}  // namespace common

std::vector<tag_RowReading> tarnel_CheckRows(const std::vector<tag_RowProbe>& probes)
{
    std::vector<tag_RowReading> readings(probes.size());
    // Held until every count is read: an id that is pinned cannot name another process.
    std::vector<std::unique_ptr<C_ProcessPin>> pins;
    std::vector<DWORD> pinned;
    std::vector<size_t> pinnedProbe;
    for (size_t i = 0; i < probes.size(); ++i) {
        readings[i].probe = probes[i];
        readings[i].state = RowUnknown;
        std::unique_ptr<C_ProcessPin> pin(new C_ProcessPin);
        if (pin->OpenSame(probes[i].dwPid, probes[i].ullCreated)) {
            pins.push_back(std::move(pin));
            pinned.push_back(probes[i].dwPid);
            pinnedProbe.push_back(i);
            continue;
        }
        // Not to be opened yet still running as the same process (another account's): unknown.
        if (!tarnel_IsSameProcessRunning(probes[i].dwPid, probes[i].ullCreated)) readings[i].state = RowGone;
    }
    std::vector<common::tag_ThreadCounts> counts;
    common::tarnel_ReadThreadCounts(pinned, counts);
    for (size_t p = 0; p < pinned.size(); ++p) {
        // Ended after it was pinned: the list of threads no longer has it.
        const bool running = pins[p]->WaitEnd(0) == 0;
        readings[pinnedProbe[p]].state = common::tarnel_RowStateOf(running, counts[p]);
    }
    return readings;
}

}  // namespace tarnel
