// Owners of system handles, views and blocks: one move-only owner each, closed when the owner goes.
#pragma once
#include <windows.h>

namespace tarnel {

// What a kind of handle holds when it holds nothing, how that is told, and how it is closed.
// Kernel objects: NULL and INVALID_HANDLE_VALUE both mean "no handle", since the system returns
// one or the other depending on the call (OpenProcess vs CreateToolhelp32Snapshot), and neither
// may be closed.
struct S_KernelHandleTraits {
    typedef HANDLE Type;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type value) { return value != nullptr && value != INVALID_HANDLE_VALUE; }
    static void Close(Type value) { CloseHandle(value); }
};

// Files and snapshots: empty is INVALID_HANDLE_VALUE, as CreateFileW answers a failure.
struct S_FileHandleTraits {
    typedef HANDLE Type;
    static Type Invalid() { return INVALID_HANDLE_VALUE; }
    static bool IsValid(Type value) { return value != nullptr && value != INVALID_HANDLE_VALUE; }
    static void Close(Type value) { CloseHandle(value); }
};

// A library loaded by LoadLibraryW.
struct S_ModuleTraits {
    typedef HMODULE Type;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type value) { return value != nullptr; }
    static void Close(Type value) { FreeLibrary(value); }
};

// A registry key opened by RegOpenKeyExW.
struct S_RegistryKeyTraits {
    typedef HKEY Type;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type value) { return value != nullptr; }
    static void Close(Type value) { RegCloseKey(value); }
};

// A view of a file mapping, from MapViewOfFile.
struct S_MappedViewTraits {
    typedef void* Type;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type value) { return value != nullptr; }
    static void Close(Type value) { UnmapViewOfFile(value); }
};

// A block of global memory from GlobalAlloc. Whoever the system hands it to (SetClipboardData)
// frees it from then on: the owner lets go with Release().
struct S_GlobalBlockTraits {
    typedef HGLOBAL Type;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type value) { return value != nullptr; }
    static void Close(Type value) { GlobalFree(value); }
};

// The environment of this process as GetEnvironmentStringsW answers it.
struct S_EnvironmentStringsTraits {
    typedef wchar_t* Type;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type value) { return value != nullptr; }
    static void Close(Type value) { FreeEnvironmentStringsW(value); }
};

// Wide text a reader made with new[] and handed over through a pointer (an environment block
// copied out of another process).
struct S_WideArrayTraits {
    typedef wchar_t* Type;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type value) { return value != nullptr; }
    static void Close(Type value) { delete[] value; }
};

// The single owner of one handle of the kind Traits describes. Move-only: a handle has one owner,
// and a move hands it on (into a vector, out of a function) without closing it.
template <typename Traits>
class C_UniqueHandle {
public:
    typedef typename Traits::Type Type;

    C_UniqueHandle() : m_value(Traits::Invalid()) {}
    explicit C_UniqueHandle(Type value) : m_value(value) {}
    C_UniqueHandle(C_UniqueHandle&& other) noexcept : m_value(other.Release()) {}
    C_UniqueHandle& operator=(C_UniqueHandle&& other) noexcept
    {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ~C_UniqueHandle() { Close(); }

    C_UniqueHandle(const C_UniqueHandle&) = delete;
    C_UniqueHandle& operator=(const C_UniqueHandle&) = delete;

    bool IsValid() const { return Traits::IsValid(m_value); }
    Type Get() const { return m_value; }

    // Takes ownership of `value`, closing the one held before (unless it is the same).
    void Reset(Type value)
    {
        if (IsValid() && m_value != value) Traits::Close(m_value);
        m_value = value;
    }
    void Close() { Reset(Traits::Invalid()); }
    // Gives the handle up without closing it.
    Type Release()
    {
        Type value = m_value;
        m_value = Traits::Invalid();
        return value;
    }
    // For a call that writes a new handle through a pointer: the old one is closed first.
    Type* Put()
    {
        Close();
        return &m_value;
    }

private:
    Type m_value;
};

typedef C_UniqueHandle<S_KernelHandleTraits> C_Handle;
typedef C_UniqueHandle<S_FileHandleTraits> C_FileHandle;
typedef C_UniqueHandle<S_ModuleTraits> C_ModuleHandle;
typedef C_UniqueHandle<S_RegistryKeyTraits> C_RegistryKey;
typedef C_UniqueHandle<S_MappedViewTraits> C_MappedView;
typedef C_UniqueHandle<S_GlobalBlockTraits> C_GlobalBlock;
typedef C_UniqueHandle<S_EnvironmentStringsTraits> C_EnvironmentStrings;
typedef C_UniqueHandle<S_WideArrayTraits> C_WideArray;

// The lock of a movable global block: its address while the lock lives, unlocked when it goes.
// The block itself stays with its owner.
class C_GlobalLock {
public:
    explicit C_GlobalLock(HGLOBAL block) : m_block(block), m_pData(block ? GlobalLock(block) : nullptr) {}
    ~C_GlobalLock() { Unlock(); }

    C_GlobalLock(const C_GlobalLock&) = delete;
    C_GlobalLock& operator=(const C_GlobalLock&) = delete;

    // Null when the block could not be locked.
    void* Get() const { return m_pData; }
    void Unlock()
    {
        if (m_pData) GlobalUnlock(m_block);
        m_pData = nullptr;
    }

private:
    HGLOBAL m_block;
    void* m_pData;
};

// A started process: both handles CreateProcessW answers, each with its owner.
struct S_ProcessInformation {
    C_Handle process;
    C_Handle thread;
    DWORD processId;
    DWORD threadId;

    S_ProcessInformation() : processId(0), threadId(0) {}
    // Takes both handles of `info` (as CreateProcessW filled it).
    void Take(const PROCESS_INFORMATION& info)
    {
        process.Reset(info.hProcess);
        thread.Reset(info.hThread);
        processId = info.dwProcessId;
        threadId = info.dwThreadId;
    }
};

}  // namespace tarnel
