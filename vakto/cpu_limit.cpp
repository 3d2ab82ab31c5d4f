// The CPU limit: a fixed duty cycle of freezes and thaws over the found processes, their trees
// joining as they grow, with a console guard that thaws them should vakto be killed.
#include "vakto/cpu_limit.h"

#include <cstddef>
#include <cstdio>
#include <utility>
#include <vector>

#include "foundation/console_text.h"
#include "foundation/handle.h"
#include "foundation/on_demand.h"
#include "vakto/actions.h"
#include "vakto/exit_codes.h"
#include "vakto/foreground_watch.h"
#include "vakto/guard_watch.h"
#include "vakto/limit_guard.h"
#include "vakto/process_access.h"
#include "vakto/process_tree.h"
#include "vakto/revert_guard.h"
#include "vakto/revert_wait.h"
#include "vakto/target_search.h"
#include "vakto/texts.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

const DWORD kTargetAccess = PROCESS_SUSPEND_RESUME | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION;
// A snapshot costs far more than a cycle: children born under /r join at most this often.
const long long kRescanMs = 1000;
// The longest single wait, so that a cancel is seen within it.
const long long kCancelPollMs = 100;
// Beyond this an /l time is as good as none (and its ticks would not fit).
const long long kLongestSeconds = 100000000LL;
// Set in the environment, it makes a limit tell on standard error how steady its cycle was (for
// the benchmark; not part of the documented use).
const wchar_t kCycleStatsVariable[] = L"VAKTO_CYCLE_STATS";

// How adding a found process ended.
enum E_AddOutcome {
    AddLimited = 0,  // it runs under the limit now
    AddGone = 1,     // it ended or its id names another process: passed over quietly
    AddDenied = 2    // it could not be opened: told and counted
};

// Why a wait ended.
enum E_WaitEnd {
    WaitReached = 0,    // its deadline came
    WaitCancelled = 1,  // a cancel came first
    WaitTurned = 2      // the targets came into the user's sight or went out of it
};

// The performance counter, and waits until a point of it on a waitable timer. Deadlines are
// absolute, so the lateness of one wake-up does not shift the cycles after it.
class C_CycleClock {
public:
    C_CycleClock()
    {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        m_llFrequency = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
        // Where the system has them, high-resolution timers wake within a fraction of a
        // millisecond without raising the system's timer rate for everyone.
        m_timer.Reset(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                             TIMER_MODIFY_STATE | SYNCHRONIZE));
        if (!m_timer.IsValid()) m_timer.Reset(CreateWaitableTimerW(nullptr, FALSE, nullptr));
    }
    long long Now() const
    {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return now.QuadPart;
    }
    long long FromMs(long long ms) const { return ms * m_llFrequency / 1000; }
    double ToMs(long long ticks) const { return static_cast<double>(ticks) * 1000.0 / m_llFrequency; }
    // With a watch, its looks are due on time and its hook wakes the wait at once.
    E_WaitEnd WaitUntil(long long deadline, volatile LONG* cancelFlag, C_ForegroundWatch* watch = nullptr) const
    {
        for (;;) {
            if (cancelFlag != nullptr && *cancelFlag != 0) return WaitCancelled;
            if (watch != nullptr && watch->Look()) return WaitTurned;
            const long long left = deadline - Now();
            if (left <= 0) return WaitReached;
            long long due = left * 10000000LL / m_llFrequency;  // 100-ns units
            if (due > kCancelPollMs * 10000) due = kCancelPollMs * 10000;
            if (watch != nullptr && due > watch->DueInMs() * 10000LL) due = watch->DueInMs() * 10000LL;
            if (due < 1) due = 1;
            LARGE_INTEGER relative;
            relative.QuadPart = -due;
            const HANDLE wake = watch != nullptr ? watch->WakeEvent() : nullptr;
            if (m_timer.IsValid() && SetWaitableTimer(m_timer.Get(), &relative, 0, nullptr, nullptr, FALSE)) {
                const HANDLE handles[2] = {m_timer.Get(), wake};
                WaitForMultipleObjects(wake != nullptr ? 2 : 1, handles, FALSE, static_cast<DWORD>(kCancelPollMs * 2));
            } else if (wake != nullptr) {
                WaitForSingleObject(wake, static_cast<DWORD>((due + 9999) / 10000));
            } else {
                Sleep(static_cast<DWORD>((due + 9999) / 10000));
            }
        }
    }

private:
    long long m_llFrequency;
    tarnel::C_Handle m_timer;
};

// One process under the limit.
struct S_LimitTarget {
    ProcessRecord record;
    tarnel::C_Handle process;  // kTargetAccess
    size_t slot;               // its slot in the guard's table, kNoLimitSlot without one
    bool frozen;
};

bool HasEnded(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

class C_CpuLimit {
public:
    explicit C_CpuLimit(const C_RunContext& run)
        : m_llLastFreeze(0), m_row(run.Row()), m_settings(run.Options().limit), m_uFlags(run.Options().flags),
          m_nFailures(0), m_watch(run.Options().limit.hold)
    {
        m_skipped.push_back(GetCurrentProcessId());
        const T_ProcessIds& excluded = run.Excluded();
        for (T_ProcessIds::Node* n = excluded.First(); n; n = excluded.Next(n))
            m_skipped.push_back(static_cast<DWORD>(n->value));
    }
    virtual ~C_CpuLimit() { _ThawAll(); }

    // The guard first: each target gets its slot as it joins. The watch of the desktop, for a
    // limit that follows it.
    void StartGuard()
    {
        if (m_slots.Create()) m_guard.StartForLimit(m_slots.Mapping());
        m_watch.Start();
    }
    // The found processes: the first one that can be limited, or all with /a.
    void TakeFound(const T_FoundTargets& found)
    {
        for (T_FoundTargets::Node* node = found.First(); node; node = found.Next(node)) {
            const DWORD pid = node->value.pid;
            if (_IsKnownPid(pid)) continue;
            if (RefuseVital(pid, m_row, m_uFlags)) {
                _Remember(pid, 0);
                ++m_nFailures;
                // The refused process was the target: without /a no other takes its place.
                if ((m_uFlags & OptAll) == 0) break;
                continue;
            }
            const int outcome = _AddRoot(pid);
            if (outcome == AddGone) continue;
            if ((m_uFlags & OptAll) == 0) break;
        }
        if ((m_uFlags & OptTree) != 0) _Rescan(true);
        fflush(stdout);
    }
    bool Empty() const { return m_targets.empty(); }
    int Failures() const { return m_nFailures; }

    // The cycles, until the /l time, a cancel, or the end of every target. Ends thawed.
    void Run(volatile LONG* cancelFlag)
    {
        const long long period = m_clock.FromMs(m_settings.cycleMs);
        const long long run = RunPhaseTicks(period, m_settings.cpuPercent);
        const long long begin = m_clock.Now();
        const bool timed = m_settings.timed && m_settings.seconds <= kLongestSeconds;
        const long long end = timed ? begin + m_clock.FromMs(m_settings.seconds * 1000) : 0;
        long long cycle = begin;
        long long scanned = begin;
        C_ForegroundWatch* watch = m_watch.Following() ? &m_watch : nullptr;
        if (watch != nullptr) watch->Look();
        while (!m_targets.empty()) {
            if (watch != nullptr && watch->Seen()) {
                if (!_RunInSight(end, timed, cancelFlag, scanned)) return;
                // Out of sight: held again at once, starting with a frozen phase.
                cycle = m_clock.Now() - run;
                m_llLastFreeze = 0;
                continue;
            }
            const E_WaitEnd running = m_clock.WaitUntil(Earlier(cycle + run, end, timed), cancelFlag, watch);
            if (running == WaitCancelled) return;
            if (timed && m_clock.Now() >= end) return;
            if (running == WaitTurned) continue;
            _NoteFreeze(period);
            _FreezeAll();
            // Coming into sight ends the frozen phase at once.
            const E_WaitEnd frozen = m_clock.WaitUntil(Earlier(cycle + period, end, timed), cancelFlag, watch);
            _ThawAll();
            if (frozen == WaitCancelled) return;
            m_guardWatch.Check(m_guard.Process());
            _DropEnded();
            const long long now = m_clock.Now();
            if (timed && now >= end) return;
            if ((m_uFlags & OptTree) != 0 && now - scanned >= m_clock.FromMs(kRescanMs)) {
                _Rescan(false);
                scanned = now;
            }
            cycle = NextCycleStart(cycle, period, now);
        }
    }
    // Thawed already: the end lines of the targets still running, and the guard let go.
    void Finish()
    {
        _ThawAll();
        m_guard.Dismiss();
        if (GetEnvironmentVariableW(kCycleStatsVariable, nullptr, 0) > 0)
            tarnel::common::tarnel_ErrorPrintf(Text(TextCycleStats), m_settings.cycleMs, m_periods.Count(),
                                               m_periods.MeanMs(), m_periods.DeviationMs(), m_periods.WorstMs());
        for (size_t i = 0; i < m_targets.size(); ++i)
            if (!HasEnded(m_targets[i].process.Get()))
                tarnel::common::tarnel_Printf(L"sucess! pid [%u] limit end ok\n",
                                              static_cast<unsigned>(m_targets[i].record.pid));
        fflush(stdout);
    }

private:
    C_CpuLimit(const C_CpuLimit&);
    C_CpuLimit& operator=(const C_CpuLimit&);

    // While the user sees the targets they run freely, without a freeze, until they go out of
    // sight (true) or the /l time, a cancel or the end of every target ends the limit (false).
    bool _RunInSight(long long end, bool timed, volatile LONG* cancelFlag, long long& scanned)
    {
        while (m_watch.Seen()) {
            const long long rescan = m_clock.Now() + m_clock.FromMs(kRescanMs);
            if (m_clock.WaitUntil(Earlier(rescan, end, timed), cancelFlag, &m_watch) == WaitCancelled) return false;
            const long long now = m_clock.Now();
            if (timed && now >= end) return false;
            m_guardWatch.Check(m_guard.Process());
            _DropEnded();
            if (m_targets.empty()) return false;
            if ((m_uFlags & OptTree) != 0 && now - scanned >= m_clock.FromMs(kRescanMs)) {
                _Rescan(false);
                scanned = now;
            }
        }
        return true;
    }

    // The period between this freeze and the one before.
    void _NoteFreeze(long long period)
    {
        const long long now = m_clock.Now();
        if (m_llLastFreeze != 0) m_periods.Add(m_clock.ToMs(now - m_llLastFreeze), m_clock.ToMs(period));
        m_llLastFreeze = now;
    }

    static long long Earlier(long long a, long long end, bool timed) { return timed && end < a ? end : a; }

    bool _IsKnownPid(DWORD pid) const
    {
        for (size_t i = 0; i < m_known.size(); ++i)
            if (m_known[i].pid == pid) return true;
        return false;
    }
    void _Remember(DWORD pid, unsigned long long created)
    {
        ProcessRecord record = {pid, 0, created};
        m_known.push_back(record);
    }

    // A found process; with /r it is a root whose id stays pinned, so that its children are still
    // told by their parent id after it ends.
    int _AddRoot(DWORD pid)
    {
        tarnel::C_Handle process(OpenProcess(kTargetAccess, FALSE, pid));
        if (!process.IsValid()) {
            _Remember(pid, 0);
            if (GetLastError() == ERROR_INVALID_PARAMETER) return AddGone;
            SayTextf(TextProcessAccessDenied, static_cast<int>(pid));
            ++m_nFailures;
            return AddDenied;
        }
        ProcessRecord record = {pid, 0, ProcessCreationTime(process.Get())};
        m_known.push_back(record);
        if (HasEnded(process.Get())) return AddGone;
        if ((m_uFlags & OptTree) != 0 && record.created != 0) {
            m_roots.push_back(record);
            m_rootPins.push_back(tarnel::C_Handle(OpenProcess(SYNCHRONIZE, FALSE, pid)));
        }
        _Add(record, process);
        return AddLimited;
    }
    void _Add(const ProcessRecord& record, tarnel::C_Handle& process)
    {
        S_LimitTarget target;
        target.record = record;
        target.slot = m_slots.Add(process.Get(), m_guard.Process());
        target.process = std::move(process);
        target.frozen = false;
        m_targets.push_back(std::move(target));
        m_watch.AddTarget(record.pid);
        // The command table's success line.
        tarnel::common::tarnel_Printf(m_row.summary, static_cast<unsigned>(record.pid));
    }
    // The descendants of every root that are not yet known join.
    void _Rescan(bool first)
    {
        std::vector<ProcessRecord> table, members;
        if (!TakeProcessTable(table)) {
            if (first) SayText(TextProcessListError);
            return;
        }
        for (size_t r = 0; r < m_roots.size(); ++r) {
            SelectDescendants(table, m_roots[r], m_skipped, members);
            for (size_t i = 0; i < members.size(); ++i) _AddMember(members[i]);
        }
        fflush(stdout);
    }
    void _AddMember(const ProcessRecord& member)
    {
        if (ContainsProcess(m_known, member)) return;
        m_known.push_back(member);
        if (RefuseVital(member.pid, m_row, m_uFlags)) {
            ++m_nFailures;
            return;
        }
        tarnel::C_Handle process(OpenProcess(kTargetAccess, FALSE, member.pid));
        if (!process.IsValid()) {
            if (GetLastError() == ERROR_INVALID_PARAMETER) return;
            SayTextf(TextProcessAccessDenied, static_cast<int>(member.pid));
            ++m_nFailures;
            return;
        }
        // Ended, or its id names another process by now.
        if (HasEnded(process.Get()) || ProcessCreationTime(process.Get()) != member.created) return;
        _Add(member, process);
    }

    // The guard's word marks the freeze and the thaw as in flight around their system calls: should
    // vakto die inside one, the guard tells by the target's threads whether it happened.
    void _FreezeAll()
    {
        for (size_t i = 0; i < m_targets.size();) {
            S_LimitTarget& target = m_targets[i];
            m_slots.Mark(target.slot, PhaseFreezing);
            if (tarnel::common::tarnel_NtSuspendProcess(target.process.Get()) >= 0) {
                m_slots.Mark(target.slot, PhaseFrozen);
                target.frozen = true;
                ++i;
                continue;
            }
            m_slots.Mark(target.slot, PhaseRunning);
            if (!HasEnded(target.process.Get())) {
                SayTextf(TextProcessNotLimited, static_cast<int>(target.record.pid));
                ++m_nFailures;
            }
            _Drop(i);
        }
    }
    void _ThawAll()
    {
        for (size_t i = 0; i < m_targets.size();) {
            S_LimitTarget& target = m_targets[i];
            if (!target.frozen) {
                ++i;
                continue;
            }
            // One retry: a target must not stay frozen for a passing failure.
            m_slots.Mark(target.slot, PhaseThawing);
            const bool thawed = tarnel::common::tarnel_NtResumeProcess(target.process.Get()) >= 0 ||
                                tarnel::common::tarnel_NtResumeProcess(target.process.Get()) >= 0;
            target.frozen = false;
            if (thawed || HasEnded(target.process.Get())) {
                m_slots.Mark(target.slot, PhaseRunning);
                ++i;
                continue;
            }
            // Said and counted once, and never frozen again. Its slot stays as it is, the thaw in
            // flight: the table only ever says what took, so a guard tells by the threads.
            SayTextf(TextProcessNotResumed, static_cast<int>(target.record.pid));
            ++m_nFailures;
            m_targets.erase(m_targets.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    void _DropEnded()
    {
        for (size_t i = 0; i < m_targets.size();)
            if (HasEnded(m_targets[i].process.Get()))
                _Drop(i);
            else
                ++i;
    }
    void _Drop(size_t index)
    {
        m_slots.Remove(m_targets[index].slot, m_guard.Process());
        m_watch.RemoveTarget(m_targets[index].record.pid);
        m_targets.erase(m_targets.begin() + static_cast<std::ptrdiff_t>(index));
    }

    C_PeriodStats m_periods;
    long long m_llLastFreeze;
    const CommandInfo& m_row;
    const S_LimitSettings m_settings;
    const unsigned m_uFlags;
    int m_nFailures;
    C_CycleClock m_clock;
    C_LimitSlots m_slots;
    C_RevertGuard m_guard;
    C_GuardWatch m_guardWatch;
    std::vector<S_LimitTarget> m_targets;
    std::vector<ProcessRecord> m_known;  // every process met: limited, ended, refused or out of reach
    std::vector<ProcessRecord> m_roots;  // with /r: the found processes whose trees join
    std::vector<tarnel::C_Handle> m_rootPins;
    std::vector<DWORD> m_skipped;  // this program and the parents the search leaves alone
    C_ForegroundWatch m_watch;     // with /o background or minimized: whether the user sees the targets
};

}  // namespace

ExitCode RunCpuLimitCommand(C_RunContext& run)
{
    if (SearchTargets(run) == SearchEmpty) return ExitRejected;
    // Nothing has been touched yet.
    if (run.Cancelled()) return ExitCancelled;
    // A console close waits (briefly) until every target runs freely again.
    C_RevertOwed owed(true);
    C_CpuLimit limit(run);
    // The edges must come on time on a busy system; the loop sleeps nearly all the time, so this
    // takes nothing from anyone.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
    limit.StartGuard();
    limit.TakeFound(run.Found());
    if (!limit.Empty()) limit.Run(run.CancelFlag());
    limit.Finish();
    return ExitCodeOfCount(limit.Failures());
}
