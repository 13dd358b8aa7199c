// The orders window: the order entry form, its buttons and the orders it
// builds.  The lists below the form are in windows/orderslists.cpp.
#include "windows/ordersview.h"

#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/services.h"
#include "settings/settings.h"
#include "data/chartsettings.h"
#include "data/mqt_flags.h"
#include "data/mqt_record.h"
#include "data/pricefmt.h"
#include "quotes/mqt.h"
#include "quotes/qrclient.h"
#include "broker/executions.h"
#include "broker/orders.h"
#include "broker/positions.h"
#include "broker/twsacct.h"
#include "appstate/pagefile.h"
#include "qtplatform/controls.h"
#include "qtplatform/frames.h"
#include "qtplatform/reportview.h"
#include "qtplatform/textdrop.h"
#include "res/commands.h"
#include "winbase/appservices.h"
#include "winbase/windowdoc.h"
#include "windows/accountvalue.h"
#include "windows/quotesview.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Builds the order entry form of a trading window, opened either for real or for paper trading,
// and turns what is typed into broker orders. The form's values live in member strings that
// read_form and write_form exchange with the controls through DoDataExchange, with a placeholder
// string standing for a price the chosen type does not use; most handlers read the form, change
// those members and write it back. BUY and SELL build orders through BuildOrder and place_order;
// composite types place a held limit parent and queue a plan whose children advance_composites
// places once status messages bring the parent's broker id. Shared order, account and quote
// records are read and changed under g_chart_lock, and orders and accounts carry this window's
// handle so their messages reach WindowProc. The two globals point at the open real and paper
// windows, set on opening and cleared on destruction.
CKvOrdersView* g_real_orders_view;
CKvOrdersView* g_paper_orders_view;

// Held by a price member whose field the order type does not use; price_exchange shows it as an
// empty greyed field and field_value reads it as 0.
const char kOrdPlaceholder[] = "***************";

namespace {

// The capability trading_allowed and trading_off_reason both require of the router before a real
// window may trade.
const uint32_t kRouterOrderCapability = 0x200;

// One entry of the order type list: the text shown and the type code kept as the item's data,
// which handlers read back instead of the text.
struct type_entry {
  const char* text;
  int code;
};
const type_entry kTypeEntries[] = {
    {"LMT", 2},      {"MKT", 1},      {"STP", 3},      {"STPLMT", 4},   {"TRAIL", 7},
    {"MIT", 11},     {"LIT", 12},     {".TARGET", 20}, {".BRCKET", 21}, {".LMT+ST", 22},
    {".LMT+TR", 25}, {".BOUNCE", 23}, {".BOUNC2", 24},
};

// Names by type code, used for m_type_text and messages; some differ from the list's texts (code 4
// is "STP LMT" here, "STPLMT" in the list), so a name taken from here may match no entry of the
// type box.
const char* const kTypeNames[] = {
    "?",      "MKT",    "LMT",     "STP",      "STP LMT",  "REL",     "VWAP",     "TRAIL", "MKTCLS",
    "LMTCLS", "PEGMKT", "MIT",     "LIT",      "",         "",        "",         "",      "",
    "",       "",       ".TARGET", ".BRACKET", ".LMTSTOP", ".BOUNCE", ".BOUNCE2", "?"};

// Null-safe: a null record is not a stock.
bool is_stock(const mqt* r) {
  return r && strcmp(r->sec_type, "STK") == 0;
}

// Copies at most size - 1 Latin-1 bytes and always ends dst with a zero, so a long account or OCA
// text is cut rather than written past the field; characters outside Latin-1 become '?' in
// toLatin1.
void copy_field(char* dst, size_t size, const QString& s) {
  QByteArray b = s.toLatin1();
  snprintf(dst, size, "%.*s", (int)(size - 1), b.constData());
}

}  // namespace

// Codes outside the table, negative ones included, give "?", as do the other name functions below
// for values outside their tables.
const char* order_type_name(int type) {
  return type >= 0 && type < (int)(sizeof kTypeNames / sizeof *kTypeNames) ? kTypeNames[type] : "?";
}
const char* order_tif_name(int tif) {
  static const char* const n[] = {"?", "DAY", "GTC", "IOC", "DTC"};
  return tif >= 1 && tif <= 4 ? n[tif] : "?";
}
const char* order_action_name(int action) {
  static const char* const n[] = {"?", "BUY", "SELL", "SSHORT"};
  return action >= 1 && action <= 3 ? n[action] : "?";
}
const char* order_status_name(int status) {
  static const char* const n[] = {"?",         "PendingSubmit", "PendingCancel", "PreSubmitted",
                                  "Submitted", "Cancelled",     "Filled",        "Inactive"};
  return status >= 1 && status <= 7 ? n[status] : "?";
}

// ============================================================================
// Construction: the form.
// ============================================================================

CKvOrdersView::CKvOrdersView() : m_summary(new PositionSummaryTable) {
  build_form();
  // DropSymbol returns 0 for a text that names no symbol and 1 otherwise.
  kv_take_text_drops(this, [this](const QString& text) { return DropSymbol(text); });
}

CKvOrdersView::~CKvOrdersView() {
  // Each global is cleared only while it still names this window, so a newer window of the same
  // kind keeps its entry.
  if (g_real_orders_view == this) g_real_orders_view = nullptr;
  if (g_paper_orders_view == this) g_paper_orders_view = nullptr;
  {
    // Nothing may post to this window once it is gone.  An account closed
    // meanwhile (the exit closes every account before the windows go) is
    // not opened again for that: it would stay open, unwritten, after it.
    kv_lock guard(g_chart_lock);
    kv_hwnd me = GetSafeHwnd();
    // Every order of every quote record is walked, not only the ones this window lists.
    for (mqt* r = g_mqt_list; r; r = r->next)
      for (order_rec* o = r->orders; o; o = o->next)
        if (o->window == me) o->window = 0;
    if (!m_account_with_window.isEmpty())
      if (account_rec* a = find_open_account(m_account_with_window.toLatin1().constData()))
        if (a->window == me) a->window = 0;
  }
  m_list->DeleteAllItems();
  // The summary table was created by the constructor and is owned by this view.
  delete m_summary;
}

void CKvOrdersView::build_form() {
  // Controls must exist before lay_out_form places them and connect_form wires them by pointer and
  // id.
  make_form_controls();
  lay_out_form();
  connect_form();
}

void CKvOrdersView::make_form_controls() {
  auto button = [this](int id, const char* text, const char* icon) {
    auto* b = AddControl(id, new QPushButton(QIcon::fromTheme(QString::fromLatin1(icon)),
                                             QString::fromLatin1(text), this));
    b->setAutoDefault(false);
    return b;
  };
  auto edit = [this](int id) {
    auto* e = AddControl(id, new QLineEdit(this));
    e->setMinimumWidth(90);
    return e;
  };
  m_update = button(IDC_ORD_UPDATE_PRICES, "UPDATE PRICES", "view-refresh");
  m_reverse = button(IDC_ORD_REVERSE, "REVERSE POSITION", "object-flip-vertical");
  m_init = button(IDC_ORD_INIT, "INIT", "edit-clear");
  m_close = button(IDC_ORD_CLOSE, "CLOSE POSITION", "window-close");
  m_sell = button(IDC_ORD_SELL, "SELL", "go-down");
  m_buy = button(IDC_ORD_BUY, "BUY", "go-up");
  m_qty_edit = edit(IDC_ORD_QTY);
  m_limit_edit = edit(IDC_ORD_LIMIT);
  m_aux_edit = edit(IDC_ORD_AUX);
  m_aux2_edit = edit(IDC_ORD_AUX2);
  // The OCA edit holds at most ORDER_TEXT_OCA characters; copy_field still cuts the text to the
  // relay field's size.
  edit(IDC_ORD_OCA)->setMaxLength(ORDER_TEXT_OCA);
  m_type_box = AddControl(IDC_ORD_TYPE, new KvComboBox(false, this));
  m_account_box = AddControl(IDC_ORD_ACCOUNT, new KvComboBox(false, this));
  m_symbol_box = AddControl(IDC_ORD_SYMBOL, new KvComboBox(false, this));
  m_account_box->setMinimumContentsLength(10);
  m_symbol_box->setMinimumContentsLength(10);
  AddControl(IDC_ORD_DAY, new QRadioButton(QStringLiteral("DAY"), this));
  AddControl(IDC_ORD_GTC, new QRadioButton(QStringLiteral("GTC"), this));
  AddControl(IDC_ORD_IOC, new QRadioButton(QStringLiteral("IOC"), this));
  // DDX_Radio maps this group to m_tif in this order, DAY 0, GTC 1, IOC 2, the indexes form_values
  // and ModifyOrder use.
  AddRadioGroup({IDC_ORD_DAY, IDC_ORD_GTC, IDC_ORD_IOC});
  AddControl(IDC_ORD_AUX_LABEL, new QLabel(QStringLiteral("Aux Price"), this));
  AddControl(IDC_ORD_AUX2_LABEL, new QLabel(QString(), this));
  m_trading_label =
      AddControl(IDC_ORD_TRADING_LABEL, new QLabel(QStringLiteral("SIMULATED TRADING"), this));
  QFont bold = m_trading_label->font();
  bold.setBold(true);
  m_trading_label->setFont(bold);
  m_tabs = AddControl(IDC_ORD_TAB, new QTabBar(this));
  m_list = AddControl(IDC_ORD_LIST, new KvReportView(this));
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setContextMenuPolicy(Qt::CustomContextMenu);
  // Executions rows are formatted from their trade copies when shown.
  m_list->SetItemTextFn(
      [this](std::uintptr_t data, int column) { return execution_text(data, column); });
}

// The trading mode, then the contract, the order and its prices, the
// buttons, and the lists filling the rest.  The spin buttons are made here,
// after the other controls, which keeps them last in the tab order.
void CKvOrdersView::lay_out_form() {
  // Each spin button reports its steps to OnSpin with its own id, from which OnSpin picks the
  // field to change.
  auto spin = [this](int id) {
    auto* s = AddControl(id, new KvSpinButton(this));
    connect(s, &KvSpinButton::deltaPos, this, [this, id](int d) { OnSpin(id, d); });
    return s;
  };
  auto* grid = new QGridLayout;
  int row = 0;
  grid->addWidget(m_trading_label, row, 0, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Account"), this), ++row, 0);
  grid->addWidget(m_account_box, row, 1);
  grid->addWidget(new QLabel(QStringLiteral("Symbol"), this), row, 2);
  grid->addWidget(m_symbol_box, row, 3);
  grid->addWidget(new QLabel(QStringLiteral("Order Type"), this), ++row, 0);
  grid->addWidget(m_type_box, row, 1);
  grid->addWidget(new QLabel(QStringLiteral("Qty"), this), row, 2);
  // Edit and spin button share one grid cell with no space between them.
  auto with_spin = [this](QLineEdit* e, QWidget* s) {
    auto* h = new QHBoxLayout;
    h->setSpacing(0);
    h->addWidget(e);
    h->addWidget(s);
    return h;
  };
  grid->addLayout(with_spin(m_qty_edit, spin(IDC_ORD_QTY_SPIN)), row, 3);
  grid->addWidget(new QLabel(QStringLiteral("Limit Price"), this), ++row, 0);
  grid->addLayout(with_spin(m_limit_edit, spin(IDC_ORD_LIMIT_SPIN)), row, 1);
  grid->addWidget(GetDlgItem(IDC_ORD_AUX_LABEL), row, 2);
  grid->addLayout(with_spin(m_aux_edit, spin(IDC_ORD_AUX_SPIN)), row, 3);
  grid->addWidget(GetDlgItem(IDC_ORD_AUX2_LABEL), ++row, 0);
  grid->addLayout(with_spin(m_aux2_edit, spin(IDC_ORD_AUX2_SPIN)), row, 1);
  grid->addWidget(new QLabel(QStringLiteral("OCA"), this), row, 2);
  grid->addWidget(GetDlgItem(IDC_ORD_OCA), row, 3);
  auto* tif = new QGroupBox(QStringLiteral("Time in Force"), this);
  auto* tl = new QHBoxLayout(tif);
  for (int id : {IDC_ORD_DAY, IDC_ORD_GTC, IDC_ORD_IOC}) tl->addWidget(GetDlgItem(id));
  grid->addWidget(tif, ++row, 0, 1, 4);

  auto* trade = new QVBoxLayout;
  trade->addWidget(m_buy);
  trade->addWidget(m_sell);
  trade->addSpacing(8);
  trade->addWidget(m_close);
  trade->addWidget(m_reverse);
  trade->addStretch(1);
  trade->addWidget(m_update);
  trade->addWidget(m_init);
  for (QPushButton* b : {m_buy, m_sell}) b->setMinimumHeight(32);

  auto* top = new QHBoxLayout;
  top->addLayout(grid, 1);
  top->addLayout(trade);
  auto* all = new QVBoxLayout(this);
  all->addLayout(top);
  all->addWidget(m_tabs);
  all->addWidget(m_list, 1);

  {
    // QTabBar emits currentChanged when its first tab is added; blocked, it cannot call RefreshTab
    // before OnInitialUpdate has set the window up.
    QSignalBlocker block(m_tabs);
    for (const char* t : {"Orders", "Executions", "Summary"})
      m_tabs->addTab(QString::fromLatin1(t));
  }
}

void CKvOrdersView::connect_form() {
  connect(m_tabs, &QTabBar::currentChanged, this, [this] { RefreshTab(); });
  // Rows of the Orders tab carry the order's serial as item data, which ModifyOrder looks up; the
  // other tabs' rows are not orders, so their double-clicks do nothing.
  connect(m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
    if (m_tabs->currentIndex() == ORD_TAB_ORDERS && i.isValid())
      ModifyOrder((uint32_t)m_list->GetItemData(i.row()));
  });
  connect(m_list, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { ShowListMenu(m_list->viewport()->mapToGlobal(p)); });

  MapCommand(IDC_ORD_BUY, [this] { OnBuy(); });
  MapCommand(IDC_ORD_SELL, [this] { OnSell(); });
  MapCommand(IDC_ORD_INIT, [this] { InitOrderForm(); });
  MapCommand(IDC_ORD_CLOSE, [this] { OnClosePosition(); });
  MapCommand(IDC_ORD_REVERSE, [this] { OnReversePosition(); });
  MapCommand(IDC_ORD_UPDATE_PRICES, [this] { OnUpdatePrices(); });
  // Ctrl+Delete, the chart's Cancel All Orders, here cancels what the
  // window lists.
  MapCommand(ID_CANCEL_ALL_ORDERS, [this] { CancelAllOpenOrders(); });
  // Enabled only while cancelling is allowed and the window has an open order.
  MapUpdate(ID_CANCEL_ALL_ORDERS,
            [this](KvCmdUI& ui) { ui.Enable(can_cancel() && HasOpenOrders()); });
  connect(m_type_box, &KvComboBox::closedUp, this, [this] { OnOrderTypeChange(); });
  // Opening the account list refills it; FillAccountList clears the selection and m_account, so
  // the text shown before is selected again and put back in m_account, with no selection if that
  // account is no longer listed.
  connect(m_account_box, &KvComboBox::droppedDown, this, [this] {
    QString keep = m_account_box->currentText();
    FillAccountList();
    m_account_box->SetCurSel(m_account_box->FindStringExact(-1, keep));
    m_account = keep;
  });
  connect(m_account_box, &KvComboBox::closedUp, this, [this] { OnAccountChange(); });
  // Symbols are upper-cased before sort and removeDuplicates, so records differing only in case
  // give one entry; signals are blocked so refilling is not taken as a choice.
  connect(m_symbol_box, &KvComboBox::droppedDown, this, [this] {
    QString keep = m_symbol_box->currentText();
    QStringList symbols;
    {
      kv_lock guard(g_chart_lock);
      // Accounts' records are no contracts to trade.
      for (mqt* r = g_mqt_list; r; r = r->next)
        if (!(r->flags & (MQT_ACCOUNT | MQT_FREE)))
          symbols << QString::fromLatin1(r->symbol).toUpper();
    }
    symbols.sort();
    symbols.removeDuplicates();
    QSignalBlocker block(m_symbol_box);
    m_symbol_box->ResetContent();
    for (const QString& s : symbols) m_symbol_box->AddString(s);
    m_symbol_box->SetCurSel(m_symbol_box->FindStringExact(-1, keep));
  });
  connect(m_symbol_box, &KvComboBox::closedUp, this, [this] { OnSymbolChosen(); });
  // Typing into a price the type does not use is refused at once.
  auto refuse_unused = [this](QLineEdit* edit, const char* name, auto unused) {
    connect(edit, &QLineEdit::textChanged, this, [this, edit, name, unused] {
      // unused tells whether the current type ignores this field. m_writing is set while the
      // program writes the form and while the refused field is cleared, so only the user's typing
      // is refused.
      if (m_writing || !unused(m_order_type)) return;
      QByteArray t = m_type_text.toLatin1();
      char text[96];
      snprintf(text, sizeof text, "%s not used for %s order", name, t.constData());
      kv_message_box(text, "Korvane", MB_OK);
      m_writing = true;
      edit->clear();
      edit->setEnabled(false);
      m_writing = false;
    });
  };
  // Example: with MKT chosen, typing 5 as the limit shows "Limit Price not used for MKT order",
  // then empties and greys the field, which price_exchange then reads back as the placeholder.
  refuse_unused(m_limit_edit, "Limit Price", [](int type) {
    return type == ORDER_MKT || type == ORDER_STP || type == ORDER_TRAIL || type == ORDER_MIT;
  });
  refuse_unused(m_aux_edit, "Aux Price",
                [](int type) { return type == ORDER_MKT || type == ORDER_LMT; });
  // textEdited fires only for typing, not for write_form's setText, so the buttons follow what the
  // user types as the quantity.
  connect(m_qty_edit, &QLineEdit::textEdited, this, [this] { UpdateOrderButtons(); });
}

// Runs both ways: dx.save() moves the controls into the members, otherwise the members into the
// controls. Prices go through price_exchange so a greyed field and the placeholder stay paired.
void CKvOrdersView::DoDataExchange(KvDataExchange& dx) {
  DDX_Text(dx, IDC_ORD_QTY, m_qty);
  price_exchange(dx, m_aux_edit, m_aux);
  price_exchange(dx, m_limit_edit, m_limit);
  DDX_Text(dx, IDC_ORD_OCA, m_oca);
  DDX_Radio(dx, IDC_ORD_DAY, m_tif);
  price_exchange(dx, m_aux2_edit, m_aux2);
  DDX_Text(dx, IDC_ORD_AUX2_LABEL, m_aux2_label);
  DDX_Text(dx, IDC_ORD_AUX_LABEL, m_aux_label);
  if (dx.save()) {
    m_type_text = m_type_box->currentText();
    m_account = m_account_box->currentText();
    // The symbol list has no empty entry a user could choose: a list that
    // shows nothing (refilled without the form's symbol) keeps the symbol.
    QString symbol = m_symbol_box->currentText().toUpper();
    if (!symbol.isEmpty()) m_symbol = symbol;
  } else {
    // The drop lists show their value even when it is not one of their
    // items (a symbol from a drop or an order being modified).
    auto show = [](KvComboBox* box, const QString& v) {
      QSignalBlocker block(box);
      int i = v.isEmpty() ? -1 : box->FindStringExact(-1, v);
      if (i < 0 && !v.isEmpty()) i = box->AddString(v);
      box->SetCurSel(i);
    };
    show(m_account_box, m_account);
    show(m_symbol_box, m_symbol);
    // A type name the list spells otherwise is not found, and the selection then stays as it was.
    int t = m_type_box->FindStringExact(-1, m_type_text);
    QSignalBlocker block(m_type_box);
    if (t >= 0) m_type_box->SetCurSel(t);
  }
}

// A price the order type does not use holds the placeholder: its field is
// shown empty and greyed, and a greyed field reads as the placeholder.
void CKvOrdersView::price_exchange(KvDataExchange& dx, QLineEdit* edit, QString& value) {
  if (dx.save()) {
    value = edit->isEnabled() ? edit->text() : QString::fromLatin1(kOrdPlaceholder);
    return;
  }
  bool unused = value == QLatin1String(kOrdPlaceholder);
  edit->setEnabled(!unused);
  edit->setText(unused ? QString() : value);
}

void CKvOrdersView::read_form() {
  // Called at the start of most handlers, so values typed but not yet read are not lost when the
  // handler writes the form back.
  UpdateData(true);
}

void CKvOrdersView::write_form() {
  // m_writing tells the textChanged handlers that the text comes from the program, so
  // refuse_unused stays quiet while the form is written.
  m_writing = true;
  UpdateData(false);
  m_writing = false;
}

ChartSettings* CKvOrdersView::settings() const {
  // Null when the document is not a window document; callers then skip the settings.
  auto* doc = dynamic_cast<CKvWindowDoc*>(GetDocument());
  return doc ? &doc->Settings() : nullptr;
}

uint32_t CKvOrdersView::Options() const {
  ChartSettings* s = settings();
  // Without settings all symbols are listed.
  return s ? s->display_flags : ORD_OPT_ALL_SYMBOLS;
}

// ============================================================================
// Opening.
// ============================================================================

void CKvOrdersView::OnInitialUpdate() {
  KvFormView::OnInitialUpdate();
  // The frame takes the size the form asks for, no more; one that opened
  // maximised (as the other windows are) keeps filling the work area.
  if (KvChildFrame* f = GetParentFrame(); f && !f->isMaximized()) f->adjustSize();
  // A kind the application asked for when creating this view wins; otherwise the saved settings
  // decide, and any saved kind other than real opens a paper window.
  int pending = kv_app_services() ? kv_app_services()->NextViewKind() : 0;
  if (pending == KIND_REAL_ORDERS || pending == KIND_PAPER_ORDERS)
    m_kind = pending;
  else if (ChartSettings* s = settings())
    m_kind = s->window_kind == KIND_REAL_ORDERS ? KIND_REAL_ORDERS : KIND_PAPER_ORDERS;
  // The kind is stored back so the saved page reopens the same kind, with all symbols shown.
  if (ChartSettings* s = settings()) {
    s->window_kind = m_kind;
    s->display_flags |= ORD_OPT_ALL_SYMBOLS;
  }
  if (m_kind == KIND_REAL_ORDERS)
    g_real_orders_view = this;
  else
    g_paper_orders_view = this;
  // A real window's label reads REAL TRADING in red; a paper one keeps SIMULATED TRADING, drawn in
  // green.
  if (m_kind != KIND_PAPER_ORDERS) m_trading_label->setText(QStringLiteral("REAL TRADING"));
  {
    QPalette p = m_trading_label->palette();
    p.setColor(QPalette::WindowText,
               m_kind == KIND_PAPER_ORDERS ? QColor(0, 110, 0) : QColor(180, 0, 0));
    m_trading_label->setPalette(p);
  }

  // The order matters: the account list sets m_account before write_form shows it, ResetOrderForm
  // builds the type list that OnOrderTypeChange reads its selection from, and OnAccountChange
  // attaches the account before the orders are loaded.
  FillAccountList();
  write_form();
  ResetOrderForm(nullptr);
  OnOrderTypeChange();
  {
    QSignalBlocker block(m_tabs);
    m_tabs->setCurrentIndex(ORD_TAB_ORDERS);
  }
  if (GetDocument())
    GetDocument()->SetTitle(
        QString::fromLatin1(m_kind == KIND_PAPER_ORDERS ? "Paper Trading" : "Real Trading"));
  OnAccountChange();
  ReloadOrders();
  UpdateOrderButtons();
}

void CKvOrdersView::FillAccountList() {
  QSignalBlocker block(m_account_box);
  m_account_box->ResetContent();
  m_account.clear();
  // listed counts the entries kept so far, TWS accounts included.
  int listed = 0;
  QStringList names;
  // The accounts TWS manages take real orders before their first trade.
  if (m_kind != KIND_PAPER_ORDERS) {
    kv_lock guard(g_chart_lock);
    for (int i = 0; i < tws_account_count(); i++)
      if (const char* n = tws_account_name(i)) names << QString::fromLatin1(n);
    listed = (int)names.size();
  }
  for (const std::string& name : list_paper_accounts()) {
    int show;
    {
      kv_lock guard(g_chart_lock);
      account_rec* a = get_account(name.c_str());
      // An account that get_account returns no record for is kept only while something is already
      // listed.
      if (!a)
        show = listed;
      else if (a->count == 0)
        show = 1;  // a new account takes its first order in either window
      else
        show = ((a->trades[0].f.flags & EXEC_LOCAL) != 0) == (m_kind == KIND_PAPER_ORDERS);
    }
    if (!show) continue;
    QString n = QString::fromStdString(name);
    // A name already listed, in any case, is not added twice, though it still counts in listed.
    if (!names.contains(n, Qt::CaseInsensitive)) names << n;
    listed++;
  }
  for (const QString& n : names) m_account_box->AddString(n);
  if (m_account_box->GetCount()) {
    // The account this window traded in last (kept in its settings, so in
    // the page) comes back while it is listed; else the first one.
    int sel = 0;
    // The account name is kept in the settings' symbol field, written there by attach_account.
    if (ChartSettings* s = settings())
      if (s->symbol[0])
        sel = std::max(0, m_account_box->FindStringExact(-1, QString::fromLatin1(s->symbol)));
    m_account_box->SetCurSel(sel);
    m_account = m_account_box->GetLBText(sel);
  }
}

void CKvOrdersView::OnAccountChange() {
  // What is typed in the form is taken first: the tab's rebuild writes the
  // form from its values.
  read_form();
  attach_account();
  RefreshTab();
  // 1 keeps a quantity the user typed across the account change.
  InitOrderForm(1);
}

// The account shown tells this window of its executions; the one shown
// before forgets it.  Dropping an account's trades opens it anew, without
// a window, so this is done again then.
void CKvOrdersView::attach_account() {
  kv_hwnd me = GetSafeHwnd();
  {
    kv_lock guard(g_chart_lock);
    // Only the account this window attached is released, and only while it still names this
    // window.
    if (!m_account_with_window.isEmpty())
      if (account_rec* a = find_open_account(m_account_with_window.toLatin1().constData()))
        if (a->window == me) a->window = 0;
    m_account_with_window.clear();
  }
  m_account = m_account_box->currentText();
  if (ChartSettings* s = settings())
    snprintf(s->symbol, sizeof s->symbol, "%s", m_account.toLatin1().constData());
  if (!m_account.isEmpty()) {
    kv_lock guard(g_chart_lock);
    // m_account_with_window is set only when the account has a record, so the destructor and the
    // next call release exactly what was attached.
    if (account_rec* a = get_account(m_account.toLatin1().constData())) {
      a->window = me;
      m_account_with_window = m_account;
    }
  }
}

void CKvOrdersView::OnSymbolChosen() {
  read_form();
  QString symbol = m_symbol_box->currentText().toUpper();
  // An empty list text keeps the previous symbol.
  if (!symbol.isEmpty()) m_symbol = symbol;
  RefreshTab();
  InitOrderForm(1);
}

int CKvOrdersView::DropSymbol(const QString& text) {
  QString sym = kv_symbol_from_drop(text);
  if (sym.isEmpty()) return 0;
  m_symbol = sym.toUpper();
  // Returns 1 for any text that yields a symbol, even one without a quote record; only a known
  // record rewrites the form, starting a fresh LMT order at its last price.
  if (record()) {
    write_form();
    InitOrderForm();
    OnOrderTypeChange();
    RefreshTab();
  }
  return 1;
}

// ============================================================================
// The form.
// ============================================================================

mqt* CKvOrdersView::record() const {
  // Looked up by symbol on each call rather than kept; null with no symbol or no matching record.
  if (m_symbol.isEmpty()) return nullptr;
  return find_mqt(m_symbol.toLatin1().constData());
}

int CKvOrdersView::lot() const {
  mqt* r = record();
  // Quantity step of the spin button: 100 for stocks and when no record is known, 1 otherwise.
  return !r || is_stock(r) ? 100 : 1;
}

double CKvOrdersView::step() const {
  mqt* r = record();
  // !(tick_size > 0) also catches a NaN tick; stocks step by a cent whatever their tick.
  if (!r || is_stock(r) || !(r->tick_size > 0)) return 0.01;
  return r->tick_size;
}

int CKvOrdersView::price_code() const {
  mqt* r = record();
  // Decimals follow the tick, 0.01 without a record or tick, so prices show as many places as the
  // contract trades in.
  return tick_decimals(r && r->tick_size > 0 ? r->tick_size : 0.01);
}

QString CKvOrdersView::price_text(double v) const {
  char buf[64];
  return QString::fromLatin1(format_price(v, buf, price_code(), FORMAT_PRICE_DECIMAL));
}

// Returns 0 for empty text, the placeholder, text with trailing characters such as "12x", and
// infinite or NaN values; " 12.5 " gives 12.5. Callers take 0 as no price.
double CKvOrdersView::field_value(const QString& text) {
  QByteArray b = text.trimmed().toLatin1();
  if (b.isEmpty() || b == kOrdPlaceholder) return 0;
  char* end = nullptr;
  double v = strtod(b.constData(), &end);
  if (end == b.constData() || *end || !std::isfinite(v)) return 0;
  return v;
}

void CKvOrdersView::ResetOrderForm(mqt* rec) {
  // What the form shows now, the limit typed last among it.
  read_form();
  if (rec) m_symbol = QString::fromLatin1(rec->symbol).toUpper();
  {
    QSignalBlocker block(m_type_box);
    m_type_box->ResetContent();
    for (const type_entry& t : kTypeEntries) {
      int i = m_type_box->AddString(QString::fromLatin1(t.text));
      // The item data holds the type code, which OnOrderTypeChange, ModifyOrder and set_close_form
      // read instead of the text.
      m_type_box->SetItemData(i, (std::uintptr_t)t.code);
    }
    m_type_box->SetCurSel(0);
  }
  // Selection 0 is the first entry, LMT, matching the type set here.
  m_order_type = ORDER_LMT;
  m_type_text = QStringLiteral("LMT");
  m_tif = 0;
  // The prices follow the type shown, LMT: a limit the form held for the
  // previous type stays, but a greyed one (a MKT or stop order's) would
  // leave an LMT order that no limit can be typed into.  It opens at the
  // last price, empty without a quote; the stop prices are not used.
  if (m_limit == QLatin1String(kOrdPlaceholder)) {
    m_limit.clear();
    if (mqt* r = record()) {
      double last;
      {
        kv_lock guard(g_chart_lock);
        last = r->last;
      }
      m_limit = price_text(last);
    }
  }
  m_aux = m_aux2 = QString::fromLatin1(kOrdPlaceholder);
  m_aux_label = QStringLiteral("Aux Price");
  m_aux2_label.clear();
  // UpdatePositionText runs before write_form so the net position and title follow the symbol just
  // set.
  UpdatePositionText();
  write_form();
}

void CKvOrdersView::InitOrderForm(int keep_quantity) {
  // A quantity the user typed stays when only the account or the symbol
  // changed; INIT starts from the defaults.
  QString typed;
  if (keep_quantity) {
    read_form();
    typed = m_qty.trimmed();
  }
  // m_mode 1 is new-order mode and 0 modifying; clearing m_modify_serial detaches the form from
  // any order being modified without changing that order.
  m_mode = 1;
  m_modify_serial = 0;
  m_buy->setText(QStringLiteral("BUY"));
  m_sell->setText(QStringLiteral("SELL"));
  m_qty.clear();
  m_limit = m_aux = m_aux2 = QString::fromLatin1(kOrdPlaceholder);
  m_order_type = ORDER_LMT;
  m_type_text = QStringLiteral("LMT");
  m_aux_label = QStringLiteral("Aux Price");
  m_aux2_label.clear();
  if (mqt* r = record()) {
    double last;
    QString type;
    {
      kv_lock guard(g_chart_lock);
      last = r->last;
      type = QString::fromLatin1(r->sec_type);
    }
    m_limit = price_text(last);
    // Default quantity by security type: 100 for STK, 1 for FUT or OPT, empty for others, which
    // keeps BUY and SELL off until one is typed.
    if (type == QLatin1String("STK"))
      m_qty = QStringLiteral("100");
    else if (type == QLatin1String("FUT") || type == QLatin1String("OPT"))
      m_qty = QStringLiteral("1");
  }
  // A typed quantity overrides the default.
  if (!typed.isEmpty()) m_qty = typed;
  UpdatePositionText();
  write_form();
  UpdateOrderButtons();
}

void CKvOrdersView::OnOrderTypeChange() {
  read_form();
  int sel = m_type_box->GetCurSel();
  // With nothing selected the form is left as it was.
  if (sel < 0) return;
  m_order_type = (int)m_type_box->GetItemData(sel);
  m_type_text = QString::fromLatin1(order_type_name(m_order_type));
  m_limit = m_aux = m_aux2 = QString::fromLatin1(kOrdPlaceholder);
  m_aux_label = QStringLiteral("Aux Price");
  m_aux2_label.clear();
  if (mqt* r = record()) {
    double last;
    {
      kv_lock guard(g_chart_lock);
      last = r->last;
    }
    int t = m_order_type;
    double s = step();
    // Prices start at the last trade, offsets at one step. Example: a future with tick 0.25 and
    // last 4100.00 under .BRCKET (21) gets limit 4100.00, Target 0.25 and Stop 0.25.
    if (t == 2 || t == 4 || t == 12 || (t >= 20 && t <= 25)) m_limit = price_text(last);
    if (t == 3 || t == 4 || t == 11 || t == 12) {
      m_aux = price_text(last);
      m_aux_label = QStringLiteral("Stop Price");
    }
    if (t == 7 || t == 25) {
      m_aux = price_text(s);
      m_aux_label = QStringLiteral("Trail Stop");
    }
    if (t == 20 || t == 21 || t == 23 || t == 24) {
      m_aux = price_text(s);
      m_aux_label = QStringLiteral("Target");
    }
    if (t == 22) {
      m_aux = price_text(s);
      m_aux_label = QStringLiteral("Stop");
    }
    if (t == 21) {
      m_aux2 = price_text(s);
      m_aux2_label = QStringLiteral("Stop");
    }
  }
  write_form();
  // The type shown is the one chosen, whatever its display name.
  QSignalBlocker block(m_type_box);
  m_type_box->SetCurSel(sel);
}

void CKvOrdersView::OnUpdatePrices() {
  read_form();
  mqt* r = record();
  if (!r) return;
  double last;
  {
    kv_lock guard(g_chart_lock);
    last = r->last;
  }
  int t = m_order_type;
  // Both old prices are read before the limit is overwritten, so for STP LMT and LIT the stop
  // keeps its distance from the limit: limit 10.00, stop 9.80 and last 10.50 give limit 10.50 and
  // stop 10.30.
  double old_limit = field_value(m_limit), old_aux = field_value(m_aux);
  if (t == 2 || t == 4 || t == 12 || (t >= 20 && t <= 25)) m_limit = price_text(last);
  if (t == 3 || t == 11) m_aux = price_text(last);
  if (t == 4 || t == 12) m_aux = price_text(last - old_limit + old_aux);
  write_form();
}

void CKvOrdersView::OnSpin(int id, int delta) {
  read_form();
  if (id == IDC_ORD_QTY_SPIN) {
    // delta is subtracted, scaled by lot: for a stock, delta -1 adds 100 shares. Text that is no
    // number counts as 0, and the result is held between 0 and INT32_MAX.
    long long q = atoll(m_qty.toLatin1().constData()) - (long long)delta * lot();
    if (q < 0) q = 0;
    if (q > INT32_MAX) q = INT32_MAX;
    m_qty = QString::number(q);
    write_form();
    UpdateOrderButtons();
    return;
  }
  QString* field = id == IDC_ORD_LIMIT_SPIN  ? &m_limit
                   : id == IDC_ORD_AUX_SPIN  ? &m_aux
                   : id == IDC_ORD_AUX2_SPIN ? &m_aux2
                                             : nullptr;
  // Greyed fields hold the placeholder and are never stepped.
  if (!field || *field == QLatin1String(kOrdPlaceholder)) return;
  // Prices move by step(): a stock limit of 10.00 with delta -1 becomes 10.01; a result below 0
  // becomes 0.
  double v = field_value(*field) - delta * step();
  if (v < 0) v = 0;
  *field = price_text(v);
  write_form();
}

int CKvOrdersView::ValidateOrderForm() {
  const char* refusal = nullptr;
  bool ok = false;
  // toLong in base 10 refuses "1.5" and "10 shares", leaving ok false. Only the first failing
  // check is reported, and 0 tells the caller to place nothing.
  long q = m_qty.trimmed().toLong(&ok, 10);
  int t = m_order_type;
  if (!ok || q <= 0 || q > INT32_MAX)
    refusal = "Quantity missing or incorrect";
  // Every type that carries a limit needs one: a composite's main order is
  // a limit order, and a limit of 0 would sell at any price.
  else if ((t == 2 || t == 4 || t == 12 || t >= ORD_TARGET) && !(field_value(m_limit) > 0))
    refusal = "Limit Price missing or incorrect";
  else if ((t == 3 || t == 4 || t == 7 || t == 11 || t == 12) && !(field_value(m_aux) > 0))
    refusal = "Aux Price missing or incorrect";
  else if (t == ORD_BRACKET && !(field_value(m_aux2) > 0))
    refusal = "Aux2 Price missing or incorrect";
  if (refusal) {
    kv_message_box(refusal, "Korvane", MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  return 1;
}

// ============================================================================
// Building and placing orders.
// ============================================================================

CKvOrdersView::order_values CKvOrdersView::form_values() const {
  order_values v;
  static const int kTif[] = {ORDER_DAY, ORDER_GTC, ORDER_IOC};
  // An m_tif outside 0 to 2 falls back to DAY.
  v.tif = kTif[m_tif >= 0 && m_tif <= 2 ? m_tif : 0];
  // An account named REAL is sent with an empty account field.
  v.account = m_account == QLatin1String("REAL") ? QString() : m_account;
  v.oca = m_oca;
  // For orders from the form, ValidateOrderForm has already held the quantity within 1 to
  // INT32_MAX, so the cast keeps its value.
  v.quantity = (int32_t)m_qty.trimmed().toLong();
  v.limit = field_value(m_limit);
  v.aux = field_value(m_aux);
  v.aux2 = field_value(m_aux2);
  return v;
}

order_rec* CKvOrdersView::BuildOrder(mqt* rec, int action, int type, const order_values& v) {
  // create_order runs before the lock is taken and the fields are filled under it; with no order
  // made, null is returned and callers place nothing.
  order_rec* o = create_order(rec);
  if (!o) return nullptr;
  kv_lock guard(g_chart_lock);
  o->relay.symbol_number = (int16_t)rec->symbol_slot;
  // The type word joins action, time in force and type, always with ORDER_TRANSMIT; paper windows
  // add ORDER_SIMULATED, which belongs checks later.
  o->relay.type = order_type_word(action, v.tif, type) | ORDER_TRANSMIT |
                  (m_kind == KIND_PAPER_ORDERS ? (uint32_t)ORDER_SIMULATED : 0u);
  copy_field(o->relay.account, sizeof o->relay.account, v.account);
  copy_field(o->relay.oca, sizeof o->relay.oca, v.oca);
  o->relay.quantity = v.quantity;
  o->relay.limit = v.limit;
  o->relay.aux = v.aux;
  // The relay record has no field for aux2, so the view keeps it.
  m_aux2_price = v.aux2;
  // The window handle makes status, removal and execution messages for this order come to
  // WindowProc.
  o->window = GetSafeHwnd();
  return o;
}

int CKvOrdersView::trading_allowed() const {
  if (m_kind == KIND_PAPER_ORDERS) return 1;
  // Paper windows may always trade; real ones need both the Enable Trading preference and the
  // router capability.
  return (g_pref_flags1 & PREF1_TRADING) && has_router_capability(kRouterOrderCapability);
}

void CKvOrdersView::place_simple(int action) {
  mqt* rec = record();
  if (order_rec* o = BuildOrder(rec, action, m_order_type, form_values())) place_order(o);
  // Both buttons are enabled again whether or not an order was made.
  m_buy->setEnabled(true);
  m_sell->setEnabled(true);
}

int CKvOrdersView::read_form_of_record() {
  read_form();
  if (m_symbol.isEmpty()) {
    kv_message_box("No symbol selected", "Korvane", MB_OK);
    return 0;
  }
  if (!record()) {
    kv_message_box("No multiquote ptr for symbol", "Korvane", MB_OK);
    return 0;
  }
  return 1;
}

void CKvOrdersView::OnBuy() {
  if (!read_form_of_record()) return;
  // In modify mode BUY reads TRANSMIT and sends the changed order instead of a new one.
  if (m_mode == 0) {
    transmit_modified();
    return;
  }
  if (!ValidateOrderForm()) return;
  // Codes from ORD_TARGET up are composites, placed as a parent and children.
  if (m_order_type < ORD_TARGET)
    place_simple(ORDER_BUY);
  else
    PlaceComposite(record(), ORDER_BUY);
}

void CKvOrdersView::OnSell() {
  if (!read_form_of_record()) return;
  if (m_mode == 0) return;  // SELL is off while an order is modified
  if (!ValidateOrderForm()) return;
  if (m_order_type < ORD_TARGET)
    place_simple(ORDER_SELL);
  else
    PlaceComposite(record(), ORDER_SELL);
}

void CKvOrdersView::PlaceComposite(mqt* rec, int a) {
  int t = m_order_type;
  // Codes past ORD_LMT_TRAIL are no composite this view builds, and nothing is placed.
  if (t > ORD_LMT_TRAIL) return;
  composite_plan p;
  p.values = form_values();
  p.symbol = m_symbol;
  p.action = a;
  p.type = t;
  // The parent is a plain limit order built from the form's values, with its aux price cleared
  // below.
  order_rec* main = BuildOrder(rec, a, ORDER_LMT, p.values);
  if (!main) return;
  {
    kv_lock guard(g_chart_lock);
    main->relay.aux = 0;
    // Like every child but the last, the parent is placed without ORDER_TRANSMIT.
    main->relay.type &= ~ORDER_TRANSMIT;
    // The plan waits on the parent's serial until a status message brings its broker id.
    p.waiting_for = main->serial;
    place_order(main);
  }
  // The plan is queued before advance_composites so a paper parent, whose id comes at once, has
  // its children placed within this call.
  m_plans.push_back(p);
  advance_composites(p.waiting_for);
  m_buy->setEnabled(true);
  m_sell->setEnabled(true);
}

// The children of a composite order name their parent by its relay order
// id, which a broker gives only once it has the parent: until then they
// wait here, and a parent that is refused takes its group with it.  Paper
// orders have their id at once.
void CKvOrdersView::advance_composites(uint32_t serial) {
  // Only plans waiting for this serial move; i is not advanced after an erase, because the next
  // plan then sits at index i.
  for (size_t i = 0; i < m_plans.size();) {
    composite_plan& p = m_plans[i];
    if (p.waiting_for != serial) {
      i++;
      continue;
    }
    int32_t parent_id = 0;
    bool dead = false;
    mqt* rec = nullptr;
    {
      kv_lock guard(g_chart_lock);
      order_rec* o = find_order_by_serial(serial);
      // A parent that is gone, cancelled or inactive ends its plan with a message.
      if (!o || o->status == ORDER_CANCELLED || o->status == ORDER_INACTIVE)
        dead = true;
      else {
        parent_id = o->relay.order_id;
        rec = o->record;
      }
    }
    if (dead) {
      kv_message_box("Composite order not completed: its first order was not accepted", "Korvane",
                     MB_OK | MB_ICONEXCLAMATION);
      m_plans.erase(m_plans.begin() + (long)i);
      continue;
    }
    // No broker id yet: the plan stays queued for a later WM_ORDER_STATUS, and the plans after it
    // are not looked at in this pass.
    if (!parent_id) return;  // not accepted yet
    // A nonzero return is the serial of a new parent the next stage waits on (a bounce type's
    // target); 0 means the plan is complete and is dropped.
    uint32_t next = place_children(rec, p, parent_id);
    if (next) {
      p.waiting_for = next;
      p.stage++;
      serial = next;  // an id given at once is taken in this pass
      continue;
    }
    m_plans.erase(m_plans.begin() + (long)i);
  }
}

uint32_t CKvOrdersView::place_children(mqt* rec, composite_plan& p, int32_t parent_id) {
  int a = p.action, t = p.type;
  int b = a == ORDER_BUY ? ORDER_SELL : ORDER_BUY;
  // sign puts a buy's target above and its stop below the limit, the reverse for a sell; b, the
  // opposite action, is what the children trade.
  double sign = a == ORDER_BUY ? 1 : -1;
  double limit = p.values.limit, aux = p.values.aux, aux2 = p.values.aux2;
  // A child of parent_id; transmit only on the last one placed.
  auto child = [&](int action, int type, double lmt, double ax, int transmit) -> order_rec* {
    order_rec* c = BuildOrder(rec, action, type, p.values);
    if (!c) return nullptr;
    kv_lock guard(g_chart_lock);
    c->relay.limit = lmt;
    c->relay.aux = ax;
    c->relay.parent_id = parent_id;
    if (!transmit) c->relay.type &= ~ORDER_TRANSMIT;
    return c;
  };
  // A bracket's target and stop share an OCA group named by the parent's id as text.
  char group[ORDER_TEXT_OCA + 1];
  snprintf(group, sizeof group, "%d", parent_id);
  switch (t) {
    case ORD_TARGET:
      // Example: BUY at limit 50.00 with Target 0.50 places a SELL LMT at 50.50 as the parent's
      // child.
      if (order_rec* c = child(b, ORDER_LMT, limit + sign * aux, 0, 1)) place_order(c);
      break;
    // With Target 0.50 and Stop 0.30 on a BUY at 50.00, the target is a held SELL LMT at 50.50 and
    // the stop, placed last with transmit, a SELL STP at 49.70.
    case ORD_BRACKET: {
      order_rec* target = child(b, ORDER_LMT, limit + sign * aux, 0, 0);
      if (!target) break;
      {
        kv_lock guard(g_chart_lock);
        snprintf(target->relay.oca, sizeof target->relay.oca, "%s", group);
      }
      place_order(target);
      if (order_rec* stop = child(b, ORDER_STP, 0, limit - sign * aux2, 1)) {
        {
          kv_lock guard(g_chart_lock);
          snprintf(stop->relay.oca, sizeof stop->relay.oca, "%s", group);
        }
        place_order(stop);
      }
      break;
    }
    case ORD_LMT_STOP:
      if (order_rec* c = child(b, ORDER_STP, 0, limit - sign * aux, 1)) place_order(c);
      break;
    case ORD_BOUNCE:
    case ORD_BOUNCE2:
      // Stage 0 places the target held and returns its serial; stage 1, once the target has an id,
      // places a re-entry in the original direction at the original limit as the target's child.
      if (p.stage == 0) {
        // The target first; the re-entry is its child.
        order_rec* target = child(b, ORDER_LMT, limit + sign * aux, 0, 0);
        if (!target) break;
        kv_lock guard(g_chart_lock);
        // The .BOUNC2 target trades twice the quantity unless doubling would pass INT32_MAX:
        // buying 100 places a sell target of 200.
        if (t == ORD_BOUNCE2 && target->relay.quantity <= INT32_MAX / 2)
          target->relay.quantity *= 2;
        uint32_t serial = target->serial;
        place_order(target);
        return serial;
      }
      if (order_rec* again = child(a, ORDER_LMT, limit, aux, 1)) place_order(again);
      break;
    case ORD_LMT_TRAIL:
      // The trailing amount is the aux price; bookkeeping starts the stop
      // at the limit less the amount.
      if (order_rec* c = child(b, ORDER_TRAIL, limit, aux, 1)) place_order(c);
      break;
    default:
      break;
  }
  return 0;
}

// ============================================================================
// Modifying an order.
// ============================================================================

int CKvOrdersView::belongs(const order_rec* o) const {
  // An order belongs to a paper window exactly when it carries ORDER_SIMULATED, so a window never
  // modifies the other kind's orders.
  return ((o->relay.type & ORDER_SIMULATED) != 0) == (m_kind == KIND_PAPER_ORDERS);
}

int CKvOrdersView::ModifyOrder(uint32_t serial) {
  {
    kv_lock guard(g_chart_lock);
    order_rec* o = find_order_by_serial(serial);
    // Returns 0, leaving the form alone, for an unknown serial or an order of the other kind.
    if (!o || !belongs(o)) return 0;
    m_modify_serial = serial;
    m_mode = 0;
    m_symbol = QString::fromLatin1(o->record->symbol).toUpper();
    m_order_type = order_type(o);
    m_type_text = QString::fromLatin1(order_type_name(m_order_type));
    m_qty = QString::number(o->relay.quantity);
    // A price of 0 or less shows as the greyed placeholder, as for a type that does not use it.
    m_limit =
        o->relay.limit > 0 ? price_text(o->relay.limit) : QString::fromLatin1(kOrdPlaceholder);
    m_aux = o->relay.aux > 0 ? price_text(o->relay.aux) : QString::fromLatin1(kOrdPlaceholder);
    m_oca = QString::fromLatin1(o->relay.oca);
    int tif = order_tif(o);
    // Time in force maps back to the radio index; anything but GTC and IOC shows as DAY.
    m_tif = tif == ORDER_GTC ? 1 : tif == ORDER_IOC ? 2 : 0;
  }
  // The type list shows the order's type among its entries.
  {
    QSignalBlocker block(m_type_box);
    for (int i = 0; i < m_type_box->GetCount(); i++)
      if ((int)m_type_box->GetItemData(i) == m_order_type) m_type_box->SetCurSel(i);
  }
  // m_type_text takes the list's own spelling so a later write_form finds the entry.
  m_type_text = m_type_box->currentText();
  m_buy->setText(QStringLiteral("TRANSMIT"));
  write_form();
  // Disabled after write_form; UpdateOrderButtons also keeps SELL off while m_mode is 0.
  m_sell->setEnabled(false);
  return 1;
}

void CKvOrdersView::transmit_modified() {
  // The form is checked before the order is touched: a refused form leaves
  // the working order exactly as it is.
  if (!ValidateOrderForm()) return;
  int type_sel = m_type_box->GetCurSel();
  int type = type_sel >= 0 ? (int)m_type_box->GetItemData(type_sel) : m_order_type;
  if (type >= ORD_TARGET) type = m_order_type;  // composites are not a modification
  char refused[96] = "";
  {
    kv_lock guard(g_chart_lock);
    order_rec* o = find_order_by_serial(m_modify_serial);
    // Only an order of this window's kind that is neither filled nor cancelled is changed, and it
    // is sent again with transmit set.
    if (o && belongs(o) && o->status != ORDER_FILLED && o->status != ORDER_CANCELLED) {
      o->relay.quantity = (int32_t)m_qty.trimmed().toLong();
      o->relay.limit = field_value(m_limit);
      o->relay.aux = field_value(m_aux);
      set_order_type(o, type);
      copy_field(o->relay.oca, sizeof o->relay.oca, m_oca);
      o->relay.type |= ORDER_TRANSMIT;
      place_order(o);
    } else if (o && belongs(o)) {
      // A done order is never sent again; the trader is told, not left
      // guessing whether the change went out.
      snprintf(refused, sizeof refused, "Order %d is %s: the change was not sent",
               o->relay.order_id, order_status_name((int)o->status));
    } else {
      snprintf(refused, sizeof refused, "The order is gone: the change was not sent");
    }
  }
  // The message waits with the lock free.
  if (refused[0]) kv_message_box(refused, "Korvane", MB_OK | MB_ICONEXCLAMATION);
  // The form returns to a new order whether the change went out or not.
  InitOrderForm();
}

void CKvOrdersView::leave_modify_mode() {
  InitOrderForm();
}

// ============================================================================
// Position and buttons.
// ============================================================================

void CKvOrdersView::set_close_form(int factor) {
  if (!record()) {
    kv_message_box("No multiquote ptr for symbol", "Korvane", MB_OK);
    return;
  }
  // InitOrderForm refreshes m_net_position through UpdatePositionText before it is read below, and
  // leaves modify mode, so a close is never a modification.
  InitOrderForm();
  int net = m_net_position;
  m_close->setEnabled(false);
  m_reverse->setEnabled(false);
  m_buy->setEnabled(net < 0);
  m_sell->setEnabled(net > 0);
  // factor 1 closes and 2 reverses: with net +300, close offers SELL 300 at market and reverse
  // SELL 600; with net 0 both BUY and SELL stay off.
  m_qty = QString::number((long long)std::llabs((long long)net) * factor);
  m_limit = m_aux = m_aux2 = QString::fromLatin1(kOrdPlaceholder);
  m_order_type = ORDER_MKT;
  m_type_text = QStringLiteral("MKT");
  {
    QSignalBlocker block(m_type_box);
    for (int i = 0; i < m_type_box->GetCount(); i++)
      if ((int)m_type_box->GetItemData(i) == ORDER_MKT) m_type_box->SetCurSel(i);
  }
  write_form();
}

void CKvOrdersView::OnClosePosition() {
  set_close_form(1);
}

void CKvOrdersView::OnReversePosition() {
  set_close_form(2);
}

// Why a real window may not trade, or empty when it may.
static QString trading_off_reason() {
  bool pref = (g_pref_flags1 & PREF1_TRADING) != 0;
  bool router = has_router_capability(kRouterOrderCapability) != 0;
  if (pref && router) return QString();
  if (router)
    return QStringLiteral("Real trading is off: turn on \"Enable Trading\" in File > Preferences");
  if (pref) return QStringLiteral("Real trading is off: it needs a TWS connection");
  return QStringLiteral(
      "Real trading is off: it needs a TWS connection and \"Enable Trading\" on in File > "
      "Preferences");
}

void CKvOrdersView::UpdateOrderButtons() {
  read_form();
  bool allowed = trading_allowed();
  // Greyed buttons alone leave the user guessing: the status bar says why
  // whenever the reason changes, and the window's label keeps it as a tip.
  if (m_kind != KIND_PAPER_ORDERS) {
    QString why = allowed ? QString() : trading_off_reason();
    if (why != m_trading_off) {
      m_trading_off = why;
      m_trading_label->setToolTip(why);
      if (!why.isEmpty()) SetStatusBarText(1, why.toUtf8().constData());
    }
  }
  // Each button needs what the one before needs: INIT an allowed window with account and symbol,
  // BUY, SELL and UPDATE a quantity too, CLOSE and REVERSE a nonzero position; SELL is also off in
  // modify mode.
  bool init = allowed && !m_account.isEmpty() && !m_symbol.isEmpty();
  bool order = init && !m_qty.trimmed().isEmpty();
  bool position = order && m_net_position != 0;
  m_init->setEnabled(init);
  m_buy->setEnabled(order);
  m_sell->setEnabled(order && m_mode == 1);
  m_update->setEnabled(order);
  m_reverse->setEnabled(position);
  m_close->setEnabled(position);
}

// EXEC_LOCAL marks a paper fill, as in FillAccountList.
int CKvOrdersView::trade_belongs(const trade_rec* t) const {
  return ((t->f.flags & EXEC_LOCAL) != 0) == (m_kind == KIND_PAPER_ORDERS);
}

void CKvOrdersView::UpdatePositionText() {
  mqt* r = record();
  // Without a record the position text, m_net_position and title keep their old values.
  if (!r) return;
  long long net = 0;
  QString text;
  {
    kv_lock guard(g_chart_lock);
    // A record without a contract root (a plain stock) is matched by its
    // symbol, as the broker's portfolio does.
    const char* root = r->contract_root[0] ? r->contract_root : r->symbol;
    // A real account's position is the broker's, as the chart shows it:
    // the trade file holds only the fills this program saw.
    if (m_kind != KIND_PAPER_ORDERS)
      net = std::llround(account_position(r, m_account.toLatin1().constData()));
    else if (!m_account.isEmpty())
      if (account_rec* a = get_account(m_account.toLatin1().constData()))
        for (int i = 0; i < a->count; i++) {
          const trade_rec& t = a->trades[i];
          if (!trade_belongs(&t)) continue;
          bool match = false;
          // Local symbols are compared when both the record and the trade have one; otherwise the
          // trade's symbol is matched against the root over at most 8 characters.
          if (r->broker_local_symbol[0] && t.f.local_symbol[0])
            match = strcmp(t.f.local_symbol, r->broker_local_symbol) == 0;
          else if (t.f.symbol[0])
            match = strncmp(t.f.symbol, root, 8) == 0;
          if (match) net += t.f.quantity;
        }
    char strike[64] = "";
    if (r->strike != 0) {
      ChartSettings* s = settings();
      format_price(r->strike, strike, s ? s->price_code : 2, FORMAT_PRICE_DECIMAL);
    }
    const char* name = r->broker_local_symbol[0] ? r->broker_local_symbol
                       : r->contract_root[0]     ? r->contract_root
                                                 : r->symbol;
    // The sum is clamped into int range before it is printed and stored in m_net_position.
    if (net > INT32_MAX) net = INT32_MAX;
    if (net < INT32_MIN) net = INT32_MIN;
    char buf[256];
    // %.4s prints at most four characters of the security type and of the right.
    snprintf(buf, sizeof buf, "%s %.4s %s %s %.4s %d", name, r->sec_type, r->expiry, strike,
             r->right, (int)net);
    text = QString::fromLatin1(buf);
  }
  m_net_position = (int)net;
  m_position_text = text;
  // CLOSE follows the new position at once, without waiting for UpdateOrderButtons.
  m_close->setEnabled(m_net_position != 0 && trading_allowed());
  QString title =
      QString::fromLatin1(m_kind == KIND_PAPER_ORDERS ? "Paper Trading" : "Real Trading") +
      QStringLiteral(" - ") + m_position_text;
  if (auto* doc = dynamic_cast<CKvWindowDoc*>(GetDocument())) {
    QString doc_text = QString::fromLatin1(doc->GetTitleText()).simplified();
    if (!doc_text.isEmpty()) title += QLatin1Char(' ') + doc_text;
    doc->SetTitle(title);
  }
}

// ============================================================================
// Messages and window state.
// ============================================================================

kv_lresult CKvOrdersView::WindowProc(unsigned message, kv_wparam wparam, kv_lparam lparam) {
  switch (message) {
    case WM_ORDER_STATUS:
      // Composites advance before the status is shown, so children go out as soon as a status
      // brings the parent's id.
      if (!m_plans.empty()) advance_composites((uint32_t)lparam);
      OnOrderStatus((uint32_t)lparam);
      return 0;
    case WM_ORDER_REMOVED:
      OnOrderRemoved((uint32_t)lparam);
      return 0;
    case WM_ORDER_EXECUTION: {
      auto* t = (trade_rec*)lparam;
      if (t) OnOrderExecution(t);
      // The handler owns the trade record carried by the message and frees it after use; a null
      // one is freed too, which does nothing.
      free(t);
      return 0;
    }
    case WM_PORTFOLIO_UPDATE:
      // A portfolio change moves a real window's position, so the text and the buttons that depend
      // on it are refreshed.
      UpdatePositionText();
      UpdateOrderButtons();
      return 0;
    default:
      return KvFormView::WindowProc(message, wparam, lparam);
  }
}

void CKvOrdersView::SaveWindowState(WindowDescriptor* d) {
  (void)d;  // the document stores the frame's placement
}

void CKvOrdersView::RestoreWindowState(const WindowDescriptor* d) {
  if (KvChildFrame* f = GetParentFrame())
    f->RestorePlacement(d->settings.normal_rect, d->settings.show_cmd);
  // The window opened before its saved settings came: the account it
  // traded in comes back now, while it is listed.
  int sel = d->settings.symbol[0]
                ? m_account_box->FindStringExact(-1, QString::fromLatin1(d->settings.symbol))
                : -1;
  // Only a different listed account triggers the full change with its tab rebuild; otherwise the
  // current account is attached again, which also writes its name back into the settings.
  if (sel >= 0 && sel != m_account_box->GetCurSel()) {
    m_account_box->SetCurSel(sel);
    OnAccountChange();
  } else {
    attach_account();  // the settings name the account shown
  }
}
