/*
 * Shows paper accounts in a window: a tree of all accounts, each account and the symbols it
 * traded, and below it a table of market values summed from the trades of the selected account, or
 * of every account for the root. Tree and values are built from the trade tables under
 * g_chart_lock, and only names and counts are copied out. A change arrives two ways: the
 * accounts-changed listener reached through g_accounts_view rebuilds from scratch, and a
 * one-second timer compares a fingerprint of account names and trade counts, refilling the tree
 * with the selection kept or, when nothing changed, only recomputing the values. A tab change only
 * empties the tab's list.
 */
#include "windows/accountsview.h"

#include "platform/locks.h"
#include "broker/executions.h"
#include "broker/positions.h"
#include "appstate/pagefile.h"
#include "qtplatform/frames.h"
#include "qtplatform/reportview.h"
#include "winbase/appservices.h"
#include "winbase/windowdoc.h"
#include "windows/tradeaccts.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLayout>
#include <QMdiArea>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Set by OnInitialUpdate and cleared only by the view it points to; the accounts-changed listener
// reaches the view through it.
CKvAccountsView* g_accounts_view;

namespace {

// Item data: 0 the root, 1 an account, 2 a symbol; the names are texts so
// that a selection never reaches a table that moved or was freed.
enum { ITEM_ROOT, ITEM_ACCOUNT, ITEM_SYMBOL };

// One value table column: code is given to InsertColumn together with the header title.
struct value_column {
  int code;
  const char* title;
};
// Currency is column 0; ShowValues writes row.v[c] to column c + 1, so the later titles follow the
// order of the row's figures.
const value_column kColumns[] = {{49, "Currency"},    {5, "Cash"},      {66, "Stocks"},
                                 {67, "Stk Opts"},    {68, "Futures"},  {69, "Fut Opts"},
                                 {70, "Unreal. P&L"}, {71, "Real. P&L"}};

void accounts_changed(const char*) {
  // The callback's argument is ignored, and Rebuild selects the root again.
  if (g_accounts_view) g_accounts_view->Rebuild();
}

// Each account's name and number of trades: a fill changes it.
std::string trades_fingerprint() {
  // Accounts A with 3 trades and B with none give "A:3;B:0;". An account get_account cannot find
  // counts 0, and the lock is taken once per account.
  std::string out;
  for (const std::string& name : list_paper_accounts()) {
    int n = 0;
    {
      kv_lock guard(g_chart_lock);
      if (account_rec* a = get_account(name.c_str())) n = a->count;
    }
    out += name + ':' + std::to_string(n) + ';';
  }
  return out;
}

}  // namespace

// m_summary is owned by the view and deleted in the destructor.
CKvAccountsView::CKvAccountsView(QWidget* parent)
    : KvFormView(parent), m_summary(new PositionSummaryTable) {
  m_tree = AddControl(IDC_ACCOUNTS_TREE, new QTreeWidget(this));
  m_tree->setHeaderHidden(true);
  m_tabs = AddControl(IDC_ACCOUNTS_TAB, new QTabBar(this));
  m_tab_list = AddControl(IDC_ACCOUNTS_TAB_LIST, new KvReportView(this));
  m_group =
      AddControl(IDC_ACCOUNTS_VALUE_GROUP, new QGroupBox(QStringLiteral("Market Value"), this));
  m_values = AddControl(IDC_ACCOUNTS_VALUE_LIST, new KvReportView(m_group));
  auto* gl = new QVBoxLayout(m_group);
  gl->addWidget(m_values);
  auto* top = new QVBoxLayout(this);
  // The stretch factors give the tree and the value group twice the room of the tab list.
  top->addWidget(m_tree, 2);
  top->addWidget(m_tabs);
  top->addWidget(m_tab_list, 1);
  top->addWidget(m_group, 2);
  connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { OnSelChanged(); });
  connect(m_tabs, &QTabBar::currentChanged, this, [this] { OnTabChange(); });
}

CKvAccountsView::~CKvAccountsView() {
  // Only the view g_accounts_view points to removes the listener, since the callback reaches a
  // view only through that pointer.
  if (g_accounts_view == this) {
    g_accounts_view = nullptr;
    remove_accounts_changed_listener(accounts_changed);
  }
  delete m_summary;
}

void CKvAccountsView::OnInitialUpdate() {
  KvFormView::OnInitialUpdate();
  // From here the listener and the timer below drive every update.
  g_accounts_view = this;
  add_accounts_changed_listener(accounts_changed);
  if (auto* doc = dynamic_cast<CKvWindowDoc*>(GetDocument())) {
    doc->Settings().window_kind = KIND_ACCOUNTS;
    doc->SetTitle(QStringLiteral("Accounts"));
  }
  {
    // Signals are blocked so that adding the tabs does not run OnTabChange.
    QSignalBlocker block(m_tabs);
    for (const char* t : {"Balances", "Positions", "Strategy Summary"})
      m_tabs->addTab(QString::fromLatin1(t));
  }
  // Columns of at least 65 pixels, wider where the header text needs it
  // ("Unreal. P&L" does not fit 65 pixels in every desktop font).
  QHeaderView* header = m_values->horizontalHeader();
  int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  int i = 0;
  for (const value_column& c : kColumns) {
    QString title = QString::fromLatin1(c.title);
    // A title 80 pixels wide with a 3-pixel margin gets 80 + 12 = 92; short titles stay at 65.
    int width = std::max(65, header->fontMetrics().horizontalAdvance(title) + 4 * margin);
    m_values->InsertColumn(i++, c.code, title, LVCFMT_LEFT, width);
  }
  // The tab's list: grid lines and columns the user may drag to another
  // order (list-view bits 0x11).
  m_tab_list->setShowGrid(true);
  m_tab_list->horizontalHeader()->setSectionsMovable(true);
  // Rebuild runs before FitFrame, so the frame is sized with the value rows filled.
  Rebuild();
  FitFrame();
  // The timer is a child of the view and goes with it; each second Refresh compares the
  // fingerprint.
  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this] { Refresh(); });
  timer->start(1000);
}

void CKvAccountsView::Refresh() {
  std::string now = trades_fingerprint();
  // When no account gained or lost trades, the tree stays and only the values are recomputed,
  // since prices may have moved.
  if (now == m_fingerprint) {
    OnSelChanged();
    return;
  }
  QTreeWidgetItem* item = m_tree->currentItem();
  QString account, symbol;
  // The selection is remembered by its texts, because FillTree deletes every item.
  if (item && item->data(0, Qt::UserRole).toInt() == ITEM_ACCOUNT) account = item->text(0);
  if (item && item->data(0, Qt::UserRole).toInt() == ITEM_SYMBOL) {
    symbol = item->text(0);
    account = item->parent()->text(0);
  }
  FillTree();
  // The search starts at the root, moves to the account of the same name, then to its symbol. A
  // name no longer present leaves the nearest remaining ancestor selected, the root at worst.
  QTreeWidgetItem* keep = m_tree->topLevelItem(0);
  if (keep && !account.isEmpty())
    for (int i = 0; i < keep->childCount(); i++)
      if (keep->child(i)->text(0) == account) {
        QTreeWidgetItem* a = keep->child(i);
        keep = a;
        for (int j = 0; j < a->childCount(); j++)
          if (!symbol.isEmpty() && a->child(j)->text(0) == symbol) keep = a->child(j);
      }
  if (keep) {
    // Signals stay blocked so that OnSelChanged runs once, below.
    QSignalBlocker block(m_tree);
    m_tree->setCurrentItem(keep);
  }
  m_fingerprint = now;
  OnSelChanged();
}

// The frame opened at the form's bare size, before the value columns
// existed: it takes the size of the whole form now (every value column in
// sight), but never more than the main frame's window area.
void CKvAccountsView::FitFrame() {
  KvChildFrame* f = GetParentFrame();
  if (!f || f->isMaximized() || f->isMinimized()) return;
  // AdjustToContents makes the table's size hint cover all its columns, and activating the layout
  // passes that on to the frame's sizeHint.
  m_values->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  if (layout()) layout()->activate();
  QSize want = f->sizeHint();
  if (QMdiArea* area = f->mdiArea()) want = want.boundedTo(area->viewport()->size());
  f->resize(want.expandedTo(f->minimumSizeHint()));
}

void CKvAccountsView::Rebuild() {
  FillTree();
  // Unlike Refresh, Rebuild always moves the selection to the root.
  if (m_tree->topLevelItemCount()) m_tree->setCurrentItem(m_tree->topLevelItem(0));
  OnSelChanged();
}

void CKvAccountsView::FillTree() {
  // The fingerprint is stored here too, so the next timer tick finds no change after a rebuild.
  m_fingerprint = trades_fingerprint();
  QSignalBlocker block(m_tree);
  m_tree->clear();
  auto* root = new QTreeWidgetItem(m_tree, {QStringLiteral("All Accounts")});
  root->setData(0, Qt::UserRole, ITEM_ROOT);
  root->setIcon(0, QIcon::fromTheme(QStringLiteral("folder")));
  for (const std::string& name : list_paper_accounts()) {
    auto* acct = new QTreeWidgetItem(root, {QString::fromStdString(name)});
    acct->setData(0, Qt::UserRole, ITEM_ACCOUNT);
    acct->setIcon(0, QIcon::fromTheme(QStringLiteral("wallet-open"),
                                      QIcon::fromTheme(QStringLiteral("folder"))));
    // The symbols are copied out under the lock: the table moves when it grows.
    QStringList symbols;
    {
      kv_lock guard(g_chart_lock);
      if (account_rec* a = get_account(name.c_str()))
        for (int i = 0; i < a->count; i++) {
          const execution_fields& f = a->trades[i].f;
          // A trade without a symbol is listed under its local symbol; each name appears once, in
          // the order first traded.
          QString s = QString::fromLatin1(f.symbol[0] ? f.symbol : f.local_symbol);
          if (!symbols.contains(s)) symbols << s;
        }
    }
    for (const QString& s : symbols) {
      auto* item = new QTreeWidgetItem(acct, {s});
      item->setData(0, Qt::UserRole, ITEM_SYMBOL);
    }
  }
  m_tree->expandAll();
}

QString CKvAccountsView::caption() const {
  return m_group->title();
}

void CKvAccountsView::OnSelChanged() {
  QTreeWidgetItem* item = m_tree->currentItem();
  // No current item is treated as the root.
  int type = item ? item->data(0, Qt::UserRole).toInt() : ITEM_ROOT;
  if (!item || type == ITEM_ROOT)
    ShowValues(QStringLiteral("Market Value for all Accounts"), QString(), QString());
  else if (type == ITEM_ACCOUNT)
    ShowValues(QStringLiteral("Market Value for Account %1").arg(item->text(0)), item->text(0),
               QString());
  else
    ShowValues(QStringLiteral("Market Value for Symbol %1").arg(item->text(0)),
               item->parent()->text(0), item->text(0));
}

void CKvAccountsView::ShowValues(const QString& caption, const QString& account, const QString&) {
  m_group->setTitle(caption);
  // The summary is cleared and refilled on every call, including each timer tick.
  m_summary->Clear();
  if (account.isEmpty()) {
    for (const std::string& name : list_paper_accounts())
      add_account_trades(m_summary, name.c_str(), nullptr);
  } else {
    // A symbol item shows its whole account under the symbol's caption.
    add_account_trades(m_summary, account.toLatin1().constData(), nullptr);
  }
  std::vector<account_value_row> rows = account_value_rows(*m_summary);
  // Rows are written again only when a figure changed: the list keeps its
  // selection and scroll position while the prices hold.
  QString shown = caption;
  for (const account_value_row& row : rows) {
    shown += QLatin1Char('\n') + QString::fromLatin1(row.currency);
    for (int c = 0; c < AV_COLUMNS; c++) shown += QString::asprintf(" %.2f", row.v[c]);
  }
  // The compared text is the caption followed by each row's currency and figures at two decimals,
  // so a new caption, a changed figure or a different row count rewrites the rows.
  if (shown == m_shown && m_values->GetItemCount() == (int)rows.size()) return;
  m_shown = shown;
  m_values->DeleteAllItems();
  int r = 0;
  for (const account_value_row& row : rows) {
    m_values->InsertItem(r, QString::fromLatin1(row.currency));
    for (int c = 0; c < AV_COLUMNS; c++)
      m_values->SetItemText(r, c + 1, QString::asprintf("%.2f", row.v[c]));
    r++;
  }
}

void CKvAccountsView::OnTabChange() {
  // Every row and then every column is removed, so the list is empty after any tab change.
  m_tab_list->DeleteAllItems();
  while (m_tab_list->GetColumnCount()) m_tab_list->DeleteColumn(0);
}

// Nothing is written to the descriptor.
void CKvAccountsView::SaveWindowState(WindowDescriptor* d) {
  (void)d;
}

void CKvAccountsView::RestoreWindowState(const WindowDescriptor* d) {
  // Only the frame's placement is restored from the descriptor.
  if (KvChildFrame* f = GetParentFrame())
    f->RestorePlacement(d->settings.normal_rect, d->settings.show_cmd);
}
