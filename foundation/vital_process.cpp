// The processes a Windows session cannot live without, told by id, critical flag and image path.
#include "foundation/vital_process.h"

#include <cwchar>
#include <cwctype>

#include "foundation/handle.h"

namespace tarnel {
namespace common {

namespace {

// These names are compared against the system directory only; the same name in any other folder is
// not a session manager.
const wchar_t* const kSessionManagers[] = {L"csrss.exe",    L"smss.exe", L"wininit.exe",
                                           L"winlogon.exe", L"services.exe", L"lsass.exe",
                                           L"lsm.exe",      L"dwm.exe",  L"logonui.exe"};

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Either separator matches the other. Other units are compared after towlower, which follows the
// current C locale.
bool SameUnit(wchar_t a, wchar_t b)
{
    if (IsSeparator(a) && IsSeparator(b)) return true;
    return std::towlower(a) == std::towlower(b);
}

// True when `path` is `directory` + one separator + `name`, any case; a trailing separator on
// the directory is allowed.
bool IsFileIn(const wchar_t* path, const wchar_t* directory, const wchar_t* name)
{
    // Example: the directory "C:\Windows\System32\" trims to 19 units. Then
    // "c:/windows/system32/LSASS.EXE" matches lsass.exe, while "C:\Windows\System32\sub\lsass.exe"
    // fails the length check on the remainder.
    size_t dirLength = wcslen(directory);
    while (dirLength > 0 && IsSeparator(directory[dirLength - 1])) --dirLength;
    // A directory that is empty, or made only of separators, never matches.
    if (dirLength == 0) return false;
    // The terminator test stops the walk at the end of a path that is shorter than the directory.
    for (size_t i = 0; i < dirLength; ++i)
        if (path[i] == L'\0' || !SameUnit(path[i], directory[i])) return false;
    if (!IsSeparator(path[dirLength])) return false;
    const wchar_t* rest = path + dirLength + 1;
    const size_t nameLength = wcslen(name);
    // Requiring equal lengths keeps any deeper folder level from passing as the name.
    if (wcslen(rest) != nameLength) return false;
    for (size_t i = 0; i < nameLength; ++i)
        if (!SameUnit(rest[i], name[i])) return false;
    return true;
}

// ProcessBreakOnTermination: a critical process ends the system when it ends.
const ULONG kProcessBreakOnTermination = 29;

typedef LONG(NTAPI* NtQueryInformationProcessFn)(HANDLE, ULONG, void*, ULONG, ULONG*);
typedef BOOL(WINAPI* IsProcessCriticalFn)(HANDLE, BOOL*);

// The critical flag, from kernel32 where it exports IsProcessCritical (Windows 8.1 and later), else
// from ntdll where the class is answered. Neither exists on some systems (Wine): not critical.
bool IsCritical(HANDLE process)
{
    // The kernel32 call is tried first. If it is missing, or it fails, the ntdll query decides.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC proc = kernel ? GetProcAddress(kernel, "IsProcessCritical") : nullptr;
    if (proc) {
        BOOL critical = FALSE;
        IsProcessCriticalFn isCritical = reinterpret_cast<IsProcessCriticalFn>(reinterpret_cast<void (*)()>(proc));
        if (isCritical(process, &critical)) return critical != FALSE;
    }
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    proc = ntdll ? GetProcAddress(ntdll, "NtQueryInformationProcess") : nullptr;
    if (!proc) return false;
    NtQueryInformationProcessFn query =
        reinterpret_cast<NtQueryInformationProcessFn>(reinterpret_cast<void (*)()>(proc));
    ULONG breakOnTermination = 0;
    // A negative status is a failure and counts as not critical.
    if (query(process, kProcessBreakOnTermination, &breakOnTermination, sizeof breakOnTermination, nullptr) < 0)
        return false;
    return breakOnTermination != 0;
}

// The part of `path` after its last separator.
const wchar_t* FileNameOf(const wchar_t* path)
{
    // A path with no separator is returned whole as its own file name.
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p)
        if (IsSeparator(*p)) name = p + 1;
    return name;
}

// Copies as much of `text` as fits, always terminated; nothing without a buffer.
void CopyName(const wchar_t* text, wchar_t* name, size_t nameUnits)
{
    if (!name || nameUnits == 0) return;
    size_t i = 0;
    // Example: nameUnits 4 and "System" leave "Sys". A nameUnits of 1 leaves an empty text.
    for (; i + 1 < nameUnits && text[i]; ++i) name[i] = text[i];
    name[i] = L'\0';
}

}  // namespace

int tarnel_ClassifyVitalImage(const wchar_t* imagePath, const wchar_t* systemDirectory,
                              const wchar_t* windowsDirectory)
{
    // A null or empty path is VitalNone.
    if (!imagePath || !*imagePath) return VitalNone;
    if (systemDirectory)
        for (size_t i = 0; i < sizeof kSessionManagers / sizeof kSessionManagers[0]; ++i)
            if (IsFileIn(imagePath, systemDirectory, kSessionManagers[i])) return VitalSystemImage;
    if (windowsDirectory && IsFileIn(imagePath, windowsDirectory, L"explorer.exe")) return VitalShell;
    return VitalNone;
}

int tarnel_VitalProcessKind(DWORD pid, wchar_t* name, size_t nameUnits)
{
    // name is emptied first, so every return below leaves it terminated.
    CopyName(L"", name, nameUnits);
    // Idle and System are answered by id alone, without opening them.
    if (pid == 0 || pid == 4) {
        CopyName(pid == 0 ? L"Idle" : L"System", name, nameUnits);
        return VitalSystemIdle;
    }
    C_Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.IsValid()) return VitalNone;
    wchar_t image[MAX_PATH * 2] = {0};
    DWORD size = MAX_PATH * 2;
    // size holds the buffer length in units on input and receives the written length on output.
    const bool haveImage = QueryFullProcessImageNameW(process.Get(), 0, image, &size) != FALSE;
    if (haveImage) CopyName(FileNameOf(image), name, nameUnits);
    // The critical flag is read even when the image path could not be, so such a process is still
    // reported as VitalCritical and not as VitalNone.
    if (IsCritical(process.Get())) return VitalCritical;
    if (!haveImage) return VitalNone;
    wchar_t systemDirectory[MAX_PATH + 1] = {0};
    wchar_t windowsDirectory[MAX_PATH + 1] = {0};
    // These calls return the size needed when the buffer is too small, and 0 on failure. Only a
    // result in 1..MAX_PATH means the directory was written; otherwise that directory's check is
    // skipped.
    const UINT systemLength = GetSystemDirectoryW(systemDirectory, MAX_PATH + 1);
    const UINT windowsLength = GetSystemWindowsDirectoryW(windowsDirectory, MAX_PATH + 1);
    return tarnel_ClassifyVitalImage(image, systemLength > 0 && systemLength <= MAX_PATH ? systemDirectory : nullptr,
                                     windowsLength > 0 && windowsLength <= MAX_PATH ? windowsDirectory : nullptr);
}

const wchar_t* tarnel_VitalKindName(int kind)
{
    // VitalNone and any value outside the enumeration give an empty text.
    switch (kind) {
    case VitalSystemIdle:
        return L"system";
    case VitalCritical:
        return L"critical";
    case VitalSystemImage:
        return L"session manager";
    case VitalShell:
        return L"shell";
    default:
        return L"";
    }
}

}  // namespace common
}  // namespace tarnel
