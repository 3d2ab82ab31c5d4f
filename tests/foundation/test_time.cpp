// Tests of C_Time and the time free functions; zone-dependent cases fix the zone of this process.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <string>

#include "foundation/tarnel_time.h"
#include "foundation/text_helpers.h"

using tarnel::C_Time;
namespace tc = tarnel::common;

namespace {

// Converts calendar values to struct tm's own conventions, with years counted from 1900 and months
// from 0, so (2000, 3, 1) gives tm_year 100 and tm_mon 2. Every other field stays zero, tm_wday
// and tm_isdst included.
struct tm MakeTm(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

// Sets the runtime's zone for this process and restores it afterwards.
class ZoneTest : public ::testing::Test {
protected:
    // Setting TZ with _putenv_s alone does not change the runtime's conversions. _tzset must
    // follow so that later local-time calls read the new zone.
    void SetZone(const char* zone)
    {
        _putenv_s("TZ", zone);
        _tzset();
    }
    // Clears TZ and reloads the zone data so that later tests see the process default rather than
    // the last zone set here.
    void TearDown() override
    {
        _putenv_s("TZ", "");
        _tzset();
    }
};

}  // namespace

TEST(Time, DecodeTimeReadsBrokenDownTimeAsUtc)
{
    struct Case {
        int year, month, day, hour, minute, second;
        long long expected;
    };
    // The rows cover times before 1970, which give negative values, a leap day, years 2100 and
    // 1968, and 2038-01-19 03:14:08. That last one is 2147483648, one past the largest 32-bit
    // signed value, so DecodeTime must carry its sum in 64 bits.
    const Case cases[] = {
        {2000, 3, 1, 0, 0, 0, 951868800LL},      {1970, 1, 1, 0, 0, 0, 0LL},
        {2024, 2, 29, 12, 34, 56, 1709210096LL}, {2024, 12, 31, 23, 59, 59, 1735689599LL},
        {1969, 12, 31, 23, 59, 59, -1LL},        {2038, 1, 19, 3, 14, 8, 2147483648LL},
        {2100, 3, 1, 0, 0, 0, 4107542400LL},     {1968, 1, 1, 0, 0, 0, -63158400LL},
    };
    // One object decodes every row, because each expected value depends only on the tm passed in.
    C_Time time(0);
    for (const Case& c : cases) {
        struct tm t = MakeTm(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(c.expected, time.DecodeTime(&t)) << c.year << "-" << c.month << "-" << c.day;
    }
    // A null tm yields 0, the same value as the epoch row, rather than failing.
    EXPECT_EQ(0, time.DecodeTime(nullptr));
    // A month past December carries into the next year instead of reading past the month table.
    struct tm carried = MakeTm(1999, 15, 1, 0, 0, 0);  // month index 14 = March 2000
    EXPECT_EQ(951868800LL, time.DecodeTime(&carried));
}

TEST(Time, DecodeTimeUndoesTheRuntimesUtcBreakdown)
{
    // Each value is broken down by GetGMTime and then rebuilt by DecodeTime, so the two must be
    // exact inverses. 2147483647 and 4107542399 sit one second below 2^31 and one second below the
    // 2100-03-01 value in the table above.
    const long long times[] = {0LL, 951868800LL, 1709210096LL, 2147483647LL, 4107542399LL, 1234567890LL};
    for (long long value : times) {
        C_Time time(value);
        struct tm utc;
        // The ASSERT ends the test at the first failed breakdown, because utc would otherwise
        // reach DecodeTime unset.
        ASSERT_EQ(1, time.GetGMTime(&utc)) << value;
        EXPECT_EQ(value, time.DecodeTime(&utc)) << value;
    }
}

TEST(Time, LeapYearsAndLastMonthDays)
{
    // The rule is divisible by 4, except centuries, unless divisible by 400. So 1900 and 2100 are
    // not leap years, while 2000 and 2400 are.
    const int leaps[][2] = {{2000, 1}, {2004, 1}, {1900, 0}, {2001, 0}, {2100, 0}, {2400, 1}, {1996, 1}};
    for (const auto& c : leaps) EXPECT_EQ(c[1], tc::tarnel_IsLeapYear(c[0])) << c[0];

    // Months outside 1 to 12 give 0. The static member and the free function must agree on every
    // row.
    const int days[][3] = {{2004, 2, 29}, {2004, 13, 0}, {2004, 0, 0},  {2001, 2, 28},  {1900, 2, 28},
                           {2000, 2, 29}, {2023, 1, 31}, {2023, 4, 30}, {2023, 11, 30}, {2023, 12, 31}};
    for (const auto& c : days) {
        EXPECT_EQ(c[2], C_Time::GetLastMonthDay(c[0], c[1])) << c[0] << "/" << c[1];
        EXPECT_EQ(c[2], tc::tarnel_GetLastMonthDay(c[0], c[1])) << c[0] << "/" << c[1];
    }
}

TEST(Time, WeekdayNames)
{
    struct Case {
        int weekday;
        int form;
        const char* expected;
    };
    // Weekday indexes wrap modulo 7 in both directions: 9 gives Tue, 7 gives Sun and -1 gives Sat.
    // Form 0 gives three-letter English names, and the other forms are compared byte for byte.
    const Case cases[] = {
        {9, 0, "Tue"},      {0, 0, "Sun"},      {6, 0, "Sat"},      {7, 0, "Sun"},       {-1, 0, "Sat"},
        {0, 1, "\x93\xFA"}, {1, 1, "\x8C\x8E"}, {4, 2, "\x96\xD8"}, {13, 1, "\x93\x79"},
    };
    for (const Case& c : cases) {
        const char* name = C_Time::WeekofDayToStr(c.weekday, c.form);
        // The name is checked for null first, because EXPECT_STREQ on a null name would not show
        // which row failed.
        ASSERT_NE(nullptr, name);
        EXPECT_STREQ(c.expected, name) << c.weekday << " form " << c.form;
    }
}

TEST(Time, ValueOperationsAndDifference)
{
    // GetGMTime called without an argument returns the stored value unchanged, 100 here.
    C_Time a = C_Time::CreateTime(100);
    EXPECT_EQ(100, a.GetTime());
    EXPECT_EQ(100, a.GetGMTime());
    a = 160LL;
    EXPECT_EQ(160, a.GetTime());
    a.SetTime(-5);
    EXPECT_EQ(-5, a.GetTime());
    // DiffTime returns this time minus the argument as a double: -5 - 40 = -45, and the reverse
    // call gives +45.
    EXPECT_DOUBLE_EQ(-45.0, a.DiffTime(C_Time(40)));
    EXPECT_DOUBLE_EQ(45.0, C_Time(40).DiffTime(a));
    // With a null tm pointer, both breakdown calls return 0 instead of the 1 they return on
    // success.
    EXPECT_EQ(0, a.GetGMTime(nullptr));
    EXPECT_EQ(0, a.GetLocalTime(nullptr));
}

TEST(Time, DefaultIsNowAndMillisecondsMatch)
{
    // Reading the clock before and after brackets every construction, so each stored value must
    // fall between the two readings.
    __time64_t before = _time64(nullptr);
    C_Time now;
    C_Time created = C_Time::CreateTime();
    __int64 millis = tc::System::currentTimeMillis();
    __time64_t after = _time64(nullptr);
    EXPECT_GE(now.GetTime(), before);
    EXPECT_LE(now.GetTime(), after);
    EXPECT_GE(created.GetTime(), before);
    EXPECT_LE(created.GetTime(), after);
    // currentTimeMillis must use the same epoch in milliseconds. It must be at least before*1000
    // and below the start of the second that follows after.
    EXPECT_GE(millis, before * 1000);
    EXPECT_LT(millis, (after + 1) * 1000);
}

TEST_F(ZoneTest, LocalFormsFollowTheProcessZone)
{
    struct Case {
        const char* zone;
        int offset;  // local minus UTC, seconds
        int hours, minutes;
        const wchar_t* localText;
    };
    // POSIX zone signs run west-positive. JST-9 is UTC+9, and NST+3:30 is UTC-3:30, which turns
    // 2000-03-01 00:00 UTC into 2000-02-29 20:30 local.
    const Case cases[] = {
        {"JST-9", 9 * 3600, 9, 0, L"Wed Mar 01 09:00:00 2000\n"},
        {"UTC0", 0, 0, 0, L"Wed Mar 01 00:00:00 2000\n"},
        {"NST+3:30", -(3 * 3600 + 30 * 60), -3, -30, L"Tue Feb 29 20:30:00 2000\n"},
    };
    for (const Case& c : cases) {
        SetZone(c.zone);
        C_Time time(951868800LL);
        // Without an argument, GetLocalTime returns the stored seconds shifted by the zone offset,
        // for example 951868800 + 32400 under JST-9.
        EXPECT_EQ(951868800LL + c.offset, time.GetLocalTime()) << c.zone;
        // AscLocalTime and AscTime follow the zone, while AscGMTime gives the same UTC text in
        // every zone. Each text ends in a newline, as asctime's output does.
        EXPECT_EQ(std::wstring(c.localText), time.AscLocalTime().GetString()) << c.zone;
        EXPECT_EQ(std::wstring(c.localText), time.AscTime().GetString()) << c.zone;
        EXPECT_EQ(std::wstring(L"Wed Mar 01 00:00:00 2000\n"), time.AscGMTime().GetString()) << c.zone;
        // Seeding both outputs with 99 shows that the call writes them. West of UTC both parts
        // come back negative, -3 and -30.
        int hours = 99, minutes = 99;
        EXPECT_EQ(c.offset, tc::tarnel_gmlocaltime_diff(&hours, &minutes)) << c.zone;
        EXPECT_EQ(c.hours, hours) << c.zone;
        EXPECT_EQ(c.minutes, minutes) << c.zone;
        // Null out-pointers are accepted, and the offset in seconds is still returned.
        EXPECT_EQ(c.offset, tc::tarnel_gmlocaltime_diff(nullptr, nullptr)) << c.zone;
    }
}

TEST_F(ZoneTest, LocalBreakdownMatchesTheRuntime)
{
    SetZone("JST-9");
    // Nine hours added to 12:34:56 UTC gives 21:34:56 on the same day, so tm_mon stays 1
    // (February) and tm_mday stays 29.
    C_Time time(1709210096LL);  // 2024-02-29 12:34:56 UTC
    struct tm local;
    ASSERT_EQ(1, time.GetLocalTime(&local));
    EXPECT_EQ(2024 - 1900, local.tm_year);
    EXPECT_EQ(1, local.tm_mon);
    EXPECT_EQ(29, local.tm_mday);
    EXPECT_EQ(21, local.tm_hour);
    EXPECT_EQ(34, local.tm_min);
    EXPECT_EQ(56, local.tm_sec);
}
