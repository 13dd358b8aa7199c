// The clock for "now", its test controls, and the time scale.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <limits.h>
#include <mutex>
#include <time.h>

namespace {

// g_clock_mutex guards every field below except g_time_scale, which is atomic so that kv_scaled_ms
// can read it without taking the lock.
std::mutex g_clock_mutex;
// While g_frozen is set, g_frozen_ms is "now" and g_shift_ms is not read.
bool g_frozen = false;
int64_t g_frozen_ms = 0;
int64_t g_shift_ms = 0;  // a running clock set to another instant
bool g_fixed_offset = false;
int g_offset_seconds = 0;
std::atomic<double> g_time_scale{1.0};

int64_t real_utc_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// A frozen clock wins over a shifted one, and a shifted one wins over the real clock. The plain
// real case reads the system clock after the lock is released.
int64_t kv_now_utc_ms(void) {
  {
    std::lock_guard<std::mutex> g(g_clock_mutex);
    if (g_frozen) return g_frozen_ms;
    if (g_shift_ms) return real_utc_ms() + g_shift_ms;
  }
  return real_utc_ms();
}

int64_t kv_now_utc_seconds(void) {
  int64_t ms = kv_now_utc_ms();
  // Rounds toward minus infinity rather than toward zero, so -1 ms gives second -1, the same floor
  // split that kv_day_number uses.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

int kv_local_offset_seconds(int64_t utc_seconds) {
  {
    std::lock_guard<std::mutex> g(g_clock_mutex);
    // An offset fixed by kv_clock_set_local_offset replaces the system zone. If localtime_r fails,
    // the offset is 0.
    if (g_fixed_offset) return g_offset_seconds;
  }
  time_t t = (time_t)utc_seconds;
  struct tm tmv;
  if (!localtime_r(&t, &tmv)) return 0;
  return (int)tmv.tm_gmtoff;
}

int64_t kv_now_local_ms(void) {
  int64_t ms = kv_now_utc_ms();
  return ms + (int64_t)kv_local_offset_seconds(ms / 1000) * 1000;
}

int64_t kv_now_local_seconds(void) {
  int64_t s = kv_now_utc_seconds();
  return s + kv_local_offset_seconds(s);
}

// Civil date from days since 1970 (proleptic Gregorian calendar).
void kv_split_seconds(int64_t seconds, kv_datetime *out) {
  int64_t days = kv_day_number(seconds);
  int64_t rem = kv_time_of_day(seconds);
  out->hour = (int)(rem / 3600);
  out->minute = (int)(rem % 3600 / 60);
  out->second = (int)(rem % 60);
  // days % 7 lies in -6..6, so adding 11 keeps the operand positive for days before 1970. Day 0
  // gives (0 + 11) % 7 = 4, a Thursday when Sunday is 0.
  out->weekday = (int)((days % 7 + 11) % 7);  // 1 January 1970 was a Thursday
  // Moves the epoch to 1 March of year 0, so that a leap day falls at the end of a counted year.
  // 719468 is the number of days from that date to 1970-01-01, and 146097 is the number of days in
  // 400 years. Tracing days = 0: era 4, doe 135080, yoe 369, doy 306, mp 10, which gives day 1,
  // month 1 and year 1969 + 1 = 1970.
  int64_t z = days + 719468;
  // Floor division, so that negative z falls in the earlier era.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so January and February (mp 10 and 11) belong to the next civil
  // year, hence the y++ below.
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) y++;
  out->year = (int)y;
  out->month = (int)m;
  out->day = (int)d;
  static const int before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // Example: 1 March 2024, a leap year, gives 59 + 1 - 1 + 1 = 60.
  out->yearday = before[m - 1] + (int)d - 1 + (leap && m > 2 ? 1 : 0);
}

int64_t kv_monotonic_ms(void) {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void kv_clock_set_utc_ms(int64_t utc_ms) {
  std::lock_guard<std::mutex> g(g_clock_mutex);
  g_frozen = true;
  g_frozen_ms = utc_ms;
}

void kv_clock_start_at_utc_ms(int64_t utc_ms) {
  std::lock_guard<std::mutex> g(g_clock_mutex);
  g_frozen = false;
  // Stores only the distance from the real clock, so "now" keeps running forward from utc_ms.
  g_shift_ms = utc_ms - real_utc_ms();
}

void kv_clock_advance_ms(int64_t ms) {
  std::lock_guard<std::mutex> g(g_clock_mutex);
  if (!g_frozen) {
    g_frozen = true;
    // A running clock is first frozen at its current shifted instant, so the advance starts from
    // where "now" was.
    g_frozen_ms = real_utc_ms() + g_shift_ms;
  }
  g_frozen_ms += ms;
}

void kv_clock_set_local_offset(int seconds) {
  std::lock_guard<std::mutex> g(g_clock_mutex);
  g_fixed_offset = true;
  g_offset_seconds = seconds;
}

void kv_clock_reset(void) {
  std::lock_guard<std::mutex> g(g_clock_mutex);
  g_frozen = false;
  g_shift_ms = 0;
  // The stale g_frozen_ms and g_offset_seconds are left in place, but nothing reads them until
  // their flags are set again.
  g_fixed_offset = false;
}

int kv_scaled_ms(int ms) {
  // Zero and negative waits pass through unscaled.
  if (ms <= 0) return ms;
  // Example: 5000 ms at scale 0.001 gives 5 ms; at scale 0.0001 it gives 0.5, which becomes 1 ms
  // below.
  double v = ms * g_time_scale.load();
  if (v < 1) return 1;
  if (v > INT_MAX) return INT_MAX;
  return (int)v;
}

void kv_set_time_scale(double scale) {
  // Zero, negative and NaN scales all fail the test and fall back to 1.0.
  g_time_scale.store(scale > 0 ? scale : 1.0);
}
double kv_time_scale(void) {
  return g_time_scale.load();
}
