// The record of what a first run did, for a revert that undoes exactly that.
#include "vakto/undo_record.h"

#include "foundation/process_identity.h"

namespace {

// Enough to tell the process's end and read its creation time; while it is held, its id cannot
// pass to another process.
const DWORD kHoldAccess = SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;

// A handle of our own to the same thread, with the same rights; null when it cannot be had.
HANDLE Duplicate(HANDLE thread)
{
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

}  // namespace

bool ShouldUndoProcess(unsigned long long recordedCreated, bool heldOpen, const UndoProbe& probe)
{
    if (!probe.reachable || probe.ended) return false;
    // Without a creation time only the held handle tells that it is the same process.
    if (recordedCreated == 0) return heldOpen;
    return probe.created == recordedCreated;
}

C_UndoRecord::C_UndoRecord() : m_bRecording(false), m_pFirst(nullptr), m_pRevert(nullptr), m_pWatcher(nullptr) {}

C_UndoRecord::~C_UndoRecord() { Clear(); }

void C_UndoRecord::Arm(const CommandInfo& first, const CommandInfo& revert)
{
    Clear();
    m_pFirst = &first;
    m_pRevert = &revert;
    m_bRecording = RowUndoesRow(first, revert);
}

void C_UndoRecord::Clear()
{
    m_threads.clear();
    m_processes.clear();
    m_owned.clear();
    m_bRecording = false;
    m_pFirst = nullptr;
    m_pRevert = nullptr;
    m_pWatcher = nullptr;
}

bool C_UndoRecord::Undoes(const CommandInfo& revert) const
{
    return m_pFirst != nullptr && revert.code == m_pRevert->code && RowUndoesRow(*m_pFirst, revert);
}

bool C_UndoRecord::OwesResumes() const
{
    if (m_pFirst == nullptr || m_pFirst->action != ActionSuspend) return false;
    for (size_t i = 0; i < m_threads.size(); ++i)
        if (m_threads[i].times > 0) return true;
    return false;
}

size_t C_UndoRecord::_ProcessIndex(DWORD pid)
{
    for (size_t i = 0; i < m_processes.size(); ++i)
        if (m_processes[i].pid == pid) return i;
    UndoProcess process = {pid, 0, _Own(OpenProcess(kHoldAccess, FALSE, pid))};
    process.created = tarnel::common::tarnel_ProcessCreationTime(process.process);
    m_processes.push_back(process);
    return m_processes.size() - 1;
}

size_t C_UndoRecord::_Thread(DWORD pid, HANDLE thread, DWORD tid)
{
    const size_t process = _ProcessIndex(pid);
    for (size_t i = 0; i < m_threads.size(); ++i)
        if (m_threads[i].process == process && m_threads[i].tid == tid) return i;
    // Kept through the wait: the revert reaches this very thread, whatever its id names by then.
    HANDLE copy = _Own(Duplicate(thread));
    if (!copy) return kNoUndoThread;
    UndoThread entry = {process, tid, copy, 0};
    m_threads.push_back(entry);
    return m_threads.size() - 1;
}

void C_UndoRecord::_Settled(size_t index) const
{
    if (m_pWatcher && index < m_threads.size()) m_pWatcher->Settled(index, m_threads[index], m_threads[index].times);
}

void C_UndoRecord::NoteActed(DWORD pid, HANDLE thread, DWORD tid, bool stop, DWORD previous)
{
    if (!m_bRecording) return;
    // A start that found the thread running changed nothing on it; its process still counts.
    const int times = stop ? 1 : static_cast<int>(previous);
    if (times == 0) {
        _ProcessIndex(pid);
        return;
    }
    const size_t index = _Thread(pid, thread, tid);
    if (index == kNoUndoThread) return;
    m_threads[index].times += times;
    _Settled(index);
}

size_t C_UndoRecord::NoteSuspending(DWORD pid, HANDLE thread, DWORD tid, long before)
{
    if (!m_bRecording) return kNoUndoThread;
    const size_t index = _Thread(pid, thread, tid);
    if (index != kNoUndoThread && m_pWatcher) m_pWatcher->Acting(index, m_threads[index], before, true);
    return index;
}

void C_UndoRecord::NoteSuspended(size_t index, bool done)
{
    if (index >= m_threads.size()) return;
    if (done) ++m_threads[index].times;
    _Settled(index);
}

void C_UndoRecord::NoteResuming(size_t index, long before) const
{
    if (m_pWatcher && index < m_threads.size()) m_pWatcher->Acting(index, m_threads[index], before, false);
}

void C_UndoRecord::NoteResumed(size_t index, bool done)
{
    if (index >= m_threads.size()) return;
    if (done && m_threads[index].times > 0) --m_threads[index].times;
    _Settled(index);
}

void C_UndoRecord::NoteHeldAgain(DWORD pid, HANDLE thread, DWORD tid)
{
    if (!m_bRecording) return;
    const size_t index = _Thread(pid, thread, tid);
    if (index == kNoUndoThread) return;
    m_threads[index].times = 1;
    _Settled(index);
}

void C_UndoRecord::NoteUndone(size_t index, int left) const
{
    if (m_pWatcher && index < m_threads.size()) m_pWatcher->Settled(index, m_threads[index], left);
}

HANDLE C_UndoRecord::_Own(HANDLE handle)
{
    if (handle) m_owned.push_back(tarnel::C_Handle(handle));
    return handle;
}

C_FirstRunRecording::C_FirstRunRecording(C_UndoRecord& record, bool revertable, const CommandInfo& first,
                                         const CommandInfo& revert)
    : m_record(record)
{
    if (revertable) m_record.Arm(first, revert);
}

C_FirstRunRecording::~C_FirstRunRecording() { m_record.Clear(); }
