/*
 * Edits one order definition in a dialog: the constructor builds the controls and registers each
 * under its id, with the radio buttons in groups whose index follows their listed order.
 * OnInitDialog turns the working copy into text and radio-index members, fills the paper account
 * list and pushes the members to the controls. DoDataExchange moves the members to or from the
 * controls and, when reading, checks each number field as it goes. OnOK reads and checks, parses
 * the members into the copy, keeps the stored definition's list link and path, marks it modified
 * and copies it over the definition; Cancel leaves the definition as it was.
 */
#include "windows/ordersetupdlg.h"

#include "platform/locks.h"
#include "settings/settings.h"
#include "data/pricefmt.h"
#include "data/priceparse.h"
#include "broker/executions.h"
#include "broker/orders.h"
#include "qtplatform/controls.h"
#include "windows/accountvalue.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A radio group of the dialog in a titled box.
QGroupBox* radio_box(KvDialog* dlg, const char* title,
                     std::initializer_list<std::pair<int, const char*>> items,
                     std::vector<int>* ids, QWidget* parent) {
  auto* box = new QGroupBox(QString::fromLatin1(title), parent);
  auto* l = new QVBoxLayout(box);
  for (auto [id, text] : items) {
    auto* b = dlg->AddControl(id, new QRadioButton(QString::fromLatin1(text), box));
    l->addWidget(b);
    // The ids are appended in the order listed, so radio index 0, 1, 2 follows that order; the
    // caller hands the vector to AddRadioGroup and clears it before the next box.
    ids->push_back(id);
  }
  return box;
}

int parse_int(const QString& s) {
  // strtol stops at the first non-digit: " 12 " gives 12, a blank field gives 0.
  return (int)strtol(s.trimmed().toLatin1().constData(), nullptr, 10);
}

double parse_money(const QString& s) {
  double v = strtod(s.trimmed().toLatin1().constData(), nullptr);
  // A non-finite result such as "inf" becomes 0, so no infinity reaches the definition.
  return std::isfinite(v) ? v : 0;
}

double parse_offset(const QString& s) {
  // parse_price_text also reads the fraction and thirty-seconds forms; a non-finite result becomes
  // 0.
  double v = parse_price_text(s.trimmed().toLatin1().constData());
  return std::isfinite(v) ? v : 0;
}

// What OK takes from the number fields: blank is 0, anything else must be
// the whole number or price it looks like, so that "abc" or "1,5" is not
// stored as 0 or 1 without a word.
constexpr int kMaxSize = 1000000;
// The upper bound of every checked decimal field; each caller passes its own lower bound.
constexpr double kMaxNumber = 1e9;

void check_size(KvDataExchange& dx, const QString& text) {
  // Skipped after an earlier failure, when filling the controls, or for a blank field (which OK
  // later stores as 0).
  if (dx.failed() || !dx.save() || text.trimmed().isEmpty()) return;
  int v = 0;
  if (!kv_parse_int(text, &v)) {
    dx.Fail(QStringLiteral("Please enter an integer."));
    return;
  }
  // Accepts 0 through 1000000, so "-5" or "2000000" is refused.
  DDV_MinMaxInt(dx, v, 0, kMaxSize);
}

// price: besides decimals, the fraction ("12 3/8") and thirty-seconds
// ("101'16") forms that prices are shown in.
void check_number(KvDataExchange& dx, const QString& text, double min, bool price) {
  QString t = text.trimmed();
  if (dx.failed() || !dx.save() || t.isEmpty()) return;
  double v = 0;
  bool ok = kv_parse_double(t, &v);
  // The fallback runs only for price fields whose text failed as a decimal and has an apostrophe
  // or slash; "12 3/8" passes the character check below and then goes through parse_price_text.
  if (!ok && price && (t.contains(QLatin1Char('\'')) || t.contains(QLatin1Char('/')))) {
    ok = true;
    for (QChar c : t)
      if (!c.isDigit() && !QStringLiteral(" ./'").contains(c)) ok = false;
    if (ok) {
      v = parse_price_text(t.toLatin1().constData());
      ok = std::isfinite(v);
    }
  }
  if (!ok) {
    dx.Fail(QStringLiteral("Please enter a number."));
    return;
  }
  // The lower bound is 0 for most fields and -1e9 for the hot-key offsets.
  DDV_MinMaxDouble(dx, v, min, kMaxNumber);
}

}  // namespace

COrderSetupDlg::COrderSetupDlg(OrderDef* def, double tick, QWidget* parent)
    : KvDialog(IDD_ORDER_SETUP, parent),
      m_def(def),
      m_work(*def),
      m_code(tick_decimals(tick > 0 ? tick : 0.01)) {
  setWindowTitle(QStringLiteral("Order Definition Setup"));
  // Each line edit is registered under its id, which DDX_Text later uses to find it.
  auto edit = [this](int id) { return AddControl(id, new QLineEdit(this)); };
  std::vector<int> g;

  auto* mode =
      radio_box(this, "Trading Mode",
                {{IDC_OS_PAPER, "Paper Trading"}, {IDC_OS_REAL, "Real Trading"}}, &g, this);
  // The group is registered before the vector is cleared, so the next box starts its own group.
  AddRadioGroup(g);
  g.clear();
  m_accounts = AddControl(IDC_OS_ACCOUNT, new KvComboBox(false, this));
  m_accounts->setMinimumContentsLength(10);
  auto* sizes = new QFormLayout;
  sizes->addRow(QStringLiteral("Paper Account"), m_accounts);
  sizes->addRow(QStringLiteral("Lot Size"), edit(IDC_OS_LOT));
  sizes->addRow(QStringLiteral("Incr Size"), edit(IDC_OS_INCREMENT));
  sizes->addRow(QStringLiteral("Tick Size Override"), edit(IDC_OS_TICK));

  auto* tif = radio_box(
      this, "TIF",
      {{IDC_OS_DAY, "Day"}, {IDC_OS_GTC, "GTC"}, {IDC_OS_IOC, "IOC"}, {IDC_OS_DTC, "DTC"}}, &g,
      this);
  AddRadioGroup(g);
  g.clear();
  auto* commission = new QGroupBox(QStringLiteral("Paper Commision"), this);
  auto* cl = new QFormLayout(commission);
  cl->addRow(QStringLiteral("Per order"), edit(IDC_OS_COMMISSION1));
  cl->addRow(QStringLiteral("Per share"), edit(IDC_OS_COMMISSION2));

  auto* open = radio_box(
      this, "Opening Order",
      {{IDC_OS_OPEN_LMT, "LMT"}, {IDC_OS_OPEN_STP, "STP"}, {IDC_OS_OPEN_MIT, "MIT"}}, &g, this);
  AddRadioGroup(g);
  g.clear();
  auto* stop = radio_box(
      this, "Stop",
      {{IDC_OS_STOP_NONE, "None"}, {IDC_OS_STOP_STP, "STP"}, {IDC_OS_STOP_TRAIL, "TRAIL"}}, &g,
      this);
  AddRadioGroup(g);
  g.clear();
  auto* target = radio_box(
      this, "Target",
      {{IDC_OS_TARGET_NONE, "None"}, {IDC_OS_TARGET_LMT, "LMT"}, {IDC_OS_TARGET_MIT, "MIT"}}, &g,
      this);
  AddRadioGroup(g);
  g.clear();

  auto* offsets = new QGroupBox(QStringLiteral("Price Offsets"), this);
  auto* ol = new QFormLayout(offsets);
  ol->addRow(QStringLiteral("Stop"), edit(IDC_OS_STOP_OFFSET));
  ol->addRow(QStringLiteral("Trail"), edit(IDC_OS_TRAIL_OFFSET));
  ol->addRow(QStringLiteral("Target"), edit(IDC_OS_TARGET_OFFSET));
  auto* hot = new QGroupBox(QStringLiteral("Hot Key Order Offsets"), this);
  auto* hl = new QFormLayout(hot);
  hl->addRow(QStringLiteral("Buy"), edit(IDC_OS_HOTKEY_BUY));
  hl->addRow(QStringLiteral("Sell"), edit(IDC_OS_HOTKEY_SELL));
  auto* stop_limit = new QFormLayout;
  stop_limit->addRow(QStringLiteral("Stop Limit Offset"), edit(IDC_OS_STOP_LIMIT));

  auto* trigger = radio_box(this, "Stop Trigger Method",
                            {{IDC_OS_TRIGGER_DEFAULT, "Default"},
                             {IDC_OS_TRIGGER_DOUBLE, "Double Bid/Ask"},
                             {IDC_OS_TRIGGER_LAST, "Last"},
                             {IDC_OS_TRIGGER_DOUBLE_LAST, "Double Last"}},
                            &g, this);
  // The last group, so the vector is not cleared after it.
  AddRadioGroup(g);
  auto* rth = AddControl(IDC_OS_OUTSIDE_RTH, new QCheckBox(QStringLiteral("Outside RTH"), this));
  auto* sweep = AddControl(IDC_OS_SWEEP, new QCheckBox(QStringLiteral("Sweep To Fill"), this));

  auto* buttons = new QDialogButtonBox(this);
  auto* ok = AddControl(IDOK, buttons->addButton(QDialogButtonBox::Ok));
  auto* cancel = AddControl(IDCANCEL, buttons->addButton(QDialogButtonBox::Cancel));
  auto* help = AddControl(IDHELP_BUTTON, buttons->addButton(QDialogButtonBox::Help));
  Q_UNUSED(ok);
  Q_UNUSED(cancel);
  Q_UNUSED(help);

  auto* grid = new QGridLayout;
  grid->addWidget(mode, 0, 0);
  grid->addLayout(sizes, 0, 1);
  grid->addWidget(tif, 0, 2);
  grid->addWidget(open, 1, 0);
  grid->addWidget(stop, 1, 1);
  grid->addWidget(target, 1, 2);
  grid->addWidget(offsets, 2, 0);
  grid->addWidget(hot, 2, 1);
  grid->addWidget(commission, 2, 2);
  grid->addLayout(stop_limit, 3, 0);
  // The trigger box spans rows 3 and 4 of column 1.
  grid->addWidget(trigger, 3, 1, 2, 1);
  auto* checks = new QVBoxLayout;
  checks->addWidget(rth);
  checks->addWidget(sweep);
  checks->addStretch(1);
  grid->addLayout(checks, 3, 2);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addWidget(buttons);

  // On each drop-down the list is refilled, so accounts made since the dialog opened appear, and
  // the text shown before is selected again by exact match.
  connect(m_accounts, &KvComboBox::droppedDown, this, [this] {
    QString keep = m_accounts->currentText();
    FillAccountList();
    m_accounts->SetCurSel(m_accounts->FindStringExact(-1, keep));
  });
  // The choice is kept in m_account so that a later FillAccountList selects it again.
  connect(m_accounts, &KvComboBox::closedUp, this,
          [this] { m_account = m_accounts->currentText(); });
  // Only the Real button is hooked: choosing it is checked against the trading preference.
  if (auto* real = Item<QRadioButton>(IDC_OS_REAL))
    connect(real, &QRadioButton::clicked, this, [this] { OnRealTrading(); });
}

QString COrderSetupDlg::price_text(double v) const {
  char buf[64];
  return QString::fromLatin1(format_price(v, buf, m_code, FORMAT_PRICE_DECIMAL));
}

bool COrderSetupDlg::OnInitDialog() {
  const OrderDef& d = m_work;
  // Any mode other than real maps to index 0, Paper.
  m_mode = (d.flags & ORDDEF_MODE_MASK) == ORDDEF_MODE_REAL ? 1 : 0;
  // strnlen bounds the read, since a name filling the whole field has no terminator.
  m_account = QString::fromLatin1(d.account, (int)strnlen(d.account, sizeof d.account));
  m_lot = QString::asprintf("%d", d.lot_size);
  m_increment = QString::asprintf("%d", d.increment);
  m_tick = price_text(d.tick_size);
  // The radio index is the time in force minus ORDER_DAY, so Day, GTC, IOC and DTC must be
  // consecutive from ORDER_DAY; OnOK adds ORDER_DAY back.
  m_tif = orddef_tif(&d) - ORDER_DAY;
  m_commission1 = QString::asprintf("%.2f", d.commission1);
  m_commission2 = QString::asprintf("%.2f", d.commission2);
  // Clamped to the last button: a kind field of 3 selects index 2, as a trigger above 3 selects
  // index 3.
  m_open = std::min<int>((d.flags >> ORDDEF_OPEN_SHIFT) & ORDDEF_KIND_MASK, 2);
  m_stop = std::min<int>((d.flags >> ORDDEF_STOP_SHIFT) & ORDDEF_KIND_MASK, 2);
  m_target = std::min<int>((d.flags >> ORDDEF_TARGET_SHIFT) & ORDDEF_KIND_MASK, 2);
  m_stop_offset = price_text(d.stop_offset);
  m_trail_offset = price_text(d.trail_offset);
  m_target_offset = price_text(d.target_offset);
  m_hot_buy = price_text(d.hotkey_buy_offset);
  m_hot_sell = price_text(d.hotkey_sell_offset);
  m_stop_limit = price_text(d.stop_limit_offset);
  m_trigger = std::min<int>((d.flags >> ORDDEF_TRIGGER_SHIFT) & ORDDEF_TRIGGER_MASK, 3);
  m_outside_rth = (d.flags & ORDDEF_OUTSIDE_RTH) != 0;
  m_sweep = (d.flags & ORDDEF_SWEEP) != 0;
  setWindowTitle(QStringLiteral("Order Setup for %1")
                     .arg(QString::fromLatin1(d.key, (int)strnlen(d.key, sizeof d.key))));
  // The list must be filled before UpdateData(false), which selects m_account in it.
  FillAccountList();
  UpdateData(false);
  return true;
}

void COrderSetupDlg::FillAccountList() {
  // Keeps the combo's signals quiet while it is cleared and refilled.
  QSignalBlocker block(m_accounts);
  m_accounts->ResetContent();
  std::vector<std::string> listed;
  for (const std::string& name : list_paper_accounts()) {
    // The definition keeps 8 characters of the name: a longer one would
    // name another account once stored.
    if (name.size() > (size_t)ORDDEF_ACCOUNT_SIZE) continue;
    {
      kv_lock guard(g_chart_lock);
      // A name is listed only when get_account finds it under the chart lock.
      if (!get_account(name.c_str())) continue;
    }
    m_accounts->AddString(QString::fromStdString(name));
    listed.push_back(name);
  }
  // Without an account of its own, orders go to the first account that is
  // no back-test's: the next run of that system would delete them.
  if (m_account.isEmpty() && !listed.empty()) {
    int first;
    {
      kv_lock guard(g_chart_lock);
      // The index returned picks from listed, the names just added to the combo.
      first = default_paper_account(listed);
    }
    m_account = QString::fromStdString(listed[(size_t)first]);
  }
  m_accounts->SetCurSel(m_accounts->FindStringExact(-1, m_account));
}

void COrderSetupDlg::DoDataExchange(KvDataExchange& dx) {
  DDX_Radio(dx, IDC_OS_PAPER, m_mode);
  // Reading takes the combo's text; filling selects the entry matching m_account.
  if (dx.save())
    m_account = m_accounts->currentText();
  else
    m_accounts->SetCurSel(m_accounts->FindStringExact(-1, m_account));
  // Each number is checked right after its field is read, so that a
  // refusal puts the focus on that field.
  DDX_Text(dx, IDC_OS_LOT, m_lot);
  check_size(dx, m_lot);
  DDX_Text(dx, IDC_OS_INCREMENT, m_increment);
  check_size(dx, m_increment);
  DDX_Text(dx, IDC_OS_TICK, m_tick);
  check_number(dx, m_tick, 0, true);
  DDX_Radio(dx, IDC_OS_DAY, m_tif);
  DDX_Text(dx, IDC_OS_COMMISSION1, m_commission1);
  // Commissions are checked as plain decimals, so "1/2" is refused here.
  check_number(dx, m_commission1, 0, false);
  DDX_Text(dx, IDC_OS_COMMISSION2, m_commission2);
  check_number(dx, m_commission2, 0, false);
  DDX_Radio(dx, IDC_OS_OPEN_LMT, m_open);
  DDX_Radio(dx, IDC_OS_STOP_NONE, m_stop);
  DDX_Radio(dx, IDC_OS_TARGET_NONE, m_target);
  DDX_Text(dx, IDC_OS_STOP_OFFSET, m_stop_offset);
  check_number(dx, m_stop_offset, 0, true);
  DDX_Text(dx, IDC_OS_TRAIL_OFFSET, m_trail_offset);
  check_number(dx, m_trail_offset, 0, true);
  DDX_Text(dx, IDC_OS_TARGET_OFFSET, m_target_offset);
  check_number(dx, m_target_offset, 0, true);
  // A hot-key offset may put the order on the other side of the mid.
  DDX_Text(dx, IDC_OS_HOTKEY_BUY, m_hot_buy);
  check_number(dx, m_hot_buy, -kMaxNumber, true);
  DDX_Text(dx, IDC_OS_HOTKEY_SELL, m_hot_sell);
  check_number(dx, m_hot_sell, -kMaxNumber, true);
  DDX_Text(dx, IDC_OS_STOP_LIMIT, m_stop_limit);
  check_number(dx, m_stop_limit, 0, true);
  DDX_Radio(dx, IDC_OS_TRIGGER_DEFAULT, m_trigger);
  DDX_Check(dx, IDC_OS_OUTSIDE_RTH, m_outside_rth);
  DDX_Check(dx, IDC_OS_SWEEP, m_sweep);
}

void COrderSetupDlg::OnRealTrading() {
  // With trading enabled in the preferences, Real stays chosen.
  if (g_pref_flags1 & PREF1_TRADING) return;
  kv_message_box("Enable trading in Preferences Dialog first", "Korvane", MB_OK);
  // Paper is checked again and m_mode reset, so an OK that follows stores paper mode.
  if (auto* paper = Item<QRadioButton>(IDC_OS_PAPER)) paper->setChecked(true);
  m_mode = 0;
}

void COrderSetupDlg::OnOK() {
  // A failed check leaves the dialog open and the definition unchanged.
  if (!UpdateData(true)) return;
  OrderDef& d = m_work;
  uint32_t f = d.flags;
  f = (f & ~ORDDEF_MODE_MASK) | (m_mode == 1 ? ORDDEF_MODE_REAL : ORDDEF_MODE_PAPER);
  // Clears the field's bits, then sets the new value masked to the field; a value of -1, when no
  // button of the group is checked, stores 0.
  auto put = [&f](int shift, uint32_t mask, int value) {
    f = (f & ~(mask << shift)) | ((uint32_t)std::max(value, 0) & mask) << shift;
  };
  put(ORDDEF_OPEN_SHIFT, ORDDEF_KIND_MASK, m_open);
  put(ORDDEF_STOP_SHIFT, ORDDEF_KIND_MASK, m_stop);
  put(ORDDEF_TARGET_SHIFT, ORDDEF_KIND_MASK, m_target);
  put(ORDDEF_TRIGGER_SHIFT, ORDDEF_TRIGGER_MASK, m_trigger);
  f = m_outside_rth ? f | ORDDEF_OUTSIDE_RTH : f & ~ORDDEF_OUTSIDE_RTH;
  f = m_sweep ? f | ORDDEF_SWEEP : f & ~ORDDEF_SWEEP;
  d.flags = f;
  // When no time-in-force button is checked the stored value stays.
  if (m_tif >= 0) orddef_set_tif(&d, ORDER_DAY + m_tif);
  QByteArray acct = m_account.toLatin1();
  // Zeroed first so a shorter name leaves no bytes of the old one; a name as long as the field
  // fills it with no terminator, which OnInitDialog reads with strnlen.
  memset(d.account, 0, sizeof d.account);
  memcpy(d.account, acct.constData(), std::min<size_t>(acct.size(), sizeof d.account));
  // The checks passed, so a blank field becomes 0 and any other text is a number in range.
  d.lot_size = parse_int(m_lot);
  d.increment = parse_int(m_increment);
  d.tick_size = parse_offset(m_tick);
  // The commissions are kept as float.
  d.commission1 = (float)parse_money(m_commission1);
  d.commission2 = (float)parse_money(m_commission2);
  d.stop_offset = parse_offset(m_stop_offset);
  d.trail_offset = parse_offset(m_trail_offset);
  d.target_offset = parse_offset(m_target_offset);
  d.hotkey_buy_offset = parse_offset(m_hot_buy);
  d.hotkey_sell_offset = parse_offset(m_hot_sell);
  d.stop_limit_offset = parse_offset(m_stop_limit);
  // The list link and the path stay the store's.
  d.next = m_def->next;
  memcpy(d.path, m_def->path, sizeof d.path);
  // Set on every OK, even when nothing was changed.
  d.flags |= ORDDEF_MODIFIED;
  *m_def = d;
  EndDialog(IDOK);
}

void COrderSetupDlg::OnCancel() {
  // Nothing typed is kept, and nothing changed earlier is forgotten: the
  // definition stays as it was, its modified flag included.
  EndDialog(IDCANCEL);
}
