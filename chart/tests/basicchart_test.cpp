// The chart pane's layout, visible bars and frame drawing.
// The chart fixture names a variable "slots", which Qt's headers define away.
#include "chart/basicchart.h"

#include "platform/testing/fixture.h"
#include "settings/settings.h"
#include "data/axis_scale.h"
#include "data/chartsettings.h"
#include "studies/tests/study_fixture.h"
#include "qtplatform/canvas.h"
#include "qtplatform/test_harness.h"
#include "chart/chart_hooks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A view that draws nothing; it serves as the pane's owner, whose scroll information the tests set
// before CalcHeaders and read back afterwards.
class Owner : public KvCanvasView {
 public:
  void OnDraw(KvDC&) override {}
};

class Pane : public TempRootTest {
 protected:
  // Each test draws on a white 400x300 image with no preference flags, prices on the right and
  // gridlines on. The three globals are saved first so TearDown can put back whatever the previous
  // state was.
  void SetUp() override {
    TempRootTest::SetUp();
    kv_test_app();
    owner_view = std::make_unique<Owner>();
    default_chart_settings(&settings, 20261210);
    settings.window_kind = WINDOW_KIND_CHART;
    settings.candle_size = 1;  // pitch 7
    saved_flags = g_pref_flags;
    saved_left = g_price_lab_left;
    saved_grid = g_show_gridlines;
    g_pref_flags = 0;
    g_price_lab_left = 0;
    g_show_gridlines = 1;
    image = QImage(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    dc = std::make_unique<KvDC>(&image);
  }
  void TearDown() override {
    g_pref_flags = saved_flags;
    g_price_lab_left = saved_left;
    g_show_gridlines = saved_grid;
    dc.reset();
    owner_view.reset();
    TempRootTest::TearDown();
  }
  // Passes the fixture's device context, settings, owner, chart pointer and overlay count to Init.
  // The tests use mode 1 for a single label column on the price side and mode 2 for columns on
  // both sides.
  void init(CBasicChart& p, const KvRect& r, int header, int time_axis, int mode) {
    p.Init(header, time_axis, r, dc.get(), &settings, owner_view.get(), &chart_ptr, &overlays,
           nullptr, mode, 0);
  }

  ChartSettings settings;
  std::unique_ptr<Owner> owner_view;
  test_chart chart{2000, 1};
  // Declared after chart, so the member initialiser calls chart.chart() on an already constructed
  // chart. Moving this member above chart would read an unconstructed object.
  chart_rec* chart_ptr = chart.chart();
  int overlays = 0;
  QImage image;
  std::unique_ptr<KvDC> dc;
  uint32_t saved_flags;
  int32_t saved_left, saved_grid;
};

TEST(PaneGeometry, CandleWordsAndDensity) {
  EXPECT_EQ(candle_def_for_size(0, 0), 0x04100003u);
  EXPECT_EQ(candle_def_for_size(2, 0), 0x0470820Fu);
  EXPECT_EQ(candle_def_for_size(4, 0), 0x0CE0C31Du);
  EXPECT_EQ(candle_def_for_size(9, 0), 0x04304107u);
  // No usable pitch: the medium bars.
  EXPECT_EQ(candle_def_for_size(5, 0), 0x04304107u);
  EXPECT_EQ(candle_def_for_size(3, 0), 0x04304107u);
  // Size 3 takes the custom word given as the second argument only if its pitch is usable. A
  // pitch-2 word falls back to the medium word; a pitch-3 word comes back unchanged.
  EXPECT_EQ(candle_def_for_size(3, make_candle_def(2, 1, 1, 1, 1)), 0x04304107u);
  EXPECT_EQ(candle_def_for_size(3, make_candle_def(3, 1, 1, 1, 1)), make_candle_def(3, 1, 1, 1, 1));
  // Each pair is {pitch, density}, chosen on the boundaries. Density steps from 0 to 1 between
  // pitches 6 and 7, and from 1 to 2 between 14 and 15.
  const int pitches[][2] = {{3, 0}, {6, 0}, {7, 1}, {14, 1}, {15, 2}, {29, 2}};
  for (auto& p : pitches) EXPECT_EQ(density_for_pitch(p[0]), p[1]) << p[0];
  EXPECT_EQ(day_period_color(13 * 3600 + 30 * 60), 0x6CF1F9);  // 13:25-13:35 before 11:15-14:15
  // 16:01 and 09:00 lie in no period, which gives -1.
  EXPECT_EQ(day_period_color(16 * 3600 + 60), -1);
  EXPECT_EQ(day_period_color(9 * 3600), -1);
}

TEST_F(Pane, VisibleBarsFollowTheScrollInformation) {
  for (int i = 0; i < 100; i++) chart.add(10, 11, 9, 10, 100, 36000 + 60 * i);
  // Worked case: 357 pixels hold 50 bars at pitch 7. With page 60 at pos 40 the window would run
  // past bar 99, so the pane shows bars 50..99 and writes page 50 back to the owner's scroll
  // information.
  struct Case {
    int width, max, page, pos;
    int first, last, num, page_after;
  } cases[] = {
      {13, 99, 60, 0, -1, -1, 0, 60},       // narrower than two pitches: nothing
      {357, 99, 60, 40, 50, 99, 50, 50},    // end of range: the newest bars, page shrunk
      {357, 99, 50, 10, 10, 59, 50, 50},    // inside the range
      {1000, 99, 100, 0, 0, 99, 100, 100},  // all bars fit
  };
  for (const Case& c : cases) {
    KvScrollInfo si;
    si.min = 0, si.max = c.max, si.page = c.page, si.pos = c.pos;
    owner_view->SetScrollInfo(si, false);
    CBasicChart p;
    init(p, KvRect(0, 0, c.width, 200), 0, 1, 0);
    p.CalcHeaders();
    EXPECT_EQ(settings.m_nFirst, c.first) << c.width << "/" << c.pos;
    EXPECT_EQ(settings.m_nLast, c.last) << c.width << "/" << c.pos;
    EXPECT_EQ(settings.m_nNum, c.num) << c.width << "/" << c.pos;
    EXPECT_EQ(owner_view->GetScrollInfo().page, c.page_after) << c.width;
  }
  EXPECT_EQ(chart.rec.axis_density, 1);  // pitch 7
  // The layout allocated the axis marks; the test chart does not own them, so the test frees them
  // and clears the pointer.
  free(chart.rec.axis_marks);
  chart.rec.axis_marks = nullptr;
}

TEST_F(Pane, StripsOfANarrowPaneAndLabelColumns) {
  chart.add(10, 11, 9, 10);
  settings.display_flags = CS_SHOW_GRTRADE | CS_SHOW_BIDASK;
  {
    CBasicChart p;
    init(p, KvRect(0, 0, 45, 100), 0, 0, 0);
    p.CalcHeaders();
    // A pane 45 pixels wide, the trade strip's own width at 100 pixels, gets neither strip.
    EXPECT_TRUE(p.grtrade_rect.IsRectNull());
    EXPECT_TRUE(p.bidask_rect.IsRectNull());
  }
  {
    CBasicChart p;
    init(p, KvRect(0, 0, 100, 100), 0, 0, 0);
    p.CalcHeaders();
    // Worked case at width 100: the trade strip takes the rightmost 45 pixels, the bid/ask band
    // the 5 to its left, and the data area ends where the band starts.
    EXPECT_EQ(p.grtrade_rect, KvRect(55, 0, 100, 100));
    EXPECT_EQ(p.bidask_rect, KvRect(50, 0, 55, 100));
    EXPECT_EQ(p.data_rect.right, 50);
  }
  settings.display_flags = 0;
  CBasicChart p;
  init(p, KvRect(0, 0, 300, 100), 0, 0, 1);  // one column, prices on the right
  p.CalcHeaders();
  EXPECT_TRUE(p.label_rect[0].IsRectNull());
  EXPECT_EQ(p.label_rect[1].right, 300);
  // Right column, from the data area outwards: a 10-pixel tick strip, then the labels up to the
  // pane's right edge.
  EXPECT_EQ(p.label_tick_rect[1].right, p.label_rect[1].left);
  EXPECT_EQ(p.label_tick_rect[1].Width(), 10);
  EXPECT_EQ(p.data_rect.right, p.label_tick_rect[1].left);
}

TEST_F(Pane, DistributionRowsAndVolumeAxis) {
  settings.window_kind = WINDOW_KIND_PVD;
  static pvd_record rec;
  memset(&rec, 0, sizeof rec);
  for (int i = 0; i < PVD_ROWS; i++) rec.volume[i] = 10 + i;
  CBasicChart p;
  p.Init(0, 0, KvRect(0, 0, 200, 100), dc.get(), &settings, owner_view.get(), nullptr, nullptr,
         nullptr, 0, 0, nullptr, &rec);
  p.CalcHeaders();
  p.CalcPVDLayout();
  EXPECT_EQ(g_pvd.row_count, 251);
  EXPECT_EQ(candle_pitch(g_pvd.row_def), 0);
  // Among the first 40 rows, exactly every 16th row has flag bit 2 set.
  for (int i = 0; i < 40; i++) EXPECT_EQ((g_pvd.rows[i].flags & 2) != 0, i % 16 == 0) << i;

  // A data area narrower than one label still gets one volume label.
  {
    CBasicChart narrow;
    narrow.Init(0, 0, KvRect(0, 0, 3, 100), dc.get(), &settings, owner_view.get(), nullptr, nullptr,
                nullptr, 0, 0, nullptr, &rec);
    narrow.CalcHeaders();
    narrow.CalcPVDLayout();
    EXPECT_EQ(g_pvd.axis_count, 1);
  }

  memset(&rec, 0, sizeof rec);
  rec.volume[3] = 950;
  p.CalcPVDLayout();
  // Repeats the layout's label count: 200 pixels divided by the width of a five-character sample,
  // clamped to 1..100. With a peak of 950 the first axis label is expected at 1000 / labels; if 8
  // labels fit, that is 125.
  int labels = std::clamp(200 / dc->GetTextExtent("x100x").cx, 1, 100);
  EXPECT_EQ(g_pvd.axis[0].volume, 1000 / labels);
  EXPECT_GE(g_pvd.axis_count, 1);
  EXPECT_LE(g_pvd.axis_count, labels);
}

TEST_F(Pane, PercentBaseFollowsTheBaseMode) {
  // Three days of four bars; opens 100 + i, closes 200 + i.
  for (int i = 0; i < 12; i++) {
    chart_bar& b =
        chart.add(100 + i, 300, 50, 200 + i, 10, 86400 * (20000 + i / 4) + 36000 + 60 * (i % 4));
    b.flags = BAR_VOLUME_VALID;
  }
  KvScrollInfo si;
  si.max = 11, si.page = 5, si.pos = 7;
  owner_view->SetScrollInfo(si, false);
  settings.percent = 1;
  // The stored time is one second before bar 5, so "first bar after the stored time" selects bar
  // 5, whose open is 105.
  settings.percent_base_time = chart.storage[5].time - 1;
  struct Case {
    int mode, use_days, days;
    float base;
  } cases[] = {
      {0, 0, 0, 100},  // bar 0's open
      {1, 0, 0, 107},  // first visible bar
      {2, 0, 0, 207},  // close before the last day
      {3, 0, 0, 108},  // the last day's first bar
      {5, 1, 2, 104},  // two trading days back
      {5, 0, 0, 105},  // first bar after the stored time
  };
  for (const Case& c : cases) {
    // The base mode lives in display_flags above CS_PERCENT_BASE_SHIFT. Traced: bar 7 is the first
    // visible bar (open 107), bar 8 opens the last day (108), and bar 7's close 207 is the last
    // close before that day.
    settings.display_flags = (uint32_t)c.mode << CS_PERCENT_BASE_SHIFT;
    settings.use_days_back = (int16_t)c.use_days;
    settings.days_back = (int16_t)c.days;
    CBasicChart p;
    // 42 pixels hold six bars at pitch 7. With the scroll position at 7, the first visible bar is
    // 7, which the assertion confirms before the base is read.
    init(p, KvRect(0, 0, 42, 200), 0, 0, 0);
    p.CalcHeaders();
    ASSERT_EQ(settings.m_nFirst, 7);
    // Clears the record's price scale so that no scale left from the previous case is present when
    // CalcVerticalScale runs.
    memset(&chart.rec.price_scale, 0, sizeof chart.rec.price_scale);
    EXPECT_EQ(p.CalcVerticalScale(CONTENT_PRICE, 1), 1) << c.mode;
    EXPECT_EQ(chart.rec.percent_base, c.base) << c.mode << "/" << c.use_days;
  }
}

// The colour of a pixel.
COLORREF px(const QImage& img, int x, int y) {
  return kv_colorref_from_rgb(img.pixel(x, y));
}

// Installed as the bar-event hook: it reports one event on bar 2 and none on any other bar, so
// only bar 2 gets an event mark.
int events_on_bar(chart_rec*, int index) {
  return index == 2 ? 1 : 0;
}

TEST_F(Pane, FrameDrawsTicksGridStripColoursLabelsAndEvents) {
  // Minute bars from 13:28; bars 0-6 lie in the 13:25-13:35 period, bar
  // 9 at 16:37 in none.
  const int times[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 189};
  for (int i = 0; i < 10; i++)
    chart.add(10, 11, 9, 10, 100, 86400 * 20000 + 13 * 3600 + 28 * 60 + 60 * times[i]);
  chart.rec.axis_marks =
      static_cast<time_axis_mark*>(calloc(chart.storage.size(), sizeof(time_axis_mark)));
  for (int i = 0; i < 5; i++) chart.rec.axis_marks[i].level = (uint8_t)i;
  strcpy(chart.rec.axis_marks[4].label, "13:32");
  chart.rec.axis_density = 1;
  settings.axis_color = 0x0000FF;
  settings.grid_color = 0x00AA00;
  settings.text_color = 0x800000;
  settings.events_bg_color = 0xEEEEEE;
  settings.event_mark_color = 0x00CCCC;
  settings.flags = CS_FLAG_TIME_COLOURS;
  settings.display_flags = CS_SHOW_EVENTS;
  g_pref_flags = PREF_SYMBOL_DATE_HEADER;
  g_price_lab_left = 1;

  CBasicChart p;
  init(p, KvRect(0, 0, 400, 300), 1, 1, 2);
  g_chart_hooks.count_bar_events = events_on_bar;
  // Clears the hook on every exit from the test, including a failed ASSERT, so later tests do not
  // see it.
  struct Unhook {
    ~Unhook() { g_chart_hooks.count_bar_events = nullptr; }
  } unhook;
  p.CalcHeaders();
  // Set after CalcHeaders; its distinctive colour lets the scan below pick out label text by
  // pixel.
  p.left_attr = 0x400040;
  ASSERT_EQ(settings.m_nNum, 10);
  axis_scale list{};
  list.label_count = 4;
  const struct {
    int off;
    const char* text;
  } labels[] = {{40, "12.50"}, {80, "13.00"}, {120, "12.25"}, {p.data_rect.Height() + 30, "99.00"}};
  for (int i = 0; i < 4; i++) {
    list.labels[i].offset = (int16_t)labels[i].off;
    strcpy(list.labels[i].text, labels[i].text);
  }
  p.DrawFrame(CONTENT_PRICE, &list, nullptr);

  const KvRect& d = p.data_rect;
  const KvRect& tick = p.time_tick_rect;
  const int pitch = 7;
  // Time ticks: 4, 6, 8, 10 pixels for levels 1-4, black on a coloured strip.
  for (int k = 0; k < 5; k++) {
    // The centre column of bar k. Worked: bar 0 lands at left + 7 - 3 - 1 = left + 3.
    int x = d.left + pitch * (k + 1) - pitch / 2 - 1;
    // Level k gives a tick of 2 + 2k pixels (4 for level 1, 10 for level 4); level 0 draws none.
    // Below each tick the strip's period colour shows.
    int len = k ? 2 + 2 * k : 0;
    for (int y = tick.top + 1; y < tick.top + len; y++)
      EXPECT_EQ(px(image, x, y), 0u) << k << "," << y;
    if (len < tick.Height()) {
      EXPECT_EQ(px(image, x, tick.top + std::max(len, 1)), 0x6CF1F9u) << k;
    }
  }
  // The strip: 13:30 coloured 0x6CF1F9, 16:37 not coloured; base line in the axis colour.
  EXPECT_EQ(px(image, d.left + 1, tick.top + 5), 0x6CF1F9u);
  // Bar 9, at 16:37, lies in no period, so its part of the strip stays white.
  EXPECT_EQ(px(image, d.left + pitch * 9 + 1, tick.top + 5), 0xFFFFFFu);
  EXPECT_EQ(px(image, d.left + 1, tick.top), 0x0000FFu);
  // Grid dots by label text: ".50" every 10, ".00" every 5, other decimals every 25.
  auto dots = [&](int off) {
    std::string s;
    for (int x = d.right - 27; x < d.right; x++)
      s += px(image, x, d.bottom - off) == 0x00AA00 ? '#' : '.';
    return s;
  };
  {
    std::string s = dots(40);
    EXPECT_EQ(s[25], '#');
    EXPECT_EQ(s[15], '#');
    EXPECT_EQ(s[5], '#');
    EXPECT_EQ(s[20], '.');
    s = dots(80);
    EXPECT_EQ(s[25], '#');
    EXPECT_EQ(s[20], '#');
    EXPECT_EQ(s[15], '#');
    EXPECT_EQ(s[22], '.');
    s = dots(120);
    EXPECT_EQ(s[25], '#');
    EXPECT_EQ(s[0], '#');
    EXPECT_EQ(s[15], '.');
  }
  // Label ticks on both columns in the axis colour, 5 pixels long.
  const KvRect& lt = p.label_tick_rect[0];
  // Left column: a 5-pixel tick ends at the column's right edge, and the sixth pixel to the left
  // stays white.
  EXPECT_EQ(px(image, lt.right - 1, lt.bottom - 40), 0x0000FFu);
  EXPECT_EQ(px(image, lt.right - 5, lt.bottom - 40), 0x0000FFu);
  EXPECT_EQ(px(image, lt.right - 6, lt.bottom - 40), 0xFFFFFFu);
  const KvRect& rt = p.label_tick_rect[1];
  // Right column: the tick starts at the column's left edge and covers 5 pixels.
  EXPECT_EQ(px(image, rt.left + 4, rt.bottom - 80), 0x0000FFu);
  EXPECT_EQ(px(image, rt.left + 5, rt.bottom - 80), 0xFFFFFFu);
  // A label past the column's top is drawn at the top; nothing outside the
  // columns (the right one mirrors the left list).
  const KvRect& col = p.label_rect[0];
  const KvRect& col2 = p.label_rect[1];
  int th = 0;
  bool top_text = false, outside = false;
  for (int y = 0; y < image.height(); y++)
    for (int x = 0; x < image.width(); x++) {
      if (px(image, x, y) != 0x400040) continue;
      if (!col.PtInRect(x, y) && !col2.PtInRect(x, y)) outside = true;
      // Text in the column's first 13 rows can only come from the 99.00 label, which is clamped to
      // the top.
      if (y < col.top + 13) top_text = true;
      th++;
    }
  EXPECT_TRUE(top_text);
  EXPECT_FALSE(outside);
  EXPECT_GT(th, 0);
  // Title text in the title strip.
  bool title = false;
  for (int x = 0; x < 400; x++)
    for (int y = p.title_rect.top; y < p.title_rect.bottom; y++)
      title |= px(image, x, y) == 0x800000;
  EXPECT_TRUE(title);
  // Events: frame, background and the mark of bar 2.
  const KvRect& ev = p.events_rect;
  EXPECT_EQ(px(image, ev.left, ev.bottom - 2), 0x0000FFu);
  EXPECT_EQ(px(image, ev.left + 2, ev.top), 0x0000FFu);
  EXPECT_EQ(px(image, ev.left + 2, ev.top + 3), 0xEEEEEEu);
  // The mark for bar 2, the only bar the hook reports, begins 2 pixels into its 7-pixel column.
  EXPECT_EQ(px(image, ev.left + pitch * 2 + 2, ev.top + 3), 0x00CCCCu);
  free(chart.rec.axis_marks);
  chart.rec.axis_marks = nullptr;
}

TEST_F(Pane, PrintingLengthensTheTimeTicks) {
  for (int i = 0; i < 5; i++) chart.add(10, 11, 9, 10, 100, 86400 * 20000 + 12 * 3600 + 60 * i);
  chart.rec.axis_marks =
      static_cast<time_axis_mark*>(calloc(chart.storage.size(), sizeof(time_axis_mark)));
  for (int i = 0; i < 5; i++) chart.rec.axis_marks[i].level = (uint8_t)i;
  chart.rec.axis_density = 1;
  settings.axis_color = 0x0000FF;
  uint32_t view_flags = 0x08;
  CBasicChart p;
  init(p, KvRect(0, 0, 200, 200), 0, 1, 0);
  // Must be set before CalcHeaders, since the strip height checked below is computed there. With
  // flag 0x08 the strip is 25 pixels tall.
  p.view_flags = &view_flags;
  p.CalcHeaders();
  EXPECT_EQ(p.time_tick_rect.Height(), 25);
  p.DrawFrame(CONTENT_PRICE, nullptr, nullptr);
  // Level k ticks run 5 + 5k pixels: level 1 is 10 pixels, and level 4 is 25, the full strip.
  const int lengths[] = {0, 10, 15, 20, 25};
  for (int k = 1; k < 5; k++) {
    // The same bar-centre formula as the frame test, with pitch 7: left + 7(k + 1) - 4.
    int x = p.data_rect.left + 7 * (k + 1) - 3 - 1;
    EXPECT_EQ(px(image, x, p.time_tick_rect.top + lengths[k] - 1), 0x0000FFu) << k;
    if (lengths[k] < 25) {
      EXPECT_EQ(px(image, x, p.time_tick_rect.top + lengths[k]), 0xFFFFFFu) << k;
    }
  }
  free(chart.rec.axis_marks);
  chart.rec.axis_marks = nullptr;
}

TEST_F(Pane, TitleOfOneMinuteDayAndDailyUnit) {
  for (int i = 0; i < 3; i++)
    chart.add(10, 11, 9, 10, 100, 86400 * 20000 + 9 * 3600 + 1800 + 60 * i);
  CBasicChart p;
  init(p, KvRect(0, 0, 300, 100), 1, 0, 0);
  p.CalcHeaders();
  std::string t = p.TimeSpanText();
  EXPECT_EQ(t.substr(0, 5), "1 Min");
  EXPECT_NE(t.find("-09:30 to 09:32"), std::string::npos) << t;
  // No new layout runs here; the text changes anyway, because TimeSpanText reads the time unit at
  // the moment it is called.
  chart.rec.header.time_unit = TU_DAILY;
  EXPECT_EQ(std::string(p.TimeSpanText()).substr(0, 5), "Daily");
}

}  // namespace
