// Lock wrappers: critical section, shared/exclusive lock, mutex, event, their do-nothing twins and scoped locks.
#pragma once
#include <windows.h>

#include "foundation/handle.h"

namespace tarnel {

class C_WString;

// Every lock has an interface, a real implementation and a dummy, so code written once runs
// with or without locking.
class I_CriticalSection {
public:
    virtual ~I_CriticalSection() {}
    virtual void Enter() = 0;
    virtual void Leave() = 0;
    virtual int IsLockedByCurrentThread() const = 0;
    virtual int GetEnterCount() const = 0;
};

// Recursive critical section that knows its owner and how often the owner entered it. The counts
// change only while the section is held, so they are exact for the owner.
class C_CriticalSection : public I_CriticalSection {
public:
    C_CriticalSection();
    virtual ~C_CriticalSection();
    virtual void Enter();
    // Does nothing unless the calling thread holds the section.
    virtual void Leave();
    virtual int IsLockedByCurrentThread() const;
    virtual int GetEnterCount() const;

private:
    C_CriticalSection(const C_CriticalSection&);
    C_CriticalSection& operator=(const C_CriticalSection&);
    CRITICAL_SECTION m_csSection;
    volatile int m_nOwner;  // thread id, -1 when none
    volatile int m_nEnterCount;
};

class C_CriticalDummy : public I_CriticalSection {
public:
    virtual ~C_CriticalDummy() {}
    virtual void Enter() {}
    virtual void Leave() {}
    virtual int IsLockedByCurrentThread() const { return 0; }
    virtual int GetEnterCount() const { return 0; }
};

// Scoped lock: enters on construction, leaves as often as it entered on destruction.
class C_CriticalLock {
public:
    // A null section locks nothing (the lock's own dummy stands in).
    explicit C_CriticalLock(I_CriticalSection* section);
    virtual ~C_CriticalLock();
    void Lock();
    // all not 0: undo every Lock of this object; else one.
    void Unlock(int all);
    int IsLocked() const;
    int IsLockedByCurrentThread() const;

private:
    C_CriticalLock(const C_CriticalLock&);
    C_CriticalLock& operator=(const C_CriticalLock&);
    I_CriticalSection* m_pTarget;
    C_CriticalDummy m_cDummy;
    int m_nLockCount;
};

}  // namespace tarnel
