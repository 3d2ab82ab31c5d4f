// The console guard of a stop with /l: vakto's side and the guard's own.
#include "vakto/revert_guard.h"

#include <cwchar>
#include <utility>
#include <vector>

#include "foundation/handle.h"
#include "foundation/process_identity.h"
#include "foundation/wide_string.h"
#include "vakto/limit_guard.h"

const wchar_t kRevertGuardArgument[] = L"--vakto-revert-guard";
const wchar_t kLimitGuardArgument[] = L"--vakto-limit-guard";

namespace {

// Sent when the revert is done (or no longer needed): the guard ends without acting.
const unsigned kGuardDone = 0xFFFFFFFFu;
// The guard takes its handles at once; a guard that does not is given up (and ended).
const DWORD kGuardReadyMs = 5000;
// A dismissed guard ends at once; vakto does not wait longer than this for it.
const DWORD kGuardEndMs = 2000;
// The pipe breaks as vakto's handles are closed, after its threads have ended; the guard reads the
// tables only once vakto has ended for certain.
const DWORD kVaktoEndMs = 10000;
// PROC_THREAD_ATTRIBUTE_JOB_LIST, which the headers name only for Windows 10 builds.
const DWORD_PTR kJobListAttribute = 0x0002000D;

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

// A handle of vakto's table, made ours; empty when it cannot be had.
tarnel::C_Handle TakeFrom(HANDLE vakto, unsigned long long value)
{
    HANDLE ours = nullptr;
    if (!DuplicateHandle(vakto, HandleValue(value), GetCurrentProcess(), &ours, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return tarnel::C_Handle();
    return tarnel::C_Handle(ours);
}

// A job that ends the guard when its last handle closes: held by vakto while the guard is being
// made, and copied into the guard before vakto lets go of it. The system makes a process with its
// first thread suspended and resumes it only at the end of the call, so a vakto killed in between
// would leave a guard that never runs; in the job, it ends with vakto's handle instead.
tarnel::C_Handle CreateGuardJob()
{
    tarnel::C_Handle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    ZeroMemory(&limits, sizeof limits);
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job.IsValid() ||
        !SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        return tarnel::C_Handle();
    return job;
}

// The attribute list that puts a new process into `job` as it is made (Windows 10 and newer).
class C_JobAttribute {
public:
    explicit C_JobAttribute(HANDLE* job) : m_bReady(false)
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        if (size == 0) return;
        m_buffer.resize(size);
        if (!InitializeProcThreadAttributeList(List(), 1, 0, &size)) return;
        m_bReady = UpdateProcThreadAttribute(List(), 0, kJobListAttribute, job, sizeof *job, nullptr, nullptr) != FALSE;
        if (!m_bReady) DeleteProcThreadAttributeList(List());
    }
    virtual ~C_JobAttribute()
    {
        if (m_bReady) DeleteProcThreadAttributeList(List());
    }
    bool IsReady() const { return m_bReady; }
    LPPROC_THREAD_ATTRIBUTE_LIST List() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(&m_buffer[0]); }

private:
    C_JobAttribute(const C_JobAttribute&);
    C_JobAttribute& operator=(const C_JobAttribute&);
    std::vector<char> m_buffer;
    bool m_bReady;
};

// Tries each way of starting the guard from the safest: made inside the job, out of vakto's own
// job (where that is allowed), then in it; without the job attribute (older systems) made
// suspended, put into the job and then let run; without a job as before.
bool CreateGuardIn(HANDLE job, const tarnel::C_WString& path, std::vector<wchar_t>& line, PROCESS_INFORMATION& info)
{
    const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    STARTUPINFOEXW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.StartupInfo.cb = sizeof startup;
    HANDLE jobs[1] = {job};
    C_JobAttribute attribute(jobs);
    if (job && attribute.IsReady()) {
        startup.lpAttributeList = attribute.List();
        const DWORD extended = flags | EXTENDED_STARTUPINFO_PRESENT;
        if (CreateProcessW(path.GetString(), &line[0], nullptr, nullptr, FALSE, extended | CREATE_BREAKAWAY_FROM_JOB,
                           nullptr, nullptr, &startup.StartupInfo, &info) ||
            CreateProcessW(path.GetString(), &line[0], nullptr, nullptr, FALSE, extended, nullptr, nullptr,
                           &startup.StartupInfo, &info)) {
            BOOL inJob = FALSE;
            // A system that passes over the attribute made it outside: it goes in now.
            if (IsProcessInJob(info.hProcess, job, &inJob) && !inJob) AssignProcessToJobObject(job, info.hProcess);
            return true;
        }
    }
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    const DWORD suspended = flags | (job ? CREATE_SUSPENDED : 0);
    if (!CreateProcessW(path.GetString(), &line[0], nullptr, nullptr, FALSE, suspended | CREATE_BREAKAWAY_FROM_JOB,
                        nullptr, nullptr, &startup.StartupInfo, &info) &&
        !CreateProcessW(path.GetString(), &line[0], nullptr, nullptr, FALSE, suspended, nullptr, nullptr,
                        &startup.StartupInfo, &info))
        return false;
    if (job) {
        AssignProcessToJobObject(job, info.hProcess);
        ResumeThread(info.hThread);
    }
    return true;
}

// A detached guard, out of any job vakto is in when that is allowed, so that it outlives vakto.
bool StartGuardProcess(const tarnel::C_WString& path, HANDLE pipe, HANDLE ready, HANDLE slots,
                       tarnel::S_ProcessInformation& started)
{
    tarnel::C_WString text(L"\"");
    text += path;
    text += L"\" ";
    text += tarnel::C_WString::Stringf(L"%ls %lu %llu %llu %llu", slots ? kLimitGuardArgument : kRevertGuardArgument,
                                       static_cast<unsigned long>(GetCurrentProcessId()),
                                       tarnel::common::tarnel_ProcessCreationTime(GetCurrentProcess()), ValueOf(pipe),
                                       ValueOf(ready));
    if (slots) text += tarnel::C_WString::Stringf(L" %llu", ValueOf(slots));
    // CreateProcessW may write into the line.
    std::vector<wchar_t> line(text.GetString(), text.GetString() + text.Length() + 1);
    const tarnel::C_Handle job = CreateGuardJob();
    PROCESS_INFORMATION info;
    ZeroMemory(&info, sizeof info);
    if (!CreateGuardIn(job.Get(), path, line, info)) return false;
    started.Take(info);
    // From here on the guard holds the job itself and outlives us; ours closes at the return.
    HANDLE copy = nullptr;
    if (job.IsValid() && !DuplicateHandle(GetCurrentProcess(), job.Get(), started.process.Get(), &copy, 0, FALSE,
                                          DUPLICATE_SAME_ACCESS)) {
        TerminateProcess(started.process.Get(), GuardRefused);
        return false;
    }
    return true;
}

// Ends a guard that was never armed, before its pipe closes: otherwise it would take the closing
// for vakto's end.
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
    if (!vakto.IsValid() || tarnel::common::tarnel_ProcessCreationTime(vakto.Get()) != call.vaktoCreated)
        return GuardRefused;
    const tarnel::C_Handle pipe = TakeFrom(vakto.Get(), call.pipe);
    const tarnel::C_Handle ready = TakeFrom(vakto.Get(), call.ready);
    const tarnel::C_Handle slots = call.slots ? TakeFrom(vakto.Get(), call.slots) : tarnel::C_Handle();
    if (!pipe.IsValid() || !ready.IsValid() || (call.slots && !slots.IsValid())) return GuardRefused;
    // The first message names a stop's thread table in vakto's handle table (0: none).
    unsigned long long table = 0;
    if (!ReadAll(pipe.Get(), &table, sizeof table)) return GuardRefused;
    const tarnel::C_Handle threads = table ? TakeFrom(vakto.Get(), table) : tarnel::C_Handle();
    if (table && !threads.IsValid()) return GuardRefused;
    SetEvent(ready.Get());
    // The write end lives only in vakto: the pipe breaks when vakto ends, however it ends.
    for (;;) {
        unsigned message = 0;
        if (!ReadAll(pipe.Get(), &message, sizeof message)) break;
        if (message == kGuardDone) return GuardDismissed;
    }
    // Its last writes to the tables are all there once it has ended.
    WaitForSingleObject(vakto.Get(), kVaktoEndMs);
    if (threads.IsValid()) ResumeOwedThreads(threads.Get());
    if (slots.IsValid()) ResumeFrozenSlots(slots.Get());
    return GuardResumed;
}

C_RevertGuard::C_RevertGuard() : m_dwGuardPid(0), m_pRecord(nullptr), m_bStartTried(false) {}

C_RevertGuard::~C_RevertGuard() { Dismiss(); }

void C_RevertGuard::Watch(C_UndoRecord& record)
{
    m_pRecord = &record;
    record.SetWatcher(this);
}

int C_RevertGuard::StartForLimit(HANDLE slots) { return slots ? _Start(nullptr, slots) : 0; }

int C_RevertGuard::_Start(HANDLE threadTable, HANDLE limitSlots)
{
    if (m_pipe.IsValid()) return 0;
    const tarnel::C_WString path = tarnel::common::tarnel_OwnModulePath();
    if (path.Empty()) return 0;
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 4096)) return 0;
    tarnel::C_Handle reader(readEnd), writer(writeEnd);
    tarnel::C_Handle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ready.IsValid()) return 0;
    tarnel::S_ProcessInformation started;
    if (!StartGuardProcess(path, reader.Get(), ready.Get(), limitSlots, started)) return 0;
    started.thread.Close();
    tarnel::C_Handle guard(std::move(started.process));

    const unsigned long long table = ValueOf(threadTable);
    HANDLE waits[2] = {ready.Get(), guard.Get()};
    if (!WriteAll(writer.Get(), &table, sizeof table) ||
        WaitForMultipleObjects(2, waits, FALSE, kGuardReadyMs) != WAIT_OBJECT_0) {
        Abandon(guard.Get());
        return 0;
    }
    m_process.Reset(guard.Release());
    m_pipe.Reset(writer.Release());
    m_dwGuardPid = started.processId;
    return 1;
}

size_t C_RevertGuard::_SlotOf(size_t index, const UndoThread& thread)
{
    if (!m_bStartTried) {
        // Tried once, before the first suspend; a stop without a guard goes on as it would.
        m_bStartTried = true;
        if (!m_threads.Create() || !_Start(m_threads.FirstMapping(), nullptr)) return kNoThreadSlot;
    }
    if (!m_process.IsValid() || !m_pipe.IsValid()) return kNoThreadSlot;
    if (index >= m_slotOf.size()) m_slotOf.resize(index + 1, kNoThreadSlot);
    if (m_slotOf[index] == kNoThreadSlot) m_slotOf[index] = m_threads.Add(thread.thread, m_process.Get(), thread.times);
    return m_slotOf[index];
}

void C_RevertGuard::Acting(size_t index, const UndoThread& thread, long before, bool suspend)
{
    const size_t slot = _SlotOf(index, thread);
    m_threads.Acting(slot, suspend ? SlotSuspending : SlotResuming, before);
}

void C_RevertGuard::Settled(size_t index, const UndoThread&, int held)
{
    // A thread that was never acted on under the guard has no slot: it needs none.
    if (index < m_slotOf.size() && m_slotOf[index] != kNoThreadSlot) m_threads.Settle(m_slotOf[index], held);
}

void C_RevertGuard::Dismiss()
{
    if (m_pRecord) m_pRecord->SetWatcher(nullptr);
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
