// The exchange clock, market hours and the current trading date.
#include "data/exchclock.h"

#include "platform/clock.h"
#include "platform/locks.h"
#include "data/dates.h"
#include "data/markets.h"
#include "data/mqt_record.h"
#include "data/quotecfg.h"
#include "data/statmsg.h"
#include "data/timezone.h"

// Written by market_clock only when it runs without a market; its UTC minute and UTC seconds are
// refreshed on every market_clock call, with or without a market.
exchange_clock_state g_exchange_clock;

// Used when the quote configuration is missing or its open_time is 0; 34200 is 9 × 3600 + 30 × 60.
static const int DEFAULT_OPEN_TIME = 34200;  // 09:30
// 62 sets bits 1 to 5, Monday to Friday.
static const uint32_t MONDAY_TO_FRIDAY = 62;  // day bits, bit 0 Sunday

// An unknown selector gives 0, the same value as a clock that could not be read.
static int select_value(int date, int time_of_day, int weekday, int selector) {
  switch (selector) {
    case CLOCK_DATE:
      return date;
    case CLOCK_TIME:
      return time_of_day;
    case CLOCK_WEEKDAY:
      return weekday;
    default:
      return 0;
  }
}

// Rereads the quote configuration on every call, splits UTC now into a date and seconds into the
// day, and converts them with the market's zone (or, for a null market, the configuration's zone).
// The result goes to the market record or to g_exchange_clock. A missing configuration or a failed
// conversion returns 0 and leaves the stored clock as it was.
int market_clock(market_rec *market, int selector) {
  kv_lock guard(g_chart_lock);
  quote_source_cfg *cfg = read_quote_source_cfg(MULTIQUOTE_TIMEUNIT);
  if (!cfg) return 0;
  int64_t utc = kv_now_utc_seconds();
  int utc_date = seconds_to_date(utc);
  int utc_time = (int)(utc - date_to_seconds(utc_date, 0));
  g_exchange_clock.utc_minute = utc_time / 60;
  g_exchange_clock.utc_seconds = utc;

  int date, time_of_day;
  if (!utc_to_exchange_time(market ? market->tz : cfg->tz, utc_date, utc_time, &date, &time_of_day))
    return 0;
  // day_of_week counts from Saturday, so adding 6 mod 7 makes Sunday 0: Saturday 0 becomes 6,
  // Sunday 1 becomes 0.
  int weekday = (day_of_week(date / 10000, date / 100 % 100, date % 100) + 6) % 7;  // 0 Sunday
  int64_t seconds = date_to_seconds(date, time_of_day);
  if (market) {
    market->date = date;
    market->time_of_day = time_of_day;
    market->weekday = weekday;
    market->seconds = (int32_t)seconds;
  } else {
    g_exchange_clock.date = date;
    g_exchange_clock.time_of_day = time_of_day;
    g_exchange_clock.weekday = weekday;
    g_exchange_clock.seconds = seconds;
  }
  return select_value(date, time_of_day, weekday, selector);
}

int update_exchange_clock() {
  return market_clock(nullptr, CLOCK_DATE);
}

// Refreshes the market's clock, then requires three things: the weekday among the configuration's
// exchange_days (not the market's own days), no holiday, and the main-session flag on the current
// minute. A market whose date was never set counts as closed.
int market_is_open(market_rec *market) {
  if (!market) return 0;
  kv_lock guard(g_chart_lock);
  int weekday = market_clock(market, CLOCK_WEEKDAY);
  quote_source_cfg *cfg = read_quote_source_cfg(MULTIQUOTE_TIMEUNIT);
  if (!cfg || !market->date) return 0;
  if (!(cfg->exchange_days & (1u << weekday))) return 0;
  if (is_holiday(market->date)) return 0;
  // For example, 09:30:15 is 34215 seconds, which is minute 570 of the minutes table.
  int minute = market->time_of_day / 60;
  return minute >= 0 && minute < MINUTES_PER_DAY && (market->minutes[minute] & MINUTE_MAIN) != 0;
}

// Before the opening time on a non-holiday weekday, the trading date is the day before. The loop
// then steps back past weekends and holidays. For example, Monday 08:00 with a 09:30 open goes to
// Sunday, then Saturday, then Friday, provided Friday is no holiday.
int market_trading_date(market_rec *market) {
  kv_lock guard(g_chart_lock);
  quote_source_cfg *cfg = read_quote_source_cfg(MULTIQUOTE_TIMEUNIT);
  int open = cfg && cfg->open_time ? cfg->open_time : DEFAULT_OPEN_TIME;
  int date = market_clock(market, CLOCK_DATE);
  if (!date) return 0;
  int weekday = market ? market->weekday : g_exchange_clock.weekday;
  int time_of_day = market ? market->time_of_day : g_exchange_clock.time_of_day;
  if (weekday >= 1 && weekday <= 5 && !is_holiday(date) && time_of_day < open) {
    date = add_days(date, -1);
    weekday = (weekday + 6) % 7;
  }
  while (is_holiday(date) || weekday == 0 || weekday == 6) {
    date = add_days(date, -1);
    weekday = (weekday + 6) % 7;
  }
  return date;
}

// Tests the market's own days field, unlike market_is_open, which tests the configuration's
// exchange_days.
int market_trades_on(const market_rec *market, int date) {
  if (!valid_date(date, 0) || is_holiday(date)) return 0;
  // day_of_week counts from Saturday; the day bits from Sunday.
  int weekday = (day_of_week(date / 10000, date / 100 % 100, date % 100) + 6) % 7;
  // A days value of 0 counts as unset.
  uint32_t days = market && market->days ? market->days : MONDAY_TO_FRIDAY;
  return (days >> weekday) & 1;
}

// The market of a live-quote record; null for the global clock.  A record
// without its market, or whose market entry was cleared since (the table is
// cleared whenever the live-quote configuration is loaded), is reported and
// gives no clock.
static int record_market(mqt *rec, market_rec **market) {
  *market = nullptr;
  if (!rec) return 1;
  if (!rec->market || !rec->market->name[0]) {
    statmsg("exchclock", __LINE__, "lost timezone info for", rec->symbol, STATMSG_ERROR);
    return 0;
  }
  *market = rec->market;
  return 1;
}

int exchange_clock(mqt *rec, int selector) {
  market_rec *m;
  return record_market(rec, &m) ? market_clock(m, selector) : 0;
}

int exchange_date(mqt *rec) {
  return exchange_clock(rec, CLOCK_DATE);
}
int exchange_time_of_day(mqt *rec) {
  return exchange_clock(rec, CLOCK_TIME);
}
int exchange_weekday(mqt *rec) {
  return exchange_clock(rec, CLOCK_WEEKDAY);
}

// A null record gives 0 here, since market_is_open refuses a null market; the other forms fall
// back to the global clock.
int exchange_is_open(mqt *rec) {
  market_rec *m;
  return rec && record_market(rec, &m) ? market_is_open(m) : 0;
}

int current_trading_date(mqt *rec) {
  market_rec *m;
  return record_market(rec, &m) ? market_trading_date(m) : 0;
}

// A missing configuration gives an offset of 0, the same as UTC.
int exchange_local_seconds(market_rec *market, int64_t utc_seconds) {
  kv_lock guard(g_chart_lock);
  if (market) return tz_offset_seconds(market->tz, utc_seconds);
  quote_source_cfg *cfg = read_quote_source_cfg(MULTIQUOTE_TIMEUNIT);
  return cfg ? tz_offset_seconds(cfg->tz, utc_seconds) : 0;
}
