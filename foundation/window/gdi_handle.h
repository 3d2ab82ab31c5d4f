// Owners of GDI objects, device contexts and menus, in the form of foundation/handle.h: one
// move-only owner each, closed when the owner goes.
#pragma once
#include <windows.h>

#include "foundation/handle.h"

namespace tarnel {

// A font, brush or bitmap this program made. Stock objects are never given to an owner, and an
// object is deleted only once no context holds it selected.
template <typename T>
struct S_GdiObjectTraits {
    typedef T Type;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type value) { return value != nullptr; }
    static void Close(Type value) { DeleteObject(value); }
};

// A memory device context from CreateCompatibleDC.
struct S_MemoryDCTraits {
    typedef HDC Type;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type value) { return value != nullptr; }
    static void Close(Type value) { DeleteDC(value); }
};

// A menu no window holds (a popup shown with TrackPopupMenu); a window's own menu goes with it.
struct S_MenuTraits {
    typedef HMENU Type;
    static Type Invalid() { return nullptr; }
    static bool IsValid(Type value) { return value != nullptr; }
    static void Close(Type value) { DestroyMenu(value); }
};

typedef C_UniqueHandle<S_GdiObjectTraits<HFONT>> C_FontHandle;
typedef C_UniqueHandle<S_GdiObjectTraits<HBRUSH>> C_BrushHandle;
typedef C_UniqueHandle<S_GdiObjectTraits<HBITMAP>> C_BitmapHandle;
typedef C_UniqueHandle<S_MemoryDCTraits> C_MemoryDC;
typedef C_UniqueHandle<S_MenuTraits> C_MenuHandle;

// A window's device context from GetDC (a null window: the screen's), released to that window
// when the owner goes. It lives for one drawing or measurement and is not handed on.
class C_WindowDC {
public:
    explicit C_WindowDC(HWND window) : m_hWnd(window), m_hDC(::GetDC(window)) {}
    ~C_WindowDC()
    {
        if (m_hDC) ReleaseDC(m_hWnd, m_hDC);
    }

    C_WindowDC(const C_WindowDC&) = delete;
    C_WindowDC& operator=(const C_WindowDC&) = delete;

    // Null when the system gave none.
    HDC Get() const { return m_hDC; }

private:
    HWND m_hWnd;
    HDC m_hDC;
};

}  // namespace tarnel
