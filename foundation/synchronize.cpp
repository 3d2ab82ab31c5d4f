// Lock wrappers: critical section, shared/exclusive lock, mutex, event and scoped locks.
#include "foundation/synchronize.h"

#include "foundation/wide_string.h"

namespace tarnel {

namespace {
int CurrentThreadId() { return static_cast<int>(GetCurrentThreadId()); }
}  // namespace

// ---- C_CriticalSection

C_CriticalSection::C_CriticalSection() : m_nOwner(-1), m_nEnterCount(0) { InitializeCriticalSection(&m_csSection); }

C_CriticalSection::~C_CriticalSection() { DeleteCriticalSection(&m_csSection); }

void C_CriticalSection::Enter()
{
    EnterCriticalSection(&m_csSection);
    ++m_nEnterCount;
    // Owner and count are written only while the section is held, after EnterCriticalSection
    // returns.
    m_nOwner = CurrentThreadId();
}

void C_CriticalSection::Leave()
{
    // Leaving a section another thread holds would corrupt it: only the owner may leave.
    if (m_nEnterCount == 0 || m_nOwner != CurrentThreadId()) return;
    // The owner is cleared before the final LeaveCriticalSection, while this thread still holds
    // the section, so the owner recorded by the next thread to enter is never erased afterwards.
    if (--m_nEnterCount == 0) m_nOwner = -1;
    LeaveCriticalSection(&m_csSection);
}

int C_CriticalSection::IsLockedByCurrentThread() const { return m_nOwner == CurrentThreadId() ? 1 : 0; }

int C_CriticalSection::GetEnterCount() const { return m_nEnterCount; }

// ---- C_CriticalLock

C_CriticalLock::C_CriticalLock(I_CriticalSection* section) : m_pTarget(section ? section : &m_cDummy), m_nLockCount(0)
{
    // A null section falls back to the lock's own m_cDummy, so Lock and Unlock always have a
    // target.
    Lock();
}

// Releases every hold this lock object took, and none taken by others on the same section.
C_CriticalLock::~C_CriticalLock() { Unlock(1); }

void C_CriticalLock::Lock()
{
    m_pTarget->Enter();
    ++m_nLockCount;
}

void C_CriticalLock::Unlock(int all)
{
    if (m_nLockCount == 0) return;
    int times = all ? m_nLockCount : 1;
    m_nLockCount -= times;
    while (times-- > 0) m_pTarget->Leave();
}

int C_CriticalLock::IsLocked() const { return m_pTarget->GetEnterCount() > 0 ? 1 : 0; }

int C_CriticalLock::IsLockedByCurrentThread() const { return m_pTarget->IsLockedByCurrentThread(); }

// ---- C_Event

C_Event::C_Event() : m_hEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_bSignal(0) {}

C_Event::~C_Event() {}

void C_Event::SetEvent()
{
    C_CriticalLock lock(&m_csFlag);
    m_bSignal = 1;
    ::SetEvent(m_hEvent.Get());
}

void C_Event::ResetEvent()
{
    C_CriticalLock lock(&m_csFlag);
    m_bSignal = 0;
    ::ResetEvent(m_hEvent.Get());
}

C_Event::WaitResult C_Event::Wait(int milliseconds)
{
    // -1 waits without limit. The event is manual-reset, so one SetEvent wakes all waiters and
    // stays set until ResetEvent.
    DWORD limit = milliseconds == -1 ? INFINITE : static_cast<DWORD>(milliseconds);
    switch (WaitForSingleObject(m_hEvent.Get(), limit)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        return WaitSignalled;
    case WAIT_TIMEOUT:
        return WaitTimedOut;
    default:
        return WaitFailed;
    }
}

int C_Event::IsSignal() const
{
    C_CriticalLock lock(&m_csFlag);
    return m_bSignal;
}

HANDLE C_Event::GetHandle() const { return m_hEvent.Get(); }

// ---- C_Synchronize

C_Synchronize::C_Synchronize() : m_nLockCount(0), m_nHolderType(0) { m_cNoShared.SetEvent(); }

C_Synchronize::~C_Synchronize() {}

void C_Synchronize::Lock(const int& type)
{
    // Type 0 is a shared hold: the section is taken only to count it, and this blocks while an
    // exclusive holder keeps the section.
    if (type == 0) {
        C_CriticalLock lock(&m_csSection);
        ++m_nLockCount;
        return;
    }
    if (m_csSection.IsLockedByCurrentThread()) {
        // Nested exclusive hold by the holder: the section is already its own.
        C_CriticalLock lock(&m_csSection);
        ++m_nLockCount;
        return;
    }
    _LockExclusive(type);
}

void C_Synchronize::_LockExclusive(const int& type)
{
    m_csSection.Enter();
    // Checked again after every wake-up: a shared locker may slip in between the last shared
    // holder's signal and our re-entry.
    while (m_nLockCount != 0) {
        // Reset under the section, just as the shared Unlock sets it under the section, so a
        // release between the count check and the wait is never lost.
        m_cNoShared.ResetEvent();
        m_csSection.Leave();
        m_cNoShared.Wait(-1);
        m_csSection.Enter();
    }
    // Returns still holding the section. The hold itself keeps shared lockers and other exclusive
    // lockers out until the matching Unlock leaves it.
    ++m_nLockCount;
    m_nHolderType = type;
}

void C_Synchronize::Unlock()
{
    // Only the exclusive holder's thread takes this branch. Any nested exclusive and shared holds
    // it made are counted in the same m_nLockCount.
    if (m_nHolderType != 0 && m_csSection.IsLockedByCurrentThread()) {
        if (--m_nLockCount <= 0) {
            m_nLockCount = 0;
            m_nHolderType = 0;
            m_cNoShared.SetEvent();
            m_csSection.Leave();
        }
        return;
    }
    C_CriticalLock lock(&m_csSection);
    // An extra Unlock with no hold returns instead of driving the count negative.
    if (m_nLockCount == 0) return;
    // The last shared release wakes a waiting exclusive locker.
    if (--m_nLockCount == 0) m_cNoShared.SetEvent();
}

int C_Synchronize::GetLockCount() const
{
    C_CriticalLock lock(&m_csSection);
    return m_nLockCount;
}

int C_Synchronize::IsLockedByCurrentThread() const
{
    return m_nHolderType != 0 && m_csSection.IsLockedByCurrentThread() ? 1 : 0;
}

// ---- C_SynchronizeLock

C_SynchronizeLock::C_SynchronizeLock(I_Synchronize* target, const int& type)
    : m_pTarget(target ? target : &m_cDummy), m_nLockCount(0)
{
    // Same scheme as C_CriticalLock: a null target falls back to m_cDummy, and the destructor
    // releases every hold taken here.
    Lock(type);
}

C_SynchronizeLock::~C_SynchronizeLock() { Unlock(1); }

void C_SynchronizeLock::Lock(const int& type)
{
    m_pTarget->Lock(type);
    ++m_nLockCount;
}

void C_SynchronizeLock::Unlock(const int& all)
{
    if (m_nLockCount == 0) return;
    int times = all ? m_nLockCount : 1;
    m_nLockCount -= times;
    while (times-- > 0) m_pTarget->Unlock();
}

int C_SynchronizeLock::IsLocked() const { return m_pTarget->GetLockCount() > 0 ? 1 : 0; }

int C_SynchronizeLock::IsLockedByCurrentThread() const { return m_pTarget->IsLockedByCurrentThread(); }

// ---- C_Mutex

namespace {
const unsigned kNoOwner = 0xFFFFFFFFu;
}  // namespace

C_Mutex::C_Mutex() : m_hMutex(CreateMutexW(nullptr, FALSE, nullptr)), m_nOwner(kNoOwner) {}

// An empty name gives an unnamed mutex, private to this object. A named one opens the existing
// mutex of that name if there is one.
C_Mutex::C_Mutex(const C_WString& name)
    : m_hMutex(CreateMutexW(nullptr, FALSE, name.Empty() ? nullptr : name.GetString())), m_nOwner(kNoOwner)
{}

C_Mutex::~C_Mutex() {}

int C_Mutex::Lock()
{
    // Not recursive: a second Lock by the owner returns 0 without waiting, and one Unlock then
    // releases the mutex.
    if (IsLockedByCurrentThread()) return 0;
    DWORD result = WaitForSingleObject(m_hMutex.Get(), INFINITE);
    // WAIT_ABANDONED still grants ownership after a previous owner thread ended without releasing.
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) return 0;
    m_nOwner = GetCurrentThreadId();
    return 1;
}

int C_Mutex::Unlock()
{
    if (!IsLockedByCurrentThread()) return 0;
    // Cleared before ReleaseMutex, because once released another thread may take the mutex and set
    // m_nOwner, which clearing afterwards would erase.
    m_nOwner = kNoOwner;
    return ReleaseMutex(m_hMutex.Get()) ? 1 : 0;
}

int C_Mutex::IsLockedByCurrentThread() const { return m_nOwner == GetCurrentThreadId() ? 1 : 0; }

unsigned C_Mutex::GetLockedID() const { return m_nOwner; }

}  // namespace tarnel
