// Random but well-formed TWS traffic for several symbols into a started
// application: a fake TWS on loopback sends ticks of every kind and order
// states to the application's broker link, and one-minute bar records go
// into the quote ring, while one-minute, tick and daily charts, a Quotes
// window and a time-and-sales window of those symbols are open.  Everything
// goes through the real reader, record handlers and window messages, over
// an hour of the session on the exchange clock.  Under the sanitizers
// nothing may fault, every chart keeps its bars in time order at plausible
// times, the windows keep their rows, and no price file loses a bar.
#include "platform/clock.h"
#include "platform/locks.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chartthreads.h"
#include "data/dates.h"
#include "quotes/mqt.h"
#include "quotes/router.h"
#include "quotes/tests/live_source_fixture.h"
#include "broker/twsticker.h"
#include "qtplatform/test_harness.h"
#include "qtplatform/wnd.h"
#include "res/commands.h"
#include "winbase/windowdoc.h"
#include "chartwin/chartdoc.h"
#include "chartwin/chartview.h"
#include "windows/quotesview.h"
#include "windows/tests/tws_link.h"
#include "windows/timesalesview.h"
#include "shell/app.h"
#include "shell/mainfrm.h"
#include "shell/testing/shell_fixture.h"
#include "shell/testing/window_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const int kMinutesStored = 390;
const int kDaysStored = 1;  // the day of the stored minutes

std::string money(double v) {
  char text[32];
  snprintf(text, sizeof text, "%.2f", v);
  return text;
}

class TwsMarketStressTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    write_quote_config(0x10236);
    // The program keeps the test's clock: it is not set from TWS's time.
    write_data("CONFIG/live.cfg", std::string("no_clock_sync\n") + kTwsSourceCfg);
    std::vector<fixture_bar> minutes, days;
    for (int i = 0; i < kMinutesStored; i++) {
      float p = 20.0f + (float)(i % 37) * 0.01f;
      minutes.push_back({p, p + 0.02f, p - 0.02f, p + 0.01f, 100 + i});
    }
    for (int i = 0; i < kDaysStored; i++) {
      float p = 20.0f + (float)i * 0.1f;
      days.push_back({p, p + 0.5f, p - 0.5f, p + 0.2f, 10000 + i});
    }
    for (const char* s : kStressSymbols) {
      write_price_file(s, TU_1MIN, minutes);
      write_price_file(s, TU_DAILY, days);
    }
    // The day after the stored minutes (Monday 5 January 2026), 9:30 New
    // York.
    set_clock_new_york_open(20260106);
    app_ = start();
  }
  void TearDown() override {
    stop_chart_threads();
    kv_clock_reset();
    ShellTest::TearDown();
  }

  // A chart window of the symbol at the unit, loaded as the document loads
  // a typed symbol.
  CKvChartDoc* open_chart(const char* symbol, int unit) {
    auto* doc = dynamic_cast<CKvChartDoc*>(app_->NewChart());
    if (!doc) return nullptr;
    doc->Settings().time_unit = unit;
    doc->ChangeSymbol(symbol, nullptr, 0, 1);
    kv_flush_posted();
    return doc->m_chart ? doc : nullptr;
  }

  CKvChartApp* app_ = nullptr;
};

TEST_F(TwsMarketStressTest, RandomTrafficIntoChartsAndMarketWindowsKeepsEverythingWhole) {
  std::vector<CKvChartDoc*> charts;
  for (const char* s : kStressSymbols)
    for (int unit : kStressUnits) {
      SCOPED_TRACE(testing::Message() << s << " " << unit);
      CKvChartDoc* doc = open_chart(s, unit);
      ASSERT_TRUE(doc);
      charts.push_back(doc);
    }
  auto* quotes = dynamic_cast<CKvQuotes1View*>(
      open_list_window(app_, "SLF/Stress.slf", "INTC\nIBM\nMSFT\n", ID_SLF_QUOTES, KIND_QUOTES));
  ASSERT_TRUE(quotes);
  ASSERT_TRUE(app_->MainFrame()->RouteCommand(ID_TIME_SALES));
  std::vector<CKvWindowDoc*> ts_docs = kv_window_docs(KIND_TIME_SALES);
  ASSERT_EQ(ts_docs.size(), 1u);
  auto* ts = dynamic_cast<CKvTimeSalesView*>(ts_docs[0]->GetFirstView());
  ASSERT_TRUE(ts);
  ASSERT_TRUE(ts->SetSymbol(QStringLiteral("INTC")));

  app_tws_link tws;
  ASSERT_TRUE(tws.connect());
  // TWS's ticker ids 1 to 3 name the symbols' records.
  for (int id = 1; id <= 3; id++) {
    kv_lock guard(g_chart_lock);
    mqt* r = find_mqt(kStressSymbols[id - 1]);
    ASSERT_TRUE(r) << kStressSymbols[id - 1];
    ticker_entry_init(id, kStressSymbols[id - 1]);
    g_symbol_slots[id - 1] = r;
    r->symbol_slot = id;
  }
  g_cont_update = 1;

  // The messages come over the wire to the application's reader.
  struct : session_traffic {
    void tick_price(int id, int field, double price) override {
      tws->send({"1", "6", std::to_string(id), std::to_string(field), money(price), "0", "0"});
    }
    void tick_size(int id, int field, int size) override {
      tws->send({"2", "6", std::to_string(id), std::to_string(field), std::to_string(size)});
    }
    void order_status(int order_id, const char* state, int filled, int remaining,
                      double price) override {
      tws->send({"3", "6", std::to_string(order_id), state, std::to_string(filled),
                 std::to_string(remaining), money(price), "0", "0", money(price), "7", ""});
    }
    void after_step(int step) override {
      if (step % 50 == 49) kv_pump_events(5);
    }
    app_tws_link* tws;
  } wire;
  wire.tws = &tws;
  session_plan plan = {20260106, 2000, {20.5, 140.0, 410.0}, 3};
  play_random_session(plan, wire);
  const double* price = plan.price;
  // The last trade of each symbol, then everything is taken in and shown.
  for (int t = 1; t <= 3; t++) {
    tws.send({"1", "6", std::to_string(t), "4", money(price[t - 1]), "0", "0"});
    tws.send({"2", "6", std::to_string(t), "5", "100"});
  }
  ASSERT_TRUE(kv_wait_until([&] {
    kv_lock guard(g_chart_lock);
    for (int t = 1; t <= 3; t++)
      if (std::abs(find_mqt(kStressSymbols[t - 1])->last - price[t - 1]) > 0.001) return false;
    return true;
  })) <<
      [&] {
        kv_lock guard(g_chart_lock);
        std::string text;
        for (int t = 1; t <= 3; t++)
          text += std::string(kStressSymbols[t - 1]) + " " +
                  std::to_string(find_mqt(kStressSymbols[t - 1])->last) + " sent " +
                  money(price[t - 1]) + "; ";
        return text;
      }();
  kv_pump_events(50);

  int64_t first = date_to_seconds(20251201, 0), last = date_to_seconds(20260107, 0);
  for (CKvChartDoc* doc : charts) {
    kv_lock guard(g_chart_lock);
    chart_rec* c = doc->m_chart;
    ASSERT_TRUE(c);
    expect_plausible_bars(c, first, last);
    if (c->header.time_unit == TU_1MIN) EXPECT_GT(c->header.bar_count, kMinutesStored);
  }
  EXPECT_EQ(quotes->ListView()->GetItemCount(), 3);
  EXPECT_GT(ts->ListView()->GetItemCount(), 0);

  // The windows go, the application ends: the files keep every stored
  // bar and gain the session's.
  close_and_exit(app_);
  for (const char* s : kStressSymbols) {
    SCOPED_TRACE(s);
    std::vector<chart_bar> minutes = stored_bars(s, TU_1MIN);
    EXPECT_GT(minutes.size(), (size_t)kMinutesStored);
    for (size_t i = 1; i < minutes.size(); i++) ASSERT_LT(minutes[i - 1].time, minutes[i].time);
    EXPECT_GE(stored_bars(s, TU_DAILY).size(), (size_t)kDaysStored);
  }
}

}  // namespace
