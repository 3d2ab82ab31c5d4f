// Port map report of vakto: netstat -ano output parsed, joined to the process snapshot and printed.
#include "vakto/port_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/on_demand.h"
#include "foundation/option_parser.h"
#include "vakto/remote_params.h"
#include "vakto/target_search.h"

using tarnel::C_Integer;
using tarnel::C_String;
using tarnel::C_WArrayString;
using tarnel::C_WString;
using tarnel::common::Pointer;

const wchar_t* const kPortMapBanner = L"vakto command fport v1.04 - TCP/IP Process to Port Mapper";
const wchar_t* const kPortMapHomeLine = L"vakto - Windows process-control toolset";

namespace {

const int kChunkBytes = 10240;
const unsigned long kCollectBudgetMs = 20000;
const unsigned long kCollectInitialBytes = 2048;
const int kMinProcessWidth = 10;
const int kFormatUnits = 256;
const size_t kRowStackUnits = 1024;
// Bytes of netstat text decoded and split at a time.
const int kSliceBytes = 256 * 1024;

int NextTab(const C_WString& line, const int& from) {
    return line.IndexOf(static_cast<int>(L'\t'), from);
}

// Units from `start` through `end` without surrounding blanks and control units; empty when
// the range is not inside the line.
C_WString Cut(const C_WString& line, const int& start, const int& end) {
    return line.SubString(start, end).Trim();
}

// What the lines of one process share: looked up and read once per process id.
struct ProcessEntry {
    explicit ProcessEntry(const FportInfo* info_) : info(info_), resolved(false) {}

    const FportInfo* info;
    bool resolved;
    C_WString process;
    C_WString path;
};

typedef std::unordered_map<unsigned long, ProcessEntry> ProcessIndex;

// First record of each process id wins, as a walk of the snapshot from its start would find.
void IndexProcesses(const FportInfoList& processes, ProcessIndex* index) {
    index->reserve(static_cast<size_t>(processes.Count()));
    for (FportInfoList::Node* node = processes.First(); node; node = processes.Next(node)) {
        if (node->value.IsNull()) continue;
        index->emplace(node->value->pid, ProcessEntry(node->value.Get()));
    }
}

void ResolveProcess(ProcessEntry* entry, I_CommandLineSource* commandLines) {
    if (entry->resolved) return;
    entry->resolved = true;
    entry->process = ProcessNameOf(entry->info->exeFile);
    C_WString path;
    if (commandLines && commandLines->CommandLine(entry->info->pid, &path)) entry->path = path;
}

Pointer<FportLineState> NewLineState(const C_WString& path, const C_WString& process,
                                     const FportLineFields& fields) {
    Pointer<FportLineState> line;
    line.Attach(new FportLineState(path, process, fields.proto, fields.state, fields.pid, fields.port),
                true, 1, false);
    return line;
}

// The port of a local address, or -1 when the text names none: a value outside 0-65535, or
// more digits than a port has (a number too large for an int could wrap into the range).
int PortNumber(const C_WString& text) {
    int digits = 0;
    while (digits < text.Length() && iswdigit(static_cast<wint_t>(text.CharAt(digits)))) ++digits;
    if (digits == 0 || digits > 5) return -1;
    const int port = C_Integer::ParseInt(text);
    return port >= 0 && port <= 65535 ? port : -1;
}

// Array has no const element access; the tables are only read here.
const Pointer<FportLineState>& ElementAt(const FportLineArray& lines, const int& index) {
    return const_cast<FportLineArray&>(lines).At(index);
}

// Room for a row: the column texts, the padding of the padded columns and the two numbers.
size_t RowUnits(const int& processWidth, const FportLineState& line) {
    return static_cast<size_t>(processWidth) + line.process.Length() + line.path.Length() +
           line.proto.Length() + line.state.Length() + 96;
}

}  // namespace

// One pass doing what blank-to-tab, tab squeezing and the two line-end replacements would do in
// turn: a long netstat output is walked once instead of four times. Neither byte of a
// double-byte character can be a blank, a tab, CR or LF, so a byte walk is safe.
C_String CleanNetstatText(const C_String& output) {
    const char* text = output.GetString();
    const int length = output.Length();
    std::string cleaned;
    cleaned.reserve(static_cast<size_t>(length));
    char previous = 0;
    for (int i = 0; i < length; ++i) {
        const char unit = text[i] == ' ' ? '\t' : text[i];
        const bool squeezed = unit == '\t' && previous == '\t';
        previous = unit;
        if (squeezed) continue;
        if (unit != '\r') {
            cleaned += unit;
            continue;
        }
        cleaned += '\n';
        if (i + 1 < length && text[i + 1] == '\n') {
            ++i;
            previous = '\n';
        }
    }
    return C_String(cleaned.c_str());
}

C_WString DecodeCodePage(const char* bytes, const int& count, const unsigned int& codePage) {
    if (!bytes || count <= 0) return C_WString();
    int units = MultiByteToWideChar(codePage, 0, bytes, count, nullptr, 0);
    if (units <= 0) return C_WString();
    std::vector<wchar_t> buffer(static_cast<size_t>(units) + 1, L'\0');
    if (MultiByteToWideChar(codePage, 0, bytes, count, &buffer[0], units) != units) return C_WString();
    return C_WString(&buffer[0]);
}

void ParseFportLine(const C_WString& line, FportLineFields* fields) {
    if (!fields) return;
    const int length = line.Length();
    int a = line.IndexOfSkip(C_WString(L"\t"), 0, 1);
    int b = NextTab(line, a + 1);
    fields->proto = Cut(line, a, b);

    int c = NextTab(line, b + 1);
    C_WString local = Cut(line, b, c);
    fields->port = -1;
    int colon = local.LastIndexOf(static_cast<int>(L':'));
    // The last colon also finds the port of a bracketed IPv6 address.
    if (colon >= 0) fields->port = PortNumber(local.SubString(colon + 1));

    int d = NextTab(line, c + 1);
    int e = NextTab(line, d + 1);
    if (e < 0) e = length;
    C_WString field = Cut(line, d, e);
    int first = field.CharAt(0);
    if (first >= 0 && iswdigit(static_cast<wint_t>(first))) {
        // No state column (UDP): this field is already the process id.
        fields->pid = C_Integer::ParseInt(field);
        fields->state.Clear();
    } else {
        fields->state = field;
        int g = NextTab(line, e + 1);
        if (g < 0) g = length;
        fields->pid = C_Integer::ParseInt(Cut(line, e, g));
    }
}

C_WString ProcessNameOf(const C_WString& exeFile) {
    int at = exeFile.LastIndexOf(C_WString(L".exe"));
    if (at < 0) return exeFile;
    return exeFile.SubString(0, at - 1);
}

int ProcessColumnWidth(const int& longestName) {
    return longestName >= kMinProcessWidth ? longestName + 4 : kMinProcessWidth;
}

void SortAndThinByPort(const FportLineArray& lines, FportLineArray* result) {
    if (!result) return;
    result->Clear();
    // Sorting (port, position) pairs orders by port and keeps netstat's order within a port, as
    // a stable sort of the rows would, without moving the rows' shared pointers about.
    std::vector<std::pair<int, int> > order;
    order.reserve(static_cast<size_t>(lines.Count()));
    for (int i = 0; i < lines.Count(); ++i) {
        if (!ElementAt(lines, i).IsNull()) order.push_back(std::make_pair(ElementAt(lines, i)->port, i));
    }
    std::sort(order.begin(), order.end());
    result->Reserve(static_cast<int>(order.size()));
    // One row per port, the first in netstat's order; rows without a port (-1) never show.
    int previous = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i].first != previous) result->Append(ElementAt(lines, order[i].second));
        previous = order[i].first;
    }
}

namespace {

// The rows of one report as its lines come in, in netstat's order.
class C_TableBuilder {
public:
    C_TableBuilder(const FportInfoList& processes, I_CommandLineSource* commandLines, const int& lines)
        : m_pCommandLines(commandLines), m_bInUdp(false), m_nLongest(0), m_udpName(L"UDP") {
        IndexProcesses(processes, &m_index);
        // Room for every line up front: an array that grows 1024 elements at a time would move
        // all of its elements again at every step of a long netstat output.
        m_tcp.Reserve(lines);
        m_udp.Reserve(lines);
    }
    virtual ~C_TableBuilder() {}

    void AddLine(const C_WString& line) {
        FportLineFields fields;
        ParseFportLine(line, &fields);
        // netstat lists every TCP line before the UDP ones.
        if (!m_bInUdp && fields.proto.Equals(m_udpName)) m_bInUdp = true;

        // The row gets its own copies; the texts of a process are not copied once more on the way.
        const C_WString* process = &m_unknown;
        const C_WString* path = &m_unknown;
        ProcessIndex::iterator found = m_index.find(static_cast<unsigned long>(fields.pid));
        if (found != m_index.end()) {
            ResolveProcess(&found->second, m_pCommandLines);
            process = &found->second.process;
            path = &found->second.path;
        }
        if (process->Length() > m_nLongest) m_nLongest = process->Length();
        (m_bInUdp ? m_udp : m_tcp).Append(NewLineState(*path, *process, fields));
    }

    void Finish(FportTables* tables) const {
        tables->processWidth = ProcessColumnWidth(m_nLongest);
        SortAndThinByPort(m_tcp, &tables->tcp);
        SortAndThinByPort(m_udp, &tables->udp);
    }

private:
    C_TableBuilder(const C_TableBuilder&);
    C_TableBuilder& operator=(const C_TableBuilder&);

    ProcessIndex m_index;
    I_CommandLineSource* m_pCommandLines;
    FportLineArray m_tcp;
    FportLineArray m_udp;
    bool m_bInUdp;
    int m_nLongest;
    const C_WString m_udpName;
    const C_WString m_unknown;
};

int CountLineFeeds(const char* bytes, const int& count) {
    int lines = 0;
    for (int i = 0; i < count; ++i) {
        if (bytes[i] == '\n') ++lines;
    }
    return lines;
}

// End of the slice that starts at `start`: just after the first line feed at least kSliceBytes
// on, or the end of the text. A line feed byte is never part of a double-byte character.
int SliceEnd(const char* bytes, const int& count, const int& start) {
    if (count - start <= kSliceBytes) return count;
    const void* feed = memchr(bytes + start + kSliceBytes, '\n', static_cast<size_t>(count - start - kSliceBytes));
    return feed ? static_cast<int>(static_cast<const char*>(feed) - bytes) + 1 : count;
}

}  // namespace

int BuildPortTables(const C_String& output, const unsigned int& codePage,
                    const FportInfoList& processes, I_CommandLineSource* commandLines,
                    FportTables* tables) {
    if (!tables) return 0;
    tables->tcp.Clear();
    tables->udp.Clear();
    tables->processWidth = kMinProcessWidth;

    C_String text = CleanNetstatText(output);
    // Titles and the column header come before the first connection line.
    int first = text.IndexOf("TCP");
    if (first < 0) return 0;
    C_String connections = text.SubString(first);
    const char* bytes = connections.GetString();
    const int count = connections.Length();

    C_TableBuilder builder(processes, commandLines, CountLineFeeds(bytes, count) + 1);
    // Decoded and split a slice of whole lines at a time, which gives the lines a split of the
    // whole text would, while only one slice of them is held at a time.
    for (int start = 0; start < count;) {
        const int end = SliceEnd(bytes, count, start);
        C_WArrayString lines = C_WArrayString::ParseString(DecodeCodePage(bytes + start, end - start, codePage), L'\n');
        for (int i = 0; i < lines.Length(); ++i) builder.AddLine(lines[i]);
        start = end;
    }
    builder.Finish(tables);
    return 1;
}

C_WString FormatPortHeader(const int& processWidth) {
    wchar_t format[kFormatUnits];
    // %ls is a wide string for both the Microsoft and the C99 wide formatters.
    _snwprintf_s(format, kFormatUnits, _TRUNCATE, L"%%-5ls\t%%-%dls\t%%ls\t%%ls\t%%-11ls\t%%ls\n",
                 processWidth);
    size_t units = static_cast<size_t>(processWidth) + 96;
    std::vector<wchar_t> buffer(units, L'\0');
    _snwprintf_s(&buffer[0], units, _TRUNCATE, format, L"PID", L"Process", L"Port", L"Proto",
                 L"State", L"Path");
    return C_WString(&buffer[0]);
}

C_WString FormatPortRow(const int& processWidth, const FportLineState& line) {
    wchar_t format[kFormatUnits];
    _snwprintf_s(format, kFormatUnits, _TRUNCATE, L"%%-5d\t%%-%dls\t%%d\t%%ls\t%%-11ls\t%%ls\n",
                 processWidth);
    // Most rows fit the stack buffer; only a long command line needs a heap one.
    const size_t units = RowUnits(processWidth, line);
    wchar_t stack[kRowStackUnits];
    std::vector<wchar_t> heap;
    wchar_t* buffer = stack;
    if (units > kRowStackUnits) {
        heap.assign(units, L'\0');
        buffer = &heap[0];
    }
    _snwprintf_s(buffer, units, _TRUNCATE, format, line.pid, line.process.GetString(), line.port,
                 line.proto.GetString(), line.state.GetString(), line.path.GetString());
    return C_WString(buffer);
}

void C_ConsolePortMapOutput::Line(const wchar_t* text) { _putws(text); }

void C_ConsolePortMapOutput::Formatted(const wchar_t* text) { wprintf(L"%ls", text); }

void WritePortMap(const FportTables& tables, I_PortMapOutput* output) {
    if (!output) return;
    output->Line(kPortMapBanner);
    output->Line(kPortMapHomeLine);
    output->Line(L"");
    output->Formatted(FormatPortHeader(tables.processWidth).GetString());
    for (int i = 0; i < tables.tcp.Count(); ++i)
        output->Formatted(FormatPortRow(tables.processWidth, *ElementAt(tables.tcp, i)).GetString());
    output->Line(L"");
    for (int i = 0; i < tables.udp.Count(); ++i)
        output->Formatted(FormatPortRow(tables.processWidth, *ElementAt(tables.udp, i)).GetString());
}

int C_ProcessCommandLineSource::CommandLine(const unsigned long& pid, C_WString* path) {
    if (!path) return 0;
    C_ProcessReader process(static_cast<DWORD>(pid));
    if (!process.IsOpen()) return 0;
    wchar_t buffer[kCommandLineUnits] = {0};
    if (ReadProcessCommandLine(process.Handle(), buffer) <= 0) return 0;
    *path = buffer;
    return 1;
}

C_WString NetstatCommandLine() {
    // The full path, so that no netstat.exe in our own or the current directory is run instead.
    wchar_t directory[MAX_PATH];
    UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return C_WString();
    C_WString commandLine(L"\"");
    commandLine += directory;
    commandLine += L"\\netstat.exe\" -ano";
    return commandLine;
}

int CollectChildOutput(tarnel::C_Process* child, const unsigned long& budgetMs,
                       tarnel::C_StringMemory* collected) {
    if (!child || !collected) return 0;
    tarnel::C_Memory chunk(static_cast<unsigned long>(kChunkBytes));
    const unsigned long start = tarnel::common::tarnel_TickCount();
    for (;;) {
        // A chunk read waits until the chunk is full or the child ends, but never past the budget:
        // a child that stalls without ending must not hold the report forever.
        const unsigned long elapsed = tarnel::common::tarnel_TickCount() - start;
        if (elapsed > budgetMs) break;
        const int count = child->ReaderStream(&chunk, kChunkBytes, static_cast<int>(budgetMs - elapsed));
        if (count < 0) break;
        // What was read is kept, even from the chunk during which the budget ran out.
        if (count > 0) collected->Add(static_cast<const char*>(chunk.GetMemoryEx()), 0, count);
        if (tarnel::common::tarnel_TimeLimitPassed(start, tarnel::common::tarnel_TickCount(), budgetMs)) break;
    }
    return static_cast<int>(collected->Length());
}

int CollectNetstatOutput(tarnel::C_StringMemory* collected) {
    if (!collected) return 0;
    C_WString commandLine = NetstatCommandLine();
    if (commandLine.Empty()) return 0;
    tarnel::C_Process netstat;
    if (netstat.Run(commandLine, 0, 1, 0, nullptr, nullptr, nullptr, nullptr) == 0xFFFFFFFFUL)
        return 0;
    const int collectedBytes = CollectChildOutput(&netstat, kCollectBudgetMs, collected);
    // A netstat that is still running when the budget is spent has stalled: it must not outlive us.
    if (netstat.IsExist()) netstat.Terminate();
    return collectedBytes;
}

int SnapshotProcesses(FportInfoList* processes) {
    if (!processes) return 0;
    C_ProcessSnapshot snapshot;
    if (!snapshot.IsValid()) return 0;
    PROCESSENTRY32W entry;
    for (bool more = snapshot.First(entry); more; more = snapshot.Next(entry)) {
        Pointer<FportInfo> info;
        info.Attach(new FportInfo(C_WString(entry.szExeFile), entry.th32ProcessID), true, 1, false);
        processes->Append(info);
    }
    return 1;
}

int PrintPortMap() {
    tarnel::C_StringMemory collected(kCollectInitialBytes);
    if (CollectNetstatOutput(&collected) <= 0) return 0;
    FportInfoList processes;
    if (!SnapshotProcesses(&processes)) return 0;
    C_String output(collected.Get());
    collected.Delete();

    C_ProcessCommandLineSource commandLines;
    FportTables tables;
    // netstat writes the OEM code page (on a German system its states read ABHÖREN in 850).
    if (!BuildPortTables(output, GetOEMCP(), processes, &commandLines, &tables)) return 0;
    C_ConsolePortMapOutput console;
    WritePortMap(tables, &console);
    return 1;
}
