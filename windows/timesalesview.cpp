// The time-and-sales window: the tape of one symbol.
#include "windows/timesalesview.h"

#include "platform/clock.h"
#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/services.h"
#include "platform/sync.h"
#include "settings/settings.h"
#include "data/chartsettings.h"
#include "data/dates.h"
#include "data/debugtrace.h"
#include "data/pricefmt.h"
#include "data/statmsg.h"
#include "quotes/mqt.h"
#include "quotes/tssubs.h"
#include "appstate/pagefile.h"
#include "qtplatform/frames.h"
#include "qtplatform/menus.h"
#include "qtplatform/textdrop.h"
#include "res/commands.h"
#include "res/resource.h"
#include "winbase/appservices.h"
#include "winbase/windowdoc.h"
#include "windows/quotesview.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// One row per column: the id that refresh_row switches on, the title, a further field and the
// width; the entry with id -1 ends the table.
const ListColumnDef kTapeColumns[] = {
    {1, "Time", 2, 60}, {15, "Size", 1, 50}, {5, "Last", 1, 50}, {16, "Ind", 1, 30}, {-1, "", 0, 0},
};
// Columns a new window shows, in this order, ended by -1; "Ind" (16) is not among them and must be
// turned on from the pop-up.
const int kTapeDefaults[] = {1, 15, 5, -1};

// BETWEEN and WHITE are the same colour, so a trade between bid and ask looks like an unflagged
// one.
enum : COLORREF {
  ABOVE_ASK = RGB(0, 255, 0),
  AT_ASK = RGB(189, 249, 172),
  BETWEEN = RGB(255, 255, 255),
  AT_BID = RGB(250, 208, 171),
  BELOW_BID = RGB(255, 0, 0),
  CANCELLED = RGB(255, 255, 0),
  CORRECTED = RGB(0, 255, 255),
  NEW_HIGH = RGB(0, 128, 0),
  NEW_LOW = RGB(128, 0, 0),
  HELD_BACK = RGB(128, 128, 128),
  WHITE = RGB(255, 255, 255),
  BLACK = 0,
};

// The pop-up (menu resource 225): column entries, then the precision
// entries with their codes.
const ListColumnCommand kColumnMenu[] = {{ID_TS_COLUMN_TIME, 1},
                                         {ID_TS_COLUMN_SIZE, 15},
                                         {ID_TS_COLUMN_LAST, 5},
                                         {ID_TS_COLUMN_INDICATOR, 16}};
// Ties a pop-up command to the price code that SetPrecision stores.
struct PrecisionItem {
  unsigned command;
  int code;
};
// The codes here are exactly those SetPrecision accepts: 0 to 6, 32 and 64.
const PrecisionItem kPrecision[] = {
    {ID_TS_PRECISION_0, 0}, {ID_TS_PRECISION_1, 1},      {ID_TS_PRECISION_2, 2},
    {ID_TS_PRECISION_3, 3}, {ID_TS_PRECISION_4, 4},      {ID_TS_PRECISION_5, 5},
    {ID_TS_PRECISION_6, 6}, {ID_TS_PRECISION_32NDS, 32}, {ID_TS_PRECISION_FRAC_32NDS, 64},
};

// Null when the view's document is not a CKvWindowDoc; every caller checks for it.
ChartSettings* settings_of(KvView* v) {
  auto* doc = dynamic_cast<CKvWindowDoc*>(v->GetDocument());
  return doc ? &doc->Settings() : nullptr;
}

}  // namespace

// The sum is taken in 64 bits and wrapped into one day: 86000 + 3600 = 89600 gives 3200, and 1800
// - 3600 = -1800 gives 84600.
int kv_wrap_time_of_day(int seconds, int offset) {
  return kv_time_of_day((int64_t)seconds + offset);
}

// The tape's list; cells are filled by column position, so after a column is moved, shown or
// hidden every row is filled again from its entry.
class CKvTimeSalesView::TapeList : public CListViewEx {
 public:
  explicit TapeList(CKvTimeSalesView* owner)
      : CListViewEx(KIND_TIME_SALES, kTapeColumns, TS_COLUMNS_MAX, owner), m_owner(owner) {}

 protected:
  void OnColumnsChanged() override {
    for (int r = 0; r < GetItemCount(); r++) m_owner->refresh_row(r);
  }

 private:
  CKvTimeSalesView* m_owner;
};

// The list fills the view, and dropped text is taken as a new symbol. With the list's own context
// menu off, a right click goes to the view's contextMenuEvent.
CKvTimeSalesView::CKvTimeSalesView() : m_list(new TapeList(this)) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(m_list);
  kv_take_text_drops(this, [this](const QString& text) { return SetSymbol(text); });
  m_list->setContextMenuPolicy(Qt::NoContextMenu);
}

// Gives the subscription back so the window is no longer the record's user.
CKvTimeSalesView::~CKvTimeSalesView() {
  unsubscribe();
}

CListViewEx* CKvTimeSalesView::ListView() const {
  return m_list;
}

// Zeroing the token makes WindowProc free any entry still queued for this subscription.
void CKvTimeSalesView::unsubscribe() {
  if (!m_record) return;
  unsubscribe_time_sales(m_record, m_sub_window);
  m_record = nullptr;
  m_sub_window = 0;
  m_ts_token = 0;
}

// Marks the document as a time-and-sales window, gives it the title for a new window and builds
// the default columns.
void CKvTimeSalesView::OnInitialUpdate() {
  if (ChartSettings* s = settings_of(this)) s->window_kind = KIND_TIME_SALES;
  if (CKvAppServices* app = kv_app_services(); app && GetDocument())
    GetDocument()->SetTitle(QString::fromLatin1(app->GetNewWindowTitle(KIND_TIME_SALES)));
  m_list->BuildColumns(true, kTapeDefaults);
}

// The dropped text is reduced to a symbol (" ibm \n" becomes "ibm", case kept); an empty symbol or
// a missing settings block changes nothing and returns 0. Refresh then subscribes to the new
// symbol.
int CKvTimeSalesView::SetSymbol(const QString& text) {
  QString sym = kv_symbol_from_drop(text);
  ChartSettings* s = settings_of(this);
  if (sym.isEmpty() || !s) return 0;
  snprintf(s->symbol, sizeof s->symbol, "%s", sym.toLatin1().constData());
  GetDocument()->SetTitle(QStringLiteral("%1 - Time&Sales").arg(sym));
  Refresh();
  return 1;
}

// An unknown code returns 0 and changes nothing; a known one re-subscribes, so the reloaded trades
// are formatted in the new precision and entries queued before it are dropped by their old token.
int CKvTimeSalesView::SetPrecision(int code) {
  ChartSettings* s = settings_of(this);
  if (!s || !((code >= 0 && code <= 6) || code == 32 || code == 64)) return 0;
  s->price_code = code;
  Refresh();
  return 1;
}

void CKvTimeSalesView::Refresh() {
  m_list->DeleteAllItems();
  // The window may be the record's only user: giving its user back would
  // free the record and have the relay let its streams go, so that no
  // trade came until they were asked for again. A user held across the
  // change keeps the record, its stored trades and its streams.
  mqt* keep = nullptr;
  if (m_record) {
    kv_lock hold(g_chart_lock);
    keep = get_multiquote(m_record->symbol);
  }
  unsubscribe();
  ChartSettings* s = settings_of(this);
  // subscribe_time_sales fills this buffer, newest first, and sets n to the count; with 130 trades
  // on the record the reload brings 128 back.
  ts_entry stored[TS_RELOAD_MAX];
  int n = 0;
  if (s && s->symbol[0]) {
    m_sub_window = GetSafeHwnd();
    m_record =
        subscribe_time_sales(s->symbol, m_sub_window, TS_WANT_TRADES, stored, TS_RELOAD_MAX, &n);
    // Without a record the window handle is cleared as well, so unsubscribe and the token check
    // see no subscription.
    if (!m_record) m_sub_window = 0;
    m_ts_token = time_sales_token(m_record, m_sub_window);
  }
  // For the same symbol the record keeps the user of the new subscription; only the extra user
  // taken above is given back.
  delete_multiquote(keep);  // a record of another symbol goes now
  if (!m_record) return;
  // Newest first in the buffer: insert from the oldest so the newest ends on top.
  for (int i = n - 1; i >= 0; i--) {
    // Each row needs its own heap entry; the stack buffer is gone once Refresh returns.
    auto* copy = static_cast<ts_entry*>(malloc(sizeof(ts_entry)));
    // A failed allocation stops the reload; the older trades already inserted stay and the newer
    // ones are left out.
    if (!copy) break;
    *copy = stored[i];
    insert_row(0, copy);
  }
  // Colours and texts are set only after every row is in, since each insert at 0 moves the rows
  // below it.
  for (int r = 0; r < m_list->GetItemCount(); r++) refresh_row(r);
}

// Every cell starts white; cell 0 carries the entry, which RowEntry reads back, and the array of
// cells is kept as the row's item data.
int CKvTimeSalesView::insert_row(int at, ts_entry* entry) {
  ListCell* cells = m_list->NewCells(0);
  for (int i = 0; i < TS_COLUMNS_MAX; i++) cells[i].background = cells[i].frame = WHITE;
  cells[0].source = entry;
  int r = m_list->InsertItem(at, QString());
  m_list->SetItemData(r, reinterpret_cast<std::uintptr_t>(cells));
  return r;
}

const ts_entry* CKvTimeSalesView::RowEntry(int row) const {
  ListCell* cells = m_list->Cells(row);
  return cells ? static_cast<const ts_entry*>(cells[0].source) : nullptr;
}

// Linear search from the top, at most one pass over the tape; with a key listed twice the upper,
// newer row is found.
int CKvTimeSalesView::find_key(int32_t key) const {
  for (int r = 0; r < m_list->GetItemCount(); r++)
    if (const ts_entry* e = RowEntry(r))
      if (e->key == key) return r;
  return -1;
}

// Takes ownership of the entry: it is freed on a cancel, an unknown correction or a failed delete,
// otherwise the row keeps it.
void CKvTimeSalesView::OnUpdateFromThread(ts_entry* entry) {
  if (g_option_flags & OPT_TRACE_MARKET) debug_trace("CKvTimeSalesView::OnUpdateFromThread()\n");
  // With quotes off the trade is still added; only a status message notes it.
  if (!g_cont_update) {
    char t[16], text[80];
    snprintf(text, sizeof text, "%s Adding T&S record while quotes are off\n",
             format_time(kv_wrap_time_of_day(entry->time, g_time_offset), t));
    statmsg(nullptr, 0, text, nullptr, STATMSG_ADD);
  }
  int r = -1;
  // A cancel only flags the listed trade; a key no longer on the tape changes nothing.
  if (entry->operation == TS_OP_CANCEL) {
    r = find_key(entry->key);
    if (r >= 0) {
      auto* e = static_cast<ts_entry*>(m_list->Cells(r)[0].source);
      e->trade_flags |= TS_CANCELLED;
    }
    free(entry);
  } else if (entry->operation == TS_OP_CORRECT) {
    r = find_key(entry->key);
    if (r < 0) {
      free(entry);
      return;
    }
    if (!m_list->DeleteItem(r)) {
      char text[64];
      snprintf(text, sizeof text, "Unable to delete T&S item %d\n", r);
      kv_message_box(text, "Korvane", 0);
      free(entry);
      return;
    }
    entry->trade_flags |= TS_CORRECTED;
    insert_row(r, entry);
  } else {
    // A full tape drops its bottom, oldest row first: after 1,001 trades with a limit of 1,000 the
    // rows hold keys 1001 down to 2.
    if (m_list->GetItemCount() >= TS_ROWS_MAX) {
      int last = m_list->GetItemCount() - 1;
      if (!m_list->DeleteItem(last)) {
        char text[64];
        snprintf(text, sizeof text, "Unable to delete T&S item %d\n", last);
        kv_message_box(text, "Korvane", 0);
        free(entry);
        return;
      }
    }
    r = insert_row(0, entry);
  }
  if (r >= 0) refresh_row(r);
}

void CKvTimeSalesView::refresh_row(int r) {
  ListCell* cells = m_list->Cells(r);
  const ts_entry* e = RowEntry(r);
  if (!cells || !e) return;
  // Without a record high and low stay 0, which turns off the new-high and new-low colours below.
  float high = 0, low = 0;
  if (m_record) {
    kv_lock hold(g_chart_lock);
    high = m_record->high;
    low = m_record->low;
  }
  const uint8_t f = e->trade_flags;
  // The first flag that applies wins, so a correction with at-ask shows the at-ask colour and the
  // corrected colour appears only when no place against the quote is set.
  COLORREF bg = (f & TS_HELD_BACK)   ? HELD_BACK
                : (f & TS_CANCELLED) ? CANCELLED
                : (f & TS_ABOVE_ASK) ? ABOVE_ASK
                : (f & TS_AT_ASK)    ? AT_ASK
                : (f & TS_BETWEEN)   ? BETWEEN
                : (f & TS_AT_BID)    ? AT_BID
                : (f & TS_BELOW_BID) ? BELOW_BID
                : (f & TS_CORRECTED) ? CORRECTED
                                     : WHITE;
  COLORREF fg = BLACK;
  // These override every colour above, held back and cancelled included, and switch the text to
  // white.
  if ((f & TS_ABOVE_ASK) && high > 0 && e->price >= high) bg = NEW_HIGH, fg = WHITE;
  if ((f & TS_BELOW_BID) && low > 0 && e->price <= low) bg = NEW_LOW, fg = WHITE;
  const ChartSettings* s = settings_of(this);
  // Code 2 is used when the view has no settings.
  const int code = s ? s->price_code : 2;
  // Only shown columns are filled; each cell records its column id, since the column order can
  // change.
  for (int i = 0; i < m_list->ColumnCount(); i++) {
    ListCell& c = cells[i];
    c.column_id = m_list->Column(i).id;
    c.background = c.frame = bg;
    c.text_colour = fg;
    char buf[64];
    QString text;
    switch (c.column_id) {
      case 1:
        text = QString::fromLatin1(format_time(kv_wrap_time_of_day(e->time, g_time_offset), buf));
        // A 'T' trade's time cell is black with white text whatever the row's colour.
        if (e->condition == 'T') c.background = c.frame = BLACK, c.text_colour = WHITE;
        break;
      case 15:
        text = QString::fromLatin1(format_volume(buf, e->size, 1));
        break;
      case 5:
        text = QString::fromLatin1(format_price(e->price, buf, code, 0));
        break;
      case 16:
        // The indicator shows the condition only when it is a character above a space.
        if (e->condition > ' ') text = QString(QLatin1Char(e->condition));
        break;
    }
    m_list->SetItemText(r, i, text);
  }
}

// Any entry not for the current subscription, or arriving with a zero token, is freed here, so
// every posted copy is freed or kept by a row.
kv_lresult CKvTimeSalesView::WindowProc(unsigned message, kv_wparam wparam, kv_lparam lparam) {
  if (message == WM_TRADE_UPDATE) {
    // An entry of an earlier subscription (another symbol, or one already
    // reloaded by a refresh) is dropped.
    if (lparam && (uint32_t)wparam == m_ts_token && m_ts_token)
      OnUpdateFromThread(reinterpret_cast<ts_entry*>(lparam));
    else
      free(reinterpret_cast<void*>(lparam));
    return 0;
  }
  return KvView::WindowProc(message, wparam, lparam);
}

// Widens the frame so every column shows without a horizontal scroll bar, then restores title and
// columns and subscribes when a symbol is set.
void CKvTimeSalesView::SizeFrameToList() {
  if (KvChildFrame* f = GetParentFrame()) {
    KvWindowPlacement wp = f->GetWindowPlacement();
    wp.normal.right = wp.normal.left + m_list->FrameSizeToShowAll(f, false).width();
    f->SetWindowPlacement(wp);
  }
  ChartSettings* s = settings_of(this);
  if (!s) return;
  if (s->symbol[0])
    GetDocument()->SetTitle(QStringLiteral("%1 - Time&Sales").arg(QString::fromLatin1(s->symbol)));
  if (s->item_count) m_list->RestoreColumns(s, kTapeDefaults);
  if (s->symbol[0]) Refresh();
}

void CKvTimeSalesView::SaveWindowState(WindowDescriptor* d) {
  m_list->SaveColumns(&d->settings);
}

// Refresh runs even without a symbol; then it only empties the tape.
void CKvTimeSalesView::RestoreWindowState(const WindowDescriptor*) {
  ChartSettings* s = settings_of(this);
  if (!s) return;
  if (s->symbol[0])
    GetDocument()->SetTitle(QStringLiteral("%1 - Time&Sales").arg(QString::fromLatin1(s->symbol)));
  if (s->item_count) m_list->RestoreColumns(s, kTapeDefaults);
  Refresh();
}

// Each precision entry is checked when it matches the stored code and, when chosen, calls
// SetPrecision with its own code.
QMenu* CKvTimeSalesView::BuildPopupMenu(QWidget* parent) {
  QMenu* menu =
      m_list->NewPopupMenu(IDR_TIME_SALES_POPUP, kColumnMenu, int(std::size(kColumnMenu)), parent);
  if (!menu) return nullptr;
  if (QAction* a = kv_find_action(menu, ID_TS_REFRESH)) {
    a->setIcon(QIcon::fromTheme(QStringLiteral("view-refresh")));
    connect(a, &QAction::triggered, this, [this] { Refresh(); });
  }
  const ChartSettings* s = settings_of(this);
  for (const PrecisionItem& p : kPrecision) {
    QAction* a = kv_find_action(menu, p.command);
    if (!a) continue;
    a->setCheckable(true);
    a->setChecked(s && s->price_code == p.code);
    const int code = p.code;
    connect(a, &QAction::triggered, this, [this, code] { SetPrecision(code); });
  }
  return menu;
}

// When no menu could be built, nothing is shown.
void CKvTimeSalesView::contextMenuEvent(QContextMenuEvent* e) {
  if (QMenu* menu = BuildPopupMenu(this)) menu->popup(e->globalPos());
}
