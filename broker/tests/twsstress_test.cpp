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

#include <functional>


namespace {

const int DAY = 20261130;
const int OPEN = 9 * 3600 + 30 * 60;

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
    set_clock_new_york_open(DAY);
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
  for (const char* s : kStressSymbols) write_sample(s);
  int id = 1;
  for (const char* s : kStressSymbols) {
    mqt* r = stock(s, id++);
    kv_lock guard(g_chart_lock);
    ASSERT_NE(nullptr, read_quote_source_cfg(MULTIQUOTE_TIMEUNIT));
    r->market = find_market("US");
    r->session_start = OPEN;
    r->session_end = 16 * 3600;
    records_.push_back(r);
    for (int unit : kStressUnits) {
      chart_rec* c = new_chart(s, unit);
      c->mqt = r;
      append_chart_link(unit == TU_DAILY ? &r->daily_charts : &r->intraday_charts, c);
      charts_.push_back(c);
    }
  }

  // The messages go straight into the broker's handlers, and what they
  // put into the quote ring on to the record handlers at once.
  struct : session_traffic {
    void tick_price(int id, int field, double price) override { tws_tick_price(id, field, price); }
    void tick_size(int id, int field, int size) override { tws_tick_size(id, field, size); }
    void order_status(int order_id, const char* state, int filled, int remaining,
                      double price) override {
      tws_order_status_msg m = {};
      m.order_id = order_id;
      snprintf(m.status, sizeof m.status, "%s", state);
      m.filled = filled;
      m.remaining = remaining;
      m.avg_fill_price = price;
      m.last_fill_price = price;
      m.client_id = 7;
      tws_order_status(&m);
    }
    void after_step(int) override { dispatch(); }
    std::function<void()> dispatch;
  } handlers;
  handlers.dispatch = [this] { dispatch_taken(); };
  session_plan plan = {20261130, 4000, {24.5, 140.0, 410.0}, 5};
  play_random_session(plan, handlers);
  for (mqt* r : records_) write_1min_bars_now(r);

  int64_t first = date_to_seconds(20261127, 0), last = date_to_seconds(DAY + 1, 0);
  for (const char* s : kStressSymbols) {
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
  for (chart_rec* c : charts_) expect_plausible_bars(c, first, last);
}

}  // namespace
