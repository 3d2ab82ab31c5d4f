// Console text: the route by the handle, the conversion to the code page.
#include "foundation/console_text.h"

#include <io.h>

#include <vector>

namespace tarnel {
namespace common {

namespace {

const UINT kJapaneseCodePage = 932;
const UINT kGb18030CodePage = 54936;

// Per-stream cache: while known is false, the next write asks the handle again and refills both
// the route and direct.
struct S_StreamRoute {
    bool known;
    S_TextRoute route;
    // The runtime gives a stream without a buffer (standard error; a device such as NUL) its
    // bytes one at a time: its text goes past the buffer in one write instead.
    bool direct;
};

// One route per stream, read from its handle at the first write (or set by a test).
S_StreamRoute outputRoute = {false, {RouteBytes, 0}, false};
S_StreamRoute errorRoute = {false, {RouteBytes, 0}, false};

// Only stdout and stderr have a slot. Any other stream gets null, so its route is asked on every
// write and it never takes the direct path.
S_StreamRoute* RouteSlot(FILE* stream)
{
    if (stream == stdout) return &outputRoute;
    if (stream == stderr) return &errorRoute;
    return nullptr;
}

HANDLE HandleOf(FILE* stream)
{
    // A negative descriptor is answered as INVALID_HANDLE_VALUE, which IsConsole rejects.
    const int descriptor = _fileno(stream);
    if (descriptor < 0) return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

// A character device alone is not enough, since NUL is one too. Only a handle that also answers
// GetConsoleMode counts as a console.
bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetFileType(handle) == FILE_TYPE_CHAR &&
           GetConsoleMode(handle, &mode) != 0;
}

// Reads the system's state on every call; tarnel_TextRouteOf caches the answer for stdout and
// stderr.
S_TextRoute AskRoute(FILE* stream)
{
    return tarnel_ChooseTextRoute(IsConsole(HandleOf(stream)), tarnel_Language(), GetConsoleOutputCP(), GetOEMCP());
}

bool HoldsEveryCharacter(UINT codePage)
{
    // These code pages convert with no default character; every other code page goes through '?'
    // substitution in Convert.
    return codePage == CP_UTF8 || codePage == kGb18030CodePage || codePage == 1200 || codePage == 1201;
}

bool IsHigh(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A pair (and a lone half) becomes one character no legacy code page holds, so it turns into '?'.
std::wstring OnePerCharacter(const wchar_t* text, size_t units)
{
    std::wstring out;
    out.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        // A valid pair is stepped past, so it yields one U+FFFF where two '?' would otherwise
        // appear: a, high half, low half, b becomes a, U+FFFF, b, which converts to "a?b".
        if (IsHigh(text[i]) && i + 1 < units && IsLow(text[i + 1])) ++i;
        out += (IsHigh(text[i]) || IsLow(text[i])) ? L'\xFFFF' : text[i];
    }
    return out;
}

// Lets text without surrogates convert straight from the caller's buffer, with no copy.
bool HasSurrogate(const wchar_t* text, size_t units)
{
    for (size_t i = 0; i < units; ++i)
        if (IsHigh(text[i]) || IsLow(text[i])) return true;
    return false;
}

std::string Convert(const wchar_t* text, int units, UINT codePage, bool withDefault)
{
    const char fallback[] = "?";
    // withDefault false passes no default character, which WideCharToMultiByte requires for UTF-8.
    const char* defaultChar = withDefault ? fallback : nullptr;
    char stack[1024];
    // The first try fits most text in the stack buffer. Too small a buffer makes the call answer
    // 0, and then the size is asked and a string of that size is filled: text needing 3000 bytes
    // gives 0, then 3000, then a 3000-byte string.
    int bytes = WideCharToMultiByte(codePage, 0, text, units, stack, sizeof stack, defaultChar, nullptr);
    if (bytes > 0) return std::string(stack, static_cast<size_t>(bytes));
    bytes = WideCharToMultiByte(codePage, 0, text, units, nullptr, 0, defaultChar, nullptr);
    // A failed size query gives an empty string, which tarnel_WriteText writes as nothing.
    if (bytes <= 0) return std::string();
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(codePage, 0, text, units, &out[0], bytes, defaultChar, nullptr);
    return out;
}

// stderr, or any character device (a console or NUL), takes the direct path; a file or pipe keeps
// the stream's buffer.
bool IsUnbuffered(FILE* stream) { return stream == stderr || GetFileType(HandleOf(stream)) == FILE_TYPE_CHAR; }

// Past the stream's buffer, after what it holds; a text-mode descriptor still gets CR LF.
void WriteDirect(FILE* stream, const std::string& bytes)
{
    fflush(stream);
    const int descriptor = _fileno(stream);
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t left = bytes.size() - done;
        // Pieces of at most 65536 bytes: 150000 bytes go as 65536, 65536 and 18928.
        const int chunk = _write(descriptor, bytes.data() + done, left > 65536 ? 65536u : static_cast<unsigned>(left));
        // An error or a zero-byte write stops here instead of looping forever.
        if (chunk <= 0) return;
        done += static_cast<size_t>(chunk);
    }
}

void WriteConsoleText(FILE* stream, const wchar_t* text, size_t units)
{
    // Lines written earlier through the stream's buffer come first.
    fflush(stream);
    const HANDLE handle = HandleOf(stream);
    while (units > 0) {
        // Writes at most 16384 units per call and advances by what the console took, so a partial
        // write resumes where it stopped.
        const DWORD chunk = units > 16384 ? 16384 : static_cast<DWORD>(units);
        DWORD written = 0;
        if (!WriteConsoleW(handle, text, chunk, &written, nullptr) || written == 0) return;
        text += written;
        units -= written;
    }
}

}  // namespace

S_TextRoute tarnel_ChooseTextRoute(bool isConsole, E_Language language, UINT consoleOutputCp, UINT oemCp)
{
    // Every language other than English keeps the Japanese code page when redirected.
    S_TextRoute route = {RouteBytes, kJapaneseCodePage};
    if (isConsole) {
        route.route = RouteConsole;
        return route;
    }
    // English piped from a console whose output code page is CP_UTF8 writes UTF-8; with no console
    // it takes the OEM code page.
    if (language == LanguageEnglish) route.codePage = consoleOutputCp != 0 ? consoleOutputCp : oemCp;
    return route;
}

std::string tarnel_WideToCodePage(const wchar_t* text, size_t units, UINT codePage)
{
    if (!text || units == 0) return std::string();
    // WideCharToMultiByte counts in int, so longer text is cut to its first 0x7FFFFFFF units.
    if (units > 0x7FFFFFFF) units = 0x7FFFFFFF;
    // UTF-8 takes no default character; a lone surrogate there becomes U+FFFD.
    if (HoldsEveryCharacter(codePage)) return Convert(text, static_cast<int>(units), codePage, false);
    // Only text holding a surrogate pays for the copy OnePerCharacter makes.
    if (!HasSurrogate(text, units)) return Convert(text, static_cast<int>(units), codePage, true);
    const std::wstring single = OnePerCharacter(text, units);
    return Convert(single.data(), static_cast<int>(single.size()), codePage, true);
}

S_TextRoute tarnel_TextRouteOf(FILE* stream)
{
    S_StreamRoute* slot = RouteSlot(stream);
    if (!slot) return AskRoute(stream);
    // The first use fixes the route and direct together. Later changes to the handle go unseen
    // until tarnel_SetTextRoute(stream, nullptr) clears the cache.
    if (!slot->known) {
        slot->route = AskRoute(stream);
        slot->direct = IsUnbuffered(stream);
        slot->known = true;
    }
    return slot->route;
}

void tarnel_SetTextRoute(FILE* stream, const S_TextRoute* route)
{
    S_StreamRoute* slot = RouteSlot(stream);
    if (!slot) return;
    // A null route clears the cache so the next write asks the handle again. A given route stays
    // until replaced, while direct still comes from the handle.
    slot->known = route != nullptr;
    if (route) {
        slot->route = *route;
        slot->direct = IsUnbuffered(stream);
    }
}

void tarnel_WriteText(FILE* stream, const wchar_t* text, size_t units)
{
    if (!stream || !text || units == 0) return;
    const S_TextRoute route = tarnel_TextRouteOf(stream);
    if (route.route == RouteConsole) {
        WriteConsoleText(stream, text, units);
        return;
    }
    const std::string bytes = tarnel_WideToCodePage(text, units, route.codePage);
    if (bytes.empty()) return;
    const S_StreamRoute* slot = RouteSlot(stream);
    // Only stdout and stderr can be direct; every other stream goes through fwrite.
    if (slot && slot->direct)
        WriteDirect(stream, bytes);
    else
        fwrite(bytes.data(), 1, bytes.size(), stream);
}

void tarnel_WriteText(FILE* stream, const wchar_t* text)
{
    if (text) tarnel_WriteText(stream, text, wcslen(text));
}

void tarnel_PutLine(const wchar_t* text)
{
    tarnel_WriteText(stdout, text);
    // The break takes the same route and conversion as the text.
    tarnel_WriteText(stdout, L"\n", 1);
}

void tarnel_PutErrorLine(const wchar_t* text)
{
    tarnel_WriteText(stderr, text);
    tarnel_WriteText(stderr, L"\n", 1);
}

void tarnel_VPrintf(FILE* stream, const wchar_t* format, va_list arguments)
{
    if (!format) return;
    wchar_t stack[512];
    va_list copy;
    // Counting consumes a va_list, so the count uses a copy and the original stays unread for the
    // formatting call.
    va_copy(copy, arguments);
    const int units = _vscwprintf(format, copy);
    va_end(copy);
    // A formatting error (negative) or an empty result writes nothing.
    if (units <= 0) return;
    // The count excludes the terminator, so 511 units still fit the 512-unit stack buffer; 512 or
    // more go to a vector one longer than the count.
    if (units < static_cast<int>(sizeof stack / sizeof stack[0])) {
        _vsnwprintf(stack, sizeof stack / sizeof stack[0], format, arguments);
        tarnel_WriteText(stream, stack, static_cast<size_t>(units));
        return;
    }
    std::vector<wchar_t> buffer(static_cast<size_t>(units) + 1, L'\0');
    _vsnwprintf(&buffer[0], buffer.size(), format, arguments);
    tarnel_WriteText(stream, &buffer[0], static_cast<size_t>(units));
}

void tarnel_Printf(const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    tarnel_VPrintf(stdout, format, arguments);
    va_end(arguments);
}

void tarnel_ErrorPrintf(const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    tarnel_VPrintf(stderr, format, arguments);
    va_end(arguments);
}

}  // namespace common
}  // namespace tarnel
