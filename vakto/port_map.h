// Port map report of vakto ("fport", "port"): netstat -ano output joined to the process snapshot,
// printed as a TCP table and a UDP table with one row per local port.
#pragma once
#include <windows.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/child_process.h"
#include "foundation/containers.h"
#include "foundation/memory.h"
#include "foundation/narrow_string.h"
#include "foundation/wide_string.h"
#include "vakto/exit_codes.h"
#include "vakto/report_columns.h"
#include "vakto/table_output.h"

// One process of the snapshot.
struct FportInfo {
    FportInfo(const tarnel::C_WString& exeFile_, const unsigned long& pid_) : exeFile(exeFile_), pid(pid_) {}

    tarnel::C_WString exeFile;  // executable file name as the snapshot gives it
    unsigned long pid;
};

// One parsed connection line of the netstat output.
struct FportLineState {
    FportLineState(const tarnel::C_WString& path_, const tarnel::C_WString& process_, const tarnel::C_WString& proto_,
                   const tarnel::C_WString& state_, const int& pid_, const int& port_)
        : path(path_), process(process_), proto(proto_), state(state_), pid(pid_), port(port_)
    {}

    tarnel::C_WString path;     // command line of the owning process, or empty
    tarnel::C_WString process;  // file name without its ".exe" ending, or empty
    tarnel::C_WString proto;    // "TCP" or "UDP"
    tarnel::C_WString state;    // empty on lines without one (UDP)
    int pid;
    int port;                         // -1 when the local address has no colon or no port in 0-65535
    tarnel::C_WString localAddress;   // as netstat shows it, port included; set for tables
    tarnel::C_WString remoteAddress;  // the foreign address likewise
};

typedef tarnel::common::List<tarnel::common::Pointer<FportInfo>> FportInfoList;
typedef tarnel::common::Array<tarnel::common::Pointer<FportLineState>> FportLineArray;

// The two tables of the report and the width of their process column.
struct FportTables {
    FportTables() : processWidth(10) {}

    FportLineArray tcp;
    FportLineArray udp;
    int processWidth;
};

// Where the command line of a process comes from.
class I_CommandLineSource {
public:
    virtual ~I_CommandLineSource() {}
    // 1 with `path` set to the command line of process `pid`; 0 when it cannot be had.
    virtual int CommandLine(const unsigned long& pid, tarnel::C_WString* path) = 0;
};

// Reads the command line out of the running process.
class C_ProcessCommandLineSource : public I_CommandLineSource {
public:
    virtual ~C_ProcessCommandLineSource() {}
    virtual int CommandLine(const unsigned long& pid, tarnel::C_WString* path);
};

// Fields of one connection line, before the process is looked up.
struct FportLineFields {
    FportLineFields() : pid(-1), port(-1) {}

    tarnel::C_WString proto;
    tarnel::C_WString state;
    int pid;
    int port;
};

// ---- Pure steps: text in, tables and text out ----

// Blanks become tabs, tab runs shrink to one tab, CR LF and lone CR become LF.
tarnel::C_String CleanNetstatText(const tarnel::C_String& output);

// `count` bytes of text in code page `codePage` as UTF-16.
tarnel::C_WString DecodeCodePage(const char* bytes, const int& count, const unsigned int& codePage);

// The fields of one cleaned line (fields separated by single tabs).
void ParseFportLine(const tarnel::C_WString& line, FportLineFields* fields);

// `exeFile` without its last ".exe" (lower case only) and what follows it.
tarnel::C_WString ProcessNameOf(const tarnel::C_WString& exeFile);

// Width of the process column for the longest process name.
int ProcessColumnWidth(const int& longestName);

// Rows sorted by port, stable, keeping the first row of each port; rows without a port go.
void SortAndThinByPort(const FportLineArray& lines, FportLineArray* result);

// One printed row of the port map as both of its renderers read it; its texts are borrowed from
// the stream's rows or from a table's line.
struct S_PortRow {
    int pid;
    int port;
    const tarnel::C_WString* process;  // file name without ".exe"; empty for a process that is gone
    const tarnel::C_WString* path;     // command line, or empty
    const tarnel::C_WString* proto;
    const tarnel::C_WString* state;          // empty on UDP rows
    const tarnel::C_WString* localAddress;   // as netstat shows it; empty where it was not kept
    const tarnel::C_WString* remoteAddress;  // likewise
    int processWidth;                        // the text's process column
    bool complete;                           // the tables': whether the map is whole
};

class I_PortMapOutput;

// Receives output bytes as they arrive, in pieces of any size.
class I_ByteSink {
public:
    virtual ~I_ByteSink() {}
    virtual void Take(const char* bytes, const int& count) = 0;
};

// The two tables built from netstat's output while it arrives: every line is parsed as soon as
// it is whole, and per table and port only the row that the printed table shows is kept (the
// first in netstat's order), so memory grows with ports, not with lines. The tables are those
// that cleaning, cutting at the first "TCP", decoding and splitting the whole output would give.
class C_PortTableStream : public I_ByteSink {
public:
    // `codePage`: the code page netstat's bytes are in.
    explicit C_PortTableStream(const unsigned int& codePage);
    virtual ~C_PortTableStream();

    virtual void Take(const char* bytes, const int& count);
    // Bytes taken so far.
    long long Bytes() const { return m_nBytes; }
    // The output has reached its first "TCP", so there are tables to print.
    bool HasConnections() const { return m_bStarted; }
    // Keeps each printed row's local and foreign address texts for the tables of scripts. Off by
    // default: the text table does not print them, and they would cost memory per port.
    void KeepAddresses() { m_bKeepAddresses = true; }
    // Lines of connection text that were dropped because their batch could not be decoded.
    int UndecodedLines() const { return m_nUndecodedLines; }
    // Ends the output and joins the rows to their processes: command lines are asked for once
    // per process id of a printed row. 0 when the output held no "TCP" (nothing is to be
    // printed), 1 otherwise. Called once.
    int Finish(const FportInfoList& processes, I_CommandLineSource* commandLines, FportTables* tables);
    // The same, printing the report (as WritePortMap prints the tables) row by row to `output`.
    int FinishAndWrite(const FportInfoList& processes, I_CommandLineSource* commandLines, I_PortMapOutput* output);

private:
    C_PortTableStream(const C_PortTableStream&);
    C_PortTableStream& operator=(const C_PortTableStream&);

    // The first row of one port in one table; texts are indexes into m_texts.
    struct tag_Row {
        int pid;
        int proto;  // -1: the port has no row yet
        int state;
        int local;
        int remote;
    };

    void _DecodeLines(const bool& all);
    void _AddLine(const wchar_t* line, const int& length);
    int _Text(const wchar_t* text, const int& length);
    void _SeePid(const int& pid);
    int _Decode(const int& count);
    int _Emit(const FportInfoList& processes, I_CommandLineSource* commandLines, FportTables* tables,
              I_PortMapOutput* output);
    S_PortRow _PortRow(const tag_Row& kept, const int& port, const int& width) const;

    unsigned int m_codePage;
    long long m_nBytes;
    bool m_bStopped;   // a NUL byte ended the text
    char m_cPrevious;  // last byte after cleaning, for squeezing tabs
    bool m_bAfterCr;   // a line feed right after a carriage return belongs to it
    int m_nMatched;    // bytes of "TCP" seen before the connection lines start
    bool m_bStarted;
    bool m_bInUdp;
    int m_nUndecodedLines;
    std::vector<char> m_batch;  // cleaned bytes of connection lines not yet decoded
    std::vector<wchar_t> m_wide;
    // TCP, UDP: by port, in pages of 256 ports made when a port of theirs first shows.
    std::vector<std::vector<tag_Row>> m_pages[2];
    std::vector<tarnel::C_WString> m_texts;
    std::unordered_map<std::wstring, int> m_textIndex;
    std::unordered_set<unsigned long> m_pids;  // every process id of a line: the width counts them
    // Process ids just seen, by their low bits: most lines repeat one of a few.
    unsigned long m_recentPids[64];
    bool m_bAsciiSame;  // the code page decodes ASCII bytes to the same units
    bool m_bKeepAddresses;
    tarnel::C_WString m_noText;  // what a row has where it lacks a text
};

// Parses raw netstat output (bytes in `codePage`) into the two tables, joining every line to
// its process, with the address texts of each row. 0 when the output holds no "TCP" (nothing is to be
// printed), 1 otherwise.
int BuildPortTables(const tarnel::C_String& output, const unsigned int& codePage, const FportInfoList& processes,
                    I_CommandLineSource* commandLines, FportTables* tables);

// The header line and one table row, as printed, line end included.
tarnel::C_WString FormatPortHeader(const int& processWidth);
tarnel::C_WString FormatPortRow(const int& processWidth, const FportLineState& line);

// Receives the report: whole lines (the line end is added) and formatted text (with its own).
class I_PortMapOutput {
public:
    virtual ~I_PortMapOutput() {}
    virtual void Line(const wchar_t* text) = 0;
    virtual void Formatted(const wchar_t* text) = 0;
};

// Console output: _putws for lines; formatted text as wprintf would write it (converted a row at a
// time where that gives the same bytes).
class C_ConsolePortMapOutput : public I_PortMapOutput {
public:
    virtual ~C_ConsolePortMapOutput() {}
    virtual void Line(const wchar_t* text);
    virtual void Formatted(const wchar_t* text);
};

// The banner lines, an empty line and the header of the tables.
void WritePortMapHead(const int& processWidth, I_PortMapOutput* output);

// Banner, then the TCP table, an empty line and the UDP table.
void WritePortMap(const FportTables& tables, I_PortMapOutput* output);

// ---- System steps ----

// Command line of the system's netstat, by its full path in the system directory.
tarnel::C_WString NetstatCommandLine();

// How a collection of a child's output ended.
enum CollectEnd {
    CollectEnded = 0,      // the child ended and its output was read to the end
    CollectSilent = 1,     // nothing arrived for the silence limit: the child has stalled
    CollectCancelled = 2,  // `*cancel` was set
    CollectNoChild = 3
};

// Hands the output of a started child to `sink` as it arrives, in large blocks, until the child
// ends, or nothing has arrived for `silenceMs` (a child that keeps writing is never cut), or
// `*cancel` (polled while the pipe is quiet) is set. Returns the bytes collected; `end` (may be
// null) tells why the collection ended.
long long CollectChildOutput(tarnel::C_Process* child, const unsigned long& silenceMs, I_ByteSink* sink,
                             const volatile long* cancel = nullptr, CollectEnd* end = nullptr);

// How one run of netstat went.
struct NetstatRun {
    NetstatRun() : end(CollectNoChild), exitCode(0) {}

    CollectEnd end;  // CollectNoChild: netstat could not be started
    int exitCode;    // netstat's own exit code when it ended by itself; 0 when it cannot be had
};

// Runs netstat -ano and hands its output to `sink` (20000 ms of silence end it), ending a
// netstat that is still running then. Returns the bytes collected; `run` (may be null) tells how
// netstat ended.
long long CollectNetstatOutput(I_ByteSink* sink, const volatile long* cancel = nullptr, NetstatRun* run = nullptr);

// Process id and executable file name of every running process, in snapshot order.
int SnapshotProcesses(FportInfoList* processes);

// What a port map run found out: whether its tables are whole, missing in part, or absent.
struct PortMapStatus {
    PortMapStatus() : end(CollectEnded), netstatExit(0), hasTable(false), undecodedLines(0), snapshotFailed(false) {}

    CollectEnd end;       // how the collection of netstat's output ended
    int netstatExit;      // netstat's exit code when it ended by itself
    bool hasTable;        // the output reached its first "TCP"
    int undecodedLines;   // lines of the tables lost to output that could not be decoded
    bool snapshotFailed;  // the process snapshot could not be taken: nothing was printed
};

// The lines printed after the report that say what is missing from it; none for a whole one.
std::vector<std::wstring> PortMapProblemLines(const PortMapStatus& status);
// The exit code of a port map run: ExitSuccess, ExitPortMapIncomplete, ExitPortMapAbsent, or
// ExitCancelled.
ExitCode PortMapExitCode(const PortMapStatus& status);

// The report, then the lines of PortMapProblemLines. 1 when the tables were printed, 0 when they
// were not; `status` (may be null) receives what was found out. A set `*cancel` (may be null)
// ends the collection and leaves the tables unprinted.
int PrintPortMap(const volatile long* cancel, PortMapStatus* status = nullptr);

// ---- The port map as a table for scripts ----

// An address as netstat shows it, split at its last colon ("[::1]:80" is "[::1]" and 80); the
// port is -1 for "*" or a missing one.
void SplitAddress(const tarnel::C_WString& text, std::wstring* host, int* port);
// The report's columns, in the tables' order: the text shows pid, process, port, protocol,
// state and command line; the tables split the addresses and say whether the map is whole.
S_ReportColumns<S_PortRow> PortColumns();
// The row of a table's line; it borrows the line's texts.
S_PortRow PortRowOf(const FportLineState& line, int processWidth, bool complete);
// A row per printed row, TCP first, in PortColumns; `complete` is the same in every row: whether
// the tables are whole.
S_Table PortMapTable(const FportTables& tables, bool complete);
// The port map in `format`: the table on standard output (empty when there are no tables), the
// lines of PortMapProblemLines on the error stream. 1 when rows were written, 0 otherwise;
// `status` (may be null) receives what was found out, as PrintPortMap fills it; `cancel` as there.
int WritePortMapTable(E_TableFormat format, const volatile long* cancel, PortMapStatus* status = nullptr);
