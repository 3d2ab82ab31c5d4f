// The DLLs vakto.exe maps at start-up: window, multimedia and security libraries are loaded only
// when a call needs them, so a list, a port map or the usage text never pays for them.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/on_demand.h"
#include "tests/support/harness.h"

namespace {

std::vector<unsigned char> ReadFileBytes(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class T>
bool At(const std::vector<unsigned char>& image, size_t offset, T& value)
{
    if (offset > image.size() || image.size() - offset < sizeof(T)) return false;
    memcpy(&value, &image[offset], sizeof(T));
    return true;
}

// File offset of a relative virtual address, through the section table; 0 when outside.
size_t FileOffset(const std::vector<unsigned char>& image, size_t sections, WORD count, DWORD rva)
{
    for (WORD i = 0; i < count; ++i) {
        IMAGE_SECTION_HEADER section;
        if (!At(image, sections + i * sizeof section, section)) return 0;
        const DWORD size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
        if (rva >= section.VirtualAddress && rva < section.VirtualAddress + size)
            return rva - section.VirtualAddress + section.PointerToRawData;
    }
    return 0;
}

// Upper-case names of the DLLs in the import table of a 64-bit program.
std::vector<std::string> ImportedDlls(const std::wstring& path)
{
    std::vector<std::string> names;
    const std::vector<unsigned char> image = ReadFileBytes(path);
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS64 nt;
    if (!At(image, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return names;
    if (!At(image, static_cast<size_t>(dos.e_lfanew), nt) || nt.Signature != IMAGE_NT_SIGNATURE) return names;
    const size_t sections = static_cast<size_t>(dos.e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                            nt.FileHeader.SizeOfOptionalHeader;
    const IMAGE_DATA_DIRECTORY& imports = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    size_t at = FileOffset(image, sections, nt.FileHeader.NumberOfSections, imports.VirtualAddress);
    if (at == 0) return names;
    for (IMAGE_IMPORT_DESCRIPTOR entry; At(image, at, entry) && entry.Name != 0; at += sizeof entry) {
        size_t name = FileOffset(image, sections, nt.FileHeader.NumberOfSections, entry.Name);
        std::string text;
        while (name && name < image.size() && image[name]) text += static_cast<char>(toupper(image[name++]));
        names.push_back(text);
    }
    return names;
}

TEST(ProgramImports, VaktoMapsNoWindowMultimediaOrSecurityLibraryAtStartUp)
{
    const std::vector<std::string> dlls = ImportedDlls(testsupport::BinPath(L"vakto.exe"));
    ASSERT_FALSE(dlls.empty());
    // The table was really read: the kernel is always there.
    EXPECT_NE(dlls.end(), std::find(dlls.begin(), dlls.end(), "KERNEL32.DLL"));
    for (const char* late : {"USER32.DLL", "WINMM.DLL", "GDI32.DLL", "COMCTL32.DLL", "COMDLG32.DLL", "ADVAPI32.DLL"})
        EXPECT_EQ(dlls.end(), std::find(dlls.begin(), dlls.end(), late)) << late;
}

TEST(ProgramImports, WindowCallsWorkWhenTheyLoadUser32)
{
    // This test program has user32 already; the wrappers must reach the real calls through it.
    // A window of our own, so the walk has one to find on an empty desktop too.
    const wchar_t kClass[] = L"VaktoImportsProbe";
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClass;
    ASSERT_NE(0, RegisterClassW(&wc));
    HWND own =
        CreateWindowExW(0, kClass, L"probe", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, own);

    struct Search {
        HWND wanted;
        bool found;
        static BOOL CALLBACK Visit(HWND window, LPARAM param)
        {
            Search* search = reinterpret_cast<Search*>(param);
            if (window != search->wanted) return TRUE;
            search->found = true;
            return FALSE;
        }
    } search = {own, false};
    tarnel::common::tarnel_EnumWindows(&Search::Visit, reinterpret_cast<LPARAM>(&search));
    EXPECT_TRUE(search.found);
    EXPECT_EQ(1, tarnel::common::tarnel_IsUser32Loaded());
    wchar_t className[64] = {0};
    EXPECT_GT(tarnel::common::tarnel_GetClassNameW(own, className, 64), 0);
    EXPECT_STREQ(kClass, className);
    DWORD pid = 0;
    EXPECT_EQ(GetCurrentThreadId(), tarnel::common::tarnel_GetWindowThreadProcessId(own, &pid));
    EXPECT_EQ(GetCurrentProcessId(), pid);
    EXPECT_EQ(WAIT_FAILED, tarnel::common::tarnel_WaitForInputIdle(nullptr, 0));
    // What a limit that follows the desktop asks of a window.
    EXPECT_EQ(GetForegroundWindow(), tarnel::common::tarnel_GetForegroundWindow());
    EXPECT_FALSE(tarnel::common::tarnel_IsWindowVisible(own));
    ShowWindow(own, SW_SHOWNOACTIVATE);
    EXPECT_TRUE(tarnel::common::tarnel_IsWindowVisible(own));
    EXPECT_FALSE(tarnel::common::tarnel_IsIconic(own));
    ShowWindow(own, SW_SHOWMINNOACTIVE);
    EXPECT_TRUE(tarnel::common::tarnel_IsIconic(own));
    // A window that is no ghost stands for no hung window (nor does any where the call is missing).
    EXPECT_EQ(nullptr, tarnel::common::tarnel_HungWindowFromGhostWindow(own));
    HWND child = CreateWindowExW(0, kClass, L"child", WS_CHILD, 0, 0, 5, 5, own, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, child);
    search = {child, false};
    tarnel::common::tarnel_EnumChildWindows(own, &Search::Visit, reinterpret_cast<LPARAM>(&search));
    EXPECT_TRUE(search.found);
    DestroyWindow(own);
    UnregisterClassW(kClass, wc.hInstance);
}

void CALLBACK IgnoreWinEvent(HWINEVENTHOOK, DWORD, HWND, LONG, LONG, DWORD, DWORD) {}

// The hook's thread: the hook is set and taken off, and the pump wakes for the queue and reads it.
TEST(ProgramImports, TheWinEventHookAndThePumpWorkWhenTheyLoadUser32)
{
    HWINEVENTHOOK hook = tarnel::common::tarnel_SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND,
                                                                nullptr, IgnoreWinEvent, 0, 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(nullptr, hook);
    EXPECT_TRUE(tarnel::common::tarnel_UnhookWinEvent(hook));

    MSG message;
    tarnel::common::tarnel_PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    ASSERT_TRUE(tarnel::common::tarnel_PostThreadMessageW(GetCurrentThreadId(), WM_APP + 7, 0, 0));
    ASSERT_TRUE(tarnel::common::tarnel_PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(static_cast<UINT>(WM_APP + 7), message.message);
    EXPECT_EQ(TRUE, tarnel::common::tarnel_GetMessageW(&message, nullptr, 0, 0));
    EXPECT_EQ(static_cast<UINT>(WM_APP + 7), message.message);
    ASSERT_TRUE(tarnel::common::tarnel_PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0));
    EXPECT_EQ(FALSE, tarnel::common::tarnel_GetMessageW(&message, nullptr, 0, 0));
    EXPECT_FALSE(tarnel::common::tarnel_PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(ProgramImports, TickCountAdvancesInMilliseconds)
{
    const unsigned long start = tarnel::common::tarnel_TickCount();
    Sleep(60);
    const unsigned long elapsed = tarnel::common::tarnel_TickCount() - start;
    EXPECT_GE(elapsed, 40u);
    EXPECT_LT(elapsed, 5000u);
}

}  // namespace
