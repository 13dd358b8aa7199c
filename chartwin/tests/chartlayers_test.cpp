// The annotation editor and alert overlay inside a real chart window: the
// view's mouse draws a line that is stored with the chart and painted, and
// the alert buttons and a press in the chart set an alert.
#include "platform/locks.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chart_flags.h"
#include "data/chartsettings.h"
#include "data/drawdefs.h"
#include "quotes/alerts.h"
#include "qtplatform/frames.h"
#include "qtplatform/test_harness.h"
#include "res/commands.h"
#include "chart/alertoverlay.h"
#include "chart/annotview.h"
#include "chart/basicchart.h"
#include "chart/chartui.h"
#include "chart/linegeom.h"
#include "chart/pane.h"
#include "winbase/appservices.h"
#include "chartwin/annotlayers.h"
#include "chartwin/chartdoc.h"
#include "chartwin/chartview.h"
#include "shell/app.h"
#include "shell/testing/chartwin_fixture.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <gtest/gtest.h>

#include <vector>

namespace {

class ChartLayersTest : public ChartWinTest {
 protected:
  void SetUp() override {
    ChartWinTest::SetUp();
    // Lines are numbered from 1 in a started program; a line an earlier
    // test drew took a number of the same count.
    ResetLineSeq();
  }
  CKvChartView* open_intc() { return view_of(open_daily_chart("INTC", 300)); }
  // INTC's window with its line editor laid out by a paint, and the area
  // the editor draws in.
  struct line_editor {
    CKvChartView* v = nullptr;
    CKvAnnotView* editor = nullptr;
    KvRect area;
  };
  void open_line_editor(line_editor* e) {
    e->v = open_intc();
    ASSERT_TRUE(e->v);
    e->editor = chart_annot_editor(e->v->m_annot.get());
    ASSERT_TRUE(e->editor);
    paint(e->v);
    e->area = e->editor->area;
  }
};

TEST_F(ChartLayersTest, MouseDrawsAStoredLineThatThePaintShowsAndDeleteRemovesIt) {
  line_editor e;
  ASSERT_NO_FATAL_FAILURE(open_line_editor(&e));
  auto [v, editor, area] = e;
  CKvChartDoc* doc = v->GetDocument();
  ASSERT_TRUE(doc->m_chart);
  ASSERT_GT(area.Width(), 100);
  QImage before = v->backing().copy();
  g_annot_draw = {0, 0x0000FF, 0, 0, 0};
  ASSERT_TRUE(v->OnCmdMsg(ID_DRAW_FINITE));  // Draw/2 Point Finite Line
  int x1 = area.left + area.Width() / 4, y1 = area.top + area.Height() / 3;
  int x2 = area.left + area.Width() / 2, y2 = area.top + area.Height() * 2 / 3;
  mouse(v, QEvent::MouseMove, x1, y1);
  mouse(v, QEvent::MouseButtonPress, x1, y1);
  mouse(v, QEvent::MouseMove, x2, y2);
  EXPECT_TRUE(v->m_annot->Busy());
  // The rubber band follows the pointer: the move reached the editor.
  EXPECT_EQ(editor->Slot(0).x2, x2);
  EXPECT_EQ(editor->Slot(0).y2, y2);
  mouse(v, QEvent::MouseButtonRelease, x2, y2);
  EXPECT_FALSE(v->m_annot->Busy());
  ASSERT_TRUE(v->OnCmdMsg(ID_DRAW_NONE));  // Draw/None keeps the line just drawn
  EXPECT_FALSE(g_annot_draw.flags & ANNOT_DRAWING_ON);
  {
    kv_lock guard(g_chart_lock);
    ASSERT_EQ(doc->m_chart->header.ext_count, 1);
    line_record l;
    line_record_decode(doc->m_chart->extensions->block, &l);
    EXPECT_EQ(l.type, ANNOT_FINITE);
    EXPECT_EQ(l.seq, 1u);
    EXPECT_LT(l.time1, l.time2);
    EXPECT_GT(l.price1, l.price2);  // drawn downwards on screen: falling
    EXPECT_EQ(l.color, 0x0000FFu);
  }
  paint(v);
  int red = 0;  // the stored line is painted in its colour near its middle
  for (int dy = -2; dy <= 2; dy++)
    for (int dx = -2; dx <= 2; dx++)
      red += (v->backing().pixel((x1 + x2) / 2 + dx, (y1 + y2) / 2 + dy) & 0xFFFFFF) == 0xFF0000u;
  EXPECT_GT(red, 0);
  EXPECT_NE(v->backing(), before);
  // Select it through the view while drawing and delete it with the key.
  ASSERT_TRUE(v->OnCmdMsg(ID_DRAW_FINITE));
  int mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
  click(v, mx, my);
  ASSERT_GT(editor->SelectedLine(), 0);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QCoreApplication::sendEvent(v, &del);
  {
    kv_lock guard(g_chart_lock);
    EXPECT_EQ(doc->m_chart->header.ext_count, 0);
  }
  v->OnCmdMsg(ID_DRAW_NONE);
}

// A click elsewhere lets the line just drawn go, in the price pane or out of
// it (on the price labels): the window paints it again in its own colour, no
// longer in the colour of a selected line.
TEST_F(ChartLayersTest, ALineLetGoByAClickElsewhereIsPaintedInItsOwnColour) {
  line_editor e;
  ASSERT_NO_FATAL_FAILURE(open_line_editor(&e));
  auto [v, editor, area] = e;
  struct {
    const char* where;
    int x, y, row;
  } spots[] = {{"in the price pane", area.right - 10, area.top + 10, 3},
               {"on the price labels", area.right + 5, area.top + 10, 2}};
  for (const auto& c : spots) {
    g_annot_draw = {0, 0x0000FF, 0, 0, 0};
    ASSERT_TRUE(v->OnCmdMsg(ID_DRAW_FINITE));
    int x1 = area.left + area.Width() / 4, y1 = area.top + area.Height() / c.row;
    int x2 = area.left + area.Width() / 2, y2 = area.top + area.Height() * 2 / 3;
    mouse(v, QEvent::MouseMove, x1, y1);
    mouse(v, QEvent::MouseButtonPress, x1, y1);
    mouse(v, QEvent::MouseMove, x2, y2);
    mouse(v, QEvent::MouseButtonRelease, x2, y2);
    ASSERT_EQ(editor->SelectedLine(), 0) << c.where;
    paint(v);
    QCoreApplication::processEvents();
    auto red_near_middle = [&] {
      int red = 0;
      for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++)
          red += (v->backing().pixel((x1 + x2) / 2 + dx, (y1 + y2) / 2 + dy) & 0xFFFFFF) ==
                 0xFF0000u;
      return red > 0;
    };
    EXPECT_FALSE(red_near_middle()) << c.where;  // selected: in the selection's colour
    click(v, c.x, c.y);
    EXPECT_EQ(editor->SelectedLine(), -1) << c.where;
    EXPECT_TRUE(kv_wait_until(red_near_middle, 3000)) << c.where;
  }
  v->OnCmdMsg(ID_DRAW_NONE);
}

// A line is still selected right after it is drawn; closing the window
// then (as File/Exit closes every window) keeps it in the price file.
TEST_F(ChartLayersTest, ALineStillSelectedWhenTheWindowClosesIsWrittenToThePriceFile) {
  line_editor e;
  ASSERT_NO_FATAL_FAILURE(open_line_editor(&e));
  auto [v, editor, area] = e;
  g_annot_draw = {0, 0x0000FF, 0, 0, 0};
  ASSERT_TRUE(v->OnCmdMsg(ID_DRAW_HORIZONTAL));
  int x = area.left + area.Width() / 2, y = area.top + area.Height() / 3;
  click(v, x, y);
  ASSERT_EQ(editor->SelectedLine(), 0);
  QPointer<CKvChartView> alive(v);
  v->GetParentFrame()->close();
  ASSERT_TRUE(kv_wait_until([&] { return alive.isNull(); }));
  // Drawing ends with the window it was chosen in.
  g_annot_draw.flags = 0;
  if (CKvAppServices* app = kv_app_services()) app->SetAppFlags(APP_CURSOR_MODE, false);
  chart_rec* back = read_chart_file_header(data_file("DATA/INTC.dyd").c_str(), 0);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->header.ext_count, 1);
  free_chart_data(back);
}

// A line just drawn, still selected, stays on its bars and prices while the
// bars under it change: switched to five minutes and back its ends are the
// bars it was drawn on, and Draw/None then keeps it there, not where its
// old pixels fall on the five-minute bars.
TEST_F(ChartLayersTest, ASelectedLineKeepsItsBarsAcrossATimeSpanSwitch) {
  write_price_file("IBM", 1, wave_bars(300));
  CKvChartDoc* doc = new_chart();
  ASSERT_TRUE(doc);
  CKvChartView* v = view_of(doc);
  v->Settings()->time_unit = 1;
  type_symbol(v, "IBM");
  ASSERT_TRUE(doc->m_chart);
  CKvAnnotView* editor = chart_annot_editor(v->m_annot.get());
  ASSERT_TRUE(editor);
  paint(v);
  KvRect area = editor->area;
  g_annot_draw = {0, 0x0000FF, 0, 0, 0};
  ASSERT_TRUE(v->OnCmdMsg(ID_DRAW_FINITE));
  drag(v, area.left + area.Width() / 4, area.top + area.Height() / 3, area.left + area.Width() / 2,
       area.top + area.Height() * 2 / 3);
  ASSERT_EQ(editor->SelectedLine(), 0);
  const line_record drawn = editor->WorkLine();
  const int x1 = editor->Slot(0).x1, x2 = editor->Slot(0).x2;

  ASSERT_TRUE(v->OnCmdMsg(ID_SPAN_5_MINUTES));
  paint(v);
  EXPECT_EQ(editor->WorkLine().time1, drawn.time1);
  EXPECT_EQ(editor->WorkLine().time2, drawn.time2);
  // On five-minute bars the same times lie closer together.
  EXPECT_LT(editor->Slot(0).x2 - editor->Slot(0).x1, x2 - x1);

  ASSERT_TRUE(v->OnCmdMsg(ID_SPAN_1_MINUTE));
  paint(v);
  EXPECT_EQ(editor->Slot(0).x1, x1);
  EXPECT_EQ(editor->Slot(0).x2, x2);
  ASSERT_TRUE(v->OnCmdMsg(ID_SPAN_5_MINUTES));
  paint(v);
  ASSERT_TRUE(v->OnCmdMsg(ID_DRAW_NONE));  // keeps the line as it stands
  kv_lock guard(g_chart_lock);
  ASSERT_TRUE(doc->m_chart);
  const chart_extension* e = first_chart_extension(doc->m_chart);
  ASSERT_TRUE(e);
  line_record kept;
  line_record_decode(e->block, &kept);
  EXPECT_EQ(kept.time1, drawn.time1);
  EXPECT_EQ(kept.time2, drawn.time2);
  EXPECT_NEAR(kept.price1, drawn.price1, 0.05);
  EXPECT_NEAR(kept.price2, drawn.price2, 0.05);
}

TEST_F(ChartLayersTest, DrawMenuCopiesTheSelectedLineInParallelAndErasesAllLines) {
  line_editor e;
  ASSERT_NO_FATAL_FAILURE(open_line_editor(&e));
  auto [v, editor, area] = e;
  CKvChartDoc* doc = v->GetDocument();
  ASSERT_GT(area.Height(), 100);
  KvCmdUI parallel;
  parallel.id = ID_DRAW_PARALLEL;
  ASSERT_TRUE(v->OnUpdateCmdUI(parallel));
  EXPECT_FALSE(parallel.enabled);   // nothing selected
  ASSERT_TRUE(v->OnCmdMsg(ID_DRAW_INFINITE));  // Draw/2 Point Infinite Line
  KvCmdUI kind;
  kind.id = ID_DRAW_INFINITE;
  v->OnUpdateCmdUI(kind);
  EXPECT_EQ(kind.check, 1);
  int x1 = area.left + area.Width() / 4, y1 = area.top + area.Height() / 4;
  int x2 = area.left + area.Width() / 2, y2 = area.top + area.Height() / 2;
  drag(v, x1, y1, x2, y2);
  v->OnUpdateCmdUI(parallel);
  EXPECT_TRUE(parallel.enabled);
  ASSERT_TRUE(v->OnCmdMsg(ID_DRAW_PARALLEL));
  EXPECT_TRUE(v->m_view_flags & VIEW_PARALLEL_MODE);
  v->OnUpdateCmdUI(parallel);
  EXPECT_EQ(parallel.check, 1);  // pending
  KvCmdUI erase;
  erase.id = ID_ERASE_ALL_LINES;
  v->OnUpdateCmdUI(erase);
  EXPECT_FALSE(erase.enabled);  // the line drawn is not stored yet
  // The press places the copy through its point; the drawn original is kept.
  int py = y1 + area.Height() / 4;
  mouse(v, QEvent::MouseButtonPress, x1, py);
  mouse(v, QEvent::MouseButtonRelease, x1, py);
  EXPECT_FALSE(v->m_view_flags & VIEW_PARALLEL_MODE);
  {
    kv_lock guard(g_chart_lock);
    ASSERT_EQ(doc->m_chart->header.ext_count, 2);
    line_record a, b;
    line_record_decode(doc->m_chart->extensions->block, &a);
    line_record_decode(doc->m_chart->extensions->next->block, &b);
    EXPECT_EQ(a.type, ANNOT_INFINITE);
    EXPECT_EQ(b.type, ANNOT_INFINITE);
    EXPECT_NE(a.seq, b.seq);
    EXPECT_NE(a.price1 > b.price1, a.price2 < b.price2);  // one lies wholly above the other
  }
  v->OnUpdateCmdUI(parallel);
  EXPECT_EQ(parallel.check, 0);
  v->OnUpdateCmdUI(erase);
  EXPECT_TRUE(erase.enabled);
  ASSERT_TRUE(v->OnCmdMsg(ID_ERASE_ALL_LINES));  // Erase All Lines
  {
    kv_lock guard(g_chart_lock);
    EXPECT_EQ(doc->m_chart->header.ext_count, 0);
  }
  v->OnUpdateCmdUI(erase);
  EXPECT_FALSE(erase.enabled);
  ASSERT_TRUE(v->OnCmdMsg(ID_DRAW_NONE));
  EXPECT_FALSE(g_annot_draw.flags & ANNOT_DRAWING_ON);
}

TEST_F(ChartLayersTest, SnapItemsAreCheckedByTheirModeAndSnapTheDrawnLine) {
  CKvChartView* v = open_intc();
  ASSERT_TRUE(v);
  CKvChartDoc* doc = v->GetDocument();
  CKvAnnotView* editor = chart_annot_editor(v->m_annot.get());
  ASSERT_TRUE(editor);
  annot_draw_state saved_draw = g_annot_draw;
  chart_ui_services saved_ui = chart_ui_install({nullptr, +[](int) {}});
  g_annot_draw = {0, 0x0000FF, 0, 0, SNAP_OFF};
  paint(v);
  auto checks = [&] {
    std::vector<int> out;
    for (unsigned id : {ID_SNAP_OFF, ID_SNAP_PRICE, ID_SNAP_TICK}) {
      KvCmdUI ui;
      ui.id = id;
      EXPECT_TRUE(v->OnUpdateCmdUI(ui));
      out.push_back(ui.check);
    }
    return out;
  };
  EXPECT_EQ(checks(), (std::vector<int>{1, 0, 0}));
  ASSERT_TRUE(v->OnCmdMsg(ID_SNAP_PRICE));  // Snap Line to Price
  EXPECT_EQ(checks(), (std::vector<int>{0, 1, 0}));
  // The targets are the drawing preferences': each bar's high.
  draw_defaults dd;
  draw_defaults_decode(g_settings.PrefDrawDef, &dd);
  dd.snap = SNAP_HIGH;
  draw_defaults_encode(&dd, g_settings.PrefDrawDef);
  ASSERT_TRUE(v->OnCmdMsg(ID_DRAW_FINITE));  // Draw/2 Point Finite Line
  KvRect area = editor->area;
  int x1 = area.left + area.Width() / 4, y1 = area.top + area.Height() / 2;
  int x2 = area.left + area.Width() / 2, y2 = area.top + area.Height() * 3 / 4;
  drag(v, x1, y1, x2, y2);
  ASSERT_TRUE(v->OnCmdMsg(ID_DRAW_NONE));  // Draw/None keeps it
  {
    kv_lock guard(g_chart_lock);
    chart_rec* ch = doc->m_chart;
    ASSERT_EQ(ch->header.ext_count, 1);
    line_record l;
    line_record_decode(ch->extensions->block, &l);
    CBasicChart& price = v->Panes().panes[0];
    int checked = 0;
    for (int i = 0; i < ch->header.bar_count; i++) {
      if (ch->bars[i].time == l.time1) {
        EXPECT_EQ(price.PriceRow(l.price1), price.PriceRow(ch->bars[i].high));
        checked++;
      }
      if (ch->bars[i].time == l.time2) {
        EXPECT_EQ(price.PriceRow(l.price2), price.PriceRow(ch->bars[i].high));
        checked++;
      }
    }
    EXPECT_EQ(checked, 2);
  }
  ASSERT_TRUE(v->OnCmdMsg(ID_SNAP_TICK));  // Snap Line to Mintick
  EXPECT_EQ(checks(), (std::vector<int>{0, 0, 1}));
  EXPECT_EQ(g_annot_draw.snap, (uint32_t)SNAP_TICK | SNAP_HIGH);
  chart_ui_install(saved_ui);
  g_annot_draw = saved_draw;
}

TEST_F(ChartLayersTest, WithoutLineDrawingEscapeAndDeleteAreTheViews) {
  CKvChartView* v = open_intc();
  ASSERT_TRUE(v);
  CKvChartDoc* doc = v->GetDocument();
  g_annot_draw = {0, 0x0000FF, 0, 0, SNAP_OFF};
  paint(v);
  ASSERT_EQ(v->m_annot->OnKey(CHART_KEY_DELETE), 0);
  {
    kv_lock guard(g_chart_lock);
    doc->m_chart->header.flags |= CHART_ANNOT_CHANGED;
  }
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(v, &esc);
  kv_lock guard(g_chart_lock);
  EXPECT_FALSE(doc->m_chart->header.flags & CHART_ANNOT_CHANGED);  // the view's Escape ran
}

TEST_F(ChartLayersTest, AlertButtonAndAPressInTheChartSetTheHighAlert) {
  g_pref_flags |= 0x1;  // alert buttons shown
  CKvChartView* v = open_intc();
  ASSERT_TRUE(v);
  CAlertLinesOverlay* overlay = chart_alert_overlay(v->m_alerts.get());
  ASSERT_TRUE(overlay);
  paint(v);
  ASSERT_FALSE(overlay->ButtonRect().IsRectEmpty());
  int bx = overlay->ButtonRect().left + 7, by = overlay->ButtonRect().top + 7;
  click(v, bx, by);
  EXPECT_TRUE(v->m_view_flags & VIEW_HIGH_PICKED);
  KvRect data;
  v->Panes().getChartDataRect(1, &data);
  int x = data.left + data.Width() / 2, y = data.top + data.Height() / 2;
  float want = v->Panes().PointToPrice(0, x, y);
  ASSERT_GT(want, 0);
  mouse(v, QEvent::MouseButtonPress, x, y);
  mouse(v, QEvent::MouseButtonRelease, x, y);
  g_pref_flags &= ~0x1u;
  kv_lock guard(g_chart_lock);
  alert_rec* a = find_or_add_alert("INTC");
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->enabled & ALERT_HIGH);
  EXPECT_NEAR(a->high_price, want, want * 0.01);
}

}  // namespace
