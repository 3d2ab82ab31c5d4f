// Narrow/wide text conversions (class System) and the tarnel_ free helpers: paths, formatting, numbers, processes.
#pragma once

#include <windows.h>

#include <cstdarg>

namespace tarnel {

class C_WString;
class C_String;

namespace common {

// Static conversions between UTF-16 and narrow text. "sjis" is the library's name for narrow text;
// the conversions use the system's current ANSI code page, whatever it is.
class System {
public:
    virtual ~System() {}

    // New NUL-terminated block of `count` + 1 units (free with delete[]); null when `count` is 0
    // or the conversion fails. `*units` (when not null) receives the converted unit count.
    static wchar_t* sjis_to_utf16(const char* text, const int& count, int* units);
    // New NUL-terminated block (free with delete[]); null when `count` is 0 or the conversion fails.
    // `*bytes` (when not null) receives the converted byte count.
    static char* utf16_to_sjis(const wchar_t* text, const int& count, int* bytes);
    // Converts `count` bytes into `*out`, which takes the text up to the first NUL; returns the
    // length of `*out`, or 0 (with `*out` unchanged when the conversion failed).
    static int sjis_to_utf16(const unsigned char* bytes, unsigned count, C_WString* out);
    static C_WString sjis_to_utf16(const C_String& text);
    static C_String utf16_to_sjis(const C_WString& text);

    // Writes `count` units as narrow text to a runtime-library descriptor; returns the bytes written.
    static int write_sjis(const int& fd, const wchar_t* text, const unsigned& count);
    // Reads up to `size` bytes and converts them into `buffer` (at most `size` units, NUL-terminated
    // when there is room); returns the bytes read (-1 on a read error).
    static int read_sjis(const int& fd, wchar_t* buffer, unsigned& size);

    // Shift_JIS lead byte (0x81-0x9F, 0xE0-0xFC) and trail byte (0x40-0x7E, 0x80-0xFC).
    static int is_sjis_kanji(unsigned char c);
    static int is_sjis_kanji2(unsigned char c);

    // Milliseconds since 1970-01-01 UTC, from the system time (defined with the time functions).
    static __int64 currentTimeMillis();
};

// Path splitting at the last '\' or '/'. The narrow forms step over Shift_JIS double-byte characters.
C_WString tarnel_GetLastNameW(const C_WString& path);
C_WString tarnel_GetLastName(const C_WString& path);
C_WString tarnel_GetLastPathW(const C_WString& path);
C_WString tarnel_GetLastPath(const C_WString& path);
C_String tarnel_GetLastNameA(const C_String& path);
C_String tarnel_GetLastPathA(const C_String& path);

C_WString tarnel_GetCurrentDirectory();
// Creates the directory and its missing parents; 1 when created, 0 when it already existed or failed.
int tarnel_CreateDirectory(const C_WString& path, int mode);
int tarnel_IsExistFile(const C_WString& path);
// True when `path` names a file (not a directory), by its attributes: nothing is opened.
bool tarnel_IsFile(const C_WString& path);

// Formats into `buffer`, or into a growing heap buffer when the output does not fit. Returns the
// buffer holding the output, null when no heap buffer could be had. `*allocated` is 1 when the
// result is a heap buffer the caller frees with delete[].
char* tarnel_safe_vsnprintf_a(char* buffer, unsigned size, const char* format, va_list arguments, int* allocated,
                              int* length);
wchar_t* tarnel_safe_vsnprintf_w(wchar_t* buffer, unsigned size, const wchar_t* format, va_list arguments,
                                 int* allocated, int* length);
wchar_t* tarnel_safe_vsnprintf(wchar_t* buffer, unsigned size, const wchar_t* format, va_list arguments, int* allocated,
                               int* length);

// Leading '-' and decimal digits; -1 when there is no digit.
__int64 tarnel_strtoint64_a(const char* text);
__int64 tarnel_strtoint64_w(const wchar_t* text);
__int64 tarnel_strtoint64(const wchar_t* text);

// Up to `count` hexadecimal digits from index `start`; stops at the first other unit.
int tarnel_hextoint_a(const char* text, int start, int count);
int tarnel_hextoint_w(const wchar_t* text, int start, int count);
int tarnel_hextoint(const wchar_t* text, int start, int count);
int tarnel_hextoint_a(const char* text);
int tarnel_hextoint_w(const wchar_t* text);
int tarnel_hextoint(const wchar_t* text);
__int64 tarnel_hextoint64_a(const char* text, int start, int count);
__int64 tarnel_hextoint64_w(const wchar_t* text, int start, int count);
__int64 tarnel_hextoint64(const wchar_t* text, int start, int count);
__int64 tarnel_hextoint64_a(const char* text);
__int64 tarnel_hextoint64_w(const wchar_t* text);
__int64 tarnel_hextoint64(const wchar_t* text);

// Puts `text` in front of the buffer's content (the buffer must hold both); returns the new length.
int tarnel_strins_a(char* buffer, const char* text);
int tarnel_strins_w(wchar_t* buffer, const wchar_t* text);
int tarnel_strins(wchar_t* buffer, const wchar_t* text);

// Rightmost occurrence of `text` lying completely within [begin, end); null when there is none.
const char* tarnel_rstrstr_a(const char* begin, const char* end, const char* text);
const wchar_t* tarnel_rstrstr_w(const wchar_t* begin, const wchar_t* end, const wchar_t* text);

// Runs "program arguments" and waits for it; its exit code, or -1 when it cannot be started.
int tarnel_execl(const char* program, const char* arguments, int* started);
void tarnel_sleep_millis(unsigned long milliseconds);
int tarnel_IsLittleEndian();

}  // namespace common
}  // namespace tarnel
