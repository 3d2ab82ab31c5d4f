// The port map's tables built from the whole output at once, line by line with wide strings.
#include "tests/support/port_map_oracle.h"

#include <cstring>
#include <cwctype>
#include <unordered_map>

#include "foundation/option_parser.h"

using tarnel::C_Integer;
using tarnel::C_String;
using tarnel::C_WArrayString;
using tarnel::C_WString;
using tarnel::common::Pointer;

namespace testsupport {

namespace {

// The output is decoded and split one slice at a time rather than as a whole; a slice runs to the
// first line feed at least this many bytes past its start, so every line lies whole inside one
// slice.
const int kSliceBytes = 256 * 1024;

int NextTab(const C_WString& line, const int& from) { return line.IndexOf(static_cast<int>(L'\t'), from); }

C_WString Cut(const C_WString& line, const int& start, const int& end) { return line.SubString(start, end).Trim(); }

// Gives -1 unless the text starts with 1 to 5 decimal digits and the parsed value lies in
// 0..65535; for example "443" gives 443, "123456" gives -1 (six digits) and "*" gives -1 (no
// digit).
int PortNumber(const C_WString& text)
{
    int digits = 0;
    while (digits < text.Length() && iswdigit(static_cast<wint_t>(text.CharAt(digits)))) ++digits;
    if (digits == 0 || digits > 5) return -1;
    const int port = C_Integer::ParseInt(text);
    return port >= 0 && port <= 65535 ? port : -1;
}

// One per process id in the list; its name and command line are filled in only when a row first
// refers to that id, and `resolved` records that this has been done.
struct ProcessEntry {
    explicit ProcessEntry(const FportInfo* info_) : info(info_), resolved(false) {}
    const FportInfo* info;
    bool resolved;
    C_WString process;
    C_WString path;
};

// End of the slice that starts at `start`: just after the first line feed at least kSliceBytes on.
int SliceEnd(const char* bytes, const int& count, const int& start)
{
    // When no more than kSliceBytes remain, the rest is the last slice. Otherwise, with count
    // 300000 and start 0, the search begins at 262144; a line feed at 262200 gives end 262201, and
    // none at all gives count.
    if (count - start <= kSliceBytes) return count;
    const void* feed = memchr(bytes + start + kSliceBytes, '\n', static_cast<size_t>(count - start - kSliceBytes));
    return feed ? static_cast<int>(static_cast<const char*>(feed) - bytes) + 1 : count;
}

}  // namespace

void OracleParseFportLine(const C_WString& line, FportLineFields* fields)
{
    const int length = line.Length();
    // The cut points a, b, c, d, e are tab positions, and each field is the trimmed text between
    // two neighbouring cuts: protocol, local address, then either a pid or a state followed by a
    // pid.
    int a = line.IndexOfSkip(C_WString(L"\t"), 0, 1);
    int b = NextTab(line, a + 1);
    fields->proto = Cut(line, a, b);
    int c = NextTab(line, b + 1);
    C_WString local = Cut(line, b, c);
    // The port stays -1 when the local address has no colon or no valid port after it; the last
    // colon is used, so "[::1]:135" gives 135.
    fields->port = -1;
    int colon = local.LastIndexOf(static_cast<int>(L':'));
    if (colon >= 0) fields->port = PortNumber(local.SubString(colon + 1));
    int d = NextTab(line, c + 1);
    int e = NextTab(line, d + 1);
    // Without a further tab, the field runs to the end of the line.
    if (e < 0) e = length;
    C_WString field = Cut(line, d, e);
    // A field that starts with a digit is the pid of a row without a state column; otherwise it is
    // the state and the pid follows in the next field.
    int first = field.CharAt(0);
    if (first >= 0 && iswdigit(static_cast<wint_t>(first))) {
        fields->pid = C_Integer::ParseInt(field);
        fields->state.Clear();
    } else {
        fields->state = field;
        int g = NextTab(line, e + 1);
        if (g < 0) g = length;
        fields->pid = C_Integer::ParseInt(Cut(line, e, g));
    }
}

// Returns 0, with both tables empty and a width of 10, when the cleaned text holds no "TCP";
// otherwise 1 once both tables are filled.
int OracleBuildPortTables(const C_String& output, const unsigned int& codePage, const FportInfoList& processes,
                          I_CommandLineSource* commandLines, FportTables* tables)
{
    tables->tcp.Clear();
    tables->udp.Clear();
    tables->processWidth = 10;
    C_String text = CleanNetstatText(output);
    int first = text.IndexOf("TCP");
    if (first < 0) return 0;
    // Everything before the first "TCP" is dropped, so heading lines never become rows.
    C_String connections = text.SubString(first);
    const char* bytes = connections.GetString();
    const int count = connections.Length();

    std::unordered_map<unsigned long, ProcessEntry> index;
    // emplace keeps the first entry when the list holds a pid twice.
    for (FportInfoList::Node* node = processes.First(); node; node = processes.Next(node))
        index.emplace(node->value->pid, ProcessEntry(node->value.Get()));
    FportLineArray tcp, udp;
    // Room for every line up front: the array grows by a fixed step otherwise, moving all of its
    // elements again at every step of a long output.
    int lineFeeds = 0;
    // Each array can hold at most lineFeeds + 1 lines, so neither array reallocates while rows are
    // appended.
    for (int i = 0; i < count; ++i) lineFeeds += bytes[i] == '\n';
    tcp.Reserve(lineFeeds + 1);
    udp.Reserve(lineFeeds + 1);
    // Once a UDP row is seen, that row and every later row go to the UDP table, since the flag is
    // never reset.
    bool inUdp = false;
    int longest = 0;
    // Rows whose pid is not in the process list share this empty name and path.
    const C_WString udpName(L"UDP"), unknown;
    for (int start = 0; start < count;) {
        const int end = SliceEnd(bytes, count, start);
        C_WArrayString lines = C_WArrayString::ParseString(DecodeCodePage(bytes + start, end - start, codePage), L'\n');
        for (int i = 0; i < lines.Length(); ++i) {
            FportLineFields fields;
            OracleParseFportLine(lines[i], &fields);
            if (!inUdp && fields.proto.Equals(udpName)) inUdp = true;
            const C_WString* process = &unknown;
            const C_WString* path = &unknown;
            // The lookup costs one hash probe per row; the name and command line are fetched once
            // per process, not once per row.
            auto found = index.find(static_cast<unsigned long>(fields.pid));
            if (found != index.end()) {
                ProcessEntry& entry = found->second;
                if (!entry.resolved) {
                    entry.resolved = true;
                    entry.process = ProcessNameOf(entry.info->exeFile);
                    C_WString p;
                    if (commandLines && commandLines->CommandLine(entry.info->pid, &p)) entry.path = p;
                }
                process = &entry.process;
                path = &entry.path;
            }
            // The widest name over all rows, counting rows that thinning later drops, sets the
            // process column width.
            if (process->Length() > longest) longest = process->Length();
            Pointer<FportLineState> row;
            row.Attach(new FportLineState(*path, *process, fields.proto, fields.state, fields.pid, fields.port), true,
                       1, false);
            (inUdp ? udp : tcp).Append(row);
        }
        start = end;
    }
    // The width is set only on success; the early return leaves the value 10 set above.
    tables->processWidth = ProcessColumnWidth(longest);
    SortAndThinByPort(tcp, &tables->tcp);
    SortAndThinByPort(udp, &tables->udp);
    return 1;
}

}  // namespace testsupport
