// Benchmark: the port map against the floor. `vakto /c port` end to end with a stand-in netstat
// of 100,000 and 1,000,000 lines, against a plain reader of the same netstat's pipe
// (bench/helpers/pipe_reader), and vakto's peak working set at 1,000,000 lines; then the
// in-process parse, join, sort and print of 10,000 and 100,000 lines. The printed tables must
// be complete: one row per generated port.
#include <windows.h>

#include <psapi.h>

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
const int kTableRuns = 5;
const int kPorts = 65535;
const int kReadBytes = 64 * 1024;

// netstat -ano text: half the lines TCP, half UDP, local ports counting up from 1 and starting
// over after 65535 in each table, owners spread over the processes.
std::string NetstatText(int lines)
{
    std::string text =
        "\r\nActive Connections\r\n\r\n  Proto  Local Address          Foreign Address        State           PID\r\n";
    text.reserve(static_cast<size_t>(lines) * 90);
    char line[160];
    const int tcp = lines / 2;
    for (int i = 0; i < lines; ++i) {
        const bool isTcp = i < tcp;
        const int port = 1 + (isTcp ? i : i - tcp) % kPorts;
        const int pid = 1000 + 4 * (i % kProcesses);
        if (isTcp)
            snprintf(line, sizeof line, "  TCP    10.0.0.1:%-17d 10.0.0.2:443           ESTABLISHED     %d\r\n", port,
                     pid);
        else
            snprintf(line, sizeof line, "  UDP    0.0.0.0:%-18d *:*                                    %d\r\n", port,
                     pid);
        text += line;
    }
    return text;
}

int RowsOf(int lines) { return lines / 2 < kPorts ? lines / 2 : kPorts; }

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

    // One run as the report makes it: the text handed over in 64 KiB reads, the rows printed
    // straight from the stream. False when a row for a generated port was not printed.
    bool Run(bool timed)
    {
        FixedCommandLines commandLines;
        CountingOutput output;
        const double t0 = bench::NowMs();
        C_PortTableStream stream(437);
        const char* bytes = m_text.GetString();
        const int length = m_text.Length();
        for (int at = 0; at < length; at += kReadBytes)
            stream.Take(bytes + at, length - at < kReadBytes ? length - at : kReadBytes);
        const int printed = stream.FinishAndWrite(m_processes, &commandLines, &output);
        if (timed) m_times.push_back(bench::NowMs() - t0);
        return printed == 1 && output.formatted == 1 + 2 * RowsOf(m_lines);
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

std::string ReadFileBytes(const std::wstring& file)
{
    std::ifstream in(file.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One program run to its end with its output in a file: wall time, exit code and, when sampled,
// the peak working set, read from the running process (its counters go with it when it ends).
struct Measured {
    bool ran = false;
    double wallMs = 0;
    DWORD exitCode = 1;
    SIZE_T peakBytes = 0;
    std::string output;
};

Measured RunSampled(const std::wstring& commandLine, const std::wstring& outputFile, bool sampleMemory)
{
    Measured m;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return m;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    std::wstring line = commandLine;
    PROCESS_INFORMATION info = {};
    const double start = bench::NowMs();
    const BOOL started =
        CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    CloseHandle(out);
    if (!started) return m;
    CloseHandle(info.hThread);
    // Sampling asks the system about the process every few milliseconds, which costs time of its
    // own: timed runs only wait.
    for (;;) {
        const bool ended = WaitForSingleObject(info.hProcess, sampleMemory ? 5 : INFINITE) == WAIT_OBJECT_0;
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof counters;
        if (!ended && GetProcessMemoryInfo(info.hProcess, &counters, sizeof counters) &&
            counters.PeakWorkingSetSize > m.peakBytes)
            m.peakBytes = counters.PeakWorkingSetSize;
        if (ended) break;
    }
    m.wallMs = bench::NowMs() - start;
    GetExitCodeProcess(info.hProcess, &m.exitCode);
    CloseHandle(info.hProcess);
    m.ran = true;
    m.output = ReadFileBytes(outputFile);
    DeleteFileW(outputFile.c_str());
    return m;
}

// vakto /c port and the plain reader on one stand-in netstat, alternating, medians of `runs`.
struct EndToEnd {
    double vaktoMs = 0;
    double readerMs = 0;
    double peakMb = 0;  // the largest peak working set of vakto's runs
    bool vaktoComplete = true;
    bool readerComplete = true;
};

EndToEnd MeasureEndToEnd(const std::string& netstatText, int lines, int runs, const std::wstring& temp)
{
    EndToEnd result;
    const std::wstring vakto = testsupport::Quote(testsupport::BinPath(L"vakto.exe")) + L" /c port";
    const std::wstring reader = testsupport::Quote(testsupport::BinPath(L"pipe_reader.exe"));
    std::vector<double> vaktoTimes, readerTimes;
    SIZE_T peak = 0;
    for (int run = 0; run < runs; ++run) {
        // The arm that goes first changes every run, so drift in the machine's load hits both.
        for (int arm = 0; arm < 2; ++arm) {
            // A file of its own for every run: the last run's may not be let go of yet.
            const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(run);
            const std::wstring reportFile = temp + L"bench_portmap_report_" + tag + L".txt";
            const std::wstring readerFile = temp + L"bench_portmap_reader_" + tag + L".txt";
            if ((arm + run) % 2 == 0) {
                Measured m = RunSampled(vakto, reportFile, false);
                vaktoTimes.push_back(m.wallMs);
                result.vaktoComplete = result.vaktoComplete && m.ran && m.exitCode == 0 &&
                                       CountRows(m.output, "TCP") == RowsOf(lines) &&
                                       CountRows(m.output, "UDP") == RowsOf(lines);
            } else {
                Measured m = RunSampled(reader, readerFile, false);
                readerTimes.push_back(m.wallMs);
                const bool complete =
                    m.ran && m.exitCode == 0 && atoll(m.output.c_str()) == static_cast<long long>(netstatText.size());
                if (!complete)
                    wprintf(L"  plain reader: %ls, exit code %lu, read %hs of %llu bytes\n",
                            m.ran ? L"ran" : L"not started", m.exitCode, m.output.c_str(),
                            static_cast<unsigned long long>(netstatText.size()));
                result.readerComplete = result.readerComplete && complete;
            }
        }
    }
    // The working set in runs of their own, sampled.
    for (int run = 0; run < 3; ++run) {
        const std::wstring reportFile = temp + L"bench_portmap_memory_" + std::to_wstring(GetCurrentProcessId()) +
                                        L"_" + std::to_wstring(run) + L".txt";
        Measured m = RunSampled(vakto, reportFile, true);
        if (m.peakBytes > peak) peak = m.peakBytes;
        result.vaktoComplete = result.vaktoComplete && m.ran && m.exitCode == 0 && m.peakBytes > 0 &&
                               CountRows(m.output, "TCP") == RowsOf(lines) &&
                               CountRows(m.output, "UDP") == RowsOf(lines);
    }
    result.vaktoMs = bench::Median(vaktoTimes);
    result.readerMs = bench::Median(readerTimes);
    result.peakMb = static_cast<double>(peak) / (1024.0 * 1024.0);
    return result;
}

// The in-process runs. They go before the end-to-end ones: those leave this process's heap
// holding and fragmented by texts of up to 90 MB, which would be measured here too.
void MeasureInProcess(bench::Verdicts& verdicts)
{
    wprintf(L"port map: parse + join + sort + print in process (rows formatted, not written), median of %d runs\n",
            kTableRuns);
    // One untimed run of each first: the heap grows to its working size once, as in one report.
    TableRuns small(10000), large(100000);
    bool complete10k = small.Run(false), complete100k = large.Run(false);
    for (int run = 0; run < kTableRuns; ++run) {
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
}

}  // namespace

// With an argument, only the end-to-end runs of that many lines (100000 or 1000000), or with 1
// only the in-process runs.
int wmain(int argc, wchar_t** argv)
{
    const int only = argc > 1 ? _wtoi(argv[1]) : 0;
    bench::Verdicts verdicts;
    wchar_t tempPath[MAX_PATH];
    GetTempPathW(MAX_PATH, tempPath);
    const std::wstring temp(tempPath);
    if (only <= 1) MeasureInProcess(verdicts);
    if (only == 1) return verdicts.ExitCode();

    struct Size {
        int lines;
        int runs;
        double ratioTarget;
        const wchar_t* name;
    } sizes[] = {{100000, 7, 1.5, L"100,000"}, {1000000, 5, 2.0, L"1,000,000"}};
    wprintf(L"port map: vakto /c port against a plain reader of netstat's pipe, alternating, medians\n");
    for (const Size& size : sizes) {
        if (only && size.lines != only) continue;
        const std::string text = NetstatText(size.lines);
        testsupport::FakeSystemNetstat netstat;
        if (!netstat.Install(text)) {
            verdicts.Check(L"the stand-in netstat could not be installed", false);
            return verdicts.ExitCode();
        }
        const EndToEnd e = MeasureEndToEnd(text, size.lines, size.runs, temp);
        const std::wstring lines = std::wstring(size.name) + L" lines: ";
        verdicts.Check(lines + L"vakto /c port printed incomplete tables or failed", e.vaktoComplete);
        verdicts.Check(lines + L"the plain reader did not read all of netstat's output", e.readerComplete);
        verdicts.Check(lines + L"vakto did not run the stand-in netstat", netstat.Ran());
        wprintf(L"  %ls vakto %.0f ms, plain reader %.0f ms\n", lines.c_str(), e.vaktoMs, e.readerMs);
        const double ratio = e.readerMs > 0 ? e.vaktoMs / e.readerMs : 0.0;
        wchar_t target[32];
        _snwprintf_s(target, 32, _TRUNCATE, L"%.2f or less", size.ratioTarget);
        verdicts.Target(lines + L"vakto /c port / plain reader", ratio, L"x", target,
                        e.readerMs > 0 && ratio <= size.ratioTarget);
        if (size.lines == 1000000)
            verdicts.Target(lines + L"vakto peak working set", e.peakMb, L"MB", L"64 or less",
                            e.peakMb > 0 && e.peakMb <= 64.0);
    }

    return verdicts.ExitCode();
}
