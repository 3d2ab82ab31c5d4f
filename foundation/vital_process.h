// The processes a Windows session cannot live without frozen or ended: System and Idle, critical
// processes, the session managers in the system folder, and the shell.
#pragma once
#include <windows.h>

namespace tarnel {
namespace common {

// Why a process is vital; VitalNone when it may be frozen, ended or restarted like any other.
enum E_VitalProcess {
    VitalNone = 0,
    VitalSystemIdle = 1,  // the System (4) or Idle (0) process
    VitalCritical = 2,    // marked critical: the system stops when it ends
    VitalSystemImage = 3, // csrss, smss, wininit, winlogon, services, lsass, lsm, dwm or logonui
                          // from the system folder
    VitalShell = 4        // explorer.exe from the Windows folder: taskbar, desktop, file windows
};

// ---- Decisions, apart from processes ----

// What the image path alone tells: VitalSystemImage for one of the session managers in
// `systemDirectory`, VitalShell for explorer.exe in `windowsDirectory`, else VitalNone. Paths are
// compared without regard to case, with either separator; a name in another folder is an ordinary
// program (anyone may call a program "lsass.exe").
int tarnel_ClassifyVitalImage(const wchar_t* imagePath, const wchar_t* systemDirectory,
                              const wchar_t* windowsDirectory);

// ---- System side ----

// Asks kernel32 and ntdll only, so a console run that never looks at a window keeps user32 out.
// A process that cannot be opened even to query it is VitalNone: it cannot be acted on either.
// When `name` is given it receives the program's file name ("System", "Idle" for those two), or
// an empty text when it cannot be read.
int tarnel_VitalProcessKind(DWORD pid, wchar_t* name = nullptr, size_t nameUnits = 0);

// Short English name of a kind for messages ("system", "critical", "session manager", "shell").
const wchar_t* tarnel_VitalKindName(int kind);

}  // namespace common
}  // namespace tarnel
