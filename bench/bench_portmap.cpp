// Benchmark: the port map's parse, join, sort and print of generated netstat texts of 10,000 and
// 100,000 lines, and `vakto /c port` end to end with a stand-in netstat printing 100,000 lines.
// The printed tables must be complete: one row per generated port.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/support/bench_support.h"
#include "foundation/narrow_string.h"
#include "tests/support/fake_netstat_support.h"
#include "tests/support/harness.h"
#include "vakto/port_map.h"

namespace {

const int kProcesses = 200;
const int kRuns = 5;

// netstat -ano text: half the lines TCP, half UDP, every local port distinct within its table,
// owners spread over the snapshot's processes.
std::string NetstatText(int lines)
{
    std::string text = "\r\nActive Connections\r\n\r\n  Proto  Local Address          Foreign Address        State           PID\r\n";
    text.reserve(static_cast<size_t>(lines) * 90);
    char line[160];
    const int tcp = lines / 2;
    for (int i = 0; i < lines; ++i) {
        const bool isTcp = i < tcp;
        const int port = 1 + (isTcp ? i : i - tcp);
        const int pid = 1000 + 4 * (i % kProcesses);
        if (isTcp)
            snprintf(line, sizeof line, "  TCP    10.0.0.1:%-17d 10.0.0.2:443           ESTABLISHED     %d\r\n", port, pid);
        else
            snprintf(line, sizeof line, "  UDP    0.0.0.0:%-18d *:*                                    %d\r\n", port, pid);
        text += line;
    }
    return text;
}

class FixedCommandLines : public I_CommandLineSource {
public:
    virtual ~FixedCommandLines() {}
    virtual int CommandLine(const unsigned long& pid, tarnel::C_WString* path)
    {
        if (!path) return 0;
        *path = L"C:\\Program Files\\Service\\service.exe -k ";
        *path += static_cast<int>(pid);
        return 1;
    }
};

// Formats every line as the console output would and counts rows and units.
class CountingOutput : public I_PortMapOutput {
public:
    virtual ~CountingOutput() {}
    virtual void Line(const wchar_t* text) { units += wcslen(text) + 1; }
    virtual void Formatted(const wchar_t* text)
    {
        ++formatted;
        units += wcslen(text);
    }
    long long formatted = 0;  // the header and every row
    size_t units = 0;
};

FportInfoList Processes()
{
    FportInfoList processes;
    for (int i = 0; i < kProcesses; ++i) {
        tarnel::common::Pointer<FportInfo> info;
        info.Attach(new FportInfo(tarnel::C_WString(L"service.exe"), 1000 + 4 * i), true, 1, false);
        processes.Append(info);
    }
    return processes;
}

// One netstat text and what a run of parse + join + sort + print on it took.
class TableRuns {
public:
    explicit TableRuns(int lines) : m_lines(lines), m_text(NetstatText(lines).c_str()), m_processes(Processes()) {}

    // One run; false when the printed tables lacked a row for a generated port.
    bool Run(bool timed)
    {
        FixedCommandLines commandLines;
        FportTables tables;
        CountingOutput output;
        const double t0 = bench::NowMs();
        const int built = BuildPortTables(m_text, 437, m_processes, &commandLines, &tables);
        WritePortMap(tables, &output);
        if (timed) m_times.push_back(bench::NowMs() - t0);
        return built == 1 && tables.tcp.Count() == m_lines / 2 && tables.udp.Count() == m_lines - m_lines / 2 &&
               output.formatted == 1 + m_lines;
    }
    double Median() const { return bench::Median(m_times); }

private:
    int m_lines;
    tarnel::C_String m_text;
    FportInfoList m_processes;
    std::vector<double> m_times;
};

// Rows of the printed report: lines with a tab-separated protocol column.
int CountRows(const std::string& output, const char* protocol)
{
    const std::string marker = std::string("\t") + protocol + "\t";
    int rows = 0;
    for (size_t at = output.find(marker); at != std::string::npos; at = output.find(marker, at + 1)) ++rows;
    return rows;
}

}  // namespace

int wmain(int, wchar_t**)
{
    bench::Verdicts verdicts;
    wprintf(L"port map: parse + join + sort + print, median of %d runs each, alternating\n", kRuns);
    // One untimed run of each first: the heap grows to its working size once, as in one report.
    TableRuns small(10000), large(100000);
    bool complete10k = small.Run(false), complete100k = large.Run(false);
    for (int run = 0; run < kRuns; ++run) {
        complete10k = small.Run(true) && complete10k;
        complete100k = large.Run(true) && complete100k;
    }
    const double t10k = small.Median(), t100k = large.Median();
    verdicts.Check(L"10,000-line tables incomplete", complete10k);
    verdicts.Check(L"100,000-line tables incomplete", complete100k);
    wprintf(L"  10,000 lines: %.1f ms\n", t10k);
    verdicts.Target(L"100,000 lines", t100k, L"ms", L"under 1000", t100k < 1000.0);
    const double growth = t10k > 0 ? t100k / t10k : 0.0;
    verdicts.Target(L"100,000 lines / 10,000 lines", growth, L"x", L"12.00 or less", t10k > 0 && growth <= 12.0);

    testsupport::FakeSystemNetstat netstat;
    if (!netstat.Install(NetstatText(100000))) {
        verdicts.Check(L"the stand-in netstat could not be installed", false);
        return verdicts.ExitCode();
    }
    // The report goes to a file: a reader of a pipe would pace vakto's output, not vakto.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring reportFile = std::wstring(temp) + L"bench_portmap_report.txt";
    double endToEnd = 0;
    DWORD code = 1;
    const bool ran = bench::RunMeasured(testsupport::Quote(testsupport::BinPath(L"vakto.exe")) + L" /c port",
                                        nullptr, &endToEnd, &code, reportFile);
    std::string report;
    {
        std::ifstream in(reportFile.c_str(), std::ios::binary);
        report.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    DeleteFileW(reportFile.c_str());
    verdicts.Check(L"vakto /c port did not run to exit code 0", ran && code == 0);
    verdicts.Check(L"vakto /c port did not run the stand-in netstat", netstat.Ran());
    verdicts.Check(L"vakto /c port printed an incomplete TCP table", CountRows(report, "TCP") == 50000);
    verdicts.Check(L"vakto /c port printed an incomplete UDP table", CountRows(report, "UDP") == 50000);
    verdicts.Target(L"vakto /c port, 100,000-line netstat, end to end", endToEnd, L"ms", L"under 2000",
                    endToEnd < 2000.0);
    return verdicts.ExitCode();
}
