// The chart view's tool commands in real chart windows: daily indicators,
// spike repair, the slide show, playback speed marks, typed position
// entries, and the drawing toolbar's combos.
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/testing/wait.h"
#include "settings/datadirs.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chartsettings.h"
#include "data/mqt_record.h"
#include "data/studyapi.h"
#include "data/symlist.h"
#include "quotes/mqt.h"
#include "quotes/playbackdata.h"
#include "quotes/playthread.h"
#include "quotes/tickfile.h"
#include "qtplatform/cmdtarget.h"
#include "res/commands.h"
#include "studypages/bitmapcombo.h"
#include "chart/annotview.h"
#include "chart/linerec.h"
#include "chartwin/annotlayers.h"
#include "chartwin/chartdoc.h"
#include "chartwin/chartview.h"
#include "chartwin/drawtoolbar.h"
#include "chartwin/posentry.h"
#include "shell/app.h"
#include "shell/testing/chartwin_fixture.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QToolBar>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The thirteen study type codes that Add All Indicators must leave on the chart exactly once each,
// and that Delete All Indicators must remove; 0x8010017 is also the type the Day's Open command
// adds and toggles.
const int kIndicatorTypes[13] = {0x8010013, 0x801002E, 0x801002F, 0x8010017, 0x8010014,
                                 0x8010016, 0x8010015, 0x8010030, 0x8010029, 0x801002A,
                                 0x801002B, 0x801002C, 0x801002D};

class ChartToolsTest : public ChartWinTest {
 protected:
  // Writes the symbol's price file, opens a new chart document and types the symbol into its view;
  // returns nullptr when no document or no chart results, which each caller turns into a failed
  // assertion.
  CKvChartView* open(const char* symbol, int unit, const std::vector<fixture_bar>& bars) {
    write_price_file(symbol, unit, bars);
    CKvChartDoc* doc = new_chart();
    if (!doc) return nullptr;
    CKvChartView* v = view_of(doc);
    // Set before the symbol is typed, so the load that typing starts sees this unit.
    v->Settings()->time_unit = unit;
    type_symbol(v, symbol);
    return doc->m_chart ? v : nullptr;
  }
  // Walks the chart's linked study list under g_chart_lock and counts the matches; a chart with no
  // studies gives 0.
  static int count_type(chart_rec* c, int type) {
    kv_lock guard(g_chart_lock);
    int n = 0;
    for (StudyDef* s = c->studies; s; s = s->next) n += s->type == type;
    return n;
  }
  // Asks the view for the command's state through OnUpdateCmdUI, as a menu or toolbar would, and
  // reports only its check mark.
  static bool checked(CKvChartView* v, unsigned id) {
    KvCmdUI ui;
    ui.id = id;
    v->OnUpdateCmdUI(ui);
    return ui.check != 0;
  }
};

TEST_F(ChartToolsTest, AddAllIndicatorsKeepsOneDaysOpenAndAddsTheOtherTwelve) {
  CKvChartView* v = open("INTC", 1, wave_bars(200));
  ASSERT_TRUE(v);
  chart_rec* c = v->GetDocument()->m_chart;
  // Day's Open goes on first, so Add All must not add a second copy of it.
  ASSERT_TRUE(v->OnCmdMsg(ID_IND_DAY_OPEN));  // Day's Open
  EXPECT_EQ(count_type(c, 0x8010017), 1);
  EXPECT_TRUE(checked(v, ID_IND_DAY_OPEN));
  ASSERT_TRUE(v->OnCmdMsg(ID_ADD_ALL_INDICATORS));  // Add All Indicators
  for (int type : kIndicatorTypes) EXPECT_EQ(count_type(c, type), 1) << std::hex << type;
  // After Add All the Day's Open command still toggles its own study off; Delete All then has to
  // clear the other twelve, and the loop checks all thirteen at zero.
  ASSERT_TRUE(v->OnCmdMsg(ID_IND_DAY_OPEN));  // toggles the line off
  EXPECT_EQ(count_type(c, 0x8010017), 0);
  ASSERT_TRUE(v->OnCmdMsg(ID_DELETE_ALL_INDICATORS));  // Delete All Indicators
  for (int type : kIndicatorTypes) EXPECT_EQ(count_type(c, type), 0) << std::hex << type;
}

TEST_F(ChartToolsTest, DeleteSpikeAveragesTheNeighboursAndKeepsTheBarWhole) {
  CKvChartView* v = open("INTC", TU_DAILY, wave_bars(30));
  ASSERT_TRUE(v);
  chart_rec* c = v->GetDocument()->m_chart;
  chart_bar b1, b2;
  {
    kv_lock guard(g_chart_lock);
    // Bar 0 becomes the spike. Its open of 85 lies above, and its close of 2 below, the averaged
    // range of bars 1 and 2, so both must be clipped. Bar 0 has no bar before it, so only bars 1
    // and 2 are copied for the expected values.
    c->bars[0].high = 90, c->bars[0].low = 1, c->bars[0].open = 85, c->bars[0].close = 2;
    b1 = c->bars[1], b2 = c->bars[2];
  }
  v->m_right_click_bar = 0;
  ASSERT_TRUE(v->OnCmdMsg(ID_DELETE_SPIKE));
  {
    kv_lock guard(g_chart_lock);
    const chart_bar& b = c->bars[0];
    EXPECT_FLOAT_EQ(b.high, (b1.high + b2.high) / 2);
    EXPECT_FLOAT_EQ(b.low, (b1.low + b2.low) / 2);
    EXPECT_EQ(b.open, b.high);  // clipped into the new range
    EXPECT_EQ(b.close, b.low);
    // Besides the new range, the repaired bar must carry the top flag bit.
    EXPECT_TRUE(b.flags & 0x80000000u);
  }

  // A spread's bars below zero keep their sign.
  {
    kv_lock guard(g_chart_lock);
    // A non-empty first leg makes the chart a spread for the next case.
    snprintf(c->header.leg1, sizeof c->header.leg1, "IBM");
    // Bar i gets high -1-i and low -3-i: bar 4 spans -5 to -7 and bar 6 spans -7 to -9, so the
    // averages expected for bar 5 are -6 and -8, both still negative.
    for (int i = 4; i <= 6; i++) {
      c->bars[i].high = -1.0f - i, c->bars[i].low = -3.0f - i;
      c->bars[i].open = c->bars[i].close = -2.0f - i;
    }
    // Only the high of bar 5 is pushed far above its neighbours, making it the spike.
    c->bars[5].high = 50;
  }
  v->m_right_click_bar = 5;
  ASSERT_TRUE(v->OnCmdMsg(ID_DELETE_SPIKE));
  {
    kv_lock guard(g_chart_lock);
    EXPECT_FLOAT_EQ(c->bars[5].high, -6.0f);
    EXPECT_FLOAT_EQ(c->bars[5].low, -8.0f);
    EXPECT_LE(c->bars[5].open, c->bars[5].high);
    EXPECT_GE(c->bars[5].open, c->bars[5].low);
  }
}

TEST_F(ChartToolsTest, ScalePointTakesTheRightClickedBarAndClears) {
  CKvChartView* v = open("TEST", TU_DAILY, wave_bars(30));
  ASSERT_TRUE(v);
  chart_rec* c = v->GetDocument()->m_chart;
  ASSERT_TRUE(c->mqt);
  // The chart has bars 0 to 29, so bar 30 is one past the end: no scale point is stored and the
  // command stays unchecked.
  v->m_right_click_bar = 30;  // outside the chart: nothing stored
  ASSERT_TRUE(v->OnCmdMsg(ID_SELECT_SCALE_POINT));
  EXPECT_FALSE(checked(v, ID_SELECT_SCALE_POINT));
  v->m_right_click_bar = 7;
  ASSERT_TRUE(v->OnCmdMsg(ID_SELECT_SCALE_POINT));
  {
    kv_lock guard(g_chart_lock);
    EXPECT_EQ(c->mqt->scale_point, c->bars[7].time);
    // A stored time of 0 would look the same as no scale point, so the stored value is also
    // checked to be non-zero.
    EXPECT_NE(c->mqt->scale_point, 0);
  }
  EXPECT_TRUE(checked(v, ID_SELECT_SCALE_POINT));
  ASSERT_TRUE(v->OnCmdMsg(ID_CLEAR_SCALE_POINT));
  {
    kv_lock guard(g_chart_lock);
    EXPECT_EQ(c->mqt->scale_point, 0);
  }
  EXPECT_FALSE(checked(v, ID_SELECT_SCALE_POINT));
}

TEST_F(ChartToolsTest, DeleteSpikeOnATwoBarChartChangesNothing) {
  CKvChartView* v = open("INTC", TU_DAILY, wave_bars(2));
  ASSERT_TRUE(v);
  chart_rec* c = v->GetDocument()->m_chart;
  chart_bar before[2];
  {
    kv_lock guard(g_chart_lock);
    // memcmp over both whole bars covers every field, flags included, so the repair must not even
    // mark a bar.
    memcpy(before, c->bars, sizeof before);
  }
  v->m_right_click_bar = 1;
  ASSERT_TRUE(v->OnCmdMsg(ID_DELETE_SPIKE));
  kv_lock guard(g_chart_lock);
  EXPECT_EQ(memcmp(before, c->bars, sizeof before), 0);
}

TEST_F(ChartToolsTest, SlideShowShowsEachOfThreeSymbolsAndStops) {
  for (const char* s : {"AAA", "BBB", "CCC"}) write_price_file(s, TU_DAILY, wave_bars(40));
  write_data("SLF/three.slf", "AAA\nBBB\nCCC\n");
  // The list holds three symbols, and the slide show runs through them in this order.
  ASSERT_EQ(load_symbol_list(data_file("SLF/three.slf").c_str()), 3);
  CKvChartView* v = open("AAA", TU_DAILY, wave_bars(40));
  ASSERT_TRUE(v);
  CKvChartDoc* doc = v->GetDocument();
  std::vector<std::string> shown;
  ASSERT_TRUE(v->OnCmdMsg(ID_SLIDE_SHOW));
  EXPECT_TRUE(v->SlideShowRunning());
  EXPECT_TRUE(checked(v, ID_SLIDE_SHOW));
  auto symbol = [&] { return std::string(doc->m_chart ? doc->m_chart->header.symbol : ""); };
  shown.push_back(symbol());
  // Each poll pumps events so the show's steps can run, and records a symbol only when it differs
  // from the last one recorded. A symbol seen over many polls is therefore listed once. Polling
  // stops when the show ends, or after 15 s.
  ASSERT_TRUE(kv_wait_until(
      [&] {
        QCoreApplication::processEvents();
        if (symbol() != shown.back()) shown.push_back(symbol());
        return !v->SlideShowRunning();
      },
      15000));
  EXPECT_EQ(shown, (std::vector<std::string>{"AAA", "BBB", "CCC"}));
  // The loaded list outlives the view, so it is freed before the next test.
  free_symbol_list();
}

TEST_F(ChartToolsTest, MaxSpeedClearsTheRealTimeAndAcceleratedMarks) {
  CKvChartView* v = open("INTC", TU_DAILY, wave_bars(20));
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->OnCmdMsg(ID_PLAY_REALTIME));
  // Each speed command replaces the mode rather than adding a bit: exactly 0x8, then 0x10, then
  // 0x20.
  EXPECT_EQ(playback_speed_mode(), 0x8);
  ASSERT_TRUE(v->OnCmdMsg(ID_PLAY_ACCELERATE));
  EXPECT_EQ(playback_speed_mode(), 0x10);
  ASSERT_TRUE(v->OnCmdMsg(ID_PLAY_MAX));
  EXPECT_EQ(playback_speed_mode(), 0x20);
  EXPECT_FALSE(checked(v, ID_PLAY_REALTIME));
  EXPECT_FALSE(checked(v, ID_PLAY_ACCELERATE));
  EXPECT_TRUE(checked(v, ID_PLAY_MAX));
  // Choosing Realtime again must take the check off Max Speed.
  ASSERT_TRUE(v->OnCmdMsg(ID_PLAY_REALTIME));
  EXPECT_FALSE(checked(v, ID_PLAY_MAX));
}

// Accelerate plays at the rate Playback Setup stored, within 1 to 100.
TEST_F(ChartToolsTest, AccelerateTakesTheStoredPlaybackRate) {
  CKvChartView* v = open("INTC", TU_DAILY, wave_bars(20));
  ASSERT_TRUE(v);
  // Pairs of stored rate and expected speed. Rates inside 1 to 100 pass unchanged, 250 is cut to
  // 100, and both 0 and -4 are raised to 1.
  const struct { int rate, speed; } cases[] = {{7, 7}, {100, 100}, {0, 1}, {250, 100}, {-4, 1}};
  for (const auto& c : cases) {
    PlaybackData d{};
    d.rate = c.rate;
    // Accelerate reads the rate from the encoded settings copy, not from g_playback, so each case
    // writes it there.
    playback_data_encode(&d, g_settings.PlaybackData);
    ASSERT_TRUE(v->OnCmdMsg(ID_PLAY_REALTIME));  // Realtime first: the speed is 1
    ASSERT_TRUE(v->OnCmdMsg(ID_PLAY_ACCELERATE));
    EXPECT_EQ(playback_speed(), c.speed) << c.rate;
    EXPECT_TRUE(checked(v, ID_PLAY_ACCELERATE));
  }
  // The playback globals changed by these commands are cleared for later tests.
  g_playback = {};
}

TEST_F(ChartToolsTest, PlaybackCommandsRunATickFileThroughStartSkipSpeedsAndRewind) {
  // Starting and closing the playback thread wait 5 s for it; at the
  // fixture's thousandth a loaded machine misses those 5 ms.
  kv_set_time_scale(0.02);
  CKvChartView* v = open("ES", TU_DAILY, wave_bars(20));
  ASSERT_TRUE(v);
  chart_rec* c = v->GetDocument()->m_chart;
  ASSERT_TRUE(c->mqt);
  {
    kv_lock guard(g_chart_lock);
    c->mqt->tick_size = 0.25;
  }
  // Two sessions' worth of trades an hour apart.
  const int32_t day = 1704153600;  // 2024-01-02
  std::vector<uint32_t> w;
  // Forty trades of three words each. The time is 10:00 plus i seconds, with a further hour from
  // the twenty-first trade on, so trade 20 falls at 11:00:20 and splits the trades into two
  // sessions. Prices step through 100, 100.25, 100.5 and 100.75, on the 0.25 tick set above.
  for (int i = 0; i < 40; i++) {
    uint32_t f[3];
    encode_full_tick(f, 0, 10 + i, day + 10 * 3600 + (i / 20) * 3600 + i, 100.0f + 0.25f * (i % 4));
    w.insert(w.end(), f, f + 3);
  }
  char dir[1024], path[1100];
  data_folder_path(dir, sizeof dir, KV_DIR_HDATA, nullptr);
  kv_make_dirs(dir, nullptr);
  snprintf(path, sizeof path, "%s/ES.tsdata", dir);
  // Four bytes for each word.
  std::vector<uint8_t> b(w.size() * 4);
  tick_words_to_bytes(w.data(), (int)w.size(), b.data());
  ASSERT_EQ(kv_write_file_atomic(path, b.data(), b.size(), nullptr), 1);
  g_playback = {};
  // Start is only enabled when the chart shows the symbol in g_playback, which the next check
  // relies on.
  snprintf(g_playback.symbol, sizeof g_playback.symbol, "ES");
  g_playback.speed = 1;

  KvCmdUI ui;
  ui.id = ID_PLAY_START;
  v->OnUpdateCmdUI(ui);
  EXPECT_TRUE(ui.enabled);          // the chart shows the playback symbol
  ASSERT_TRUE(v->OnCmdMsg(ID_PLAY_REALTIME));  // Realtime
  ASSERT_TRUE(v->OnCmdMsg(ID_PLAY_START));     // Start: initialises first
  EXPECT_TRUE(g_playback_state & PLAYBACK_INITIALISED);
  EXPECT_TRUE(g_playback_running);
  EXPECT_TRUE(checked(v, ID_PLAY_START));
  ASSERT_TRUE(v->OnCmdMsg(ID_PLAY_SKIP));  // Skip: passes the rest of the session
  ASSERT_TRUE(v->OnCmdMsg(ID_PLAY_MAX));   // Max Speed
  EXPECT_TRUE(g_playback_state & PLAYBACK_FAST);
  // Waits up to 20 s for played trades to reach the chart's quote as volume.
  ASSERT_TRUE(kv_wait_until(
      [&] {
        kv_lock guard(g_chart_lock);
        return c->mqt && c->mqt->volume > 0;
      },
      20000));
  ASSERT_TRUE(v->OnCmdMsg(ID_PLAY_STOP));  // Stop
  EXPECT_FALSE(g_playback_running);
  ASSERT_TRUE(v->OnCmdMsg(ID_PLAY_REWIND));  // Rewind: stop, close, charts cleared
  EXPECT_FALSE(g_playback_state & PLAYBACK_INITIALISED);
  {
    kv_lock guard(g_chart_lock);
    EXPECT_EQ(c->header.bar_count, 0);
  }
  // The playback globals are reset so later tests do not see a stopped but configured playback.
  g_playback_state = 0;
  g_playback = {};
}

TEST_F(ChartToolsTest, PositionEntriesSetThePositionAndBadPricesStoreNothing) {
  mqt* r = create_multiquote_struct("ENTRY");
  ASSERT_TRUE(r);
  struct {
    const char* text;
    double quantity, price;
  } cases[] = {
      {"=100", 100, 0}, {"=-200@12.5", -200, 12.5}, {"=", 0, 0},       {"=abc@3", 0, 3},
      {"=7@nan", 0, 3}, {"=7@inf", 0, 3},           {"=8@-INF", 0, 3},
  };
  // The cases run in turn on one record, so each expectation builds on the one before. A bare "="
  // zeroes both fields. "abc" gives quantity 0 while the price after "@" still counts. A NaN or
  // infinite price then stores nothing at all, which leaves the 0 and 3 from the "=abc@3" case,
  // and the quantity 7 is never kept.
  for (const auto& c : cases) {
    parse_qty_at_price(r, c.text);
    EXPECT_EQ(r->account_positions[0].quantity, c.quantity) << c.text;
    EXPECT_EQ(r->account_positions[0].avg_price, c.price) << c.text;
  }
  // The test only needs this call to return.
  parse_qty_at_price(nullptr, "=5@1");  // no record: nothing to store
  delete_multiquote(r);
}

TEST_F(ChartToolsTest, TypedPositionEntryIsNeverLoadedAsASymbol) {
  CKvChartView* v = open("TEST", TU_DAILY, wave_bars(60));
  ASSERT_TRUE(v);
  chart_rec* c = v->GetDocument()->m_chart;
  ASSERT_TRUE(c->mqt);
  // Text starting with "=" is taken as a position entry: the symbol stays TEST, the typed buffer
  // is emptied, and the quantity and price land in the chart's quote record.
  type_symbol(v, "=300@21.25");
  EXPECT_STREQ(v->GetDocument()->m_chart->header.symbol, "TEST");
  EXPECT_TRUE(v->TypedText().isEmpty());
  kv_lock guard(g_chart_lock);
  EXPECT_EQ(c->mqt->account_positions[0].quantity, 300);
  EXPECT_EQ(c->mqt->account_positions[0].avg_price, 21.25);
}

TEST_F(ChartToolsTest, DrawingToolbarCombosKeepTheirValueWhenDismissed) {
  QToolBar bar;
  bar.addAction(QStringLiteral("colour"))->setData(1022u);
  bar.addAction(QStringLiteral("style"))->setData(uint(ID_LINE_STYLE_COMBO));
  g_annot_draw.color = 0x123456;  // not in the table
  g_annot_draw.style = 0;
  g_annot_draw.width = 1;
  // Actions whose data is 1022 or ID_LINE_STYLE_COMBO are where the colour and style combos go.
  CDrawToolBar* t = install_draw_toolbar(&bar);
  ASSERT_TRUE(t);
  // A colour missing from the table still selects entry 9, but only for display: the global stays
  // as it was.
  EXPECT_EQ(t->ColorCombo()->GetCurSel(), 9);
  EXPECT_EQ(t->StyleCombo()->GetCurSel(), 0);
  EXPECT_EQ(g_annot_draw.color, 0x123456u);  // shown, not changed

  g_annot_draw.color = 0x008000;
  bar.show();
  // Opening the list re-reads the current colour, so 0x008000, set after installation, selects
  // entry 2.
  t->ColorCombo()->showPopup();
  EXPECT_EQ(t->ColorCombo()->GetCurSel(), 2);  // the list opens on the current colour
  t->ColorCombo()->hidePopup();
  EXPECT_EQ(g_annot_draw.color, 0x008000u);  // dismissed: unchanged
  t->StyleCombo()->showPopup();
  t->StyleCombo()->hidePopup();
  EXPECT_EQ(g_annot_draw.style, 0);

  // A choice takes: colour 9 is red, style 5 widens a width of 1 to 2.
  emit t->ColorCombo()->activated(9);
  EXPECT_EQ(g_annot_draw.color, 0x0000FFu);
  emit t->StyleCombo()->activated(5);
  EXPECT_EQ(g_annot_draw.style, 5);
  EXPECT_EQ(g_annot_draw.width, 2);

  // A line drawn afterwards in a chart window takes the bar's colour,
  // style and width.
  CKvChartView* v = open("INTC", TU_DAILY, wave_bars(300));
  ASSERT_TRUE(v);
  CKvAnnotView* editor = chart_annot_editor(v->m_annot.get());
  ASSERT_TRUE(editor);
  // A synchronous repaint lays out the annotation editor, so its area is valid before the points
  // are taken from it.
  v->Invalidate(true);
  v->repaint();
  KvRect area = editor->area;
  ASSERT_GT(area.Width(), 100);
  ASSERT_TRUE(v->OnCmdMsg(ID_DRAW_FINITE));  // Draw/2 Point Finite Line
  // The two points sit at a quarter and a half of the width, and at a third and two thirds of the
  // height, inside the drawing area.
  int x1 = area.left + area.Width() / 4, y1 = area.top + area.Height() / 3;
  int x2 = area.left + area.Width() / 2, y2 = area.top + area.Height() * 2 / 3;
  auto mouse = [v](QEvent::Type type, int x, int y) {
    QPointF p(x, y);
    // A move reports no button. A press and the moves during it hold the left button. A release
    // holds none.
    Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, p, v->mapToGlobal(p), b, held, Qt::NoModifier);
    QCoreApplication::sendEvent(v, &e);
  };
  mouse(QEvent::MouseMove, x1, y1);
  mouse(QEvent::MouseButtonPress, x1, y1);
  mouse(QEvent::MouseMove, x2, y2);
  mouse(QEvent::MouseButtonRelease, x2, y2);
  ASSERT_TRUE(v->OnCmdMsg(ID_DRAW_NONE));  // Draw/None keeps the line
  {
    kv_lock guard(g_chart_lock);
    chart_rec* c = v->GetDocument()->m_chart;
    ASSERT_EQ(c->header.ext_count, 1);
    line_record l;
    line_record_decode(c->extensions->block, &l);
    EXPECT_EQ(l.color, 0x0000FFu);
    EXPECT_EQ(l.style, 5);
    EXPECT_EQ(l.width, 2);
  }
  // The drawing globals are set back to known values for later tests.
  g_annot_draw = {0, 255, 0, 0, 0, 0};
}

}  // namespace
