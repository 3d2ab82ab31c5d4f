// The console guard: a detached second copy of vakto that resumes what a stop with /l (or a CPU
// limit) holds frozen when vakto ends before its revert is done (killed, crashed). On a normal end
// vakto dismisses it and it ends without acting.
#pragma once
#include <windows.h>

#include <vector>

#include "foundation/handle.h"
#include "vakto/thread_slots.h"
#include "vakto/undo_record.h"

// The hidden first argument of a guard; never part of a line a user writes.
extern const wchar_t kRevertGuardArgument[];
// The same for the guard of a CPU limit, which takes a fifth number: its slot table.
extern const wchar_t kLimitGuardArgument[];

// What a guard is started with: vakto's id and creation time, and the values in vakto's handle
// table of the read end of its pipe and of the event it sets once it has read its threads.
struct GuardCall {
    DWORD vaktoPid;
    unsigned long long vaktoCreated;
    unsigned long long pipe;
    unsigned long long ready;
    unsigned long long slots;  // a limit's slot table (a mapping); 0 for a stop's guard
};

// True when the arguments are exactly a guard call: the hidden argument and four decimal numbers
// (a limit's: its own argument and five). Anything else is a command line as any other.
bool ParseGuardCall(int argc, const wchar_t* const* argv, GuardCall& call);

// How a guard ended.
enum GuardExit {
    GuardDismissed = 0,  // vakto told it the revert was done (or that it is no longer needed)
    GuardResumed = 1,    // vakto ended first: the threads left frozen were resumed
    GuardRefused = 2     // the call named no live vakto, or the threads never arrived: nothing done
};

// Guard mode: takes its pipe, its event and its tables from vakto, then waits for the pipe. When
// the pipe breaks before vakto said "done", it waits for vakto's end and resumes each thread of a
// stop's table as often as the stop still held it (an act in flight told by the thread's count),
// and each target of a limit's table that the limit left frozen, once. Prints nothing.
int RunRevertGuard(const GuardCall& call);

// vakto's side: the guard it started, the pipe to it and the stop's thread table.
class C_RevertGuard : public I_UndoWatcher {
public:
    C_RevertGuard();
    // Dismisses the guard: a normal end leaves none running.
    virtual ~C_RevertGuard();

    // Watches the stop `record` records: the guard is started just before the stop's first
    // suspend, so that none is made without its cover, and every suspend and resume after it is
    // written into the table the guard reads (the revert's too).
    void Watch(C_UndoRecord& record);
    // Starts a guard for a CPU limit: it holds no threads, only the slot table `slots` (a
    // mapping), whose targets vakto copies into the guard's table itself (Process()). 0 when no
    // guard could be had.
    int StartForLimit(HANDLE slots);
    HANDLE Process() const { return m_process.Get(); }
    // Tells the guard that the revert is done, and waits a little for it to end.
    void Dismiss();
    DWORD GuardPid() const { return m_dwGuardPid; }

    virtual void Acting(size_t index, const UndoThread& thread, long before, bool suspend);
    virtual void Settled(size_t index, const UndoThread& thread, int held);

private:
    C_RevertGuard(const C_RevertGuard&);
    C_RevertGuard& operator=(const C_RevertGuard&);
    int _Start(HANDLE threadTable, HANDLE limitSlots);
    // The thread's slot, given (and the guard started) at its first act; kNoThreadSlot without a guard.
    size_t _SlotOf(size_t index, const UndoThread& thread);

    tarnel::C_Handle m_process;  // the guard
    tarnel::C_Handle m_pipe;     // write end of the pipe to it, held only here
    DWORD m_dwGuardPid;
    C_UndoRecord* m_pRecord;
    bool m_bStartTried;  // a stop's guard is tried once; without one the stop goes on uncovered
    C_ThreadSlots m_threads;
    std::vector<size_t> m_slotOf;  // the slot of each thread of the record, by its index
};
