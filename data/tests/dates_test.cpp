/*
 * Tests the date, time-of-day and timezone helpers, which work on integer dates in yyyymmdd form
 * and on seconds since 1970. The fixture pins the platform clock before each test and resets it
 * afterwards, because two-digit years, today and now are read from that clock. Most tests are
 * tables run through one function, with the input streamed into the failure message to name the
 * failing case. The timezone tests build rules from a bias in minutes plus standard and daylight
 * transition descriptors, then check transition days, UTC conversion and offsets.
 */
#include "data/dates.h"

#include "platform/clock.h"
#include "settings/settings.h"
#include "data/timezone.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const int64_t JAN_1_2026 = 1767225600;  // 2026-01-01 00:00:00 UTC

// Freezes "now" in 2026: two-digit years up to 46 are 20xx.
class DatesTest : public ::testing::Test {
 protected:
  // The clock takes milliseconds. 180 days plus an hour past the base is 2026-06-30 01:00 UTC, so
  // the sliding window is 1947..2046, and 46 and 47 fall either side of it.
  void SetUp() override { kv_clock_set_utc_ms((JAN_1_2026 + 180 * 86400 + 3600) * 1000); }
  // The clock is process-wide, so any test that moves it, as the later tests do, must not leave
  // that value for the next test.
  void TearDown() override { kv_clock_reset(); }
};

// Two-digit years go through the clock's window. Empty text, text that is not a date, and a year
// that cannot fit in a yyyymmdd int all give 0.
TEST_F(DatesTest, ParseMdyDate) {
  struct Case {
    const char *text;
    int date;
  } cases[] = {
      {"3/15/07", 20070315},   {"3/15/95", 19950315},
      {"3/15/2019", 20190315}, {"", 0},
      {"03/15/25", 20250315},  // not 1925
      {"1/2/46", 20460102},    {"1/2/47", 19470102},
      {"1/2/00", 20000102},    {"12/31/99", 19991231},
      {"garbage", 0},          {"1/1/2147483647", 0},
      {"99999999/1/2007", 0},  // no date value that large
  };
  for (const Case &c : cases) EXPECT_EQ(parse_mdy_date(c.text), c.date) << c.text;
}

TEST_F(DatesTest, TwoDigitYearsSlideWithTheClock) {
  EXPECT_EQ(expand_two_digit_year(46), 2046);
  EXPECT_EQ(expand_two_digit_year(47), 1947);
  // At 2100 the window becomes 2021..2120, the 100 years ending 20 years after now, so 20 and 21
  // now land the other way round. A four-digit year passes unchanged.
  kv_clock_set_utc_ms(int64_t(4102444800) * 1000);  // 2100-01-01
  EXPECT_EQ(expand_two_digit_year(20), 2120);
  EXPECT_EQ(expand_two_digit_year(21), 2021);
  EXPECT_EQ(expand_two_digit_year(1999), 1999);
}

// "mmm" matches a month abbreviation in any case. An unknown name gives month 13 rather than 0, so
// the result is nonzero and must still pass valid_date.
TEST_F(DatesTest, ParseDatePattern) {
  struct Case {
    const char *text, *pattern;
    int date;
  } cases[] = {
      {"03/15/2007", "mm/dd/yyyy", 20070315},
      {"03/15/07", "mm/dd/yy", 20070315},
      {"15/03/2007", "dd/mm/yyyy", 20070315},
      {"15/03/95", "dd/mm/yy", 19950315},
      {"2007/03/15", "yyyy/mm/dd", 20070315},
      {"07/03/15", "yy/mm/dd", 20070315},
      {"15-mar-2007", "dd-mmm-yyyy", 20070315},
      {"15-MAR-2007", "DD-MMM-YYYY", 20070315},
      {"15-Foo-2007", "dd-mmm-yyyy", 20071315},  // unknown month: 13, rejected later
      {"03152007", "mmddyyyy", 20070315},        // fixed widths of the first two fields
      {"3/5/2007", "mm/dd/yyyy", 20070305},
      {"01/01/99999999", "mm/dd/yyyy", 0},  // too large for a date value
  };
  for (const Case &c : cases) EXPECT_EQ(parse_date_pattern(c.text, c.pattern), c.date) << c.text;
  EXPECT_FALSE(valid_date(parse_date_pattern("15-Foo-2007", "dd-mmm-yyyy"), 1));

  // g_date_style is global and the fixture does not restore it, so the test sets it back to 0.
  // Style 6 is the dd-mmm-yyyy form.
  g_date_style = 6;
  EXPECT_EQ(parse_user_date("01-Feb-2008"), 20080201);
  g_date_style = 0;
}

// An unknown style falls back to style 0. A day of 00 prints as month and year. Dates under a
// million carry a two-digit year (70315 gives 2007, 250315 gives 2025). Month 13 prints "oops".
TEST_F(DatesTest, FormatDateStyles) {
  struct Case {
    int date, style;
    const char *text;
  } cases[] = {
      {20070315, 0, "03/15/2007"},  {20070315, 1, "03/15/07"},   {20070315, 2, "15/03/2007"},
      {20070315, 3, "15/03/07"},    {20070315, 4, "2007/03/15"}, {20070315, 5, "07/03/15"},
      {20070315, 6, "15-Mar-2007"}, {20070315, 7, "Mar-2007"},   {20070315, 8, "15Mar07"},
      {20070315, 99, "03/15/2007"}, {20070300, 0, "Mar-2007"},   {20070300, 6, "Mar-2007"},
      {70315, 0, "03/15/2007"},     {250315, 6, "15-Mar-2025"},  {20071315, 6, "15-oops-2007"},
  };
  for (const Case &c : cases) {
    char buf[32];
    EXPECT_STREQ(format_date(c.date, buf, c.style), c.text) << c.date << " " << c.style;
  }
  // Styles 0-6 read back with the entry pattern of the same index.
  for (int style = 0; style <= 6; style++)
    EXPECT_EQ(parse_date_pattern(format_date(20070315, nullptr, style), date_entry_patterns[style]),
              20070315)
        << style;
  EXPECT_STREQ(format_month_day(20070315, nullptr), "03/15");
}

// Only 19000101 through 20501231 pass. Day 00 passes only when the second argument is 1. Leap days
// are checked, as in 2000 and 2048 against 2007.
TEST_F(DatesTest, ValidDate) {
  struct Case {
    int date, day0, valid;
  } cases[] = {
      {20000229, 0, 1}, {20070229, 0, 0}, {20070300, 0, 0},  {20070300, 1, 1}, {19000101, 0, 1},
      {18991231, 0, 0}, {20501231, 0, 1}, {20510101, 0, 0},  {20071301, 0, 0}, {20070431, 0, 0},
      {20070430, 0, 1}, {20480229, 0, 1}, {-20070101, 0, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(valid_date(c.date, c.day0), c.valid) << c.date;
}

// Results are seconds after midnight, and 0 means text that cannot be read. "1:15 PM" gives
// 13*3600+900 = 47700, and 12 PM stays 12. Spaces may surround the colon but cannot stand in for
// it. Four and six digits read as hhmm and hhmmss.
TEST_F(DatesTest, ParseTimeOfDay) {
  struct Case {
    const char *text;
    int seconds;
  } cases[] = {
      {"9:30", 34200}, {"1:15 PM", 47700},  {"12:30pm", 45000},  {"093000", 34200},
      {"9 30", 0},     {"16:00:30", 57630}, {" 9 : 30 ", 34200}, {"0930", 34200},
      {"x", 0},        {"1:2:3:4", 0},      {"99999999:00", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(parse_time_of_day(c.text), c.seconds) << c.text;
  // A null pointer is told apart from bad text by -1.
  EXPECT_EQ(parse_time_of_day(nullptr), -1);
  // 34205 is 9*3600 + 30*60 + 5.
  EXPECT_STREQ(format_time(34205, nullptr), "09:30:05");
  EXPECT_STREQ(format_hhmm(34205, nullptr), "09:30");
}

// The count includes both ends, so the same day gives 1. The reversed pair gives -1. 2006-12-22 is
// a Friday, so the weekend and the Christmas Monday are skipped, leaving 2 trading days.
TEST_F(DatesTest, DayCounts) {
  EXPECT_EQ(days_between(20070101, 20070101), 1);
  EXPECT_EQ(days_between(20070101, 20070131), 31);
  EXPECT_EQ(days_between(20070103, 20070101), -1);
  EXPECT_EQ(days_between(19691231, 19700101), 2);
  EXPECT_EQ(trading_days_between(20061222, 20061226), 2);
  EXPECT_EQ(trading_days_between(20061226, 20061222), 0);
  // Seconds since 1970 are accepted for either end.
  EXPECT_EQ(trading_days_between(date_to_seconds(20061222, 0), date_to_seconds(20061226, 60)), 2);
  EXPECT_EQ(add_days(20070301, -1), 20070228);
  EXPECT_EQ(add_days(20071231, 1), 20080101);
  EXPECT_EQ(add_days(19700101, -1), 19691231);
  // FILETIME counts 100-ns ticks from 1601. 11644473600 s separates 1601 from 1970, and the extra
  // 43200 s places the date at noon.
  EXPECT_EQ(date_to_filetime(19700101), (11644473600LL + 43200) * 10000000LL);
}

TEST_F(DatesTest, HolidaysAreDatesNotSeconds) {
  EXPECT_TRUE(is_holiday(20061225));
  EXPECT_TRUE(is_holiday(date_to_seconds(20070704, 36000)));
  EXPECT_FALSE(is_holiday(20070705));
  // A date after 2020 is a date, not a number of seconds.
  EXPECT_FALSE(is_holiday(20211225));
  // 2024-01-02 (Tuesday) through Friday gives 4.
  EXPECT_EQ(trading_days_between(20240102, 20240105), 4);
  // g_holidays_off is global, so the test turns it off again after checking it.
  g_holidays_off = 1;
  EXPECT_FALSE(is_holiday(20061225));
  g_holidays_off = 0;
}

// Numbering starts at Saturday: 2000-01-01, a Saturday, is 0, Thursday is 5 and Wednesday is 4.
TEST_F(DatesTest, Weekdays) {
  EXPECT_EQ(day_of_week(2000, 1, 1), 0);
  EXPECT_EQ(day_of_week(2007, 3, 15), 5);  // Thursday
  EXPECT_EQ(day_of_week(1969, 12, 31), 4);
  EXPECT_TRUE(is_weekend(20070317));
  EXPECT_TRUE(is_weekend(20070318));
  EXPECT_FALSE(is_weekend(20070319));
  // weekday_name takes seconds; 946684800 is 2000-01-01.
  EXPECT_STREQ(weekday_name(946684800), "Sat");
  EXPECT_STREQ(weekday_name(946684800 + 2 * 86400), "Mon");
}

TEST_F(DatesTest, SecondsSince1970) {
  EXPECT_EQ(date_to_seconds(19700101, 0), 0);
  EXPECT_EQ(seconds_to_date(946684800), 20000101);
  EXPECT_EQ(date_to_seconds(20000101, 0), 946684800);
  // Day 00 stands for the month's last day, which follows leap years.
  EXPECT_EQ(date_to_seconds(20070200, 0), date_to_seconds(20070228, 0));
  EXPECT_EQ(date_to_seconds(20080200, 0), date_to_seconds(20080229, 0));
  // 45296 is 12:34:56. The list spans a negative second count (1969) and 20381231, which is past
  // what a signed 32-bit count of seconds holds.
  for (int date : {19691231, 19700101, 19991231, 20000229, 20000301, 20041231, 20381231}) {
    int64_t s = date_to_seconds(date, 45296);
    int y, m, d, h, mi, se;
    split_seconds(s, &y, &m, &d, &h, &mi, &se);
    EXPECT_EQ(y * 10000 + m * 100 + d, date);
    EXPECT_EQ(h * 3600 + mi * 60 + se, 45296);
    EXPECT_EQ(seconds_year(s), date / 10000);
    EXPECT_EQ(seconds_month(s), date / 100 % 100);
  }
}

// Intervals read like yymmdd: 10000 adds a year, 100 a month and 1 a day. A month field of 13
// carries into the year. A day missing from the target month moves to the first of the next month,
// as 20070131 + 100 gives 20070301.
TEST_F(DatesTest, AddDateInterval) {
  struct Case {
    int date, interval, result;
  } cases[] = {
      {20070131, 100, 20070301},   {20070115, 100, 20070215},  {20071215, 100, 20080115},
      {20070131, 1, 20070201},     {20071231, 1, 20080101},    {20070115, 10000, 20080115},
      {20080229, 10000, 20090301}, {20070115, 1300, 20080215}, {20070130, 105, 20070304},
  };
  for (const Case &c : cases) EXPECT_EQ(add_date_interval(c.date, c.interval), c.result) << c.date;
}

// With argument 0 the result is UTC; with 1 it is local time. At -5 h, 02:00 UTC on January 1 is
// 21:00 on December 31 local.
TEST_F(DatesTest, TodayAndNowFollowThePlatformClock) {
  kv_clock_set_local_offset(-5 * 3600);
  kv_clock_set_utc_ms((JAN_1_2026 + 2 * 3600) * 1000);  // 02:00 UTC on 1 January
  EXPECT_EQ(today_date(0), 20260101);
  EXPECT_EQ(today_date(1), 20251231);
  EXPECT_EQ(now_time_of_day(0), 7200);
  EXPECT_EQ(now_time_of_day(1), 21 * 3600);
}

// US-style rule: daylight time from the second Sunday in March 2:00 to the
// first Sunday in November 2:00 (day of week 0 = Sunday).
tz_rule new_york() {
  // The offset from UTC is minus the bias in minutes, so 300 means UTC-5. daylight_bias -60 moves
  // daylight time one hour ahead.
  tz_rule r{};
  r.bias = 300;
  // The descriptor reads {year, month, weekday, occurrence, hour, ...}. A year of 0 makes it recur
  // each year, and occurrence 5 means the last such weekday.
  r.standard_date = {0, 11, 0, 1, 2, 0, 0, 0};
  r.daylight_date = {0, 3, 0, 2, 2, 0, 0, 0};
  r.daylight_bias = -60;
  return r;
}

// Southern rule: daylight time from the first Sunday in October to the
// first Sunday in April, bias -600 (UTC+10).
tz_rule sydney() {
  tz_rule r{};
  r.bias = -600;
  r.standard_date = {0, 4, 0, 1, 3, 0, 0, 0};
  r.daylight_date = {0, 10, 0, 1, 2, 0, 0, 0};
  r.daylight_bias = -60;
  return r;
}

// The 2007 rules give March 11 and November 4; 2024 gives March 10 and November 3.
TEST_F(DatesTest, TransitionDates) {
  tz_rule ny = new_york();
  struct Case {
    tz_systemtime rule;
    int year, day;
  } cases[] = {
      {ny.daylight_date, 2007, 11},          {ny.standard_date, 2007, 4},
      {ny.daylight_date, 2024, 10},          {ny.standard_date, 2024, 3},
      {{0, 10, 0, 5, 3, 0, 0, 0}, 2007, 28},  // last Sunday of October
      {{0, 2, 5, 5, 0, 0, 0, 0}, 2008, 29},   // last Friday of February in a leap year
  };
  for (const Case &c : cases) EXPECT_EQ(tz_transition_date(c.rule, c.year).day, c.day) << c.year;
  // A nonzero year makes the descriptor a fixed date, returned as is whatever year is asked for.
  tz_systemtime fixed = {2007, 3, 0, 20, 1, 0, 0, 0};
  EXPECT_EQ(tz_transition_date(fixed, 2030).day, 20);
  EXPECT_EQ(tz_transition_date(fixed, 2030).year, 2007);
}

// Crossing midnight moves the date either way. Sydney at UTC+11 turns 14:00 UTC on 2007-12-31 into
// 01:00 on 2008-01-01.
TEST_F(DatesTest, UtcToExchangeTime) {
  struct Case {
    tz_rule rule;
    int utc_date, utc_time, date, time;
  } cases[] = {
      {new_york(), 20070115, 15 * 3600, 20070115, 10 * 3600},  // winter, UTC-5
      {new_york(), 20070715, 15 * 3600, 20070715, 11 * 3600},  // summer, UTC-4
      {new_york(), 20070101, 3 * 3600, 20061231, 22 * 3600},   // back across the year
      {sydney(), 20070115, 0, 20070115, 11 * 3600},            // southern summer, UTC+11
      {sydney(), 20070715, 0, 20070715, 10 * 3600},            // southern winter, UTC+10
      {sydney(), 20071231, 14 * 3600, 20080101, 3600},
  };
  for (const Case &c : cases) {
    int d = 0, t = 0;
    ASSERT_TRUE(utc_to_exchange_time(c.rule, c.utc_date, c.utc_time, &d, &t));
    EXPECT_EQ(d, c.date) << c.utc_date;
    EXPECT_EQ(t, c.time) << c.utc_date;
  }
  int d, t;
  // A date that does not exist makes the conversion report failure.
  EXPECT_FALSE(utc_to_exchange_time(new_york(), 20070230, 0, &d, &t));
  tz_rule wild{};  // numbers as a damaged configuration file may give them
  wild.bias = INT32_MAX;
  wild.standard_bias = 60;
  // The out-of-range bias still converts, and tz_offset_seconds gives 0 for it.
  EXPECT_TRUE(utc_to_exchange_time(wild, 20070115, 0, &d, &t));
  EXPECT_EQ(tz_offset_seconds(wild, 0), 0);
  // Offsets are seconds east of UTC: in summer New York's (300 - 60) minutes give -14400.
  EXPECT_EQ(tz_offset_seconds(new_york(), date_to_seconds(20070715, 0)), -4 * 3600);
  EXPECT_EQ(tz_offset_seconds(sydney(), date_to_seconds(20070115, 0)), 11 * 3600);
  tz_rule plain{};
  plain.bias = -60;  // no daylight time
  // With zeroed transition descriptors the bias applies all year.
  EXPECT_EQ(tz_offset_seconds(plain, date_to_seconds(20070715, 0)), 3600);
}

}  // namespace
