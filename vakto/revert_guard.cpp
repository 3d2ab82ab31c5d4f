// The console guard of a stop with /l: vakto's side and the guard's own.
#include "vakto/revert_guard.h"

#include <cwchar>
#include <utility>
#include <vector>

#include "foundation/handle.h"
#include "foundation/process_identity.h"
#include "foundation/wide_string.h"
#include "vakto/limit_guard.h"
#include "vakto/process_tree.h"

const wchar_t kRevertGuardArgument[] = L"--vakto-revert-guard";
const wchar_t kLimitGuardArgument[] = L"--vakto-limit-guard";

namespace {

// Sent after the threads: the revert of this one is done (a record index), or all is done.
const unsigned kGuardDone = 0xFFFFFFFFu;
// The guard reads its threads at once; a guard that does not is given up (and ended).
const DWORD kGuardReadyMs = 5000;
// A dismissed guard ends at once; vakto does not wait longer than this for it.
const DWORD kGuardEndMs = 2000;
const DWORD kSuspendFailed = static_cast<DWORD>(-1);

// One thread as the pipe carries it: its record index, how often to resume it, and its handle in
// the guard's handle table.
struct GuardEntry {
    unsigned index;
    unsigned times;
    unsigned long long handle;
};

bool WriteAll(HANDLE pipe, const void* data, DWORD size)
{
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(pipe, next, size, &written, nullptr) || written == 0) return false;
        next += written;
        size -= written;
    }
    return true;
}

bool ReadAll(HANDLE pipe, void* data, DWORD size)
{
    char* next = static_cast<char*>(data);
    while (size > 0) {
        DWORD read = 0;
        if (!ReadFile(pipe, next, size, &read, nullptr) || read == 0) return false;
        next += read;
        size -= read;
    }
    return true;
}

// Digits only, nothing else; false for empty text or a value that does not fit.
bool ParseDecimal(const wchar_t* text, unsigned long long& value)
{
    if (!text || !*text) return false;
    value = 0;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p < L'0' || *p > L'9') return false;
        const unsigned digit = static_cast<unsigned>(*p - L'0');
        if (value > (~0ULL - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

HANDLE HandleValue(unsigned long long value) { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value)); }

unsigned long long ValueOf(HANDLE handle)
{
    return static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(handle));
}

// A handle of vakto's table, made ours.
HANDLE TakeFrom(HANDLE vakto, unsigned long long value)
{
    HANDLE ours = nullptr;
    if (!DuplicateHandle(vakto, HandleValue(value), GetCurrentProcess(), &ours, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return ours;
}

// The threads a guard holds, each with how often it is still owed a resume.
class C_GuardedThreads {
public:
    C_GuardedThreads() {}
    virtual ~C_GuardedThreads()
    {
        for (size_t i = 0; i < m_entries.size(); ++i) CloseHandle(HandleValue(m_entries[i].handle));
    }
    bool Read(HANDLE pipe)
    {
        unsigned count = 0;
        if (!ReadAll(pipe, &count, sizeof count)) return false;
        for (unsigned i = 0; i < count; ++i) {
            GuardEntry entry;
            if (!ReadAll(pipe, &entry, sizeof entry)) return false;
            m_entries.push_back(entry);
        }
        return true;
    }
    void Drop(unsigned index)
    {
        for (size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].index == index) m_entries[i].times = 0;
    }
    void ResumeOwed()
    {
        for (size_t i = 0; i < m_entries.size(); ++i)
            for (unsigned n = 0; n < m_entries[i].times; ++n)
                if (ResumeThread(HandleValue(m_entries[i].handle)) == kSuspendFailed) break;
    }

private:
    C_GuardedThreads(const C_GuardedThreads&);
    C_GuardedThreads& operator=(const C_GuardedThreads&);
    std::vector<GuardEntry> m_entries;
};

// A detached guard, out of any job vakto is in when that is allowed, so that it outlives vakto.
bool StartGuardProcess(const tarnel::C_WString& path, HANDLE pipe, HANDLE ready, HANDLE slots,
                       tarnel::S_ProcessInformation& started)
{
    tarnel::C_WString text(L"\"");
    text += path;
    text += L"\" ";
    text += tarnel::C_WString::Stringf(L"%ls %lu %llu %llu %llu", slots ? kLimitGuardArgument : kRevertGuardArgument,
                                       static_cast<unsigned long>(GetCurrentProcessId()),
                                       ProcessCreationTime(GetCurrentProcess()), ValueOf(pipe), ValueOf(ready));
    if (slots) text += tarnel::C_WString::Stringf(L" %llu", ValueOf(slots));
    // CreateProcessW may write into the line.
    std::vector<wchar_t> line(text.GetString(), text.GetString() + text.Length() + 1);
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    PROCESS_INFORMATION info;
    ZeroMemory(&info, sizeof info);
    if (!CreateProcessW(path.GetString(), &line[0], nullptr, nullptr, FALSE, flags | CREATE_BREAKAWAY_FROM_JOB, nullptr,
                        nullptr, &startup, &info) &&
        !CreateProcessW(path.GetString(), &line[0], nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &info))
        return false;
    started.Take(info);
    return true;
}

// Copies the owed threads into the guard's handle table; false when one could not be copied.
bool GuardEntries(const C_UndoRecord* record, HANDLE guard, std::vector<GuardEntry>& entries)
{
    for (size_t i = 0; record && i < record->ThreadCount(); ++i) {
        const UndoThread& thread = record->Thread(i);
        if (!thread.thread || thread.times <= 0) continue;
        HANDLE copy = nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), thread.thread, guard, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
            return false;
        GuardEntry entry = {static_cast<unsigned>(i), static_cast<unsigned>(thread.times), ValueOf(copy)};
        entries.push_back(entry);
    }
    return true;
}

// Ends a guard that was never armed, before its pipe closes: otherwise it would take the closing
// for vakto's end and resume the threads during the wait.
void Abandon(HANDLE guard)
{
    TerminateProcess(guard, GuardRefused);
    WaitForSingleObject(guard, kGuardEndMs);
}

}  // namespace

bool ParseGuardCall(int argc, const wchar_t* const* argv, GuardCall& call)
{
    if (!argv || argc < 2 || !argv[1]) return false;
    const bool limit = wcscmp(argv[1], kLimitGuardArgument) == 0;
    if (argc != (limit ? 7 : 6) || (!limit && wcscmp(argv[1], kRevertGuardArgument) != 0)) return false;
    unsigned long long pid = 0;
    if (!ParseDecimal(argv[2], pid) || pid == 0 || pid > 0xFFFFFFFFULL) return false;
    if (!ParseDecimal(argv[3], call.vaktoCreated) || !ParseDecimal(argv[4], call.pipe) ||
        !ParseDecimal(argv[5], call.ready))
        return false;
    call.slots = 0;
    if (limit && (!ParseDecimal(argv[6], call.slots) || call.slots == 0)) return false;
    call.vaktoPid = static_cast<DWORD>(pid);
    return true;
}

int RunRevertGuard(const GuardCall& call)
{
    tarnel::C_Handle vakto(
        OpenProcess(PROCESS_DUP_HANDLE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, call.vaktoPid));
    // The id must still name the vakto that started us.
    if (!vakto.IsValid() || ProcessCreationTime(vakto.Get()) != call.vaktoCreated) return GuardRefused;
    tarnel::C_Handle pipe(TakeFrom(vakto.Get(), call.pipe));
    tarnel::C_Handle ready(TakeFrom(vakto.Get(), call.ready));
    tarnel::C_Handle slots(call.slots ? TakeFrom(vakto.Get(), call.slots) : nullptr);
    if (!pipe.IsValid() || !ready.IsValid() || (call.slots && !slots.IsValid())) return GuardRefused;
    C_GuardedThreads threads;
    if (!threads.Read(pipe.Get())) return GuardRefused;
    SetEvent(ready.Get());
    // The write end lives only in vakto: the pipe breaks when vakto ends, however it ends.
    for (;;) {
        unsigned message = 0;
        if (!ReadAll(pipe.Get(), &message, sizeof message)) break;
        if (message == kGuardDone) return GuardDismissed;
        threads.Drop(message);
    }
    threads.ResumeOwed();
    if (slots.IsValid()) ResumeFrozenSlots(slots.Get());
    return GuardResumed;
}

C_RevertGuard::C_RevertGuard() : m_dwGuardPid(0), m_pRecord(nullptr) {}

C_RevertGuard::~C_RevertGuard() { Dismiss(); }

int C_RevertGuard::Start(C_UndoRecord& record)
{
    if (!record.OwesResumes() || !_Start(&record, nullptr)) return 0;
    m_pRecord = &record;
    record.SetProgress(this);
    return 1;
}

int C_RevertGuard::StartForLimit(HANDLE slots) { return slots ? _Start(nullptr, slots) : 0; }

int C_RevertGuard::_Start(const C_UndoRecord* record, HANDLE slots)
{
    if (m_pipe.IsValid()) return 0;
    const tarnel::C_WString path = tarnel::common::tarnel_OwnModulePath();
    if (path.Empty()) return 0;
    // Large enough for the whole list: the guard reads it after taking the read end.
    const size_t threads = record ? record->ThreadCount() : 0;
    const DWORD size = static_cast<DWORD>(sizeof(unsigned) + threads * sizeof(GuardEntry) + 4096);
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, size)) return 0;
    tarnel::C_Handle reader(readEnd), writer(writeEnd);
    tarnel::C_Handle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ready.IsValid()) return 0;
    tarnel::S_ProcessInformation started;
    if (!StartGuardProcess(path, reader.Get(), ready.Get(), slots, started)) return 0;
    started.thread.Close();
    tarnel::C_Handle guard(std::move(started.process));

    std::vector<GuardEntry> entries;
    bool sent = GuardEntries(record, guard.Get(), entries);
    const unsigned count = static_cast<unsigned>(entries.size());
    sent = sent && WriteAll(writer.Get(), &count, sizeof count);
    for (size_t i = 0; sent && i < entries.size(); ++i) sent = WriteAll(writer.Get(), &entries[i], sizeof entries[i]);
    HANDLE waits[2] = {ready.Get(), guard.Get()};
    if (!sent || WaitForMultipleObjects(2, waits, FALSE, kGuardReadyMs) != WAIT_OBJECT_0) {
        Abandon(guard.Get());
        return 0;
    }
    m_process.Reset(guard.Release());
    m_pipe.Reset(writer.Release());
    m_dwGuardPid = started.processId;
    return 1;
}

void C_RevertGuard::Undone(size_t threadIndex)
{
    if (!m_pipe.IsValid()) return;
    const unsigned index = static_cast<unsigned>(threadIndex);
    // A guard that is gone cannot be told; the revert goes on without it.
    WriteAll(m_pipe.Get(), &index, sizeof index);
}

void C_RevertGuard::Dismiss()
{
    if (m_pRecord) m_pRecord->SetProgress(nullptr);
    m_pRecord = nullptr;
    if (m_pipe.IsValid()) {
        WriteAll(m_pipe.Get(), &kGuardDone, sizeof kGuardDone);
        m_pipe.Close();
    }
    if (m_process.IsValid()) {
        WaitForSingleObject(m_process.Get(), kGuardEndMs);
        m_process.Close();
    }
}
