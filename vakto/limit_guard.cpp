// The slot table a CPU limit shares with its console guard.
#include "vakto/limit_guard.h"

#include <vector>

#include "foundation/on_demand.h"
#include "foundation/thread_state.h"

namespace {

const DWORD kTableBytes = static_cast<DWORD>(kLimitSlotCount * sizeof(S_LimitSlot));

HANDLE HandleOf(LONG value) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(value)); }

}  // namespace

bool ShouldThaw(LONG phase, int suspended, int total)
{
    switch (phase) {
    case PhaseFrozen:
        return true;
    case PhaseFreezing:
    case PhaseThawing:
        return suspended < 0 || total <= 0 || suspended == total;
    default:
        return false;
    }
}

namespace {

// The target's threads as the guard finds them: suspended -1 when they cannot be read.
tarnel::common::tag_ThreadCounts CountsOf(HANDLE process)
{
    tarnel::common::tag_ThreadCounts unknown = {-1, 0};
    const DWORD pid = GetProcessId(process);
    if (pid == 0) return unknown;
    std::vector<tarnel::common::tag_ThreadCounts> counts;
    tarnel::common::tarnel_ReadThreadCounts(std::vector<DWORD>(1, pid), counts);
    return counts.empty() ? unknown : counts[0];
}

}  // namespace

int ResumeFrozenSlots(HANDLE mapping)
{
    tarnel::C_MappedView view(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kTableBytes));
    const S_LimitSlot* slots = static_cast<const S_LimitSlot*>(view.Get());
    if (!slots) return 0;
    int resumed = 0;
    for (size_t i = 0; i < kLimitSlotCount; ++i) {
        const LONG phase = slots[i].phase;
        if (slots[i].handle == 0 || phase == PhaseRunning) continue;
        HANDLE process = HandleOf(slots[i].handle);
        // Counted only where the phase leaves it open: our handle keeps the id the target's.
        const tarnel::common::tag_ThreadCounts counts =
            phase == PhaseFrozen ? tarnel::common::tag_ThreadCounts() : CountsOf(process);
        if (!ShouldThaw(phase, counts.nSuspended, counts.nTotal)) continue;
        if (tarnel::common::tarnel_NtResumeProcess(process) >= 0) ++resumed;
    }
    return resumed;
}

C_LimitSlots::C_LimitSlots() {}

C_LimitSlots::~C_LimitSlots() {}

S_LimitSlot* C_LimitSlots::_Slots() const { return static_cast<S_LimitSlot*>(m_view.Get()); }

bool C_LimitSlots::Create()
{
    m_mapping.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kTableBytes, nullptr));
    if (!m_mapping.IsValid()) return false;
    // A fresh mapping is zero: every slot free and running.
    m_view.Reset(MapViewOfFile(m_mapping.Get(), FILE_MAP_WRITE, 0, 0, kTableBytes));
    return m_view.IsValid();
}

size_t C_LimitSlots::Add(HANDLE process, HANDLE guard)
{
    S_LimitSlot* slots = _Slots();
    if (!slots || !guard) return kNoLimitSlot;
    size_t slot = 0;
    while (slot < kLimitSlotCount && slots[slot].handle != 0) ++slot;
    if (slot == kLimitSlotCount) return kNoLimitSlot;
    HANDLE copy = nullptr;
    // The guard resumes through it, and reads its id to count its threads.
    if (!DuplicateHandle(GetCurrentProcess(), process, guard, &copy,
                         PROCESS_SUSPEND_RESUME | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0))
        return kNoLimitSlot;
    InterlockedExchange(&slots[slot].phase, PhaseRunning);
    InterlockedExchange(&slots[slot].handle, static_cast<LONG>(reinterpret_cast<LONG_PTR>(copy)));
    return slot;
}

void C_LimitSlots::Remove(size_t slot, HANDLE guard)
{
    S_LimitSlot* slots = _Slots();
    if (!slots || slot >= kLimitSlotCount) return;
    const LONG copy = InterlockedExchange(&slots[slot].handle, 0);
    // The copy lives in the guard's table; only the guard's end would close it otherwise.
    if (copy != 0 && guard) DuplicateHandle(guard, HandleOf(copy), nullptr, nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE);
}

void C_LimitSlots::Mark(size_t slot, E_LimitPhase phase)
{
    S_LimitSlot* slots = _Slots();
    if (slots && slot < kLimitSlotCount) InterlockedExchange(&slots[slot].phase, phase);
}
