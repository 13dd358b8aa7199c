// The level 2 and order book windows: subscription, rows and level bands.
#include "windows/depthview.h"

#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "data/chartsettings.h"
#include "data/debugtrace.h"
#include "data/lefield.h"
#include "data/pricefmt.h"
#include "quotes/mqt.h"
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

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

// The five level colours, indexed by the level count that colour_cell keeps per side; levels 0 to
// 2 get black text and levels 3 and 4 white text.
const COLORREF kv_depth_level_colours[5] = {0x00FFFF, 0x00FF00, 0xFFFF00, 0x000080, 0x800000};

namespace {

// Each entry's first field is the column id that format_cell and colour_cell switch on: bid ids on
// the left, the separator id 27 in the middle, ask ids on the right, and an entry with id -1
// closing the table.
const ListColumnDef kLev2Columns[] = {
    {28, "BTime", 0, 60}, {23, "MMID", 0, 55}, {30, "Cnt", 1, 40},   {25, "Size", 1, 50},
    {10, "Bid", 1, 50},   {27, " ", 2, 10},    {11, "Ask", 1, 50},   {26, "Size", 1, 50},
    {24, "MMID", 0, 55},  {31, "Cnt", 1, 40},  {29, "ATime", 0, 60}, {-1, "", 0, 0},
};
// The default column order for BuildColumns and RestoreColumns, ended by -1; it names every id of
// kLev2Columns in table order.
const int kLev2Defaults[] = {28, 23, 30, 25, 10, 27, 11, 26, 24, 31, 29, -1};

// The order book's columns are the level 2 set without the Cnt columns (ids 30 and 31).
const ListColumnDef kBookColumns[] = {
    {28, "BTime", 0, 60}, {23, "MMID", 0, 50}, {10, "Bid", 1, 50},  {25, "Size", 1, 50},
    {27, " ", 2, 10},     {11, "Ask", 1, 50},  {26, "Size", 1, 50}, {24, "MMID", 0, 50},
    {29, "ATime", 0, 60}, {-1, "", 0, 0},
};
// The default order puts the bid Size (25) before Bid (10), although kBookColumns lists Bid first.
const int kBookDefaults[] = {28, 23, 25, 10, 27, 11, 26, 24, 29, -1};

// Column entries of the pop-ups; the order book's menu has no "MM # Best".
const ListColumnCommand kColumnMenu[] = {
    {ID_COL_BID_TIME, 28}, {ID_COL_BID_MMID, 23},    {ID_COL_BID_MM_BEST, 30},
    {ID_COL_BID_SIZE, 25}, {ID_COL_BID_LAST, 10},    {ID_COL_ASK_TIME, 29},
    {ID_COL_ASK_MMID, 24}, {ID_COL_ASK_MM_BEST, 31}, {ID_COL_ASK_SIZE, 26},
    {ID_COL_ASK_LAST, 11},
};

// Participant codes by index; indexes below 8 take the book's own slots.
const char kMmidCodes[PARTICIPANT_CODES][5] = {
    "????", "    ", "    ", "    ", "    ", "    ", "    ", "    ", "-MM-", "ARCA",
    "ATTN", "BRUT", "BTRD", "GNET", "INCA", "ISLD", "MKXT", "NTRD", "NYSE", "REDI",
    "BEST", "DAIN", "FBCO", "GSCO", "MLCO", "MSCO", "PERT", "PRUS", "SBSH", "SCHB",
};

// NAVY is the background of every cell outside a level band, and it has the same value as the
// fifth level colour.
enum : COLORREF { NAVY = 0x800000, WHITE = 0xFFFFFF, BLACK = 0 };

// Column ids that read the bid entry of a row; the separator id 27 and any unknown id are on
// neither side, so they get no text and stay navy.
bool bid_side(int id) {
  return id == 10 || id == 23 || id == 25 || id == 28 || id == 30;
}
bool ask_side(int id) {
  return id == 11 || id == 24 || id == 26 || id == 29 || id == 31;
}

// The row's entry is the side's base offset plus row whole entries; for example, row 3 of the bids
// starts at BOOK_BIDS + 3 * BOOK_ENTRY.
const uint8_t* entry(const uint8_t* book, bool bid, int row) {
  return book + (bid ? BOOK_BIDS : BOOK_ASKS) + row * BOOK_ENTRY;
}
// The price is stored as the bit pattern of a float in little-endian order; memcpy moves the bits
// into a float without breaking aliasing rules.
float entry_price(const uint8_t* e) {
  uint32_t u = get_le32(e + BOOK_OFF_PRICE);
  float f;
  memcpy(&f, &u, 4);
  return f;
}
// Shares or lots of the entry; 0 is an empty entry.
uint32_t entry_size(const uint8_t* e, bool level2) {
  // Level 2 entries hold a 16-bit size and order book entries a 32-bit size, at the same offset.
  return level2 ? get_le16(e + BOOK_OFF_SIZE) : get_le32(e + BOOK_OFF_SIZE);
}

// Returns null when the view has no document or the document is not a CKvWindowDoc, and every
// caller checks for that.
ChartSettings* settings_of(KvView* v) {
  auto* doc = dynamic_cast<CKvWindowDoc*>(v->GetDocument());
  return doc ? &doc->Settings() : nullptr;
}

}  // namespace

// The depth list: when its columns change, the owner rebuilds its rows and fills them again.
class CKvDepthView::BookList : public CListViewEx {
 public:
  // The kind, the column table and the column limit all follow the level2 flag, so both views
  // share this one class.
  BookList(CKvDepthView* owner, bool level2)
      : CListViewEx(level2 ? KIND_LEVEL2 : KIND_ORDER_BOOK, level2 ? kLev2Columns : kBookColumns,
                    level2 ? LEV2_COLUMNS_MAX : ORDER_BOOK_COLUMNS_MAX, owner),
        m_owner(owner) {}

 protected:
  // insert_rows sizes each row's cells by the current column count, so a column change must
  // rebuild the rows before RefreshRows can fill them.
  void OnColumnsChanged() override {
    // Nothing is rebuilt only when the list has no rows and no subscription, for example while
    // BuildColumns runs before any row exists.
    if (GetItemCount() == 0 && !m_owner->m_handle) return;
    m_owner->insert_rows();
    m_owner->RefreshRows();
  }

 private:
  // The view that owns this list; it is used only to call back into insert_rows and RefreshRows.
  CKvDepthView* m_owner;
};

// The kind argument is unused; level2 alone picks the column set and the subscription calls.
CKvDepthView::CKvDepthView(int kind, bool level2)
    : m_list(new BookList(this, level2)), m_level2(level2) {
  (void)kind;
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(m_list);
  // A dropped text is passed to SetSymbol, whose result tells whether the drop was a symbol.
  kv_take_text_drops(this, [this](const QString& text) { return SetSymbol(text); });
  // The list refuses drops so that they reach the view's own drop handler.
  m_list->setAcceptDrops(false);
  // With no context menu of its own, the list leaves right clicks to the view's contextMenuEvent.
  m_list->setContextMenuPolicy(Qt::NoContextMenu);
  // Below the rows the window is navy.
  QPalette pal = m_list->viewport()->palette();
  pal.setColor(QPalette::Base, QColor(0, 0, 128));
  m_list->viewport()->setPalette(pal);
  m_list->viewport()->setAutoFillBackground(true);
}

// Unsubscribing here stops the relay from writing into m_book, which is destroyed with the view.
CKvDepthView::~CKvDepthView() {
  unsubscribe();
}

CKvLev2View::CKvLev2View() : CKvDepthView(KIND_LEVEL2, true) {}
CKvOrderBookView::CKvOrderBookView() : CKvDepthView(KIND_ORDER_BOOK, false) {}

CListViewEx* CKvDepthView::ListView() const {
  return m_list;
}

// Does nothing when not subscribed. It passes the saved m_sub_window, not the current window id,
// so the relay's slot can still be found while a frame is closing.
void CKvDepthView::unsubscribe() {
  if (!m_handle) return;
  if (m_level2)
    unsubscribe_level2(m_handle, m_sub_window);
  else
    unsubscribe_orderbook(m_handle, m_sub_window);
  m_handle = nullptr;
  m_sub_window = 0;
  // No writer is left: the buffer can be cleared without the lock.
  memset(m_book, 0, sizeof m_book);
}

// A view opened into a window that already has a view becomes a split pane. A new window resets
// the two depth options and names itself; both paths build the default columns.
void CKvDepthView::OnInitialUpdate() {
  const int kind = m_level2 ? KIND_LEVEL2 : KIND_ORDER_BOOK;
  const int* defaults = m_level2 ? kLev2Defaults : kBookDefaults;
  if (GetDocument() && GetDocument()->views().size() > 1) {
    // A new pane of a split window: the window keeps its title and
    // options, and the pane shows the window's symbol (the record's two
    // slots may refuse it: the pane then has empty rows).
    m_list->BuildColumns(true, defaults);
    const ChartSettings* s = settings_of(this);
    // The pane subscribes only when the window already has a symbol; otherwise it waits for a
    // drop.
    if (s && s->symbol[0]) Resubscribe();
    return;
  }
  if (ChartSettings* s = settings_of(this)) {
    // The two options share their bits with chart display flags that a new
    // window's settings start from: a new window starts with its own.
    s->display_flags &= ~(DEPTH_INSIDE_MARKET | DEPTH_SIZE_IN_HUNDREDS);
    // Only a level 2 window starts with sizes shown in hundreds; an order book starts with both
    // options cleared.
    if (m_level2) s->display_flags |= DEPTH_SIZE_IN_HUNDREDS;
    s->window_kind = kind;
  }
  CKvAppServices* app = kv_app_services();
  if (GetDocument() && app)
    GetDocument()->SetTitle(QString::fromLatin1(app->GetNewWindowTitle(kind)));
  m_list->BuildColumns(true, defaults);
}

// Returns 0 and changes nothing when the drop holds no symbol or the view has no settings.
// Otherwise it stores the symbol, cut to the settings field by snprintf, retitles the window and
// re-subscribes every depth pane of the document.
int CKvDepthView::SetSymbol(const QString& text) {
  QString sym = kv_symbol_from_drop(text);
  ChartSettings* s = settings_of(this);
  if (sym.isEmpty() || !s) return 0;
  snprintf(s->symbol, sizeof s->symbol, "%s", sym.toLatin1().constData());
  if (CKvAppServices* app = kv_app_services())
    GetDocument()->SetTitle(QString::fromLatin1(
        app->GetViewTitle(m_level2 ? KIND_LEVEL2 : KIND_ORDER_BOOK, s->symbol, 0)));
  Resubscribe();
  // The other panes of a split window show the window's new symbol too
  // (after this one, which takes a slot of the record first).
  const std::vector<KvView*> panes = GetDocument()->views();
  // Panes that are not depth views are skipped by the dynamic_cast.
  for (KvView* v : panes)
    if (auto* pane = dynamic_cast<CKvDepthView*>(v); pane && pane != this) pane->Resubscribe();
  return 1;
}

// Creates DEPTH_ROWS blank rows, black text on white, whose first cell points at the live buffer.
// The colours stay like that until RefreshRows recolours them, and when there is no subscription
// RefreshRows never does.
void CKvDepthView::insert_rows() {
  m_list->DeleteAllItems();
  for (int r = 0; r < DEPTH_ROWS; r++) {
    ListCell* cells = m_list->NewCells(r);
    cells[0].source = m_book;
    for (int i = 0; i < m_list->ColumnCount(); i++) {
      cells[i].text_colour = BLACK;
      cells[i].background = cells[i].frame = WHITE;
    }
    m_list->AppendRow(cells);
  }
}

// Unsubscribes first, which also clears the buffer, then subscribes only when there is a symbol
// and a window id. When the relay returns no handle, the window id is cleared too, so unsubscribe
// treats the view as unsubscribed.
void CKvDepthView::Resubscribe() {
  unsubscribe();
  m_list->DeleteAllItems();
  ChartSettings* s = settings_of(this);
  if (s && s->symbol[0] && GetSafeHwnd()) {
    m_sub_window = GetSafeHwnd();
    if (m_level2)
      m_handle = subscribe_level2(s->symbol, m_sub_window, m_book, 0);
    else
      m_handle = subscribe_orderbook(s->symbol, m_sub_window, m_book,
                                     (s->display_flags & DEPTH_INSIDE_MARKET) ? 1 : 0);
    if (!m_handle) m_sub_window = 0;
  }
  // Rows are inserted even without a subscription; RefreshRows then returns at once and leaves
  // them blank.
  insert_rows();
  RefreshRows();
}

// Prints three decimals and blanks the third when it is 0. For example, 12.345 stays "12.345".
// Texts without a dot, such as inf or nan, are returned as printed.
QString CKvDepthView::PriceText(float price) {
  char buf[64];
  snprintf(buf, sizeof buf, "%3.3f", price);
  // A third decimal of 0 is blanked: 10.1 shows as "10.10 ".
  if (char* dot = strchr(buf, '.'))
    if (strlen(dot) > 3 && dot[3] == '0') dot[3] = ' ';
  return QString::fromLatin1(buf);
}

QString CKvDepthView::ParticipantText(const uint8_t* book, int index) {
  char code[5] = {};
  if (index < 8)
    memcpy(code, book + BOOK_SLOT_CODES + index * 4, 4);
  else if (index < PARTICIPANT_CODES)
    memcpy(code, kMmidCodes[index], 4);
  else
    memcpy(code, "????", 4);  // past the known codes
  return QString::fromLatin1(code, int(strnlen(code, 4)));
}

// Returns an empty text for columns of neither side and for an empty entry (size 0). The entry's
// word packs the participant index in its top 8 bits, the level 2 flag bit 0x20000 and a time of
// day in its low bits.
QString CKvDepthView::format_cell(const uint8_t* book, int row, int id) const {
  if (!bid_side(id) && !ask_side(id)) return QString();
  const uint8_t* e = entry(book, bid_side(id), row);
  const uint32_t size = entry_size(e, m_level2);
  if (size == 0) return QString();
  const uint32_t word = get_le32(e + BOOK_OFF_WORD);
  // settings_of takes a non-const view, so the const member casts its own this.
  const ChartSettings* s = settings_of(const_cast<CKvDepthView*>(this));
  const bool hundreds = s && (s->display_flags & DEPTH_SIZE_IN_HUNDREDS);
  char buf[64];
  switch (id) {
    case 10:
    case 11:
      return PriceText(entry_price(e));
    case 23:
    case 24: {
      QString code = ParticipantText(book, int(word >> 24));
      // Only level 2 codes get a '+' or '-' suffix, chosen by bit 0x20000 of the word.
      if (m_level2) code += QLatin1Char((word & 0x20000) ? '+' : '-');
      return code;
    }
    case 25:
    case 26: {
      // Level 2 sizes are stored in hundreds and order book sizes in single units; the option
      // picks the shown unit. For example, level 2 size 5 shows 500, or 5 in hundreds, and order
      // book size 250 shows 2 in hundreds by integer division. The 64-bit product avoids overflow
      // before the value is clamped to INT_MAX.
      uint64_t v =
          m_level2 ? (hundreds ? size : uint64_t(size) * 100) : (hundreds ? size / 100 : size);
      return QString::fromLatin1(format_volume(buf, int(std::min<uint64_t>(v, INT_MAX)), 1));
    }
    case 28:
    case 29: {
      // The time is seconds since midnight: 17 bits for level 2 and 24 bits for the order book.
      // For example, 34200 prints "09:30:00".
      int t = int(word & (m_level2 ? 0x1FFFFu : 0xFFFFFFu));
      snprintf(buf, sizeof buf, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
      return QString::fromLatin1(buf);
    }
    case 30:
    case 31:
      return QString::number(get_le16(e + BOOK_OFF_COUNT));
  }
  return QString();
}

// Sets a cell's colours for the level band of its side. RefreshRows seeds m_last_bid and
// m_last_ask with row 0's prices and the levels with 0, then calls this in row order. Each new
// price on a side moves the side one level on, so bids 10.00, 10.00, 9.99, 9.98 get levels 0, 0,
// 1, 2. A second column of the same side and row sees the same price and does not count again.
void CKvDepthView::colour_cell(const uint8_t* book, int row, ListCell& c) {
  c.background = NAVY;
  c.text_colour = WHITE;
  const bool bid = bid_side(c.column_id), ask = ask_side(c.column_id);
  const uint8_t* be = entry(book, true, row);
  const uint8_t* ae = entry(book, false, row);
  const bool both_empty = entry_size(be, m_level2) == 0 && entry_size(ae, m_level2) == 0;
  if (!both_empty && (bid || ask)) {
    const uint8_t* e = bid ? be : ae;
    float& last = bid ? m_last_bid : m_last_ask;
    int& level = bid ? m_bid_level : m_ask_level;
    // Once a side reaches level 5, or its entry on this row is empty, its cells keep the navy
    // default.
    if (level < 5 && entry_size(e, m_level2) != 0) {
      const float price = entry_price(e);
      if (price != last) {
        last = price;
        level++;
      }
      if (level < 5) {
        c.background = kv_depth_level_colours[level];
        c.text_colour = level <= 2 ? BLACK : WHITE;
      }
    }
  }
  // The frame always takes the background colour, so banded cells show no separate frame.
  c.frame = c.background;
}

// Does nothing without a subscription. It copies the whole buffer under the lock, then formats and
// colours every row from the copy without holding the lock.
void CKvDepthView::RefreshRows() {
  if (!m_handle) return;
  // The input thread writes the next book under the lock: copy it whole.
  uint8_t book[BOOK_BUFFER_SIZE];
  {
    kv_lock hold(g_chart_lock);
    memcpy(book, m_book, sizeof book);
  }
  m_last_bid = entry_price(entry(book, true, 0));
  m_last_ask = entry_price(entry(book, false, 0));
  m_bid_level = m_ask_level = 0;
  // Rows are capped at DEPTH_ROWS, because the book holds no more entries per side.
  const int rows = std::min(m_list->GetItemCount(), int(DEPTH_ROWS));
  for (int i = 0; i < rows; i++) {
    ListCell* cells = m_list->Cells(i);
    if (!cells) continue;
    for (int j = 0; j < m_list->ColumnCount(); j++) {
      // The column id is read again on every refresh, so a reordered or replaced column is
      // formatted by its new id.
      cells[j].column_id = m_list->Column(j).id;
      m_list->SetItemText(i, j, format_cell(book, i, cells[j].column_id));
      colour_cell(book, i, cells[j]);
    }
  }
  m_list->viewport()->update();
}

// The unit is applied when cells are formatted, so redrawing the current book is enough and the
// view does not re-subscribe.
void CKvDepthView::ToggleSizeInHundreds() {
  if (ChartSettings* s = settings_of(this)) s->display_flags ^= DEPTH_SIZE_IN_HUNDREDS;
  RefreshRows();
}

// The inside-market option changes the book the relay builds, so a live subscription is told the
// new value before the redraw.
void CKvOrderBookView::ToggleInsideMarket() {
  ChartSettings* s = settings_of(this);
  if (!s) return;
  s->display_flags ^= DEPTH_INSIDE_MARKET;
  if (Handle())
    set_orderbook_option(Handle(), GetSafeHwnd(), (s->display_flags & DEPTH_INSIDE_MARKET) ? 1 : 0);
  RefreshRows();
}

// A book update message of the view's own kind, or a trade update, redraws the rows from the
// buffer; every other message goes to KvView.
kv_lresult CKvDepthView::WindowProc(unsigned message, kv_wparam wparam, kv_lparam lparam) {
  const bool trace = (g_option_flags & OPT_TRACE_MARKET) != 0;
  const char* cls = m_level2 ? "CKvLev2View" : "CKvOrderBookView";
  if (message == (m_level2 ? WM_LEVEL2_UPDATE : WM_ORDERBOOK_UPDATE)) {
    if (trace) debug_trace("%s::OnUpdateFromThread()\n", cls);
    RefreshRows();
    return 0;
  }
  if (message == WM_TRADE_UPDATE) {
    if (trace) debug_trace("%s::OnUpdateFromThread1()\n", cls);
    // The trade message carries a separately allocated entry in lparam that the view must free;
    // only the book buffer is shown.
    free(reinterpret_cast<void*>(lparam));  // the entry copy is ours; the book is what we show
    RefreshRows();
    return 0;
  }
  return KvView::WindowProc(message, wparam, lparam);
}

// Only the column layout is written here.
void CKvDepthView::SaveWindowState(WindowDescriptor* d) {
  m_list->SaveColumns(&d->settings);
}

// The descriptor argument is not read; placement, title, columns and symbol all come from the
// document's settings. Columns are restored only when the settings record any.
void CKvDepthView::RestoreWindowState(const WindowDescriptor*) {
  ChartSettings* s = settings_of(this);
  if (!s) return;
  if (KvChildFrame* f = GetParentFrame()) f->RestorePlacement(s->normal_rect, s->show_cmd);
  CKvAppServices* app = kv_app_services();
  if (s->symbol[0] && app)
    GetDocument()->SetTitle(QString::fromLatin1(
        app->GetViewTitle(m_level2 ? KIND_LEVEL2 : KIND_ORDER_BOOK, s->symbol, 0)));
  if (s->item_count) m_list->RestoreColumns(s, m_level2 ? kLev2Defaults : kBookDefaults);
  if (s->symbol[0]) Resubscribe();
}

// Builds a new menu on every call and binds its refresh, size and subclass entries to this view.
// Returns null when the list cannot build the menu.
QMenu* CKvDepthView::BuildPopupMenu(QWidget* parent) {
  QMenu* menu = m_list->NewPopupMenu(m_level2 ? IDR_LEVEL2_POPUP : IDR_ORDER_BOOK_POPUP,
                                     kColumnMenu, int(std::size(kColumnMenu)), parent);
  if (!menu) return nullptr;
  if (QAction* a = kv_find_action(menu, ID_DEPTH_REFRESH)) {
    a->setIcon(QIcon::fromTheme(QStringLiteral("view-refresh")));
    connect(a, &QAction::triggered, this, [this] { Resubscribe(); });
  }
  if (QAction* a = kv_find_action(menu, ID_SIZE_HUNDREDS)) {
    const ChartSettings* s = settings_of(this);
    a->setCheckable(true);
    a->setChecked(s && (s->display_flags & DEPTH_SIZE_IN_HUNDREDS));
    connect(a, &QAction::triggered, this, [this] { ToggleSizeInHundreds(); });
  }
  // The hook that lets the order book add its inside-market entry; the base version adds nothing.
  AddOwnCommands(menu);
  return menu;
}

// Binds the inside-market entry, when the menu has one, with its check mark taken from the current
// flag.
void CKvOrderBookView::AddOwnCommands(QMenu* menu) {
  if (QAction* a = kv_find_action(menu, ID_INSIDE_MARKET)) {
    const ChartSettings* s = settings_of(this);
    a->setCheckable(true);
    a->setChecked(s && (s->display_flags & DEPTH_INSIDE_MARKET));
    connect(a, &QAction::triggered, this, [this] { ToggleInsideMarket(); });
  }
}

void CKvDepthView::contextMenuEvent(QContextMenuEvent* e) {
  if (QMenu* menu = BuildPopupMenu(this)) menu->popup(e->globalPos());
}
