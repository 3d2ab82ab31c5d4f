// The vital-process check: the image-path decision on its own, and real processes under Wine.
#include <windows.h>

#include <tlhelp32.h>

#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/handle.h"
#include "foundation/vital_process.h"

using namespace tarnel::common;

namespace {

// An image path together with the classification expected for it.
struct ImageCase {
    const wchar_t* path;
    int kind;
};

// Fixed folder paths are passed to the classifier, so the decision is tested apart from the
// folders of the machine running it.
const wchar_t kSystem[] = L"C:\\Windows\\system32";
const wchar_t kWindows[] = L"C:\\Windows";

TEST(VitalImage, SessionManagersOnlyInTheSystemFolderAndTheShellOnlyInTheWindowsFolder)
{
    // Matching ignores case and accepts '/' as a separator. The file must sit directly in its
    // folder, so a subfolder, a folder with a longer name, an extra suffix, or the other folder
    // all give VitalNone.
    const ImageCase cases[] = {
        {L"C:\\Windows\\system32\\csrss.exe", VitalSystemImage},
        {L"c:\\windows\\SYSTEM32\\Services.EXE", VitalSystemImage},
        {L"C:/Windows/System32/lsass.exe", VitalSystemImage},
        {L"C:\\Windows\\System32\\smss.exe", VitalSystemImage},
        {L"C:\\Windows\\System32\\wininit.exe", VitalSystemImage},
        {L"C:\\Windows\\System32\\winlogon.exe", VitalSystemImage},
        {L"C:\\Windows\\System32\\lsm.exe", VitalSystemImage},
        {L"C:\\Windows\\System32\\dwm.exe", VitalSystemImage},
        {L"C:\\Windows\\System32\\LogonUI.exe", VitalSystemImage},
        {L"C:\\Windows\\explorer.exe", VitalShell},
        {L"C:\\WINDOWS\\Explorer.EXE", VitalShell},
        // Same names elsewhere are ordinary programs.
        {L"C:\\Users\\me\\lsass.exe", VitalNone},
        {L"C:\\Windows\\system32\\sub\\csrss.exe", VitalNone},
        {L"C:\\Windows\\system32\\explorer.exe", VitalNone},
        {L"C:\\Windows\\csrss.exe", VitalNone},
        {L"C:\\Windows\\system32x\\csrss.exe", VitalNone},
        {L"C:\\Windows\\system32\\csrss.exe.bak", VitalNone},
        {L"C:\\Windows\\system32\\notepad.exe", VitalNone},
        {L"C:\\Windows\\system32\\", VitalNone},
        {L"", VitalNone},
    };
    for (const ImageCase& c : cases)
        EXPECT_EQ(c.kind, tarnel_ClassifyVitalImage(c.path, kSystem, kWindows)) << testing::PrintToString(std::wstring(c.path));
}

TEST(VitalImage, ATrailingSeparatorOnTheFolderAndMissingFoldersAreHandled)
{
    // A trailing separator on the folder is accepted. A null folder or a null path gives
    // VitalNone, and so does an empty system folder, even for a path that begins with a separator.
    EXPECT_EQ(VitalSystemImage, tarnel_ClassifyVitalImage(L"C:\\Windows\\system32\\dwm.exe", L"C:\\Windows\\system32\\", kWindows));
    EXPECT_EQ(VitalNone, tarnel_ClassifyVitalImage(L"C:\\Windows\\system32\\dwm.exe", nullptr, kWindows));
    EXPECT_EQ(VitalNone, tarnel_ClassifyVitalImage(L"C:\\Windows\\explorer.exe", kSystem, nullptr));
    EXPECT_EQ(VitalNone, tarnel_ClassifyVitalImage(nullptr, kSystem, kWindows));
    EXPECT_EQ(VitalNone, tarnel_ClassifyVitalImage(L"\\dwm.exe", L"", kWindows));
}

// Ids of the running processes whose executable is `name`.
std::vector<DWORD> ProcessesNamed(const wchar_t* name)
{
    std::vector<DWORD> pids;
    tarnel::C_Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsValid()) return pids;
    PROCESSENTRY32W entry;
    // dwSize must be set before Process32FirstW, or the call fails.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more; more = Process32NextW(snapshot.Get(), &entry))
        if (_wcsicmp(entry.szExeFile, name) == 0) pids.push_back(entry.th32ProcessID);
    return pids;
}

TEST(VitalProcess, RealProcessesAreToldByIdAndImage)
{
    // Ids 0 and 4 are classified by id alone as VitalSystemIdle. The test process itself is
    // ordinary.
    EXPECT_EQ(VitalSystemIdle, tarnel_VitalProcessKind(0));
    EXPECT_EQ(VitalSystemIdle, tarnel_VitalProcessKind(4));
    EXPECT_EQ(VitalNone, tarnel_VitalProcessKind(GetCurrentProcessId()));

    // Wine runs its service manager from the system folder, as Windows does.
    const std::vector<DWORD> services = ProcessesNamed(L"services.exe");
    ASSERT_FALSE(services.empty()) << "no services.exe to check against";
    for (DWORD pid : services) {
        wchar_t name[MAX_PATH] = {0};
        // The overload with a buffer also returns the image's file name without its folder.
        EXPECT_EQ(VitalSystemImage, tarnel_VitalProcessKind(pid, name, MAX_PATH)) << pid;
        EXPECT_STREQ(L"services.exe", name);
    }
}

TEST(VitalProcess, TheShellIsVital)
{
    // The desktop process (Wine's shell) is started for the first program that asks for it.
    ASSERT_NE(nullptr, GetDesktopWindow());
    std::vector<DWORD> shells;
    for (int i = 0; i < 100 && shells.empty(); ++i) {
        shells = ProcessesNamed(L"explorer.exe");
        if (shells.empty()) Sleep(50);
    }
    ASSERT_FALSE(shells.empty()) << "no explorer.exe to check against";
    for (DWORD pid : shells) EXPECT_EQ(VitalShell, tarnel_VitalProcessKind(pid)) << pid;
}

}  // namespace
