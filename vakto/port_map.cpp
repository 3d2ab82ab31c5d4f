// Port map report of vakto: netstat -ano output parsed as it arrives, joined to the process
// snapshot and printed.
#include "vakto/port_map.h"

#include <algorithm>
#include <fcntl.h>
#include <io.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/console_text.h"
#include "foundation/on_demand.h"
#include "foundation/option_parser.h"
#include "vakto/exit_codes.h"
#include "vakto/process_access.h"
#include "vakto/remote_params.h"
#include "vakto/texts.h"

using tarnel::C_Integer;
using tarnel::C_String;
using tarnel::C_WString;
using tarnel::common::Pointer;

namespace {

bool IsSet(const volatile long* flag) { return flag != nullptr && *flag != 0; }

// A read takes what the pipe holds, up to this much.
const int kReadBlockBytes = 64 * 1024;
// A netstat that has printed nothing for this long has stalled.
const unsigned long kNetstatSilenceMs = 20000;
// While the pipe is quiet, a cancel is looked for this often.
const unsigned long kCancelPollMs = 100;
const int kMinProcessWidth = 10;
const int kFormatUnits = 256;
const size_t kRowStackUnits = 1024;
// Cleaned bytes are decoded and split this many at a time, in whole lines.
const size_t kDecodeBatchBytes = 64 * 1024;
// A netstat whose output has ended is given this long to end itself, so its exit code can be read.
const unsigned long kNetstatEndMs = 5000;
const int kPorts = 65536;
const size_t kPagePorts = 256;

// Units [start, end) of a line.
struct UnitRange {
    UnitRange() : start(0), end(0) {}
    int start;
    int end;
};

// A parsed line: where its protocol and state texts lie, and its numbers.
struct FportLineView {
    FportLineView() : pid(-1), port(-1) {}
    UnitRange proto;
    UnitRange local;   // the local address with its port
    UnitRange remote;  // the foreign address with its port
    UnitRange state;
    int pid;
    int port;
};

// The next tab at `from` or later; -1 when there is none or `from` is outside the line.
int NextTabIn(const wchar_t* line, const int& length, const int& from)
{
    if (from < 0 || from >= length) return -1;
    for (int i = from; i < length; ++i) {
        if (line[i] == L'\t') return i;
    }
    return -1;
}

// Units a through b (inclusive) without surrounding units of 0x20 or less; empty when the range
// is not inside the line; an end at the line's length is its last unit. The same units as the
// wide string's SubString and Trim give, without making a string.
UnitRange CutUnits(const wchar_t* line, const int& length, const int& a, int b)
{
    UnitRange range;
    if (a < 0 || a >= length || b < a || b > length) return range;
    if (b == length) b = length - 1;
    int start = a;
    int end = b + 1;
    while (start < end && line[start] <= 0x20) ++start;
    while (end > start && line[end - 1] <= 0x20) --end;
    range.start = start;
    range.end = end;
    return range;
}

C_WString UnitsText(const wchar_t* line, const UnitRange& range)
{
    if (range.end <= range.start) return C_WString();
    return C_WString(std::wstring(line + range.start, static_cast<size_t>(range.end - range.start)).c_str());
}

// iswdigit, without a call for ASCII units (only '0' to '9' are digits there in every locale).
inline bool IsDigitUnit(const wchar_t& unit)
{
    return unit < 0x80 ? unit >= L'0' && unit <= L'9' : iswdigit(static_cast<wint_t>(unit)) != 0;
}

// C_Integer::ParseInt of the units, without making a string for a short number.
int ParseIntUnits(const wchar_t* line, const UnitRange& range)
{
    const int length = range.end - range.start;
    if (length <= 0) return -1;
    // Up to nine ASCII digits read the same as _wcstoi64 reads them and always fit.
    if (length <= 9) {
        int value = 0;
        int i = range.start;
        for (; i < range.end && line[i] >= L'0' && line[i] <= L'9'; ++i) value = value * 10 + (line[i] - L'0');
        if (i == range.end) return value;
    }
    if (length >= 64) return C_Integer::ParseInt(UnitsText(line, range));
    wchar_t text[64];
    wmemcpy(text, line + range.start, static_cast<size_t>(length));
    text[length] = L'\0';
    const long long value = _wcstoi64(text, nullptr, 10);
    return value > INT_MAX || value < INT_MIN ? -1 : static_cast<int>(value);
}

// The port of a local address, or -1 when the text names none: a value outside 0-65535, or
// more digits than a port has (a number too large for an int could wrap into the range).
int PortUnits(const wchar_t* line, const UnitRange& range)
{
    int digits = 0;
    while (range.start + digits < range.end && IsDigitUnit(line[range.start + digits])) ++digits;
    if (digits == 0 || digits > 5) return -1;
    const int port = ParseIntUnits(line, range);
    return port >= 0 && port <= 65535 ? port : -1;
}

// The fields of one cleaned line (fields separated by single tabs), as cuts between its tabs.
void ParseLineUnits(const wchar_t* line, const int& length, FportLineView* view)
{
    int a = 0;
    while (a < length && line[a] == L'\t') ++a;
    if (a >= length) a = -1;
    const int b = NextTabIn(line, length, a + 1);
    view->proto = CutUnits(line, length, a, b);

    const int c = NextTabIn(line, length, b + 1);
    const UnitRange local = CutUnits(line, length, b, c);
    view->local = local;
    view->port = -1;
    // The last colon also finds the port of a bracketed IPv6 address.
    for (int i = local.end - 1; i >= local.start; --i) {
        if (line[i] != L':') continue;
        UnitRange port;
        port.start = i + 1;
        port.end = local.end;
        view->port = PortUnits(line, port);
        break;
    }

    const int d = NextTabIn(line, length, c + 1);
    view->remote = CutUnits(line, length, c, d);
    int e = NextTabIn(line, length, d + 1);
    if (e < 0) e = length;
    const UnitRange field = CutUnits(line, length, d, e);
    if (field.end > field.start && IsDigitUnit(line[field.start])) {
        // No state column (UDP): this field is already the process id.
        view->pid = ParseIntUnits(line, field);
        view->state = UnitRange();
    } else {
        view->state = field;
        int g = NextTabIn(line, length, e + 1);
        if (g < 0) g = length;
        view->pid = ParseIntUnits(line, CutUnits(line, length, e, g));
    }
}

// What the rows of one process share: looked up and read once per process id.
struct ProcessEntry {
    explicit ProcessEntry(const FportInfo* info_) : info(info_), named(false), resolved(false) {}

    const FportInfo* info;
    bool named;
    bool resolved;
    C_WString process;
    C_WString path;
};

typedef std::unordered_map<unsigned long, ProcessEntry> ProcessIndex;

// First record of each process id wins, as a walk of the snapshot from its start would find.
void IndexProcesses(const FportInfoList& processes, ProcessIndex* index)
{
    index->reserve(static_cast<size_t>(processes.Count()));
    for (FportInfoList::Node* node = processes.First(); node; node = processes.Next(node)) {
        if (node->value.IsNull()) continue;
        index->emplace(node->value->pid, ProcessEntry(node->value.Get()));
    }
}

void NameProcess(ProcessEntry* entry)
{
    if (entry->named) return;
    entry->named = true;
    entry->process = ProcessNameOf(entry->info->exeFile);
}

void ResolveProcess(ProcessEntry* entry, I_CommandLineSource* commandLines)
{
    NameProcess(entry);
    if (entry->resolved) return;
    entry->resolved = true;
    C_WString path;
    if (commandLines && commandLines->CommandLine(entry->info->pid, &path)) entry->path = path;
}

// Array has no const element access; the tables are only read here.
const Pointer<FportLineState>& ElementAt(const FportLineArray& lines, const int& index)
{
    return const_cast<FportLineArray&>(lines).At(index);
}

// Room for a row: the column texts, the padding of the padded columns and the two numbers.
size_t RowUnits(const int& processWidth, const FportLineState& line)
{
    return static_cast<size_t>(processWidth) + line.process.Length() + line.path.Length() + line.proto.Length() +
           line.state.Length() + 96;
}

}  // namespace

// One pass doing what blank-to-tab, tab squeezing and the two line-end replacements would do in
// turn: a long netstat output is walked once instead of four times. Neither byte of a
// double-byte character can be a blank, a tab, CR or LF, so a byte walk is safe.
C_String CleanNetstatText(const C_String& output)
{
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

C_WString DecodeCodePage(const char* bytes, const int& count, const unsigned int& codePage)
{
    if (!bytes || count <= 0) return C_WString();
    int units = MultiByteToWideChar(codePage, 0, bytes, count, nullptr, 0);
    if (units <= 0) return C_WString();
    std::vector<wchar_t> buffer(static_cast<size_t>(units) + 1, L'\0');
    if (MultiByteToWideChar(codePage, 0, bytes, count, &buffer[0], units) != units) return C_WString();
    return C_WString(&buffer[0]);
}

void ParseFportLine(const C_WString& line, FportLineFields* fields)
{
    if (!fields) return;
    FportLineView view;
    ParseLineUnits(line.GetString(), line.Length(), &view);
    fields->proto = UnitsText(line.GetString(), view.proto);
    fields->state = UnitsText(line.GetString(), view.state);
    fields->pid = view.pid;
    fields->port = view.port;
}

C_WString ProcessNameOf(const C_WString& exeFile)
{
    int at = exeFile.LastIndexOf(C_WString(L".exe"));
    if (at < 0) return exeFile;
    return exeFile.SubString(0, at - 1);
}

int ProcessColumnWidth(const int& longestName)
{
    return longestName >= kMinProcessWidth ? longestName + 4 : kMinProcessWidth;
}

void SortAndThinByPort(const FportLineArray& lines, FportLineArray* result)
{
    if (!result) return;
    result->Clear();
    // Sorting (port, position) pairs orders by port and keeps netstat's order within a port, as
    // a stable sort of the rows would, without moving the rows' shared pointers about.
    std::vector<std::pair<int, int>> order;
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

// Widest process column formatted by hand; wider ones (never made by the report) go through the
// formatter.
const int kHandWidth = 4096;

void AppendPadded(std::wstring* out, const wchar_t* text, const int& length, const int& width)
{
    out->append(text, static_cast<size_t>(length));
    if (length < width) out->append(static_cast<size_t>(width - length), L' ');
}

// %-<width>d
void AppendNumber(std::wstring* out, const int& value, const int& width)
{
    wchar_t digits[16];
    int count = 0;
    long long rest = value;
    const bool negative = rest < 0;
    if (negative) rest = -rest;
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    const int length = count + (negative ? 1 : 0);
    if (negative) out->push_back(L'-');
    while (count > 0) out->push_back(digits[--count]);
    if (length < width) out->append(static_cast<size_t>(width - length), L' ');
}

// The row's columns as "%-5d\t%-<width>ls\t%d\t%ls\t%-11ls\t%ls" formats them, without a formatter
// call per row: a long report prints tens of thousands of rows.
void PidText(const S_PortRow& row, std::wstring* line) { AppendNumber(line, row.pid, 5); }
void PortText(const S_PortRow& row, std::wstring* line) { AppendNumber(line, row.port, 0); }

void NameText(const S_PortRow& row, std::wstring* line)
{
    AppendPadded(line, row.process->GetString(), row.process->Length(), row.processWidth);
}

void ProtoText(const S_PortRow& row, std::wstring* line)
{
    line->append(row.proto->GetString(), static_cast<size_t>(row.proto->Length()));
}

void StateText(const S_PortRow& row, std::wstring* line)
{
    AppendPadded(line, row.state->GetString(), row.state->Length(), 11);
}

void PathText(const S_PortRow& row, std::wstring* line)
{
    line->append(row.path->GetString(), static_cast<size_t>(row.path->Length()));
}

// A text of the tables: null where it is empty (UDP has no state; a process that is gone has no
// name or command line).
S_TableCell TextOrNull(const C_WString& text)
{
    return text.Empty() ? S_TableCell() : S_TableCell::Text(text.GetString());
}

S_TableCell HostCell(const C_WString& address)
{
    std::wstring host;
    int port = -1;
    SplitAddress(address, &host, &port);
    return S_TableCell::Text(host);
}

S_TableCell ProtocolCell(const S_PortRow& row) { return S_TableCell::Text(row.proto->GetString()); }
S_TableCell LocalAddressCell(const S_PortRow& row) { return HostCell(*row.localAddress); }
S_TableCell LocalPortCell(const S_PortRow& row) { return S_TableCell::Number(row.port); }
S_TableCell RemoteAddressCell(const S_PortRow& row) { return HostCell(*row.remoteAddress); }
S_TableCell StateCell(const S_PortRow& row) { return TextOrNull(*row.state); }
S_TableCell PidCell(const S_PortRow& row) { return S_TableCell::Number(row.pid); }
S_TableCell NameCell(const S_PortRow& row) { return TextOrNull(*row.process); }
S_TableCell CommandLineCell(const S_PortRow& row) { return TextOrNull(*row.path); }
S_TableCell CompleteCell(const S_PortRow& row) { return S_TableCell::Bool(row.complete); }

S_TableCell RemotePortCell(const S_PortRow& row)
{
    std::wstring host;
    int port = -1;
    SplitAddress(*row.remoteAddress, &host, &port);
    return port < 0 ? S_TableCell() : S_TableCell::Number(port);
}

// The tables' order; the text's is pid, process, port, protocol, state, command line.
const S_ReportColumn<S_PortRow> kPortColumns[] = {
    {L"protocol", 4, ProtocolCell, ProtoText},
    {L"localAddress", kTablesOnly, LocalAddressCell, nullptr},
    {L"localPort", 3, LocalPortCell, PortText},
    {L"remoteAddress", kTablesOnly, RemoteAddressCell, nullptr},
    {L"remotePort", kTablesOnly, RemotePortCell, nullptr},
    {L"state", 5, StateCell, StateText},
    {L"pid", 1, PidCell, PidText},
    {L"name", 2, NameCell, NameText},
    {L"commandLine", 6, CommandLineCell, PathText},
    {L"complete", kTablesOnly, CompleteCell, nullptr},
};

// The text's line of the row, line end included.
void AppendPortRow(std::wstring* out, const S_PortRow& row)
{
    AppendReportText(PortColumns(), row, out);
    out->push_back(L'\n');
}

void WritePortRow(const S_PortRow& row, I_PortMapOutput* output, std::wstring* text)
{
    text->clear();
    AppendPortRow(text, row);
    output->Formatted(text->c_str());
}

// The line of the tables that the row is.
Pointer<FportLineState> TableLineOf(const S_PortRow& row)
{
    Pointer<FportLineState> line;
    line.Attach(new FportLineState(*row.path, *row.process, *row.proto, *row.state, row.pid, row.port), true, 1, false);
    line->localAddress = *row.localAddress;
    line->remoteAddress = *row.remoteAddress;
    return line;
}

// The row's process and command line, where the snapshot has its process.
void JoinProcess(ProcessIndex* index, I_CommandLineSource* commandLines, S_PortRow* row)
{
    ProcessIndex::iterator found = index->find(static_cast<unsigned long>(row->pid));
    if (found == index->end()) return;
    ResolveProcess(&found->second, commandLines);
    row->process = &found->second.process;
    row->path = &found->second.path;
}

// The width of the process column: every line's process counts, printed or not.
int ProcessWidthOf(const std::unordered_set<unsigned long>& pids, ProcessIndex* index)
{
    int longest = 0;
    for (std::unordered_set<unsigned long>::const_iterator pid = pids.begin(); pid != pids.end(); ++pid) {
        ProcessIndex::iterator found = index->find(*pid);
        if (found == index->end()) continue;
        NameProcess(&found->second);
        if (found->second.process.Length() > longest) longest = found->second.process.Length();
    }
    return ProcessColumnWidth(longest);
}

C_WString FormatPortRowWithFormatter(const int& processWidth, const FportLineState& line)
{
    wchar_t format[kFormatUnits];
    _snwprintf_s(format, kFormatUnits, _TRUNCATE, L"%%-5d\t%%-%dls\t%%d\t%%ls\t%%-11ls\t%%ls\n", processWidth);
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

}  // namespace

// ---- The streaming table builder ----

C_PortTableStream::C_PortTableStream(const unsigned int& codePage)
    : m_codePage(codePage), m_nBytes(0), m_bStopped(false), m_cPrevious(0), m_bAfterCr(false), m_nMatched(0),
      m_bStarted(false), m_bInUdp(false), m_nUndecodedLines(0), m_bAsciiSame(false), m_bKeepAddresses(false), m_noText()
{
    // A slot holds only ids whose low bits are its index: one that does not cannot be matched.
    for (unsigned long i = 0; i < 64; ++i) m_recentPids[i] = i ^ 1;
    char ascii[127];
    wchar_t units[127];
    for (int i = 0; i < 127; ++i) ascii[i] = static_cast<char>(i + 1);
    if (MultiByteToWideChar(codePage, 0, ascii, 127, units, 127) == 127) {
        m_bAsciiSame = true;
        for (int i = 0; i < 127; ++i) m_bAsciiSame = m_bAsciiSame && units[i] == static_cast<wchar_t>(i + 1);
    }
}

C_PortTableStream::~C_PortTableStream() {}

// Cleans the bytes as they come (blanks to tabs, tab runs to one tab, CR LF and lone CR to LF),
// looks for the first "TCP", and from there keeps the cleaned bytes until a batch of whole lines
// can be decoded. A CR LF or a tab run split across two pieces is cleaned as if whole.
void C_PortTableStream::Take(const char* bytes, const int& count)
{
    if (!bytes || count <= 0) return;
    m_nBytes += count;
    // The text ends at a NUL byte, as a C string of the whole output would.
    if (m_bStopped) return;
    const size_t used = m_batch.size();
    m_batch.resize(used + static_cast<size_t>(count) + 3);
    char* out = m_batch.data() + used;
    char previous = m_cPrevious;
    bool afterCr = m_bAfterCr;
    for (int i = 0; i < count; ++i) {
        char unit = bytes[i];
        if (unit == '\0') {
            m_bStopped = true;
            break;
        }
        if (afterCr) {
            afterCr = false;
            if (unit == '\n') {
                previous = '\n';
                continue;
            }
        }
        if (unit == ' ') unit = '\t';
        if (unit == '\t' && previous == '\t') continue;
        previous = unit;
        if (unit == '\r') {
            afterCr = true;
            unit = '\n';
        }
        if (m_bStarted) {
            *out++ = unit;
            continue;
        }
        // Titles and the column header come before the first "TCP"; the first line starts there.
        if (m_nMatched == 2 && unit == 'P') {
            m_bStarted = true;
            *out++ = 'T';
            *out++ = 'C';
            *out++ = 'P';
        } else if (m_nMatched == 1 && unit == 'C') {
            m_nMatched = 2;
        } else {
            m_nMatched = unit == 'T' ? 1 : 0;
        }
    }
    m_cPrevious = previous;
    m_bAfterCr = afterCr;
    m_batch.resize(static_cast<size_t>(out - m_batch.data()));
    if (m_batch.size() >= kDecodeBatchBytes) _DecodeLines(false);
}

// Decodes the whole lines of the batch (all of it with `all`: the end of the output), and
// parses them; a line without its line feed yet stays for the next piece.
void C_PortTableStream::_DecodeLines(const bool& all)
{
    size_t end = m_batch.size();
    if (!all) {
        while (end > 0 && m_batch[end - 1] != '\n') --end;
    }
    if (end == 0) return;
    const int units = _Decode(static_cast<int>(end));
    // Lost, but not in silence: the report tells how many lines are missing.
    if (units == 0) {
        m_nUndecodedLines +=
            static_cast<int>(std::count(m_batch.begin(), m_batch.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        if (m_batch[end - 1] != '\n') ++m_nUndecodedLines;
    }
    const wchar_t* text = m_wide.data();
    int start = 0;
    for (int i = 0; i < units; ++i) {
        if (text[i] != L'\n') continue;
        _AddLine(text + start, i - start);
        start = i + 1;
    }
    // The last line may lack its line feed only at the end of the output.
    if (start < units) _AddLine(text + start, units - start);
    m_batch.erase(m_batch.begin(), m_batch.begin() + static_cast<std::ptrdiff_t>(end));
}

// The first `count` bytes of the batch into m_wide; the number of units, 0 when none.
int C_PortTableStream::_Decode(const int& count)
{
    const char* bytes = m_batch.data();
    bool ascii = m_bAsciiSame;
    for (int i = 0; ascii && i < count; ++i) ascii = (bytes[i] & 0x80) == 0;
    if (m_wide.size() < static_cast<size_t>(count)) m_wide.resize(static_cast<size_t>(count));
    // Plain ASCII text decodes to the same units in such a code page: no conversion needed.
    if (ascii) {
        wchar_t* units = m_wide.data();
        for (int i = 0; i < count; ++i) units[i] = static_cast<wchar_t>(bytes[i]);
        return count;
    }
    const int units = MultiByteToWideChar(m_codePage, 0, bytes, count, nullptr, 0);
    if (units <= 0) return 0;
    if (m_wide.size() < static_cast<size_t>(units)) m_wide.resize(static_cast<size_t>(units));
    return MultiByteToWideChar(m_codePage, 0, bytes, count, m_wide.data(), units) == units ? units : 0;
}

void C_PortTableStream::_SeePid(const int& pid)
{
    const unsigned long id = static_cast<unsigned long>(pid);
    unsigned long& slot = m_recentPids[id & 63];
    if (slot == id) return;
    slot = id;
    m_pids.insert(id);
}

int C_PortTableStream::_Text(const wchar_t* text, const int& length)
{
    std::wstring key(text, static_cast<size_t>(length));
    std::unordered_map<std::wstring, int>::const_iterator found = m_textIndex.find(key);
    if (found != m_textIndex.end()) return found->second;
    const int index = static_cast<int>(m_texts.size());
    m_texts.push_back(C_WString(key.c_str()));
    m_textIndex.emplace(key, index);
    return index;
}

void C_PortTableStream::_AddLine(const wchar_t* line, const int& length)
{
    FportLineView view;
    ParseLineUnits(line, length, &view);
    // netstat lists every TCP line before the UDP ones: from the first UDP line on, all is UDP.
    const int protoLength = view.proto.end - view.proto.start;
    if (!m_bInUdp && protoLength == 3 && wcsncmp(line + view.proto.start, L"UDP", 3) == 0) m_bInUdp = true;
    // Every line's process counts for the width of the process column, printed or not.
    _SeePid(view.pid);
    if (view.port < 0) return;
    std::vector<std::vector<tag_Row>>& pages = m_pages[m_bInUdp ? 1 : 0];
    if (pages.empty()) pages.resize(kPorts / kPagePorts);
    std::vector<tag_Row>& page = pages[static_cast<size_t>(view.port / kPagePorts)];
    if (page.empty()) {
        tag_Row none = {0, -1, -1, -1, -1};
        page.assign(kPagePorts, none);
    }
    tag_Row& row = page[static_cast<size_t>(view.port % kPagePorts)];
    // The first row of a port in netstat's order is the one printed.
    if (row.proto >= 0) return;
    row.pid = view.pid;
    row.proto = _Text(line + view.proto.start, protoLength);
    row.state = _Text(line + view.state.start, view.state.end - view.state.start);
    if (!m_bKeepAddresses) return;
    row.local = _Text(line + view.local.start, view.local.end - view.local.start);
    row.remote = _Text(line + view.remote.start, view.remote.end - view.remote.start);
}

int C_PortTableStream::Finish(const FportInfoList& processes, I_CommandLineSource* commandLines, FportTables* tables)
{
    if (!tables) return 0;
    return _Emit(processes, commandLines, tables, nullptr);
}

int C_PortTableStream::FinishAndWrite(const FportInfoList& processes, I_CommandLineSource* commandLines,
                                      I_PortMapOutput* output)
{
    if (!output) return 0;
    return _Emit(processes, commandLines, nullptr, output);
}

// Joins the kept rows to their processes and puts them into `tables`, or prints them one by one
// to `output` (the report WritePortMap would print of the tables) without holding them all.
int C_PortTableStream::_Emit(const FportInfoList& processes, I_CommandLineSource* commandLines, FportTables* tables,
                             I_PortMapOutput* output)
{
    if (tables) {
        tables->tcp.Clear();
        tables->udp.Clear();
        tables->processWidth = kMinProcessWidth;
    }
    if (!m_bStarted) return 0;
    _DecodeLines(true);

    ProcessIndex index;
    IndexProcesses(processes, &index);
    const int width = ProcessWidthOf(m_pids, &index);
    if (tables) tables->processWidth = width;
    if (output) WritePortMapHead(width, output);

    std::wstring text;
    for (int t = 0; t < 2; ++t) {
        if (output && t == 1) output->Line(L"");
        FportLineArray* table = !tables ? nullptr : t == 0 ? &tables->tcp : &tables->udp;
        // Walking the ports in order gives the rows sorted by port.
        for (size_t port = 0; port < m_pages[t].size() * kPagePorts; ++port) {
            const std::vector<tag_Row>& page = m_pages[t][port / kPagePorts];
            if (page.empty()) {
                port += kPagePorts - 1;
                continue;
            }
            const tag_Row& kept = page[port % kPagePorts];
            if (kept.proto < 0) continue;
            S_PortRow row = _PortRow(kept, static_cast<int>(port), width);
            JoinProcess(&index, commandLines, &row);
            if (output) WritePortRow(row, output, &text);
            if (table) table->Append(TableLineOf(row));
        }
    }
    return 1;
}

// The row kept for `port`, its process not joined yet.
S_PortRow C_PortTableStream::_PortRow(const tag_Row& kept, const int& port, const int& width) const
{
    S_PortRow row;
    row.pid = kept.pid;
    row.port = port;
    row.process = &m_noText;
    row.path = &m_noText;
    row.proto = &m_texts[static_cast<size_t>(kept.proto)];
    row.state = &m_texts[static_cast<size_t>(kept.state)];
    row.localAddress = kept.local >= 0 ? &m_texts[static_cast<size_t>(kept.local)] : &m_noText;
    row.remoteAddress = kept.remote >= 0 ? &m_texts[static_cast<size_t>(kept.remote)] : &m_noText;
    row.processWidth = width;
    row.complete = false;
    return row;
}

int BuildPortTables(const C_String& output, const unsigned int& codePage, const FportInfoList& processes,
                    I_CommandLineSource* commandLines, FportTables* tables)
{
    C_PortTableStream stream(codePage);
    stream.KeepAddresses();
    stream.Take(output.GetString(), output.Length());
    return stream.Finish(processes, commandLines, tables);
}

C_WString FormatPortHeader(const int& processWidth)
{
    wchar_t format[kFormatUnits];
    // %ls is a wide string for both the Microsoft and the C99 wide formatters.
    _snwprintf_s(format, kFormatUnits, _TRUNCATE, L"%%-5ls\t%%-%dls\t%%ls\t%%ls\t%%-11ls\t%%ls\n", processWidth);
    size_t units = static_cast<size_t>(processWidth) + 96;
    std::vector<wchar_t> buffer(units, L'\0');
    _snwprintf_s(&buffer[0], units, _TRUNCATE, format, L"PID", L"Process", L"Port", L"Proto", L"State", L"Path");
    return C_WString(&buffer[0]);
}

C_WString FormatPortRow(const int& processWidth, const FportLineState& line)
{
    if (processWidth < 0 || processWidth > kHandWidth) return FormatPortRowWithFormatter(processWidth, line);
    std::wstring row;
    AppendPortRow(&row, PortRowOf(line, processWidth, false));
    return C_WString(row.c_str());
}

void C_ConsolePortMapOutput::Line(const wchar_t* text) { tarnel::common::tarnel_PutLine(text); }

// The console text writer converts a whole row at once, as a long report needs.
void C_ConsolePortMapOutput::Formatted(const wchar_t* text) { tarnel::common::tarnel_WriteText(stdout, text); }

void WritePortMapHead(const int& processWidth, I_PortMapOutput* output)
{
    if (!output) return;
    output->Line(Text(TextPortBanner));
    output->Line(Text(TextPortHome));
    output->Line(L"");
    output->Formatted(FormatPortHeader(processWidth).GetString());
}

void WritePortMap(const FportTables& tables, I_PortMapOutput* output)
{
    if (!output) return;
    WritePortMapHead(tables.processWidth, output);
    for (int i = 0; i < tables.tcp.Count(); ++i)
        output->Formatted(FormatPortRow(tables.processWidth, *ElementAt(tables.tcp, i)).GetString());
    output->Line(L"");
    for (int i = 0; i < tables.udp.Count(); ++i)
        output->Formatted(FormatPortRow(tables.processWidth, *ElementAt(tables.udp, i)).GetString());
}

int C_ProcessCommandLineSource::CommandLine(const unsigned long& pid, C_WString* path)
{
    if (!path) return 0;
    C_ProcessReader process(static_cast<DWORD>(pid));
    if (!process.IsOpen()) return 0;
    std::wstring commandLine;
    if (ReadProcessCommandLine(process.Handle(), &commandLine) <= 0) return 0;
    *path = commandLine.c_str();
    return 1;
}

C_WString NetstatCommandLine()
{
    // The full path, so that no netstat.exe in our own or the current directory is run instead.
    wchar_t directory[MAX_PATH];
    UINT length = GetSystemDirectoryW(directory, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return C_WString();
    C_WString commandLine(L"\"");
    commandLine += directory;
    commandLine += L"\\netstat.exe\" -ano";
    return commandLine;
}

long long CollectChildOutput(tarnel::C_Process* child, const unsigned long& silenceMs, I_ByteSink* sink,
                             const volatile long* cancel, CollectEnd* end)
{
    CollectEnd ended = CollectNoChild;
    long long collected = 0;
    if (child && sink) {
        tarnel::C_Memory block(static_cast<unsigned long>(kReadBlockBytes));
        unsigned long lastArrival = tarnel::common::tarnel_TickCount();
        for (;;) {
            if (cancel && *cancel) {
                ended = CollectCancelled;
                break;
            }
            // The limit counts from the last byte that arrived: a child that keeps writing is never
            // cut, one that has gone quiet is given up.
            const unsigned long quiet = tarnel::common::tarnel_TickCount() - lastArrival;
            if (quiet > silenceMs) {
                ended = CollectSilent;
                break;
            }
            unsigned long wait = silenceMs - quiet;
            if (cancel && wait > kCancelPollMs) wait = kCancelPollMs;
            const int count = child->ReadArrived(&block, kReadBlockBytes, wait);
            if (count < 0) {
                ended = CollectEnded;
                break;
            }
            if (count == 0) continue;
            sink->Take(static_cast<const char*>(block.GetMemoryEx()), count);
            collected += count;
            lastArrival = tarnel::common::tarnel_TickCount();
        }
    }
    if (end) *end = ended;
    return collected;
}

long long CollectNetstatOutput(I_ByteSink* sink, const volatile long* cancel, NetstatRun* run)
{
    NetstatRun local;
    NetstatRun& result = run ? *run : local;
    result = NetstatRun();
    if (!sink) return 0;
    C_WString commandLine = NetstatCommandLine();
    if (commandLine.Empty()) return 0;
    tarnel::C_Process netstat;
    if (netstat.Run(commandLine, 0, 1, 0, nullptr, nullptr, nullptr, nullptr) == 0xFFFFFFFFUL) return 0;
    const long long collected = CollectChildOutput(&netstat, kNetstatSilenceMs, sink, cancel, &result.end);
    // The pipe may close a moment before the process has ended.
    if (result.end == CollectEnded && netstat.Join(kNetstatEndMs) == tarnel::C_Process::JoinEnded) {
        int known = 0;
        const int code = netstat.GetExitCode(&known);
        if (known) result.exitCode = code;
    }
    // A netstat still running here has stalled (or the user gave up on it): it must not outlive us.
    if (netstat.IsExist()) netstat.Terminate();
    return collected;
}

int SnapshotProcesses(FportInfoList* processes)
{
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

std::vector<std::wstring> PortMapProblemLines(const PortMapStatus& status)
{
    std::vector<std::wstring> lines;
    if (status.end == CollectCancelled) {
        lines.push_back(Text(TextPortCancelled));
        return lines;
    }
    if (status.end == CollectNoChild) {
        lines.push_back(Text(TextNetstatNotStarted));
        return lines;
    }
    const wchar_t* missing =
        Text(status.hasTable && !status.snapshotFailed ? TextPortTableIncomplete : TextNoPortTable);
    if (status.end == CollectSilent) {
        lines.push_back(C_WString::Stringf(Text(TextNetstatStalled), missing).GetString());
    } else if (status.netstatExit != 0) {
        wchar_t line[96];
        _snwprintf_s(line, 96, _TRUNCATE, Text(TextNetstatFailed), status.netstatExit, missing);
        lines.push_back(line);
    } else if (!status.hasTable) {
        lines.push_back(Text(TextNetstatNoTable));
    }
    if (!status.hasTable) return lines;
    if (status.snapshotFailed) {
        lines.push_back(Text(TextProcessListError));
    } else if (status.undecodedLines > 0) {
        wchar_t line[96];
        _snwprintf_s(line, 96, _TRUNCATE, Text(TextNetstatUndecoded), status.undecodedLines);
        lines.push_back(line);
    }
    return lines;
}

ExitCode PortMapExitCode(const PortMapStatus& status)
{
    if (status.end == CollectCancelled) return ExitCancelled;
    if (status.end == CollectNoChild || !status.hasTable || status.snapshotFailed) return ExitPortMapAbsent;
    if (status.end == CollectSilent || status.netstatExit != 0 || status.undecodedLines > 0)
        return ExitPortMapIncomplete;
    return ExitSuccess;
}

int PrintPortMap(const volatile long* cancel, PortMapStatus* status)
{
    PortMapStatus local;
    PortMapStatus& result = status ? *status : local;
    result = PortMapStatus();
    // netstat writes the OEM code page (on a German system its states read ABHÖREN in 850).
    C_PortTableStream stream(GetOEMCP());
    NetstatRun run;
    CollectNetstatOutput(&stream, cancel, &run);
    // A cancel that came after the last byte still leaves the tables unprinted.
    result.end = IsSet(cancel) ? CollectCancelled : run.end;
    result.netstatExit = run.exitCode;
    result.hasTable = stream.HasConnections();
    int printed = 0;
    if (result.end != CollectCancelled && result.hasTable) {
        FportInfoList processes;
        if (SnapshotProcesses(&processes)) {
            C_ProcessCommandLineSource commandLines;
            C_ConsolePortMapOutput console;
            // Printed row by row: a table of every port is never held as rows of strings.
            printed = stream.FinishAndWrite(processes, &commandLines, &console);
            result.undecodedLines = stream.UndecodedLines();
        } else {
            result.snapshotFailed = true;
        }
    }
    const std::vector<std::wstring> problems = PortMapProblemLines(result);
    for (size_t i = 0; i < problems.size(); ++i) tarnel::common::tarnel_PutLine(problems[i].c_str());
    return printed;
}

void SplitAddress(const C_WString& text, std::wstring* host, int* port)
{
    const std::wstring whole(text.GetString());
    const size_t colon = whole.rfind(L':');
    *port = -1;
    if (colon == std::wstring::npos) {
        *host = whole;
        return;
    }
    *host = whole.substr(0, colon);
    const std::wstring digits = whole.substr(colon + 1);
    UnitRange range;
    range.end = static_cast<int>(digits.size());
    *port = digits.empty() ? -1 : PortUnits(digits.c_str(), range);
}

S_ReportColumns<S_PortRow> PortColumns() { return ReportColumnsOf(kPortColumns); }

S_PortRow PortRowOf(const FportLineState& line, int processWidth, bool complete)
{
    S_PortRow row;
    row.pid = line.pid;
    row.port = line.port;
    row.process = &line.process;
    row.path = &line.path;
    row.proto = &line.proto;
    row.state = &line.state;
    row.localAddress = &line.localAddress;
    row.remoteAddress = &line.remoteAddress;
    row.processWidth = processWidth;
    row.complete = complete;
    return row;
}

S_Table PortMapTable(const FportTables& tables, bool complete)
{
    S_Table table;
    table.keys = ReportKeys(PortColumns());
    const FportLineArray* parts[2] = {&tables.tcp, &tables.udp};
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < parts[t]->Count(); ++i)
            table.rows.push_back(
                ReportCells(PortColumns(), PortRowOf(*ElementAt(*parts[t], i), tables.processWidth, complete)));
    }
    return table;
}

int WritePortMapTable(E_TableFormat format, const volatile long* cancel, PortMapStatus* status)
{
    PortMapStatus local;
    PortMapStatus& result = status ? *status : local;
    result = PortMapStatus();
    C_PortTableStream stream(GetOEMCP());
    stream.KeepAddresses();
    NetstatRun run;
    CollectNetstatOutput(&stream, cancel, &run);
    result.end = IsSet(cancel) ? CollectCancelled : run.end;
    result.netstatExit = run.exitCode;
    result.hasTable = stream.HasConnections();
    FportTables tables;
    int written = 0;
    if (result.end != CollectCancelled && result.hasTable) {
        FportInfoList processes;
        if (SnapshotProcesses(&processes)) {
            C_ProcessCommandLineSource commandLines;
            written = stream.Finish(processes, &commandLines, &tables);
            result.undecodedLines = stream.UndecodedLines();
        } else {
            result.snapshotFailed = true;
        }
    }
    // A cut or missing map is an empty or flagged table, never a broken one.
    WriteTableBytes(FormatTable(PortMapTable(tables, PortMapExitCode(result) == ExitSuccess), format));
    const std::vector<std::wstring> problems = PortMapProblemLines(result);
    for (size_t i = 0; i < problems.size(); ++i) PrintTableNote(problems[i].c_str());
    return written;
}
