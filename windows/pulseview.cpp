// The market pulse window: scans on a worker, rows from the table copy.
#include "windows/pulseview.h"

#include "platform/messages.h"
#include "platform/thread.h"
#include "platform/window.h"
#include "data/chartsettings.h"
#include "data/pricefmt.h"
#include "appstate/pagefile.h"
#include "qtplatform/frames.h"
#include "qtplatform/menus.h"
#include "qtplatform/services_qt.h"
#include "res/commands.h"
#include "res/resource.h"
#include "winbase/appservices.h"
#include "winbase/windowdoc.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

namespace {

// Each column id here has a matching case in format_cell, and the {-1} entry ends the table. That
// gives 14 real columns, the same as PULSE_COLUMNS_MAX.
const ListColumnDef kPulseColumns[] = {
    {0, "Symbol", 0, 50},  {5, "Last", 1, 50},        {7, "Change", 1, 50},
    {8, "%Chg", 1, 50},    {19, "Gap", 1, 50},        {20, "%Gap", 1, 50},
    {9, "Volume", 1, 75},  {37, "Prv Volume", 1, 75}, {38, "%Prv Volume", 1, 60},
    {3, "High", 1, 50},    {4, "Low", 1, 50},         {35, "Yr High", 1, 50},
    {36, "Yr Low", 1, 50}, {1, "News Time", 2, 60},   {-1, "", 0, 0},
};
// Ids of the columns a new window shows, ending at -1. Gap (19) and %Gap (20) are left out, so
// they start hidden and can be added from the popup.
const int kPulseDefaults[] = {0, 5, 7, 8, 9, 37, 38, 3, 4, 35, 36, 1, -1};

// Pairs each popup command with the column it toggles. Symbol (0) has no entry, so it cannot be
// hidden from the menu.
const ListColumnCommand kColumnMenu[] = {
    {ID_COL_LAST, 5},         {ID_COL_CHANGE, 7},           {ID_COL_PCT_CHANGE, 8},
    {ID_COL_GAP, 19},         {ID_COL_PCT_GAP, 20},         {ID_COL_VOLUME, 9},
    {ID_COL_PREV_VOLUME, 37}, {ID_COL_PCT_PREV_VOLUME, 38}, {ID_COL_DAY_HIGH, 3},
    {ID_COL_DAY_LOW, 4},      {ID_COL_YEAR_HIGH, 35},       {ID_COL_YEAR_LOW, 36},
    {ID_COL_TIME, 1},
};
enum : COLORREF { BLACK = 0 };

// Null when the view has no document or its document is not a CKvWindowDoc; callers check before
// use.
ChartSettings* settings_of(KvView* v) {
  auto* doc = dynamic_cast<CKvWindowDoc*>(v->GetDocument());
  return doc ? &doc->Settings() : nullptr;
}

// Reads the slots that SetSettings and SaveWindowState write, in the same order: pulse[0..3], then
// the separate minimum price. The masks are stored as int32_t and cast back bit for bit. s must
// not be null.
PulseSettings pulse_of(const ChartSettings* s) {
  PulseSettings p;
  p.scan_mask = uint32_t(s->pulse[0]);
  p.market_mask = uint32_t(s->pulse[1]);
  p.time_frame = s->pulse[2];
  p.min_volume = s->pulse[3];
  p.min_price = s->pulse_min_price;
  return p;
}

// One scan at a time: the relay interface's table is shared.
std::mutex& scan_mutex() {
  // A function-local static is built on first use, and its construction is thread-safe, so workers
  // started together share one mutex.
  static std::mutex m;
  return m;
}

// Allocated by Update and owned by the worker from thread start. The settings are a copy, so a
// SetSettings made while the scan runs does not change it.
struct scan_job {
  kv_hwnd window;
  uint32_t scan;
  PulseSettings s;
};

int scan_worker(void* arg) {
  std::unique_ptr<scan_job> job(static_cast<scan_job*>(arg));
  // calloc zeroes count and entries. The block is released with free, either here if posting fails
  // or by WindowProc once the message arrives.
  auto* res = static_cast<pulse_scan_result*>(calloc(1, sizeof(pulse_scan_result)));
  if (!res) return 0;
  res->scan = job->scan;
  {
    // The lock covers both the request and the copy, because the returned table points into
    // storage that another scan would rewrite.
    std::lock_guard<std::mutex> hold(scan_mutex());
    int n = 0;
    const market_stat* table =
        kvqr_market_stats(job->s.market_mask, job->s.scan_mask, job->s.time_frame,
                          job->s.min_volume, job->s.min_price, &n);
    // Keeps the memcpy inside entries: a negative n becomes 0 and anything above MARKET_STATS_MAX
    // is cut to it.
    n = std::clamp(n, 0, int(MARKET_STATS_MAX));
    if (table && n) memcpy(res->entries, table, sizeof(market_stat) * size_t(n));
    res->count = n;
  }
  // Once the post succeeds, the result belongs to the receiving window. Nothing here touches it
  // afterwards.
  if (!kv_post_message(job->window, WM_MARKET_STATS_DONE, 0, (kv_lparam)res,
                       kv_release_free_lparam))
    free(res);  // the window is gone
  return 0;
}

}  // namespace

// A list whose only addition is to report column changes back to the owning view.
class CKvMktPulseView::PulseList : public CListViewEx {
 public:
  explicit PulseList(CKvMktPulseView* owner)
      : CListViewEx(KIND_MARKET_PULSE, kPulseColumns, PULSE_COLUMNS_MAX, owner), m_owner(owner) {}

 protected:
  void OnColumnsChanged() override { m_owner->columns_changed(); }

 private:
  CKvMktPulseView* m_owner;
};

// The layout has no margins, so the list fills the view.
CKvMktPulseView::CKvMktPulseView() : m_list(new PulseList(this)) {
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(m_list);
  // With NoContextMenu, the list hands right-clicks to its parent, so the view's contextMenuEvent
  // builds the popup.
  m_list->setContextMenuPolicy(Qt::NoContextMenu);
}

// Each successful Update began one wait cursor. WindowProc ends one per answer, and this loop ends
// whatever is left.
CKvMktPulseView::~CKvMktPulseView() {
  // Scans still running answer to no window: their wait cursors end here.
  for (; m_pending > 0; m_pending--) kv_end_wait_cursor();
}

CListViewEx* CKvMktPulseView::ListView() const {
  return m_list;
}

int CKvMktPulseView::ToggleColumn(int id) {
  return m_list->ToggleColumn(id);
}

// Stores the settings in the document as well, so a pane opened later reads them through pulse_of.
void CKvMktPulseView::SetSettings(const PulseSettings& p) {
  m_pulse = p;
  if (ChartSettings* s = settings_of(this)) {
    s->pulse[0] = int32_t(p.scan_mask);
    s->pulse[1] = int32_t(p.market_mask);
    s->pulse[2] = p.time_frame;
    s->pulse[3] = p.min_volume;
    s->pulse_min_price = p.min_price;
  }
  // The panes of a split window scan with the window's one set.
  if (GetDocument())
    for (KvView* v : GetDocument()->views())
      if (auto* pane = dynamic_cast<CKvMktPulseView*>(v)) pane->m_pulse = p;
}

// Only the first view marks the window's kind and names it.
void CKvMktPulseView::OnInitialUpdate() {
  // A new pane of a split window keeps the window's title and settings.
  const bool pane = GetDocument() && GetDocument()->views().size() > 1;
  if (!pane) {
    if (ChartSettings* s = settings_of(this)) s->window_kind = KIND_MARKET_PULSE;
    if (CKvAppServices* app = kv_app_services(); app && GetDocument())
      GetDocument()->SetTitle(QString::fromLatin1(app->GetNewWindowTitle(KIND_MARKET_PULSE)));
  }
  // Records the shown-column count, so columns_changed can tell an addition from a removal.
  m_list->BuildColumns(true, kPulseDefaults);
  m_shown_columns = m_list->ColumnCount();
  const ChartSettings* s = settings_of(this);
  // The first view starts from the PulseSettings defaults; RestoreWindowState may replace them
  // later. A later pane copies what the document holds.
  SetSettings(pane && s ? pulse_of(s) : PulseSettings{});
}

void CKvMktPulseView::Update() {
  // The pre-increment gives this scan a new number, which WindowProc compares against the answer's
  // scan field.
  auto* job = new scan_job{GetSafeHwnd(), ++m_scan, m_pulse};
  kv_thread* t = kv_thread_start("pulse scan", scan_worker, job);
  if (!t) {
    delete job;
    return;
  }
  kv_thread_free(t);  // it ends by itself after posting
  // Counted and the cursor begun only after the thread started, so each begin is matched by
  // exactly one end.
  m_pending++;
  kv_begin_wait_cursor();
}

kv_lresult CKvMktPulseView::WindowProc(unsigned message, kv_wparam wparam, kv_lparam lparam) {
  if (message == WM_MARKET_STATS_DONE) {
    auto* res = reinterpret_cast<pulse_scan_result*>(lparam);
    // The guard keeps the count and cursor balanced if an answer arrives after the counter already
    // reached zero.
    if (m_pending > 0) {
      m_pending--;
      kv_end_wait_cursor();
    }
    // An older scan answering after a newer was asked for is not shown.
    if (res && res->scan == m_scan) ShowEntries(res->entries, res->count);
    // The result is freed whether it was shown or not: ShowEntries copies the entries into
    // m_stats.
    free(res);
    return 0;
  }
  // Every other message goes to the base view.
  return KvView::WindowProc(message, wparam, lparam);
}

void CKvMktPulseView::ShowEntries(const market_stat* entries, int count) {
  // Clamped again because the method is public; for example, a count of -1 leaves the list empty.
  m_stats.assign(entries, entries + std::clamp(count, 0, int(MARKET_STATS_MAX)));
  fill_rows();
}

// Rebuilds every row from m_stats. Column changes call it too, so the rows always follow the
// current column set.
void CKvMktPulseView::fill_rows() {
  m_list->DeleteAllItems();
  for (size_t r = 0; r < m_stats.size(); r++) {
    ListCell* cells = m_list->NewCells(int(r));
    for (int i = 0; i < m_list->ColumnCount(); i++) cells[i].text_colour = BLACK;
    const int row = m_list->AppendRow(cells);
    for (int i = 0; i < m_list->ColumnCount(); i++) {
      QString text;
      // format_cell switches on the cell's column_id. An id with no case leaves the text empty.
      format_cell(m_stats[r], cells[i], &text);
      m_list->SetItemText(row, i, text);
    }
  }
  m_list->viewport()->update();
}

void CKvMktPulseView::format_cell(const market_stat& m, ListCell& c, QString* text) const {
  char buf[64];
  // The three helpers share buf and set the sort type and value before the text. price uses two
  // decimals, adding FORMAT_PRICE_DECIMAL for Change and Gap.
  auto price = [&](float v, int flags) {
    c.sort_type = LIST_SORT_FLOAT;
    c.value.f = v;
    *text = QString::fromLatin1(format_price(v, buf, 2, flags));
  };
  auto pct = [&](float v) {
    c.sort_type = LIST_SORT_FLOAT;
    c.value.f = v;
    // One decimal, so 3.456 shows as "3.5".
    snprintf(buf, sizeof buf, "%0.1f", v);
    *text = QString::fromLatin1(buf);
  };
  auto volume = [&](int32_t v) {
    c.sort_type = LIST_SORT_INT;
    c.value.i = v;
    *text = QString::fromLatin1(format_volume(buf, v, 1));
  };
  switch (c.column_id) {
    case 0:
      c.sort_type = LIST_SORT_TEXT;
      // The sort key is cut to 15 characters. The shown text uses strnlen bounded by the field, so
      // a symbol with no terminator cannot overrun.
      snprintf(c.value.text, sizeof c.value.text, "%.15s", m.symbol);
      *text = QString::fromLatin1(m.symbol, int(strnlen(m.symbol, sizeof m.symbol)));
      break;
    case 5:
      price(m.last, 0);
      break;
    case 3:
      price(m.high, 0);
      break;
    case 4:
      price(m.low, 0);
      break;
    case 35:
      price(m.year_high, 0);
      break;
    case 36:
      price(m.year_low, 0);
      break;
    case 7:
      price(m.change, FORMAT_PRICE_DECIMAL);
      break;
    case 19:
      price(m.gap, FORMAT_PRICE_DECIMAL);
      break;
    case 8:
      pct(m.pct_change);
      break;
    case 20:
      pct(m.pct_gap);
      break;
    case 38:
      pct(m.pct_prev_volume);
      break;
    case 9:
      volume(m.volume);
      break;
    case 37:
      volume(m.prev_volume);
      break;
    case 1: {
      // No sort type: the column does not reorder rows.
      int t = std::clamp(int(m.news_time), 0, 86399);
      // The clamp keeps the time within one day of seconds. For example, 3725 gives 01:02:05.
      snprintf(buf, sizeof buf, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
      *text = QString::fromLatin1(buf);
      break;
    }
  }
}

void CKvMktPulseView::columns_changed() {
  // A column added scans again; a removal or a restore does not.
  const bool added = m_list->ColumnCount() > m_shown_columns;
  m_shown_columns = m_list->ColumnCount();
  fill_rows();
  // m_restoring is set while RestoreColumns rebuilds columns, so a restore never starts a scan.
  if (added && !m_restoring) Update();
}

void CKvMktPulseView::OnSettings() {
  // The dialog works on a copy. Cancel leaves m_pulse, the document and the panes as they were.
  CMktPulseSettingsDlg dlg(m_pulse, this);
  if (dlg.DoModal() != IDOK) return;
  SetSettings(dlg.Settings());
  Update();
}

QMenu* CKvMktPulseView::BuildPopupMenu(QWidget* parent) {
  QMenu* menu = m_list->NewPopupMenu(IDR_MARKET_PULSE_POPUP, kColumnMenu,
                                     int(std::size(kColumnMenu)), parent);
  // Null when the list cannot build the menu resource. contextMenuEvent then shows nothing.
  if (!menu) return nullptr;
  if (QAction* a = kv_find_action(menu, ID_PULSE_UPDATE)) {
    a->setIcon(QIcon::fromTheme(QStringLiteral("view-refresh")));
    // The connection is tied to this view, so it goes away with the view even if the menu outlives
    // it.
    connect(a, &QAction::triggered, this, [this] { Update(); });
  }
  if (QAction* a = kv_find_action(menu, ID_PULSE_SETTINGS)) {
    a->setIcon(QIcon::fromTheme(QStringLiteral("configure")));
    connect(a, &QAction::triggered, this, [this] { OnSettings(); });
  }
  return menu;
}

void CKvMktPulseView::contextMenuEvent(QContextMenuEvent* e) {
  if (QMenu* menu = BuildPopupMenu(this)) menu->popup(e->globalPos());
}

void CKvMktPulseView::SaveWindowState(WindowDescriptor* d) {
  // The pulse fields go into the same slots that pulse_of reads back in RestoreWindowState.
  m_list->SaveColumns(&d->settings);
  d->settings.pulse[0] = int32_t(m_pulse.scan_mask);
  d->settings.pulse[1] = int32_t(m_pulse.market_mask);
  d->settings.pulse[2] = m_pulse.time_frame;
  d->settings.pulse[3] = m_pulse.min_volume;
  d->settings.pulse_min_price = m_pulse.min_price;
}

void CKvMktPulseView::RestoreWindowState(const WindowDescriptor*) {
  ChartSettings* s = settings_of(this);
  // Without document settings there is nothing to restore, and the current columns and settings
  // stay.
  if (!s) return;
  if (KvChildFrame* f = GetParentFrame()) f->RestorePlacement(s->normal_rect, s->show_cmd);
  m_restoring = true;
  // With no saved columns (item_count 0), the defaults from OnInitialUpdate stay.
  if (s->item_count) m_list->RestoreColumns(s, kPulseDefaults);
  m_restoring = false;
  // Passes the saved settings to every pane, not only this one.
  SetSettings(pulse_of(s));
}
