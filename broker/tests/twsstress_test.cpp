// Random but well-formed TWS traffic for several symbols through the real
// handlers: ticks of every kind, one-minute bar records and order states
// go into the quote ring and out through the record handlers into linked
// one-minute, tick and daily charts and the one-minute files, over hours
// of the session on the exchange clock.  Under the sanitizers nothing may
// fault, no bar may land at an impossible time, and no price file may
// lose a bar.
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "settings/testing/settings_saver.h"
#include "data/chart.h"
#include "data/chart_flags.h"
#include "data/chartload.h"
#include "data/dates.h"
#include "data/markets.h"
#include "data/quotecfg.h"
#include "data/srcdata.h"
#include "quotes/livechart.h"
#include "quotes/mqt.h"
#include "quotes/tests/live_source_fixture.h"
#include "broker/tests/tws_data_fixture.h"

#include <random>

namespace {

const int DAY = 20261130;
const int OPEN = 9 * 3600 + 30 * 60;
const char* const kSymbols[] = {"INTC", "IBM", "MSFT"};
const int kUnits[] = {TU_1MIN, TU_TICK_BASE - 5, TU_DAILY};

class TwsStressTest : public TwsDataTest {
 protected:
  void SetUp() override {
    TwsDataTest::SetUp();
    kv_make_dirs(root_.file("DATA").c_str(), nullptr);
    g_settings.KeepNumDays1Min = 10;
    g_settings.KeepIntradayData = 1;
    g_settings.ContUpdateDaily = 1;
    saved_hooks_ = g_chart_load_hooks;
    use_live_source(root_, "TWS", "tws.cfg", kTwsSourceCfg);
    kv_clock_set_utc_ms(date_to_seconds(DAY, 14 * 3600 + 30 * 60) * 1000LL);  // 9:30 New York
  }
  void TearDown() override {
    {
      kv_lock guard(g_chart_lock);
      for (mqt* r : records_) r->intraday_charts = r->daily_charts = nullptr;
    }
    for (chart_rec* c : charts_) destroy_chart(c);
    kv_clock_reset();
    g_mqt_hooks = {};
    g_chart_load_hooks = saved_hooks_;
    free_quote_source_cfgs();
    free_srcdata_cfg();
    TwsDataTest::TearDown();
  }

  // The sample's last day in the symbol's ".1min" file: a whole session.
  void write_sample(const char* symbol) {
    chart_rec* c = new_chart_with_slots(symbol, TU_1MIN, 400);
    for (int m = 0; m < 390; m++) {
      chart_bar& b = c->bars[c->header.bar_count++];
      c->spare--;
      b = chart_bar{};
      b.open = b.high = b.low = b.close = 20.0f + m * 0.01f;
      b.volume = 100;
      b.time = (int32_t)date_to_seconds(20261127, OPEN + m * 60);
    }
    set_chart_dates(c);
    c->header.flags |= CHART_WRITE_ALL;
    write_chart_file(c);
    destroy_chart(c);
    ASSERT_EQ(390u, stored_bars(symbol).size());
  }

  std::vector<mqt*> records_;
  std::vector<chart_rec*> charts_;
  chart_load_hooks saved_hooks_;
  SettingsSaver saver_;
};

TEST_F(TwsStressTest, RandomTrafficIntoLiveChartsKeepsEveryFileWhole) {
  for (const char* s : kSymbols) write_sample(s);
  int id = 1;
  for (const char* s : kSymbols) {
    mqt* r = stock(s, id++);
    kv_lock guard(g_chart_lock);
    ASSERT_NE(nullptr, read_quote_source_cfg(MULTIQUOTE_TIMEUNIT));
    r->market = find_market("US");
    r->session_start = OPEN;
    r->session_end = 16 * 3600;
    records_.push_back(r);
    for (int unit : kUnits) {
      chart_rec* c = new_chart(s, unit);
      c->mqt = r;
      append_chart_link(unit == TU_DAILY ? &r->daily_charts : &r->intraday_charts, c);
      charts_.push_back(c);
    }
  }

  std::mt19937 rng(20261130);
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
  double price[3] = {24.5, 140.0, 410.0};
  int order_id = 1;
  for (int step = 0; step < 4000; step++) {
    int t = pick(3) + 1;
    double& p = price[t - 1];
    p = std::max(1.0, p + (pick(21) - 10) * 0.01);
    switch (pick(8)) {
      case 0:
      case 1:
      case 2:  // a trade: its price, then its size
        tws_tick_price(t, 4, p);
        tws_tick_size(t, 5, 100 * (1 + pick(9)));
        break;
      case 3:  // the inside market
        tws_tick_price(t, 1, p - 0.01);
        tws_tick_price(t, 2, p + 0.01);
        tws_tick_size(t, pick(2) ? 0 : 3, 1 + pick(50));
        break;
      case 4:  // the day's figures
        tws_tick_price(t, pick(2) ? 6 : 7, p);
        tws_tick_price(t, 9, price[t - 1] - 0.5);
        tws_tick_size(t, 8, 10000 + step * 10);
        break;
      case 5: {  // a one-minute bar of now (as a relay sends them)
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
      case 6: {  // the state of an order TWS knows and this program does not
        tws_order_status_msg m = {};
        m.order_id = order_id++;
        static const char* const states[] = {"Submitted", "Filled", "Cancelled", "PreSubmitted"};
        snprintf(m.status, sizeof m.status, "%s", states[pick(4)]);
        m.filled = pick(100);
        m.remaining = 100 - m.filled;
        m.avg_fill_price = p;
        m.last_fill_price = p;
        m.client_id = 7;
        tws_order_status(&m);
        break;
      }
      default:  // time passes: seconds, now and then minutes
        kv_clock_advance_ms(pick(10) == 0 ? 60000LL * (1 + pick(5)) : 1000LL * pick(20));
        break;
    }
    dispatch_taken();
  }
  for (mqt* r : records_) write_1min_bars_now(r);

  int64_t first = date_to_seconds(20261127, 0), last = date_to_seconds(DAY + 1, 0);
  for (const char* s : kSymbols) {
    SCOPED_TRACE(s);
    std::vector<chart_bar> file = stored_bars(s);
    ASSERT_GE(file.size(), 390u);  // the sample day is kept
    EXPECT_GT(file.size(), 390u);  // and the session's minutes added
    for (size_t i = 0; i < file.size(); i++) {
      ASSERT_GE(file[i].time, first) << i;
      ASSERT_LT(file[i].time, last) << i;
      if (i) ASSERT_LT(file[i - 1].time, file[i].time) << i;
    }
  }
  for (chart_rec* c : charts_) {
    SCOPED_TRACE(testing::Message() << c->header.symbol << " " << c->header.time_unit);
    ASSERT_GT(c->header.bar_count, 0);
    for (int i = 0; i < c->header.bar_count; i++) {
      ASSERT_GE(c->bars[i].time, first) << i;
      ASSERT_LT(c->bars[i].time, last) << i;
      if (i) ASSERT_LE(c->bars[i - 1].time, c->bars[i].time) << i;
      ASSERT_TRUE(c->bars[i].close > 0) << i;
    }
  }
}

}  // namespace
