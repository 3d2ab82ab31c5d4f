// The slot table a CPU limit shares with its console guard: one slot per target with the guard's
// own handle to it and its phase, so that a guard whose vakto was killed thaws exactly the targets
// it left frozen.
#pragma once
#include <windows.h>

#include <cstddef>
#include <vector>

#include "foundation/handle.h"

// Where a target is in its cycle. The freeze and the thaw are each marked as in flight just before
// their system call and as done just after it.
enum E_LimitPhase { PhaseRunning = 0, PhaseFreezing = 1, PhaseFrozen = 2, PhaseThawing = 3 };

// One target as both sides see it. Both words are written whole (interlocked): the guard reads
// them only after vakto has ended, so it never sees half a write.
struct S_LimitSlot {
    volatile LONG phase;   // E_LimitPhase
    volatile LONG handle;  // the target in the guard's handle table (kernel handles fit 32 bits), 0: free
};

const size_t kLimitSlotCount = 4096;
const size_t kNoLimitSlot = static_cast<size_t>(-1);

// Whether the guard thaws a target in `phase` whose threads it finds `suspended` out of `total`
// (suspended -1: the counts could not be read). Frozen: yes. A freeze or thaw in flight is told by
// the threads: the limit's freeze holds every one of them, while a target it does not hold has a
// thread that runs, however many others the program (or another tool) holds. Without counts the
// guard errs on the side of a thaw.
bool ShouldThaw(LONG phase, int suspended, int total);

// The guard's side: resumes, once each, every target of the table (a mapping taken from vakto)
// that the limit left frozen. Returns how many it resumed.
int ResumeFrozenSlots(HANDLE mapping);
// A slot the limit may have left frozen: the guard's handle to its target and the phase it is in.
struct S_SlotLeft {
    HANDLE process;
    LONG phase;  // PhaseFreezing, PhaseFrozen or PhaseThawing
};
// The slots ResumeFrozenSlots weighs with ShouldThaw: each slot in a freezing, frozen or thawing
// phase, in slot order, each handle value once (the first such slot's) and none that no copy of
// vakto's can be (0 or below); none when the mapping holds less than a whole table.
std::vector<S_SlotLeft> FrozenSlotsOf(HANDLE mapping);
// The same over a table's bytes as they are.
std::vector<S_SlotLeft> FrozenSlotsIn(const void* table, size_t bytes);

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
    void Mark(size_t slot, E_LimitPhase phase);

private:
    C_LimitSlots(const C_LimitSlots&);
    C_LimitSlots& operator=(const C_LimitSlots&);
    // The table as this side sees it; null before Create succeeds.
    S_LimitSlot* _Slots() const;

    tarnel::C_Handle m_mapping;
    tarnel::C_MappedView m_view;  // the table, declared after the mapping so it goes first
};
