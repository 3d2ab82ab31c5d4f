// The CPU limit's settings and duty cycle, apart from processes: the /o items, the /l rule of a
// limit, the length of the run phase, where the next cycle starts and how steady the cycle was.
#pragma once

#include "foundation/wide_string.h"

// 100 ms, the longest cycle of the usual range: every freeze and thaw costs the target CPU of its
// own (under Wine each thread takes a signal and server round trips, about 1 ms a thread a
// cycle), which at 50 ms added 5 to 15 points to a 4-thread target held to 10 % and at 100 ms adds
// 1 to 3; vakto's own cost halves too. The price is a frozen phase of up to 90 ms at small
// shares: /o cycle=40 is smoother where that matters more than the share.
const int kLimitDefaultCycleMs = 100;
const int kLimitMinCpu = 1;
const int kLimitMaxCpu = 99;
const int kLimitMinCycleMs = 10;
const int kLimitMaxCycleMs = 1000;
// The shortest run or frozen phase a limit takes: below it the cost of each freeze and thaw, and
// the timer's lateness, outweigh the phase itself (cpu=1 in a 10 ms cycle gave its target 12 %
// instead of 1 %).
const int kLimitMinPhaseMs = 1;

// When the targets are held: always, or only while the user does not see them (/o background:
// no window of theirs is in front; /o minimized: every window of theirs is minimised).
enum E_LimitHold { HoldAlways = 0, HoldInBackground = 1, HoldMinimized = 2 };

// What a limit's line asks for.
struct S_LimitSettings {
    int cpuPercent;     // share of each cycle the targets run, 1..99; 0 until read
    int cycleMs;        // length of one cycle
    bool timed;         // /l given: the limit ends after `seconds`
    long long seconds;  // /l, unit applied
    int hold;           // E_LimitHold
};

// How reading a limit's line ended.
enum E_LimitParse {
    LimitParsed = 0,
    LimitBadCpu = 1,         // no cpu= item, or not a whole number 1..99
    LimitBadCycle = 2,       // cycle= not a whole number 10..1000
    LimitUnknownItem = 3,    // an /o item other than cpu=, cycle=, background and minimized
    LimitRevertWord = 4,     // /l named a command: a limit always ends running freely
    LimitRepeatedItem = 5,   // an item given twice
    LimitPhaseTooShort = 6,  // the run or the frozen phase would be shorter than kLimitMinPhaseMs
    LimitHoldBoth = 7        // background and minimized together
};

// Reads the items of an /o value ("cpu=N", "cycle=MS", "background" or "minimized",
// comma-separated, any case) into `settings`. Empty items are passed over wherever they stand;
// an item given twice is refused.
E_LimitParse ParseLimitItems(const tarnel::C_WString& value, S_LimitSettings& settings);
// Whether an /o value names background or minimized, items no command but limit takes.
bool NamesHoldItem(const tarnel::C_WString& value);

// The run phase of a cycle of `cycleTicks` at `cpuPercent`, in the same units, rounded down.
long long RunPhaseTicks(long long cycleTicks, int cpuPercent);
// Whether both phases of a cycle of `cycleMs` at `cpuPercent` last kLimitMinPhaseMs or more.
bool PhasesAreLongEnough(int cycleMs, int cpuPercent);
// Where the cycle after the one that began at `start` begins: one period later, or `now` when
// that is already a whole period past, so that a stall (a busy system, a debugger) costs the lost
// cycles instead of running them back to back.
long long NextCycleStart(long long start, long long period, long long now);

// How steady the cycle was: the periods between consecutive freezes against the nominal one.
class C_PeriodStats {
public:
    C_PeriodStats();
    void Add(double periodMs, double nominalMs);
    int Count() const { return m_nCount; }
    double MeanMs() const;
    // The standard deviation of the periods.
    double DeviationMs() const;
    // The largest distance of one period from the nominal one.
    double WorstMs() const { return m_dWorst; }

private:
    int m_nCount;
    double m_dSum;
    double m_dSquares;
    double m_dWorst;
};
