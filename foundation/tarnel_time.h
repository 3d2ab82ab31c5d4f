// C_Time, a 64-bit seconds-since-1970 timestamp with broken-down and text forms, and the time free functions.
#pragma once
#include <time.h>

#include "foundation/wide_string.h"

namespace tarnel {

// Local conversions use the runtime library's zone (the TZ variable when set, else the system's).
class C_Time {
public:
    C_Time();
    C_Time(const __int64& time);
    virtual ~C_Time() {}

    static C_Time CreateTime();
    static C_Time CreateTime(const __int64& time);
    void SetTime(const __int64& time);
    C_Time& operator=(const __int64& time);

    __int64 GetTime() const;
    __int64 GetGMTime() const;
    // The local wall-clock time of t, encoded as if it were UTC.
    __int64 GetLocalTime() const;
    // 0 for a null pointer or a time the runtime cannot break down; else 1.
    int GetLocalTime(struct tm* out) const;
    int GetGMTime(struct tm* out) const;
    // The runtime's 26-character form "Www Mmm dd hh:mm:ss yyyy\n"; empty when t cannot be broken down.
    C_WString AscTime() const;
    C_WString AscLocalTime() const;
    C_WString AscGMTime() const;
    // Seconds since 1970 of the broken-down time read as UTC; 0 for a null pointer.
    __int64 DecodeTime(const struct tm* time) const;
    double DiffTime(const C_Time& other) const;

    static int GetLastMonthDay(int year, int month);
    static int Is64bits();
    // Day name of weekday modulo 7 (0 = Sunday): English for form 0, else one Shift_JIS character.
    static const char* WeekofDayToStr(int weekday, const int& form);

private:
    __int64 m_nTime;
};

namespace common {

// Millisecond tick count of the multimedia timer.
unsigned long tarnel_get_time();
// Local time minus UTC, in seconds, for now; whole hours and remaining minutes when asked.
int tarnel_gmlocaltime_diff(int* hours, int* minutes);
int tarnel_IsLeapYear(int year);
int tarnel_GetLastMonthDay(int year, int month);

}  // namespace common

}  // namespace tarnel
