// The symbol-list toolbar (see slfbar.h).
#include "shell/slfbar.h"

#include "settings/datadirs.h"
#include "settings/settings.h"
#include "data/symlist.h"
#include "broker/twsacct.h"
#include "qtplatform/controls.h"
#include "qtplatform/dc.h"
#include "res/commands.h"
#include "winbase/dlgutil.h"
#include "shell/app.h"

#include <QFontMetrics>
#include <QToolBar>

#include <cstdio>
#include <string>

namespace {

// Entry 0; Choose recognises it by position, SelectSymbolList by its text.
const char kNone[] = "---none---";
// Set by each constructor and cleared only by the destructor of the bar it points to, so Instance
// gives the newest living bar.
CSymbolListBar* s_bar = nullptr;

}  // namespace

// A null pointer here lists no accounts.
const char* const* (*CSymbolListBar::s_account_symbols)() = get_account_symbols;

CSymbolListBar* CSymbolListBar::Instance() {
  return s_bar;
}

CSymbolListBar::CSymbolListBar(QToolBar* bar) : QObject(bar), m_bar(bar) {
  m_combo = new KvComboBox(false, bar);
  m_combo->setObjectName(QStringLiteral("id%1").arg(ID_SLF_COMBO));
  // "Current symbol list file (SLF) in use\nSLF": status text, then tip.
  m_combo->setToolTip(QStringLiteral("SLF"));
  m_combo->setStatusTip(QStringLiteral("Current symbol list file (SLF) in use"));
  QFont font = KvFont(QStringLiteral("MS Sans Serif"), 8).qfont();
  m_combo->setFont(font);
  // Wide enough for about twenty average characters of the chosen font.
  m_combo->setMinimumWidth(QFontMetrics(font).averageCharWidth() * 20);
  m_combo->setMaxVisibleItems(16);
  bar->addWidget(m_combo);
  // The list starts at "---none---" with no symbol list path.
  Fill();
  m_combo->SetCurSel(0);
  if (theApp) theApp->m_symbol_list_path[0] = 0;
  // Filling again at each drop-down picks up list files and accounts that changed since.
  connect(m_combo, &KvComboBox::droppedDown, this, [this] { Fill(); });
  connect(m_combo, &QComboBox::activated, this, [this](int i) { Choose(i); });
  s_bar = this;
}

CSymbolListBar::~CSymbolListBar() {
  if (s_bar == this) s_bar = nullptr;
}

void CSymbolListBar::Fill() {
  // Blocking signals keeps the rebuild from emitting selection changes.
  QSignalBlocker block(m_combo);
  m_combo->ResetContent();
  m_combo->AddString(QString::fromLatin1(kNone));
  // With two accounts, entries 1 and 2 are accounts (data 0 and 1) and list files start at 3,
  // which Choose tests as index > m_account_count.
  m_account_count = 0;
  if (const char* const* accounts = s_account_symbols ? s_account_symbols() : nullptr)
    for (const char* const* a = accounts; *a; a++) {
      int i = m_combo->AddString(QString::fromLatin1(*a));
      m_combo->SetItemData(i, (std::uintptr_t)m_account_count++);
    }
  for (const QString& name : kv_folder_file_titles(KV_DIR_SLF, "*.slf")) {
    int i = m_combo->AddString(name);
    m_combo->SetItemData(i, (std::uintptr_t)-1);
  }
}

void CSymbolListBar::clear_symbol_list() {
  if (theApp) {
    theApp->m_symbol_list_path[0] = 0;
    theApp->m_symbol_count = 0;
  }
  g_slf_title[0] = 0;
  free_symbol_list();
}

void CSymbolListBar::Choose(int index) {
  if (index < 0) {
    m_combo->SetCurSel(0);
    return;
  }
  if (index == 0) {
    m_combo->SetCurSel(0);
    clear_symbol_list();
    if (theApp) theApp->m_pl_account[0] = 0;
    g_portfolio_slot = 0;
  } else if (index > m_account_count) {
    char path[KV_PATH_MAX];
    // The entry shows the file title; ".slf" is added back to name SLF/<title>.slf.
    std::string leaf = m_combo->GetLBText(index).toUtf8().toStdString() + ".slf";
    if (data_folder_path(path, sizeof path, KV_DIR_SLF, leaf.c_str()) && theApp)
      theApp->OpenSymbolListFile(path, nullptr);
    if (theApp) theApp->m_pl_account[0] = 0;
    g_portfolio_slot = 0;
  } else {
    // An account is copied into m_pl_account (cut to fit), its position goes into g_portfolio_slot
    // and the symbol list is cleared, so Choose never leaves an account and a list file both
    // current.
    if (theApp)
      snprintf(theApp->m_pl_account, sizeof theApp->m_pl_account, "%s",
               m_combo->GetLBText(index).toLatin1().constData());
    g_portfolio_slot = (int)m_combo->GetItemData(index);
    clear_symbol_list();
  }
  // Focus goes back to the bar's parent after every real choice.
  if (QWidget* p = m_bar->parentWidget()) p->setFocus();
}

void CSymbolListBar::SelectSymbolList(const char* name) {
  QString text = QString::fromUtf8(name ? name : "");
  int found = -1;
  // The first exact match wins; an empty name matches nothing.
  for (int i = 0; i < m_combo->GetCount() && found < 0 && !text.isEmpty(); i++)
    if (m_combo->GetLBText(i) == text) found = i;
  // Both a match on entry 0 and no match select "---none---" and clear the list.
  m_combo->SetCurSel(found > 0 ? found : 0);
  if (found <= 0) {
    clear_symbol_list();
    return;
  }
  // A list file shown as current is loaded (the same file again is not
  // read twice).
  if (found > m_account_count && theApp) {
    QByteArray n = text.toUtf8();
    theApp->OpenSymbolListFile(nullptr, n.constData());
  }
}

CSymbolListBar* install_symbol_list_bar(QToolBar* bar) {
  return bar ? new CSymbolListBar(bar) : nullptr;
}
