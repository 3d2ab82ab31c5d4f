// Tests of the trace log: file format byte for byte, dump rows, open/close rules, lock directory,
// and two processes writing one file in lock mode.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdlib.h>
#include <time.h>

#include <fstream>
#include <string>
#include <vector>

#include "foundation/trace.h"
#include "foundation/wide_string.h"
#include "tests/support/harness.h"

using tarnel::C_Trace;
using tarnel::C_WString;

namespace {

// Any readable attributes count, so a directory such as the lock counts as existing just as a file
// does.
bool Exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Opens with both read and write sharing so that it can read a trace file another object still
// holds open for writing. A file that cannot be opened reads as an empty string, the same as an
// empty file.
std::string ReadBytes(const wchar_t* path)
{
    std::string bytes;
    HANDLE file =
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

// The file as UTF-16 LE lines, each checked to end with a single U+000A.
std::vector<std::wstring> ReadLines(const wchar_t* path)
{
    // Byte pairs are joined low byte first into UTF-16 units. A trailing odd byte is flagged and
    // then dropped by the loop bound.
    std::string bytes = ReadBytes(path);
    EXPECT_EQ(0u, bytes.size() % 2) << "odd byte count";
    std::wstring text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    std::vector<std::wstring> lines;
    if (text.empty()) return lines;
    EXPECT_EQ(L'\n', text.back()) << "last line without its line end";
    size_t start = 0;
    // Only the text before each U+000A is pushed, so the empty piece after the final line end
    // never becomes a line.
    for (size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    // A CR anywhere in a line would mean the writer used CR LF line ends, which the format does
    // not allow.
    for (const std::wstring& line : lines) EXPECT_EQ(std::wstring::npos, line.find(L'\r'));
    return lines;
}

// Renders the prefix for an instant in this process's zone through the trace's own formatter, so
// expectations match what the writer produces for that second.
std::wstring LocalPrefix(__time64_t when)
{
    struct tm local;
    _localtime64_s(&local, &when);
    return C_Trace::FormatTimePrefix(local).GetString();
}

// The text of a line after its time prefix, which is checked for its shape.
std::wstring Body(const std::wstring& line)
{
    // "[yyyy/mm/dd hh:mm:ss] "
    if (line.size() < 22 || line[0] != L'[' || line[5] != L'/' || line[8] != L'/' || line[11] != L' ' ||
        line[14] != L':' || line[17] != L':' || line[20] != L']' || line[21] != L' ')
        return L"<bad prefix> " + line;
    // A well-formed prefix such as "[2024/03/05 09:07:03] " is exactly 22 units, so the body
    // starts at index 22. A malformed prefix returns the whole line with a marker instead, so the
    // comparison fails and shows it.
    return line.substr(22);
}

// Each test runs in a fresh temporary directory, which is the trace's current directory.
class TraceTest : public ::testing::Test {
protected:
    // The directory name combines the process id and the tick count to keep parallel and repeated
    // runs apart. TZ is fixed to JST-9 so that time prefixes have a known zone.
    void SetUp() override
    {
        wchar_t temp[MAX_PATH], dir[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        wsprintfW(dir, L"%strace_test_%lu_%lu", temp, GetCurrentProcessId(), GetTickCount());
        ASSERT_TRUE(CreateDirectoryW(dir, nullptr));
        m_dir = dir;
        // The previous current directory is saved because TearDown must leave the test directory
        // before it can remove it.
        GetCurrentDirectoryW(MAX_PATH, temp);
        m_previous = temp;
        ASSERT_TRUE(SetCurrentDirectoryW(dir));
        _putenv_s("TZ", "JST-9");
        _tzset();
    }
    void TearDown() override
    {
        // The process must leave the directory first, since a current directory cannot be removed.
        SetCurrentDirectoryW(m_previous.c_str());
        WIN32_FIND_DATAW found;
        // Clears a single level only. Files are deleted, and subdirectories such as a leftover
        // lock are removed with RemoveDirectoryW, which succeeds only when they are empty.
        HANDLE search = FindFirstFileW((m_dir + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                std::wstring path = m_dir + L"\\" + found.cFileName;
                // Skips the "." and ".." entries, along with any other name that begins with a
                // dot.
                if (found.cFileName[0] == L'.') continue;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveDirectoryW(path.c_str());
                else
                    DeleteFileW(path.c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        // This succeeds only when every entry above was removed.
        RemoveDirectoryW(m_dir.c_str());
        _putenv_s("TZ", "");
        _tzset();
    }
    std::wstring m_dir, m_previous;
};

}  // namespace

// Each field is zero-padded to two digits and the year to four, so 9:07:03 prints as 09:07:03.
TEST(TraceFormat, TimePrefix)
{
    struct Case {
        int year, month, day, hour, minute, second;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {2024, 3, 5, 9, 7, 3, L"[2024/03/05 09:07:03] "},
        {1999, 12, 31, 23, 59, 59, L"[1999/12/31 23:59:59] "},
        {2000, 1, 1, 0, 0, 0, L"[2000/01/01 00:00:00] "},
    };
    for (const Case& c : cases) {
        struct tm t = {};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        EXPECT_EQ(std::wstring(c.expected), C_Trace::FormatTimePrefix(t).GetString());
    }
}

TEST_F(TraceTest, NamesAndTheirChangeWhileClosedOnly)
{
    C_Trace trace;
    // The lock name is "_lock_" followed by the trace name. It follows SetTraceName until
    // SetLockName sets a name of its own.
    EXPECT_EQ(std::wstring(L"Trace.trc"), trace.GetTraceName().GetString());
    EXPECT_EQ(std::wstring(L"_lock_Trace.trc"), trace.GetLockName().GetString());
    EXPECT_EQ(0, trace.IsLockMode());
    EXPECT_EQ(1, trace.SetTraceName(L"a.trc"));
    EXPECT_EQ(std::wstring(L"_lock_a.trc"), trace.GetLockName().GetString());
    EXPECT_EQ(1, trace.SetLockName(L"mine"));
    EXPECT_EQ(std::wstring(L"mine"), trace.GetLockName().GetString());
    // TraceON returns 1 when it opens the file.
    ASSERT_EQ(1, trace.TraceON(0));
    // While the trace is open, both setters return 0 and leave the names unchanged.
    EXPECT_EQ(0, trace.SetTraceName(L"b.trc"));
    EXPECT_EQ(0, trace.SetLockName(L"other"));
    EXPECT_EQ(std::wstring(L"a.trc"), trace.GetTraceName().GetString());
    EXPECT_EQ(std::wstring(L"mine"), trace.GetLockName().GetString());
    trace.TraceOFF();
    // TraceON creates the file even though no line was written.
    EXPECT_TRUE(Exists(L"a.trc"));
}

TEST_F(TraceTest, LineIsUtf16WithoutMarkAndWithTimePrefix)
{
    C_Trace trace;
    // Trace on a closed object writes nothing and does not create the file.
    trace.Trace(L"closed");  // nothing while closed
    EXPECT_FALSE(Exists(L"Trace.trc"));
    ASSERT_EQ(1, trace.TraceON(0));
    // The line's time prefix must match the second read either just before or just after the
    // write.
    __time64_t before = _time64(nullptr);
    trace.Trace(L"hello \x505C\x6B62");
    __time64_t after = _time64(nullptr);
    trace.TraceOFF();
    // A write after TraceOFF is dropped, so the file holds one line.
    trace.Trace(L"after close");

    std::string bytes = ReadBytes(L"Trace.trc");
    ASSERT_GE(bytes.size(), 4u);
    // The file starts directly with '[' as the UTF-16 LE pair '[', 0, not with an FF FE mark, and
    // it ends with the LF unit 0A 00.
    EXPECT_FALSE(bytes[0] == '\xFF' && bytes[1] == '\xFE') << "byte-order mark written";
    EXPECT_EQ('[', bytes[0]);
    EXPECT_EQ('\0', bytes[1]);
    EXPECT_EQ('\n', bytes[bytes.size() - 2]);
    EXPECT_EQ('\0', bytes[bytes.size() - 1]);
    std::vector<std::wstring> lines = ReadLines(L"Trace.trc");
    ASSERT_EQ(1u, lines.size());
    std::wstring early = LocalPrefix(before) + L"hello \x505C\x6B62";
    std::wstring late = LocalPrefix(after) + L"hello \x505C\x6B62";
    EXPECT_TRUE(lines[0] == early || lines[0] == late) << testsupport::ToUtf8(lines[0]);
}

TEST_F(TraceTest, FormattedLinesGrowPastTheFixedBuffer)
{
    C_Trace trace;
    ASSERT_EQ(1, trace.TraceON(0));
    // 600 units are larger than the formatter's fixed buffer. The full text is expected, so Tracef
    // must grow its buffer rather than cut the text.
    std::wstring longText(600, L'x');
    trace.Tracef(L"%d-%s-%d", 12, longText.c_str(), 34);
    trace.TraceOFF();
    std::vector<std::wstring> lines = ReadLines(L"Trace.trc");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"12-" + longText + L"-34", Body(lines[0]));
}

TEST_F(TraceTest, DumpRowsAreLabelledInTens)
{
    // Byte values are 0xA0 + 7i, taken modulo 256; for example i = 14 gives 0x102, stored as 0x02.
    unsigned char data[40];
    for (int i = 0; i < 40; ++i) data[i] = static_cast<unsigned char>(i * 7 + 0xA0);
    struct Case {
        unsigned size;
        std::vector<std::wstring> rows;
    };
    // Rows hold 16 bytes and are labelled with their offset in hex: 000000, 000010, 000020. A
    // short last row keeps a space after every byte, a full row has none after its last byte, and
    // size 0 writes no line.
    const Case cases[] = {
        {20, {L"000000\tA0 A7 AE B5 BC C3 CA D1 D8 DF E6 ED F4 FB 02 09", L"000010\t10 17 1E 25 "}},
        {32,
         {L"000000\tA0 A7 AE B5 BC C3 CA D1 D8 DF E6 ED F4 FB 02 09",
          L"000010\t10 17 1E 25 2C 33 3A 41 48 4F 56 5D 64 6B 72 79"}},
        {1, {L"000000\tA0 "}},
        {0, {}},
        {33,
         {L"000000\tA0 A7 AE B5 BC C3 CA D1 D8 DF E6 ED F4 FB 02 09",
          L"000010\t10 17 1E 25 2C 33 3A 41 48 4F 56 5D 64 6B 72 79", L"000020\t80 "}},
    };
    for (const Case& c : cases) {
        // Each row starts from no file, because TraceON appends to an existing one.
        DeleteFileW(L"Trace.trc");
        C_Trace trace;
        ASSERT_EQ(1, trace.TraceON(0));
        trace.TraceDump(data, c.size);
        trace.TraceOFF();
        std::vector<std::wstring> lines = ReadLines(L"Trace.trc");
        ASSERT_EQ(c.rows.size(), lines.size()) << "size " << c.size;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(c.rows[i], Body(lines[i])) << "size " << c.size << " row " << i;
    }
}

TEST_F(TraceTest, SecondOpenRefusedAndReopenAppends)
{
    C_Trace trace;
    EXPECT_EQ(1, trace.TraceON(0));
    // Opening an already open object returns 2 and leaves it open.
    EXPECT_EQ(2, trace.TraceON(0));
    EXPECT_EQ(1, trace.IsOpen());
    trace.Trace(L"one");
    trace.TraceOFF();
    EXPECT_EQ(0, trace.IsOpen());
    // Reopening after TraceOFF appends, so both lines are present in order.
    EXPECT_EQ(1, trace.TraceON(0));
    trace.Trace(L"two");
    trace.TraceOFF();
    std::vector<std::wstring> lines = ReadLines(L"Trace.trc");
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(L"one", Body(lines[0]));
    EXPECT_EQ(L"two", Body(lines[1]));
}

TEST_F(TraceTest, ClearTruncatesTheFile)
{
    C_Trace trace;
    ASSERT_EQ(1, trace.TraceON(0));
    trace.Trace(L"old 1");
    trace.Trace(L"old 2");
    // TraceClear empties the file while it stays open, and the next line starts at offset 0.
    trace.TraceClear();
    EXPECT_TRUE(ReadBytes(L"Trace.trc").empty());
    trace.Trace(L"new");
    trace.TraceOFF();
    std::vector<std::wstring> lines = ReadLines(L"Trace.trc");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(L"new", Body(lines[0]));
}

TEST_F(TraceTest, WithoutLockModeOthersMayReadButNotWrite)
{
    C_Trace first, second;
    ASSERT_EQ(1, first.TraceON(0));
    // A second object's open fails with 2, the same code as for a path that cannot be opened. A
    // reader that shares writing still gets a handle.
    EXPECT_EQ(2, second.TraceON(0)) << "a second writer got the file";
    HANDLE reader =
        CreateFileW(L"Trace.trc", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, reader);
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
    first.TraceOFF();
    EXPECT_EQ(1, second.TraceON(0));
    // Without lock mode, no lock directory is ever made.
    EXPECT_FALSE(Exists(L"_lock_Trace.trc")) << "lock directory made outside lock mode";
}

TEST_F(TraceTest, LockDirectoryIsHeldWhileOpen)
{
    C_Trace first, second;
    // OnLock(1) enables lock mode before opening. The lock is a directory with GetLockName's name,
    // created in the current directory at TraceON and removed at TraceOFF.
    first.OnLock(1);
    second.OnLock(1);
    EXPECT_EQ(1, first.IsLockMode());
    ASSERT_EQ(1, first.TraceON(0));
    EXPECT_TRUE(Exists(L"_lock_Trace.trc"));
    // A taken lock makes TraceON return 0, unlike the 2 of a file that cannot be opened, and the
    // object stays closed.
    EXPECT_EQ(0, second.TraceON(1)) << "lock taken twice";
    EXPECT_EQ(0, second.IsOpen());
    first.TraceOFF();
    EXPECT_FALSE(Exists(L"_lock_Trace.trc"));
    EXPECT_EQ(1, second.TraceON(1));
    second.TraceOFF();
}

TEST_F(TraceTest, LockModeLeftovers)
{
    {
        C_Trace trace;
        trace.OnLock(1);
        ASSERT_EQ(1, trace.TraceON(0));
        trace.Trace(L"left open");
    }  // destroyed while open: it gives the lock back, so a later trace need not wait for it
    EXPECT_FALSE(Exists(L"_lock_Trace.trc"));
    C_Trace later;
    later.OnLock(1);
    EXPECT_EQ(1, later.TraceON(1));
    later.TraceOFF();

    // A lock left by a process that died holding it still keeps others out until their time-out.
    ASSERT_TRUE(CreateDirectoryW(L"_lock_Trace.trc", nullptr));
    C_Trace blocked;
    blocked.OnLock(1);
    // The existing directory alone blocks the open, whoever made it, and TraceON returns 0.
    EXPECT_EQ(0, blocked.TraceON(1));
    RemoveDirectoryW(L"_lock_Trace.trc");

    // Outside lock mode the destructor removes no directory of that name.
    ASSERT_TRUE(CreateDirectoryW(L"_lock_Trace.trc", nullptr));
    {
        C_Trace plain;
        ASSERT_EQ(1, plain.TraceON(0));
    }
    // Only a trace in lock mode removes a lock directory when destroyed.
    EXPECT_TRUE(Exists(L"_lock_Trace.trc"));
    RemoveDirectoryW(L"_lock_Trace.trc");

    // An open that fails gives the lock back.
    C_Trace broken;
    broken.OnLock(1);
    // The folder missing_dir does not exist, so the file open fails with 2 after the lock has been
    // taken. The test then requires that lock "lk" to be gone.
    broken.SetTraceName(L"missing_dir\\t.trc");
    broken.SetLockName(L"lk");
    EXPECT_EQ(2, broken.TraceON(0));
    EXPECT_FALSE(Exists(L"lk"));
}

TEST_F(TraceTest, TwoProcessesInLockModeLoseAndMixNoLine)
{
    const int kLines = 150;
    wchar_t readyName[64], goName[64];
    // The event names include this process id so that concurrent runs never share events.
    wsprintfW(readyName, L"trace_ready_%lu", GetCurrentProcessId());
    wsprintfW(goName, L"trace_go_%lu", GetCurrentProcessId());
    // Manual-reset events that start unset. The helper sets ready when it is waiting, and go
    // releases both writers together.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyName);
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, goName);
    ASSERT_TRUE(ready && go);

    // The helper gets the shared file name, its writer number 2, the line count and both event
    // names. Its exit code is read below as its count of missed lines.
    std::wstring command = testsupport::Quote(testsupport::BinPath(L"trace_writer.exe")) + L" shared.trc 2 " +
                           std::to_wstring(kLines) + L" " + readyName + L" " + goName;
    // CreateProcessW may write into the command line, so it gets a writable copy with its
    // terminator.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, m_dir.c_str(), &startup, &process));
    CloseHandle(process.hThread);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, 60000));
    SetEvent(go);

    C_Trace trace;
    trace.SetTraceName(L"shared.trc");
    trace.OnLock(1);
    int missed = 0;
    for (int i = 0; i < kLines; ++i) {
        // Each line takes and releases the lock separately so that the two writers alternate. Any
        // result other than 1 counts as a missed line.
        if (trace.TraceON(30) != 1) {
            ++missed;
            continue;
        }
        trace.Tracef(L"writer %d line %d", 1, i);
        trace.TraceOFF();
    }
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 120000));
    // The 999 seed stays in place if GetExitCodeProcess fails, so a failed read cannot pass for 0.
    DWORD helperMissed = 999;
    GetExitCodeProcess(process.hProcess, &helperMissed);
    CloseHandle(process.hProcess);
    CloseHandle(ready);
    CloseHandle(go);
    EXPECT_EQ(0, missed);
    EXPECT_EQ(0u, helperMissed);
    // With both writers finished, no lock directory may remain.
    EXPECT_FALSE(Exists(L"_lock_shared.trc"));

    std::vector<std::wstring> lines = ReadLines(L"shared.trc");
    EXPECT_EQ(static_cast<size_t>(2 * kLines), lines.size());
    // Indexed by writer number 1 or 2, with slot 0 unused. Each writer's numbers must appear in
    // order with no gap, and the exact body comparison rejects mixed or extra text.
    int next[3] = {0, 0, 0};
    for (const std::wstring& l : lines) {
        int writer = -1, number = -1;
        std::wstring body = Body(l);
        ASSERT_EQ(2, swscanf(body.c_str(), L"writer %d line %d", &writer, &number)) << testsupport::ToUtf8(l);
        ASSERT_TRUE(writer == 1 || writer == 2) << testsupport::ToUtf8(l);
        EXPECT_EQ(next[writer], number) << "writer " << writer;
        EXPECT_EQ(L"writer " + std::to_wstring(writer) + L" line " + std::to_wstring(number), body);
        next[writer] = number + 1;
    }
    // Each writer must have reached its last line, so no line was lost.
    EXPECT_EQ(kLines, next[1]);
    EXPECT_EQ(kLines, next[2]);
}
