// Lock wrappers: critical section, shared/exclusive lock, mutex, event and scoped locks.
#include "foundation/synchronize.h"

namespace tarnel {

namespace {
int CurrentThreadId() { return static_cast<int>(GetCurrentThreadId()); }
}  // namespace

// ---- C_CriticalSection

C_CriticalSection::C_CriticalSection() : m_nOwner(-1), m_nEnterCount(0)
{
    InitializeCriticalSection(&m_csSection);
}

C_CriticalSection::~C_CriticalSection() { DeleteCriticalSection(&m_csSection); }

void C_CriticalSection::Enter()
{
    EnterCriticalSection(&m_csSection);
    ++m_nEnterCount;
    m_nOwner = CurrentThreadId();
}

void C_CriticalSection::Leave()
{
    // Leaving a section another thread holds would corrupt it: only the owner may leave.
    if (m_nEnterCount == 0 || m_nOwner != CurrentThreadId()) return;
    if (--m_nEnterCount == 0) m_nOwner = -1;
    LeaveCriticalSection(&m_csSection);
}

int C_CriticalSection::IsLockedByCurrentThread() const { return m_nOwner == CurrentThreadId() ? 1 : 0; }

int C_CriticalSection::GetEnterCount() const { return m_nEnterCount; }

// ---- C_CriticalLock

C_CriticalLock::C_CriticalLock(I_CriticalSection* section)
    : m_pTarget(section ? section : &m_cDummy), m_nLockCount(0)
{
    Lock();
}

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

}  // namespace tarnel
