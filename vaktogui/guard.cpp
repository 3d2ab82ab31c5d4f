// The guard: its command line, its start by the GUI, and what it does once the GUI has gone.
#include "vaktogui/guard.h"

#include <cwchar>
#include <memory>

#include "foundation/process_identity.h"

#include "vaktogui/process_pin.h"
#include "vaktogui/vakto_runner.h"

namespace tarnel {

namespace {

const wchar_t kGuardWord[] = L"/guard";
// A stop that the dead GUI had started is waited for this long in all; one that runs on beyond it
// leaves its process listed for the next GUI rather than be raced by a resume.
const DWORD kToolWaitMs = 30000;

bool ParseUnsigned(const wchar_t*& p, ULONGLONG* value)
{
    while (*p == L' ' || *p == L'\t') ++p;
    if (*p < L'0' || *p > L'9') return false;
    ULONGLONG v = 0;
    int digits = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        if (++digits > 20) return false;
        v = v * 10 + static_cast<ULONGLONG>(*p - L'0');
    }
    *value = v;
    return true;
}

}  // namespace

namespace common {

C_WString tarnel_GuardArguments(const DWORD& pid, const ULONGLONG& created)
{
    return C_WString::Stringf(L"%ls %lu %llu", kGuardWord, static_cast<unsigned long>(pid),
                              static_cast<unsigned long long>(created));
}

int tarnel_ParseGuardArguments(const wchar_t* arguments, DWORD* pid, ULONGLONG* created)
{
    if (!arguments || !pid || !created) return 0;
    const wchar_t* p = arguments;
    while (*p == L' ' || *p == L'\t') ++p;
    size_t word = wcslen(kGuardWord);
    if (wcsncmp(p, kGuardWord, word) != 0 || (p[word] != L' ' && p[word] != L'\t')) return 0;
    p += word;
    ULONGLONG id = 0, time = 0;
    if (!ParseUnsigned(p, &id) || id == 0 || id > 0xFFFFFFFFull || !ParseUnsigned(p, &time)) return 0;
    while (*p == L' ' || *p == L'\t') ++p;
    if (*p) return 0;
    *pid = static_cast<DWORD>(id);
    *created = time;
    return 1;
}

E_ResumeOutcome tarnel_JobOutcome(const tag_VaktoJob& job)
{
    return job.bStarted && job.bCodeKnown && job.nExitCode == 0 ? ResumeDone : ResumeFailed;
}

std::vector<E_ResumeOutcome> tarnel_EntryOutcomes(const std::vector<tag_JournalEntry>& entries,
                                                  const std::vector<tag_VaktoJob>& jobs)
{
    std::vector<E_ResumeOutcome> outcomes(entries.size(), ResumeGone);
    for (size_t i = 0; i < entries.size(); ++i) {
        for (size_t j = 0; j < jobs.size(); ++j) {
            if (jobs[j].dwPid == entries[i].dwPid) outcomes[i] = tarnel_JobOutcome(jobs[j]);
        }
    }
    return outcomes;
}

std::vector<tag_JournalEntry> tarnel_EntriesLeft(const std::vector<tag_JournalEntry>& entries,
                                                 const std::vector<E_ResumeOutcome>& outcomes)
{
    std::vector<tag_JournalEntry> left;
    for (size_t i = 0; i < entries.size() && i < outcomes.size(); ++i) {
        if (outcomes[i] == ResumeFailed || outcomes[i] == ResumeStillStopping) left.push_back(entries[i]);
    }
    return left;
}

std::vector<tag_JournalEntry> tarnel_EntriesDealtWith(const std::vector<tag_JournalEntry>& entries,
                                                      const std::vector<E_ResumeOutcome>& outcomes)
{
    std::vector<tag_JournalEntry> dealt;
    for (size_t i = 0; i < entries.size() && i < outcomes.size(); ++i) {
        if (outcomes[i] == ResumeDone || outcomes[i] == ResumeGone) dealt.push_back(entries[i]);
    }
    return dealt;
}

}  // namespace common

int tarnel_StartGuard()
{
    C_ProcessPin self;
    C_WString program = common::tarnel_OwnModulePath();
    if (program.Empty() || !self.Open(GetCurrentProcessId())) return 0;
    C_WString line(L"\"");
    line += program;
    line += L"\" ";
    line += common::tarnel_GuardArguments(GetCurrentProcessId(), self.GetCreated());
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::vector<wchar_t> buffer(line.GetString(), line.GetString() + line.Length() + 1);
    if (!CreateProcessW(nullptr, &buffer[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return 0;
    // The guard runs on by itself: both handles go at once.
    S_ProcessInformation started;
    started.Take(info);
    return 1;
}

std::vector<E_ResumeOutcome> tarnel_ResumeEntries(const std::vector<tag_JournalEntry>& entries,
                                                  const std::vector<tag_RunningTool>& tools, const DWORD& waitMs)
{
    std::vector<E_ResumeOutcome> outcomes(entries.size(), ResumeGone);
    const DWORD start = GetTickCount();
    for (size_t i = 0; i < entries.size(); ++i) {
        for (size_t t = 0; t < tools.size(); ++t) {
            C_ProcessPin tool;
            if (tools[t].dwTargetPid != entries[i].dwPid || !tool.OpenSame(tools[t].dwToolPid, tools[t].ullToolCreated))
                continue;
            DWORD spent = GetTickCount() - start;
            if (!tool.WaitEnd(spent < waitMs ? waitMs - spent : 0)) outcomes[i] = ResumeStillStopping;
        }
    }
    // Each process stays pinned while the console tool acts on it, so its id cannot be reused.
    std::vector<std::unique_ptr<C_ProcessPin>> pins;
    std::vector<tag_VaktoJob> jobs;
    std::vector<size_t> jobEntry;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (outcomes[i] == ResumeStillStopping) continue;
        std::unique_ptr<C_ProcessPin> pin(new C_ProcessPin);
        if (pin->OpenSame(entries[i].dwPid, entries[i].ullCreated)) {
            pins.push_back(std::move(pin));
            jobs.push_back(tarnel_MakeVaktoJob(entries[i].dwPid, VaktoStart));
            jobEntry.push_back(i);
            continue;
        }
        // Still there but not to be opened: left listed rather than acted on unpinned.
        if (tarnel_IsSameProcessRunning(entries[i].dwPid, entries[i].ullCreated)) outcomes[i] = ResumeFailed;
    }
    tarnel_RunVaktoJobs(jobs, C_VaktoRunner::MaxParallel);
    for (size_t j = 0; j < jobs.size(); ++j) outcomes[jobEntry[j]] = common::tarnel_JobOutcome(jobs[j]);
    return outcomes;
}

int tarnel_RunGuard(const DWORD& pid, const ULONGLONG& created)
{
    {
        // A GUI that is already gone (or whose id names another process) is waited for no longer.
        C_ProcessPin gui;
        if (gui.OpenSame(pid, created)) gui.WaitEnd();
    }
    // Without the lock (a time-out) the journal is still only changed by taking out what was
    // dealt with, so rows a newer GUI wrote meanwhile stay.
    C_JournalLock lock;
    lock.Lock(kJournalLockMs);
    C_Journal journal;
    std::vector<tag_JournalEntry> entries;
    std::vector<tag_RunningTool> tools;
    // What can be read is resumed, whatever the rest of a file too long to be read whole holds.
    const E_JournalRead read = journal.Load(entries, tools);
    if (read == JournalUnreadable) return 1;
    std::vector<tag_JournalEntry> usable = common::tarnel_UsableEntries(entries, kMaxJournalEntries, nullptr);
    if (usable.empty()) return entries.empty() && read == JournalWhole ? 0 : 1;
    std::vector<E_ResumeOutcome> outcomes = tarnel_ResumeEntries(usable, tools, kToolWaitMs);
    std::vector<tag_JournalEntry> dealt = common::tarnel_EntriesDealtWith(usable, outcomes);
    std::vector<tag_JournalEntry> now;
    std::vector<tag_RunningTool> nowTools;
    // A file not read whole stays as it is: a rewrite would lose what was not read. The next GUI
    // sets it aside and lists again what it still holds frozen.
    if (journal.Load(now, nowTools) != JournalWhole) return 1;
    std::vector<tag_JournalEntry> left = common::tarnel_RemoveEntries(now, dealt);
    // A tool's line stays only while its process is still listed and the tool still runs: one that
    // has ended (the GUI died before it could take the line out) guards nothing.
    std::vector<tag_RunningTool> leftTools;
    for (size_t t = 0; t < nowTools.size(); ++t) {
        C_ProcessPin tool;
        if (common::tarnel_FindEntry(left, nowTools[t].dwTargetPid) != -1 &&
            tool.OpenSame(nowTools[t].dwToolPid, nowTools[t].ullToolCreated))
            leftTools.push_back(nowTools[t]);
    }
    if ((left.size() != now.size() || leftTools.size() != nowTools.size()) && !journal.Save(left, leftTools)) return 1;
    return left.empty() ? 0 : 1;
}

}  // namespace tarnel
