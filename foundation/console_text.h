// Console text of the console programs: wide text to a console, bytes in a chosen code page
// elsewhere, so that every character reads right on any console and scripts get the bytes they read.
#pragma once
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "foundation/language.h"

namespace tarnel {
namespace common {

enum E_TextRoute {
    RouteConsole = 0,  // WriteConsoleW: the console shows every character whatever its code page
    RouteBytes = 1     // a file or pipe: bytes in `codePage`, lines ending in CR LF
};

struct S_TextRoute {
    E_TextRoute route;
    UINT codePage;  // for RouteBytes
};

// ---- Decisions, apart from the system ----

// A console gets wide text. Redirected, Japanese keeps the bytes scripts have always read (code
// page 932); English writes what cmd and PowerShell decode: the console's output code page, or the
// OEM code page when there is no console (`consoleOutputCp` 0).
S_TextRoute tarnel_ChooseTextRoute(bool isConsole, E_Language language, UINT consoleOutputCp, UINT oemCp);

// `text` in `codePage`, each character the code page cannot hold written as one '?' (a surrogate
// pair is one character). UTF-8 and the other code pages that hold every character convert all.
std::string tarnel_WideToCodePage(const wchar_t* text, size_t units, UINT codePage);

// ---- System side ----

// Writes to `stream` (stdout or stderr) by the route its handle asks for, chosen at its first use:
// a console through WriteConsoleW, anything else as bytes through the stream's own buffer (a
// text-mode stream turns LF into CR LF), so the order of lines written either way is kept.
void tarnel_WriteText(FILE* stream, const wchar_t* text, size_t units);
void tarnel_WriteText(FILE* stream, const wchar_t* text);
// The text and a line break, as _putws writes it.
void tarnel_PutLine(const wchar_t* text);
void tarnel_PutErrorLine(const wchar_t* text);
// Formatted as wprintf formats.
void tarnel_Printf(const wchar_t* format, ...);
void tarnel_ErrorPrintf(const wchar_t* format, ...);
void tarnel_VPrintf(FILE* stream, const wchar_t* format, va_list arguments);

// The route a stream's text takes. Tests set one to see what each route writes; RouteUnset goes
// back to asking the stream's handle.
S_TextRoute tarnel_TextRouteOf(FILE* stream);
void tarnel_SetTextRoute(FILE* stream, const S_TextRoute* route);

}  // namespace common
}  // namespace tarnel
