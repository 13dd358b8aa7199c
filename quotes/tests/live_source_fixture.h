// What the tests of live charts share: TWS's source configuration (the New
// York session, its time zone and market), making a source the data root's
// one live source with the live-chart hooks in place, reading back the bars
// a price file holds, and the busy session the stress tests play through
// the broker's handlers or a started application.
#pragma once

#include "platform/clock.h"
#include "platform/testing/fixture.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/dates.h"
#include "data/lefield.h"
#include "data/quotecfg.h"
#include "data/srcdata.h"
#include "quotes/livechart.h"
#include "quotes/qrecord.h"
#include "quotes/spigot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// tws.cfg as shipped: quotes, history and trading; 9:30 to 16:00 New York.
inline const char kTwsSourceCfg[] =
    "router_capabilities 0x10236\nexchange_times 9:30 16:00\nexchange_days 62\n"
    "exchange_timezone 300 0/0/11/1 2:00 0 0/0/3/2 2:00 -60\nmarket US\n"
    "exchange_times 9:30 16:00\nexchange_days 62\n"
    "exchange_timezone 300 0/0/11/1 2:00 0 0/0/3/2 2:00 -60\n"
    "main_hours 9:30 16:00\n";

// NAME, described by CONFIG/FILE, becomes the data root's one live source,
// and stored quotes move the charts linked to their records.  The cached
// configurations are dropped so that the next read takes these.
inline void use_live_source(const kv_temp_root& root, const char* name, const char* file,
                            const std::string& text) {
  root.write("CONFIG/srcdata.cfg", std::string("MULTIQUOTE 1\n  ") + name + " " + file + "\n");
  root.write((std::string("CONFIG/") + file).c_str(), text);
  free_srcdata_cfg();
  free_quote_source_cfgs();
  g_settings.MultiQuoteSource = 0;
  install_live_chart_hooks();
}

// The bars of the symbol's price file of the unit (none without a file or
// when it cannot be read).
inline std::vector<chart_bar> stored_bars(const char* symbol, int unit = TU_1MIN) {
  std::vector<chart_bar> out;
  char path[CHART_PATH_SIZE];
  chart_file_name(path, symbol, unit);
  int fd = open(path, O_RDONLY);
  if (fd < 0) return out;
  chart_rec* c = alloc_chart_rec();
  if (read_chart_header(c, fd) && !read_chart_body(c, fd, unit, path))
    out.assign(c->bars, c->bars + c->header.bar_count);
  close(fd);
  free_linked_blocks(c->extensions);
  free(c->bars);
  free(c);
  return out;
}

// The stress tests' market: three symbols on TWS's ticker ids 1 to 3, each
// charted at one minute, five ticks and daily.
inline const char* const kStressSymbols[] = {"INTC", "IBM", "MSFT"};
inline const int kStressUnits[] = {TU_1MIN, TU_TICK_BASE - 5, TU_DAILY};

// The clock at the New York open (9:30, standard time) of the day.
inline void set_clock_new_york_open(int day) {
  kv_clock_set_utc_ms(date_to_seconds(day, 14 * 3600 + 30 * 60) * 1000LL);
}

// Where a random session's broker messages go: straight into the broker's
// handlers, or over the wire from a fake TWS.
struct session_traffic {
  virtual ~session_traffic() = default;
  virtual void tick_price(int id, int field, double price) = 0;
  virtual void tick_size(int id, int field, int size) = 0;
  // The state of an order TWS knows and this program does not.
  virtual void order_status(int order_id, const char* state, int filled, int remaining,
                            double price) = 0;
  virtual void after_step(int /*step*/) {}
};

struct session_plan {
  unsigned seed;
  int steps;
  double price[3];      // each ticker's first price; its last when played
  int max_gap_minutes;  // the longest jump of the clock
};

// Random but well-formed traffic of the three tickers: trades, the inside
// market, the day's figures, order states, one-minute bar records into the
// quote ring (as a relay sends them) and the clock moving on by seconds and
// now and then minutes.
inline void play_random_session(session_plan& plan, session_traffic& out) {
  std::mt19937 rng(plan.seed);
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
  int order_id = 1;
  for (int step = 0; step < plan.steps; step++) {
    int t = pick(3) + 1;
    double& p = plan.price[t - 1];
    p = std::max(1.0, p + (pick(21) - 10) * 0.01);
    switch (pick(8)) {
      case 0:
      case 1:
      case 2:  // a trade: its price, then its size
        out.tick_price(t, 4, p);
        out.tick_size(t, 5, 100 * (1 + pick(9)));
        break;
      case 3:  // the inside market
        out.tick_price(t, 1, p - 0.01);
        out.tick_price(t, 2, p + 0.01);
        out.tick_size(t, pick(2) ? 0 : 3, 1 + pick(50));
        break;
      case 4:  // the day's figures
        out.tick_price(t, pick(2) ? 6 : 7, p);
        out.tick_price(t, 9, p - 0.5);
        out.tick_size(t, 8, 10000 + step * 10);
        break;
      case 5: {  // a one-minute bar of now
        uint8_t rec[QR_RECORD_SIZE] = {};
        rec[QR_OFF_CODE] = QR_MINUTE_BAR | QR_LAST_RECORD;
        put_le16(rec + QR_OFF_SYMBOL, (uint16_t)t);
        int64_t now = kv_now_utc_seconds() - 5 * 3600;  // New York, standard time
        put_le32(rec + QR_OFF_TIME, (uint32_t)(now - now % 60));
        put_lef(rec + 8, (float)p);
        put_lef(rec + 12, (float)(p + 0.02));
        put_lef(rec + 16, (float)(p - 0.02));
        put_lef(rec + 20, (float)p);
        put_le32(rec + 24, 500);
        ticker_put_record(QR_RECORD_SIZE, rec);
        break;
      }
      case 6: {
        static const char* const states[] = {"Submitted", "Filled", "Cancelled", "PreSubmitted"};
        const char* state = states[pick(4)];
        int filled = pick(100);
        out.order_status(order_id++, state, filled, 100 - filled, p);
        break;
      }
      default:  // time passes
        kv_clock_advance_ms(pick(10) == 0 ? 60000LL * (1 + pick(plan.max_gap_minutes))
                                          : 1000LL * pick(20));
        break;
    }
    out.after_step(step);
  }
}

// A live chart after the session: bars in time order, each inside
// [first, last) with a price.
inline void expect_plausible_bars(const chart_rec* c, int64_t first, int64_t last) {
  SCOPED_TRACE(testing::Message() << c->header.symbol << " " << c->header.time_unit);
  ASSERT_GT(c->header.bar_count, 0);
  for (int i = 0; i < c->header.bar_count; i++) {
    ASSERT_GE(c->bars[i].time, first) << i;
    ASSERT_LT(c->bars[i].time, last) << i;
    if (i) ASSERT_LE(c->bars[i - 1].time, c->bars[i].time) << i;
    ASSERT_TRUE(c->bars[i].close > 0) << i;
  }
}
