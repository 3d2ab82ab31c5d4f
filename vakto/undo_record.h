// The record of what a first run did (each process it acted on, by handle and creation time, and
// each thread it suspended or resumed, by handle and how often), and the revert that undoes
// exactly that: "undo what you did, not everything".
#pragma once
#include <windows.h>

#include <vector>

#include "foundation/handle.h"
#include "vakto/commands.h"

// ---- Decision, apart from processes ----

// What the revert finds of a recorded process.
struct UndoProbe {
    bool reachable;              // the held handle, or one opened by id now
    bool ended;                  // that process has ended
    unsigned long long created;  // its creation time now; 0 when it cannot be read
};

// Whether the revert acts on a process recorded with creation time `recordedCreated` (0 when it
// could not be read) and, when `heldOpen`, held open since. A process that has ended, or whose id
// now names a process of another creation time, is left alone; one whose creation time was never
// known is acted on only through the handle held since the first run.
bool ShouldUndoProcess(unsigned long long recordedCreated, bool heldOpen, const UndoProbe& probe);

// ---- The record ----

// One thread the first run acted on: its own handle, and how often it was suspended (a stop) or
// resumed (a start).
struct UndoThread {
    size_t process;  // index of its process in the record
    DWORD tid;
    HANDLE thread;  // owned by the record (m_owned); null when the start found it running (times 0)
    int times;
};

const size_t kNoUndoThread = static_cast<size_t>(-1);

// Told around each suspend and resume of a stop's threads, by its first run and its revert, so
// that at every moment it knows what the stop holds and what is in flight (the console guard
// listens).
class I_UndoWatcher {
public:
    virtual ~I_UndoWatcher() {}
    // Just before a suspend (`suspend` true) or resume of the recorded thread `index`, whose
    // suspend count is `before` (-1 when it cannot be read).
    virtual void Acting(size_t index, const UndoThread& thread, long before, bool suspend) = 0;
    // Just after it, done or not: the thread carries `held` suspensions of the stop now.
    virtual void Settled(size_t index, const UndoThread& thread, int held) = 0;
};

// One process the first run acted on.
struct UndoProcess {
    DWORD pid;
    unsigned long long created;  // 0 when it could not be read
    HANDLE process;              // held through the wait; owned by the record (m_owned); may be null
};

// Filled by the actions of a first run while it records, read by the revert run and the guard.
// Owns every handle it holds.
class C_UndoRecord {
public:
    C_UndoRecord();
    virtual ~C_UndoRecord();

    // Starts recording a first run of the row `first` whose revert is the row `revert`; only a
    // revert whose row's action is the opposite (one suspends, the other resumes: a stop's start, a
    // start's stop) undoes from the record.
    void Arm(const CommandInfo& first, const CommandInfo& revert);
    // Stops recording and closes every handle.
    void Clear();
    bool IsRecording() const { return m_bRecording; }
    void StopRecording() { m_bRecording = false; }
    // True when a revert of the row `revert` is to undo this record rather than act afresh.
    bool Undoes(const CommandInfo& revert) const;
    // True when the first run froze something that only the revert would thaw.
    bool OwesResumes() const;

    // A suspend (stop) or a resume of a thread from `previous` to 0 (start) through `thread`.
    void NoteActed(DWORD pid, HANDLE thread, DWORD tid, bool stop, DWORD previous);
    // A stop is about to suspend `thread`, whose count is `before` (-1: unknown): its entry (made
    // now), to be settled by NoteSuspended; kNoUndoThread when not recording.
    size_t NoteSuspending(DWORD pid, HANDLE thread, DWORD tid, long before);
    // The suspend announced for `index` is over: `done` when it took.
    void NoteSuspended(size_t index, bool done);
    // The stop is about to take one of its suspensions of `index` back (count `before`), and has.
    void NoteResuming(size_t index, long before) const;
    void NoteResumed(size_t index, bool done);
    // A stop's check found the thread running (resumed behind its back) and suspended it again:
    // the suspensions noted before are gone, one is held now.
    void NoteHeldAgain(DWORD pid, HANDLE thread, DWORD tid);
    // The revert has taken back all but `left` of the suspensions of `index`.
    void NoteUndone(size_t index, int left) const;

    size_t ProcessCount() const { return m_processes.size(); }
    const UndoProcess& Process(size_t index) const { return m_processes[index]; }
    size_t ThreadCount() const { return m_threads.size(); }
    const UndoThread& Thread(size_t index) const { return m_threads[index]; }

    void SetWatcher(I_UndoWatcher* watcher) { m_pWatcher = watcher; }
    // True when a watcher is told the acts: only then are counts read for it.
    bool Watched() const { return m_pWatcher != nullptr; }

private:
    C_UndoRecord(const C_UndoRecord&);
    C_UndoRecord& operator=(const C_UndoRecord&);
    size_t _ProcessIndex(DWORD pid);
    size_t _Thread(DWORD pid, HANDLE thread, DWORD tid);
    void _Settled(size_t index) const;
    // Gives `handle` (null passes) to the record's owners; returns it for the record's entries.
    HANDLE _Own(HANDLE handle);

    bool m_bRecording;
    const CommandInfo* m_pFirst;  // null while not armed
    const CommandInfo* m_pRevert;
    std::vector<UndoProcess> m_processes;
    std::vector<UndoThread> m_threads;
    std::vector<tarnel::C_Handle> m_owned;  // every handle the entries name, closed by Clear
    I_UndoWatcher* m_pWatcher;
};

// Records the first run into `record` for as long as it lives, when a revert that undoes it is
// owed; the record is dropped (its handles closed, its watcher forgotten) at the end.
class C_FirstRunRecording {
public:
    C_FirstRunRecording(C_UndoRecord& record, bool revertable, const CommandInfo& first, const CommandInfo& revert);
    virtual ~C_FirstRunRecording();

private:
    C_FirstRunRecording(const C_FirstRunRecording&);
    C_FirstRunRecording& operator=(const C_FirstRunRecording&);
    C_UndoRecord& m_record;
};
