// Narrow/wide conversions, path splitting, growing formatters, number parsing and process helpers.
#ifdef _MSC_VER
#define _CRT_SECURE_NO_WARNINGS
#endif

#include "foundation/text_helpers.h"

#include <io.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/handle.h"
#include "foundation/memory.h"
#include "foundation/narrow_string.h"
#include "foundation/wide_string.h"

namespace tarnel {
namespace common {

namespace {

// Largest unit count the growing formatters try before giving up (lengths are int).
const unsigned kMaxFormatUnits = 0x20000000u;
// Largest unit count the conversions accept: 2 x count + 1 must stay an int.
const int kMaxConvertUnits = 0x3FFFFFFE;

// Fixed local buffer that falls back to a heap block when more is asked for.
template <typename T, unsigned N>
class LocalBuffer {
public:
    // Counts up to N use the member array and allocate nothing; neither storage is zeroed.
    explicit LocalBuffer(size_t count) : m_heap(count > N ? new T[count] : nullptr) {}
    ~LocalBuffer() { delete[] m_heap; }
    T* Get() { return m_heap != nullptr ? m_heap : m_local; }

private:
    LocalBuffer(const LocalBuffer&);
    LocalBuffer& operator=(const LocalBuffer&);
    T m_local[N];
    T* m_heap;
};

bool IsSeparator(int unit) { return unit == '\\' || unit == '/'; }

int LastSeparatorW(const wchar_t* text, int length)
{
    // Returns the index of the last '\\' or '/', or -1. Wide text needs no lead-byte handling.
    for (int i = length - 1; i >= 0; --i) {
        if (IsSeparator(text[i])) return i;
    }
    return -1;
}

// Walks forward so that the trail byte of a double-byte character is never taken for a separator.
int LastSeparatorA(const char* text, int length)
{
    int found = -1;
    for (int i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A lead byte followed by another byte consumes both, so a trail byte that equals '\\' is
        // skipped. A lead byte in the last position is examined alone.
        if (System::is_sjis_kanji(c) && i + 1 < length) {
            ++i;
            continue;
        }
        if (IsSeparator(c)) found = i;
    }
    return found;
}

int PrintA(char* buffer, size_t size, const char* format, va_list arguments)
{
    // When the output fills the buffer exactly, no NUL is written. That is why SafeFormat only
    // accepts printed < size.
    return _vsnprintf(buffer, size, format, arguments);
}

int PrintW(wchar_t* buffer, size_t size, const wchar_t* format, va_list arguments)
{
    return _vsnwprintf(buffer, size, format, arguments);
}

// Length the output would have, or -1 when it cannot be formatted at all.
int MeasureA(const char* format, va_list arguments) { return _vscprintf(format, arguments); }

int MeasureW(const wchar_t* format, va_list arguments) { return _vscwprintf(format, arguments); }

// The counted formatters give -1 on truncation and exactly `size` when the NUL did not fit.
// They also give -1 for output that cannot be made at all (a wide argument without a narrow
// form): no buffer would ever do, so that is measured before growing.
template <typename Char>
Char* SafeFormat(Char* buffer, unsigned size, const Char* format, va_list arguments, int* allocated, int* length,
                 int (*print)(Char*, size_t, const Char*, va_list), int (*measure)(const Char*, va_list))
{
    // Outputs are zeroed first, so callers see length 0 and no allocation on every failure path.
    if (allocated != nullptr) *allocated = 0;
    if (length != nullptr) *length = 0;
    if (format == nullptr) {
        if (buffer != nullptr && size != 0) buffer[0] = 0;
        return buffer;
    }
    int printed = -1;
    if (buffer != nullptr && size != 0) {
        va_list copy;
        // Each print and measure call gets its own va_copy, because a va_list is used up by the
        // call it is passed to.
        va_copy(copy, arguments);
        printed = print(buffer, size, format, copy);
        va_end(copy);
        if (printed >= 0 && static_cast<unsigned>(printed) < size) {
            if (length != nullptr) *length = printed;
            return buffer;
        }
    }
    va_list measured;
    va_copy(measured, arguments);
    const int needed = measure(format, measured);
    va_end(measured);
    if (needed < 0) return nullptr;
    // Size of the buffer tried last; with no caller's buffer the first heap try is 256 units.
    unsigned heapSize = (buffer != nullptr && size != 0) ? size : 128;
    bool tried = buffer != nullptr && size != 0;
    for (;;) {
        // A buffer past the measured length that still fails will not be helped by a larger one.
        if (heapSize > kMaxFormatUnits / 2 || (tried && heapSize > static_cast<unsigned>(needed))) return nullptr;
        heapSize *= 2;
        tried = true;
        // A heap result comes from new[], so when *allocated is 1 the caller must release it with
        // delete[].
        Char* heap = new (std::nothrow) Char[heapSize];
        if (heap == nullptr) return nullptr;
        va_list copy;
        va_copy(copy, arguments);
        printed = print(heap, heapSize, format, copy);
        va_end(copy);
        if (printed >= 0 && static_cast<unsigned>(printed) < heapSize) {
            if (allocated != nullptr) *allocated = 1;
            if (length != nullptr) *length = printed;
            return heap;
        }
        delete[] heap;
    }
}

template <typename Char>
__int64 StrToInt64(const Char* text)
{
    // Null or empty text gives -1. So does text whose first non-sign character is not a digit,
    // such as "+5", " 5" or "-".
    if (text == nullptr || text[0] == 0) return -1;
    unsigned __int64 value = 0;
    bool negative = false;
    bool digits = false;
    for (int i = 0; text[i] != 0; ++i) {
        const Char c = text[i];
        if (c >= '0' && c <= '9') {
            // Digits accumulate unsigned, so very long numbers wrap modulo 2^64 rather than
            // overflow. Parsing stops at the first non-digit, so "12ab" gives 12.
            value = value * 10 + static_cast<unsigned>(c - '0');
            digits = true;
        } else if (c == '-' && i == 0) {
            negative = true;
        } else {
            break;
        }
    }
    if (!digits) return -1;
    // Negation is done on the unsigned value before the cast, e.g. "-5" gives 0 - 5, read back as
    // -5.
    return static_cast<__int64>(negative ? 0 - value : value);
}

template <typename Char>
int HexDigit(Char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accumulates unsigned so that long inputs wrap instead of overflowing.
template <typename Char>
unsigned __int64 HexToInt(const Char* text, int start, int count)
{
    if (text == nullptr || start < 0 || count <= 0) return 0;
    // The prefix is scanned so that a start past the terminating NUL gives 0 instead of reading
    // beyond the text.
    for (int i = 0; i < start; ++i) {
        if (text[i] == 0) return 0;  // start lies beyond the text
    }
    unsigned __int64 value = 0;
    for (int i = 0; i < count; ++i) {
        const int digit = HexDigit(text[start + i]);
        // The NUL terminator is not a hex digit, so a count of kWholeText stops at the end of the
        // text.
        if (digit < 0) break;
        // Each digit shifts in four bits: "1A" gives 0x1 then 0x1A = 26. Past 16 digits the oldest
        // digits are shifted out.
        value = (value << 4) | static_cast<unsigned>(digit);
    }
    return value;
}

// A count large enough that the first non-hex character, at worst the NUL, ends the scan.
const int kWholeText = 0x7FFFFFFF;

template <typename Char>
size_t TextLength(const Char* text)
{
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

template <typename Char>
int StrIns(Char* buffer, const Char* text)
{
    if (buffer == nullptr) return 0;
    const size_t current = TextLength(buffer);
    if (text == nullptr) return static_cast<int>(current);
    const size_t added = TextLength(text);
    // Moves the existing text and its NUL right first; memmove allows the overlap. The buffer must
    // have room for both texts plus the NUL. "cd" with "ab" becomes "abcd" and returns 4.
    memmove(buffer + added, buffer, (current + 1) * sizeof(Char));
    memmove(buffer, text, added * sizeof(Char));
    return static_cast<int>(current + added);
}

template <typename Char>
const Char* RStrStr(const Char* begin, const Char* end, const Char* text)
{
    if (begin == nullptr || end == nullptr || text == nullptr || end < begin) return nullptr;
    const size_t length = TextLength(text);
    const size_t range = static_cast<size_t>(end - begin);
    if (length == 0 || length > range) return nullptr;
    // Offsets run from range - length down to 0, so the last match lying wholly inside [begin,
    // end) is found first. With range 5 and length 2 they are 3, 2, 1, 0.
    for (size_t offset = range - length + 1; offset-- > 0;) {
        if (memcmp(begin + offset, text, length * sizeof(Char)) == 0) return begin + offset;
    }
    return nullptr;
}

// Converts into `dest` (room for `destSize` bytes, NUL included); the byte count or 0.
int NarrowInto(const wchar_t* text, int count, char* dest, int destSize)
{
    // One byte is held back so the NUL always fits. A result of 0 leaves dest unterminated and the
    // reason in GetLastError.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, count, dest, destSize - 1, nullptr, nullptr);
    if (bytes > 0) dest[bytes] = 0;
    return bytes;
}

}  // namespace

// ---- conversions --------------------------------------------------------------------------

wchar_t* System::sjis_to_utf16(const char* text, const int& count, int* units)
{
    if (units != nullptr) *units = 0;
    if (text == nullptr || count <= 0 || count > kMaxConvertUnits) return nullptr;
    // Each input byte yields at most one UTF-16 unit, so count + 1 units always hold the result
    // and its NUL. The caller releases the block with delete[].
    wchar_t* block = new wchar_t[count + 1];
    const int converted = MultiByteToWideChar(CP_ACP, 0, text, count, block, count);
    if (converted <= 0) {
        delete[] block;
        return nullptr;
    }
    block[converted] = 0;
    if (units != nullptr) *units = converted;
    return block;
}

char* System::utf16_to_sjis(const wchar_t* text, const int& count, int* bytes)
{
    if (bytes != nullptr) *bytes = 0;
    if (text == nullptr || count <= 0 || count > kMaxConvertUnits) return nullptr;
    // Two bytes per unit is the first guess. The measured retry below handles code pages that need
    // more.
    int size = 2 * count + 1;
    char* block = new char[size];
    int converted = NarrowInto(text, count, block, size);
    if (converted <= 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        // Code pages with more than two bytes a character: measure, then convert again.
        delete[] block;
        block = nullptr;
        const int needed = WideCharToMultiByte(CP_ACP, 0, text, count, nullptr, 0, nullptr, nullptr);
        if (needed <= 0 || needed > kMaxConvertUnits) return nullptr;
        size = needed + 1;
        block = new char[size];
        converted = NarrowInto(text, count, block, size);
    }
    if (converted <= 0) {
        delete[] block;
        return nullptr;
    }
    if (bytes != nullptr) *bytes = converted;
    return block;
}

int System::sjis_to_utf16(const unsigned char* bytes, unsigned count, C_WString* out)
{
    if (bytes == nullptr || out == nullptr || count == 0 || count > static_cast<unsigned>(kMaxConvertUnits)) {
        return 0;
    }
    // 2 * count + 2 bytes is count + 1 wide units: one per input byte, plus one more.
    C_Memory memory(2 * count + 2);
    wchar_t* units = static_cast<wchar_t*>(memory.GetMemory());
    const int converted = MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(bytes), static_cast<int>(count),
                                              units, static_cast<int>(count));
    if (converted <= 0) return 0;
    // *out takes the text up to the first NUL unit; the count handed back is what it holds.
    *out = static_cast<const wchar_t*>(units);
    return out->Length();
}

C_WString System::sjis_to_utf16(const C_String& text)
{
    // The unique_ptr frees the block from the counted overload with delete[], which matches its
    // new[].
    std::unique_ptr<wchar_t[]> block(sjis_to_utf16(text.GetString(), text.Length(), nullptr));
    if (!block) return C_WString();
    return C_WString(static_cast<const wchar_t*>(block.get()));
}

C_String System::utf16_to_sjis(const C_WString& text)
{
    std::unique_ptr<char[]> block(utf16_to_sjis(text.GetString(), text.Length(), nullptr));
    if (!block) return C_String();
    return C_String(static_cast<const char*>(block.get()));
}

int System::write_sjis(const int& fd, const wchar_t* text, const unsigned& count)
{
    if (text == nullptr || count == 0 || count > static_cast<unsigned>(kMaxConvertUnits)) return 0;
    // Most text fits in the 260-byte local buffer without any heap use. Only a code page needing
    // more than two bytes per unit takes the measured path below.
    const unsigned size = 2 * count + 1;
    LocalBuffer<char, 260> local(size);
    int bytes = NarrowInto(text, static_cast<int>(count), local.Get(), static_cast<int>(size));
    // Returns _write's own result, so a partial or failed write shows through. Conversion failures
    // give 0.
    if (bytes > 0) return _write(fd, local.Get(), static_cast<unsigned>(bytes));
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return 0;
    std::unique_ptr<char[]> block(utf16_to_sjis(text, static_cast<int>(count), &bytes));
    if (!block) return 0;
    return _write(fd, block.get(), static_cast<unsigned>(bytes));
}

int System::read_sjis(const int& fd, wchar_t* buffer, unsigned& size)
{
    if (buffer == nullptr || size == 0 || size > static_cast<unsigned>(kMaxConvertUnits)) return 0;
    LocalBuffer<char, 520> raw(static_cast<size_t>(size) + 1);
    // At most size bytes are read. The LocalBuffer holds one extra byte beyond that.
    const int read = _read(fd, raw.Get(), size);
    if (read <= 0) return read;
    const int converted = MultiByteToWideChar(CP_ACP, 0, raw.Get(), read, buffer, static_cast<int>(size));
    // The NUL is written only when a unit is left over. The return value is the byte count read,
    // not the number of units converted.
    if (converted >= 0 && static_cast<unsigned>(converted) < size) buffer[converted] = 0;
    return read;
}

// Tests the Shift_JIS lead-byte ranges; is_sjis_kanji2 below tests trail-byte ranges.
int System::is_sjis_kanji(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) ? 1 : 0; }

int System::is_sjis_kanji2(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC) ? 1 : 0; }

// ---- paths --------------------------------------------------------------------------------

C_WString tarnel_GetLastNameW(const C_WString& path)
{
    const int separator = LastSeparatorW(path.GetString(), path.Length());
    // With no separator the whole path is the name: "a\\b" gives "b", "b" gives "b".
    if (separator < 0) return path;
    return path.SubString(separator + 1);
}

C_WString tarnel_GetLastName(const C_WString& path) { return tarnel_GetLastNameW(path); }

C_WString tarnel_GetLastPathW(const C_WString& path)
{
    const int separator = LastSeparatorW(path.GetString(), path.Length());
    // A separator at index 0, as in "\\x", or none at all gives an empty parent.
    if (separator <= 0) return C_WString();
    return path.SubString(0, separator - 1);
}

C_WString tarnel_GetLastPath(const C_WString& path) { return tarnel_GetLastPathW(path); }

C_String tarnel_GetLastNameA(const C_String& path)
{
    const int separator = LastSeparatorA(path.GetString(), path.Length());
    if (separator < 0) return path;
    return path.SubString(separator + 1);
}

C_String tarnel_GetLastPathA(const C_String& path)
{
    const int separator = LastSeparatorA(path.GetString(), path.Length());
    if (separator <= 0) return C_String();
    return path.SubString(0, separator - 1);
}

C_WString tarnel_GetCurrentDirectory()
{
    wchar_t local[260];
    // On success the call returns the length without the NUL. When the buffer is too small it
    // returns the size needed including the NUL, which is why a result below 260 means success.
    DWORD needed = GetCurrentDirectoryW(260, local);
    if (needed == 0) return C_WString();
    if (needed < 260) return C_WString(static_cast<const wchar_t*>(local));
    // The directory may change between the calls: retry until the reported size fits.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::unique_ptr<wchar_t[]> heap(new wchar_t[needed]);
        const DWORD got = GetCurrentDirectoryW(needed, heap.get());
        if (got == 0) return C_WString();
        if (got < needed) return C_WString(static_cast<const wchar_t*>(heap.get()));
        needed = got;
    }
    return C_WString();
}

int tarnel_CreateDirectory(const C_WString& path, int mode)
{
    (void)mode;
    const int length = path.Length();
    if (length == 0) return 0;
    if (CreateDirectoryW(path.GetString(), nullptr)) return 1;
    // An existing directory counts as failure, 0, not success.
    if (GetLastError() == ERROR_ALREADY_EXISTS) return 0;

    std::vector<wchar_t> copy(path.GetString(), path.GetString() + length + 1);
    std::vector<int> cuts;
    int end = length;
    for (;;) {
        int cut = end - 1;
        while (cut > 0 && !IsSeparator(copy[cut])) --cut;
        if (cut <= 0) return 0;
        copy[cut] = 0;
        cuts.push_back(cut);
        end = cut;
        if (CreateDirectoryW(&copy[0], nullptr)) break;
    }
    // Restores the shallowest cut first, so each call creates the next level down until the full
    // path is rebuilt.
    for (size_t i = cuts.size(); i-- > 0;) {
        copy[cuts[i]] = L'/';
        CreateDirectoryW(&copy[0], nullptr);
    }
    // Success only when the whole path now is a directory, not merely one of its parents.
    const DWORD attributes = GetFileAttributesW(path.GetString());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int tarnel_IsExistFile(const C_WString& path)
{
    if (path.Empty()) return 0;
    // Only a file that can be opened for reading counts; an existing file the process cannot read
    // gives 0.
    FILE* file = _wfopen(path.GetString(), L"rb");
    if (file == nullptr) return 0;
    fclose(file);
    return 1;
}

bool tarnel_IsFile(const C_WString& path)
{
    if (path.Empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.GetString());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// ---- formatting and parsing -----------------------------------------------------------------

char* tarnel_safe_vsnprintf_a(char* buffer, unsigned size, const char* format, va_list arguments, int* allocated,
                              int* length)
{
    return SafeFormat<char>(buffer, size, format, arguments, allocated, length, PrintA, MeasureA);
}

wchar_t* tarnel_safe_vsnprintf_w(wchar_t* buffer, unsigned size, const wchar_t* format, va_list arguments,
                                 int* allocated, int* length)
{
    return SafeFormat<wchar_t>(buffer, size, format, arguments, allocated, length, PrintW, MeasureW);
}

wchar_t* tarnel_safe_vsnprintf(wchar_t* buffer, unsigned size, const wchar_t* format, va_list arguments, int* allocated,
                               int* length)
{
    return SafeFormat<wchar_t>(buffer, size, format, arguments, allocated, length, PrintW, MeasureW);
}

__int64 tarnel_strtoint64_a(const char* text) { return StrToInt64(text); }
__int64 tarnel_strtoint64_w(const wchar_t* text) { return StrToInt64(text); }
__int64 tarnel_strtoint64(const wchar_t* text) { return StrToInt64(text); }

int tarnel_hextoint_a(const char* text, int start, int count)
{
    return static_cast<int>(static_cast<unsigned>(HexToInt(text, start, count)));
}
int tarnel_hextoint_w(const wchar_t* text, int start, int count)
{
    return static_cast<int>(static_cast<unsigned>(HexToInt(text, start, count)));
}
int tarnel_hextoint(const wchar_t* text, int start, int count) { return tarnel_hextoint_w(text, start, count); }
int tarnel_hextoint_a(const char* text) { return tarnel_hextoint_a(text, 0, kWholeText); }
int tarnel_hextoint_w(const wchar_t* text) { return tarnel_hextoint_w(text, 0, kWholeText); }
int tarnel_hextoint(const wchar_t* text) { return tarnel_hextoint_w(text, 0, kWholeText); }

__int64 tarnel_hextoint64_a(const char* text, int start, int count)
{
    return static_cast<__int64>(HexToInt(text, start, count));
}
__int64 tarnel_hextoint64_w(const wchar_t* text, int start, int count)
{
    return static_cast<__int64>(HexToInt(text, start, count));
}
__int64 tarnel_hextoint64(const wchar_t* text, int start, int count) { return tarnel_hextoint64_w(text, start, count); }
__int64 tarnel_hextoint64_a(const char* text) { return tarnel_hextoint64_a(text, 0, kWholeText); }
__int64 tarnel_hextoint64_w(const wchar_t* text) { return tarnel_hextoint64_w(text, 0, kWholeText); }
__int64 tarnel_hextoint64(const wchar_t* text) { return tarnel_hextoint64_w(text, 0, kWholeText); }

int tarnel_strins_a(char* buffer, const char* text) { return StrIns(buffer, text); }
int tarnel_strins_w(wchar_t* buffer, const wchar_t* text) { return StrIns(buffer, text); }
int tarnel_strins(wchar_t* buffer, const wchar_t* text) { return StrIns(buffer, text); }

const char* tarnel_rstrstr_a(const char* begin, const char* end, const char* text) { return RStrStr(begin, end, text); }

const wchar_t* tarnel_rstrstr_w(const wchar_t* begin, const wchar_t* end, const wchar_t* text)
{
    return RStrStr(begin, end, text);
}

// ---- processes and misc ---------------------------------------------------------------------

int tarnel_execl(const char* program, const char* arguments, int* started)
{
    // *started separates a failed launch from a child whose exit code happens to be -1.
    if (started != nullptr) *started = 0;
    if (program == nullptr) return -1;
    // The program and arguments are joined with one space and no quoting. CreateProcessA parses
    // the first token as the program and needs a writable command line, hence the non-const
    // buffer.
    std::string commandLine(program);
    if (arguments != nullptr && arguments[0] != 0) {
        commandLine += ' ';
        commandLine += arguments;
    }
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info;
    memset(&info, 0, sizeof(info));
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return -1;
    }
    S_ProcessInformation child;
    child.Take(info);
    if (started != nullptr) *started = 1;
    // Blocks without limit until the child exits.
    WaitForSingleObject(child.process.Get(), INFINITE);
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(child.process.Get(), &exitCode)) return -1;
    return static_cast<int>(exitCode);
}

void tarnel_sleep_millis(unsigned long milliseconds) { Sleep(milliseconds); }

int tarnel_IsLittleEndian()
{
    const unsigned short probe = 1;
    // On a little-endian machine the low byte of 1 is stored at the lowest address.
    return *reinterpret_cast<const unsigned char*>(&probe) == 1 ? 1 : 0;
}

}  // namespace common
}  // namespace tarnel
