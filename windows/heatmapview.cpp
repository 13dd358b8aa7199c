// The SLFMap window: cells from a symbol list, typed or dropped symbols,
// sort keys, marks, exclusion, hiding and deleting, the constrain dialog,
// alerts and data updates of all its symbols.
#include "windows/heatmapview.h"

#include "platform/locks.h"
#include "platform/services.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chartload.h"
#include "data/chartsettings.h"
#include "data/chartthreads.h"
#include "data/debugtrace.h"
#include "data/statmsg.h"
#include "data/symlist.h"
#include "quotes/alerts.h"
#include "quotes/filequote.h"
#include "quotes/mqt.h"
#include "appstate/chartstore.h"
#include "qtplatform/frames.h"
#include "qtplatform/menus.h"
#include "qtplatform/services_qt.h"
#include "qtplatform/textdrop.h"
#include "res/commands.h"
#include "winbase/appservices.h"
#include "winbase/windowdoc.h"
#include "windows/constrainmapdlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// UPDATE_REQUEST_FLAGS is passed unchanged to queue_chart_request by UpdateAll for every symbol it
// asks to refresh.
enum : uint32_t {
  TRACE_UPDATES = 0x20,      // g_option_flags: update traces
  UPDATE_REQUEST_FLAGS = 0x18009,
};

// Pairs a menu command with the sort key it selects; map_commands registers one sort handler and
// one check-mark update for each pair.
struct KeyCommand {
  unsigned id;
  int key;
};
// Every key from 1 to 13 appears exactly once, so at most one of these menu items is checked at a
// time. The order here is only the order of registration.
const KeyCommand kKeyCommands[] = {
    {ID_MAP_SYMBOL_NAME, HEATMAP_KEY_NAME},
    {ID_MAP_LAST_PRICE, HEATMAP_KEY_LAST},
    {ID_MAP_PCT_PREV_CLOSE, HEATMAP_KEY_PCT_PREV_CLOSE},
    {ID_MAP_CHG_PREV_CLOSE, HEATMAP_KEY_CHG_PREV_CLOSE},
    {ID_MAP_PCT_OPEN, HEATMAP_KEY_PCT_OPEN},
    {ID_MAP_CHG_OPEN, HEATMAP_KEY_CHG_OPEN},
    {ID_MAP_PCT_CLOSE, HEATMAP_KEY_PCT_CLOSE},
    {ID_MAP_CHG_CLOSE, HEATMAP_KEY_CHG_CLOSE},
    {ID_MAP_PCT_GAP, HEATMAP_KEY_PCT_GAP},
    {ID_MAP_GAP, HEATMAP_KEY_GAP},
    {ID_MAP_PCT_MARK, HEATMAP_KEY_PCT_MARK},
    {ID_MAP_CHG_MARK, HEATMAP_KEY_CHG_MARK},
    {ID_MAP_DAILY_RANGE, HEATMAP_KEY_DAILY_RANGE},
};

// Takes the alert out of use and zeroes its switches and both price bounds. Both callers hold
// g_chart_lock, because the alert hangs off a quote record that other code shares.
void clear_alert(alert_rec* a) {
  a->flags &= ~(uint32_t)ALERT_IN_USE;
  a->enabled = a->armed = a->fired = 0;
  a->high_price = a->low_price = 0;
  a->high_word = a->low_word = 0;
}

// The trimmed text when it can be a symbol (1-31 characters), else empty.
QString symbol_text(const QString& text) {
  // The text is trimmed before its length is checked. For example, " msft " becomes "MSFT", while
  // "a/b" or a string longer than SYMLIST_SYMBOL_MAX becomes empty.
  QString t = text.trimmed();
  if (t.isEmpty() || t.size() > SYMLIST_SYMBOL_MAX) return QString();
  // Rejects control characters, both slash kinds and anything outside printable ASCII, so the
  // later toLatin1 conversion loses nothing.
  for (QChar c : t)
    if (c.unicode() < 0x20 || c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() > 0x7E)
      return QString();
  return t.toUpper();
}

// A context to measure text with when no paint is running (the window's
// image may not exist yet).
struct measure_dc {
  // The image must be declared before dc because the context is built on its address during
  // construction; reordering these members would hand KvDC an image that does not exist yet.
  QImage image{8, 8, QImage::Format_RGB32};
  KvDC dc{&image};
};

}  // namespace

CKvHeatMapView::CKvHeatMapView() {
  // Zeroing the array leaves every slot with a null record and no flags, which is what the
  // empty-slot checks throughout the view rely on.
  std::memset(m_cells, 0, sizeof m_cells);
  // A dropped text goes through the same check and duplicate test as a typed symbol; the drop
  // handler is told 1 or 0 depending on whether a cell was added.
  kv_take_text_drops(this, [this](const QString& text) {
    int added = AddSymbol(text);
    Invalidate(true);
    return added;
  });
  // Strong focus is needed so that typed letters reach keyPressEvent and build up a symbol.
  setFocusPolicy(Qt::StrongFocus);
  // With tracking off, mouseMoveEvent only runs while a button is held, which is the only case it
  // acts on (STATE_CAPTURED).
  setMouseTracking(false);
  resize(20, 20);
  // The bit marks this view in the view_bits of each record it uses; exclude, hide and unhide set
  // or clear it, and the destructor frees it.
  m_view_bit = alloc_view_bit();
  // The layout is given the array before any paint, with zero cells.
  m_layout.SetCells(0, 0, m_cells);
  map_commands();
}

CKvHeatMapView::~CKvHeatMapView() {
  for (int i = 0; i < m_cell_count; i++) {
    HeatMapCell& c = m_cells[i];
    // Deleted cells already gave up their record in DeleteSymbol, so only live ones are released
    // here. Hidden and excluded cells still hold one and are released.
    if (c.record && !(c.flags & HEATMAP_DELETED)) release_multiquote(c.record, m_view_bit);
    c.record = nullptr;
  }
  if (m_view_bit) free_view_bit(m_view_bit);
}

ChartSettings* CKvHeatMapView::settings() const {
  auto* doc = dynamic_cast<CKvWindowDoc*>(GetDocument());
  // Null when the document is not a CKvWindowDoc; every caller checks for that.
  return doc ? &doc->Settings() : nullptr;
}

void CKvHeatMapView::set_title(int balance, bool with_balance) {
  auto* doc = dynamic_cast<CKvWindowDoc*>(GetDocument());
  CKvAppServices* app = kv_app_services();
  if (!doc || !app || m_name.isEmpty()) return;
  QByteArray name = m_name.toLatin1();
  char extra[16];
  // The balance is only put into the title when with_balance is set; otherwise null is passed and
  // the title carries the name alone.
  snprintf(extra, sizeof extra, "%d", balance);
  doc->SetTitle(QString::fromLatin1(
      app->GetSymbolWindowTitle(KIND_SLFMAP, name.constData(), with_balance ? extra : nullptr)));
}

void CKvHeatMapView::OnInitialUpdate() {
  ChartSettings* s = settings();
  if (s) s->window_kind = KIND_SLFMAP;
  int n = (g_pref_flags & PREF_NEW_WINDOW) ? 0 : symbol_list_count();
  if (n == 0) {
    CKvAppServices* app = kv_app_services();
    if (auto* doc = dynamic_cast<CKvWindowDoc*>(GetDocument()); doc && app)
      doc->SetTitle(QString::fromLatin1(app->GetNewWindowTitle(KIND_SLFMAP)));
    g_pref_flags &= ~PREF_NEW_WINDOW;
    m_layout.SetCells(0, 0, m_cells);
    return;
  }
  m_name = QString::fromLatin1(g_slf_title);
  set_title(0, false);
  for (int i = 0; i < n; i++) {
    if (m_cell_count >= HEATMAP_CELLS_MAX) {
      char text[80];
      snprintf(text, sizeof text, "Too many symbols for SLFMap, max %d\n", (int)HEATMAP_CELLS_MAX);
      statmsg(nullptr, 0, text, nullptr, STATMSG_ADD | STATMSG_STATUS_BAR);
      break;
    }
    // Symbols are read from every second token of the list (0, 2, 4 …); running out of tokens ends
    // the loop early.
    const char* symbol = symbol_list_token(2 * i);
    if (!symbol) break;
    mqt* r = use_multiquote(symbol, m_view_bit);
    // A symbol with no record gets no cell and takes no slot.
    if (!r) continue;
    // A listed symbol that no quote source has filled yet shows its price
    // file's last day, as the Quotes window and the horse race of the list do.
    quote_from_price_file(r);
    HeatMapCell& c = m_cells[m_cell_count++];
    std::memset(&c, 0, sizeof c);
    c.record = r;
    // The copy is cut to 31 characters plus the terminator; it is what AddSymbol and GetCellInfo
    // use later.
    snprintf(c.symbol, sizeof c.symbol, "%s", r->symbol);
  }
  // No cell is hidden or deleted yet, so every cell is shown.
  m_shown_count = m_cell_count;
  m_layout.SetCells(0, m_cell_count, m_cells);
  uint32_t flags = s ? s->flags : 0;
  // The fixed row and column counts are stored as bit fields in the window's settings flags; free
  // mode stores 0 in both.
  int rows = (int)((flags >> MAP_ROWS_SHIFT) & MAP_FIELD_MASK);
  int columns = (int)((flags >> MAP_COLUMNS_SHIFT) & MAP_FIELD_MASK);
  // The mode passed here is the view's current m_constraint, together with the counts stored in
  // the settings.
  m_layout.SetConstraint(m_constraint, rows, columns);
  if (flags & MAP_FLAG_MINI_CHARTS) m_layout.options |= HEATMAP_MINI_CHARTS;
  // CalcLayouts waits for the first OnDraw, which has the real client rectangle.
  m_state |= STATE_LAYOUT;
  // The frame fits the map: as wide and tall as it prefers inside the
  // frame's title bar and borders, but wide enough for the spectrum's
  // labels and the title (with room for the balance's digits).
  if (KvChildFrame* f = GetParentFrame()) {
    measure_dc m;
    const KvSize map = m_layout.PreferredSize(m.dc);
    QSize want =
        f->SizeAround(this, QSize(std::max<int>(map.cx, HEATMAP_SPECTRUM_WIDTH + 16), map.cy));
    QByteArray name = m_name.toLatin1();
    CKvAppServices* app = kv_app_services();
    if (app && !name.isEmpty())
      want.setWidth(
          std::max(want.width(), f->TitleWidth(QString::fromLatin1(app->GetSymbolWindowTitle(
                                     KIND_SLFMAP, name.constData(), "-000")))));
    KvWindowPlacement wp = f->GetWindowPlacement();
    // A frame not sized yet (as small as the view starts) takes the same
    // size: smaller, the map and its labels run into each other.
    wp.normal.right = wp.normal.left + want.width();
    wp.normal.bottom = wp.normal.top + want.height();
    f->SetWindowPlacement(wp);
  }
  Invalidate(false);
}

void CKvHeatMapView::OnUpdate(KvView*, intptr_t) {
  if (g_option_flags & TRACE_UPDATES) debug_trace("CKvHeatMapView::OnUpdateFromThread()\n");
  // Data updates only repaint; values are recomputed by Sort, not here.
  Invalidate(false);
}

void CKvHeatMapView::OnSize(int, int) {
  // Only a flag is set here: the grid is recomputed lazily by the next OnDraw, using the new
  // client rectangle.
  m_state |= STATE_LAYOUT;
}

void CKvHeatMapView::relayout() {
  m_state |= STATE_LAYOUT;
  // Every change to cells, options or constraints goes through this function so that the next
  // paint recomputes the grid.
  Invalidate(true);
}

int CKvHeatMapView::shown_in_use() const {
  // Counts by scanning the flags rather than trusting m_shown_count.
  int n = 0;
  for (int i = 0; i < m_cell_count; i++)
    if (heatmap_cell_shown(m_cells[i])) n++;
  return n;
}

void CKvHeatMapView::OnDraw(KvDC& dc) {
  // With nothing shown, only the typed text is redrawn; no grid or spectrum is computed.
  if (m_shown_count <= 0) {
    if (!m_typed.isEmpty()) typed_changed();
    return;
  }
  // A candle pick is applied once, and only by the view that asked for it: the global flag, this
  // view's state and the picked time must all be set, and all three are cleared afterwards.
  if ((g_pref_flags & PREF_CANDLE_MARK) && (m_state & STATE_CANDLE_MARK) && g_picked_candle_time) {
    m_layout.SetMark(HEATMAP_MARK_CANDLE, g_picked_candle_time);
    g_picked_candle_time = 0;
    g_pref_flags &= ~PREF_CANDLE_MARK;
    m_state &= ~STATE_CANDLE_MARK;
  }
  if (m_state & STATE_LAYOUT) {
    m_layout.CalcLayouts(dc, GetClientRect());
    m_state &= ~STATE_LAYOUT;
  }
  m_layout.DrawAll(dc);
  // The title is set only on the first paint and whenever DrawAll changes the balance, not on
  // every repaint.
  if (!m_balance_known || m_layout.balance != m_balance) {
    m_balance = m_layout.balance;
    m_balance_known = true;
    set_title(m_balance, true);
  }
  // The typed symbol is drawn over the top-left of the map in the same font that erase_typed
  // measures.
  if (!m_typed.isEmpty()) {
    KvFont old = dc.SelectFont(KvFont::StockVariable());
    dc.TextOut(0, 0, m_typed);
    dc.SelectFont(old);
  }
}

void CKvHeatMapView::Sort(int key) {
  // Values are refreshed first so the order reflects the current quotes, then the grid is rebuilt
  // at once with a scratch context because the cell positions change.
  m_layout.ComputeValues();
  m_layout.Sort(key);
  measure_dc m;
  m_layout.CalcLayouts(m.dc, GetClientRect());
}

void CKvHeatMapView::sort_command(int key) {
  Sort(key);
  Invalidate(true);
}

int CKvHeatMapView::SetConstraint(int mode, int rows, int columns) {
  // Returns 0 and changes nothing for an unknown mode, a count above MAP_FIXED_MAX, or a count
  // below 1 for the axis the mode fixes. For example, ROWS_FIXED with rows 0 is refused.
  if (mode < HEATMAP_FREE || mode > HEATMAP_COLUMNS_FIXED) return 0;
  if (rows > MAP_FIXED_MAX || columns > MAP_FIXED_MAX) return 0;
  if ((mode == HEATMAP_ROWS_FIXED && rows < 1) || (mode == HEATMAP_COLUMNS_FIXED && columns < 1))
    return 0;
  m_constraint = mode;
  if (ChartSettings* s = settings()) {
    // Both fields are cleared and only the one for the mode is written, so RestoreWindowState can
    // recover the mode from whichever field is nonzero.
    s->flags &= ~((MAP_FIELD_MASK << MAP_ROWS_SHIFT) | (MAP_FIELD_MASK << MAP_COLUMNS_SHIFT));
    if (mode == HEATMAP_ROWS_FIXED) s->flags |= (uint32_t)rows << MAP_ROWS_SHIFT;
    if (mode == HEATMAP_COLUMNS_FIXED) s->flags |= (uint32_t)columns << MAP_COLUMNS_SHIFT;
  }
  m_layout.SetConstraint(mode, rows, columns);
  relayout();
  return 1;
}

int CKvHeatMapView::AddSymbol(const QString& text) {
  QString sym = symbol_text(text);
  if (sym.isEmpty()) return 0;
  QByteArray b = sym.toLatin1();
  for (int i = 0; i < m_cell_count; i++) {
    HeatMapCell& c = m_cells[i];
    // The match ignores case, so "msft" finds a cell "MSFT"; a live cell with that symbol (shown,
    // hidden or excluded) refuses the add with 0.
    if (strcasecmp(c.symbol, b.constData()) != 0) continue;
    if (!(c.flags & HEATMAP_DELETED)) return 0;
    // A deleted cell of the symbol is taken again.
    mqt* r = use_multiquote(b.constData(), m_view_bit);
    if (!r) return 0;
    c.record = r;
    c.flags &= ~(uint32_t)HEATMAP_DELETED;
    m_shown_count++;
    // Mode 1 changes only the shown count, because the cell already exists.
    m_layout.SetCells(1, m_shown_count, m_cells);
    // The daily range needs daily charts loaded, so it is computed here for this one cell only
    // while that key is current.
    if (m_layout.sort_key == HEATMAP_KEY_DAILY_RANGE) m_layout.ComputeDailyRange(c);
    m_state |= STATE_LAYOUT;
    return 1;
  }
  // Once HEATMAP_CELLS_MAX slots are taken, a new symbol is refused even if some of those slots
  // are deleted cells.
  if (m_cell_count >= HEATMAP_CELLS_MAX) return 0;
  mqt* r = use_multiquote(b.constData(), m_view_bit);
  if (!r) return 0;
  quote_from_price_file(r);
  HeatMapCell& c = m_cells[m_cell_count++];
  std::memset(&c, 0, sizeof c);
  c.record = r;
  snprintf(c.symbol, sizeof c.symbol, "%s", r->symbol);
  m_shown_count++;
  if (g_option_flags & TRACE_UPDATES) debug_trace("%d %s\n", m_shown_count, b.constData());
  if (auto* doc = GetDocument()) doc->SetModifiedFlag(true);
  // Mode 2 grows the layout's cell count by one and sets its shown count.
  m_layout.SetCells(2, m_shown_count, m_cells);
  if (m_layout.sort_key == HEATMAP_KEY_DAILY_RANGE) m_layout.ComputeDailyRange(c);
  m_state |= STATE_LAYOUT;
  return 1;
}

// Finds the live cell (with a record and not deleted) whose record symbol matches m_popup_symbol,
// ignoring case. Hidden cells are found too; an empty popup symbol gives null.
HeatMapCell* CKvHeatMapView::popup_cell() {
  QByteArray b = m_popup_symbol.toLatin1();
  if (b.isEmpty()) return nullptr;
  for (int i = 0; i < m_cell_count; i++) {
    HeatMapCell& c = m_cells[i];
    if (c.record && !(c.flags & HEATMAP_DELETED) && !strcasecmp(c.record->symbol, b.constData()))
      return &c;
  }
  return nullptr;
}

void CKvHeatMapView::SetPopupSymbol(const char* symbol) {
  // A null symbol becomes empty, so the following popup_cell returns null and the caller does
  // nothing.
  m_popup_symbol = QString::fromLatin1(symbol ? symbol : "");
}

void CKvHeatMapView::ExcludeSymbol(const char* symbol) {
  SetPopupSymbol(symbol);
  HeatMapCell* c = popup_cell();
  if (!c) return;
  kv_lock lock(g_chart_lock);
  // The flag is toggled, so the same command both excludes and includes a cell. The view bit on
  // the record follows the flag under the lock, and the shown count is unchanged because an
  // excluded cell stays on the map.
  c->flags ^= HEATMAP_EXCLUDED;
  if (c->flags & HEATMAP_EXCLUDED)
    c->record->view_bits &= ~m_view_bit;
  else
    c->record->view_bits |= m_view_bit;
  Invalidate(true);
}

void CKvHeatMapView::HideSymbol(const char* symbol) {
  SetPopupSymbol(symbol);
  HeatMapCell* c = popup_cell();
  // An already hidden cell returns early so the shown count is not decremented twice.
  if (!c || (c->flags & HEATMAP_HIDDEN)) return;
  {
    kv_lock lock(g_chart_lock);
    c->flags |= HEATMAP_HIDDEN;
    c->record->view_bits &= ~m_view_bit;
  }
  m_shown_count--;
  m_layout.SetCells(1, m_shown_count, m_cells);
  relayout();
}

void CKvHeatMapView::DeleteSymbol(const char* symbol) {
  SetPopupSymbol(symbol);
  HeatMapCell* c = popup_cell();
  if (!c) return;
  // A hidden cell was already taken out of the shown count, so only a shown cell reduces it.
  if (!(c->flags & HEATMAP_HIDDEN)) m_shown_count--;
  c->flags |= HEATMAP_DELETED;
  // A deleted cell drops HIDDEN so that a later AddSymbol revival starts out shown.
  c->flags &= ~(uint32_t)HEATMAP_HIDDEN;
  m_layout.SetCells(1, m_shown_count, m_cells);
  // The record may go with its last user: the cell keeps only its symbol.
  release_multiquote(c->record, m_view_bit);
  c->record = nullptr;
  if (auto* doc = GetDocument()) doc->SetModifiedFlag(true);
  relayout();
}

void CKvHeatMapView::UnhideAll() {
  // Rebuilds the shown count from scratch: every non-deleted cell becomes shown, and its view bit
  // is restored unless the cell is excluded.
  int n = 0;
  {
    kv_lock lock(g_chart_lock);
    for (int i = 0; i < m_cell_count; i++) {
      HeatMapCell& c = m_cells[i];
      if (c.flags & HEATMAP_DELETED) continue;
      c.flags &= ~(uint32_t)HEATMAP_HIDDEN;
      if (c.record && !(c.flags & HEATMAP_EXCLUDED)) c.record->view_bits |= m_view_bit;
      n++;
    }
  }
  m_shown_count = n;
  m_layout.SetCells(1, m_shown_count, m_cells);
  relayout();
}

void CKvHeatMapView::ClearAlerts(bool all) {
  {
    kv_lock lock(g_chart_lock);
    if (all) {
      for (int i = 0; i < m_cell_count; i++)
        if (m_cells[i].record && !(m_cells[i].flags & HEATMAP_DELETED) && m_cells[i].record->alert)
          clear_alert(m_cells[i].record->alert);
    } else if (HeatMapCell* c = popup_cell(); c && c->record->alert) {
      clear_alert(c->record->alert);
    }
    // The change flag is raised even when no alert was cleared. After the lock is released, every
    // chart view is updated and a full update is posted to the main window.
    g_alerts_changed = 1;
  }
  if (CKvAppServices* app = kv_app_services()) {
    app->UpdateChartViews(0);
    if (KvMainFrame* frame = app->MainWindow()) frame->PostCommand(ID_UPDATE_ALL_NOW);
  }
  Invalidate(false);
}

void CKvHeatMapView::RearmAlerts() {
  {
    kv_lock lock(g_chart_lock);
    HeatMapCell* c = popup_cell();
    // Returning here leaves the block, so kv_lock releases g_chart_lock; nothing is repainted in
    // that case.
    if (!c || !c->record->alert) return;
    // Re-arming restores armed to whatever enabled holds and forgets that the alert has fired.
    c->record->alert->armed = c->record->alert->enabled;
    c->record->alert->fired = 0;
    g_alerts_changed = 1;
  }
  Invalidate(false);
}

void CKvHeatMapView::UpdateAll(unsigned command) {
  // Nothing happens when the import list is empty.
  if (!g_chart_store.ImportList().head) return;
  kv_begin_wait_cursor();
  for (int i = 0; i < m_cell_count; i++) {
    HeatMapCell& c = m_cells[i];
    if (!c.record || (c.flags & HEATMAP_DELETED)) continue;
    char symbol[MQT_SYMBOL_SIZE];
    {
      kv_lock lock(g_chart_lock);
      // The symbol is copied under the lock so the loads below run without holding it.
      snprintf(symbol, sizeof symbol, "%s", c.record->symbol);
    }
    chart_rec* daily = get_chart_data(symbol, TU_DAILY, 0, 0, 0, nullptr, nullptr, 0);
    if (command == ID_MAP_UPDATE_DAILY_FROM_INTRADAY) {
      if (daily) update_daily_from_intraday(daily);
    } else {
      int start = g_start_date_daily;
      if (daily) {
        kv_lock lock(g_chart_lock);
        // When daily bars exist, the request starts from the last bar's date; otherwise it starts
        // from g_start_date_daily.
        if (daily->header.bar_count > 0) start = daily->header.last_date;
      }
      queue_chart_request(0, symbol, command == ID_MAP_UPDATE_DAILY ? TU_DAILY : 1, start, 0,
                          UPDATE_REQUEST_FLAGS, nullptr, nullptr, 0);
    }
    // Each daily chart loaded in this pass is freed before the next symbol.
    if (daily) free_chart_data(daily);
  }
  kv_end_wait_cursor();
}

int CKvHeatMapView::GetCellInfo(int index, uint32_t* flags, const char** symbol,
                                const char** description) {
  // Returns 1 for an index outside the cells, otherwise 0. The output pointers are optional.
  if (index < 0 || index >= m_cell_count) return 1;
  const HeatMapCell& c = m_cells[index];
  if (flags) *flags = c.flags;
  // A deleted cell still reports its kept symbol; only an empty slot gives null. A description
  // requires a live record.
  if (symbol) *symbol = c.record || c.symbol[0] ? c.symbol : nullptr;
  if (description) *description = c.record ? c.record->description : nullptr;
  return 0;
}

void CKvHeatMapView::SortForSave(int by_name) {
  if (m_cell_count <= 0) return;
  int key = m_layout.sort_key;
  if (by_name) {
    // Sort(HEATMAP_KEY_NAME) makes name the current key, so the previous key is put back and the
    // menu check stays on the key shown.
    m_layout.Sort(HEATMAP_KEY_NAME);
    m_layout.sort_key = key;  // the shown key stays
  } else {
    // Re-sorts by the current key using the values from the last ComputeValues; nothing is
    // recomputed here.
    m_layout.Sort(-1);
  }
  m_state |= STATE_LAYOUT;
}

void CKvHeatMapView::SaveWindowState(WindowDescriptor*) {
  ChartSettings* s = settings();
  KvChildFrame* f = GetParentFrame();
  if (!s) return;
  if (f) f->SavePlacement(s->normal_rect, &s->show_cmd);
  // Only the mini-chart bit is written here; the constraint fields were already stored by
  // SetConstraint.
  if (m_layout.options & HEATMAP_MINI_CHARTS)
    s->flags |= MAP_FLAG_MINI_CHARTS;
  else
    s->flags &= ~MAP_FLAG_MINI_CHARTS;
}

void CKvHeatMapView::RestoreWindowState(const WindowDescriptor*) {
  ChartSettings* s = settings();
  if (!s) return;
  if (KvChildFrame* f = GetParentFrame()) f->RestorePlacement(s->normal_rect, s->show_cmd);
  int rows = (int)((s->flags >> MAP_ROWS_SHIFT) & MAP_FIELD_MASK);
  int columns = (int)((s->flags >> MAP_COLUMNS_SHIFT) & MAP_FIELD_MASK);
  // Rows win if both fields are set; both zero means free layout.
  m_constraint = rows ? HEATMAP_ROWS_FIXED : columns ? HEATMAP_COLUMNS_FIXED : HEATMAP_FREE;
  m_layout.SetConstraint(m_constraint, rows, columns);
  if (s->flags & MAP_FLAG_MINI_CHARTS)
    m_layout.options |= HEATMAP_MINI_CHARTS;
  else
    m_layout.options &= ~(uint32_t)HEATMAP_MINI_CHARTS;
  relayout();
}

// ---------------------------------------------------------------------------
// Commands.

void CKvHeatMapView::map_commands() {
  for (const KeyCommand& k : kKeyCommands) {
    int key = k.key;
    // The key is captured by value, so each handler sorts by its own key.
    MapCommand(k.id, [this, key] { sort_command(key); });
    MapUpdate(k.id, [this, key](KvCmdUI& ui) { ui.SetCheck(m_layout.sort_key == key); });
  }
  // -1 keeps the current key but still recomputes the values before sorting.
  MapCommand(ID_MAP_SORT, [this] { sort_command(-1); });
  MapUpdate(ID_MAP_SORT, [this](KvCmdUI& ui) { ui.Enable(m_shown_count > 0); });
  MapCommand(ID_MAP_MINI_CHARTS, [this] {
    // Mini charts change the cell rectangles, so the grid is rebuilt.
    m_layout.options ^= HEATMAP_MINI_CHARTS;
    relayout();
  });
  MapUpdate(ID_MAP_MINI_CHARTS,
            [this](KvCmdUI& ui) { ui.SetCheck((m_layout.options & HEATMAP_MINI_CHARTS) != 0); });
  // Only the option bit changes here; nothing is laid out or repainted.
  MapCommand(ID_MAP_EXTENDED, [this] { m_layout.options ^= HEATMAP_EXTENDED; });
  MapUpdate(ID_MAP_EXTENDED,
            [this](KvCmdUI& ui) { ui.SetCheck((m_layout.options & HEATMAP_EXTENDED) != 0); });
  MapCommand(ID_MAP_MARK_NOW, [this] {
    m_layout.SetMark(HEATMAP_MARK_NOW, 0);
    Invalidate(false);
  });
  MapCommand(ID_MAP_MARK_CANDLE, [this] {
    // A pick already pending is left as it is. The mark itself is set in OnDraw once a candle time
    // has been picked.
    if (g_pref_flags & PREF_CANDLE_MARK) return;
    g_pref_flags |= PREF_CANDLE_MARK;
    m_state |= STATE_CANDLE_MARK;
  });
  // These types go straight to SetMark with a time of 0.
  const unsigned marks[][2] = {{ID_MAP_MARK_1, 1}, {ID_MAP_MARK_2, 2}, {ID_MAP_MARK_3, 3},
                               {ID_MAP_MARK_4, 4}, {ID_MAP_MARK_6, 6}, {ID_MAP_MARK_7, 7}};
  for (const auto& m : marks) {
    int type = (int)m[1];
    MapCommand(m[0], [this, type] {
      m_layout.SetMark(type, 0);
      Invalidate(false);
    });
  }
  // The label item gets an empty handler so it counts as a command of the view.
  MapCommand(ID_POPUP_LABEL, [] {});
  MapCommand(ID_MAP_EXCLUDE, [this] {
    // Acts on the symbol BuildPopupMenu stored for the cell under the pointer.
    QByteArray b = m_popup_symbol.toLatin1();
    ExcludeSymbol(b.constData());
  });
  MapUpdate(ID_MAP_EXCLUDE, [this](KvCmdUI& ui) {
    HeatMapCell* c = popup_cell();
    ui.Enable(c != nullptr);
    ui.SetCheck(c && (c->flags & HEATMAP_EXCLUDED));
  });
  MapCommand(ID_MAP_HIDE, [this] {
    QByteArray b = m_popup_symbol.toLatin1();
    HideSymbol(b.constData());
  });
  MapCommand(ID_MAP_DELETE, [this] {
    QByteArray b = m_popup_symbol.toLatin1();
    DeleteSymbol(b.constData());
  });
  MapCommand(ID_MAP_UNHIDE_ALL, [this] { UnhideAll(); });
  MapCommand(ID_MAP_CONSTRAIN, [this] {
    // The dialog starts from the current mode and counts; its result still goes through
    // SetConstraint's checks and may be refused.
    CConstrainMapDlg dlg(this);
    dlg.m_mode = m_constraint;
    dlg.m_rows = m_layout.fixed_rows;
    dlg.m_columns = m_layout.fixed_columns;
    if (dlg.DoModal() == IDOK) SetConstraint(dlg.m_mode, dlg.m_rows, dlg.m_columns);
  });
  MapCommand(ID_MAP_DELETE_ALL_ALERTS, [this] { ClearAlerts(true); });
  MapCommand(ID_MAP_DELETE_ALERTS, [this] { ClearAlerts(false); });
  MapCommand(ID_MAP_REARM_ALERTS, [this] { RearmAlerts(); });
  MapCommand(ID_MAP_SHOW_ALERTS, [] {});
  for (unsigned id :
       {ID_MAP_UPDATE_DAILY, ID_MAP_UPDATE_INTRADAY, ID_MAP_UPDATE_DAILY_FROM_INTRADAY})
    MapCommand(id, [this, id] { UpdateAll(id); });
}

QMenu* CKvHeatMapView::BuildPopupMenu(int x, int y) {
  auto* menu = new QMenu(this);
  // Without shown cells, no cell is looked up and the menu names no symbol.
  int cell = m_shown_count > 0 ? m_layout.CellAt(x, y) : -1;
  m_popup_cell = cell;
  QString first = QStringLiteral("No Symbol");
  if (cell >= 0 && m_cells[cell].record) {
    m_popup_symbol = QString::fromLatin1(m_cells[cell].record->symbol);
    first = m_popup_symbol;
  } else {
    // Clearing the symbol makes popup_cell return null, so the exclude check mark and the cell
    // commands act on nothing.
    m_popup_symbol.clear();
  }
  std::vector<KvMenuItem> items = {
      {ID_POPUP_LABEL, nullptr},
      {0, nullptr},
      {ID_MAP_SORT, "Sort"},
      {ID_MAP_EXTENDED, "Show Extended Sessions"},
      {ID_MAP_CONSTRAIN, "Constrain Rows/Columns..."},
      {0, nullptr},
      {ID_MAP_EXCLUDE, "Exclude Symbol"},
      {ID_MAP_HIDE, "Hide Symbol"},
      {ID_MAP_DELETE, "Delete Symbol"},
      {ID_MAP_UNHIDE_ALL, "Unhide All"},
      {0, nullptr},
      {ID_MAP_SHOW_ALERTS, "Show Alerts"},
      {ID_MAP_REARM_ALERTS, "ReArm Alerts"},
      {ID_MAP_DELETE_ALERTS, "Delete Alerts"},
      {ID_MAP_DELETE_ALL_ALERTS, "Delete All Alerts"},
      {0, nullptr},
      {ID_MAP_UPDATE_DAILY, "Update All Daily"},
      {ID_MAP_UPDATE_INTRADAY, "Update All Intraday"},
      {ID_MAP_UPDATE_DAILY_FROM_INTRADAY, "Update All Daily From Intraday"},
      {0, nullptr},
      {ID_SAVE_SLFMAP, "Save SLFMap"},
  };
  // first_text must outlive kv_fill_menu because items[0] points into its buffer.
  QByteArray first_text = first.toLatin1();
  items[0].text = first_text.constData();
  kv_fill_menu(menu, items);
  kv_update_menu(menu, [this](KvCmdUI& ui) {
    if (ui.id == ID_SAVE_SLFMAP) return;  // the application's command
    if (ui.id == ID_POPUP_LABEL) {
      ui.Enable(true);
      return;
    }
    // A command with its own update handler uses it; any other command is enabled only if the view
    // maps it.
    if (!OnUpdateCmdUI(ui)) ui.Enable(HasCommand(ui.id));
  });
  return menu;
}

// ---------------------------------------------------------------------------
// Mouse, keys and drops.

void CKvHeatMapView::mousePressEvent(QMouseEvent* e) {
  // Only the left button is handled here; other buttons go to the base view.
  if (e->button() != Qt::LeftButton) return KvCanvasView::mousePressEvent(e);
  int x = e->position().toPoint().x(), y = e->position().toPoint().y();
  // Capture is set before the hit test so a press on the spectrum keeps it for mouseMoveEvent.
  m_state |= STATE_CAPTURED;
  // The spectrum is tested before the cells and takes precedence.
  int slot = m_layout.StepAt(x, y);
  if (slot >= 0) {
    KvClientDC dc(this);
    m_layout.DrawStepLabel(dc, slot);
    return;
  }
  int cell = m_layout.CellAt(x, y);
  if (cell < 0 || !m_cells[cell].record) return;
  // The symbol leaves as plain text.
  kv_start_text_drag(this, QString::fromLatin1(m_cells[cell].record->symbol), KIND_SLFMAP);
  m_state &= ~STATE_CAPTURED;
}

void CKvHeatMapView::mouseMoveEvent(QMouseEvent* e) {
  if (!(m_state & STATE_CAPTURED)) return;
  QPoint p = e->position().toPoint();
  int slot = m_layout.StepAt(p.x(), p.y());
  // Moves off the bar leave the last label in place.
  if (slot < 0) return;
  KvClientDC dc(this);
  // The bar alone is redrawn first to wipe out the previous label, then the label for the new slot
  // is drawn.
  m_layout.DrawSpectrum(dc, 1);
  m_layout.DrawStepLabel(dc, slot);
}

void CKvHeatMapView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  m_state &= ~STATE_CAPTURED;
  if (m_layout.spectrum.IsRectEmpty()) return;
  KvClientDC dc(this);
  // Redrawing the bar on release removes the hover label.
  m_layout.DrawSpectrum(dc, 1);
}

void CKvHeatMapView::mouseDoubleClickEvent(QMouseEvent* e) {
  QPoint p = e->position().toPoint();
  // The symbol is passed without quotes.
  const char* symbol = m_layout.SymbolAt(p.x(), p.y(), 0);
  if (!symbol) return;
  // The frame's Alerts window shows the symbol, or a new one is made.
  if (CKvAppServices* app = kv_app_services()) app->OpenAlertsWindow(symbol);
}

void CKvHeatMapView::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = BuildPopupMenu(e->pos().x(), e->pos().y());
  // The menu deletes itself once closed, so each right-click builds a fresh one.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  connect(menu, &QMenu::triggered, this, [this](QAction* a) {
    unsigned id = kv_action_id(a);
    if (id == ID_SAVE_SLFMAP) {
      // Saving is the application's command, so it is posted to the main window; any other nonzero
      // id is routed through the view.
      if (KvMainFrame* frame = kv_app_main_window()) frame->PostCommand(ID_SAVE_SLFMAP);
    } else if (id) {
      OnCmdMsg(id);
    }
  });
  menu->popup(e->globalPos());
}

void CKvHeatMapView::erase_typed() {
  if (m_typed.isEmpty()) return;
  KvClientDC dc(this);
  KvFont old = dc.SelectFont(KvFont::StockVariable());
  KvSize size = dc.GetTextExtent(m_typed);
  dc.SelectFont(old);
  ChartSettings* s = settings();
  // Covers the typed text's extent in the same font with the background colour (white without
  // settings). It must run before the text changes, so the old, longer extent is wiped.
  dc.FillSolidRect(KvRect(0, 0, size.cx, size.cy), s ? s->bg_color : RGB(255, 255, 255));
}

void CKvHeatMapView::typed_changed() {
  // The text is stored in upper case and drawn over the top-left corner without erasing, so
  // callers erase first whenever the text gets shorter.
  m_typed = m_typed.toUpper();
  KvClientDC dc(this);
  KvFont old = dc.SelectFont(KvFont::StockVariable());
  dc.TextOut(0, 0, m_typed);
  dc.SelectFont(old);
}

void CKvHeatMapView::keyPressEvent(QKeyEvent* e) {
  int key = e->key();
  if (key == Qt::Key_Escape) {
    // Escape only repaints; the typed text is kept, and OnDraw draws it again.
    Invalidate(false);
    return;
  }
  if (key == Qt::Key_Backspace) {
    if (m_typed.isEmpty()) return;
    // The text is erased before the last character is removed, so the area wiped matches the
    // longer string.
    erase_typed();
    m_typed.chop(1);
    typed_changed();
    return;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    m_state |= STATE_TYPING;
    QString text = m_typed.trimmed();
    // A symbol of 32 or more characters is refused with a message and the typed text is dropped.
    if (text.size() >= 32) {
      kv_message_box("Invalid Symbol", "Korvane", MB_OK);
      erase_typed();
      m_typed.clear();
    } else if (!text.isEmpty()) {
      erase_typed();
      AddSymbol(text);
      m_typed.clear();
      // STATE_TYPING is cleared only once a non-empty symbol has been handed to AddSymbol.
      m_state &= ~STATE_TYPING;
      Invalidate(true);
    } else {
      Invalidate(true);
    }
    return;
  }
  QString t = e->text();
  // Keys without printable text, such as arrows or control characters, go to the base view.
  if (t.isEmpty() || t.at(0).unicode() < 0x20) return KvCanvasView::keyPressEvent(e);
  m_typed += t;
  typed_changed();
}
