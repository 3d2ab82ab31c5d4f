// The CPU limit's settings and duty cycle, apart from processes.
#include "vakto/cpu_limit_plan.h"

#include <cmath>

#include "vakto/command_line.h"

using tarnel::C_WArrayString;
using tarnel::C_WString;

bool ParseWholeNumber(const C_WString& text, int low, int high, int& value)
{
    const C_WString digits = text.Trim();
    if (digits.Length() == 0) return false;
    long long number = 0;
    for (int i = 0; i < digits.Length(); ++i) {
        const int unit = digits.CharAt(i);
        if (unit < L'0' || unit > L'9') return false;
        number = number * 10 + (unit - L'0');
        if (number > high) return false;
    }
    if (number < low) return false;
    value = static_cast<int>(number);
    return true;
}

int ParseLimitItems(const C_WString& value, S_LimitSettings& settings)
{
    const C_WArrayString items = C_WArrayString::ParseString(value.ToLower(), L',');
    int cpu = 0;
    int cycle = kLimitDefaultCycleMs;
    for (int i = 0; i < items.Length(); ++i) {
        const int equals = items[i].IndexOf(L'=');
        // SubString's end is inclusive.
        const C_WString key = equals < 0 ? items[i].Trim() : items[i].SubString(0, equals - 1).Trim();
        const C_WString number = equals < 0 ? C_WString() : items[i].SubString(equals + 1);
        if (key == "cpu") {
            if (!ParseWholeNumber(number, kLimitMinCpu, kLimitMaxCpu, cpu)) return LimitBadCpu;
        } else if (key == "cycle") {
            if (!ParseWholeNumber(number, kLimitMinCycleMs, kLimitMaxCycleMs, cycle)) return LimitBadCycle;
        } else {
            return LimitUnknownItem;
        }
    }
    if (cpu == 0) return LimitBadCpu;
    settings.cpuPercent = cpu;
    settings.cycleMs = cycle;
    return LimitParsed;
}

int TakeLimitLine(CommandOptions& options)
{
    if ((options.flags & OptRevert) != 0 && options.revertCommand != CmdUnknown) return LimitRevertWord;
    // Only the first /o value counts, as for every command.
    const int parsed =
        ParseLimitItems(options.extOptions.Length() > 0 ? options.extOptions[0] : C_WString(), options.limit);
    if (parsed != LimitParsed) return parsed;
    options.limit.timed = (options.flags & OptRevert) != 0;
    options.limit.seconds = options.revertSeconds;
    options.flags &= ~static_cast<unsigned>(OptRevert);
    return LimitParsed;
}

const wchar_t* LimitParseMessage(int result)
{
    switch (result) {
    case LimitBadCpu:
        return L"/o cpu= must be a whole number from 1 to 99! [example] /o cpu=30";
    case LimitBadCycle:
        return L"/o cycle= must be a whole number of ms from 10 to 1000! [example] /o cpu=30,cycle=100";
    case LimitUnknownItem:
        return L"/o option is unknown for limit! [example] /o cpu=30,cycle=100";
    case LimitRevertWord:
        return L"/l takes no command with limit! [example] /l 10m";
    default:
        return L"";
    }
}

long long RunPhaseTicks(long long cycleTicks, int cpuPercent) { return cycleTicks * cpuPercent / 100; }

long long NextCycleStart(long long start, long long period, long long now)
{
    const long long next = start + period;
    return now - next >= period ? now : next;
}

C_PeriodStats::C_PeriodStats() : m_nCount(0), m_dSum(0), m_dSquares(0), m_dWorst(0) {}

void C_PeriodStats::Add(double periodMs, double nominalMs)
{
    ++m_nCount;
    m_dSum += periodMs;
    m_dSquares += periodMs * periodMs;
    const double off = std::fabs(periodMs - nominalMs);
    if (off > m_dWorst) m_dWorst = off;
}

double C_PeriodStats::MeanMs() const { return m_nCount > 0 ? m_dSum / m_nCount : 0; }

double C_PeriodStats::DeviationMs() const
{
    if (m_nCount == 0) return 0;
    const double mean = MeanMs();
    const double variance = m_dSquares / m_nCount - mean * mean;
    return variance > 0 ? std::sqrt(variance) : 0;
}
