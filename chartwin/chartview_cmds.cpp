// The chart view's commands that change what is shown: time units, view
// units of tick and volume charts, chart types, candle sizes, panes and the
// layout switches.
#include "platform/services.h"
#include "data/chart.h"
#include "data/chart_flags.h"
#include "data/chartload.h"
#include "data/chartsettings.h"
#include "quotes/qrclient.h"
#include "res/commands.h"
#include "winbase/appservices.h"
#include "chartwin/chartdoc.h"
#include "chartwin/chartview.h"

#include <QPrinter>

#include <algorithm>

namespace {

// Binds each chart command id to a handler and a menu-state updater, mostly from tables: time
// spans, view units, chart types, candle sizes, layout switches and panes. Most handlers change a
// field of the view's ChartSettings and then call UpdatePanes with only the UP_* flags that change
// needs. Time span commands go through OnTimeSpanAll, which reloads the document in the new unit
// and puts the old unit back if the reload fails. In a tick or volume chart, spans that carry a
// view-unit index compress the loaded ticks through OnViewUnit instead of reloading. The dialog
// commands are mapped last, by map_dialog_commands.
enum : uint32_t {
  DISPLAY_TRADING_ZONES = 0x80,
  VIEW_EVENTS = 0x100000,
  ROUTER_CAP_QUOTES = 0x2,
};

struct time_span_command {
  unsigned id;
  int unit;
  // For example, ID_SPAN_5_MINUTES in a tick chart runs OnViewUnit(4) instead of loading a new
  // unit; a span with -1 always reloads, even in a tick chart.
  int view_unit;  // index into g_view_units in a tick or volume chart, -1 none
};
const time_span_command kTimeSpans[] = {
    {ID_SPAN_5_SECONDS, -5, 0},        {ID_SPAN_15_SECONDS, -15, 0}, {ID_SPAN_30_SECONDS, -30, 0},
    {ID_SPAN_1_MINUTE, 1, 0},          {ID_SPAN_2_MINUTES, 2, 1},    {ID_SPAN_3_MINUTES, 3, 2},
    {ID_SPAN_4_MINUTES, 4, 3},         {ID_SPAN_5_MINUTES, 5, 4},    {ID_SPAN_10_MINUTES, 10, 5},
    {ID_SPAN_15_MINUTES, 15, 6},       {ID_SPAN_30_MINUTES, 30, 7},  {ID_SPAN_60_MINUTES, 60, 8},
    {ID_SPAN_1_DAY, 390, 9},           {ID_SPAN_1_WEEK, 2730, -1},   {ID_SPAN_1_MONTH, 11700, -1},
    {ID_SPAN_6_MINUTES, 6, -1},        {ID_SPAN_13_MINUTES, 13, -1}, {ID_SPAN_26_MINUTES, 26, -1},
    {ID_SPAN_39_MINUTES, 39, -1},      {ID_SPAN_78_MINUTES, 78, -1}, {ID_SPAN_2_DAYS, 392, -1},
    {ID_SPAN_3_DAYS, 393, -1},         {ID_SPAN_4_DAYS, 394, -1},    {ID_SPAN_5_DAYS, 395, -1},
    {ID_SPAN_10_DAYS, 400, -1},        {ID_SPAN_20_DAYS, 410, -1},   {ID_SPAN_TICK, -600, -1},
    {ID_SPAN_VOLUME, -1000001000, -1},
};

// The array index is the value stored in chart_type: ID_NEXT_CHART_TYPE steps through it and wraps
// from 10 back to 0, and SetChartType computes the Heikin Ashi values only for index 10.
const unsigned kChartTypeIds[11] = {ID_TYPE_CANDLESTICK,
                                    ID_TYPE_SOLID_CANDLESTICK,
                                    ID_TYPE_OHLC,
                                    ID_TYPE_HLC,
                                    ID_TYPE_CLOSE,
                                    ID_TYPE_LINE,
                                    ID_TYPE_LINE_WITH_CLOSE,
                                    ID_TYPE_STAIRSTEP,
                                    ID_TYPE_STAIRSTEP_WITH_CLOSE,
                                    ID_TYPE_VWAP_CANDLES,
                                    ID_TYPE_HEIKIN_ASHI};
// The array index is the value stored in candle_size.
const unsigned kCandleIds[4] = {ID_CANDLE_SMALL, ID_CANDLE_MEDIUM, ID_CANDLE_LARGE,
                                ID_CANDLE_CUSTOM};
// The array index is the slot of pane_shown that TogglePane flips.
const unsigned kPaneIds[4] = {ID_TOP_PANE, ID_MIDDLE_PANE, ID_BOTTOM_PANE, ID_EQUITY_PANE};

// The usual full refresh, without UP_CLEAR; the commands that change pane contents or the percent
// axis add UP_CLEAR themselves.
constexpr unsigned FULL = UP_CALC | UP_SCBAR | UP_INVAL | UP_UPDWIN;

// Bits of the settings' flag word (offset 212) toggled by the layout switches.
struct layout_switch {
  unsigned id;
  uint32_t bit;
  // These are the UpdatePanes flags the switch needs: hiding price studies and scaling on price
  // only just rescale and redraw, while the other switches also recompute.
  unsigned flags;
};
// Each switch flips its bit with XOR, so a second click undoes the first, and the menu check reads
// the same bit.
const layout_switch kLayoutSwitches[] = {
    {ID_HIDE_PRICE_STUDIES, CS_FLAG_NO_PRICE_STUDIES, UP_SCBAR | UP_INVAL},
    {ID_HIDE_PRICE, CS_FLAG_NO_PRICE, FULL},
    {ID_HIDE_SECONDARY_SCALE, CS_FLAG_HIDE_OTHER_SIDE, FULL},
    {ID_HIDE_TITLE, CS_FLAG_NO_TITLE, FULL},
    {ID_HIDE_TIME_LEGEND, CS_FLAG_NO_TIME_TEXT, FULL},
    {ID_HIDE_VOLUME, CS_FLAG_NO_VOLUME, FULL},
    {ID_HIDE_VOLUME_STUDIES, CS_FLAG_NO_VOLUME_STUDIES, FULL},
    {ID_SCALE_PRICE_ONLY, CS_FLAG_SCALE_PRICE_ONLY, UP_SCBAR | UP_INVAL},
};

bool tick_or_volume(int unit) {
  return is_tick_unit(unit) || is_volume_unit(unit);
}

// The tick or volume code of count units in the kind of base.
int same_kind_unit(int base, int count) {
  // This is the inverse of time_unit_count: a count of 1000 in a volume chart gives TU_VOLUME_BASE
  // - 1000, and time_unit_count turns that code back into 1000.
  return is_volume_unit(base) ? TU_VOLUME_BASE - count : TU_TICK_BASE - count;
}

}  // namespace

int time_unit_count(int unit) {
  // For example, TU_TICK_BASE - 500 yields 500.
  if (is_volume_unit(unit)) return -(unit - TU_VOLUME_BASE);
  if (is_tick_unit(unit)) return -(unit - TU_TICK_BASE);
  return 0;
}

void CKvChartView::map_commands() {
  for (const time_span_command& t : kTimeSpans) {
    MapCommand(t.id, [this, t] {
      if (!m_settings) return;
      // A tick or volume chart keeps its loaded data, and the span becomes a multiple of its base
      // count.
      if (tick_or_volume(m_settings->time_unit) && t.view_unit >= 0) {
        OnViewUnit(t.view_unit);
        return;
      }
      // Weekly and monthly charts lose the graphical trading and bid/ask flags before the reload.
      if (t.unit == TU_WEEKLY || t.unit == TU_MONTHLY)
        m_settings->display_flags &= ~(CS_SHOW_GRTRADE | CS_SHOW_BIDASK);
      OnTimeSpanAll(t.unit);
    });
    MapUpdate(t.id, [this, t](KvCmdUI& ui) {
      int unit = m_settings ? m_settings->time_unit : 0;
      // The tick and volume items are enabled only when the router has the quotes capability. They
      // are checked by kind rather than by exact unit, so a chart of any tick count ticks
      // ID_SPAN_TICK.
      if (t.id == ID_SPAN_TICK || t.id == ID_SPAN_VOLUME) {
        ui.Enable(has_router_capability(ROUTER_CAP_QUOTES) != 0);
        ui.SetCheck(t.id == ID_SPAN_TICK ? is_tick_unit(unit) : is_volume_unit(unit));
        return;
      }
      ui.SetCheck(unit == t.unit);
    });
  }
  for (int i = 0; i < 10; i++) {
    MapCommand(ID_VIEW_UNIT_X1 + i, [this, i] { OnViewUnit(i); });
    MapUpdate(ID_VIEW_UNIT_X1 + i, [this, i](KvCmdUI& ui) {
      // View units need a tick or volume chart with a base unit. An item is checked when the
      // current unit equals the base count times g_view_units[i], in the base's kind.
      bool on = m_settings && tick_or_volume(m_settings->time_unit) && m_settings->base_unit;
      ui.Enable(on);
      ui.SetCheck(on &&
                  m_settings->time_unit ==
                      same_kind_unit(m_settings->base_unit,
                                     time_unit_count(m_settings->base_unit) * g_view_units[i]));
    });
  }
  for (int type = 0; type < 11; type++) {
    MapCommand(kChartTypeIds[type], [this, type] { SetChartType(type); });
    MapUpdate(kChartTypeIds[type], [this, type](KvCmdUI& ui) {
      ui.SetCheck(m_settings && m_settings->chart_type == type);
    });
  }
  MapCommand(ID_NEXT_CHART_TYPE, [this] {
    // After the last type, 10, the cycle wraps back to 0.
    if (m_settings) SetChartType(m_settings->chart_type >= 10 ? 0 : m_settings->chart_type + 1);
  });
  MapCommand(ID_PERCENT_SCALE, [this] {
    if (!m_settings) return;
    m_settings->percent = !m_settings->percent;
    // The percent axis changes every value drawn, so the panes are cleared before the
    // recomputation.
    UpdatePanes("OnPercentScale", UP_CLEAR | UP_CALC | UP_SCBAR | UP_INVAL);
  });
  for (int size = 0; size < 4; size++) {
    MapCommand(kCandleIds[size], [this, size] { SetCandleSize(size); });
    MapUpdate(kCandleIds[size], [this, size](KvCmdUI& ui) {
      ui.SetCheck(m_settings && m_settings->candle_size == size);
    });
  }
  for (const layout_switch& l : kLayoutSwitches) {
    MapCommand(l.id, [this, l] {
      if (!m_settings) return;
      m_settings->flags ^= l.bit;
      UpdatePanes("OnLayoutSwitch", l.flags);
    });
    MapUpdate(l.id,
              [this, l](KvCmdUI& ui) { ui.SetCheck(m_settings && (m_settings->flags & l.bit)); });
  }
  // Both scales go together: the secondary follows the first.
  MapCommand(ID_HIDE_BOTH_SCALES, [this] {
    if (!m_settings) return;
    // The secondary scale follows the primary one, whichever state it had; its own switch in
    // kLayoutSwitches can still set it apart afterwards.
    m_settings->flags ^= CS_FLAG_HIDE_PRICE_SIDE;
    if (m_settings->flags & CS_FLAG_HIDE_PRICE_SIDE)
      m_settings->flags |= CS_FLAG_HIDE_OTHER_SIDE;
    else
      m_settings->flags &= ~CS_FLAG_HIDE_OTHER_SIDE;
    UpdatePanes("OnHideBothScale", FULL);
  });
  MapUpdate(ID_HIDE_BOTH_SCALES, [this](KvCmdUI& ui) {
    ui.SetCheck(m_settings && (m_settings->flags & CS_FLAG_HIDE_PRICE_SIDE));
  });
  MapCommand(ID_HIDE_ANNOTATIONS, [this] {
    if (!m_settings) return;
    m_settings->display_flags ^= CS_HIDE_ANNOTATIONS;
    UpdatePanes("OnHideAnnotations", FULL);
  });
  MapUpdate(ID_HIDE_ANNOTATIONS, [this](KvCmdUI& ui) {
    ui.SetCheck(m_settings && (m_settings->display_flags & CS_HIDE_ANNOTATIONS));
  });
  MapCommand(ID_TRADING_ZONES, [this] {
    // Trading zones apply only to intraday units. The bit is left as it is on longer units, where
    // the menu item shows the check but is disabled.
    if (!m_settings || !is_intraday_unit(m_settings->time_unit)) return;
    m_settings->flags ^= DISPLAY_TRADING_ZONES;
    UpdatePanes("OnShowTradingZones", UP_INVAL | UP_UPDWIN);
  });
  MapUpdate(ID_TRADING_ZONES, [this](KvCmdUI& ui) {
    ui.Enable(m_settings && is_intraday_unit(m_settings->time_unit));
    ui.SetCheck(m_settings && (m_settings->flags & DISPLAY_TRADING_ZONES));
  });
  MapCommand(ID_SHOW_BIDASK_BAR, [this] {
    CKvChartDoc* doc = GetDocument();
    if (!m_settings || !doc) return;
    m_settings->display_flags ^= CS_SHOW_BIDASK;
    // The chart header's flag follows the setting, so that code reading the chart record sees the
    // same bid/ask state.
    if (chart_rec* c = doc->m_chart) {
      if (m_settings->display_flags & CS_SHOW_BIDASK)
        c->header.flags |= CHART_BIDASK_SHOWN;
      else
        c->header.flags &= ~CHART_BIDASK_SHOWN;
    }
    UpdatePanes("OnShowBidAskBar", FULL | UP_CLEAR);
  });
  MapUpdate(ID_SHOW_BIDASK_BAR, [this](KvCmdUI& ui) {
    CKvChartDoc* doc = GetDocument();
    ui.Enable(doc && doc->m_chart);
    ui.SetCheck(m_settings && (m_settings->display_flags & CS_SHOW_BIDASK));
  });
  MapCommand(ID_SHOW_EVENTS, [this] {
    if (!m_settings) return;
    m_settings->display_flags ^= VIEW_EVENTS;
    UpdatePanes("OnShowEvents", FULL);
  });
  MapUpdate(ID_SHOW_EVENTS, [this](KvCmdUI& ui) {
    ui.SetCheck(m_settings && (m_settings->display_flags & VIEW_EVENTS));
  });
  MapCommand(ID_SCALE_RECENT, [this] {
    CKvChartDoc* doc = GetDocument();
    if (!m_settings) return;
    m_settings->scale_recent = !m_settings->scale_recent;
    // The setting always flips, but a rescale happens only when the chart has its mqt record.
    if (doc && doc->m_chart && doc->m_chart->mqt)
      UpdatePanes("OnScaleMostRecent", UP_SCBAR | UP_INVAL);
  });
  MapUpdate(ID_SCALE_RECENT,
            [this](KvCmdUI& ui) { ui.SetCheck(m_settings && m_settings->scale_recent); });
  MapCommand(ID_EXTEND_CHART, [this] {
    // The flag belongs to this view, not to the saved settings.
    m_view_flags ^= VF_EXTEND;
    UpdatePanes("OnExtendChart", FULL);
  });
  for (int i = 0; i < 4; i++) {
    MapCommand(kPaneIds[i], [this, i] { TogglePane(i); });
    MapUpdate(kPaneIds[i],
              [this, i](KvCmdUI& ui) { ui.SetCheck(m_settings && m_settings->pane_shown[i]); });
  }
  MapCommand(ID_SHIFT_UP, [this] {
    // The pane shift is clamped to the range -1..1.
    m_pane_shift = std::min(m_pane_shift + 1, 1);
    UpdatePanes("OnShiftUp", UP_CALC | UP_INVAL);
  });
  MapCommand(ID_SHIFT_DOWN, [this] {
    m_pane_shift = std::max(m_pane_shift - 1, -1);
    UpdatePanes("OnShiftDown", UP_CALC | UP_INVAL);
  });
  MapCommand(ID_FILE_PRINT, [this] { OnFilePrint(true); });
  MapCommand(ID_FILE_PRINT_DIRECT, [this] { OnFilePrint(false); });
  MapCommand(ID_FILE_PRINT_PREVIEW, [this] { OnFilePrintPreview(); });
  map_dialog_commands();
}

void CKvChartView::OnTimeSpanAll(int unit) {
  CKvChartDoc* doc = GetDocument();
  if (!doc || !m_settings) return;
  // A time unit change replaces the chart, so the studies that carry orders would lose them.
  if (chart_orders_attached(doc->m_chart)) {
    kv_message_box("Can't change the time unit while orders are attached to studies\n", "Korvane",
                   MB_OK);
    return;
  }
  if (!doc->m_chart) {
    // Before anything is loaded, only the unit is stored (0 becomes TU_DAILY) and the title is
    // rebuilt for it.
    m_settings->time_unit = unit ? unit : TU_DAILY;
    if (CKvAppServices* app = kv_app_services())
      doc->SetTitle(QString::fromUtf8(
          app->GetChartTitle(KIND_CHART, m_settings->time_unit, m_settings->chart_type, 0)));
    return;
  }
  int old_unit = m_settings->time_unit, old_base = m_settings->base_unit;
  m_settings->time_unit = unit;
  // Clearing the base unit makes the new tick or volume chart its own base, which leaves view unit
  // 0 as the raw data.
  if (tick_or_volume(unit)) m_settings->base_unit = 0;  // the new unit is loaded as it is
  QByteArray joined = doc->JoinSymbols().toLatin1();
  // The document reloads its same symbol expression in the new unit.
  if (!doc->ChangeSymbol(joined.constData(), nullptr, 0, CHANGE_TYPED)) {
    // The old chart stays, so does its unit.
    m_settings->time_unit = old_unit;
    m_settings->base_unit = old_base;
    doc->UpdateTitle();
  }
  if (CKvAppServices* app = kv_app_services())
    app->UpdateViewUnitsMenu(time_unit_count(m_settings->base_unit));
  UpdatePanes("OnTimeSpanAll", UP_SCBAR | UP_INVAL | UP_UPDWIN);
}

void CKvChartView::OnViewUnit(int index) {
  CKvChartDoc* doc = GetDocument();
  if (!doc || !m_settings || index < 0 || index >= 10) return;
  if (!tick_or_volume(m_settings->time_unit) || !m_settings->base_unit) return;
  // Index 0 brings back the original ticks instead of compressing by a factor.
  if (index == 0) {
    doc->RestoreTicks();
    doc->UpdateTitle();
    UpdatePanes("OnTSTickV1", FULL);
    return;
  }
  // The unit is taken only when CompressTicks returns a nonzero code, but the panes are refreshed
  // either way.
  if (int unit = doc->CompressTicks(g_view_units[index])) m_settings->time_unit = unit;
  UpdatePanes("OnTSTickV_Common", FULL);
}

void CKvChartView::SetChartType(int type) {
  CKvChartDoc* doc = GetDocument();
  if (!m_settings || !doc) return;
  m_settings->chart_type = type;
  // Heikin Ashi bars are derived from the loaded bars, so they are computed as soon as the type is
  // chosen and a chart is present.
  if (type == 10 && doc->m_chart) calc_heikin_ashi(doc->m_chart, 0);
  doc->UpdateTitle();
  UpdatePanes("OnChartType", UP_SCBAR | UP_INVAL);
}

void CKvChartView::SetCandleSize(int size) {
  if (!m_settings) return;
  m_settings->candle_size = size;
  UpdatePanes("OnCandleSize", FULL);
}

void CKvChartView::TogglePane(int index) {
  if (!m_settings) return;
  int shown = 0;
  // Example: with only pane 2 shown, toggling pane 2 finds shown = 1 and returns, while toggling
  // pane 0 shows it.
  for (int i = 0; i < 4; i++) shown += m_settings->pane_shown[i] != 0;
  // The last pane shown stays.
  if (m_settings->pane_shown[index] && shown <= 1) return;
  m_settings->pane_shown[index] = !m_settings->pane_shown[index];
  UpdatePanes("OnPane", UP_CLEAR | UP_CALC | UP_SCBAR | UP_INVAL);
}
