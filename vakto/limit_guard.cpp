// The slot table a CPU limit shares with its console guard.
#include "vakto/limit_guard.h"

#include <vector>

#include "foundation/on_demand.h"
#include "foundation/thread_state.h"

namespace {

const DWORD kTableBytes = static_cast<DWORD>(kLimitSlotCount * sizeof(S_LimitSlot));

HANDLE HandleOf(LONG value) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(value)); }

// Owner of one mapped view.
class C_View {
public:
    explicit C_View(void* view) : m_pView(view) {}
    virtual ~C_View()
    {
        if (m_pView) UnmapViewOfFile(m_pView);
    }
    void* Get() const { return m_pView; }

private:
    C_View(const C_View&);
    C_View& operator=(const C_View&);
    void* m_pView;
};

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
    C_View view(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kTableBytes));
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

C_LimitSlots::C_LimitSlots() : m_pSlots(nullptr) {}

C_LimitSlots::~C_LimitSlots()
{
    if (m_pSlots) UnmapViewOfFile(m_pSlots);
}

bool C_LimitSlots::Create()
{
    m_mapping.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kTableBytes, nullptr));
    if (!m_mapping.IsValid()) return false;
    // A fresh mapping is zero: every slot free and running.
    m_pSlots = static_cast<S_LimitSlot*>(MapViewOfFile(m_mapping.Get(), FILE_MAP_WRITE, 0, 0, kTableBytes));
    return m_pSlots != nullptr;
}

size_t C_LimitSlots::Add(HANDLE process, HANDLE guard)
{
    if (!m_pSlots || !guard) return kNoLimitSlot;
    size_t slot = 0;
    while (slot < kLimitSlotCount && m_pSlots[slot].handle != 0) ++slot;
    if (slot == kLimitSlotCount) return kNoLimitSlot;
    HANDLE copy = nullptr;
    // The guard resumes through it, and reads its id to count its threads.
    if (!DuplicateHandle(GetCurrentProcess(), process, guard, &copy,
                         PROCESS_SUSPEND_RESUME | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0))
        return kNoLimitSlot;
    InterlockedExchange(&m_pSlots[slot].phase, PhaseRunning);
    InterlockedExchange(&m_pSlots[slot].handle, static_cast<LONG>(reinterpret_cast<LONG_PTR>(copy)));
    return slot;
}

void C_LimitSlots::Remove(size_t slot, HANDLE guard)
{
    if (!m_pSlots || slot >= kLimitSlotCount) return;
    const LONG copy = InterlockedExchange(&m_pSlots[slot].handle, 0);
    // The copy lives in the guard's table; only the guard's end would close it otherwise.
    if (copy != 0 && guard) DuplicateHandle(guard, HandleOf(copy), nullptr, nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE);
}

void C_LimitSlots::Mark(size_t slot, E_LimitPhase phase)
{
    if (m_pSlots && slot < kLimitSlotCount) InterlockedExchange(&m_pSlots[slot].phase, phase);
}
