/*
 * Runs the Trade Accounts dialog, where the trader creates, deletes and purges paper accounts kept
 * as files, and keeps a fixed table of callbacks that are told when an account's trades are
 * dropped. Create checks the typed name against the length and character rules and against
 * existing accounts ignoring case, then makes the file. Delete scans every record's orders under
 * the chart lock for the account's working simulated orders and cancels them if the trader agrees.
 * Delete and Purge both reset the file and then notify the listeners. Buttons follow a step number
 * driven by typing or picking in the combo box.
 */
#include "windows/tradeaccts.h"

#include "platform/locks.h"
#include "platform/services.h"
#include "settings/settings.h"
#include "quotes/mqt.h"
#include "broker/executions.h"
#include "broker/orders.h"
#include "windows/accountvalue.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {
// The placeholder that FillList puts at index 0; SetButtons turns every button off while it is the
// current text, and Delete and Purge ignore it.
const char kNew[] = "---New---";

// Empty slots are null; removal compacts the table, so the set slots stay at the front in the
// order they were added.
accounts_changed_fn g_accounts_listeners[ACCOUNTS_LISTENERS_MAX];

// The paper orders that could still fill into the account (by serial):
// every one that is neither cancelled nor filled, on any symbol.
std::vector<uint32_t> working_paper_orders(const char* account) {
  // Serials are collected rather than pointers because the lock ends on return, and OnDelete finds
  // each order again by serial after its message box.
  std::vector<uint32_t> out;
  kv_lock guard(g_chart_lock);
  for (mqt* r = g_mqt_list; r; r = r->next)
    for (order_rec* o = r->orders; o; o = o->next)
      if ((o->relay.type & ORDER_SIMULATED) && o->status != ORDER_CANCELLED &&
          o->status != ORDER_FILLED && strncasecmp(o->relay.account, account, ORDER_TEXT_OCA) == 0)
        out.push_back(o->serial);
  return out;
}
}  // namespace

// A null callback gives 0, and one already present gives 1 without taking a second slot.
int add_accounts_changed_listener(accounts_changed_fn fn) {
  if (!fn) return 0;
  for (accounts_changed_fn& slot : g_accounts_listeners)
    if (slot == fn) return 1;
  for (accounts_changed_fn& slot : g_accounts_listeners)
    if (!slot) {
      slot = fn;
      return 1;
    }
  return 0;
}

// Shifts the slots that are kept forward, for example {a, b, c} minus b becomes {a, c, null};
// every copy of fn goes.
void remove_accounts_changed_listener(accounts_changed_fn fn) {
  int n = 0;
  for (accounts_changed_fn slot : g_accounts_listeners)
    if (slot && slot != fn) g_accounts_listeners[n++] = slot;
  for (; n < ACCOUNTS_LISTENERS_MAX; n++) g_accounts_listeners[n] = nullptr;
}

void notify_accounts_changed(const char* account) {
  // A copy: a listener may add or remove listeners while it runs.
  accounts_changed_fn now[ACCOUNTS_LISTENERS_MAX];
  memcpy(now, g_accounts_listeners, sizeof now);
  for (accounts_changed_fn fn : now)
    if (fn) fn(account);
}

int trade_account_name_valid(const char* name) {
  size_t n = strlen(name);
  // The limit counts UTF-8 bytes, so an accented name would count twice, but the loop below
  // refuses such a name anyway.
  if (n == 0 || n > TRADE_ACCOUNT_NAME_MAX) return 0;
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return 0;
  // Printable ASCII only: the file is named from the UTF-8 text, while the
  // trading windows and the orders carry the name in Latin-1, in which any
  // other letter names a second file.
  for (const char* p = name; *p; p++)
    if (*p == '/' || *p == '\\' || *p == ':' || (unsigned char)*p < 0x20 ||
        (unsigned char)*p >= 0x7f)
      return 0;
  // The characters passed, so account_name_ok has the last word.
  return account_name_ok(name);
}

CTradeAccountsDlg::CTradeAccountsDlg(QWidget* parent) : KvDialog(IDD_TRADE_ACCOUNTS, parent) {
  setWindowTitle(QStringLiteral("Trade Accounts"));
  m_box = AddControl(IDC_ACCOUNT_NAME, new QComboBox(this));
  m_box->setEditable(true);
  // Typed text never becomes an entry; entries come only from the files, through FillList.
  m_box->setInsertPolicy(QComboBox::NoInsert);
  m_box->setMinimumContentsLength(16);
  m_create = AddControl(IDC_ACCOUNT_CREATE, new QPushButton(QIcon::fromTheme("document-new"),
                                                            QStringLiteral("Create"), this));
  m_delete = AddControl(IDC_ACCOUNT_DELETE, new QPushButton(QIcon::fromTheme("edit-delete"),
                                                            QStringLiteral("Delete"), this));
  m_purge = AddControl(IDC_ACCOUNT_PURGE, new QPushButton(QIcon::fromTheme("edit-clear"),
                                                          QStringLiteral("Purge"), this));
  // Keeps the three from becoming the dialog's default button when they take focus.
  for (QPushButton* b : {m_create, m_delete, m_purge}) b->setAutoDefault(false);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Account Name:"), m_box);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_create);
  buttons->addWidget(m_delete);
  buttons->addWidget(m_purge);
  auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(close, &QDialogButtonBox::rejected, this, [this] { EndDialog(IDCANCEL); });
  auto* top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addLayout(buttons);
  top->addWidget(close);
  connect(m_create, &QPushButton::clicked, this, [this] { OnCreate(); });
  connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
  connect(m_purge, &QPushButton::clicked, this, [this] { OnPurge(); });
  connect(m_box, QOverload<int>::of(&QComboBox::activated), this, [this] { OnCloseupAccount(); });
  // This signal also fires when a pick sets the text, so it counts only while the line edit has
  // focus, which means the trader is typing.
  connect(m_box, &QComboBox::editTextChanged, this, [this] {
    if (m_box->lineEdit() && m_box->lineEdit()->hasFocus()) OnEditchangeAccount();
  });
  connect(m_box->lineEdit(), &QLineEdit::textEdited, this, [this] { OnEditchangeAccount(); });
}

QPushButton* CTradeAccountsDlg::button(int id) const {
  switch (id) {
    case IDC_ACCOUNT_CREATE:
      return m_create;
    case IDC_ACCOUNT_DELETE:
      return m_delete;
    case IDC_ACCOUNT_PURGE:
      return m_purge;
  }
  return nullptr;
}

bool CTradeAccountsDlg::OnInitDialog() {
  FillList();
  // The dialog opens with nothing chosen and all buttons off until the trader types or picks.
  m_box->setCurrentIndex(-1);
  m_box->setEditText(QString());
  SetButtons(0);
  return true;
}

void CTradeAccountsDlg::FillList() {
  // Keeps clear and addItem from emitting signals that would run SetButtons while the list is half
  // built.
  QSignalBlocker block(m_box);
  m_box->clear();
  for (const std::string& n : list_paper_accounts()) m_box->addItem(QString::fromStdString(n));
  m_box->insertItem(0, QString::fromLatin1(kNew));
}

QString CTradeAccountsDlg::ReadName() {
  m_name = m_box->currentText().trimmed();
  return m_name;
}

// Step 0 turns all buttons off, 1 (typing) turns on Create, and 2 (a chosen account) turns on
// Delete and Purge; steps 1 and 2 only switch buttons on.
void CTradeAccountsDlg::SetButtons(int step) {
  if (step == 0) {
    for (QPushButton* b : {m_create, m_delete, m_purge}) b->setEnabled(false);
    return;
  }
  ReadName();
  if (m_name == QLatin1String(kNew)) {
    for (QPushButton* b : {m_create, m_delete, m_purge}) b->setEnabled(false);
    return;
  }
  if (step == 1) m_create->setEnabled(true);
  if (step == 2) {
    m_delete->setEnabled(true);
    m_purge->setEnabled(true);
  }
}

void CTradeAccountsDlg::OnCreate() {
  QString name = ReadName();
  if (name.isEmpty()) return;
  QByteArray utf = name.toUtf8();
  // The name becomes a file name and travels in fields of 8 characters and
  // more: anything that would leave the folder or be cut is refused.
  if (!trade_account_name_valid(utf.constData())) {
    // Message boxes read their text as Latin-1.
    // It says what a name may be, so that the trader can choose another.
    char text[200];
    snprintf(text, sizeof text,
             "Invalid account name: %s\nA name has 1 to %d characters, without accented "
             "letters, \"/\", \"\\\", \":\" or \"..\".",
             name.toLatin1().constData(), (int)TRADE_ACCOUNT_NAME_MAX);
    kv_message_box(text, "Trade Accounts", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // Accounts are found without regard to case: a case twin is the same one.
  for (const std::string& n : list_paper_accounts())
    if (strcasecmp(n.c_str(), utf.constData()) == 0) {
      kv_message_box("Account already exists", "Trade Accounts", MB_OK | MB_ICONEXCLAMATION);
      return;
    }
  char path[1024];
  // Append mode creates a missing file without truncating an existing one; a path that cannot be
  // built leaves f null and goes to the error box.
  FILE* f = account_file_path(path, sizeof path, utf.constData()) ? fopen(path, "ab") : nullptr;
  if (!f) {
    char text[1100];
    snprintf(text, sizeof text, "Can't create account file: %s", path);
    kv_message_box(text, "Trade Accounts", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  fclose(f);
  FillList();
  m_box->setCurrentIndex(m_box->findText(name));
  SetButtons(1);
}

void CTradeAccountsDlg::OnDelete() {
  QString name = ReadName();
  if (name.isEmpty() || name == QLatin1String(kNew)) return;
  // Counted before the list is rebuilt, with the placeholder included: one account gives 2
  // entries, so after its deletion step 0 turns the buttons off; two accounts give 3, and step 2
  // follows.
  int items = m_box->count();
  QByteArray utf = name.toUtf8();
  // A deleted account trades no more: its working orders would fill into
  // it again, write its file anew and bring it back into the lists.
  std::vector<uint32_t> live = working_paper_orders(utf.constData());
  if (!live.empty()) {
    char text[160];
    snprintf(text, sizeof text,
             "Account %s has %d open order%s.\nCancel %s and delete the account?",
             name.toLatin1().constData(), (int)live.size(), live.size() == 1 ? "" : "s",
             live.size() == 1 ? "it" : "them");
    if (kv_message_box(text, "Delete Account", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
      return;
    // The lock is taken again because orders may have changed while the box was open; each order
    // is found by serial and its status checked again.
    kv_lock guard(g_chart_lock);
    for (uint32_t serial : live)
      if (order_rec* o = find_order_by_serial(serial))
        if (o->status != ORDER_CANCELLED && o->status != ORDER_FILLED) cancel_order(o);
  }
  // Delete passes 0 here where Purge passes 1, and only Delete rebuilds the list afterwards.
  reset_account_file(utf.constData(), 0);
  notify_accounts_changed(utf.constData());
  FillList();
  m_box->setCurrentIndex(-1);
  m_box->setEditText(QString());
  SetButtons(items < 3 ? 0 : 2);
}

void CTradeAccountsDlg::OnPurge() {
  QString name = ReadName();
  if (name.isEmpty() || name == QLatin1String(kNew)) return;
  QByteArray utf = name.toUtf8();
  reset_account_file(utf.constData(), 1);
  // The account stays listed and selected, so step 2 keeps Delete and Purge on.
  notify_accounts_changed(utf.constData());
  SetButtons(2);
}

void CTradeAccountsDlg::OnCloseupAccount() {
  SetButtons(2);
}

void CTradeAccountsDlg::OnEditchangeAccount() {
  SetButtons(1);
}
