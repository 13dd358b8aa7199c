// The horse-race window: symbols of a list or of a broker account's
// positions, their order and modes, the splitters and the symbol box.
#include "windows/hraceview.h"

#include "platform/locks.h"
#include "platform/messages.h"
#include "settings/settings.h"
#include "data/chartsettings.h"
#include "data/debugtrace.h"
#include "data/mqt_flags.h"
#include "data/statmsg.h"
#include "data/symlist.h"
#include "quotes/filequote.h"
#include "quotes/mqt.h"
#include "broker/twsacct.h"
#include "qtplatform/frames.h"
#include "qtplatform/menus.h"
#include "qtplatform/services_qt.h"
#include "qtplatform/textdrop.h"
#include "qtplatform/tracker.h"
#include "res/commands.h"
#include "chart/axisscale.h"
#include "winbase/appservices.h"
#include "winbase/windowdoc.h"
#include "windows/quotesview.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdlib.h>
#include <strings.h>
#include <vector>

namespace {

// Three groups of bits share this enum: the TRACE bits are tested in g_option_flags to turn on
// debug traces, the VIEW bits live in m_view_flags (the splitter bits are set by the panes' hit
// test, the box bit by the mouse handlers), and the SEC bits are tested in a record's sec_code by
// combines_with_underlying.
enum : uint32_t {
  TRACE_PANES = 0x40,   // g_option_flags
  TRACE_HRACE = 0x100,  // g_option_flags
  VIEW_SPLIT1 = 0x10,   // the pointer is over the first splitter
  VIEW_SPLIT2 = 0x20,   // over the second
  VIEW_BOX = 0x200,     // the symbol box is shown
  SEC_OPT = 0x4,
  SEC_FOP = 0x8,
  SEC_ONE_FUTURE = 0x100,
};

// Keys for sort_cells: SORT_NAME orders by contract root or symbol, the other two order by the
// values refresh_values gathers.
enum { SORT_NAME = 0, SORT_LARGER_FIRST = 1, SORT_SMALLER_FIRST = 2 };

// The auto-sort countdown length: the quote interval, but never below HRACE_AUTO_SORT_MIN_MS, so
// that a fast quote feed does not re-sort the race on every round.
int auto_sort_interval() {
  return std::max<int>(g_quote_interval, HRACE_AUTO_SORT_MIN_MS);
}

// The profit mode the group axes label by: amounts in money, else percent.
int pl_display_mode() {
  // Only the low four bits of g_pl_mode are handed to the group scale hooks.
  return (int)(g_pl_mode & 0xF);
}

// A record's symbol text of a P&L message (lParam a malloc'd copy).
const char* message_symbol(kv_lparam lparam) {
  // A zero lparam gives an empty string, which AddPLSymbol ignores.
  return lparam ? reinterpret_cast<const char*>(lparam) : "";
}

// The name of the portfolio the P&L race shows: an advisor's choice of
// account, profile or group (the race holds the positions of its
// accounts), else the account of the race's slot (its alias when TWS gave
// one).  The broker's reader thread changes the accounts under
// g_chart_lock.
const char* portfolio_name() {
  // The name is built in a static buffer, so the pointer returned stays valid only until the next
  // call; it is truncated to 63 characters.
  static char name[64];
  kv_lock lock(g_chart_lock);
  const char* alias = tws_account_alias(g_portfolio_slot);
  const char* account = tws_account_name(g_portfolio_slot);
  // First non-empty choice wins: the advisor text when advisor mode is on, else the TWS alias,
  // else the account name, else g_advisor_account as given.
  snprintf(name, sizeof name, "%s",
           g_advisor_mode != ADVISOR_NONE && g_advisor_text[0] ? g_advisor_text
           : alias && alias[0]                                 ? alias
           : account && account[0]                             ? account
                                                               : g_advisor_account);
  return name;
}

// A cell the combining of options hides: an option or future option, or a
// future of the exchange "ONE".  Adding a cell and switching the combining
// ask the same, so that every cell hidden by one is shown by the other.
// Under g_chart_lock.
bool combines_with_underlying(const mqt* r) {
  // True for any of the three sec_code bits, a sec_type starting with 'O', or the record's
  // MQT_ONE_FUTURE flag.
  return (r->sec_code & (SEC_OPT | SEC_FOP | SEC_ONE_FUTURE)) || r->sec_type[0] == 'O' ||
         (r->flags & MQT_ONE_FUTURE);
}

}  // namespace

void install_group_scale_hooks() {
  // Only the mode getter is installed here; the P&L group bit is set by LoadPortfolioSymbols once
  // a P&L race has a view bit.
  g_group_scale_hooks.get_pl_mode = pl_display_mode;
}

CKvHRaceView::CKvHRaceView() {
  // Drops are refused in the P&L race, whose cells follow the account; otherwise the dropped text
  // is added, the panes are redrawn whether or not it was taken, and 1 or 0 reports whether a cell
  // was added.
  kv_take_text_drops(this, [this](const QString& text) {
    if (m_pl) return 0;
    int added = AddSymbol(text);
    UpdatePanes(0, 0, 1, 1);
    return added;
  });
  // The view bit tags every record this race holds; the list handed to the panes shares the entry
  // array and the bit.
  m_view_bit = alloc_view_bit();
  m_list.entries = m_entries;
  m_list.view_bit = m_view_bit;
  map_commands();
}

CKvHRaceView::~CKvHRaceView() {
  // Cells are released while m_view_bit is still allocated, because release_all clears that bit
  // from each record and releases it by the bit.
  release_all();
  // The group hook and the global P&L window are cleared only if they still name this view, so
  // that closing one race does not detach another.
  if (m_pl && m_view_bit && g_group_scale_hooks.pl_group == m_view_bit)
    g_group_scale_hooks.pl_group = 0;
  if (m_view_bit) free_view_bit(m_view_bit);
  if (m_pl && m_pl_window && g_pl_window.load() == m_pl_window) g_pl_window = 0;
}

void CKvHRaceView::release_all() {
  for (int i = 0; i < m_cell_count; i++) {
    // The bit is cleared from view_mask under g_chart_lock because the reader thread and the
    // drawing code read the records under the same lock.
    if (mqt* r = m_entries[i].quote) {
      {
        kv_lock lock(g_chart_lock);
        r->view_mask &= ~m_view_bit;
      }
      release_multiquote(r, m_view_bit);
    }
    // Entries and values are reset to defaults, so that a later take_symbol starts from clean
    // slots.
    m_entries[i] = hrace_entry();
    m_values[i] = 0;
  }
  m_cell_count = m_shown_count = 0;
  m_list.entry_count = m_list.symbol_count = 0;
}

ChartSettings* CKvHRaceView::settings() const {
  // Null when the document is not a CKvWindowDoc; every caller checks it, and Flags then reads 0.
  auto* doc = dynamic_cast<CKvWindowDoc*>(GetDocument());
  return doc ? &doc->Settings() : nullptr;
}

uint32_t CKvHRaceView::Flags() const {
  ChartSettings* s = settings();
  return s ? s->display_flags : 0;
}

void CKvHRaceView::set_flags(uint32_t clear, uint32_t set) {
  // Clears first, then sets: with flags 0x7, clear 0x3 and set 0x1 the result is 0x5.
  if (ChartSettings* s = settings()) s->display_flags = (s->display_flags & ~clear) | set;
}

uint32_t CKvHRaceView::pl_mode() const {
  // The P&L mode field, shifted down to start at bit 0.
  return (Flags() & HRACE_PL_MASK) >> HRACE_PL_SHIFT;
}

void CKvHRaceView::overflow_text() {
  char text[80];
  snprintf(text, sizeof text,
           m_pl ? "Too many symbols for P&L Horserace, max %d\n"
                : "Too many symbols for Horserace, max %d\n",
           (int)HRACE_CELLS_MAX);
  // The message is added to the status bar; the caller decides whether to stop adding.
  statmsg(nullptr, 0, text, nullptr, STATMSG_ADD | STATMSG_STATUS_BAR);
}

// A new cell of the symbol at the end; 1 taken.
int CKvHRaceView::take_symbol(const char* symbol) {
  // Returns 0 when the array is full or use_multiquote gives no record; the counts then stay as
  // they were.
  if (m_cell_count >= HRACE_CELLS_MAX) return 0;
  mqt* r = use_multiquote(symbol, m_view_bit);
  if (!r) return 0;
  // A listed symbol that no quote source has filled yet runs with its
  // price file's last day.
  if (!m_pl) quote_from_price_file(r);
  hrace_entry& e = m_entries[m_cell_count];
  e = hrace_entry();
  e.quote = r;
  m_values[m_cell_count] = 0;
  m_cell_count++;
  // A new cell always starts shown; AddPLSymbol hides it afterwards if the combining asks.
  m_shown_count++;
  // The list the panes read keeps both counts equal to the cell count, hidden and removed cells
  // included.
  m_list.entry_count = m_list.symbol_count = m_cell_count;
  return 1;
}

void CKvHRaceView::OnInitialUpdate() {
  ChartSettings* s = settings();
  if (s) {
    s->window_kind = KIND_HORSE_RACE;
    // The race's three panes: prices always on top, then volume and the
    // race study, switched by the middle and bottom pane commands.
    if (!(s->pane_content[0] | s->pane_content[1] | s->pane_content[2])) {
      // Defaults apply only when all three pane contents are zero, so that a restored window keeps
      // its own panes.
      s->pane_content[0] = CONTENT_PRICE;
      s->pane_content[1] = CONTENT_VOLUME;
      s->pane_content[2] = 0x04;
      s->pane_shown[1] = 1;
    }
    // The top pane is forced visible on every start; the top pane command only redraws and never
    // hides it.
    s->pane_shown[0] = 1;
  }
  m_panes.AttachWindow(s, &m_view_flags, this);
  m_panes.SetHRaceList(&m_list);
  CKvAppServices* app = kv_app_services();
  // The app services' subkind decides whether this window is the P&L race; that choice is fixed
  // for the window's life.
  m_pl = app && app->SubKind() == HRACE_SUBKIND_PL;
  if (s && m_pl) s->chart_type = HRACE_SUBKIND_PL;
  if (m_pl) {
    // A new P&L window starts sorted by name with the P&L mode field and the other cleared bits
    // reset; the new-window preference is consumed here either way.
    if (g_pref_flags & PREF_NEW_WINDOW) set_flags(HRACE_PL_MASK | 0x7C00, HRACE_SORT_NAME);
    g_pref_flags &= ~PREF_NEW_WINDOW;
    // The global window handle lets the portfolio code post its symbol messages to this race.
    m_pl_window = GetSafeHwnd();
    g_pl_window = m_pl_window;
    LoadPortfolioSymbols();
    return;
  }
  // A new symbol-list window starts empty rather than taking the current symbol list.
  int n = (g_pref_flags & PREF_NEW_WINDOW) ? 0 : symbol_list_count();
  if (n == 0) {
    g_pref_flags &= ~PREF_NEW_WINDOW;
    UpdatePanes(1, 1, 1, 0);
    return;
  }
  m_name = QString::fromLatin1(g_slf_title);
  for (int i = 0; i < n; i++) {
    if (m_cell_count >= HRACE_CELLS_MAX) {
      overflow_text();
      break;
    }
    // Symbols are read at even token positions of the list; a null token ends the loop early.
    const char* symbol = symbol_list_token(2 * i);
    if (!symbol) break;
    take_symbol(symbol);
  }
  fit_frame();
  UpdatePanes(1, 1, 1, 0);
}

void CKvHRaceView::LoadPortfolioSymbols() {
  release_all();
  // A fresh view bit is taken after every cell is released, so that records still tagged with the
  // old bit are not confused with this load.
  if (m_view_bit) free_view_bit(m_view_bit);
  m_view_bit = alloc_view_bit();
  m_list.view_bit = m_view_bit;
  // The axes of the profit race scale by the records' profit figures and
  // label them as the profit mode asks.
  if (m_pl) {
    g_group_scale_hooks.pl_group = m_view_bit;
    g_group_scale_hooks.get_pl_mode = pl_display_mode;
  }
  // The names are copied while the lock is held and the cells are taken after it is released, so
  // that no record pointer from the slot is used outside the lock.
  std::vector<std::string> symbols;
  {
    kv_lock lock(g_chart_lock);
    mqt** held = get_portfolio_mqts(g_portfolio_slot);
    for (int i = 0; held && held[i]; i++) symbols.push_back(held[i]->symbol);
  }
  for (const std::string& s : symbols) {
    if (m_cell_count >= HRACE_CELLS_MAX) {
      overflow_text();
      break;
    }
    take_symbol(s.c_str());
  }
  UpdatePanes(1, 1, 1, 0);
}

void CKvHRaceView::ApplyPLSettings() {
  if (!m_pl) return;
  // The P&L figures are recomputed for the current mode before sorting, because the value sorts
  // read them; name sort wins over ascending, ascending over descending.
  recalc_portfolio_pl(pl_mode());
  uint32_t f = Flags();
  if (f & HRACE_SORT_NAME)
    SortByName();
  else if (f & HRACE_SORT_ASCENDING)
    SortByValue(true);
  else if (f & HRACE_SORT_DESCENDING)
    SortByValue(false);
}

void CKvHRaceView::OnUpdate(KvView* sender, intptr_t hint) {
  // The document's update-all round arrives without a sender or hint.
  if (!sender && hint == 0)
    RefreshFromQuotes();
  else
    UpdatePanes(1, 0, 1, 0);
}

// The race's values of each record, and the record marked as one of this
// race's group view with the high and low of what it shows, from which
// the panes scale: a symbol-list race shows each symbol's day in percent of
// its previous close, the P&L race the profit the broker client keeps.
void CKvHRaceView::fill_race_values() {
  // Every draw re-tags each record with the view bit and recomputes the view highs and lows the
  // panes scale by, all under g_chart_lock.
  kv_lock lock(g_chart_lock);
  for (int i = 0; i < m_cell_count; i++) {
    mqt* r = m_entries[i].quote;
    if (!r) continue;
    r->view_mask |= m_view_bit;
    mqt_race_values& v = r->race;
    if (m_pl) {
      // Each pane's range includes the current value: with a P&L high of 100, low of -50 and now
      // at 120, pane 0 spans -50 to 120.
      r->pl_view_high[0] = std::max(v.pl_high, v.pl_now);
      r->pl_view_low[0] = std::min(v.pl_low, v.pl_now);
      r->pl_view_high[1] = std::max(v.pl_study_high, v.pl_study_now);
      r->pl_view_low[1] = std::min(v.pl_study_low, v.pl_study_now);
      // The volume pane always scales from zero up.
      r->pl_view_high[2] = v.pl_volume;
      r->pl_view_low[2] = 0;
      continue;
    }
    v.change_open = r->pct_open;
    v.change_low = r->pct_low;
    v.change_high = r->pct_high;
    v.change_last = r->pct_last;
    v.volume = (float)r->volume;
    v.race = r->pct_last;
    v.change = r->pct_last;
    // For example, pct_high 2.5, open -0.3 and last 1.1 give a price-pane high of 2.5; the low is
    // the least of pct_low, open and last.
    r->view_high[0] = std::max({v.change_high, v.change_open, v.change_last});
    r->view_low[0] = std::min({v.change_low, v.change_open, v.change_last});
    // The study pane's high takes study entries 2 and 3 and its low entries 1 and 3.
    r->view_high[1] = std::max(v.study[2], v.study[3]);
    r->view_low[1] = std::min(v.study[1], v.study[3]);
    r->view_high[2] = v.volume;
    r->view_low[2] = 0;
  }
}

void CKvHRaceView::RefreshFromQuotes() {
  // Auto sort runs only in the symbol-list race. The countdown drops by the quote interval (at
  // least 1) on each round; with an interval of 500 and a countdown of 1000 the sort happens on
  // the second round, then the countdown restarts.
  if (!m_pl && (Flags() & HRACE_SORT_AUTO)) {
    m_countdown -= std::max<int>(g_quote_interval, 1);
    if (m_countdown <= 0) {
      if (Flags() & HRACE_SORT_ASCENDING)
        sort_cells(SORT_LARGER_FIRST);
      else if (Flags() & HRACE_SORT_DESCENDING)
        sort_cells(SORT_SMALLER_FIRST);
      m_countdown = auto_sort_interval();
    }
  }
  UpdatePanes(1, 0, 1, 0);
}

// recalc and resize both recompute the pane rectangles; invalidate repaints later, update_now
// paints at once.
void CKvHRaceView::UpdatePanes(int recalc, int resize, int invalidate, int update_now) {
  if (g_option_flags & TRACE_PANES) debug_trace("CKvHRaceView::UpdatePanes()\n");
  ChartSettings* s = settings();
  if (!s) return;
  // The settings are reattached on every call because settings() may return a different object
  // than at the last call.
  m_panes.AttachWindow(s, &m_view_flags, this);
  if (recalc || resize) {
    KvRect client = GetClientRect();
    m_panes.CalcPaneRects(client, 1, 0);
  }
  if (invalidate) Invalidate(true);
  if (update_now) UpdateWindow();
}

kv_lresult CKvHRaceView::WindowProc(unsigned message, kv_wparam wparam, kv_lparam lparam) {
  switch (message) {
    case WM_UPDATE_FROM_THREAD:
      if (g_option_flags & TRACE_HRACE) debug_trace("CKvHRace::OnUpdateFromThread()\n");
      return 0;
    // The symbol copies of the portfolio messages are the handler's to free.
    case WM_ADD_PL_SYMBOL:
      AddPLSymbol(message_symbol(lparam));
      free(reinterpret_cast<void*>(lparam));
      return 0;
    case WM_REMOVE_PL_SYMBOL:
      RemovePLSymbol(message_symbol(lparam));
      free(reinterpret_cast<void*>(lparam));
      return 0;
    case WM_UPDATE_PL_SYMBOL:
      if (g_option_flags & TRACE_HRACE) debug_trace("CKvHRace::OnUpdatePLSymbol()\n");
      // The symbol copy is not used here; its record's figures are already in the shared data, so
      // the panes are only recalculated and painted at once.
      free(reinterpret_cast<void*>(lparam));
      UpdatePanes(1, 0, 1, 1);
      return 0;
    case WM_CLEAR_PORTFOLIO:
      ClearPortfolio();
      return 0;
    default:
      return KvCanvasView::WindowProc(message, wparam, lparam);
  }
}

void CKvHRaceView::AddPLSymbol(const char* symbol) {
  if (g_option_flags & TRACE_HRACE) debug_trace("CKvHRace::OnAddPLSymbol() - %s\n", symbol);
  // An existing cell of the symbol is reused: a removed one is restored and counted as shown again
  // unless the combining hides it, so that a symbol never gets two cells.
  if (!symbol[0]) return;
  for (int i = 0; i < m_cell_count; i++) {
    hrace_entry& e = m_entries[i];
    if (!e.quote || strcasecmp(e.quote->symbol, symbol) != 0) continue;
    if (e.flags & 0x04) {
      e.flags &= ~0x04;
      if (!(e.flags & 0x02)) m_shown_count++;
      UpdatePanes(1, 0, 1, 0);
    }
    return;
  }
  // The overflow is checked here too so that the status bar tells the user; take_symbol alone
  // would fail silently.
  if (m_cell_count >= HRACE_CELLS_MAX) {
    overflow_text();
    return;
  }
  if (!take_symbol(symbol)) return;
  hrace_entry& e = m_entries[m_cell_count - 1];
  bool option;
  {
    kv_lock lock(g_chart_lock);
    option = combines_with_underlying(e.quote);
  }
  // The new cell is hidden and uncounted when it is an option-like record and combining is on,
  // matching what CombineOptions does to existing cells.
  if (option && (Flags() & HRACE_COMBINE)) {
    e.flags |= 0x02;
    m_shown_count--;
  }
  // The new cell is placed by the current sort mode before the redraw.
  apply_sort();
  UpdatePanes(1, 0, 1, 0);
}

void CKvHRaceView::RemovePLSymbol(const char* symbol) {
  debug_trace("CKvHRace::OnRemovePLSymbol() - %s\n", symbol);
  // Only the first matching cell not yet removed is marked; its record is kept, so AddPLSymbol can
  // bring the cell back.
  for (int i = 0; i < m_cell_count; i++) {
    hrace_entry& e = m_entries[i];
    if (!e.quote || (e.flags & 0x04) || strcasecmp(e.quote->symbol, symbol) != 0) continue;
    e.flags |= 0x04;
    // A cell already hidden by the combining was not counted as shown, so the shown count drops
    // only for a visible cell.
    if (!(e.flags & 0x02)) m_shown_count--;
    break;
  }
  UpdatePanes(1, 0, 1, 1);
}

void CKvHRaceView::ClearPortfolio() {
  if (g_option_flags & TRACE_HRACE) debug_trace("CKvHRace::OnClearPortfolio()\n");
  // The cells' records are given back, so that clearing never leaks them.
  release_all();
  UpdatePanes(1, 0, 1, 1);
}

int CKvHRaceView::AddSymbol(const QString& text) {
  // The dropped text is reduced to a symbol, upper-cased and converted to Latin-1; an empty result
  // or a symbol already in a cell (compared case-insensitively) adds nothing.
  QString sym = kv_symbol_from_drop(text);
  if (sym.isEmpty()) return 0;
  QByteArray b = sym.toUpper().toLatin1();
  for (int i = 0; i < m_cell_count; i++)
    if (m_entries[i].quote && !strcasecmp(m_entries[i].quote->symbol, b.constData())) return 0;
  return take_symbol(b.constData());
}

// ---------------------------------------------------------------------------
// Sorting.

void CKvHRaceView::refresh_values() {
  // The value mode is the low three bits of m_view_flags. In the symbol-list race only modes 0 and
  // 1 change a value; in the P&L race modes 0 to 2. Any other mode leaves the old values in place.
  int mode = (int)(m_view_flags & 0x7);
  kv_lock lock(g_chart_lock);
  for (int i = 0; i < m_cell_count; i++) {
    const mqt* r = m_entries[i].quote;
    if (!r) continue;
    if (!m_pl) {
      if (mode == 0)
        m_values[i] = r->pct_last;
      else if (mode == 1)
        m_values[i] = r->race.race;
    } else if (mode == 0) {
      m_values[i] = r->race.pl_now;
    } else if (mode == 1) {
      m_values[i] = r->race.pl_study_now;
    } else if (mode == 2) {
      m_values[i] = r->race.pl_volume;
    }
  }
}

// Whole cells move; empty cells go last, values that are no number after
// the numbers, equal ones keep their order.
void CKvHRaceView::sort_cells(int how) {
  // With zero or one cells there is nothing to order; a name sort does not read values, so they
  // are not refreshed for it.
  if (m_cell_count <= 1) return;
  if (how != SORT_NAME) refresh_values();
  std::vector<int> order(m_cell_count);
  std::iota(order.begin(), order.end(), 0);
  {
    kv_lock lock(g_chart_lock);
    // The comparator reads the records, so the sort runs under g_chart_lock. Cells without a
    // record go last; NaN values go after numbers; stable_sort keeps equal cells in their order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const mqt* ra = m_entries[a].quote;
      const mqt* rb = m_entries[b].quote;
      if (!ra || !rb) return ra && !rb;
      if (how == SORT_NAME) {
        // The contract root is used when set, so that contracts of one root sort together; the
        // compare is case-sensitive.
        const char* na = ra->contract_root[0] ? ra->contract_root : ra->symbol;
        const char* nb = rb->contract_root[0] ? rb->contract_root : rb->symbol;
        return strcmp(na, nb) < 0;
      }
      float va = m_values[a], vb = m_values[b];
      if (std::isnan(va) || std::isnan(vb)) return !std::isnan(va) && std::isnan(vb);
      // For example values [1.0, NaN, 3.0] sorted larger first give the order [2, 0, 1].
      return how == SORT_LARGER_FIRST ? va > vb : va < vb;
    });
  }
  // The order is applied through copies so that each cell's entry and value move together; reading
  // and writing the same arrays in place would overwrite slots still to be read.
  hrace_entry entries[HRACE_CELLS_MAX];
  float values[HRACE_CELLS_MAX];
  for (int i = 0; i < m_cell_count; i++) {
    entries[i] = m_entries[order[i]];
    values[i] = m_values[order[i]];
  }
  std::copy(entries, entries + m_cell_count, m_entries);
  std::copy(values, values + m_cell_count, m_values);
}

void CKvHRaceView::apply_sort() {
  uint32_t f = Flags();
  // The same precedence as ApplyPLSettings: name, then ascending, then descending; with none of
  // them set the order is left alone.
  if (f & HRACE_SORT_NAME)
    sort_cells(SORT_NAME);
  else if (f & HRACE_SORT_ASCENDING)
    sort_cells(SORT_LARGER_FIRST);
  else if (f & HRACE_SORT_DESCENDING)
    sort_cells(SORT_SMALLER_FIRST);
}

void CKvHRaceView::SortByName() {
  // A name sort turns off auto sort and resets its countdown, since auto sort only re-sorts by
  // value.
  set_flags(HRACE_SORT_ASCENDING | HRACE_SORT_DESCENDING | HRACE_SORT_AUTO, HRACE_SORT_NAME);
  m_countdown = 0;
  sort_cells(SORT_NAME);
  UpdatePanes(1, 0, 1, 0);
}

void CKvHRaceView::SortByValue(bool ascending_command) {
  // The auto-sort bit is kept, so a value sort chosen while auto sort is on goes on repeating. The
  // ascending command sorts with larger values first.
  set_flags(HRACE_SORT_NAME | HRACE_SORT_ASCENDING | HRACE_SORT_DESCENDING,
            ascending_command ? HRACE_SORT_ASCENDING : HRACE_SORT_DESCENDING);
  sort_cells(ascending_command ? SORT_LARGER_FIRST : SORT_SMALLER_FIRST);
  UpdatePanes(1, 0, 1, 0);
}

void CKvHRaceView::ToggleAutoSort() {
  // While sorted by name auto sort can only be switched off; otherwise the bit is toggled.
  if (Flags() & HRACE_SORT_NAME) {
    set_flags(HRACE_SORT_AUTO, 0);
  } else {
    set_flags(0, 0);
    if (ChartSettings* s = settings()) s->display_flags ^= HRACE_SORT_AUTO;
  }
  // Turning auto sort on starts a full countdown, so the first automatic sort comes one interval
  // later.
  m_countdown = (Flags() & HRACE_SORT_AUTO) ? auto_sort_interval() : 0;
}

void CKvHRaceView::CombineOptions() {
  if (ChartSettings* s = settings()) {
    // The P&L combine bit always follows the combine bit, and the portfolio P&L is recomputed
    // before cells are hidden or shown.
    s->display_flags ^= HRACE_COMBINE;
    if (s->display_flags & HRACE_COMBINE)
      s->display_flags |= HRACE_PL_COMBINE;
    else
      s->display_flags &= ~HRACE_PL_COMBINE;
  }
  recalc_portfolio_pl(pl_mode());
  bool combine = (Flags() & HRACE_COMBINE) != 0;
  kv_lock lock(g_chart_lock);
  // A removed cell takes the hidden bit too, so that it comes back as the
  // combining asks; only shown cells count.
  for (int i = 0; i < m_cell_count; i++) {
    hrace_entry& e = m_entries[i];
    if (!e.quote || !combines_with_underlying(e.quote)) continue;
    bool hidden = (e.flags & 0x02) != 0;
    // Only cells whose hidden bit differs from the new setting change. For example, turning
    // combining on with three option cells, one of them removed, hides all three but lowers the
    // shown count by two.
    if (combine == hidden) continue;
    e.flags ^= 0x02;
    if (!(e.flags & 0x04)) m_shown_count += combine ? -1 : 1;
  }
  UpdatePanes(1, 0, 1, 0);
}

void CKvHRaceView::SetPLMode(uint32_t bit) {
  // The whole four-bit P&L field is cleared and the given bit is set as passed, so 0 leaves the
  // field empty, which the menu labels as the absolute amount.
  set_flags(0xFu << HRACE_PL_SHIFT, bit);
  recalc_portfolio_pl(pl_mode());
  UpdatePanes(1, 0, 1, 0);
}

// ---------------------------------------------------------------------------
// Drawing, placement and the frame.

void CKvHRaceView::OnSize(int, int) {
  // The sizes passed are ignored; UpdatePanes reads the client rectangle itself.
  if (settings()) UpdatePanes(1, 1, 1, 0);
}

void CKvHRaceView::OnDraw(KvDC& dc) {
  ChartSettings* s = settings();
  if (!s) return;
  // Values are filled before the panes lay out, because the panes scale by the view highs and lows
  // set there.
  fill_race_values();
  m_panes.AttachWindow(s, &m_view_flags, this);
  m_panes.CalcPaneRects(GetClientRect(), 1, 0);
  m_panes.CalcLayouts(&dc);
  m_panes.Draw(&dc);
  int total = 0, up = 0, down = 0;
  // The panes report the number of bars and how many are up and down, which go into the title of a
  // named symbol-list race.
  m_panes.GetHRaceHitInfo(&total, &up, &down);
  auto* doc = dynamic_cast<CKvWindowDoc*>(GetDocument());
  CKvAppServices* app = kv_app_services();
  if (doc && app) {
    if (m_pl) {
      // The P&L race is titled by its portfolio name; an unnamed list race keeps its title.
      doc->SetTitle(QString::fromLatin1(app->GetViewTitle(KIND_HORSE_RACE, portfolio_name(), 0)));
    } else if (!m_name.isEmpty()) {
      char extra[64];
      snprintf(extra, sizeof extra, "[%d] Up:%d Dn:%d", total, up, down);
      QByteArray name = m_name.toLatin1();
      doc->SetTitle(
          QString::fromLatin1(app->GetSymbolWindowTitle(KIND_HORSE_RACE, name.constData(), extra)));
    }
  }
  if (m_view_flags & VIEW_BOX) {
    // The saved image is dropped first so that draw_box, which calls erase_box, does not paint
    // stale pixels over the fresh drawing.
    m_box_under = QImage();
    draw_box(m_box_point.x(), m_box_point.y());
  }
}

void CKvHRaceView::fit_frame() {
  KvChildFrame* f = GetParentFrame();
  ChartSettings* s = settings();
  if (!f || !s || m_shown_count <= 0) return;
  // The bar pitch is the low byte of the candle definition for the window's candle size; a zero
  // pitch leaves the frame alone.
  int pitch = (int)(candle_def_for_size(s->candle_size, 0) & 0xFF);
  if (pitch <= 0) return;
  KvWindowPlacement wp = f->GetWindowPlacement();
  // For example, a pitch of 8 with 20 shown cells gives 160 pixels; fewer cells still get at least
  // 120.
  int width = std::max(pitch * m_shown_count, 120);
  // Never narrower than the title with its average and counts.
  CKvAppServices* app = kv_app_services();
  if (app && !m_name.isEmpty()) {
    char extra[64];
    // The title is measured with a wide average placeholder and the shown count as both counts, so
    // that the real title is not wider than the frame.
    snprintf(extra, sizeof extra, "[-9999] Up:%d Dn:%d", m_shown_count, m_shown_count);
    QByteArray name = m_name.toLatin1();
    width = std::max(width, f->TitleWidth(QString::fromLatin1(app->GetSymbolWindowTitle(
                                KIND_HORSE_RACE, name.constData(), extra))));
  }
  // A frame not sized yet (as small as the view starts) grows to the same
  // size: a bar per symbol, the title, 250 pixels high.
  wp.normal.right = wp.normal.left + width;
  wp.normal.bottom = wp.normal.top + 250;
  f->SetWindowPlacement(wp);
}

void CKvHRaceView::SaveWindowState(WindowDescriptor*) {
  ChartSettings* s = settings();
  KvChildFrame* f = GetParentFrame();
  if (!s || !f) return;
  f->SavePlacement(s->normal_rect, &s->show_cmd);
  // The P&L race stores the advisor account in the settings' symbol field, truncated to its size.
  if (m_pl) snprintf(s->symbol, sizeof s->symbol, "%s", g_advisor_account);
}

void CKvHRaceView::RestoreWindowState(const WindowDescriptor*) {
  ChartSettings* s = settings();
  KvChildFrame* f = GetParentFrame();
  if (!s || !f) return;
  f->RestorePlacement(s->normal_rect, s->show_cmd);
  // A restored P&L race recomputes its figures and re-sorts by the saved sort bits before the
  // redraw.
  if (m_pl) ApplyPLSettings();
  UpdatePanes(1, 1, 1, 0);
}

// ---------------------------------------------------------------------------
// Mouse: splitters and the symbol box.

int CKvHRaceView::entry_at(int x, int) const {
  // Only the x position matters; removed or hidden cells never match, and the range is half-open,
  // so a point on a cell's right edge belongs to the next cell. -1 means no cell.
  for (int i = 0; i < m_cell_count; i++) {
    const hrace_entry& e = m_entries[i];
    if (!e.quote || (e.flags & 0x06)) continue;
    if (x >= e.left_x && x < e.right_x) return i;
  }
  return -1;
}

QString CKvHRaceView::SymbolBoxText(int x, int y) const {
  int i = entry_at(x, y);
  if (i < 0) return QString();
  // The record is read under the lock, since the reader thread updates it.
  kv_lock lock(g_chart_lock);
  const mqt* r = m_entries[i].quote;
  char text[512];
  if (!m_pl) {
    // The change shown is last minus previous close; the percent is the record's own pct_last.
    float close = r->last, change = r->last - r->prev_close;
    snprintf(text, sizeof text, "%s\nO: %.2f\nH: %.2f\nL: %.2f\nC: %.2f\n$: %.2f\n%%: %.2f",
             r->symbol, r->open, r->high, r->low, close, change, r->pct_last);
    return QString::fromLatin1(text);
  }
  // The P&L text uses the record's first account position; the quantity is cut to an int.
  const mqt_position& p = r->account_positions[0];
  uint32_t mode = pl_mode() & 0x3;
  // A percent mode (either of the low two mode bits) adds '%' after the figures, the amount mode a
  // space.
  char unit = mode ? '%' : ' ';
  snprintf(text, sizeof text, "%d %s@%0.2f %s %0.2f%c [%0.2f%c]", (int)p.quantity, r->symbol,
           p.avg_price, mode ? "P&L" : "$", r->race.pl_now, unit, r->race.pl_high, unit);
  return QString::fromLatin1(text);
}

void CKvHRaceView::erase_box() {
  // Nothing happens without a saved image and a non-empty box, so a second erase is harmless.
  if (m_box_under.isNull() || m_box_rect.IsRectEmpty()) return;
  KvClientDC dc(this);
  dc.BitBlt(m_box_rect.left, m_box_rect.top, m_box_rect.Width(), m_box_rect.Height(), m_box_under,
            0, 0);
  m_box_under = QImage();
  m_box_rect = KvRect();
}

void CKvHRaceView::draw_box(int x, int y) {
  // The previous box is restored first so that a moving box leaves no trail; no cell under the
  // point means no box.
  erase_box();
  QString text = SymbolBoxText(x, y);
  if (text.isEmpty()) return;
  QStringList lines = text.split(QLatin1Char('\n'));
  KvClientDC dc(this);
  KvFont old = dc.SelectFont(KvFont(QStringLiteral("Arial"), 8));
  int w = 0, h = 0, line_h = 0;
  for (const QString& l : lines) {
    KvSize sz = dc.GetTextExtent(l);
    w = std::max(w, sz.cx);
    line_h = sz.cy;
    h += sz.cy;
  }
  KvRect client = GetClientRect();
  KvRect box;
  // The box opens to the right of the pointer in the left half and to its left in the right half,
  // its bottom at the pointer; with a client 400 wide, x 100 and text 60 wide, it runs from 100 to
  // 164.
  box.right = x < client.Width() / 2 ? x + w + 4 : x;
  box.left = box.right - (w + 4);
  box.bottom = y;
  box.top = y - (h + 4);
  // A box running off the top or left is shifted back inside; the right and bottom edges are not
  // checked.
  if (box.top < 0) box.OffsetRect(0, -box.top);
  if (box.left < 0) box.OffsetRect(-box.left, 0);
  m_box_rect = box;
  // The pixels under the box are saved before drawing so that erase_box can put them back.
  m_box_under = backing().copy(box.left, box.top, box.Width(), box.Height());
  KvPen old_pen = dc.SelectPen(KvPen(PS_SOLID, 1, 0));
  KvBrush old_brush = dc.SelectBrush(KvBrush(RGB(255, 255, 225)));
  dc.Rectangle(box);
  dc.SelectBrush(old_brush);
  dc.SelectPen(old_pen);
  COLORREF old_text = dc.SetTextColor(0);
  int old_mode = dc.SetBkMode(TRANSPARENT);
  for (int i = 0; i < lines.size(); i++)
    dc.TextOut(box.left + 2, box.top + 2 + i * line_h, lines[i]);
  dc.SetBkMode(old_mode);
  dc.SetTextColor(old_text);
  dc.SelectFont(old);
}

void CKvHRaceView::mousePressEvent(QMouseEvent* e) {
  // Only the left button drags splitters, starts a symbol drag or shows the box; other buttons go
  // to the base class.
  if (e->button() != Qt::LeftButton) return KvCanvasView::mousePressEvent(e);
  QPoint p = e->position().toPoint();
  ChartSettings* s = settings();
  if (s) {
    // A splitter bar drags first.
    int hit1 = m_panes.OnSplitter12(p.x(), p.y()), hit2 = m_panes.OnSplitter23(p.x(), p.y());
    if (hit1 || hit2) {
      int which = hit1 ? 0 : 1;
      const int32_t* sr = s->splitter_rects[which];
      // The tracking rectangle is very wide so that only its vertical position matters.
      KvRect r(-75000, sr[1], 75000, sr[3]);
      if (kv_track_rect(this, p, &r, true)) {
        KvRect client = GetClientRect();
        // The split is the tracked rectangle's middle as a fraction of the client height: top 190
        // and bottom 210 in a 400-pixel client give 0.5; a zero-height client gives 0.5.
        float f = client.Height() > 0 ? (float)((r.top + r.bottom) / 2) / client.Height() : 0.5f;
        float f12 = s->splits[0], f23 = s->splits[1];
        if (which == 0)
          f12 = f;
        else
          f23 = f;
        // Only the dragged splitter changes; the other split and the third value are passed as
        // stored.
        m_panes.MoveSplitters(f12, f23, s->splits[2]);
        UpdatePanes(1, 1, 1, 0);
      }
      return;
    }
  }
  // Shift plus a click on a visible cell starts a text drag of its symbol instead of showing the
  // box.
  if (e->modifiers() & Qt::ShiftModifier) {
    int i = entry_at(p.x(), p.y());
    if (i >= 0) kv_start_text_drag(this, QString::fromLatin1(m_entries[i].quote->symbol), 0);
    return;
  }
  m_view_flags |= VIEW_BOX;
  m_box_point = p;
  draw_box(p.x(), p.y());
}

void CKvHRaceView::mouseMoveEvent(QMouseEvent* e) {
  QPoint p = e->position().toPoint();
  // The hit test runs on every move so that the splitter bits follow the pointer even when no box
  // is shown.
  m_panes.HitTest(p.x(), p.y(), &m_view_flags);
  if (!(m_view_flags & VIEW_BOX)) return;
  m_box_point = p;
  draw_box(p.x(), p.y());
}

void CKvHRaceView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !(m_view_flags & VIEW_BOX)) return;
  // The box is erased and the window repainted without erasing the background.
  m_view_flags &= ~VIEW_BOX;
  erase_box();
  Invalidate(false);
}

// ---------------------------------------------------------------------------
// Commands and the popup menu.

void CKvHRaceView::map_commands() {
  // The top pane command only redraws; its check follows pane_shown[0], which OnInitialUpdate
  // sets.
  MapCommand(ID_TOP_PANE, [this] { UpdatePanes(1, 0, 1, 0); });
  MapUpdate(ID_TOP_PANE, [this](KvCmdUI& ui) {
    ChartSettings* s = settings();
    ui.SetCheck(s && s->pane_shown[0]);
  });
  const unsigned panes[][2] = {{ID_MIDDLE_PANE, 1}, {ID_BOTTOM_PANE, 2}};
  // The middle and bottom pane commands toggle their slot's visibility.
  for (const auto& p : panes) {
    int slot = (int)p[1];
    MapCommand(p[0], [this, slot] {
      if (ChartSettings* s = settings()) s->pane_shown[slot] = !s->pane_shown[slot];
      UpdatePanes(1, 0, 1, 0);
    });
    MapUpdate(p[0], [this, slot](KvCmdUI& ui) {
      ChartSettings* s = settings();
      ui.SetCheck(s && s->pane_shown[slot]);
    });
  }
  MapCommand(ID_HRACE_SORT_NAME, [this] { SortByName(); });
  MapCommand(ID_HRACE_SORT_ASCENDING, [this] { SortByValue(true); });
  MapCommand(ID_HRACE_SORT_DESCENDING, [this] { SortByValue(false); });
  MapCommand(ID_HRACE_SORT_AUTO, [this] { ToggleAutoSort(); });
  MapCommand(ID_HRACE_COMBINE_OPTIONS, [this] { CombineOptions(); });
  MapCommand(ID_HRACE_PL_AMOUNT, [this] { SetPLMode(0); });
  MapCommand(ID_HRACE_PL_PORTFOLIO, [this] { SetPLMode(HRACE_PL_PORTFOLIO); });
  MapCommand(ID_HRACE_PL_POSITION, [this] { SetPLMode(HRACE_PL_POSITION); });
  // The helper enables a command only when the race has cells and reports whether it did, so each
  // updater stops early for an empty race.
  auto any = [this](KvCmdUI& ui) {
    return m_cell_count > 0 ? (ui.Enable(true), true) : (ui.Enable(false), false);
  };
  MapUpdate(ID_HRACE_SORT_NAME, [this, any](KvCmdUI& ui) {
    if (any(ui)) ui.SetCheck((Flags() & HRACE_SORT_NAME) != 0);
  });
  MapUpdate(ID_HRACE_SORT_ASCENDING, [this, any](KvCmdUI& ui) {
    if (any(ui)) ui.SetCheck((Flags() & HRACE_SORT_ASCENDING) != 0);
  });
  MapUpdate(ID_HRACE_SORT_DESCENDING, [this, any](KvCmdUI& ui) {
    if (any(ui)) ui.SetCheck((Flags() & HRACE_SORT_DESCENDING) != 0);
  });
  MapUpdate(ID_HRACE_SORT_AUTO, [this, any](KvCmdUI& ui) {
    if (!any(ui)) return;
    // Auto sort is disabled in the P&L race, matching RefreshFromQuotes, which never sorts it.
    ui.Enable(!m_pl);
    ui.SetCheck((Flags() & HRACE_SORT_AUTO) != 0);
  });
  MapUpdate(ID_HRACE_COMBINE_OPTIONS, [this, any](KvCmdUI& ui) {
    if (!any(ui)) return;
    ui.Enable(m_pl);
    ui.SetCheck(m_pl && (Flags() & HRACE_COMBINE));
  });
  const unsigned modes[][2] = {{ID_HRACE_PL_AMOUNT, 0},
                               {ID_HRACE_PL_PORTFOLIO, HRACE_PL_PORTFOLIO},
                               {ID_HRACE_PL_POSITION, HRACE_PL_POSITION}};
  for (const auto& m : modes) {
    uint32_t bit = m[1];
    // The P&L mode items are only enabled in the P&L race; an item is checked when the two P&L
    // bits equal its bit, so the amount item is checked with both clear.
    MapUpdate(m[0], [this, any, bit](KvCmdUI& ui) {
      if (!any(ui)) return;
      ui.Enable(m_pl);
      ui.SetCheck(m_pl && (Flags() & (HRACE_PL_POSITION | HRACE_PL_PORTFOLIO)) == bit);
    });
  }
}

QMenu* CKvHRaceView::BuildPopupMenu() {
  auto* menu = new QMenu(this);
  kv_fill_menu(menu, {{ID_HRACE_SORT_NAME, "Sort by Name"},
                      {ID_HRACE_SORT_ASCENDING, "Sort by % Change Ascending"},
                      {ID_HRACE_SORT_DESCENDING, "Sort by % Change Descending"},
                      {ID_HRACE_SORT_AUTO, "Sort Automatically"},
                      {0, nullptr},
                      {ID_HRACE_COMBINE_OPTIONS, "Combine Options w/Underlying"},
                      {ID_HRACE_PL_AMOUNT, "Show Absolute $ Amount"},
                      {ID_HRACE_PL_PORTFOLIO, "Show Portfolio % Change"},
                      {ID_HRACE_PL_POSITION, "Show Position % Change"}});
  // Each item's enabled and checked state comes from the same update handlers mapped in
  // map_commands.
  kv_update_menu(menu, [this](KvCmdUI& ui) { OnUpdateCmdUI(ui); });
  return menu;
}

void CKvHRaceView::contextMenuEvent(QContextMenuEvent* e) {
  QMenu* menu = BuildPopupMenu();
  // The menu deletes itself when closed; a chosen item's command id is routed through the view's
  // command handling.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  connect(menu, &QMenu::triggered, this, [this](QAction* a) {
    if (unsigned id = kv_action_id(a)) OnCmdMsg(id);
  });
  // popup does not block, so the handler returns while the menu is still open.
  menu->popup(e->globalPos());
}
