// A price chart laid out by a real pane container into an offscreen image,
// with the line editor and the alert overlay attached as a chart view
// attaches them, and the desktop services recorded.
#pragma once

// The chart fixture names a variable "slots", which Qt's headers define away.
#include "platform/testing/fixture.h"
#include "settings/settings.h"
#include "settings/testing/settings_saver.h"
#include "data/axis_scale.h"
#include "data/chartsettings.h"
#include "studies/tests/study_fixture.h"
#include "qtplatform/canvas.h"
#include "qtplatform/color.h"
#include "qtplatform/test_harness.h"
#include "chart/alertoverlay.h"
#include "chart/annotview.h"
#include "chart/basicchart.h"
#include "chart/chartui.h"
#include "chart/pane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Keeps the notices and pointer moves that the chart UI services report, in function-local
// statics, because the plain function pointers given to chart_ui_install cannot reach a fixture
// object. The statics outlive each test, so SetUp clears them.
struct recorded_ui {
  static std::vector<std::string>& notices() {
    static std::vector<std::string> v;
    return v;
  }
  static std::vector<int>& moves() {
    static std::vector<int> v;
    return v;
  }
  static void notice(const char* t) { notices().push_back(t); }
  static void move(int dy) { moves().push_back(dy); }
};

class ChartViewOwner : public KvCanvasView {
 public:
  void OnDraw(KvDC&) override {}
};

class ChartFixture : public TempRootTest {
 protected:
  static constexpr COLORREF BG = 0xFFFFFF;
  // The editors made by the tests draw their bitmaps when constructed.
  ChartFixture() { kv_test_app(); }
  void SetUp() override {
    TempRootTest::SetUp();
    kv_test_app();
    recorded_ui::notices().clear();
    recorded_ui::moves().clear();
    // Installed before any pane or editor draws, so every notice is recorded. The previous
    // services are kept for TearDown to restore.
    saved_ui = chart_ui_install({recorded_ui::notice, recorded_ui::move});
    owner = std::make_unique<ChartViewOwner>();
    default_chart_settings(&s, 20261210);
    s.window_kind = WINDOW_KIND_CHART;
    s.candle_size = 1;  // pitch 7, centre 3
    s.bg_color = BG, s.up_color = 0x00C000, s.down_color = 0xC00000, s.wick_color = 0x808000;
    s.outline_color = 0;
    s.flags &= ~(CS_FLAG_TIME_COLOURS | CS_FLAG_HIDE_LABELS);
    s.display_flags = 0;
    s.percent = 0;
    // These are process-wide preferences that would otherwise carry over between tests.
    g_pref_flags = 0, g_pref_flags2 = 0, g_price_lab_left = 0, g_show_gridlines = 0;
    image = QImage(600, 400, QImage::Format_RGB32);
    image.fill(Qt::black);
    // The pane keeps the addresses of chart_ptr and its overlay list, so pointing chart_ptr at
    // another record changes what the next paint draws.
    pane.SetChartData(&chart_ptr, &n_overlays, overlay_list);
    pane.AttachWindow(&s, &view_flags, owner.get());
    // The bars must exist before show(), because show() reads bar_count for the scroll range.
    for (int i = 0; i < 60; i++)
      chart.add(20 + i * 0.5f, 22 + i * 0.5f, 18 + i * 0.5f, 21 + i * 0.5f, 1000);
    show({CONTENT_PRICE});
  }
  void TearDown() override {
    chart_ui_install(saved_ui);
    free(chart.rec.axis_marks);
    chart.rec.axis_marks = nullptr;
    free_linked_blocks(chart.rec.extensions);
    chart.rec.extensions = nullptr;
    owner.reset();
    TempRootTest::TearDown();
  }
  // Fills pane slots in order from the given contents, where a zero content leaves its slot
  // hidden, and clears the rest of the four. It then scrolls so that every bar is on one page:
  // with 60 bars, max is 59, page is 60 and pos is 0.
  void show(std::initializer_list<int> contents) {
    int k = 0;
    for (int c : contents) {
      s.pane_shown[k] = c != 0;
      s.pane_content[k] = c;
      k++;
    }
    for (; k < 4; k++) s.pane_shown[k] = 0, s.pane_content[k] = 0;
    KvScrollInfo si;
    si.min = 0, si.max = chart_ptr->header.bar_count - 1, si.page = chart_ptr->header.bar_count;
    si.pos = 0;
    owner->SetScrollInfo(si, false);
  }
  // The panes as the view paints them.
  void paint_panes() {
    KvDC dc(&image);
    // The rects, then the layouts, then the drawing: each step uses what the one before it
    // computed.
    pane.CalcPaneRects(KvRect(0, 0, image.width(), image.height()), 1, 0);
    pane.CalcLayouts(&dc);
    pane.Draw(&dc);
  }
  CBasicChart& p(int slot = 0) { return pane.panes[slot]; }
  COLORREF px(int x, int y) const { return kv_colorref_from_rgb(image.pixel(x, y)); }
  // Gives the bar's centre column. With the fixture's pitch of 7 and centre of 3, bar 10 with
  // m_nFirst 0 lands at data_rect.left + 73.
  int x_of(int bar) const {
    const CBasicChart& b = pane.panes[0];
    return b.data_rect.left + (bar - s.m_nFirst) * candle_pitch(b.candle_def) +
           candle_centre(b.candle_def);
  }
  // Only meaningful after paint_panes has laid out slot 0.
  int y_of(double price) { return p().PriceRow(price); }

  SettingsSaver settings_saver;
  chart_ui_services saved_ui{};
  ChartSettings s{};
  std::unique_ptr<ChartViewOwner> owner;
  test_chart chart{120, TU_DAILY};
  // Initialised from chart, so it must stay declared after chart.
  chart_rec* chart_ptr = chart.chart();
  int n_overlays = 0;
  chart_rec* overlay_list[24] = {};
  uint32_t view_flags = 0;
  CPane pane;
  QImage image;
};
