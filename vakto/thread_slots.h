// The thread slot table a stop with /l shares with its console guard: one slot per thread the
// stop has suspended, with the guard's own handle to it, how many suspensions of the stop it
// carries, and the suspend or resume in flight with the count it had before. The guard of a
// vakto that was killed reads it and resumes exactly what the stop still held.
#pragma once
#include <windows.h>

#include <cstddef>
#include <unordered_set>
#include <vector>

#include "foundation/handle.h"

// The act in flight on a thread: set just before the system call, cleared just after it.
enum E_SlotAct { SlotIdle = 0, SlotSuspending = 1, SlotResuming = 2 };

// One thread as both sides see it. Each word is written whole (interlocked); the guard reads them
// only after vakto has ended, so it never sees half a write.
struct S_ThreadSlot {
    volatile LONG handle;  // the thread in the guard's handle table (kernel handles fit 32 bits); 0: free
    volatile LONG state;   // suspensions the stop holds on it * 4 + the act in flight (E_SlotAct)
    volatile LONG before;  // its suspend count before the act in flight; -1 when it was not known
};

const size_t kThreadSlotsPerChunk = 4096;
const size_t kNoThreadSlot = static_cast<size_t>(-1);

// One mapping of slots. A full chunk names the next one, a mapping that vakto has copied into the
// guard's table, so the table grows without a bound and the guard follows the chain.
struct S_ThreadChunk {
    volatile LONG next;  // the next chunk's mapping in the guard's table; 0: none
    volatile LONG reserved;
    S_ThreadSlot slots[kThreadSlotsPerChunk];
};

// ---- Decision, apart from threads ----

// How many resumes a thread is owed after vakto died, from its slot (`state`, `before`) and its
// suspend count now (`countNow`, -1 when it cannot be read). An act in flight is told by the
// count: a suspend that happened left it above `before`, a resume that happened below. Where a
// count is missing, the guard errs on the side of a resume, so that nothing stays frozen. Never
// more than a thread can carry (MAXIMUM_SUSPEND_COUNT), never below 0.
int OwedResumes(LONG state, LONG before, long countNow);

// A slot the guard weighs with OwedResumes: its copy of the thread and the slot's words.
struct S_SlotHeld {
    HANDLE thread;
    LONG state;
    LONG before;
};
// The slots of `slots` (`bytes` of a chunk's slots, whole slots only) that ResumeOwedThreads
// weighs, in slot order: each handle value once (its first slot's, `named` holding those of the
// chunks before, to which this adds its own) and none that no copy of vakto's can be (0 or below).
std::vector<S_SlotHeld> HeldSlotsIn(const void* slots, size_t bytes, std::unordered_set<LONG>& named);

// ---- The guard's side ----

// Resumes every thread of the chain that starts at the mapping `firstChunk` as often as it is
// owed. Returns how many resumes it made.
int ResumeOwedThreads(HANDLE firstChunk);

// ---- vakto's side ----

class C_ThreadSlots {
public:
    C_ThreadSlots();
    virtual ~C_ThreadSlots();

    // The first chunk; false when no mapping can be had.
    bool Create();
    HANDLE FirstMapping() const;
    // Copies `thread` into `guard`'s table and gives it a free slot holding `owed` suspensions;
    // kNoThreadSlot when the copy or a new chunk failed.
    size_t Add(HANDLE thread, HANDLE guard, int owed);
    // Just before a suspend or resume of the slot's thread, whose count is `before` (-1: unknown).
    void Acting(size_t slot, E_SlotAct act, long before);
    // Just after it, done or not: the suspensions the stop holds on the thread now.
    void Settle(size_t slot, int owed);

private:
    C_ThreadSlots(const C_ThreadSlots&);
    C_ThreadSlots& operator=(const C_ThreadSlots&);
    bool _AddChunk(HANDLE guard);
    S_ThreadSlot* _Slot(size_t slot);

    std::vector<tarnel::C_Handle> m_mappings;
    std::vector<tarnel::C_MappedView> m_views;  // one per mapping, in the same order
    size_t m_nUsed;
};
