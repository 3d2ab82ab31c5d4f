// The fuzzing harness's engine: mutation, the run loop and its watches.
#include "tests/fuzz/fuzz_engine.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>

namespace fuzz {

namespace {

// An input that takes longer than this fails (after two more tries: a busy machine may stall one).
const double kSlowInputMs = 100;
// An input still running after this long is a hang: the program says so and ends.
const DWORD kHangMs = 10000;
// Private memory may grow this much between the end of the warm-up and the end of the run.
const long long kMemoryGrowthBytes = 16LL * 1024 * 1024;
// Failures printed per reader; the rest are only counted.
const size_t kFailuresShown = 5;

// Decimal texts that mutation step 8 puts in place of a run of digits, or inserts where no digit
// follows. They include zero, signs, pairs of neighbouring values, very long digit runs and one
// with leading zeros.
const char* const kInterestingNumbers[] = {
    "0",
    "1",
    "-1",
    "9",
    "10",
    "99",
    "100",
    "1000",
    "1001",
    "65535",
    "65536",
    "2147483647",
    "2147483648",
    "-2147483648",
    "-2147483649",
    "4294967295",
    "4294967296",
    "9223372036854775807",
    "9223372036854775808",
    "18446744073709551615",
    "18446744073709551616",
    "99999999999999999999",
    "000000000000000000001",
};

// What the watches need to know of the input under way.
struct S_Current {
    // The watches read these fields from the crash filter, the abort handler and the hang thread.
    // Null pointers mean no input is under way, and ReportFatal then prints nothing.
    const S_Reader* reader;
    const std::string* input;
    size_t index;
    // Nonzero only while DriveTimed has a driver call running, so time between inputs never counts
    // toward a hang. Volatile because the run thread writes it and the hang thread reads it.
    volatile LONG running;
    // GetTickCount at the start of the call, kept as a LONG and cast back to DWORD in HangWatch.
    volatile LONG startTick;
};
// One global, because the handlers and the hang thread take no argument through which the input
// could reach them.
S_Current g_current = {nullptr, nullptr, 0, 0, 0};
// Null means standard output (see Report).
FILE* g_report = nullptr;
// Checking time of the input under way (C_Unclocked): wall clock in counter ticks, processor ms.
long long g_uncountedTicks = 0;
// DriveTimed zeroes both sums before each driver call, each C_Unclocked destructor adds to them
// during it, and DriveTimed subtracts them afterwards.
double g_uncountedCpu = 0;

FILE* Report() { return g_report ? g_report : stdout; }

// Empty when VAKTO_FUZZ_FAILURES is unset, or when it is too long: GetEnvironmentVariableW returns
// 0 for a missing variable and the size it needs (at least MAX_PATH) for a short buffer.
std::wstring FailureFolder()
{
    wchar_t folder[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"VAKTO_FUZZ_FAILURES", folder, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(folder) : std::wstring();
}

// Saves the input as FOLDER\READER-INDEX.bin; the file's name, or empty.
std::string SaveInput(const char* reader, size_t index, const std::string& input)
{
    const std::wstring folder = FailureFolder();
    // With no folder nothing is saved, and the callers leave "saved as" out of the report.
    if (folder.empty()) return std::string();
    // The result is not checked: the folder may already exist, and CreateFileW below decides
    // whether a file can be written.
    CreateDirectoryW(folder.c_str(), nullptr);
    char name[128];
    // For example, reader "journal" at input 42 gives "journal-42.bin".
    snprintf(name, sizeof name, "%s-%zu.bin", reader, index);
    std::wstring path = folder + L"\\";
    // The name is built from the reader's name and a number and is widened byte by byte.
    for (const char* p = name; *p; ++p) path += static_cast<wchar_t>(*p);
    // CREATE_ALWAYS: a later run overwrites the file saved for the same reader and index.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    DWORD written = 0;
    WriteFile(file, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    CloseHandle(file);
    // Only the bare name goes back, for the report line; the folder is known from the environment.
    return name;
}

// The first bytes of the input, printable.
std::string Preview(const std::string& input)
{
    std::string out;
    // At most 160 bytes are shown; "..." marks a longer input.
    const size_t shown = input.size() < 160 ? input.size() : 160;
    for (size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(input[i]);
        // Printable ASCII is copied, except the backslash. Every other byte becomes \xHH, so a
        // newline shows as "\x0A" and a backslash as "\x5C", and every escape in the preview is
        // unambiguous.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    if (shown < input.size()) out += "...";
    return out;
}

// Prints the reader, the event, the index, the size, any saved file and a preview, then flushes.
// The callers terminate the process at once, so buffered output would otherwise be lost.
void ReportFatal(const char* what)
{
    // Outside a run nothing is known about the input, so nothing is said.
    if (!g_current.reader || !g_current.input) return;
    const std::string saved = SaveInput(g_current.reader->name, g_current.index, *g_current.input);
    fprintf(Report(), "%s: %s at input %zu (%zu bytes)%s%s: %s\n", g_current.reader->name, what, g_current.index,
            g_current.input->size(), saved.empty() ? "" : ", saved as ", saved.c_str(),
            Preview(*g_current.input).c_str());
    fflush(Report());
}

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* pointers)
{
    char what[64];
    // A null pointer is reported as exception code 0.
    snprintf(what, sizeof what, "crash (exception 0x%08lX)",
             pointers ? static_cast<unsigned long>(pointers->ExceptionRecord->ExceptionCode) : 0UL);
    ReportFatal(what);
    // Exit code 4 is used for a crash or an abort, and 3 for a hang. TerminateProcess ends the
    // process without unwinding any frame.
    TerminateProcess(GetCurrentProcess(), 4);
    return EXCEPTION_EXECUTE_HANDLER;
}

void AbortHandler(int)
{
    ReportFatal("abort");
    TerminateProcess(GetCurrentProcess(), 4);
}

// Polls every 250 ms, so a hang is reported between 10 s and about 10.25 s after the call began.
DWORD WINAPI HangWatch(void*)
{
    for (;;) {
        Sleep(250);
        // The subtraction of DWORD tick counts is unsigned, so it stays right across the wrap of
        // the tick counter.
        if (g_current.running && GetTickCount() - static_cast<DWORD>(g_current.startTick) > kHangMs) {
            ReportFatal("hang (more than 10 s)");
            TerminateProcess(GetCurrentProcess(), 3);
        }
    }
}

// RunReader calls this for each reader; the static flag installs the filter, the signal handler
// and the hang thread only once per process.
void StartWatches()
{
    static bool started = false;
    if (started) return;
    started = true;
    SetUnhandledExceptionFilter(CrashFilter);
    signal(SIGABRT, AbortHandler);
    // The handle is closed at once: the thread runs until the process ends, and nothing waits on
    // it.
    HANDLE watch = CreateThread(nullptr, 0, HangWatch, nullptr, 0, nullptr);
    if (watch) CloseHandle(watch);
}

// PrivateUsage exists only in the _EX form of the counters. Returns 0 on failure, and RunReader
// then skips the memory check.
long long PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters;
    memset(&counters, 0, sizeof counters);
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                              sizeof counters))
        return 0;
    return static_cast<long long>(counters.PrivateUsage);
}

// The frequency is queried once and cached. For example, 3,000,000 ticks at 10,000,000 per second
// give 300 ms.
double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to)
{
    static LARGE_INTEGER frequency = {};
    if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Processor time of this thread so far.
double ThreadMilliseconds()
{
    FILETIME created, ended, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return 0;
    const auto ticks = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    // FILETIME counts in 100 ns units, so dividing by 10000 gives ms; for example, kernel
    // 1,000,000 plus user 1,500,000 is 250 ms. Gives 0 when GetThreadTimes fails.
    return (ticks(kernel) + ticks(user)) / 10000.0;
}

// One call of the driver under the clock: its wall time and its processor time, both without
// the time it spent checking.
bool DriveTimed(const S_Reader& reader, const std::string& input, std::string* why, double* ms, double* cpuMs)
{
    LARGE_INTEGER start, end;
    g_uncountedTicks = 0;
    g_uncountedCpu = 0;
    // startTick is set before running, so the hang thread never sees a running call paired with
    // the previous call's tick.
    g_current.startTick = static_cast<LONG>(GetTickCount());
    g_current.running = 1;
    // Processor time is read only when the caller asks for it (the retries); the first try is
    // judged by wall time.
    const double startCpu = cpuMs ? ThreadMilliseconds() : 0;
    QueryPerformanceCounter(&start);
    const bool ok = reader.drive(input, why);
    QueryPerformanceCounter(&end);
    g_current.running = 0;
    // Checking time is subtracted from the end counter. For example, 150 ms of wall time with 80
    // ms inside C_Unclocked scopes counts as 70 ms.
    end.QuadPart -= g_uncountedTicks;
    *ms = Milliseconds(start, end);
    if (cpuMs) *cpuMs = ThreadMilliseconds() - startCpu - g_uncountedCpu;
    return ok;
}

// Counts every failure but prints and saves only the first kFailuresShown of each reader;
// `failures` is that reader's running count.
void Fail(const S_Reader& reader, size_t index, const std::string& input, const std::string& why, size_t* failures)
{
    ++*failures;
    if (*failures > kFailuresShown) return;
    const std::string saved = SaveInput(reader.name, index, input);
    fprintf(Report(), "  %s input %zu (%zu bytes): %s%s%s\n    %s\n", reader.name, index, input.size(), why.c_str(),
            saved.empty() ? "" : "; saved as ", saved.c_str(), Preview(input).c_str());
    fflush(Report());
}

// Inserts only as many bytes of the piece as fit under the limit: size 500, limit 512 and a
// 20-byte piece insert its first 12 bytes. Callers pass `at` within 0..size.
void InsertAt(std::string* data, size_t at, const std::string& piece, size_t limit)
{
    if (data->size() >= limit) return;
    const size_t room = limit - data->size();
    data->insert(at, piece, 0, piece.size() < room ? piece.size() : room);
}

// A place in the input: a quarter of them among its first 32 bytes.
size_t Place(C_Random& random, size_t size)
{
    // `size` here is the number of possible places. When size is 0, Below gives 0.
    return random.OneIn(4) ? random.Below(size < 32 ? size : 32) : random.Below(size);
}

// One mutation step.
void MutateOnce(const S_Reader& reader, C_Random& random, std::string* data)
{
    const size_t limit = reader.maxBytes;
    const size_t size = data->size();
    // Thirteen equally likely choices; 11 has no case of its own and goes to the default branch.
    // Every branch that needs bytes checks the size first.
    switch (random.Below(13)) {
    // Adds or subtracts 1..16 and writes back only `width` bytes, so a carry out of the word is
    // dropped: a 1-byte 0xFE plus 5 becomes 0x03.
    case 12: {  // a small sum on a little-endian word of 1, 2 or 4 bytes
        const size_t width = size_t(1) << random.Below(3);
        if (size < width) break;
        // The start is chosen among size - width + 1 places, so the whole word lies inside the
        // data.
        const size_t at = Place(random, size - width + 1);
        unsigned long long value = 0;
        for (size_t i = width; i > 0; --i) value = (value << 8) | static_cast<unsigned char>((*data)[at + i - 1]);
        const unsigned long long delta = 1 + random.Below(16);
        value = random.OneIn(2) ? value + delta : value - delta;
        for (size_t i = 0; i < width; ++i) (*data)[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        break;
    }
    case 0:  // flip a bit
        if (size) (*data)[Place(random, size)] ^= static_cast<char>(1u << random.Below(8));
        break;
    case 1: {  // set a byte to a value readers treat specially
        // The byte values this step writes; one is picked at random.
        static const unsigned char kBytes[] = {0x00, 0xFF, 0xFE, 0x80, 0x81, 0x9F, 0xE0, 0xEF, 0xBB, 0xBF, 0x7F,
                                               '\r', '\n', '\t', ' ',  ',',  '=',  ':',  '"',  '\\', '/',  '0'};
        if (size) (*data)[Place(random, size)] = static_cast<char>(kBytes[random.Below(sizeof kBytes)]);
        break;
    }
    case 2: {  // insert random bytes
        // 1 to 8 bytes, each the low byte of a fresh Next().
        std::string piece(1 + random.Below(8), '\0');
        for (char& c : piece) c = static_cast<char>(random.Next());
        InsertAt(data, random.Below(size + 1), piece, limit);
        break;
    }
    case 3: {  // delete a range
        if (!size) break;
        const size_t at = random.Below(size);
        // Usually deletes up to 16 bytes; one time in four it may delete anything up to the end.
        // For size 100 and at 90, it deletes 1 to 10 bytes.
        data->erase(at, 1 + random.Below(random.OneIn(4) ? size - at : (size - at < 16 ? size - at : 16)));
        break;
    }
    case 4:
    case 5: {  // a dictionary word, inserted or written over
        if (reader.dictionary.empty()) break;
        const std::string& word = reader.dictionary[random.Below(reader.dictionary.size())];
        const size_t at = Place(random, size + 1);
        // Writing over needs the word to fit before the end, so it keeps the size; otherwise the
        // word is inserted, capped by the limit.
        if (random.OneIn(2) || at + word.size() > size)
            InsertAt(data, at, word, limit);
        else
            data->replace(at, word.size(), word);
        break;
    }
    case 6: {  // splice: the start of this input and the end of another seed
        if (reader.seeds.empty()) break;
        const std::string& other = reader.seeds[random.Below(reader.seeds.size())];
        const size_t keep = random.Below(size + 1);
        const size_t from = random.Below(other.size() + 1);
        // Keeps the prefix [0, keep) and appends the other seed from `from` on, capped by the
        // limit.
        data->erase(keep);
        InsertAt(data, keep, other.substr(from), limit);
        break;
    }
    case 7: {  // repeat a piece, up to the size limit at times
        if (!size) break;
        const size_t at = random.Below(size);
        const std::string piece = data->substr(at, 1 + random.Below(size - at));
        // Usually 1 to 16 copies; one time in eight enough to reach the limit (limit 512 and a
        // 10-byte piece allow up to 52). The loop stops once the limit is reached.
        size_t times = 1 + random.Below(random.OneIn(8) ? limit / piece.size() + 1 : 16);
        while (times-- > 0 && data->size() < limit) InsertAt(data, at, piece, limit);
        break;
    }
    case 8: {  // a number that lies on an edge
        const char* number =
            kInterestingNumbers[random.Below(sizeof kInterestingNumbers / sizeof *kInterestingNumbers)];
        // The digits running from `at` are replaced: "ab123c" with at 2 and "65536" becomes
        // "ab65536c". Digits before `at` stay.
        size_t at = random.Below(size + 1);
        size_t end = at;
        while (end < size && (*data)[end] >= '0' && (*data)[end] <= '9') ++end;
        data->erase(at, end - at);
        InsertAt(data, at, number, limit);
        break;
    }
    case 9:  // cut the end off
        // Below(size) is at most size - 1, so at least one byte is cut off.
        if (size) data->erase(random.Below(size));
        break;
    case 10: {  // swap two bytes
        if (size < 2) break;
        // a and b may be equal, and the step then changes nothing.
        const size_t a = random.Below(size), b = random.Below(size);
        const char c = (*data)[a];
        (*data)[a] = (*data)[b];
        (*data)[b] = c;
        break;
    }
    default: {  // copy a piece of the input over another place of it
        if (size < 2) break;
        const size_t from = random.Below(size), to = random.Below(size);
        // n is at most size minus the larger of the two places, so both the piece read and the
        // place written lie inside the data.
        const size_t n = 1 + random.Below(size - (from > to ? from : to));
        const std::string piece = data->substr(from, n);
        data->replace(to, piece.size(), piece);
        break;
    }
    }
    // Whatever branch ran, no input leaves longer than the reader's limit.
    if (data->size() > limit) data->resize(limit);
}

}  // namespace

void SetReport(FILE* stream) { g_report = stream; }

// Marks a checking section: construct it on the thread that runs the driver, during a DriveTimed
// call, because DriveTimed zeroes the sums before each call.
C_Unclocked::C_Unclocked() : m_startCpu(ThreadMilliseconds())
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    m_start = now.QuadPart;
}

C_Unclocked::~C_Unclocked()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // Wall time is added in counter ticks, so DriveTimed can subtract it directly from its end
    // counter.
    g_uncountedTicks += now.QuadPart - m_start;
    g_uncountedCpu += ThreadMilliseconds() - m_startCpu;
}

// A state of 0 would stay 0 under the xorshift steps forever, so a zero seed is replaced with a
// fixed nonzero state.
C_Random::C_Random(uint64_t seed) : m_state(seed ? seed : 0x9E3779B97F4A7C15ULL) {}

// The shifts update the state; only the returned value is multiplied, and the state keeps its
// unmultiplied form.
uint64_t C_Random::Next()
{
    m_state ^= m_state >> 12;
    m_state ^= m_state << 25;
    m_state ^= m_state >> 27;
    return m_state * 0x2545F4914F6CDD1DULL;
}

// A bound of 0 gives 0, so callers with empty data need no check of their own.
size_t C_Random::Below(size_t bound) { return bound ? static_cast<size_t>(Next() % bound) : 0; }

std::string Mutate(const S_Reader& reader, C_Random& random)
{
    // With no seeds, mutation starts from empty data.
    std::string data = reader.seeds.empty() ? std::string() : reader.seeds[random.Below(reader.seeds.size())];
    if (data.size() > reader.maxBytes) data.resize(reader.maxBytes);
    // Mostly a few steps, now and then many: small changes find edges, many find combinations.
    const size_t steps = 1 + (random.OneIn(8) ? random.Below(32) : random.Below(4));
    // Steps run in place on one copy, so each step works on the previous step's result.
    for (size_t i = 0; i < steps; ++i) MutateOnce(reader, random, &data);
    return data;
}

S_RunResult RunReader(const S_Reader& reader, size_t count, uint64_t seed)
{
    StartWatches();
    // The reader's name is mixed into the seed, so readers run with one seed still get different
    // streams.
    C_Random random(seed ^ (std::hash<std::string>()(reader.name) * 0x100000001B3ULL));
    S_RunResult result = {0, 0, 0};
    // A tenth of the count, but never less than 500 unless the count itself is smaller. 100000
    // gives 10000, 2000 gives 500, 300 gives 300 (and with no input after it, no memory check).
    const size_t warmUp = count / 10 < 500 ? (count < 500 ? count : 500) : count / 10;
    long long baseline = 0;
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    std::string input;
    // For a planted fault: how many inputs the reader needs to find it.
    const bool stopAtFirst = GetEnvironmentVariableW(L"VAKTO_FUZZ_STOP_AT_FIRST", nullptr, 0) > 0;
    for (size_t i = 0; i < count; ++i) {
        // The baseline is read just before input number warmUp, after the early inputs have made
        // their first allocations.
        if (i == warmUp) baseline = PrivateBytes();
        // Seeds are fed in their order, unchanged; mutation starts after the last one.
        input = i < reader.seeds.size() ? reader.seeds[i] : Mutate(reader, random);
        if (input.size() > reader.maxBytes) input.resize(reader.maxBytes);
        // Set before each driver call, so a crash or hang during it names this input; `input`
        // lives outside the loop, so the pointer stays valid.
        g_current.reader = &reader;
        g_current.input = &input;
        g_current.index = i;
        std::string why;
        double ms = 0;
        bool ok = DriveTimed(reader, input, &why, &ms, nullptr);
        // Slow once may be the machine (others use it too): tried twice more, by the processor
        // time of this thread, and slow only when slow every time.
        for (int retry = 0; ok && ms > kSlowInputMs && retry < 2; ++retry) {
            double wall = 0, again = 0;
            std::string ignored;
            // The retries pass cpuMs, so ms becomes the least processor time seen. A 140 ms first
            // try with retries of 30 ms and 120 ms ends at 30 ms and passes. The retries' own
            // results are ignored.
            DriveTimed(reader, input, &ignored, &wall, &again);
            if (again < ms) ms = again;
        }
        // Only an input that passed its checks but stayed above kSlowInputMs after the retries
        // turns into a failure.
        if (ok && ms > kSlowInputMs) {
            char text[64];
            snprintf(text, sizeof text, "took %.0f ms", ms);
            why = text;
            ok = false;
        }
        if (!ok) Fail(reader, i, input, why, &result.failures);
        ++result.inputs;
        // The failing input is counted before the break, so `inputs` tells how many it took to
        // find it.
        if (!ok && stopAtFirst) break;
    }
    QueryPerformanceCounter(&end);
    // Cleared, so that a fatal event after the run reports nothing.
    g_current.reader = nullptr;
    g_current.input = nullptr;
    // The check needs inputs after the warm-up and a baseline that could be read. Growth above
    // kMemoryGrowthBytes adds one failure.
    if (count > warmUp && baseline > 0) {
        const long long grown = PrivateBytes() - baseline;
        if (grown > kMemoryGrowthBytes) {
            ++result.failures;
            fprintf(Report(), "  %s: private memory grew by %lld KB after the warm-up\n", reader.name, grown / 1024);
        }
        if (GetEnvironmentVariableW(L"VAKTO_FUZZ_VERBOSE", nullptr, 0) > 0)
            fprintf(Report(), "  %s: memory after the warm-up %+lld KB\n", reader.name, grown / 1024);
    }
    // Includes retries and checking time: this is the reader's whole run.
    result.seconds = Milliseconds(start, end) / 1000.0;
    fprintf(Report(), "%s: %zu inputs, %zu failures, %.1f s\n", reader.name, result.inputs, result.failures,
            result.seconds);
    fflush(Report());
    return result;
}

std::vector<std::string> ReadFolder(const std::wstring& folder)
{
    std::vector<std::string> files;
    WIN32_FIND_DATAW found;
    // The listing also yields "." and "..", which carry the directory attribute and are skipped
    // with the subfolders.
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return files;
    std::vector<std::wstring> names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    // The same order on every file system, so that a seed gives the same run.
    std::sort(names.begin(), names.end());
    for (std::wstring& name : names) name = folder + L"\\" + name;
    return ReadFiles(names);
}

std::vector<std::string> ReadFiles(const std::vector<std::wstring>& paths)
{
    std::vector<std::string> files;
    for (const std::wstring& path : paths) {
        // A file that cannot be opened is left out, so later files shift to lower indexes.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        std::string bytes;
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
        CloseHandle(file);
        files.push_back(bytes);
    }
    return files;
}

std::wstring WideOf(const std::string& bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned c = b[i];
        // The lead byte fixes the length: below 0x80 gives 1, C2–DF 2, E0–EF 3, F0–F4 4. C0, C1,
        // F5–FF and bare continuation bytes give 0 and are invalid.
        size_t length = c < 0x80                  ? 1
                        : (c >= 0xC2 && c < 0xE0) ? 2
                        : (c >= 0xE0 && c < 0xF0) ? 3
                        : (c >= 0xF0 && c < 0xF5) ? 4
                                                  : 0;
        // The code point starts with the lead byte's payload bits.
        unsigned long cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        bool valid = length > 0 && i + length <= n;
        for (size_t k = 1; valid && k < length; ++k) {
            // A non-continuation byte makes the sequence invalid, and the loop stops there.
            valid = (b[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        const unsigned long minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (E0 80 80 comes to 0, below 0x800) and code points past U+10FFFF.
        // Surrogates pass this check, so ED A0 80 gives U+D800.
        if (valid && (cp < minimum[length] || cp > 0x10FFFF)) valid = false;
        if (!valid) {
            // Only the lead byte is replaced, and decoding resumes at the byte after it: C3 28
            // gives U+DCC3 followed by '('.
            out += static_cast<wchar_t>(0xDC00 + c);
            ++i;
            continue;
        }
        // Above the BMP, the code point is written as a surrogate pair: U+1F600 becomes D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
        i += length;
    }
    return out;
}

// At most maxParts pieces, and text after the last piece taken is dropped. "a\nb\n" gives "a",
// "b", ""; empty input gives one empty piece; maxParts 0 gives none.
std::vector<std::string> SplitLines(const std::string& bytes, size_t maxParts)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= bytes.size() && parts.size() < maxParts) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        parts.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}  // namespace fuzz
