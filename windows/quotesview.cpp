// The quotes window: rows of symbols, columns of quote fields, frames for
// moves of a cent or more.
#include "windows/quotesview.h"

#include "platform/assert.h"
#include "platform/locks.h"
#include "platform/sync.h"
#include "settings/settings.h"
#include "data/chartsettings.h"
#include "data/dates.h"
#include "data/pricefmt.h"
#include "data/statmsg.h"
#include "data/symlist.h"
#include "quotes/dropsymbol.h"
#include "quotes/filequote.h"
#include "quotes/mqt.h"
#include "appstate/pagefile.h"
#include "qtplatform/frames.h"
#include "qtplatform/textdrop.h"
#include "res/commands.h"
#include "res/resource.h"
#include "winbase/appservices.h"
#include "winbase/windowdoc.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

const ListColumnDef kQuoteColumns[] = {
    {0, "Symbol", 0, 50},       {10, "Bid", 1, 50},        {11, "Ask", 1, 50},
    {5, "Last", 1, 50},         {7, "Change", 1, 50},      {12, "T", 2, 18},
    {9, "Volume", 1, 75},       {3, "High", 1, 50},        {4, "Low", 1, 50},
    {6, "Prv Cls", 1, 50},      {1, "Time", 2, 60},        {2, "Open", 1, 50},
    {8, "%Chg", 1, 50},         {13, "Chg Open", 1, 50},   {76, "Call Vol", 1, 50},
    {78, "Put Vol", 1, 50},     {19, "Gap", 1, 50},        {20, "%Gap", 1, 50},
    {21, "Close", 1, 50},       {22, "%Close", 1, 50},     {32, "Div Freq", 2, 60},
    {33, "Div Date", 2, 60},    {34, "Div Amt", 1, 50},    {35, "Yr High", 1, 50},
    {36, "Yr Low", 1, 50},      {14, "EPS", 1, 50},        {17, "Volatility", 1, 30},
    {73, "Idx Fut Prm", 1, 50}, {74, "Hist Volat", 1, 50}, {75, "Impl Volat", 1, 50},
    {77, "Call OI", 1, 50},     {79, "Put OI", 1, 50},     {-1, "", 0, 0},
};
const int kQuoteDefaults[] = {0, 10, 11, 5, 7, 12, 9, 4, 3, 6, 1, -1};

// Column entries of the pop-up (menu resource 228).
const ListColumnCommand kColumnMenu[] = {
    {ID_COL_BID, 10},
    {ID_COL_ASK, 11},
    {ID_COL_LAST, 5},
    {ID_COL_CHANGE, 7},
    {ID_COL_TICK, 12},
    {ID_COL_VOLUME, 9},
    {ID_COL_DAY_LOW, 4},
    {ID_COL_DAY_HIGH, 3},
    {ID_COL_PREV_CLOSE, 6},
    {ID_COL_TIME, 1},
    {ID_COL_DAY_OPEN, 2},
    {ID_COL_CHANGE_OPEN, 13},
    {ID_COL_PCT_CHANGE, 8},
    {ID_COL_GAP, 19},
    {ID_COL_PCT_GAP, 20},
    {ID_COL_DAY_CLOSE, 21},
    {ID_COL_PCT_CLOSE, 22},
    {ID_COL_DIVIDEND_FREQUENCY, 32},
    {ID_COL_DIVIDEND_DATE, 33},
    {ID_COL_DIVIDEND_AMOUNT, 34},
    {ID_COL_YEAR_HIGH, 35},
    {ID_COL_YEAR_LOW, 36},
    {ID_COL_EPS, 14},
    {ID_COL_HISTORIC_VOLATILITY, 17},
    {ID_COL_INDEX_PREMIUM, 73},
    {ID_COL_OPTION_HISTORIC_VOLATILITY, 74},
    {ID_COL_IMPLIED_VOLATILITY, 75},
    {ID_COL_CALL_VOLUME, 76},
    {ID_COL_CALL_OPEN_INTEREST, 77},
    {ID_COL_PUT_VOLUME, 78},
    {ID_COL_PUT_OPEN_INTEREST, 79},
};

enum : COLORREF { GREEN = RGB(0, 128, 0), RED = RGB(255, 0, 0), BLACK = 0 };
constexpr float kMove = 0.009f;

// The figures of one record that a refresh shows.  Each is kept as a
// double that holds the record's own int or float (or a change worked out
// in float, as the row shows it) exactly.
enum QuoteField : uint8_t {
  QF_TIME, QF_OPEN, QF_HIGH, QF_LOW, QF_LAST, QF_PREV_CLOSE, QF_BID, QF_ASK, QF_CLOSE,
  QF_CHANGE, QF_CHANGE_OPEN, QF_GAP, QF_PCT_CHANGE, QF_PCT_GAP, QF_PCT_CLOSE, QF_VOLUME,
  QF_TICK, QF_YEAR_HIGH, QF_YEAR_LOW, QF_INDEX_PREMIUM, QF_HIST_VOLATILITY,
  QF_IMPLIED_VOLATILITY, QF_CALL_VOLUME, QF_CALL_OI, QF_PUT_VOLUME, QF_PUT_OI,
  QF_NONE,  // no figure: the symbol column
  QF_COUNT
};

struct QuoteCopy {
  char symbol[32];
  double figure[QF_COUNT];
};

// How a column shows its figure.
enum CellFormat : uint8_t {
  SHOW_SYMBOL,   // the record's symbol, sorted as text
  SHOW_TIME,     // hh:mm:ss
  SHOW_PRICE,    // two decimals at least, as prices are shown
  SHOW_GAP,      // a price, empty when there is no previous close
  SHOW_CHANGE,   // two decimals, or a price when last and previous close are below 1
  SHOW_PERCENT,  // two decimals, empty when it cannot be had
  SHOW_FIXED2,   // two decimals
  SHOW_VOLUME,   // the volume format
  SHOW_COUNT,    // a whole number
  SHOW_ARROW,    // the direction of the last change, drawn as an arrow
};

// Which moves of a cent or more since the last refresh frame the cell.
enum CellFrame : uint8_t { FRAME_NONE, FRAME_MOVES, FRAME_RISES, FRAME_FALLS };

struct QuoteColumn {
  int id;
  QuoteField field;
  CellFormat format;
  CellFrame frame;
  bool coloured;  // text green above +0.009, red below -0.009
};

// Columns the table does not name (dividends, earnings per share, the
// volatility figure: fields the live record does not carry) stay empty.
const QuoteColumn kQuoteFields[] = {
    {0, QF_NONE, SHOW_SYMBOL, FRAME_NONE, false},
    {1, QF_TIME, SHOW_TIME, FRAME_NONE, false},
    {2, QF_OPEN, SHOW_PRICE, FRAME_NONE, false},
    {3, QF_HIGH, SHOW_PRICE, FRAME_RISES, false},
    {4, QF_LOW, SHOW_PRICE, FRAME_FALLS, false},
    {5, QF_LAST, SHOW_PRICE, FRAME_MOVES, false},
    {6, QF_PREV_CLOSE, SHOW_PRICE, FRAME_NONE, false},
    {7, QF_CHANGE, SHOW_CHANGE, FRAME_NONE, true},
    {8, QF_PCT_CHANGE, SHOW_PERCENT, FRAME_NONE, true},
    {9, QF_VOLUME, SHOW_VOLUME, FRAME_NONE, false},
    {10, QF_BID, SHOW_PRICE, FRAME_MOVES, false},
    {11, QF_ASK, SHOW_PRICE, FRAME_MOVES, false},
    {12, QF_TICK, SHOW_ARROW, FRAME_NONE, false},
    {13, QF_CHANGE_OPEN, SHOW_PRICE, FRAME_NONE, true},
    {19, QF_GAP, SHOW_GAP, FRAME_NONE, true},
    {20, QF_PCT_GAP, SHOW_PERCENT, FRAME_NONE, true},
    {21, QF_CLOSE, SHOW_PRICE, FRAME_NONE, true},
    {22, QF_PCT_CLOSE, SHOW_PERCENT, FRAME_NONE, true},
    {35, QF_YEAR_HIGH, SHOW_PRICE, FRAME_NONE, false},
    {36, QF_YEAR_LOW, SHOW_PRICE, FRAME_NONE, false},
    {73, QF_INDEX_PREMIUM, SHOW_FIXED2, FRAME_NONE, false},
    {74, QF_HIST_VOLATILITY, SHOW_FIXED2, FRAME_NONE, false},
    {75, QF_IMPLIED_VOLATILITY, SHOW_FIXED2, FRAME_NONE, false},
    {76, QF_CALL_VOLUME, SHOW_COUNT, FRAME_NONE, false},
    {77, QF_CALL_OI, SHOW_COUNT, FRAME_NONE, false},
    {78, QF_PUT_VOLUME, SHOW_COUNT, FRAME_NONE, false},
    {79, QF_PUT_OI, SHOW_COUNT, FRAME_NONE, false},
};

const QuoteColumn* quote_column(int id) {
  for (const QuoteColumn& c : kQuoteFields)
    if (c.id == id) return &c;
  return nullptr;
}

// a against b in percent; NaN when either is not above zero or they are equal.
float percent(float a, float b) {
  return (a > 0 && b > 0 && a != b) ? (a - b) / b * 100.0f : NAN;
}

// The record's figures, read under the lock; the changes are worked out
// after it.
void copy_quote(const mqt* rec, QuoteCopy* q) {
  double* f = q->figure;
  float open, last, prev_close, close;
  {
    kv_lock hold(g_chart_lock);
    snprintf(q->symbol, sizeof q->symbol, "%s", rec->symbol);
    f[QF_TIME] = rec->quote_time;
    open = rec->session_start_price != 0 ? rec->session_start_price : rec->open;
    last = rec->last;
    prev_close = rec->prev_close;
    close = rec->close;
    f[QF_HIGH] = rec->high;
    f[QF_LOW] = rec->low;
    f[QF_BID] = rec->bid;
    f[QF_ASK] = rec->ask;
    f[QF_TICK] = rec->last_change;
    f[QF_VOLUME] = rec->volume;
    f[QF_YEAR_HIGH] = rec->week52_high;
    f[QF_YEAR_LOW] = rec->week52_low;
    f[QF_INDEX_PREMIUM] = float(rec->index_future_premium);
    f[QF_HIST_VOLATILITY] = float(rec->hist_volatility);
    f[QF_IMPLIED_VOLATILITY] = float(rec->implied_volatility);
    f[QF_CALL_VOLUME] = rec->call_volume;
    f[QF_CALL_OI] = rec->call_open_interest;
    f[QF_PUT_VOLUME] = rec->put_volume;
    f[QF_PUT_OI] = rec->put_open_interest;
  }
  f[QF_OPEN] = open;
  f[QF_LAST] = last;
  f[QF_PREV_CLOSE] = prev_close;
  f[QF_CLOSE] = close;
  // Without a previous close there is no change to show: the difference
  // would be the whole price.
  f[QF_CHANGE] = prev_close != 0 ? double(float(last - prev_close)) : NAN;
  f[QF_CHANGE_OPEN] = float(last - open);
  f[QF_GAP] = prev_close != 0 ? double(float(open - prev_close)) : NAN;
  f[QF_PCT_CHANGE] = percent(last, prev_close);
  f[QF_PCT_GAP] = percent(open, prev_close);
  f[QF_PCT_CLOSE] = percent(last, close);
}

QString price_text(double v) {
  char buf[64];
  return QString::fromLatin1(format_price(v, buf, 2, FORMAT_PRICE_DECIMAL));
}

// Sets the cell's sort value and returns its text.
QString cell_value(ListCell& c, const QuoteColumn& col, const QuoteCopy& q) {
  const double v = q.figure[col.field];
  char buf[64];
  switch (col.format) {
    case SHOW_SYMBOL:
      c.sort_type = LIST_SORT_TEXT;
      snprintf(c.value.text, sizeof c.value.text, "%.15s", q.symbol);
      return QString::fromLatin1(q.symbol);
    case SHOW_TIME:
    case SHOW_VOLUME:
    case SHOW_COUNT:
      c.sort_type = LIST_SORT_INT;
      c.value.i = int(v);
      if (col.format == SHOW_TIME) return QString::fromLatin1(format_time(c.value.i, buf));
      if (col.format == SHOW_VOLUME) return QString::fromLatin1(format_volume(buf, c.value.i, 1));
      return QString::number(c.value.i);
    case SHOW_ARROW:
      c.sort_type = LIST_SORT_ARROW;
      c.arrow_sign = v > 0 ? 1 : v < 0 ? -1 : 0;
      return QString();
    default:
      break;
  }
  c.sort_type = LIST_SORT_FLOAT;
  c.value.f = float(v);
  if (std::isnan(v) && (col.format == SHOW_GAP || col.format == SHOW_PERCENT ||
                        col.format == SHOW_CHANGE))
    return QString();
  if (col.format == SHOW_PRICE || col.format == SHOW_GAP) return price_text(v);
  if (col.format == SHOW_CHANGE && !(q.figure[QF_LAST] >= 1 || q.figure[QF_PREV_CLOSE] >= 1))
    return price_text(v);
  snprintf(buf, sizeof buf, col.format == SHOW_FIXED2 ? "%.2f" : "%2.2f", v);
  return QString::fromLatin1(buf);
}

// The frame of a cell whose figure moved a cent or more from the one shown.
COLORREF move_frame(CellFrame frame, float shown, float now, COLORREF unframed) {
  const bool rose = shown + kMove < now;
  const bool fell = shown - kMove > now;
  if (rose && (frame == FRAME_MOVES || frame == FRAME_RISES)) return GREEN;
  if (fell && (frame == FRAME_MOVES || frame == FRAME_FALLS)) return RED;
  return unframed;
}

// The shown float of a cell (its sort value), 0 for a column not shown.
float shown_value(const ListCell* cells, int pos) {
  return pos >= 0 && cells[pos].sort_type == LIST_SORT_FLOAT ? cells[pos].value.f : 0.0f;
}

}  // namespace

QString kv_symbol_from_drop(const QString& text) {
  QByteArray bytes = text.toUtf8();
  char symbol[DROP_SYMBOL_MAX + 1];
  if (!symbol_from_drop_text(bytes.constData(), (size_t)bytes.size(), symbol)) return QString();
  return QString::fromLatin1(symbol);
}

class CKvQuotes1View::QuoteList : public CListViewEx {
 public:
  QuoteList(CKvQuotes1View* owner)
      : CListViewEx(KIND_QUOTES, kQuoteColumns, QUOTES_COLUMNS_MAX, owner), m_owner(owner) {}

 protected:
  void OnColumnsChanged() override {
    m_owner->reset_cells();
    m_owner->RefreshFromQuotes();
  }

 private:
  CKvQuotes1View* m_owner;
};

CKvQuotes1View::CKvQuotes1View() : m_list(new QuoteList(this)) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(m_list);
  kv_take_text_drops(this, [this](const QString& text) { return AddSymbol(text); });
  m_list->setAcceptDrops(false);
  m_list->setContextMenuPolicy(Qt::NoContextMenu);
  m_view_bit = alloc_view_bit();
}

CKvQuotes1View::~CKvQuotes1View() {
  m_list->DeleteAllItems();
  for (mqt* r : m_rows) release_multiquote(r, m_view_bit);
  m_rows.clear();
  if (m_view_bit) free_view_bit(m_view_bit);
}

void CKvQuotes1View::OnInitialUpdate() {
  auto* doc = dynamic_cast<CKvWindowDoc*>(GetDocument());
  if (doc) doc->Settings().window_kind = KIND_QUOTES;
  CKvAppServices* app = kv_app_services();
  int n = (g_pref_flags & PREF_NEW_WINDOW) ? 0 : symbol_list_count();
  m_list->BuildColumns(true, kQuoteDefaults);
  if (n == 0) {
    g_pref_flags &= ~PREF_NEW_WINDOW;
    if (doc && app) doc->SetTitle(QString::fromLatin1(app->GetNewWindowTitle(KIND_QUOTES)));
  } else {
    if (doc && app)
      doc->SetTitle(
          QString::fromLatin1(app->GetSymbolWindowTitle(KIND_QUOTES, g_slf_title, nullptr)));
    for (int i = 0; i < n; i++) {
      if (int(m_rows.size()) >= QUOTES_ROWS_MAX) {
        char text[80];
        snprintf(text, sizeof text, "Too many symbols for Quotes, max %d\n", QUOTES_ROWS_MAX);
        statmsg(nullptr, 0, text, nullptr, STATMSG_ADD | STATMSG_STATUS_BAR);
        break;
      }
      if (const char* s = symbol_list_token(2 * i)) AddSymbol(QString::fromLatin1(s));
    }
  }
  RefreshFromQuotes();
}

void CKvQuotes1View::OnUpdate(KvView*, intptr_t) {
  RefreshFromQuotes();
}

int CKvQuotes1View::AddSymbol(const QString& text) {
  QString sym = kv_symbol_from_drop(text);
  if (sym.isEmpty() || int(m_rows.size()) >= QUOTES_ROWS_MAX) return 0;
  QByteArray b = sym.toLatin1();
  for (mqt* r : m_rows)
    if (!strcasecmp(r->symbol, b.constData())) return 0;
  mqt* rec = use_multiquote(b.constData(), m_view_bit);
  if (!rec) return 0;
  // A symbol no quote source has filled yet shows its price file's last day.
  quote_from_price_file(rec);
  m_rows.push_back(rec);
  int r = int(m_rows.size()) - 1;
  ListCell* cells = m_list->NewCells(r);
  cells[0].row = r;
  cells[0].source = rec;
  m_list->AppendRow(cells);
  refresh_row(r);
  return 1;
}

int CKvQuotes1View::ToggleColumn(int id) {
  return m_list->ToggleColumn(id);
}

void CKvQuotes1View::reset_cells() {
  for (int r = 0; r < m_list->GetItemCount(); r++) {
    ListCell* cells = m_list->Cells(r);
    void* source = cells[0].source;
    int row_no = cells[0].row;
    for (int i = 0; i < m_list->MaxCells(); i++) cells[i] = ListCell{};
    for (int i = 0; i < m_list->ColumnCount(); i++) {
      cells[i].column_id = m_list->Column(i).id;
      cells[i].background = cells[i].frame = CListViewEx::GetRowColour(KIND_QUOTES, r);
    }
    cells[0].source = source;
    cells[0].row = row_no;
  }
}

void CKvQuotes1View::RefreshFromQuotes() {
  m_busy = true;
  for (int r = 0; r < m_list->GetItemCount(); r++) refresh_row(r);
  m_list->viewport()->update();
  m_busy = false;
}

void CKvQuotes1View::refresh_row(int r) {
  ListCell* cells = m_list->Cells(r);
  if (!cells) return;
  QuoteCopy q{};
  copy_quote(static_cast<mqt*>(cells[0].source), &q);
  // The figures shown so far, before this pass writes over them.
  KV_ASSERT(m_list->ColumnCount() <= QUOTES_COLUMNS_MAX);
  const int n = std::min(m_list->ColumnCount(), int(QUOTES_COLUMNS_MAX));
  // A window that shows all its columns keeps showing them: a horizontal
  // scroll bar would take the place of its last row.
  const bool all_columns = m_list->horizontalHeader()->length() <= m_list->viewport()->width();
  bool widened = false;
  float shown[QUOTES_COLUMNS_MAX];
  for (int i = 0; i < n; i++)
    shown[i] = shown_value(cells, m_list->FindColumnPos(cells[i].column_id));
  for (int i = 0; i < n; i++) {
    ListCell& c = cells[i];
    const bool fresh = c.sort_type == 0;  // never filled: nothing to compare
    c.frame = c.background;
    c.text_colour = BLACK;
    QString text;
    if (const QuoteColumn* col = quote_column(c.column_id)) {
      text = cell_value(c, *col, q);
      if (col->frame != FRAME_NONE && !fresh)
        c.frame = move_frame(col->frame, shown[i], c.value.f, c.frame);
      if (col->coloured)
        c.text_colour = c.value.f > kMove ? GREEN : c.value.f < -kMove ? RED : BLACK;
    } else {
      c.sort_type = LIST_SORT_FLOAT;
      c.value.f = NAN;
    }
    m_list->SetItemText(r, i, text);
    widened |= m_list->WidenToFit(i, text);
  }
  if (widened && all_columns) widen_frame_to_list();
}

void CKvQuotes1View::widen_frame_to_list() {
  KvChildFrame* f = GetParentFrame();
  if (!f || f->isMaximized() || f->isMinimized()) return;
  KvWindowPlacement wp = f->GetWindowPlacement();
  const int width = m_list->FrameSizeToShowAll(f, true).width();
  if (width <= wp.normal.right - wp.normal.left) return;
  wp.normal.right = wp.normal.left + width;
  f->SetWindowPlacement(wp);
}

void CKvQuotes1View::SaveWindowState(WindowDescriptor* d) {
  m_list->SaveColumns(&d->settings);
}

void CKvQuotes1View::RestoreWindowState(const WindowDescriptor*) {
  auto* doc = dynamic_cast<CKvWindowDoc*>(GetDocument());
  if (!doc || doc->Settings().item_count == 0) return;
  m_list->RestoreColumns(&doc->Settings(), kQuoteDefaults);
  // The rows went with the old columns: put them back.
  std::vector<mqt*> rows = m_rows;
  for (int r = 0; r < int(rows.size()); r++) {
    ListCell* cells = m_list->NewCells(r);
    cells[0].row = r;
    cells[0].source = rows[size_t(r)];
    m_list->AppendRow(cells);
  }
  RefreshFromQuotes();
}

void CKvQuotes1View::SizeFrameToList() {
  if (KvChildFrame* f = GetParentFrame()) {
    KvWindowPlacement wp = f->GetWindowPlacement();
    const QSize size = m_list->FrameSizeToShowAll(f, true);
    wp.normal.right = wp.normal.left + size.width();
    wp.normal.bottom = wp.normal.top + size.height();
    f->SetWindowPlacement(wp);
  }
  auto* doc = dynamic_cast<CKvWindowDoc*>(GetDocument());
  if (doc && doc->Settings().item_count) RestoreWindowState(nullptr);
}

QMenu* CKvQuotes1View::BuildColumnMenu(QWidget* parent) {
  return m_list->NewPopupMenu(IDR_QUOTES_POPUP, kColumnMenu, int(std::size(kColumnMenu)), parent);
}

void CKvQuotes1View::contextMenuEvent(QContextMenuEvent* e) {
  if (QMenu* menu = BuildColumnMenu(this)) menu->popup(e->globalPos());
}

CListViewEx* CKvQuotes1View::ListView() const {
  return m_list;
}
