// The slot table a CPU limit shares with its console guard.
#include "vakto/limit_guard.h"

#include <unordered_set>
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

std::vector<S_SlotLeft> FrozenSlotsIn(const void* table, size_t bytes)
{
    std::vector<S_SlotLeft> left;
    if (!table || bytes < kTableBytes) return left;
    const S_LimitSlot* slots = static_cast<const S_LimitSlot*>(table);
    std::unordered_set<LONG> seen;
    for (size_t i = 0; i < kLimitSlotCount; ++i) {
        const LONG handle = slots[i].handle;
        const LONG phase = slots[i].phase;
        if (phase != PhaseFreezing && phase != PhaseFrozen && phase != PhaseThawing) continue;
        // vakto gives each target a copy of its own, so one value twice is one target: thawed
        // twice, it would lose a suspension that someone else holds. A value of 0 or below is
        // no copy at all (-1 would be the guard itself).
        if (handle <= 0 || !seen.insert(handle).second) continue;
        const S_SlotLeft slot = {HandleOf(handle), phase};
        left.push_back(slot);
    }
    return left;
}

std::vector<S_SlotLeft> FrozenSlotsOf(HANDLE mapping)
{
    const tarnel::C_MappedView view(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kTableBytes));
    return FrozenSlotsIn(view.Get(), view.Get() ? kTableBytes : 0);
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
    const std::vector<S_SlotLeft> left = FrozenSlotsOf(mapping);
    int resumed = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        const LONG phase = left[i].phase;
        // Counted only where the phase leaves it open: our handle keeps the id the target's.
        const tarnel::common::tag_ThreadCounts counts =
            phase == PhaseFrozen ? tarnel::common::tag_ThreadCounts() : CountsOf(left[i].process);
        if (!ShouldThaw(phase, counts.nSuspended, counts.nTotal)) continue;
        if (tarnel::common::tarnel_NtResumeProcess(left[i].process) >= 0) ++resumed;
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
