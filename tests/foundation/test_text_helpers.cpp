// Tests of the narrow/wide conversions, path splitters, growing formatters, number parsers and
// process helpers of the foundation library.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>

#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "foundation/narrow_string.h"
#include "foundation/text_helpers.h"
#include "foundation/wide_string.h"
#include "tests/support/harness.h"

using tarnel::C_String;
using tarnel::C_WString;
using tarnel::common::System;
namespace tc = tarnel::common;

// The formatters take their heap buffers with the non-throwing array new; while a test watches,
// this replacement notes the largest block asked for.
namespace {
// Off except inside a watching test, so allocations by gtest and other tests are not recorded.
bool g_watchArrays = false;
// Largest size in bytes requested while watching; each watching test resets it to 0 first.
size_t g_largestArray = 0;
}  // namespace

// Replaces the global non-throwing array new for the whole test program: it records the size,
// forwards to the throwing form and turns any exception into nullptr, as the non-throwing form
// requires.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (g_watchArrays && size > g_largestArray) g_largestArray = size;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Conversions below expect the Japanese ANSI code page that the test runner sets up.
#define REQUIRE_CP932() \
    ASSERT_EQ(932u, GetACP()) << "these tests need the ANSI code page 932 (run them through ./dev test)"

// Builds a string of exactly count bytes, so embedded NUL bytes and anything after them take part
// in comparisons.
std::string Bytes(const char* text, int count) { return std::string(text, static_cast<size_t>(count)); }

struct ConversionCase {
    const wchar_t* wide;
    const char* narrow;  // Shift_JIS bytes
};

// Each entry pairs a wide text with its expected narrow bytes; both conversion directions are
// checked against the same table.
const ConversionCase kConversions[] = {
    {L"abc", "abc"},
    {L"停止", "\x92\xe2\x8e\x7e"},
    {L"ソ表", "\x83\x5c\x95\x5c"},  // trail bytes equal to '\'
    {L"C:\\ソフト\\a.exe", "C:\\\x83\x5c\x83\x74\x83\x67\\a.exe"},
    {L"ｱ", "\xb1"},  // half-width kana: one byte
};

TEST(TextHelpersConversion, PointerFormsRoundTrip)
{
    REQUIRE_CP932();
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(c.narrow);
        const int wideCount = static_cast<int>(wcslen(c.wide));
        const int narrowCount = static_cast<int>(strlen(c.narrow));

        // Seeded with -5 so that a count the call never wrote fails the check.
        int bytes = -5;
        std::unique_ptr<char[]> narrow(System::utf16_to_sjis(c.wide, wideCount, &bytes));
        ASSERT_TRUE(narrow);
        EXPECT_EQ(narrowCount, bytes);
        EXPECT_EQ(std::string(c.narrow), Bytes(narrow.get(), bytes));
        // The block is NUL-terminated just after the counted bytes.
        EXPECT_EQ(0, narrow[bytes]);

        int units = -5;
        std::unique_ptr<wchar_t[]> wide(System::sjis_to_utf16(c.narrow, narrowCount, &units));
        ASSERT_TRUE(wide);
        EXPECT_EQ(wideCount, units);
        // The wide block is compared up to its first NUL, so it must be terminated as well.
        EXPECT_EQ(std::wstring(c.wide), std::wstring(wide.get()));
    }
}

TEST(TextHelpersConversion, StringFormsRoundTrip)
{
    REQUIRE_CP932();
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(c.narrow);
        const C_String narrow = System::utf16_to_sjis(C_WString(c.wide));
        EXPECT_EQ(std::string(c.narrow), Bytes(narrow.GetString(), narrow.Length()));
        const C_WString wide = System::sjis_to_utf16(C_String(c.narrow));
        EXPECT_EQ(std::wstring(c.wide), std::wstring(wide.GetString()));

        C_WString out(L"old");
        // This form writes into an existing C_WString and returns the unit count; "old" is there
        // to show the previous content is replaced, not appended to.
        const int units = System::sjis_to_utf16(reinterpret_cast<const unsigned char*>(c.narrow),
                                                static_cast<unsigned>(strlen(c.narrow)), &out);
        EXPECT_EQ(static_cast<int>(wcslen(c.wide)), units);
        EXPECT_EQ(std::wstring(c.wide), std::wstring(out.GetString()));
    }
}

TEST(TextHelpersConversion, NothingToConvertGivesNoBlock)
{
    int units = -5;
    // A zero length gives no block and sets the count to 0.
    EXPECT_EQ(nullptr, System::sjis_to_utf16("abc", 0, &units));
    EXPECT_EQ(0, units);
    // A null source gives no block even with a non-zero length, and a null count pointer is
    // accepted.
    EXPECT_EQ(nullptr, System::sjis_to_utf16(nullptr, 3, nullptr));
    int bytes = -5;
    EXPECT_EQ(nullptr, System::utf16_to_sjis(L"abc", 0, &bytes));
    EXPECT_EQ(0, bytes);
    EXPECT_EQ(nullptr, System::utf16_to_sjis(nullptr, 3, nullptr));

    C_WString out(L"kept");
    // With no input bytes the target keeps its old content and the result is 0.
    EXPECT_EQ(0, System::sjis_to_utf16(reinterpret_cast<const unsigned char*>("abc"), 0u, &out));
    EXPECT_EQ(std::wstring(L"kept"), out.GetString());
    EXPECT_TRUE(System::sjis_to_utf16(C_String()).Empty());
    EXPECT_TRUE(System::utf16_to_sjis(C_WString()).Empty());
}

// The count handed back is the length of the text put into *out: a NUL byte in the input ends both.
TEST(TextHelpersConversion, StringOutCountAgreesWithTheText)
{
    REQUIRE_CP932();
    struct Case {
        std::string bytes;
        int result;
        std::wstring text;
    };
    // Each case is input bytes with a NUL inside, the expected return and the expected text; the
    // first stops after "ab", giving 2 and L"ab".
    const Case cases[] = {
        {std::string("ab\0cd", 5), 2, L"ab"},
        {std::string("\x92\xe2\0\x8e\x7e", 5), 1, L"停"},
        {std::string("abc\0", 4), 3, L"abc"},
        {std::string("\0abc", 4), 0, L""},
        {std::string("\x92\xe2\x8e\x7e", 4), 2, L"停止"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.size());
        C_WString out(L"old");
        const int result = System::sjis_to_utf16(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                                 static_cast<unsigned>(c.bytes.size()), &out);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.text, std::wstring(out.GetString()));
        // Ties the returned count to the stored length, so a count of all 5 input bytes could not
        // pass.
        EXPECT_EQ(out.Length(), result);
    }
}

TEST(TextHelpersConversion, PartialCountConvertsOnlyThatPrefix)
{
    REQUIRE_CP932();
    int units = 0;
    // Only the first 2 of the 4 bytes are handed over, so exactly one character comes out.
    std::unique_ptr<wchar_t[]> wide(System::sjis_to_utf16("\x92\xe2\x8e\x7e", 2, &units));
    ASSERT_TRUE(wide);
    EXPECT_EQ(1, units);
    EXPECT_EQ(std::wstring(L"停"), std::wstring(wide.get()));
}

// Returns the narrow form, or an empty string when the conversion gives no block, as it does for
// empty input.
std::string Narrow(const std::wstring& text)
{
    std::unique_ptr<char[]> block(System::utf16_to_sjis(text.c_str(), static_cast<int>(text.size()), nullptr));
    return block ? std::string(block.get()) : std::string();
}

// A pipe between two runtime-library descriptors.
class DescriptorPipe {
public:
    // A 64 KiB pipe in binary mode, so no newline translation changes byte counts; ok_ records
    // whether both descriptors were opened.
    DescriptorPipe() { ok_ = _pipe(fds_, 1 << 16, _O_BINARY) == 0; }
    ~DescriptorPipe()
    {
        // Closes only after a successful _pipe; otherwise both descriptors are still -1.
        if (ok_) {
            _close(fds_[0]);
            _close(fds_[1]);
        }
    }
    bool Ok() const { return ok_; }
    int Read() const { return fds_[0]; }
    int Write() const { return fds_[1]; }

private:
    int fds_[2] = {-1, -1};
    bool ok_ = false;
};

std::wstring Repeat(const std::wstring& piece, int times)
{
    std::wstring text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(TextHelpersConversion, WriteAndReadThroughDescriptors)
{
    REQUIRE_CP932();
    // Short texts use the local buffers, long ones (over 260 and 520 bytes) the heap buffers.
    const std::wstring texts[] = {L"停止abc", Repeat(L"停止ab", 100)};
    for (const std::wstring& text : texts) {
        SCOPED_TRACE(text.size());
        DescriptorPipe pipe;
        ASSERT_TRUE(pipe.Ok());
        const std::string expected = Narrow(text);
        const int written = System::write_sjis(pipe.Write(), text.c_str(), static_cast<unsigned>(text.size()));
        // write_sjis returns the number of narrow bytes written, not wide units.
        ASSERT_EQ(static_cast<int>(expected.size()), written);

        // The 8 extra units are prefilled with '#': the wstring built from the buffer stops at the
        // first NUL, so a missing terminator would drag '#' characters into the comparison.
        std::vector<wchar_t> buffer(expected.size() + 8, L'#');
        unsigned size = static_cast<unsigned>(expected.size());
        // The request is the narrow byte count just written, and the return is checked against
        // that same count.
        const int read = System::read_sjis(pipe.Read(), &buffer[0], size);
        EXPECT_EQ(written, read);
        EXPECT_EQ(text, std::wstring(&buffer[0]));
    }
}

TEST(TextHelpersCharacterClass, ShiftJisLeadAndTrailBytes)
{
    struct Case {
        unsigned char byte;
        int lead;
        int trail;
    };
    // Each case is {byte, lead result, trail result}; the bytes sit on both sides of every range
    // edge, such as 0x3F/0x40 and 0x7E/0x7F/0x80 for trail bytes and 0x80/0x81, 0x9F/0xA0,
    // 0xDF/0xE0 and 0xFC/0xFD for lead bytes.
    const Case cases[] = {
        {0x3F, 0, 0}, {0x40, 0, 1}, {0x5C, 0, 1}, {0x7E, 0, 1}, {0x7F, 0, 0}, {0x80, 0, 1}, {0x81, 1, 1}, {0x9F, 1, 1},
        {0xA0, 0, 1}, {0xDF, 0, 1}, {0xE0, 1, 1}, {0xFC, 1, 1}, {0xFD, 0, 0}, {0xFF, 0, 0}, {0x00, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(c.lead, System::is_sjis_kanji(c.byte));
        EXPECT_EQ(c.trail, System::is_sjis_kanji2(c.byte));
    }
}

TEST(TextHelpersPath, WideNameAndPath)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
        const wchar_t* parent;
    };
    // Both '\\' and '/' separate, the text is split at the last one, and that separator belongs to
    // neither part: L"a\\b/c" gives L"c" and L"a\\b".
    const Case cases[] = {
        {L"C:\\dir\\tool.exe", L"tool.exe", L"C:\\dir"},
        {L"tool.exe", L"tool.exe", L""},
        {L"C:\\dir\\", L"", L"C:\\dir"},
        {L"C:/dir/sub\\x.exe", L"x.exe", L"C:/dir/sub"},
        {L"a\\b/c", L"c", L"a\\b"},
        {L"\\tool.exe", L"tool.exe", L""},  // separator at the first unit: no parent
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::ToUtf8(c.path));
        EXPECT_EQ(std::wstring(c.name), tc::tarnel_GetLastName(C_WString(c.path)).GetString());
        // The plain and W forms take the same C_WString and must agree on every case.
        EXPECT_EQ(std::wstring(c.name), tc::tarnel_GetLastNameW(C_WString(c.path)).GetString());
        EXPECT_EQ(std::wstring(c.parent), tc::tarnel_GetLastPath(C_WString(c.path)).GetString());
        EXPECT_EQ(std::wstring(c.parent), tc::tarnel_GetLastPathW(C_WString(c.path)).GetString());
    }
}

TEST(TextHelpersPath, NarrowFormsStepOverDoubleByteCharacters)
{
    struct Case {
        const char* path;
        const char* name;
        const char* parent;
    };
    // The narrow forms must step over two-byte characters, because a trail byte can equal '\\':
    // "C:\\dir\\\x83\x5c" must split at the second backslash and keep the two-byte name whole.
    const Case cases[] = {
        {"C:\\dir\\tool.exe", "tool.exe", "C:\\dir"},
        {"\x83\x5c\x95\x5c.exe", "\x83\x5c\x95\x5c.exe", ""},  // ソ表.exe: no separator at all
        {"C:\\\x83\x5c\\a.exe", "a.exe", "C:\\\x83\x5c"},      // C:\ソ\a.exe
        {"C:\\dir\\\x83\x5c", "\x83\x5c", "C:\\dir"},          // name ends with a trail 0x5C
        {"C:/\x95\x5c/x", "x", "C:/\x95\x5c"},
        {"C:\\dir\\", "", "C:\\dir"},
        {"a\\\x83", "\x83", "a"},  // lone lead byte at the end
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const C_String name = tc::tarnel_GetLastNameA(C_String(c.path));
        const C_String parent = tc::tarnel_GetLastPathA(C_String(c.path));
        // Compared using Length, so bytes hidden behind an early NUL would still count.
        EXPECT_EQ(std::string(c.name), Bytes(name.GetString(), name.Length()));
        EXPECT_EQ(std::string(c.parent), Bytes(parent.GetString(), parent.Length()));
    }
}

// A scratch directory under the temporary directory, removed with everything below it.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const wchar_t* tag)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // The tag and the process ID keep separate tests and separate runs from sharing a
        // directory; a leftover from an earlier run is removed before the directory is made.
        root_ = std::wstring(temp) + L"text_helpers_" + tag + L"_" + std::to_wstring(GetCurrentProcessId());
        Remove(root_);
        CreateDirectoryW(root_.c_str(), nullptr);
    }
    ~ScratchDirectory() { Remove(root_); }
    const std::wstring& Root() const { return root_; }

private:
    // Depth-first: deletes files and empties subdirectories before removing the directory itself,
    // which only succeeds once it is empty; "." and ".." are skipped so it never recurses into
    // itself or its parent.
    static void Remove(const std::wstring& path)
    {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring child = path + L"\\" + name;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    Remove(child);
                } else {
                    DeleteFileW(child.c_str());
                }
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        RemoveDirectoryW(path.c_str());
    }
    std::wstring root_;
};

bool IsDirectory(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has the directory bit set, so a missing path must be excluded before
    // the bit is tested.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void MakeFile(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // An ASSERT in a void helper only returns from the helper; the calling test carries on.
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
}

TEST(TextHelpersDirectory, CreatesMissingParentsOnce)
{
    ScratchDirectory scratch(L"mkdir");
    ASSERT_TRUE(IsDirectory(scratch.Root()));
    const std::wstring deep = scratch.Root() + L"\\one\\two\\three";
    // Returns 1 after making every missing level of one, two and three in turn.
    EXPECT_EQ(1, tc::tarnel_CreateDirectory(C_WString(deep.c_str()), 0));
    EXPECT_TRUE(IsDirectory(scratch.Root() + L"\\one"));
    EXPECT_TRUE(IsDirectory(scratch.Root() + L"\\one\\two"));
    EXPECT_TRUE(IsDirectory(deep));
    // Everything already exists, so a second call reports 0.
    EXPECT_EQ(0, tc::tarnel_CreateDirectory(C_WString(deep.c_str()), 0));

    const std::wstring slashes = scratch.Root() + L"/four/five";
    // Forward slashes work as separators too; the result is checked with backslashes.
    EXPECT_EQ(1, tc::tarnel_CreateDirectory(C_WString(slashes.c_str()), 0));
    EXPECT_TRUE(IsDirectory(scratch.Root() + L"\\four\\five"));
}

TEST(TextHelpersDirectory, FailsWithoutCreatingAnything)
{
    ScratchDirectory scratch(L"mkdirfail");
    EXPECT_EQ(0, tc::tarnel_CreateDirectory(C_WString(L""), 0));

    // A file in the way: no parent can be made below it.
    const std::wstring file = scratch.Root() + L"\\file.txt";
    MakeFile(file);
    // The first level below a file cannot be made, so nothing appears and 0 is returned.
    EXPECT_EQ(0, tc::tarnel_CreateDirectory(C_WString((file + L"\\sub\\deeper").c_str()), 0));
    EXPECT_FALSE(IsDirectory(file + L"\\sub"));

    // A parent is made but the last name cannot be: a failure, not a success.
    const std::wstring bad = scratch.Root() + L"\\made\\bad|name";
    // '|' is not allowed in Windows file names, so the last level fails after "made" was created;
    // the result is 0 and "made" stays.
    EXPECT_EQ(0, tc::tarnel_CreateDirectory(C_WString(bad.c_str()), 0));
    EXPECT_TRUE(IsDirectory(scratch.Root() + L"\\made"));
}

TEST(TextHelpersDirectory, CurrentDirectoryAndFileExistence)
{
    ScratchDirectory scratch(L"cwd");
    wchar_t saved[MAX_PATH];
    ASSERT_NE(0u, GetCurrentDirectoryW(MAX_PATH, saved));
    // The current directory is process-wide, so it is put back right after the read below.
    ASSERT_TRUE(SetCurrentDirectoryW(scratch.Root().c_str()));
    wchar_t expected[MAX_PATH];
    // Compared against the system's own reading rather than Root(), so only the helper's copying
    // of it is tested.
    GetCurrentDirectoryW(MAX_PATH, expected);
    const C_WString current = tc::tarnel_GetCurrentDirectory();
    SetCurrentDirectoryW(saved);
    EXPECT_EQ(std::wstring(expected), current.GetString());
    EXPECT_NE(std::wstring::npos, std::wstring(current.GetString()).find(L"text_helpers_cwd_"));

    const std::wstring file = scratch.Root() + L"\\present.bin";
    MakeFile(file);
    EXPECT_EQ(1, tc::tarnel_IsExistFile(C_WString(file.c_str())));
    EXPECT_EQ(0, tc::tarnel_IsExistFile(C_WString((scratch.Root() + L"\\absent.bin").c_str())));
    EXPECT_EQ(0, tc::tarnel_IsExistFile(C_WString(L"")));
    // A file by its attributes: a folder, a missing name and an empty text are none.
    EXPECT_TRUE(tc::tarnel_IsFile(C_WString(file.c_str())));
    EXPECT_FALSE(tc::tarnel_IsFile(C_WString(scratch.Root().c_str())));
    EXPECT_FALSE(tc::tarnel_IsFile(C_WString((scratch.Root() + L"\\absent.bin").c_str())));
    EXPECT_FALSE(tc::tarnel_IsFile(C_WString(L"")));
}

char* FormatA(char* buffer, unsigned size, int* allocated, int* length, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The va_list forms need a started list, so each wrapper starts it here and ends it after the
    // call.
    char* result = tc::tarnel_safe_vsnprintf_a(buffer, size, format, arguments, allocated, length);
    va_end(arguments);
    return result;
}

wchar_t* FormatW(wchar_t* buffer, unsigned size, int* allocated, int* length, const wchar_t* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    wchar_t* result = tc::tarnel_safe_vsnprintf_w(buffer, size, format, arguments, allocated, length);
    va_end(arguments);
    return result;
}

TEST(TextHelpersFormat, NarrowOutputGrowsIntoTheHeapOnlyWhenNeeded)
{
    struct Case {
        int outputLength;
        int allocated;
    };
    // 15 characters fit a 16-byte buffer; 16 leave no room for the NUL; 40 need 64 bytes.
    const Case cases[] = {{0, 0}, {15, 0}, {16, 1}, {40, 1}, {3000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outputLength);
        const std::string text(static_cast<size_t>(c.outputLength), 'x');
        char buffer[16];
        int allocated = -1;
        int length = -1;
        char* result = FormatA(buffer, sizeof(buffer), &allocated, &length, "%s", text.c_str());
        ASSERT_NE(nullptr, result);
        EXPECT_EQ(c.allocated, allocated);
        // Without an allocation the result is the caller's own buffer; a heap result belongs to
        // the caller, who frees it with delete[].
        EXPECT_EQ(c.allocated == 0, result == buffer);
        EXPECT_EQ(c.outputLength, length);
        EXPECT_EQ(text, std::string(result));
        if (allocated) delete[] result;
    }
}

TEST(TextHelpersFormat, WideOutputGrowsIntoTheHeapOnlyWhenNeeded)
{
    const int lengths[] = {5, 15, 16, 40, 3000};
    for (int n : lengths) {
        SCOPED_TRACE(n);
        const std::wstring text(static_cast<size_t>(n), L'y');
        wchar_t buffer[16];
        int allocated = -1;
        int length = -1;
        wchar_t* result = FormatW(buffer, 16, &allocated, &length, L"%s|%d", text.c_str(), 7);
        ASSERT_NE(nullptr, result);
        // The output is n + 2 units ("|7"), so with 16 units n = 5 fits (7) while n = 15 (17)
        // needs the heap.
        EXPECT_EQ(n + 2 >= 16 ? 1 : 0, allocated);
        EXPECT_EQ(n + 2, length);
        EXPECT_EQ(text + L"|7", std::wstring(result));
        if (allocated) delete[] result;
    }
}

TEST(TextHelpersFormat, ArgumentsSurviveEveryRetry)
{
    // Each retry prints the same arguments again, so a consumed argument list would show here.
    const std::string filler(100, 'f');
    char buffer[8];
    int allocated = 0;
    int length = 0;
    // The output is 100 + 7 = 107 bytes against an 8-byte buffer, so it is printed several times
    // before it fits; every try must see the same three arguments.
    char* result = FormatA(buffer, sizeof(buffer), &allocated, &length, "%s-%d-%s", filler.c_str(), 42, "end");
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(filler + "-42-end", std::string(result));
    EXPECT_EQ(1, allocated);
    delete[] result;
}

// A wide argument without a narrow form (a lone surrogate) cannot be formatted at all: the
// formatters give up at once instead of doubling a heap buffer towards its limit.
TEST(TextHelpersFormat, UnformattableOutputGivesNullWithoutGrowing)
{
    struct Case {
        const char* name;
        unsigned size;  // 0: no caller's buffer
    } cases[] = {{"caller's buffer", 16}, {"no caller's buffer", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[16];
        int allocated = -1;
        int length = -1;
        g_largestArray = 0;
        g_watchArrays = true;
        // A 0 size goes with a null buffer; "%ls" turns the wide argument into narrow text, which
        // fails for this argument.
        char* result = FormatA(c.size ? buffer : nullptr, c.size, &allocated, &length, "a%lsb", L"\xD800");
        g_watchArrays = false;
        EXPECT_EQ(nullptr, result);
        EXPECT_EQ(0, allocated);
        EXPECT_EQ(0, length);
        // A buffer that kept doubling would reach large requests; staying under 4096 bytes shows
        // the formatter stopped early.
        EXPECT_LT(g_largestArray, 4096u);
        if (result && allocated) delete[] result;
    }
    // The same formatter still grows for output that only needs room.
    char buffer[16];
    int allocated = 0;
    g_largestArray = 0;
    g_watchArrays = true;
    // A null length pointer is accepted; 40 characters plus the NUL need 41 bytes, reached by 16 →
    // 32 → 64.
    char* grown = FormatA(buffer, sizeof buffer, &allocated, nullptr, "%s", std::string(40, 'g').c_str());
    g_watchArrays = false;
    ASSERT_NE(nullptr, grown);
    EXPECT_EQ(1, allocated);
    EXPECT_EQ(64u, g_largestArray);  // 16 doubled twice
    EXPECT_EQ(std::string(40, 'g'), std::string(grown));
    delete[] grown;
}

// Without a caller's buffer every output goes to the heap, short ones included.
TEST(TextHelpersFormat, NoCallersBufferFormatsIntoTheHeap)
{
    struct Case {
        bool nullBuffer;
        int outputLength;
    };
    // Each case is a null buffer or a real 4-element buffer given with size 0, and an output
    // length; lengths 0 and 1 show that even empty output comes back as a heap block.
    const Case cases[] = {{true, 0},  {true, 1},  {true, 126},  {true, 127}, {true, 300},
                          {false, 0}, {false, 5}, {false, 126}, {false, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nullBuffer ? "null buffer, " : "size 0, ") + std::to_string(c.outputLength));
        char narrowBuffer[4];
        wchar_t wideBuffer[4];
        int allocated = -1;
        int length = -1;
        const std::string text(static_cast<size_t>(c.outputLength), 'n');
        char* narrow = FormatA(c.nullBuffer ? nullptr : narrowBuffer, 0, &allocated, &length, "%s", text.c_str());
        ASSERT_NE(nullptr, narrow);
        EXPECT_EQ(1, allocated);
        EXPECT_EQ(c.outputLength, length);
        EXPECT_EQ(text, std::string(narrow));
        delete[] narrow;

        allocated = -1;
        length = -1;
        const std::wstring wideText(static_cast<size_t>(c.outputLength), L'w');
        wchar_t* wide = FormatW(c.nullBuffer ? nullptr : wideBuffer, 0, &allocated, &length, L"%s", wideText.c_str());
        ASSERT_NE(nullptr, wide);
        EXPECT_EQ(1, allocated);
        EXPECT_EQ(c.outputLength, length);
        EXPECT_EQ(wideText, std::wstring(wide));
        delete[] wide;
    }
}

TEST(TextHelpersNumber, StrToInt64)
{
    struct Case {
        const char* text;
        long long value;
    };
    // An optional leading '-' and then digits up to the first non-digit: "12a" gives 12, while
    // "+5", " 5", "-", "--1" and "" have no digits where they are needed and give -1.
    const Case cases[] = {
        {"-42", -42},
        {"12a", 12},
        {"+5", -1},
        {"abc", -1},
        {"1-2", 1},
        {"", -1},
        {"-", -1},
        {" 5", -1},
        {"-0", 0},
        {"007", 7},
        {"9223372036854775807", 9223372036854775807LL},
        {"--1", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value, tc::tarnel_strtoint64_a(c.text));
        // Widening byte by byte is enough here because every text is ASCII.
        const std::wstring wide(c.text, c.text + strlen(c.text));
        EXPECT_EQ(c.value, tc::tarnel_strtoint64_w(wide.c_str()));
        // The unsuffixed form takes wide text and must match the _w form.
        EXPECT_EQ(c.value, tc::tarnel_strtoint64(wide.c_str()));
    }
    EXPECT_EQ(-1, tc::tarnel_strtoint64_a(nullptr));
}

TEST(TextHelpersNumber, HexToInt)
{
    struct Case {
        const char* text;
        int start;
        int count;  // -1: the whole-text form
        int value32;
        long long value64;
    };
    // Each case is {text, start, count, 32-bit result, 64-bit result}; parsing stops at the first
    // non-hex character, so "1g2" gives 1. A count of -1 uses the whole-text forms; otherwise
    // count characters are read from start, stopping at the end of the text: "12345" from 1 for 2
    // gives 0x23, from 3 for 10 gives 0x45. Nine digits overflow 32 bits, which keep only the low
    // bits, 0x23456789.
    const Case cases[] = {
        {"fF", 0, -1, 255, 255},
        {"1g2", 0, -1, 1, 1},
        {"", 0, -1, 0, 0},
        {"xyz", 0, -1, 0, 0},
        {"12345", 1, 2, 0x23, 0x23},
        {"12345", 3, 10, 0x45, 0x45},
        {"12345", 5, 3, 0, 0},
        {"12345", 9, 3, 0, 0},  // start beyond the text
        {"12345", -1, 3, 0, 0},
        {"12345", 0, 0, 0, 0},
        {"FFFFFFFF", 0, -1, -1, 0xFFFFFFFFLL},
        {"123456789", 0, -1, 0x23456789, 0x123456789LL},  // 32 bits wrap
        {"ffffffffffffffff", 0, -1, -1, -1},
        {"aBcDeF01", 0, -1, static_cast<int>(0xABCDEF01u), 0xABCDEF01LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " start " + std::to_string(c.start));
        const std::wstring wide(c.text, c.text + strlen(c.text));
        if (c.count < 0) {
            EXPECT_EQ(c.value32, tc::tarnel_hextoint_a(c.text));
            EXPECT_EQ(c.value32, tc::tarnel_hextoint_w(wide.c_str()));
            EXPECT_EQ(c.value32, tc::tarnel_hextoint(wide.c_str()));
            EXPECT_EQ(c.value64, tc::tarnel_hextoint64_a(c.text));
            EXPECT_EQ(c.value64, tc::tarnel_hextoint64_w(wide.c_str()));
            EXPECT_EQ(c.value64, tc::tarnel_hextoint64(wide.c_str()));
        } else {
            EXPECT_EQ(c.value32, tc::tarnel_hextoint_a(c.text, c.start, c.count));
            EXPECT_EQ(c.value32, tc::tarnel_hextoint_w(wide.c_str(), c.start, c.count));
            EXPECT_EQ(c.value32, tc::tarnel_hextoint(wide.c_str(), c.start, c.count));
            EXPECT_EQ(c.value64, tc::tarnel_hextoint64_a(c.text, c.start, c.count));
            EXPECT_EQ(c.value64, tc::tarnel_hextoint64_w(wide.c_str(), c.start, c.count));
            EXPECT_EQ(c.value64, tc::tarnel_hextoint64(wide.c_str(), c.start, c.count));
        }
    }
    // A null text gives 0 in both the whole-text and the ranged forms.
    EXPECT_EQ(0, tc::tarnel_hextoint_a(nullptr));
    EXPECT_EQ(0, tc::tarnel_hextoint64_w(nullptr, 0, 4));
}

TEST(TextHelpersBuffer, StrInsPrepends)
{
    struct Case {
        const char* buffer;
        const char* text;
        const char* result;
    };
    // Each case is {buffer content, text put before it, expected result}; the return is the new
    // length.
    const Case cases[] = {
        {"world", "hello ", "hello world"},
        {"", "abc", "abc"},
        {"abc", "", "abc"},
        {"x", "a longer prefix than the content ", "a longer prefix than the content x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        // 64 elements hold the longest result, 34 characters plus the NUL.
        char narrow[64];
        strcpy(narrow, c.buffer);
        EXPECT_EQ(static_cast<int>(strlen(c.result)), tc::tarnel_strins_a(narrow, c.text));
        EXPECT_STREQ(c.result, narrow);

        std::wstring wb(c.buffer, c.buffer + strlen(c.buffer));
        std::wstring wt(c.text, c.text + strlen(c.text));
        wchar_t wide[64];
        wcscpy(wide, wb.c_str());
        EXPECT_EQ(static_cast<int>(strlen(c.result)), tc::tarnel_strins_w(wide, wt.c_str()));
        EXPECT_EQ(std::wstring(c.result, c.result + strlen(c.result)), std::wstring(wide));
        // Reset because the _w call already changed the buffer; only the return of this form is
        // checked.
        wcscpy(wide, wb.c_str());
        EXPECT_EQ(static_cast<int>(strlen(c.result)), tc::tarnel_strins(wide, wt.c_str()));
    }
}

TEST(TextHelpersBuffer, RStrStrFindsTheRightmostCompleteMatch)
{
    const char* text = "abcabcab";
    struct Case {
        int begin;
        int end;
        const char* needle;
        int found;  // offset from text, -1 for null
    };
    // begin and end are offsets into "abcabcab"; found is the start of the rightmost match lying
    // wholly inside [begin, end): with end 7, "ab" at 6 would need index 7, so 3 is found.
    const Case cases[] = {
        {0, 8, "abc", 3},  {0, 8, "ab", 6},  {0, 7, "ab", 3},  // the match at 6 would run past the end
        {0, 5, "abc", 0},                                      // a match starting exactly at begin
        {1, 5, "abc", -1}, {3, 6, "abc", 3}, {0, 8, "zz", -1}, {0, 2, "abc", -1},  // longer than the range
        {4, 2, "a", -1},                                                           // end before begin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.begin) + ".." + std::to_string(c.end) + " " + c.needle);
        const char* result = tc::tarnel_rstrstr_a(text + c.begin, text + c.end, c.needle);
        EXPECT_EQ(c.found < 0 ? nullptr : text + c.found, result);
        const wchar_t* wtext = L"abcabcab";
        const std::wstring needle(c.needle, c.needle + strlen(c.needle));
        const wchar_t* wresult = tc::tarnel_rstrstr_w(wtext + c.begin, wtext + c.end, needle.c_str());
        EXPECT_EQ(c.found < 0 ? nullptr : wtext + c.found, wresult);
    }
    // A null begin or a null end gives nullptr.
    EXPECT_EQ(nullptr, tc::tarnel_rstrstr_a(nullptr, text + 3, "a"));
    EXPECT_EQ(nullptr, tc::tarnel_rstrstr_a(text, nullptr, "a"));
}

TEST(TextHelpersProcess, ExeclWaitsAndGivesTheExitCode)
{
    // The quoted path is converted to narrow text for the narrow process call.
    const std::string target = Narrow(testsupport::Quote(testsupport::BinPath(L"vakto_target.exe")));
    ASSERT_FALSE(target.empty());
    struct Case {
        const char* arguments;
        int exitCode;
    };
    // Each case is the arguments for the target program and the exit code it must end with; -3
    // checks that a negative code comes back unchanged.
    const Case cases[] = {{"--print-bytes 0 --exit 7", 7}, {"--print-bytes 0", 0}, {"--print-bytes 0 --exit -3", -3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        int started = -1;
        // The call waits for the child to end and returns its exit code; started is set to 1 once
        // the child was launched.
        EXPECT_EQ(c.exitCode, tc::tarnel_execl(target.c_str(), c.arguments, &started));
        EXPECT_EQ(1, started);
    }

    int started = -1;
    EXPECT_EQ(-1, tc::tarnel_execl("Z:\\no\\such\\program_text_helpers.exe", "", &started));
    // started 0 tells this launch failure apart from a child that exits with -1.
    EXPECT_EQ(0, started);
    started = -1;
    EXPECT_EQ(-1, tc::tarnel_execl(nullptr, "x", &started));
    EXPECT_EQ(0, started);
}

// Windows runs little-endian, so the helper must report 1.
TEST(TextHelpersProcess, LittleEndianHost) { EXPECT_EQ(1, tc::tarnel_IsLittleEndian()); }

}  // namespace
