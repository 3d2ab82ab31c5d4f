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

// Manual-reset event with a flag that mirrors its last Set/Reset.
class C_Event {
public:
    C_Event();
    virtual ~C_Event();
    void SetEvent();
    void ResetEvent();
    enum WaitResult {
        WaitSignalled = 0,  // signalled (or abandoned)
        WaitTimedOut = 1,
        WaitFailed = 2
    };
    // -1 waits without limit.
    WaitResult Wait(int milliseconds);
    int IsSignal() const;
    HANDLE GetHandle() const;

private:
    C_Event(const C_Event&);
    C_Event& operator=(const C_Event&);
    C_Handle m_hEvent;
    int m_bSignal;
    mutable C_CriticalSection m_csFlag;
};

// Lock types: 0 takes a shared hold, any other value an exclusive one.
class I_Synchronize {
public:
    virtual ~I_Synchronize() {}
    virtual void Lock(const int& type) = 0;
    virtual void Unlock() = 0;
    virtual int GetLockCount() const = 0;
    virtual int IsLockedByCurrentThread() const = 0;
};

// Any number of shared holders run together; an exclusive holder keeps the member critical
// section for its whole hold, so new shared lockers wait until it is gone.
class C_Synchronize : public I_Synchronize {
public:
    C_Synchronize();
    virtual ~C_Synchronize();
    virtual void Lock(const int& type);
    virtual void Unlock();
    virtual int GetLockCount() const;
    // 1 when the calling thread holds the lock exclusively.
    virtual int IsLockedByCurrentThread() const;

private:
    C_Synchronize(const C_Synchronize&);
    C_Synchronize& operator=(const C_Synchronize&);
    void _LockExclusive(const int& type);
    int m_nLockCount;
    int m_nHolderType;  // 0 when no exclusive holder
    C_Event m_cNoShared;
    mutable C_CriticalSection m_csSection;
};

class C_SynchronizeDummy : public I_Synchronize {
public:
    virtual ~C_SynchronizeDummy() {}
    virtual void Lock(const int&) {}
    virtual void Unlock() {}
    virtual int GetLockCount() const { return 0; }
    virtual int IsLockedByCurrentThread() const { return 0; }
};

// Scoped shared/exclusive lock: locks on construction, releases every hold on destruction.
class C_SynchronizeLock {
public:
    // A null target locks nothing (the lock's own dummy stands in).
    C_SynchronizeLock(I_Synchronize* target, const int& type);
    virtual ~C_SynchronizeLock();
    void Lock(const int& type);
    void Unlock(const int& all);
    int IsLocked() const;
    int IsLockedByCurrentThread() const;

private:
    C_SynchronizeLock(const C_SynchronizeLock&);
    C_SynchronizeLock& operator=(const C_SynchronizeLock&);
    I_Synchronize* m_pTarget;
    C_SynchronizeDummy m_cDummy;
    int m_nLockCount;
};

// An empty polymorphic type; lock types are plain ints (0 shared, 1 exclusive).
class LockType {
public:
    virtual ~LockType() {}
};

// Mutex that refuses nested acquisition by its owner.
class C_Mutex {
public:
    C_Mutex();
    // An empty name makes it unnamed; an existing named mutex is opened.
    explicit C_Mutex(const C_WString& name);
    virtual ~C_Mutex();
    // 0 when the caller already owns it (or the wait failed); else waits without limit, 1.
    int Lock();
    // 0 when the caller is not the owner; else the result of releasing the mutex.
    int Unlock();
    int IsLockedByCurrentThread() const;
    unsigned GetLockedID() const;

private:
    C_Mutex(const C_Mutex&);
    C_Mutex& operator=(const C_Mutex&);
    C_Handle m_hMutex;
    volatile unsigned m_nOwner;  // 0xFFFFFFFF when none
};

}  // namespace tarnel
