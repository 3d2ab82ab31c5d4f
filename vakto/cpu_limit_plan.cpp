// The CPU limit's settings and duty cycle, apart from processes.
#include "vakto/cpu_limit_plan.h"

#include <cmath>

#include "foundation/option_parser.h"

using tarnel::C_WArrayString;
using tarnel::C_WString;

namespace {

// A whole number as /p takes one (blanks around it allowed), within [low, high].
bool ParseNumberIn(const C_WString& text, int low, int high, int& value)
{
    unsigned int number = 0;
    if (!tarnel::C_Integer::ParseWholeNumber(text, &number)) return false;
    // The bounds are cast to unsigned to compare like with like; with low 1 and high 99, 0 and 100
    // both fail, and `value` is left as it was.
    if (number < static_cast<unsigned int>(low) || number > static_cast<unsigned int>(high)) return false;
    value = static_cast<int>(number);
    return true;
}

// The hold an item without a value names; HoldAlways for any other item.
E_LimitHold HoldItem(const C_WString& item)
{
    // Trimming and lowering happen here as well, because NamesHoldItem passes items without
    // lowering them, so " Background" is still found.
    const C_WString word = item.Trim().ToLower();
    if (word == "background") return HoldInBackground;
    if (word == "minimized") return HoldMinimized;
    return HoldAlways;
}

}  // namespace

E_LimitParse ParseLimitItems(const C_WString& value, S_LimitSettings& settings)
{
    // The value is lowered once, so the keys compare in lower case; the digits are not changed.
    const C_WArrayString items = C_WArrayString::ParseString(value.ToLower(), L',');
    // A cpu of 0 means "not seen yet", since kLimitMinCpu is 1. Cycle has a default, so it needs
    // cycleSeen to catch a repeat.
    int cpu = 0;
    int cycle = kLimitDefaultCycleMs;
    bool cycleSeen = false;
    bool background = false, minimized = false;
    for (int i = 0; i < items.Length(); ++i) {
        // Skips the empty items that "cpu=20,,cycle=50" or a trailing comma leaves.
        if (items[i].Trim().Empty()) continue;
        const E_LimitHold hold = HoldItem(items[i]);
        if (hold == HoldInBackground) {
            if (background) return LimitRepeatedItem;
            background = true;
            continue;
        }
        if (hold == HoldMinimized) {
            if (minimized) return LimitRepeatedItem;
            minimized = true;
            continue;
        }
        const int equals = items[i].IndexOf(L'=');
        // SubString's end is inclusive.
        const C_WString key = equals < 0 ? items[i].Trim() : items[i].SubString(0, equals - 1).Trim();
        const C_WString number = equals < 0 ? C_WString() : items[i].SubString(equals + 1);
        if (key == "cpu") {
            // Which of two shares was meant cannot be told.
            if (cpu != 0) return LimitRepeatedItem;
            if (!ParseNumberIn(number, kLimitMinCpu, kLimitMaxCpu, cpu)) return LimitBadCpu;
        } else if (key == "cycle") {
            if (cycleSeen) return LimitRepeatedItem;
            if (!ParseNumberIn(number, kLimitMinCycleMs, kLimitMaxCycleMs, cycle)) return LimitBadCycle;
            cycleSeen = true;
        } else {
            return LimitUnknownItem;
        }
    }
    // These checks run only after every item is read, so a repeated or unknown item is reported
    // before either of them.
    if (background && minimized) return LimitHoldBoth;
    if (cpu == 0) return LimitBadCpu;
    // A cycle of 10 at cpu=5 gives 10*5 = 50, which is below 100, so it is refused; a cycle of 100
    // at cpu=1 gives exactly 100 and passes.
    if (!PhasesAreLongEnough(cycle, cpu)) return LimitPhaseTooShort;
    // `settings` is written only on success, and `timed` and `seconds` are never touched here.
    settings.cpuPercent = cpu;
    settings.cycleMs = cycle;
    settings.hold = background ? HoldInBackground : minimized ? HoldMinimized : HoldAlways;
    return LimitParsed;
}

bool NamesHoldItem(const C_WString& value)
{
    const C_WArrayString items = C_WArrayString::ParseString(value, L',');
    for (int i = 0; i < items.Length(); ++i)
        if (HoldItem(items[i]) != HoldAlways) return true;
    return false;
}

// Multiplies before dividing: 1000000 ticks at 30 gives 300000.
long long RunPhaseTicks(long long cycleTicks, int cpuPercent) { return cycleTicks * cpuPercent / 100; }

bool PhasesAreLongEnough(int cycleMs, int cpuPercent)
{
    // In hundredths of a millisecond, so that nothing is rounded.
    const long long least = 100LL * kLimitMinPhaseMs;
    return static_cast<long long>(cycleMs) * cpuPercent >= least &&
           static_cast<long long>(cycleMs) * (100 - cpuPercent) >= least;
}

long long NextCycleStart(long long start, long long period, long long now)
{
    const long long next = start + period;
    // With start 0 and period 100: at now 150 the result is 100; at now 250 it is 250, skipping
    // the cycles at 100 and 200.
    return now - next >= period ? now : next;
}

C_PeriodStats::C_PeriodStats() : m_nCount(0), m_dSum(0), m_dSquares(0), m_dWorst(0) {}

void C_PeriodStats::Add(double periodMs, double nominalMs)
{
    ++m_nCount;
    m_dSum += periodMs;
    m_dSquares += periodMs * periodMs;
    const double off = std::fabs(periodMs - nominalMs);
    // The worst distance is measured against the nominal period, not against the mean.
    if (off > m_dWorst) m_dWorst = off;
}

double C_PeriodStats::MeanMs() const { return m_nCount > 0 ? m_dSum / m_nCount : 0; }

double C_PeriodStats::DeviationMs() const
{
    if (m_nCount == 0) return 0;
    const double mean = MeanMs();
    // The mean of the squares minus the square of the mean. Periods 98 and 102 give 10004 - 10000
    // = 4, a deviation of 2. Rounding can push this below zero, hence the guard on the next line.
    const double variance = m_dSquares / m_nCount - mean * mean;
    return variance > 0 ? std::sqrt(variance) : 0;
}
