// The slot table a CPU limit shares with its console guard: one slot per target with the guard's
// own handle to it and whether it is in its frozen phase, so that a guard whose vakto was killed
// thaws exactly the targets it may have left frozen.
#pragma once
#include <windows.h>

#include <cstddef>
#include <vector>

#include "foundation/handle.h"

// One target as both sides see it. Both words are written whole (interlocked): the guard reads
// them only after vakto has ended, so it never sees half a write.
struct S_LimitSlot {
    volatile LONG frozen;  // 1 from just before the freeze until just after the thaw
    volatile LONG handle;  // the target in the guard's handle table (kernel handles fit 32 bits), 0: free
};

const size_t kLimitSlotCount = 4096;
const size_t kNoLimitSlot = static_cast<size_t>(-1);

// The guard's side: resumes, once each, every target of the table (a mapping taken from vakto)
// that was marked frozen. Returns how many it resumed.
int ResumeFrozenSlots(HANDLE mapping);
// The targets ResumeFrozenSlots resumes: the handle of each slot marked frozen, in slot order,
// each value once and none that no copy of vakto's can be (0 or below); none when the mapping
// holds less than a whole table.
std::vector<HANDLE> FrozenSlotsOf(HANDLE mapping);
// The same over a table's bytes as they are.
std::vector<HANDLE> FrozenSlotsIn(const void* table, size_t bytes);

// vakto's side: the table in an unnamed mapping, and the guard's copies of the target handles.
class C_LimitSlots {
public:
    C_LimitSlots();
    virtual ~C_LimitSlots();

    bool Create();
    HANDLE Mapping() const { return m_mapping.Get(); }
    // Copies `process` into `guard`'s table and gives it a free slot; kNoLimitSlot when there is
    // no guard, no free slot, or the copy failed.
    size_t Add(HANDLE process, HANDLE guard);
    // Frees the slot and closes the guard's copy. Only for a target in its running phase.
    void Remove(size_t slot, HANDLE guard);
    void MarkFrozen(size_t slot);
    void MarkRunning(size_t slot);

private:
    C_LimitSlots(const C_LimitSlots&);
    C_LimitSlots& operator=(const C_LimitSlots&);

    tarnel::C_Handle m_mapping;
    S_LimitSlot* m_pSlots;  // the view, unmapped by the destructor
};
