// The chart view: object, data messages, UpdatePanes, painting, printing
// and horizontal scrolling.
#include "chartwin/chartview.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/services.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chart_flags.h"
#include "data/chartsettings.h"
#include "data/debugtrace.h"
#include "data/strategy.h"
#include "quotes/livechart.h"
#include "studies/study.h"
#include "qtplatform/frames.h"
#include "qtplatform/printing.h"
#include "qtplatform/services_qt.h"
#include "qtplatform/textdrop.h"
#include "res/resource.h"
#include "chart/alertoverlay.h"
#include "chart/linegeom.h"
#include "winbase/appservices.h"
#include "chartwin/chartdoc.h"
#include "chartwin/chartevents.h"
#include "chartwin/tradeview.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

// Hooks that build the optional layers. The constructor calls make_annot and make_alerts only when
// they are set, so without them m_annot or m_alerts stays empty, and every use below checks the
// pointer first.
chart_layer_hooks g_chart_layer_hooks;

namespace {

// Bit in the settings flags that records a maximized window. SC_MAXIMIZE sets it, SC_RESTORE
// clears it, and minimizing leaves it unchanged.
enum : uint32_t { DISPLAY_MAXIMIZED = 0x800000 };

// Gates the debug_trace calls in UpdatePanes and OnDraw on the OPT_TRACE_VIEW option bit.
bool tracing() {
  return (g_option_flags & OPT_TRACE_VIEW) != 0;
}

}  // namespace

// The run record is built with the view and lives as long as it. Dropped text is passed to
// take_dropped_text. The trade view shares m_view_flags with the view, so drag and popup bits set
// by either side are seen by both.
CKvChartView::CKvChartView() : m_strategy(std::make_unique<strategy_ctx>()) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  kv_take_text_drops(this, [this](const QString& text, QDropEvent* e, Qt::KeyboardModifiers keys) {
    return take_dropped_text(text, e, keys);
  });
  // A layer is created only when its factory hook is present.
  if (g_chart_layer_hooks.make_annot) m_annot.reset(g_chart_layer_hooks.make_annot(this));
  if (g_chart_layer_hooks.make_alerts) m_alerts.reset(g_chart_layer_hooks.make_alerts(this));
  // Loaded once. MsgFromThreadExtSession recolors this copy in place whenever the background color
  // changes.
  m_session_bitmap = kv_res_bitmap(IDB_EXT_SESSION);
  m_trade = std::make_unique<CKvGrTradeView>(this, &m_view_flags);
  map_commands();
  map_tool_commands();
}

// The layers are reset first because they hold the view. The popup list then forgets the view.
CKvChartView::~CKvChartView() {
  // The layers borrowed the view; they go before it.
  m_annot.reset();
  m_alerts.reset();
  m_trade.reset();
  CEvents::Popup().ForgetView(this);
  // The run record is taken before the document lookup. Under the chart lock it is compared with
  // the chart's strategy, so term is called only for a run this view started.
  strategy_ctx* run = m_strategy.get();
  bool running = false;
  if (CKvChartDoc* doc = GetDocument()) {
    // Clean-up once the window closes: no chart reports to it any more.
    kv_lock guard(g_chart_lock);
    // With owner_window zeroed, the quote side has no window to post to for these charts.
    if (doc->m_chart) doc->m_chart->owner_window = 0;
    for (int i = 0; i < doc->m_nextra; i++)
      if (doc->m_extra_charts[i]) doc->m_extra_charts[i]->owner_window = 0;
    doc->m_view_window = 0;
    running = doc->m_chart && doc->m_chart->strategy == run;
  }
  // A run that still trades on the chart reads the view's run record on
  // the quote thread: it ends before the record goes.
  if (running && run->term) run->term(run);
}

// Returns null when there is no document or it is not a chart document; callers check for both.
CKvChartDoc* CKvChartView::GetDocument() const {
  return dynamic_cast<CKvChartDoc*>(KvView::GetDocument());
}

// True while CS_SHOW_UPDATING is set. MsgGetChartComplete clears that flag when a load ends.
bool CKvChartView::load_outstanding() const {
  return m_settings && (m_settings->display_flags & CS_SHOW_UPDATING);
}

// With no settings the size word 1 is used. The result divides the data width in UpdatePanes.
int CKvChartView::candle_spacing() const {
  // The validated word: a custom word without a usable spacing falls back
  // to the medium bars instead of dividing by zero.
  return candle_pitch(
      candle_def_for_size(m_settings ? m_settings->candle_size : 1, g_custom_candle));
}

// Called after every drawing pass that uses a short-lived context, including bid/ask strips and
// printing.
void CKvChartView::forget_dc() {
  // The panes keep the context of their last layout; it lived only for
  // that paint.
  m_panes.dc = nullptr;
  for (CBasicChart& p : m_panes.panes) p.dc = nullptr;
}

// True while a candle info or events popup is shown, the annotation layer is busy, an order box is
// dragged or an alert price is being placed. MsgFromThread defers its work in these states, and
// bid/ask and candle-outside messages skip drawing.
bool CKvChartView::popup_or_drag() const {
  if (m_view_flags & (VF_CANDLE_INFO | VF_EVENTS_POPUP)) return true;
  if (m_annot && m_annot->Busy()) return true;
  // A full repaint under the order's price box would be put back stale.
  if (m_view_flags & GR_DRAGGING) return true;
  // So would the line and box of an alert price being placed.
  if (m_view_flags & VIEW_PLACING_ALERT) return true;
  return false;
}

// ============================================================================
// Life cycle
// ============================================================================

void CKvChartView::OnInitialUpdate() {
  // Without a chart document the view stays unbound, and the handlers that need m_settings return
  // early.
  CKvChartDoc* doc = GetDocument();
  if (!doc) return;
  m_settings = &doc->Settings();
  m_settings->window_kind = WINDOW_KIND_CHART;
  doc->m_view_window = GetSafeHwnd();
  // A zero time unit falls back to daily bars.
  if (!m_settings->time_unit) m_settings->time_unit = TU_DAILY;
  CKvAppServices* app = kv_app_services();
  // The title is built only for a document that has no chart yet and no title.
  if (!doc->m_chart && app && doc->GetTitle().isEmpty())
    doc->SetTitle(QString::fromUtf8(
        app->GetChartTitle(KIND_CHART, m_settings->time_unit, m_settings->chart_type, 1)));
  g_pref_flags &= ~PREF_NEW_WINDOW;
  // The panes read the document's chart pointers by address, so later SetChartData calls on the
  // document reach them without another attach.
  m_panes.SetChartData(&doc->m_chart, &doc->m_nextra, doc->m_extra_charts);
  m_panes.AttachWindow(m_settings, &m_view_flags, this);
  {
    // Under the chart lock, owner_window names this window as the target for thread posts about
    // the main chart and each extra chart.
    kv_lock guard(g_chart_lock);
    if (doc->m_chart) doc->m_chart->owner_window = GetSafeHwnd();
    for (int i = 0; i < doc->m_nextra; i++) doc->m_extra_charts[i]->owner_window = GetSafeHwnd();
  }
  // Lays out panes and the scroll bar. No repaint is requested here.
  UpdatePanes("OnInitialUpdate", UP_CALC | UP_SCBAR);
}

// Hints 1 and 2 only repaint. Any other hint clears the data rectangle, recomputes panes and
// scroll bar, and repaints.
void CKvChartView::OnUpdate(KvView*, intptr_t hint) {
  if (!m_settings) return;
  if (hint == 1 || hint == 2)
    UpdatePanes("OnUpdate", UP_INVAL);
  else
    UpdatePanes("OnUpdate", UP_CLEAR | UP_CALC | UP_SCBAR | UP_INVAL);
}

// Skipped while a layout is pending, because OnDraw performs that layout before its full draw.
void CKvChartView::OnSize(int, int) {
  if (m_settings && !(m_view_flags & VF_LAYOUT_PENDING))
    UpdatePanes("OnSize", UP_CLEAR | UP_CALC | UP_SCBAR);
}

void CKvChartView::OnActivateView(bool activate) {
  if (!activate) {
    // -2 marks an inactive view and -1 an active one with no bar right-clicked.
    m_right_click_bar = -2;
    return;
  }
  m_right_click_bar = -1;
  CKvAppServices* app = kv_app_services();
  // The units menu follows the count of the active chart's base unit.
  if (app && m_settings) app->UpdateViewUnitsMenu(time_unit_count(m_settings->base_unit));
}

bool CKvChartView::CanClose() {
  // Refused before the window goes, so that the clean-up always runs once
  // it does.
  CKvChartDoc* doc = GetDocument();
  // Closing is refused while chart_orders_attached reports orders on the chart. The destructor's
  // clean-up therefore never runs with orders still attached.
  if (doc && chart_orders_attached(doc->m_chart)) {
    kv_message_box("Can't delete chart while orders are attached to studies\n", "Korvane", MB_OK);
    return false;
  }
  return true;
}

// ============================================================================
// Messages
// ============================================================================

kv_lresult CKvChartView::WindowProc(unsigned message, kv_wparam wparam, kv_lparam lparam) {
  // wparam carries update flags, a command code or a chart_rec pointer, depending on the message.
  // Unknown messages go to the canvas view.
  switch (message) {
    case WM_UPDATE_FROM_THREAD:
      MsgFromThread((uint32_t)wparam);
      return 0;
    case WM_GET_CHART_COMPLETE:
      // The handler takes ownership of the record: the document keeps it, or it is freed.
      MsgGetChartComplete(reinterpret_cast<chart_rec*>(wparam));
      return 0;
    case WM_GET_CHART_TIMEOUT:
      MsgGetChartTimeOut(reinterpret_cast<chart_rec*>(wparam));
      return 0;
    case WM_MIN_MAX_WINDOW:
      MsgMinMaxWindow((unsigned)wparam);
      return 0;
    case WM_CANDLE_OUTSIDE_WINDOW:
      MsgCandleOutsideWindow();
      return 0;
    case WM_UPDATE_EXT_SESSION:
      MsgFromThreadExtSession();
      return 0;
    case WM_ORDER_STATUS:
    case WM_ORDER_REMOVED:
      // Not under an order's price box: redrawn once it is dropped.
      if (m_view_flags & GR_DRAGGING) {
        // The repaint is replaced by UPD_RECALC in m_deferred_update, which ApplyDeferredUpdates
        // later replays through MsgFromThread.
        m_deferred_update |= UPD_RECALC;
        return 0;
      }
      UpdatePanes(message == WM_ORDER_STATUS ? "MsgOrderStatus" : "MsgStaleOrder",
                  UP_CALC | UP_INVAL);
      return 0;
    case WM_BID_ASK_UPDATE:
      MsgBidAskUpdate();
      return 0;
    case WM_PORTFOLIO_UPDATE:
      OnPortfolioUpdate();
      return 0;
    default:
      return KvCanvasView::WindowProc(message, wparam, lparam);
  }
}

void CKvChartView::MsgFromThread(uint32_t flags) {
  // OnDraw reads these flags to choose between drawing the last point and a full draw.
  m_update_flags = flags;
  CKvChartDoc* doc = GetDocument();
  if (!doc || !m_settings) return;
  {
    // Cleared whatever happens next: the poster posts again only after it.
    kv_lock guard(g_chart_lock);
    // post_count is reset under the lock before any early return, so a deferred update still lets
    // the quote thread post again.
    if (doc->m_chart) doc->m_chart->post_count = 0;
  }
  if (popup_or_drag()) {
    m_deferred_update |= flags;
    return;
  }
  if (flags & UPD_RECALC) {
    KvScrollInfo si = GetScrollInfo();
    // A full relayout happens when the view follows the newest bar or the scroll range is empty.
    // Otherwise only the range grows; for example, with 500 bars and min 0, max becomes 499 and
    // the position stays put.
    if ((m_view_flags & VF_AT_NEWEST) || si.max <= si.min) {
      UpdatePanes("MsgFromThread", UP_CALC | UP_SCBAR | UP_INVAL);
    } else {
      // The user scrolled back: the bars stay where they are.
      int bars = doc->GetBarCount();
      si.max = std::max(bars - 1, si.min);
      SetScrollInfo(si, true);
    }
  } else if (flags & UPD_LAST_BAR) {
    // No erase is requested here. OnEraseBkgnd clears UPD_LAST_BAR, and erasing would turn this
    // into a full draw instead of a last-point draw.
    Invalidate(false);
  }
}

void CKvChartView::ApplyDeferredUpdates() {
  // The flags are taken and cleared first, then replayed through MsgFromThread only when no popup
  // or drag blocks them.
  uint32_t flags = m_deferred_update;
  m_deferred_update = 0;
  if (flags && !popup_or_drag()) MsgFromThread(flags);
}

void CKvChartView::MsgGetChartComplete(chart_rec* chart) {
  CKvChartDoc* doc = GetDocument();
  // The loaded record is kept only if its symbol still matches the window's symbol.
  if (chart && doc && m_settings && !strcmp(chart->header.symbol, m_settings->symbol)) {
    // The chart is replaced: trading lets go of the old record.
    if (m_trade) m_trade->SetQuote(nullptr);
    doc->SetChartData(chart->header.symbol, chart);
    SetStatusBarText(0, "");  // the "Loading Data for" text is over
  } else if (chart)
    free_chart_data(chart);  // loaded for a symbol the window no longer shows
  // The updating flag is cleared, and the view is relaid out, whether the record was kept or
  // freed.
  if (m_settings) m_settings->display_flags &= ~CS_SHOW_UPDATING;
  UpdatePanes("MsgGetChartComplete", UP_CLEAR | UP_CALC | UP_SCBAR | UP_INVAL);
}

// After a timeout the record is only freed. The updating flag and layout are left unchanged.
void CKvChartView::MsgGetChartTimeOut(chart_rec* chart) {
  if (chart) free_chart_data(chart);
}

void CKvChartView::MsgMinMaxWindow(unsigned command) {
  CKvChartDoc* doc = GetDocument();
  if (!doc || !doc->m_chart || !m_settings) return;
  if (command == SC_MINIMIZE) {
    kv_lock guard(g_chart_lock);
    // While minimized, the chart has no owner window, so the thread posts nothing here.
    doc->m_chart->owner_window = 0;
  } else if (command == SC_RESTORE) {
    // On restore the layout is rebuilt before owner_window is set again, so posts resume against
    // fresh pane rectangles.
    UpdatePanes("MsgMinMaxWindow", UP_CLEAR | UP_CALC | UP_SCBAR);
    m_settings->flags &= ~DISPLAY_MAXIMIZED;
    kv_lock guard(g_chart_lock);
    doc->m_chart->owner_window = GetSafeHwnd();
  } else if (command == SC_MAXIMIZE) {
    m_settings->flags |= DISPLAY_MAXIMIZED;
    UpdatePanes("MsgMinMaxWindow", UP_CLEAR | UP_CALC | UP_SCBAR);
  }
}

void CKvChartView::MsgCandleOutsideWindow() {
  if (!popup_or_drag()) UpdatePanes("MsgCandleOutsideWindow", UP_CALC | UP_INVAL);
}

void CKvChartView::MsgBidAskUpdate() {
  CKvChartDoc* doc = GetDocument();
  if (!doc || !doc->m_chart) return;
  // Taken: the quote handler posts the next bid and ask only after this,
  // also while a popup keeps the strip from being drawn.
  {
    kv_lock guard(g_chart_lock);
    // The acknowledgement is sent even when drawing is skipped below. Without it, the next bid and
    // ask would never be posted.
    if (doc->m_chart->mqt) mqt_ack_bidask(doc->m_chart, doc->m_chart->mqt);
  }
  if (popup_or_drag()) return;
  KvClientDC dc(this);
  // The lock stays held through both draws, because the quote record is shared with the quote
  // thread.
  kv_lock guard(g_chart_lock);
  m_panes.DrawBidAskBar(&dc, doc->m_chart->mqt);
  m_panes.DrawQuoteHeader(&dc, doc->m_chart->mqt);
  forget_dc();
}

void CKvChartView::MsgFromThreadExtSession() {
  if (!m_settings || m_session_bitmap.isNull()) return;
  // m_session_bg is the color the bitmap currently carries. Recoloring happens only when the
  // background has changed since the last call.
  if (m_settings->bg_color != m_session_bg) {
    ReplaceBitmapColor(&m_session_bitmap, m_session_bg, m_settings->bg_color);
    m_session_bg = m_settings->bg_color;
  }
  KvClientDC dc(this);
  // The marker sits 46 units left of the layout's right edge and 15 units above its bottom.
  dc.painter().drawImage(m_layout.right - 46, m_layout.bottom - 15, m_session_bitmap);
}

// ============================================================================
// UpdatePanes
// ============================================================================

void CKvChartView::UpdatePanes(const char* caller, unsigned flags) {
  if (!m_settings) return;
  if (tracing())
    debug_trace(
        "CKvChartView::UpdatePanes(CALLER=%s, CLEAR=%d,CALC=%d,SCBAR=%d,INVAL=%d,UPDWIN=%d)\n",
        caller, (flags & UP_CLEAR) != 0, (flags & UP_CALC) != 0, (flags & UP_SCBAR) != 0,
        (flags & UP_INVAL) != 0, (flags & UP_UPDWIN) != 0);
  CKvChartDoc* doc = GetDocument();
  chart_rec* chart = doc ? doc->m_chart : nullptr;
  if (m_alerts) m_alerts->Refresh();
  // UP_CLEAR forces the data rectangle to be measured again.
  if (flags & UP_CLEAR) m_panes.clearChartDataRect();

  // Study panes beyond the price pane.
  int extra = 0;
  if (chart) {
    kv_lock guard(g_chart_lock);
    // Extra panes start from the largest study pane count among the shown pane items. One is added
    // for percent, the total is capped at 2, one is removed per hidden side, and the result is
    // floored at 0. For example, 2 study panes plus percent gives 3, capped to 2; hiding the price
    // side leaves 1.
    for (int k = 0; k < 4; k++)
      if (m_settings->pane_shown[k])
        extra = std::max(extra, count_study_panes(chart, m_settings->pane_content[k]));
  }
  if (m_settings->percent) extra++;
  extra = std::min(extra, 2);
  if (m_settings->flags & CS_FLAG_HIDE_PRICE_SIDE) extra--;
  if (m_settings->flags & CS_FLAG_HIDE_OTHER_SIDE) extra--;
  extra = std::max(extra, 0);
  // A change in the extra pane count changes the data width, so the data rectangle is measured
  // again.
  if (extra != m_extra_panes) {
    m_extra_panes = extra;
    m_panes.clearChartDataRect();
  }

  if (flags & UP_SCBAR) {
    int bars = doc ? doc->GetBarCount() : 0;
    int fit = chart ? m_panes.getChartDataRectWidth(m_extra_panes) / candle_spacing() : 0;
    KvScrollInfo si;
    // fit is the number of bars the data width holds; for example, 800 / 8 = 100. With 300 bars
    // the page is 99 (74 with VF_EXTEND), max is 299 and pos is 201, so the newest bars are in
    // view. The scroll bar appears only when bars outnumber fit - 1 and fit exceeds 1.
    if (chart && fit - 1 < bars && fit > 1) {
      int page = fit - 1;
      if (m_view_flags & VF_EXTEND) page = (int)(page * 0.75);
      page = std::max(page, 1);
      si.min = 0, si.max = bars - 1, si.page = page, si.pos = bars - page;
      m_scroll_page = page;
      m_scroll_pos = si.pos;
      SetScrollInfo(si, true);
      ShowScrollBar(true);
      m_view_flags |= VF_AT_NEWEST;
    } else {
      // Every bar fits, so the range collapses to a single page and the bar is hidden.
      si.min = 0, si.max = 1, si.page = 1, si.pos = 0;
      m_scroll_page = 1;
      m_scroll_pos = 0;
      SetScrollInfo(si, true);
      ShowScrollBar(false);
      // Every bar is in sight, the newest among them: bars that come are
      // drawn as they come.
      m_view_flags |= VF_AT_NEWEST;
    }
  }
  if (flags & (UP_SCBAR | UP_CALC)) {
    // While printing, m_layout keeps the rectangle OnPrint set up.
    if (!(m_view_flags & VF_PRINTING)) m_layout = GetClientRect();
    {
      kv_lock guard(g_chart_lock);
      // The lock is held because laying out panes reads chart data shared with the quote thread.
      m_panes.CalcPaneRects(m_layout, m_extra_panes, m_pane_shift);
    }
    for (int i = 0; i < 3; i++) {
      const int32_t* r = m_settings->splitter_rects[i];
      // Splitters span ±75000 horizontally, so any x coordinate falls inside. Their top and bottom
      // come from the stored rectangles.
      m_splitters[i] = KvRect(-75000, r[1], 75000, r[3]);
    }
  }
  if (flags & UP_INVAL) Invalidate(true);
  if (flags & UP_UPDWIN) UpdateWindow();
}

// ============================================================================
// Painting
// ============================================================================

bool CKvChartView::OnEraseBkgnd(KvDC& dc) {
  // A null settings record paints white.
  dc.FillSolidRect(GetClientRect(), m_settings ? m_settings->bg_color : 0xFFFFFF);
  CKvChartDoc* doc = GetDocument();
  // Erasing means a full repaint, so the last-bar-only path is dropped.
  if (doc && doc->m_chart) m_update_flags &= ~UPD_LAST_BAR;
  return true;
}

void CKvChartView::refresh_title_if_intraday() {
  CKvChartDoc* doc = GetDocument();
  // Only intraday charts have their title refreshed on a draw.
  if (doc && doc->m_chart && is_intraday_unit(doc->m_chart->header.time_unit)) doc->UpdateTitle();
}

void CKvChartView::draw_typed(KvDC& dc) {
  KvFont old = dc.SelectFont(KvFont::StockVariable());
  COLORREF bg = m_settings ? m_settings->bg_color : 0xFFFFFF;
  dc.SetBkColor(bg);
  // White text on a black background, black text otherwise. The opaque mode lets the typed text
  // cover the chart beneath it.
  dc.SetTextColor(bg == 0 ? 0xFFFFFF : 0);
  dc.SetBkMode(OPAQUE);
  dc.TextOut(0, 0, m_typed);
  dc.SelectFont(old);
}

void CKvChartView::OnDraw(KvDC& dc) {
  CKvChartDoc* doc = GetDocument();
  if (!m_settings || !doc) return;
  chart_rec* chart = doc->m_chart;
  if (tracing()) {
    int sec = kv_time_of_day(kv_now_local_seconds());
    debug_trace("CKvChartView::%s(%d,%d) %02d:%02d:%02d %s DrawAllCnt=%d\n",
                (m_view_flags & VF_PRINTING) ? "OnPrint" : "OnDraw", m_update_flags,
                m_deferred_update, sec / 3600, sec / 60 % 60, sec % 60,
                m_settings->symbol[0] ? m_settings->symbol : "No Symbol", m_draw_depth);
  }
  // While the annotation layer is busy, nothing is drawn, not even the typed text.
  if (m_annot && m_annot->Busy()) return;
  bool full = true;
  // Three paths: a pending layout is done and followed by a full draw; an UPD_LAST_BAR update
  // draws only the newest point; anything else is a full draw.
  if (m_view_flags & VF_LAYOUT_PENDING) {
    UpdatePanes("OnDraw", UP_CALC | UP_SCBAR);
    m_view_flags &= ~VF_LAYOUT_PENDING;
  } else if (chart && (m_update_flags & UPD_LAST_BAR)) {
    int fits = 1;
    // When the view is scrolled back, fits stays 1 and only the overlays are refreshed.
    if (m_view_flags & VF_AT_NEWEST) fits = m_panes.DrawLastPoint(&dc);
    refresh_title_if_intraday();
    if (m_annot) m_annot->DrawSelection(dc);
    if (m_alerts) m_alerts->DrawLines(dc);
    forget_dc();
    // The new point did not fit, so the view falls back to a recalculation and an erasing repaint.
    // The erase clears UPD_LAST_BAR.
    if (!fits) {
      m_update_flags |= UPD_RECALC;
      Invalidate(true);
      return;
    }
    m_view_flags &= ~VF_LAST_POINT_ONLY;
    m_update_flags &= ~UPD_LAST_BAR;
    full = false;
  }
  if (full) {
    if (!(m_view_flags & VF_PRINTING)) m_layout = GetClientRect();
    if (m_view_flags & VF_WAITING) {
      draw_typed(dc);
      dc.TextOut(50, 0, "Waiting to Load Data...");
    } else if (chart) {
      // m_draw_depth counts draws in progress and appears in the trace line.
      m_draw_depth++;
      m_panes.CalcLayouts(&dc);
      m_panes.Draw(&dc);
      m_update_flags &= ~UPD_RECALC;
      KvRect data;
      m_panes.getChartDataRect(m_extra_panes, &data);
      COLORREF bg = m_settings->bg_color;
      if (m_annot) m_annot->SetBackground(bg);
      if (m_alerts) m_alerts->SetBackground(bg);
      // The overlay draws its buttons only while quick alerts are shown, and
      // forgets them otherwise, so that hidden buttons take no clicks.
      if (m_alerts) m_alerts->DrawButtons(dc);
      if (m_annot) {
        m_annot->DrawButton(dc);
        m_annot->InitLines(dc, data, m_panes.panes[0].candle_def);
        m_annot->DrawSelection(dc);
      }
      if (m_alerts) m_alerts->DrawLines(dc);
      DrawGrTrade(dc);
      refresh_title_if_intraday();
      m_draw_depth--;
      dc.SelectClipNone();
    }
  }
  // Typed text survives repaints while m_typed_count is positive. Otherwise it is discarded.
  if (m_typed_count > 0)
    draw_typed(dc);
  else
    m_typed.clear();
  // A pop-up shown while the window repainted stays on top.
  repaint_popups(dc);
  forget_dc();
}

// ============================================================================
// Scrolling
// ============================================================================

void CKvChartView::OnHScroll(int code, int pos) {
  CKvChartDoc* doc = GetDocument();
  if (!doc || !m_settings) return;
  KvScrollInfo si = GetScrollInfo();
  // Unhandled codes, such as the end of a scroll, return without moving.
  int cur = si.pos, step;
  switch (code) {
    case SB_LINELEFT:
      step = -1;
      break;
    case SB_LINERIGHT:
      step = 1;
      break;
    case SB_PAGELEFT:
      step = -si.page;
      break;
    case SB_PAGERIGHT:
      step = si.page;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      step = pos - cur;
      break;
    default:
      return;
  }
  int bars = doc->GetBarCount();
  // last is the position that shows the newest page. For example, 300 bars with page 99 gives 201,
  // and with fewer bars than a page it is 0.
  int last = std::max(bars - si.page, 0);
  int want = cur + step;
  // The newest flag is judged on the unclamped target. Asking for 205 against last 201 sets it,
  // and the position clamps to 201.
  if (want >= last)
    m_view_flags |= VF_AT_NEWEST;
  else
    m_view_flags &= ~VF_AT_NEWEST;
  int now = std::clamp(want, 0, last);
  // Panes are recalculated only when the position actually moves.
  if (now != cur) {
    m_scroll_pos = now;
    SetScrollPos(now, true);
    UpdatePanes("OnHScroll", UP_CALC | UP_INVAL);
  }
}

// ============================================================================
// Window placement
// ============================================================================

void CKvChartView::SaveWindowPlacement() {
  KvChildFrame* f = GetParentFrame();
  // The frame's normal rectangle and show command are stored in the settings record.
  if (f && m_settings) f->SavePlacement(m_settings->normal_rect, &m_settings->show_cmd);
}

void CKvChartView::RestoreWindowPlacement() {
  CKvChartDoc* doc = GetDocument();
  if (!doc) return;
  // The settings are rebound and the panes reattached as in OnInitialUpdate, but no layout is done
  // here.
  m_settings = &doc->Settings();
  if (KvChildFrame* f = GetParentFrame())
    f->RestorePlacement(m_settings->normal_rect, m_settings->show_cmd);
  m_panes.AttachWindow(m_settings, &m_view_flags, this);
}

// ============================================================================
// Printing
// ============================================================================

void CKvChartView::OnPrint(KvDC& dc, const KvRect& printable, bool preview) {
  if (!m_settings) return;
  // A full copy of the settings is taken. Every color change below is undone from this copy at the
  // end.
  ChartSettings saved = *m_settings;
  ChartSettings* s = m_settings;
  // A black background prints white, and colors that were white turn black so they stay visible.
  if (s->bg_color == 0) {
    s->bg_color = 0xFFFFFF;
    for (uint32_t* c :
         {&s->text_color, &s->text_color2, &s->axis_color, &s->grid_color, &s->daybreak_color,
          &s->up_color, &s->down_color, &s->wick_color, &s->outline_color, &s->up_volume_color,
          &s->down_volume_color, &s->oi_color, &s->study_color})
      if (*c == 0xFFFFFF) *c = 0;
  }
  // On a two-color printer (but not in preview), candles are told apart by fill: up is white, and
  // down, wick and outline are black.
  if (dc.GetDeviceColors() == 2 && !preview) {
    s->up_color = 0xFFFFFF;
    s->down_color = s->wick_color = s->outline_color = 0;
  }
  // The screen's shape inside the printable area less 100 on each axis.
  KvRect screen = GetClientRect();
  KvRect area(printable.left + 100, printable.top + 100, printable.right - 100,
              printable.bottom - 100);
  // Keeps the screen's aspect ratio inside the area. For example, a 1000x500 screen in a 3000x3000
  // area gives h = 1500, placed (3000 - 1500) / 2 = 750 down. The 64-bit products keep the scaling
  // from overflowing.
  int sw = std::max(screen.Width(), 1), sh = std::max(screen.Height(), 1);
  int w = area.Width(), h = area.Height();
  if (sw >= sh) {
    h = (int)((int64_t)w * sh / sw);
    if (h > area.Height()) h = area.Height(), w = (int)((int64_t)h * sw / sh);
  } else {
    w = (int)((int64_t)h * sw / sh);
    if (w > area.Width()) w = area.Width(), h = (int)((int64_t)w * sh / sw);
  }
  QRectF out(area.left + (area.Width() - w) / 2, area.top + (area.Height() - h) / 2, w, h);
  // The page is the screen's picture, scaled: the panes are laid out in the
  // window's own rectangle with its bars, scroll position and candle size,
  // so that the same bars, panes, scales and lines are printed.
  CKvChartDoc* doc = GetDocument();
  // Drawing happens only with a chart and a positive m_nNum in the saved settings.
  if (doc && doc->m_chart && saved.m_nNum > 0) {
    dc.ScaleTo(screen, out);
    dc.SelectClipRect(screen);
    UpdatePanes("OnPrint", UP_CALC);
    m_panes.CalcLayouts(&dc);
    m_panes.Draw(&dc);
    dc.SelectClipNone();
    forget_dc();
  }
  // With no visible bar the page keeps only the empty frame.
  // Everything goes back as it was on the screen.
  *m_settings = saved;
  // The panes are relaid out with the restored settings for the screen.
  UpdatePanes("OnPrint", UP_CALC);
}

bool CKvChartView::PrintTo(QPrinter& printer) {
  bool preview = false;
  // The chart always prints as one page.
  return kv_print_pages(printer, 1,
                        [&](KvDC& dc, const KvRect& page, int) { OnPrint(dc, page, preview); });
}

// The application's printer carries the choices of Print Setup.
void CKvChartView::OnFilePrint(bool ask) {
  // The application's printer is used when available, otherwise a local high-resolution one.
  QPrinter local(QPrinter::HighResolution);
  CKvAppServices* app = kv_app_services();
  QPrinter& printer = app ? *app->Printer() : local;
  // When asked, a cancelled print dialog ends the command silently.
  if (ask && !kv_print_dialog(this, &printer)) return;
  if (PrintTo(printer)) return;
  std::string text = "Unable to print the chart";
  const QString file = printer.outputFileName();
  if (!file.isEmpty()) {
    // Printed into a file: which one, and why it is not there.
    kv_file_error err{};
    // errno is used when set, otherwise EIO, to word the reason for the file failure.
    kv_file_error_set(&err, errno ? errno : EIO, file.toLocal8Bit().constData());
    text += "\n" + file.toStdString() + " (" + kv_file_error_words(&err) + ")";
  }
  kv_message_box(text.c_str(), "Korvane", MB_OK | MB_ICONEXCLAMATION);
}

// Print Preview: the pages drawn by the same OnPrint, shown in Qt's
// preview window, from which the user may print them.
void CKvChartView::OnFilePrintPreview() {
  QPrinter local(QPrinter::HighResolution);
  CKvAppServices* app = kv_app_services();
  QPrinter& printer = app ? *app->Printer() : local;
  QPrintPreviewDialog preview(&printer, this);
  preview.setWindowTitle(QStringLiteral("Print Preview"));
  // The preview's page requests are redrawn through PrintTo, so the preview and the printed pages
  // come from the same code.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this,
          [this](QPrinter* p) { PrintTo(*p); });
  preview.exec();
}
