// Port map report of vakto ("fport", "port"): netstat -ano output joined to the process snapshot,
// printed as a TCP table and a UDP table with one row per local port.
#pragma once
#include <windows.h>

#include "foundation/child_process.h"
#include "foundation/containers.h"
#include "foundation/memory.h"
#include "foundation/narrow_string.h"
#include "foundation/wide_string.h"

// One process of the snapshot.
struct FportInfo {
    FportInfo(const tarnel::C_WString& exeFile_, const unsigned long& pid_)
        : exeFile(exeFile_), pid(pid_) {}

    tarnel::C_WString exeFile;  // executable file name as the snapshot gives it
    unsigned long pid;
};

// One parsed connection line of the netstat output.
struct FportLineState {
    FportLineState(const tarnel::C_WString& path_, const tarnel::C_WString& process_,
                   const tarnel::C_WString& proto_, const tarnel::C_WString& state_, const int& pid_,
                   const int& port_)
        : path(path_), process(process_), proto(proto_), state(state_), pid(pid_), port(port_) {}

    tarnel::C_WString path;     // command line of the owning process, or empty
    tarnel::C_WString process;  // file name without its ".exe" ending, or empty
    tarnel::C_WString proto;    // "TCP" or "UDP"
    tarnel::C_WString state;    // empty on lines without one (UDP)
    int pid;
    int port;  // -1 when the local address has no colon or no port in 0-65535
};

typedef tarnel::common::List<tarnel::common::Pointer<FportInfo> > FportInfoList;
typedef tarnel::common::Array<tarnel::common::Pointer<FportLineState> > FportLineArray;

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

// Fixed lines of the report.
extern const wchar_t* const kPortMapBanner;
extern const wchar_t* const kPortMapHomeLine;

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

// Parses raw netstat output (bytes in `codePage`) into the two tables, joining every line to
// its process. Command lines are asked for once per process id. 0 when the output holds no
// "TCP" (nothing is to be printed), 1 otherwise.
int BuildPortTables(const tarnel::C_String& output, const unsigned int& codePage,
                    const FportInfoList& processes, I_CommandLineSource* commandLines,
                    FportTables* tables);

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

// Console output: _putws for lines, wprintf for formatted text.
class C_ConsolePortMapOutput : public I_PortMapOutput {
public:
    virtual ~C_ConsolePortMapOutput() {}
    virtual void Line(const wchar_t* text);
    virtual void Formatted(const wchar_t* text);
};

// Banner, then the TCP table, an empty line and the UDP table.
void WritePortMap(const FportTables& tables, I_PortMapOutput* output);

// ---- System steps ----

// Command line of the system's netstat, by its full path in the system directory.
tarnel::C_WString NetstatCommandLine();

// Collects the output of a started child in 10240-byte chunks until it ends or `budgetMs` has
// passed; what the chunk being read when the budget runs out holds is kept. Returns the bytes
// collected.
int CollectChildOutput(tarnel::C_Process* child, const unsigned long& budgetMs,
                       tarnel::C_StringMemory* collected);

// Runs netstat -ano and collects its output (20000 ms budget), ending a netstat that is still
// running then. Returns the bytes collected.
int CollectNetstatOutput(tarnel::C_StringMemory* collected);

// Process id and executable file name of every running process, in snapshot order.
int SnapshotProcesses(FportInfoList* processes);

// The report. 1 when the tables were printed, 0 when nothing was printed.
int PrintPortMap();
