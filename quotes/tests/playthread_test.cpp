// The playback thread: a missing file leaves playback idle; a file plays
// through to its end into the record, skipping the days before the start;
// a close ends a paused playback.
#include "quotes/playthread.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/testing/wait.h"
#include "platform/thread.h"
#include "settings/datadirs.h"
#include "data/chart_flags.h"
#include "data/chartload.h"
#include "data/tests/status_capture.h"
#include "data/timemarks.h"
#include "quotes/livechart.h"
#include "quotes/tests/quotes_fixture.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

const int32_t DAY1 = 1704153600;  // 2024-01-02 00:00
std::atomic<int> g_bid_asks;

class PlayThreadTest : public QuotesTest {
 protected:
  void SetUp() override {
    QuotesTest::SetUp();
    // Starting and closing the thread wait 5 s for it; at the fixture's
    // thousandth a loaded machine misses those 5 ms, so these tests run their
    // waits at a fiftieth.
    kv_set_time_scale(0.02);
    g_bid_asks = 0;
    g_playback = {};
    g_playback_hooks = {};
    g_playback_hooks.bid_ask = [](mqt*, float, float) { g_bid_asks++; };
    g_playback_state = 0;
    snprintf(g_playback.symbol, sizeof g_playback.symbol, "ES");
    g_playback.speed = 1000;
    r = create_multiquote_struct("ES");
    r->tick_size = 0.25;
  }
  void TearDown() override {
    close_playback();
    g_playback_hooks = {};
    QuotesTest::TearDown();
  }
  void write_ticks(const std::vector<uint32_t>& w) {
    char dir[1024], path[1100];
    data_folder_path(dir, sizeof dir, KV_DIR_HDATA, nullptr);
    kv_make_dirs(dir, nullptr);
    snprintf(path, sizeof path, "%s/ES.tsdata", dir);
    std::vector<uint8_t> b(w.size() * 4);
    tick_words_to_bytes(w.data(), (int)w.size(), b.data());
    ASSERT_EQ(kv_write_file_atomic(path, b.data(), b.size(), nullptr), 1);
  }
  static void full(std::vector<uint32_t>& w, int kind, uint32_t size, int32_t t, float p) {
    uint32_t f[3];
    encode_full_tick(f, kind, size, t, p);
    w.insert(w.end(), f, f + 3);
  }
  // n trades of 10 from 10:00 on day 1, `gap` seconds apart, the price
  // rising a point each.
  static std::vector<uint32_t> rising(int n, int gap) {
    std::vector<uint32_t> w;
    for (int i = 0; i < n; i++) full(w, 0, 10, DAY1 + 10 * 3600 + gap * i, 100.0f + i);
    return w;
  }
  // Bounded wait for the end of the data (the thread clears the flag).
  bool wait_end() {
    return kv_wait_until([] { return !g_playback_running; }, 20000);
  }
  static bool wait_thread_gone() {
    return kv_wait_until([] { return g_playback_thread_id.load() == 0; }, 20000);
  }
  // A one-minute chart of the record, linked to it as a chart window's
  // is, its window the sink's.
  chart_rec* linked_chart(const MessageSink& sink) {
    install_live_chart_hooks();
    chart_rec* c = new_chart("ES", TU_1MIN);
    c->mqt = r;
    c->owner_window = sink.wnd;
    append_chart_link(&r->intraday_charts, c);
    r->session_start = 10 * 3600;
    return c;
  }
  void unlink_chart(chart_rec* c) {
    {
      kv_lock guard(g_chart_lock);
      r->intraday_charts = nullptr;
    }
    free(c->bars);
    free(c->axis_marks);
    free(c);
  }
  mqt* r = nullptr;
};

TEST_F(PlayThreadTest, MissingFileLeavesPlaybackIdle) {
  StatusCapture status;
  EXPECT_EQ(init_playback(), 0);
  EXPECT_TRUE(status.saw("Can't open tick file: "));
  EXPECT_EQ(g_playback_thread_id.load(), 0u);
  EXPECT_FALSE(g_playback_state & PLAYBACK_INITIALISED);
  EXPECT_FALSE(r->flags & MQT_PLAYBACK);
  EXPECT_EQ(start_playback(r), 0);
  // No window of the symbol: nothing starts, and the user is told why.
  snprintf(g_playback.symbol, sizeof g_playback.symbol, "NOPE");
  EXPECT_EQ(init_playback(), 0);
  EXPECT_TRUE(status.saw("No window shows NOPE: open a chart of it to play its ticks"));
  EXPECT_EQ(g_playback_thread_id.load(), 0u);
}

TEST_F(PlayThreadTest, PlaysToTheEndAfterTheSkippedDay) {
  std::vector<uint32_t> w;
  full(w, 0, 10, DAY1 + 10 * 3600, 100.0f);         // day 1: skipped at once
  full(w, 0, 20, DAY1 + 86400 + 8 * 3600, 101.0f);  // day 2 before the start time
  full(w, TICK_BID, 5, DAY1 + 86400 + 9 * 3600, 100.75f);
  full(w, 0, 30, DAY1 + 86400 + 9 * 3600 + 1, 101.0f);
  w.push_back(encode_compact_tick(0, 40, 2, 1));
  w.push_back(encode_paired_trades(1, 1, 1, 1, -1, 2));
  write_ticks(w);
  g_playback.days_to_skip = 1;
  g_playback.start_time = 9 * 3600;
  StatusCapture status;
  ASSERT_EQ(init_playback(), 1);
  EXPECT_TRUE(g_playback_state & PLAYBACK_INITIALISED);
  EXPECT_TRUE(r->flags & MQT_PLAYBACK);
  ASSERT_EQ(start_playback(r), 1);
  ASSERT_TRUE(wait_end());
  EXPECT_TRUE(status.saw("End of playback data"));
  EXPECT_FLOAT_EQ(r->last, 101.25f);
  EXPECT_EQ(r->volume, 20 + 30 + 40 + 1 + 2);  // the second day from its first tick; day 1 is reset
  EXPECT_EQ(g_bid_asks.load(), 1);
  EXPECT_EQ(playback_tick_count(), 7);
  close_playback();
  EXPECT_TRUE(status.saw("playback thread is exiting"));
  EXPECT_FALSE(r->flags & MQT_PLAYBACK);
  EXPECT_EQ(g_playback_thread_id.load(), 0u);
}

// At the end of the data the thread ends without being told and gives its
// record back; a new playback can start without a close.
TEST_F(PlayThreadTest, EndsByItselfAtTheEndOfTheData) {
  std::vector<uint32_t> w;
  full(w, 0, 10, DAY1 + 10 * 3600, 100.0f);
  full(w, 0, 20, DAY1 + 10 * 3600 + 1, 101.0f);
  write_ticks(w);
  StatusCapture status;
  ASSERT_EQ(init_playback(), 1);
  EXPECT_EQ(r->users, 2);
  ASSERT_EQ(start_playback(r), 1);
  kv_wait_until([&] { return status.saw("playback thread is exiting"); }, 20000);
  EXPECT_TRUE(status.saw("End of playback data"));

  ASSERT_TRUE(status.saw("playback thread is exiting"));
  EXPECT_TRUE(wait_thread_gone());
  EXPECT_FALSE(g_playback_state & PLAYBACK_INITIALISED);
  {
    kv_lock guard(g_chart_lock);
    EXPECT_FALSE(r->flags & MQT_PLAYBACK);
    EXPECT_EQ(r->users, 1);
  }
  EXPECT_EQ(r->volume, 30);
  ASSERT_EQ(init_playback(), 1);
  EXPECT_EQ(start_playback(r), 1);
}

// The status bar's "Playback On" text is made again once the data ends, so
// that it does not stay after the playback; while it plays, the market
// windows are told to take the played quotes every speed-th tick.
TEST_F(PlayThreadTest, TheMainFrameHearsOfThePlayedTicksAndTheEnd) {
  for (int speed : {1000, 2}) {
    SCOPED_TRACE(speed);
    g_playback.speed = speed;
    write_ticks(rising(4, 1));
    MessageSink main;
    kv_hwnd previous = hmainwnd.exchange(main.wnd);
    ASSERT_EQ(init_playback(), 1);
    ASSERT_EQ(start_playback(r), 1);
    EXPECT_TRUE(wait_end());
    EXPECT_TRUE(wait_thread_gone());
    EXPECT_GE(main.count(WM_CONT_UPDATE_STATUS), 1);
    EXPECT_EQ(main.count(WM_MQT_DONE), speed == 2 ? 2 : 0);
    hmainwnd.store(previous);
    close_playback();
  }
}

TEST_F(PlayThreadTest, StartsAfterTheTicksTheChartsShow) {
  std::vector<uint32_t> w;
  full(w, 0, 10, DAY1 + 10 * 3600, 100.0f);
  full(w, 0, 20, DAY1 + 10 * 3600 + 5, 101.0f);
  full(w, 0, 30, DAY1 + 10 * 3600 + 6, 102.0f);
  w.push_back(encode_compact_tick(0, 40, 2, 1));
  write_ticks(w);
  g_playback_hooks.highest_shown_tick = [](mqt*) { return (int32_t)2; };
  StatusCapture status;
  ASSERT_EQ(init_playback(), 1);
  ASSERT_EQ(start_playback(r), 1);
  EXPECT_TRUE(status.saw("Playback starting at tick #2  20240102 "));
  ASSERT_TRUE(wait_end());
  EXPECT_EQ(r->volume, 30 + 40);  // the shown ticks are not stored again
  EXPECT_FLOAT_EQ(r->last, 102.25f);
}

// With the program's own hooks, a second playback of the record goes on
// after the ticks its charts already show, and the charts are no longer
// flagged as loading once a playback has caught up.
TEST_F(PlayThreadTest, PlayingAgainGoesOnAfterTheTicksAlreadyStored) {
  std::vector<uint32_t> w;
  full(w, 0, 10, DAY1 + 10 * 3600, 100.0f);
  full(w, 0, 20, DAY1 + 10 * 3600 + 5, 101.0f);
  write_ticks(w);
  install_playback_hooks();
  ASSERT_EQ(init_playback(), 1);
  ASSERT_EQ(start_playback(r), 1);
  ASSERT_TRUE(wait_end());
  EXPECT_EQ(r->volume, 30);
  EXPECT_EQ(r->playback_ticks, 2);
  EXPECT_EQ(r->charts_loading, 0);
  close_playback();
  StatusCapture status;
  ASSERT_EQ(init_playback(), 1);
  ASSERT_EQ(start_playback(r), 1);
  EXPECT_TRUE(status.saw("Playback starting at tick #2  20240102 "));
  ASSERT_TRUE(wait_end());
  EXPECT_EQ(r->volume, 0);  // nothing stored twice
}

TEST_F(PlayThreadTest, ClosingEndsAPausedPlayback) {
  std::vector<uint32_t> w;
  full(w, 0, 1, DAY1 + 3600, 50.0f);
  write_ticks(w);
  ASSERT_EQ(init_playback(), 1);
  stop_playback();
  close_playback();  // never started: the thread ends on the exit message
  EXPECT_EQ(g_playback_thread_id.load(), 0u);
  EXPECT_EQ(r->volume, 0);
  EXPECT_EQ(init_playback(), 1);  // and a new one can start
}

// The rate holds when storing a tick takes time (charts that draw, a window
// that holds the lock while it paints): twenty ticks a second apart at
// speed 10 take two seconds, not two seconds plus the drawing.
TEST_F(PlayThreadTest, RateHoldsWhenStoringTakesTime) {
  kv_set_time_scale(1.0);
  g_mqt_hooks.update_mqt_charts = [](mqt*) { kv_sleep_ms(60); };
  write_ticks(rising(21, 1));
  g_playback.speed = 10;
  ASSERT_EQ(init_playback(), 1);
  ASSERT_EQ(start_playback(r), 1);
  const int64_t started = kv_monotonic_ms();
  ASSERT_TRUE(wait_end());
  const int64_t took = kv_monotonic_ms() - started;
  // 20 gaps of 100 ms; each store adds 60 ms when it is not counted.
  EXPECT_GE(took, 1900);
  EXPECT_LT(took, 2700);
  kv_set_time_scale(0.02);
}

// A chart that holds bars of later days (live quotes) takes none of the
// played ticks; the user is told why and what clears it. A chart of the
// same day or before is not.
TEST_F(PlayThreadTest, AChartAheadOfThePlayedDayIsReported) {
  MessageSink sink;
  chart_rec* c = linked_chart(sink);
  write_ticks(rising(3, 60));
  for (int32_t last_bar : {DAY1 - 86400 + 10 * 3600, DAY1 + 5 * 86400 + 10 * 3600}) {
    {
      kv_lock guard(g_chart_lock);
      c->header.bar_count = 1;
      c->bars[0] = chart_bar{};
      c->bars[0].open = c->bars[0].high = c->bars[0].low = c->bars[0].close = 90.0f;
      c->bars[0].time = last_bar;
    }
    StatusCapture status;
    ASSERT_EQ(init_playback(), 1);
    ASSERT_EQ(start_playback(r), 1);
    ASSERT_TRUE(wait_end());
    EXPECT_TRUE(wait_thread_gone());
    const bool ahead = last_bar > DAY1;
    EXPECT_EQ(status.saw("ES chart has bars after the playback's 02-Jan-2024: Rewind clears it"),
              ahead);
    close_playback();
  }
  unlink_chart(c);
}

// A chart of the played symbol follows the playback: its bars are the
// played ticks', its window is told of them as it goes, and it takes live
// ticks again after the playback.
TEST_F(PlayThreadTest, TheSymbolsChartShowsThePlayedBars) {
  MessageSink sink;
  chart_rec* c = linked_chart(sink);
  calc_time_axis_labels(c);  // as a new, empty chart is marked
  write_ticks(rising(5, 60));
  ASSERT_EQ(init_playback(), 1);
  EXPECT_TRUE(c->header.flags & CHART_BACKTEST_FED);
  ASSERT_EQ(start_playback(r), 1);
  ASSERT_TRUE(wait_end());
  EXPECT_TRUE(wait_thread_gone());
  {
    kv_lock guard(g_chart_lock);
    EXPECT_EQ(c->header.bar_count, 5);
    if (c->header.bar_count > 0)
      EXPECT_FLOAT_EQ(c->bars[c->header.bar_count - 1].close, 104.0f);
    EXPECT_FALSE(c->header.flags & CHART_BACKTEST_FED);
    // The played bars carry their time axis: 10:00 on the first.
    ASSERT_TRUE(c->axis_marks);
    EXPECT_STREQ(c->axis_marks[0].label, "10:00");
  }
  int told = 0;
  sink.count(WM_UPDATE_FROM_THREAD);  // the posts are taken in
  for (const auto& m : sink.got)
    told += m.message == WM_UPDATE_FROM_THREAD && (m.wparam & CHART_RECALC);
  EXPECT_GE(told, 2);
  unlink_chart(c);
}

}  // namespace
