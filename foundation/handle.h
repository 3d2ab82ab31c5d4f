// C_Handle: the single owner of one kernel handle, closed when the owner goes.
#pragma once
#include <windows.h>

namespace tarnel {

// NULL and INVALID_HANDLE_VALUE both mean "no handle": the system returns one or the other
// depending on the call (OpenProcess vs CreateToolhelp32Snapshot), and neither may be closed.
class C_Handle {
public:
    C_Handle() : m_hHandle(nullptr) {}
    explicit C_Handle(HANDLE handle) : m_hHandle(handle) {}
    virtual ~C_Handle() { Close(); }

    bool IsValid() const { return m_hHandle != nullptr && m_hHandle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_hHandle; }

    // Takes ownership of `handle`, closing the one held before (unless it is the same).
    void Reset(HANDLE handle)
    {
        if (IsValid() && m_hHandle != handle) CloseHandle(m_hHandle);
        m_hHandle = handle;
    }
    void Close() { Reset(nullptr); }
    // Gives the handle up without closing it.
    HANDLE Release()
    {
        HANDLE handle = m_hHandle;
        m_hHandle = nullptr;
        return handle;
    }

private:
    C_Handle(const C_Handle&);
    C_Handle& operator=(const C_Handle&);
    HANDLE m_hHandle;
};

}  // namespace tarnel
