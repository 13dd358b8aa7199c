// The chart view's tool commands: the daily reference-line indicators,
// stepping through the symbol list and the slide show, favourites, snap
// modes, data alignment, graphical trading and its keys, playback control,
// and the data commands (export, spike deletion, extended sessions). The
// commands that open dialogs are in chartview_dialogs.cpp.
#include "platform/clock.h"
#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/services.h"
#include "settings/datadirs.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chart_flags.h"
#include "data/chartload.h"
#include "data/chartsettings.h"
#include "data/debugtrace.h"
#include "data/mainwnd.h"
#include "data/mqt_flags.h"
#include "data/mqt_record.h"
#include "data/studyapi.h"
#include "data/symlist.h"
#include "data/textexport.h"
#include "quotes/playbackdata.h"
#include "quotes/playthread.h"
#include "studies/study.h"
#include "broker/orddef.h"
#include "broker/orders.h"
#include "broker/positions.h"
#include "appstate/chartstore.h"
#include "res/commands.h"
#include "studypages/ppcommon.h"
#include "chart/annotview.h"
#include "winbase/appservices.h"
#include "chartwin/annotlayers.h"
#include "chartwin/chartdoc.h"
#include "chartwin/chartview.h"
#include "chartwin/tradeview.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace {

// The update flags of a symbol step: recalculate, reset the scroll bar, invalidate and repaint at
// once.
constexpr unsigned FULL = UP_CALC | UP_SCBAR | UP_INVAL | UP_UPDWIN;

// The daily reference lines, in the order Add All Indicators makes them.
struct indicator_command {
  // The study type that OnIndCommon looks for or makes.
  int type;
  // The menu command that toggles this one line.
  unsigned id;
};
// all_indicators walks these thirteen entries in order, and map_tool_commands maps each id to a
// toggle whose check mark comes from indicator_state with the entry's type.
const indicator_command kIndicators[13] = {
    {0x8010013, ID_IND_PREV_CLOSE},   {0x801002E, ID_IND_PREV_HIGH},
    {0x801002F, ID_IND_PREV_LOW},     {0x8010017, ID_IND_DAY_OPEN},
    {0x8010014, ID_IND_DAY_HIGH},     {0x8010016, ID_IND_DAY_LOW},
    {0x8010015, ID_IND_DAY_MIDPOINT}, {0x8010030, ID_IND_DAY_VWAP},
    {0x8010029, ID_IND_PIVOT},        {0x801002A, ID_IND_SUPPORT_1},
    {0x801002B, ID_IND_SUPPORT_2},    {0x801002C, ID_IND_RESISTANCE_1},
    {0x801002D, ID_IND_RESISTANCE_2},
};

// The slide show shows each symbol of the list for SLIDE_MS.
enum : unsigned { SLIDE_TIMER = 2, SLIDE_MS = 3000 };
// A bit of m_settings->flags, flipped by OnExtendedSessions and shown as the check of
// ext_sessions_state.
enum : uint32_t { DISPLAY_EXT_SESSIONS = 0x100 };

// The playback speed marks: one of real time, accelerated and maximum.
enum { SPEED_NONE = 0, SPEED_REALTIME = 0x8, SPEED_ACCELERATED = 0x10, SPEED_MAX = 0x20 };
// Set only by the three speed steps of OnPlayback; speed_state checks the item whose mark equals
// it, so no speed is checked until one is chosen.
int g_playback_speed_mode = SPEED_NONE;

// The accelerated speed: the rate Playback Setup stored in the playback
// record (a rate of 0 plays in real time).
int playback_acceleration() {
  // The stored playback settings are decoded afresh on each call, so a rate changed in setup takes
  // effect at the next Accelerate.
  PlaybackData d;
  playback_data_decode(g_settings.PlaybackData, &d);
  // A stored 0 becomes 1, the real-time speed, and a rate above PBD_MAX_RATE becomes PBD_MAX_RATE.
  return std::clamp(d.rate, 1, (int)PBD_MAX_RATE);
}

// Default studies are made by the study pages' helper, one for all views.
CPPCommon& common() {
  // Made on first use and then shared by every view and command rule.
  static CPPCommon c;
  return c;
}

bool intraday(const ChartSettings* s) {
  // Null settings count as not intraday, so callers need not test them first.
  return s && s->time_unit > 0 && s->time_unit < TU_DAILY;
}
// Tick and volume charts are the units that must go back to their base unit before a chart is
// reloaded.
bool tick_or_volume(int unit) {
  return is_tick_unit(unit) || is_volume_unit(unit);
}

// Whether bars of the chart may lie below zero (spreads, market
// indicators): their spike repair keeps the sign.
bool negative_prices(const chart_rec* c) {
  // A non-empty first leg or the ratio-spread flag marks a spread chart.
  return (c->mqt && (c->mqt->flags & MQT_NEGATIVE_OK)) || c->header.leg1[0] ||
         (c->header.flags & CHART_RATIO_SPREAD);
}

}  // namespace

// ============================================================================
// Indicators
// ============================================================================

void CKvChartView::OnIndCommon(int type, int mode) {
  CKvChartDoc* doc = GetDocument();
  chart_rec* chart = doc ? doc->m_chart : nullptr;
  if (!chart) return;
  // The mode comes from the command map: 0 toggles one line from its own menu item, 1 adds (Add
  // All), 2 deletes (Delete All).
  if (mode != 1) {
    StudyDef* found;
    {
      kv_lock guard(g_chart_lock);
      // Only the search runs under the lock; delete_study is called after the guard is gone.
      found = common().findStudy(chart->studies, type);
    }
    if (found) {
      delete_study(chart, found);
      // Delete All passes mode 2 and redraws once after its loop, not once per line.
      if (mode != 2) UpdatePanes("OnIndCommon", UP_INVAL | UP_UPDWIN);
      return;
    }
    // Deleting a line the chart lacks does nothing.
    if (mode == 2) return;
  } else {
    kv_lock guard(g_chart_lock);
    // Add All skips a type already present, so running it twice makes no second line of a kind.
    if (common().findStudy(chart->studies, type)) return;  // one line of each kind
  }
  // The study is made in its type's default group; it is deleted once create_study returns, so
  // nothing may keep the pointer s.
  StudyDef* s = common().createDefStudy(type, CPPCommon::getDefStudyGroup(type));
  QByteArray name = CPPCommon::makeName(s).toLatin1();
  // snprintf cuts a long name to the field and always ends it with a zero.
  snprintf(s->name, sizeof s->name, "%s", name.constData());
  s->state &= ~(uint32_t)STUDY_STATE_DEFAULT;
  create_study(chart, s);
  delete s;
  // As with deletion, Add All redraws once after its loop.
  if (mode != 1) UpdatePanes("OnIndCommon", UP_INVAL | UP_UPDWIN);
}

// ============================================================================
// Symbol list and slide show
// ============================================================================

int CKvChartView::OnSymbolStep(int how) {
  CKvChartDoc* doc = GetDocument();
  // Without a chart document, settings or a non-empty symbol list the step fails and returns 0.
  if (!doc || !m_settings || symbol_list_count() <= 0) return 0;
  // how is one of the SYMLIST_ steps; a null result means there is no symbol to go to.
  const char* symbol = symbol_list_step(how);
  if (!symbol) return 0;
  // ChangeSymbol reads this local copy, cut to CHART_SYMBOL_SIZE characters.
  char copy[CHART_SYMBOL_SIZE + 1];
  snprintf(copy, sizeof copy, "%s", symbol);
  if (!doc->ChangeSymbol(copy, nullptr, 0, CHANGE_TYPED)) return 0;
  int bars = doc->GetBarCount();
  // The view scrolls to the newest bars: 500 bars with a page of 100 give 399, and fewer bars than
  // a page give 0.
  m_scroll_pos = std::max(bars - m_scroll_page - 1, 0);
  UpdatePanes("SlfCommon", FULL);
  // Returns 1 only when the symbol really changed, so the caller can tell a failed step.
  return 1;
}

void CKvChartView::OnSlideShow() {
  CKvChartDoc* doc = GetDocument();
  if (!doc || !doc->m_chart) return;
  // A second Slide Show command stops a running show.
  if (m_slide_show) {
    KillTimer(SLIDE_TIMER);
    m_slide_show = false;
    return;
  }
  int n = symbol_list_count();
  if (n <= 0) return;
  // The first symbol is shown at once; the timer then shows the rest.
  OnSymbolStep(SYMLIST_FIRST);
  // One count per symbol of the list, counted down by OnTimer.
  m_slide_countdown = n;
  m_slide_show = true;
  SetTimer(SLIDE_TIMER, kv_scaled_ms(SLIDE_MS));
}

void CKvChartView::OnTimer(unsigned id) {
  // Timers other than the slide show's go to the base view.
  if (id != SLIDE_TIMER) {
    KvCanvasView::OnTimer(id);
    return;
  }
  // A tick that arrives after the show was stopped is ignored.
  if (!m_slide_show) return;
  // The old count is compared: with 3 symbols the ticks see 3 and 2 and step on, then see 1 and
  // stop, so each symbol is shown once.
  if (m_slide_countdown-- < 2) {
    KillTimer(SLIDE_TIMER);
    m_slide_show = false;
    return;
  }
  OnSymbolStep(SYMLIST_NEXT);
}

// ============================================================================
// Favourites
// ============================================================================

void CKvChartView::OnAddFavorite() {
  CKvChartDoc* doc = GetDocument();
  if (!doc || !m_settings) return;
  char name[64];
  // The suggested file name: the favourite's own name once it has one, else the chart's name.
  chart_settings_text(
      m_settings->favorite_named ? m_settings->favorite_name : m_settings->chart_name,
      sizeof m_settings->favorite_name, name);
  char dir[KV_PATH_MAX];
  // The save dialog opens in the favourites folder.
  data_folder_path(dir, sizeof dir, KV_DIR_FAVORITE, nullptr);
  kv_file_dialog_request req = {};
  req.save = 1;
  req.initial_dir = dir;
  req.initial_name = name;
  req.default_ext = "fav";
  req.filter = "Favorite Files (*.fav)|*.fav|All Files (*.*)|*.*||";
  char path[KV_PATH_MAX];
  // On cancel nothing is saved or renamed, but the menus below are still rebuilt.
  if (kv_file_dialog(&req, path, sizeof path)) {
    // The favourite is named by the file's base name without its extension: a chosen file "ES
    // Day.fav" names it "ES Day"; a name with no dot is taken whole.
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    const char* dot = strrchr(base, '.');
    int len = dot ? (int)(dot - base) : (int)strlen(base);
    // One byte is kept for the terminating zero, and the memset wipes the tail of any longer old
    // name.
    len = std::min(len, (int)sizeof m_settings->favorite_name - 1);
    memset(m_settings->favorite_name, 0, sizeof m_settings->favorite_name);
    memcpy(m_settings->favorite_name, base, len);
    // From now on the suggested name and title use favorite_name.
    m_settings->favorite_named = 1;
    SaveWindowPlacement();
    // The favourite file is written only when a chart is loaded.
    if (doc->m_chart) g_chart_store.SaveFavorite(m_settings, path, doc->m_chart);
    doc->UpdateTitle();
  }
  // Runs whether or not a file was saved.
  if (CKvAppServices* app = kv_app_services()) app->RebuildFavoritesMenus();
}

// ============================================================================
// Spikes, extended sessions, range statistics
// ============================================================================

void CKvChartView::OnDeleteSpike() {
  CKvChartDoc* doc = GetDocument();
  chart_rec* c = doc ? doc->m_chart : nullptr;
  if (!c) return;
  {
    kv_lock guard(g_chart_lock);
    // m_right_click_bar is the absolute bar set by OnRButtonDown, -1 outside a pane; an
    // out-of-range bar returns with the guard releasing the lock.
    int n = c->header.bar_count, i = m_right_click_bar;
    if (i < 0 || i >= n) return;
    // The repair needs two other bars; with fewer than 3 bars nothing changes and nothing is
    // written.
    if (n >= 3) {
      // The two neighbours: an inner bar uses i-1 and i+1, the first bar uses bars 1 and 2, the
      // last bar n-3 and n-2 (n=10, i=9 gives 7 and 8).
      int a = i - 1, b = i + 1;
      if (i == 0) a = 1, b = 2;
      if (i == n - 1) a = n - 3, b = n - 2;
      chart_bar& bar = c->bars[i];
      // The new range is the neighbours' mean: highs of 101 and 103 give 102.
      double high = (c->bars[a].high + c->bars[b].high) / 2.0;
      double low = (c->bars[a].low + c->bars[b].low) / 2.0;
      // Spreads and indicators may lie below zero: no sign is dropped.
      if (!negative_prices(c)) high = std::fabs(high), low = std::fabs(low);
      // After the absolute values a swap keeps low at or below high.
      if (low > high) std::swap(low, high);
      bar.high = (float)high;
      bar.low = (float)low;
      // The bar stays a bar: open and close inside its new range.
      bar.open = std::clamp(bar.open, bar.low, bar.high);
      bar.close = std::clamp(bar.close, bar.low, bar.high);
      bar.flags |= BAR_CHANGED;
      // These flags make the chart's studies recalculate and its bars count as changed.
      c->header.flags |= CHART_BARS_CHANGED | CHART_RECALC | CHART_MERGED;
    }
  }
  // The file is written after the lock is released, and only when the bar count allowed a repair.
  if (c->header.bar_count >= 3) write_chart_file(c);
  UpdatePanes("OnSpikeDelete", UP_SCBAR | UP_INVAL);
}

void CKvChartView::OnScalePoint(bool select) {
  CKvChartDoc* doc = GetDocument();
  chart_rec* c = doc ? doc->m_chart : nullptr;
  {
    kv_lock guard(g_chart_lock);
    // Without a chart or its quote record neither command does anything.
    if (!c || !c->mqt) return;
    int i = m_right_click_bar;
    // Clearing needs no bar, so it works from any right-click.
    if (select && (i < 0 || i >= c->header.bar_count)) return;
    // The point is held as a bar time; 0 clears it, and scale_point_state checks the item while it
    // is non-zero.
    c->mqt->scale_point = select ? c->bars[i].time : 0;
  }
  // The scale changes only on charts that scale to recent data, so only those redraw.
  if (m_settings && m_settings->scale_recent) UpdatePanes("OnScalePoint", UP_SCBAR | UP_INVAL);
}

void CKvChartView::OnExtendedSessions() {
  CKvChartDoc* doc = GetDocument();
  // Only intraday charts have extended sessions; the menu rule disables the item elsewhere.
  if (!doc || !intraday(m_settings)) return;
  // Checked before the flag changes, so a refused command leaves the setting as it was.
  if (chart_orders_attached(doc->m_chart)) {
    kv_message_box("Can't change the extended sessions while orders are attached to studies\n",
                   "Korvane", MB_OK);
    return;
  }
  // Flipped before the chart test, so the setting changes even with no chart loaded.
  m_settings->flags ^= DISPLAY_EXT_SESSIONS;
  if (!doc->m_chart) return;
  // A tick or volume chart goes back to its base unit before the reload, as a typed symbol does.
  if (tick_or_volume(m_settings->time_unit) && m_settings->base_unit) {
    doc->RestoreTicks();
    m_settings->time_unit = m_settings->base_unit;
  }
  // The chart's own symbols are loaded again, so its bars are rebuilt under the new session
  // setting.
  QByteArray joined = doc->JoinSymbols().toLatin1();
  doc->ChangeSymbol(joined.constData(), nullptr, 0, CHANGE_TYPED);
  UpdatePanes("OnShowAllSessions", UP_CALC | UP_SCBAR | UP_INVAL);
}

void CKvChartView::OnAvgRangeBars() {
  CKvChartDoc* doc = GetDocument();
  chart_rec* c = doc ? doc->m_chart : nullptr;
  if (!c) return;
  // Ranges are counted per distinct value and kept in ascending order for the trace.
  std::map<float, int> ranges;
  bool full = false;
  {
    kv_lock guard(g_chart_lock);
    for (int i = 0; i < c->header.bar_count; i++) {
      const chart_bar& b = c->bars[i];
      // Only bars whose flags carry both bits of this mask are counted.
      if ((b.flags & 0xC0000) != 0xC0000) continue;
      float r = b.high - b.low;
      // At most 1000 distinct ranges: the first bar of a new range after that ends the scan, and
      // only the bars before it are counted.
      if (!ranges.count(r) && ranges.size() >= 1000) {
        full = true;
        break;
      }
      ranges[r]++;
    }
  }
  // The message waits only after the lock is released.
  if (full) kv_message_box("AvgRange array is full", "Korvane", MB_OK);
  // One line per range, smallest first, with its bar count.
  for (const auto& e : ranges) debug_trace("%.2f; %d\n", e.first, e.second);
}

// ============================================================================
// Graphical trading
// ============================================================================

void CKvChartView::OnShowGrTrade() {
  CKvChartDoc* doc = GetDocument();
  if (!doc || !m_settings) return;
  // The command toggles graphical trading for this chart.
  m_settings->display_flags ^= CS_SHOW_GRTRADE;
  bool on = (m_settings->display_flags & CS_SHOW_GRTRADE) != 0;
  if (chart_rec* c = doc->m_chart) {
    mqt* record;
    {
      kv_lock guard(g_chart_lock);
      if (on)
        c->header.flags |= CHART_GRTRADE_SHOWN;
      else
        c->header.flags &= ~CHART_GRTRADE_SHOWN;
      // The quote record is taken only when trading is turned on; turning off needs none.
      record = on ? c->mqt : nullptr;
    }
    if (record) {
      // A new definition is written at once and a failed write is shown:
      // no lock is held while the message waits.
      OrderDef* def = g_orddef_store.GetForSymbol(record);
      // The account's file may be read: without the lock.
      if (def && !(def->flags & ORDDEF_MODE_MASK)) g_position_summary.LoadSymbol(record, def);
      // Quote before definition; the definition may be null when the store has none for the
      // symbol.
      m_trade->SetQuote(record);
      m_trade->SetOrderDef(def);
    }
  }
  // Turning off drops any order picked or dragged.
  if (!on) m_trade->ResetState();
  UpdatePanes("OnShowGrTrade", UP_CLEAR | UP_CALC | UP_SCBAR | UP_INVAL);
}

void CKvChartView::OnRemoveOrder() {
  if (!GrTradeOn()) return;
  int cancelled = 0;
  // IsSelectedOrderRemovable sets cancelled; an order it reports as cancelled is removed without
  // asking.
  if (!m_trade->IsSelectedOrderRemovable(&cancelled)) return;
  if (!cancelled &&
      kv_message_box("This operation removes the order from Korvane only\nand does not cancel "
                     "the order in TWS.\nDo you want to remove the order?",
                     "Korvane", MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
    return;
  m_trade->RemoveSelectedOrder(0);
  Invalidate(true);
  // The other charts of the symbol redraw without the order.
  post_draw_named_chart();
}

void CKvChartView::OnRemoveAllCancelled() {
  if (!GrTradeOn() || !m_trade->Quote()) return;
  {
    kv_lock guard(g_chart_lock);
    // Under the lock, each pending-cancel or cancelled order of the quote is marked finished and
    // stale; every other order is left as it is.
    for (order_rec* o = get_mqt_orders(m_trade->Quote()); o; o = o->next)
      if (o->status == ORDER_PENDING_CANCEL || o->status == ORDER_CANCELLED)
        o->flags |= ORDER_F_FINISHED | ORDER_F_STALE;
  }
  // A picked order may be among those just marked, so the picked state is dropped.
  m_trade->ResetState();
  Invalidate(true);
}

// ============================================================================
// Playback
// ============================================================================

bool CKvChartView::ShowsPlaybackSymbol() const {
  // An empty playback symbol matches no chart; the compare stops at the size of the playback
  // symbol field.
  return m_settings && g_playback.symbol[0] &&
         !strncmp(m_settings->symbol, g_playback.symbol, sizeof g_playback.symbol);
}

// Lets other code read the speed mark of the last speed step.
int playback_speed_mode() {
  return g_playback_speed_mode;
}

void CKvChartView::OnPlayback(unsigned id) {
  CKvChartDoc* doc = GetDocument();
  chart_rec* chart = doc ? doc->m_chart : nullptr;
  mqt* record = chart ? chart->mqt : nullptr;
  // Read once, before any step changes the playback state.
  bool initialised = (g_playback_state & PLAYBACK_INITIALISED) != 0;
  switch (id) {
    case ID_PLAY_INIT:
      if (!initialised) init_playback();
      break;
    case ID_PLAY_CLOSE:
      if (initialised) close_playback();
      break;
    case ID_PLAY_START:
      // Start is ignored while playing; playback is set up first if needed, and a failed setup
      // starts nothing.
      if (g_playback_running) break;
      if (!initialised && !init_playback()) break;
      // record is null when the view has no chart or quote record.
      start_playback(record);
      break;
    case ID_PLAY_STOP:
      if (g_playback_running) stop_playback();
      break;
    case ID_PLAY_REWIND: {
      // Rewind stops and closes unconditionally, then resets the view's symbol.
      stop_playback();
      close_playback();
      if (!record) break;
      std::vector<chart_rec*> charts;
      {
        kv_lock guard(g_chart_lock);
        record->playback_ticks = 0;  // the next start plays from the first tick
        // Both sibling lists are gathered under the lock and cleared after it is released.
        for (chart_rec* c = record->intraday_charts; c; c = c->sibling) charts.push_back(c);
        for (chart_rec* c = record->daily_charts; c; c = c->sibling) charts.push_back(c);
      }
      for (chart_rec* c : charts) clear_chart_data(c, 2);
      // Every chart view redraws with the cleared data.
      if (CKvAppServices* app = kv_app_services()) app->UpdateChartViews(0);
      break;
    }
    case ID_PLAY_SKIP:
      g_playback_state |= PLAYBACK_SKIP;
      break;
    case ID_PLAY_REALTIME:
      // Real time: speed 1 and the fast flag off.
      set_playback_speed(1);
      g_playback_state &= ~(uint32_t)PLAYBACK_FAST;
      g_playback_speed_mode = SPEED_REALTIME;
      break;
    case ID_PLAY_ACCELERATE:
      // The stored rate, at least 1, with the fast flag off.
      set_playback_speed(playback_acceleration());
      g_playback_state &= ~(uint32_t)PLAYBACK_FAST;
      g_playback_speed_mode = SPEED_ACCELERATED;
      break;
    case ID_PLAY_MAX:
      // Maximum: speed 100 with the fast flag set.
      set_playback_speed(100);
      g_playback_state |= PLAYBACK_FAST;
      g_playback_speed_mode = SPEED_MAX;
      break;
    default:
      break;
  }
}

// ============================================================================
// The command map
// ============================================================================

namespace {

// ---- what the commands do ----

void all_indicators(CKvChartView& v, uint32_t mode) {
  // mode is 1 for Add All and 2 for Delete All; each per-line call skips its redraw and one redraw
  // follows.
  for (const indicator_command& ind : kIndicators) v.OnIndCommon(ind.type, int(mode));
  v.UpdatePanes("OnIndCommon", UP_INVAL | UP_UPDWIN);
}

void step_symbol(CKvChartView& v, uint32_t how) {
  // Any result of the step is dropped, as a menu command returns nothing.
  v.OnSymbolStep(int(how));
}

void set_snap(CKvChartView&, uint32_t mode) {
  // Only the three snap bits are replaced, so exactly one of them stays set and any other bit of
  // snap is kept.
  g_annot_draw.snap = (g_annot_draw.snap & ~(uint32_t)(SNAP_OFF | SNAP_PRICE | SNAP_TICK)) | mode;
}

void align_data(CKvChartView& v, uint32_t mode) {
  ChartSettings* s = v.Settings();
  // Alignment is the base of percent scaling, so other charts ignore it; mode replaces the whole
  // base field.
  if (!s || !s->percent) return;
  s->display_flags = (s->display_flags & ~CS_PERCENT_BASE_MASK) | mode;
  v.UpdatePanes("OnAlignData", UP_CALC | UP_INVAL);
}

// A key of graphical trading, acting only while it is shown.
template <void (CKvGrTradeView::*key)(), bool redraw>
void trade_key(CKvChartView& v, uint32_t) {
  // The command does nothing while graphical trading is off.
  if (!v.GrTradeOn()) return;
  (v.GrTrade()->*key)();
  // Only the rotate keys pass redraw as true; the others change nothing drawn here.
  if (redraw) v.UpdatePanes("OnGrTradeKey", UP_INVAL);
}

template <unsigned step>
void playback(CKvChartView& v, uint32_t) {
  v.OnPlayback(step);
}

void export_chart(CKvChartView& v, uint32_t) {
  CKvChartDoc* doc = v.GetDocument();
  // Exporting needs a loaded chart.
  if (doc && doc->m_chart) export_chart_data(doc->m_chart);
}

// ---- when they are enabled and checked ----

void if_intraday(CKvChartView& v, KvCmdUI& ui, uint32_t) {
  ui.Enable(intraday(v.Settings()));
}

void if_chart(CKvChartView& v, KvCmdUI& ui, uint32_t) {
  CKvChartDoc* doc = v.GetDocument();
  ui.Enable(doc && doc->m_chart);
}

void if_symbol_list(CKvChartView& v, KvCmdUI& ui, uint32_t) {
  // Stepping is disabled on tick and volume charts and without a symbol list.
  ui.Enable(symbol_list_count() > 0 && v.Settings() && !tick_or_volume(v.Settings()->time_unit));
}

// The indicator of a study type: intraday charts only, checked when the
// chart has it.
void indicator_state(CKvChartView& v, KvCmdUI& ui, uint32_t type) {
  CKvChartDoc* doc = v.GetDocument();
  ui.Enable(intraday(v.Settings()));
  // The lock guards the study list that findStudy walks.
  kv_lock guard(g_chart_lock);
  ui.SetCheck(doc && doc->m_chart && common().findStudy(doc->m_chart->studies, int(type)));
}

void snap_state(CKvChartView&, KvCmdUI& ui, uint32_t mode) {
  // The mode is a single snap bit, so each item is checked only while its bit is set.
  ui.SetCheck((g_annot_draw.snap & mode) != 0);
}

void align_state(CKvChartView& v, KvCmdUI& ui, uint32_t mode) {
  ChartSettings* s = v.Settings();
  ui.Enable(s && s->percent);
  // Checked when the base field equals the item's mode exactly, so one of the five is checked.
  ui.SetCheck(s && (s->display_flags & CS_PERCENT_BASE_MASK) == mode);
}

void grtrade_state(CKvChartView& v, KvCmdUI& ui, uint32_t) {
  CKvChartDoc* doc = v.GetDocument();
  ChartSettings* s = v.Settings();
  // Disabled on percent charts and without a quote record; the check still follows the display
  // flag.
  ui.Enable(s && !s->percent && doc && doc->m_chart && doc->m_chart->mqt);
  ui.SetCheck(s && (s->display_flags & CS_SHOW_GRTRADE));
}

void if_grtrade(CKvChartView& v, KvCmdUI& ui, uint32_t) {
  ui.Enable(v.GrTradeOn());
}

// Playback steps need a chart of the played symbol; the mark shows the
// state the step set.
void if_playback_symbol(CKvChartView& v, KvCmdUI& ui, uint32_t) {
  ui.Enable(v.ShowsPlaybackSymbol());
}
void playing_state(CKvChartView& v, KvCmdUI& ui, uint32_t) {
  ui.Enable(v.ShowsPlaybackSymbol());
  ui.SetCheck(g_playback_running != 0);
}
void skip_state(CKvChartView& v, KvCmdUI& ui, uint32_t) {
  ui.Enable(v.ShowsPlaybackSymbol());
  // Skip is checked only while playing with the skip flag set.
  ui.SetCheck(g_playback_running && (g_playback_state & PLAYBACK_SKIP));
}
void speed_state(CKvChartView& v, KvCmdUI& ui, uint32_t speed) {
  ui.Enable(v.ShowsPlaybackSymbol());
  // speed is one SPEED_ mark, so at most one speed item is checked.
  ui.SetCheck(g_playback_speed_mode == int(speed));
}

void scale_point_state(CKvChartView& v, KvCmdUI& ui, uint32_t) {
  CKvChartDoc* doc = v.GetDocument();
  kv_lock guard(g_chart_lock);
  // Checked while the quote record holds a scale point.
  ui.SetCheck(doc && doc->m_chart && doc->m_chart->mqt && doc->m_chart->mqt->scale_point);
}

void ext_sessions_state(CKvChartView& v, KvCmdUI& ui, uint32_t) {
  ChartSettings* s = v.Settings();
  // Null settings fail the intraday test first, so time_unit is never read through a null pointer.
  ui.Enable(intraday(s) && !tick_or_volume(s->time_unit));
  ui.SetCheck(s && (s->flags & DISPLAY_EXT_SESSIONS));
}

// One tool command: what it does, its enable and check rule (none: always
// enabled, never checked), and the value of its family (an indicator's
// study type, a step through the symbol list, a snap mode, an alignment,
// a playback speed) that both are given.
struct tool_command {
  // The command id, mapped to run and, when set, to rule.
  unsigned id;
  // Called with the view and arg when the command is chosen.
  void (*run)(CKvChartView&, uint32_t arg);
  // Sets the menu item's enabled and checked state; null leaves the item enabled and unchecked.
  void (*rule)(CKvChartView&, KvCmdUI&, uint32_t arg) = nullptr;
  // The family value given to both run and rule.
  uint32_t arg = 0;
};

}  // namespace

void CKvChartView::map_tool_commands() {
  using V = CKvChartView;
  using G = CKvGrTradeView;
  // Static: the table is built once and shared by every view.
  static const tool_command kCommands[] = {
      // Studies/Indicators
      {ID_ADD_ALL_INDICATORS, all_indicators, if_intraday, 1},
      {ID_DELETE_ALL_INDICATORS, all_indicators, if_intraday, 2},
      // The symbol list, the slide show, favourites
      {ID_SLF_FIRST, step_symbol, if_symbol_list, SYMLIST_FIRST},
      {ID_SLF_PREVIOUS, step_symbol, if_symbol_list, SYMLIST_PREVIOUS},
      {ID_SLF_NEXT, step_symbol, if_symbol_list, SYMLIST_NEXT},
      {ID_SLF_LAST, step_symbol, if_symbol_list, SYMLIST_LAST},
      {ID_SLIDE_SHOW, [](V& v, uint32_t) { v.OnSlideShow(); },
       [](V& v, KvCmdUI& ui, uint32_t) {
         // A show that can go on no longer stops here.
         CKvChartDoc* doc = v.GetDocument();
         // Unlike stepping, only tick charts stop the show here.
         bool ok = symbol_list_count() > 0 && doc && doc->m_chart && v.m_settings &&
                   !is_tick_unit(v.m_settings->time_unit);
         // The update rule itself ends a running show that can no longer go on, without waiting
         // for the timer.
         if (!ok && v.m_slide_show) {
           v.KillTimer(SLIDE_TIMER);
           v.m_slide_show = false;
         }
         ui.Enable(ok);
         ui.SetCheck(v.m_slide_show);
       }},
      {ID_ADD_FAVORITE, [](V& v, uint32_t) { v.OnAddFavorite(); }, if_chart},
      // Draw: snap modes
      {ID_SNAP_OFF, set_snap, snap_state, SNAP_OFF},
      {ID_SNAP_PRICE, set_snap, snap_state, SNAP_PRICE},
      {ID_SNAP_TICK, set_snap, snap_state, SNAP_TICK},
      // Chart/Align Data Points: the base of percent scaling
      {ID_ALIGN_FIRST_COMMON, align_data, align_state, 0x00},
      {ID_ALIGN_FIRST_VISIBLE, align_data, align_state, 0x08},
      {ID_ALIGN_PREV_CLOSE, align_data, align_state, 0x10},
      {ID_ALIGN_DAY_OPEN, align_data, align_state, 0x18},
      {ID_ALIGN_SELECTED_CANDLE, align_data, align_state, 0x20},
      // Graphical trading, its keys and its order pop-up
      {ID_SHOW_GRTRADE, [](V& v, uint32_t) { v.OnShowGrTrade(); }, grtrade_state},
      {ID_BUY_AT_MID, trade_key<&G::BuyAtMid, false>, if_grtrade},
      {ID_SELL_AT_MID, trade_key<&G::SellAtMid, false>, if_grtrade},
      {ID_CLOSE_POSITION, trade_key<&G::ClosePosition, false>, if_grtrade},
      {ID_REVERSE_POSITION, trade_key<&G::ReversePosition, false>, if_grtrade},
      {ID_CANCEL_ALL_ORDERS, trade_key<&G::CancelAllOrders, false>, if_grtrade},
      {ID_ROTATE_OPEN, trade_key<&G::RotateOrderOpen, true>, if_grtrade},
      {ID_ROTATE_STOP, trade_key<&G::RotateOrderStop, true>, if_grtrade},
      {ID_ROTATE_TARGET, trade_key<&G::RotateOrderTarget, true>, if_grtrade},
      {ID_REMOVE_ORDER, [](V& v, uint32_t) { v.OnRemoveOrder(); }},
      {ID_REMOVE_CANCELLED, [](V& v, uint32_t) { v.OnRemoveAllCancelled(); }},
      // Playback
      {ID_PLAY_INIT, playback<ID_PLAY_INIT>},
      {ID_PLAY_CLOSE, playback<ID_PLAY_CLOSE>},
      {ID_PLAY_START, playback<ID_PLAY_START>, playing_state},
      {ID_PLAY_STOP, playback<ID_PLAY_STOP>, if_playback_symbol},
      {ID_PLAY_REWIND, playback<ID_PLAY_REWIND>, if_playback_symbol},
      {ID_PLAY_SKIP, playback<ID_PLAY_SKIP>, skip_state},
      {ID_PLAY_REALTIME, playback<ID_PLAY_REALTIME>, speed_state, SPEED_REALTIME},
      {ID_PLAY_ACCELERATE, playback<ID_PLAY_ACCELERATE>, speed_state, SPEED_ACCELERATED},
      {ID_PLAY_MAX, playback<ID_PLAY_MAX>, speed_state, SPEED_MAX},
      // Data
      {ID_FILE_EXPORT, export_chart},
      {ID_SELECT_SCALE_POINT, [](V& v, uint32_t) { v.OnScalePoint(true); }, scale_point_state},
      {ID_CLEAR_SCALE_POINT, [](V& v, uint32_t) { v.OnScalePoint(false); }},
      {ID_DELETE_SPIKE, [](V& v, uint32_t) { v.OnDeleteSpike(); }},
      {ID_EXT_SESSIONS, [](V& v, uint32_t) { v.OnExtendedSessions(); }, ext_sessions_state},
      {ID_AVG_RANGE_BARS, [](V& v, uint32_t) { v.OnAvgRangeBars(); }},
  };
  // Each handler copies run, rule and arg, so the temporary entries made for the indicators below
  // need not outlive this call.
  auto map = [this](const tool_command& c) {
    MapCommand(c.id, [this, run = c.run, arg = c.arg] { run(*this, arg); });
    if (c.rule)
      MapUpdate(c.id, [this, rule = c.rule, arg = c.arg](KvCmdUI& ui) { rule(*this, ui, arg); });
  };
  // Studies/Indicators: each line of kIndicators on or off.
  for (const indicator_command& ind : kIndicators)
    map({ind.id, [](V& v, uint32_t type) { v.OnIndCommon(int(type), 0); }, indicator_state,
         uint32_t(ind.type)});
  // The fixed commands are mapped after the thirteen indicator toggles.
  for (const tool_command& c : kCommands) map(c);
}
