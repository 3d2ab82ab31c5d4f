// Decisions of the GUI that need no windows or processes: the console tool's command lines, where
// the console tool may be started from, and where the window goes beside its target.
#pragma once

#include <windows.h>

#include "foundation/vital_process.h"
#include "foundation/wide_string.h"

namespace tarnel {
namespace common {}  // namespace common

// What the GUI has the console tool do to a process: one value, whose /c word is in
// kVaktoWords. A new command is a value here and its word there.
enum E_VaktoCommand { VaktoStop = 0, VaktoStart = 1 };

namespace common {

// The /c word of each E_VaktoCommand, in the enum's order.
const wchar_t* const kVaktoWords[] = {L"stop", L"start"};

// "/p <pid> /c <word>": "/p 1234 /c stop".
inline C_WString tarnel_VaktoArguments(const unsigned long& pid, const E_VaktoCommand& command)
{
    return C_WString::Stringf(L"/p %lu /c %ls", pid, kVaktoWords[command]);
}

// A directory that names its drive or share: "C:\dir", "C:/dir" or "\\server\share". Relative
// entries (".", "bin", "\dir") depend on the current directory and are never searched.
inline bool tarnel_IsAbsoluteDirectory(const C_WString& dir)
{
    int c0 = dir.CharAt(0), c1 = dir.CharAt(1), c2 = dir.CharAt(2);
    bool letter = (c0 >= L'A' && c0 <= L'Z') || (c0 >= L'a' && c0 <= L'z');
    if (letter && c1 == L':' && (c2 == L'\\' || c2 == L'/')) return true;
    return (c0 == L'\\' || c0 == L'/') && (c1 == L'\\' || c1 == L'/') && dir.Length() > 2;
}

// The directory joined with the program's file name, with exactly one separator between.
inline C_WString tarnel_JoinProgram(const C_WString& dir, const wchar_t* file)
{
    C_WString path(dir);
    int last = path.CharAt(path.Length() - 1);
    if (last != L'\\' && last != L'/') path += L'\\';
    path += file;
    return path;
}

// Where the console tool may be, in the order to try: the GUI's own directory, then each
// absolute directory of PATH (quotes removed). The current directory is never among them, so a
// program planted in whatever folder the GUI was started from is not run.
inline C_WArrayString tarnel_VaktoCandidates(const C_WString& ownDir, const C_WString& pathValue)
{
    const wchar_t* file = L"vakto.exe";
    C_WArrayString candidates;
    if (tarnel_IsAbsoluteDirectory(ownDir)) candidates.AppEnd(tarnel_JoinProgram(ownDir, file));
    C_WArrayString entries = C_WArrayString::ParseString(pathValue, L';');
    for (int i = 0; i < entries.Length(); ++i) {
        C_WString dir = entries[i].Trim().Replace(C_WString(L"\""), C_WString(L""));
        if (tarnel_IsAbsoluteDirectory(dir)) candidates.AppEnd(tarnel_JoinProgram(dir, file));
    }
    return candidates;
}

// A program path as the first token of a command line: quoted, so blanks in it are kept.
inline C_WString tarnel_QuoteProgram(const C_WString& path)
{
    C_WString quoted(L"\"");
    quoted += path;
    quoted += L'"';
    return quoted;
}

// Top-left corner of a window of the given size beside the target's top-right corner; when it
// does not fit, moved the least that keeps it whole inside the work area (the left and top
// edges win when the window is larger than the area).
inline POINT tarnel_PlaceBeside(const RECT& target, const int& width, const int& height, const RECT& work)
{
    POINT at = {target.right, target.top};
    if (at.x + width > work.right) at.x = work.right - width;
    if (at.x < work.left) at.x = work.left;
    if (at.y + height > work.bottom) at.y = work.bottom - height;
    if (at.y < work.top) at.y = work.top;
    return at;
}

// Whether the GUI may freeze a process: the foundation's kind of it, and besides whether it owns
// the shell's window, a taskbar or the desktop (which Wine's explorer.exe draws; on Windows its
// owner is vital anyway): those are the shell whatever their program is called (and wherever it
// lies). VitalNone when it may be frozen.
inline int tarnel_GuiVitalKind(const int& processKind, const bool& ownsShellWindow)
{
    if (processKind != VitalNone) return processKind;
    return ownsShellWindow ? VitalShell : VitalNone;
}

}  // namespace common
}  // namespace tarnel
