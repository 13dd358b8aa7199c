/*
 * Tests timeunit_ratio against a table of unit pairs, and sync_bar_to_link, which copies one chart
 * bar into the chart's linked quote record. Each sync test builds a chart_rec over a local vector
 * of bars, attaches a zero-initialized mqt through chart.mqt, calls sync_bar_to_link with a bar
 * index and checks the record's fields. The record is deleted by hand at the end.
 */
#include "data/barlink.h"

#include "data/chart.h"
#include "data/dates.h"
#include "quotes/mqt.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each row gives two units and the ratio expected between them. For example, 5-unit bars fit 78
// times into 390, and tick bars -110 and -200 give 10. A zero unit gives 0.
TEST(TimeunitRatio, Table) {
  struct Case {
    int a, b, ratio;
  } cases[] = {
      {1, 390, 390},
      {5, 390, 78},
      {390, 2730, 7},
      {-110, -200, 10},                // 10-tick to 100-tick bars
      {-1000000100, -1000001000, 10},  // volume bars of 100 and 1000
      {0, 390, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(timeunit_ratio(c.a, c.b), c.ratio) << c.a << " " << c.b;
}

// Every bar has open equal to close, high one above and low one below. So bar(day, 12) gives the
// high 13 and low 11 that the daily test checks.
chart_bar bar(int time, float close) {
  chart_bar b{};
  b.open = b.high = b.low = b.close = close;
  b.high += 1;
  b.low -= 1;
  b.time = time;
  return b;
}

TEST(SyncBarToLink, OneMinuteBarReplacesTheRecentBarOfItsTime) {
  std::vector<chart_bar> bars = {bar(1000, 10), bar(1060, 11)};
  mqt *rec = new mqt{};
  // Slot 3 starts with time 1060 and close 5. Syncing bar 1 (time 1060, close 11) must overwrite
  // that slot with close 11.
  rec->recent_bars[3] = bar(1060, 5);
  chart_rec chart{};
  chart.header.time_unit = 1;
  chart.header.bar_count = 2;
  chart.bars = bars.data();
  chart.mqt = rec;
  sync_bar_to_link(&chart, 1);
  EXPECT_EQ(rec->recent_bars[3].close, 11);
  // Index 5 is past bar_count 2, so this call must leave the record as it is.
  sync_bar_to_link(&chart, 5);  // out of range: nothing
  delete rec;
}

TEST(SyncBarToLink, DailyLastBarOfTheRecordsDayGoesToTheDayValues) {
  int64_t day = date_to_seconds(20070315, 0);
  std::vector<chart_bar> bars = {bar((int)(day - 86400), 9), bar((int)day, 12)};
  mqt *rec = new mqt{};
  rec->day_date = 20070315;
  chart_rec chart{};
  chart.header.time_unit = 390;
  chart.header.bar_count = 2;
  chart.bars = bars.data();
  chart.mqt = rec;
  sync_bar_to_link(&chart, 0);
  EXPECT_EQ(rec->day_close, 12);
  EXPECT_EQ(rec->day_close2, 12);
  EXPECT_EQ(rec->day_high, 13);
  EXPECT_EQ(rec->day_low2, 11);
  // The record's day moves one date past the last bar. Syncing that bar with close 20 must then
  // leave day_close at 12 from the earlier call.
  rec->day_date = 20070316;
  bars[1].close = 20;
  sync_bar_to_link(&chart, 1);
  EXPECT_EQ(rec->day_close, 12);
  delete rec;
}

}  // namespace
