// C_Time and the time free functions.
#include "foundation/tarnel_time.h"

#include <windows.h>

#include <mmsystem.h>
#include <wchar.h>

#include "foundation/text_helpers.h"

namespace tarnel {

namespace {

// Floor division, so that years and months before an epoch count the right way.
__int64 FloorDiv(__int64 value, __int64 divisor)
{
    // C++ division truncates toward zero, so a quotient with a remainder is moved down one when
    // the signs differ. FloorDiv(-1, 4): the quotient is 0, the remainder is -1 and the signs
    // differ, so the result is -1.
    __int64 quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
    return quotient;
}

// Leap years from year 1 up to and including `year`.
__int64 LeapsThrough(__int64 year) { return FloorDiv(year, 4) - FloorDiv(year, 100) + FloorDiv(year, 400); }

// Days before each month in a common year. DecodeTime adds the leap day itself for months after
// February.
const int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

C_WString AscForm(const struct tm& time)
{
    wchar_t buffer[26];
    // _wasctime_s needs room for 26 units. On any failure the result is an empty string, never
    // partial text.
    if (_wasctime_s(buffer, 26, &time) != 0) return C_WString();
    return C_WString(buffer);
}

}  // namespace

C_Time::C_Time() : m_nTime(_time64(nullptr)) {}

C_Time::C_Time(const __int64& time) : m_nTime(time) {}

C_Time C_Time::CreateTime() { return C_Time(); }

C_Time C_Time::CreateTime(const __int64& time) { return C_Time(time); }

void C_Time::SetTime(const __int64& time) { m_nTime = time; }

C_Time& C_Time::operator=(const __int64& time)
{
    m_nTime = time;
    return *this;
}

__int64 C_Time::GetTime() const { return m_nTime; }

// The stored count is returned unchanged; only the broken-down and text forms differ between UTC
// and local.
__int64 C_Time::GetGMTime() const { return m_nTime; }

__int64 C_Time::GetLocalTime() const
{
    struct tm local;
    // When the runtime cannot break the time down, the UTC count comes back as it is, so
    // tarnel_gmlocaltime_diff then reports 0.
    if (!GetLocalTime(&local)) return m_nTime;
    return DecodeTime(&local);
}

int C_Time::GetLocalTime(struct tm* out) const
{
    if (!out) return 0;
    __time64_t time = m_nTime;
    return _localtime64_s(out, &time) == 0 ? 1 : 0;
}

int C_Time::GetGMTime(struct tm* out) const
{
    if (!out) return 0;
    __time64_t time = m_nTime;
    return _gmtime64_s(out, &time) == 0 ? 1 : 0;
}

C_WString C_Time::AscTime() const { return AscLocalTime(); }

C_WString C_Time::AscLocalTime() const
{
    struct tm local;
    if (!GetLocalTime(&local)) return C_WString();
    return AscForm(local);
}

C_WString C_Time::AscGMTime() const
{
    struct tm utc;
    if (!GetGMTime(&utc)) return C_WString();
    return AscForm(utc);
}

__int64 C_Time::DecodeTime(const struct tm* time) const
{
    if (!time) return 0;
    // A month outside 0-11 is carried into the year rather than read past the month table.
    __int64 year = time->tm_year + 1900 + FloorDiv(time->tm_mon, 12);
    // Floor division keeps month in 0-11. tm_mon 13 gives year + 1 and month 1; tm_mon -1 gives
    // year - 1 and month 11.
    int month = static_cast<int>(time->tm_mon - FloorDiv(time->tm_mon, 12) * 12);
    // Whole years since 1970 plus the leap days between them. For 2000, LeapsThrough(1999) = 484
    // and LeapsThrough(1969) = 477, so days = 30 * 365 + 7 = 10957, which is 946684800 seconds.
    __int64 days = (year - 1970) * 365 + (LeapsThrough(year - 1) - LeapsThrough(1969));
    days += kDaysBefore[month] + (month > 1 && common::tarnel_IsLeapYear(static_cast<int>(year)) ? 1 : 0);
    days += time->tm_mday - 1;
    return days * 86400 + static_cast<__int64>(time->tm_hour) * 3600 + static_cast<__int64>(time->tm_min) * 60 +
           time->tm_sec;
}

double C_Time::DiffTime(const C_Time& other) const { return static_cast<double>(m_nTime - other.m_nTime); }

int C_Time::GetLastMonthDay(int year, int month) { return common::tarnel_GetLastMonthDay(year, month); }

int C_Time::Is64bits() { return 1; }

const char* C_Time::WeekofDayToStr(int weekday, const int& form)
{
    static const char* const kEnglish[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // 日 月 火 水 木 金 土 in Shift_JIS.
    static const char* const kJapanese[7] = {"\x93\xFA", "\x8C\x8E", "\x89\xCE", "\x90\x85",
                                             "\x96\xD8", "\x8B\xE0", "\x93\x79"};
    // Normalises negative and large weekdays, e.g. -1 gives ((-1) + 7) % 7 = 6, Saturday.
    int day = ((weekday % 7) + 7) % 7;
    return form == 0 ? kEnglish[day] : kJapanese[day];
}

namespace common {

// The count is 32-bit milliseconds and wraps after about 49.7 days, so intervals should be taken
// by unsigned subtraction.
unsigned long tarnel_get_time() { return timeGetTime(); }

int tarnel_gmlocaltime_diff(int* hours, int* minutes)
{
    C_Time now;
    int diff = static_cast<int>(now.GetLocalTime() - now.GetTime());
    // Both parts keep the sign of diff: -19800 seconds gives hours -5 and minutes -30.
    if (hours) *hours = diff / 3600;
    if (minutes) *minutes = (diff % 3600) / 60;
    return diff;
}

// 1900 is not a leap year (divisible by 100, not by 400); 2000 is.
int tarnel_IsLeapYear(int year) { return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 1 : 0; }

int tarnel_GetLastMonthDay(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Here month is 1-based, unlike tm_mon; anything outside 1-12 gives 0.
    if (month < 1 || month > 12) return 0;
    if (month == 2 && tarnel_IsLeapYear(year)) return 29;
    return kDays[month - 1];
}

__int64 System::currentTimeMillis()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER ticks;
    ticks.LowPart = now.dwLowDateTime;
    ticks.HighPart = now.dwHighDateTime;
    // FILETIME counts 100-nanosecond ticks, so dividing by 10000 yields milliseconds before the
    // fixed offset is subtracted.
    return static_cast<__int64>(ticks.QuadPart / 10000) - 11644473600000LL;
}

}  // namespace common

}  // namespace tarnel
