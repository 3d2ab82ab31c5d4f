// The guard: its command line, its start by the GUI, and what it does once the GUI has gone.
#include "vaktogui/guard.h"

#include <cwchar>

#include "vaktogui/process_pin.h"
#include "vaktogui/vakto_runner.h"

namespace tarnel {

namespace {

const wchar_t kGuardWord[] = L"/guard";
// Long enough for a guard to finish a whole list; a new GUI would otherwise list again what is
// being resumed.
const DWORD kJournalLockMs = 60000;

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

C_WString OwnProgram()
{
    wchar_t path[MAX_PATH * 2] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    return n == 0 || n >= MAX_PATH * 2 ? C_WString() : C_WString(path);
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

}  // namespace common

int tarnel_StartGuard()
{
    C_ProcessPin self;
    C_WString program = OwnProgram();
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
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return 1;
}

int tarnel_ResumeEntries(const std::vector<tag_JournalEntry>& entries)
{
    // Each process stays pinned while the console tool acts on it, so its id cannot be reused.
    std::vector<C_ProcessPin*> pins;
    std::vector<tag_VaktoJob> jobs;
    for (size_t i = 0; i < entries.size(); ++i) {
        C_ProcessPin* pin = new C_ProcessPin;
        if (pin->OpenSame(entries[i].dwPid, entries[i].ullCreated)) {
            pins.push_back(pin);
            jobs.push_back(tarnel_MakeVaktoJob(entries[i].dwPid, VaktoStart));
        } else {
            delete pin;
        }
    }
    tarnel_RunVaktoJobs(jobs, C_VaktoRunner::MaxParallel);
    for (size_t i = 0; i < pins.size(); ++i) delete pins[i];
    return static_cast<int>(jobs.size());
}

int tarnel_RunGuard(const DWORD& pid, const ULONGLONG& created)
{
    {
        // A GUI that is already gone (or whose id names another process) is waited for no longer.
        C_ProcessPin gui;
        if (gui.OpenSame(pid, created)) gui.WaitEnd();
    }
    C_JournalLock lock;
    lock.Lock(kJournalLockMs);
    C_Journal journal;
    std::vector<tag_JournalEntry> entries;
    if (!journal.Load(entries)) return 1;
    if (entries.empty()) return 0;
    tarnel_ResumeEntries(entries);
    return journal.Save(std::vector<tag_JournalEntry>()) ? 0 : 1;
}

}  // namespace tarnel
