/*
 * Shows several dialog pages as tabs over a stack, with one shared row of OK, Cancel, Apply Now
 * and Help buttons. Each page is a dialog turned into a plain child widget. The sheet keeps a
 * non-owning QPointer to each page and a flag for whether it has been built. Pages report edits
 * through SetModified, and the sheet enables Apply Now while any page is modified. OK and Apply
 * Now first validate the active page, then run OnCheck on every built page, then OnApply on each.
 * m_switching keeps the tab bar's currentChanged handler out of tab changes the sheet makes
 * itself.
 */
#include "qtplatform/propsheet.h"

#include "qtplatform/services_qt.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

// ---- KvPropertyPage ------------------------------------------------------------

KvPropertyPage::KvPropertyPage(unsigned resource_id, const QString& caption)
    : KvDialog(resource_id), m_caption(caption) {
  // Qt::Widget turns the page into a child widget instead of a top-level window, so it can sit in
  // the sheet's stack.
  setWindowFlags(Qt::Widget);
}

bool KvPropertyPage::OnApply() {
  // Clearing the mark goes through SetModified, so the sheet rechecks Apply Now.
  SetModified(false);
  return true;
}

void KvPropertyPage::SetModified(bool modified) {
  m_modified = modified;
  // The sheet recomputes Apply Now from every page, so clearing this mark leaves the button
  // enabled while another page is still modified.
  if (m_sheet) m_sheet->page_modified_changed();
}

// A page with no sheet ignores OK and Cancel.
void KvPropertyPage::OnOK() {
  if (m_sheet) m_sheet->PressButton(IDOK);
}

void KvPropertyPage::OnCancel() {
  if (m_sheet) m_sheet->PressButton(IDCANCEL);
}

void KvPropertyPage::keyPressEvent(QKeyEvent* e) {
  // The sheet's OK is no button of the page: Enter that no control of the
  // page took (a field's) would find no default button here.
  bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  // The keypad bit is masked off, so keypad Enter counts as Return, while Ctrl+Enter and other
  // modified presses fall through.
  Qt::KeyboardModifiers m = e->modifiers() & ~Qt::KeypadModifier;
  if (enter && m == Qt::NoModifier && m_sheet) {
    OnOK();
    return;
  }
  // Other keys take the dialog's own handling, as does Enter with a modifier or on a page with no
  // sheet.
  KvDialog::keyPressEvent(e);
}

// ---- KvPropertySheet -----------------------------------------------------------

KvPropertySheet::KvPropertySheet(const QString& caption, QWidget* parent, int start_page)
    : KvDialog(0, parent),
      m_tabs(new QTabBar(this)),
      m_stack(new QStackedWidget(this)),
      m_start(start_page) {
  setWindowTitle(caption);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(m_tabs);
  lay->addWidget(m_stack, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  struct B {
    int id;
    const char* text;
  };
  for (B b :
       {B{IDOK, "OK"}, B{IDCANCEL, "Cancel"}, B{ID_APPLY_NOW, "&Apply Now"}, B{ID_HELP, "Help"}}) {
    // Each button is registered under its command id, so EnableDlgItem and SetDlgItemText can
    // reach it by that id.
    auto* pb = AddControl(b.id, new QPushButton(QString::fromLatin1(b.text), this));
    // Without auto-default, a focused button does not become the target of Enter; the page's
    // keyPressEvent sends Enter to OK.
    pb->setAutoDefault(false);
    buttons->addWidget(pb);
  }
  lay->addLayout(buttons);
  MapCommand(ID_APPLY_NOW, [this] { PressButton(ID_APPLY_NOW); });
  MapCommand(ID_HELP, [this] { OnHelp(); });
  // Stays disabled until some page reports a modification.
  EnableDlgItem(ID_APPLY_NOW, false);
  // A tab click asks SetActivePage. If the current page refuses to be left, the tab bar is set
  // back to the active index, with m_switching set so that reset does not come back into this
  // handler.
  connect(m_tabs, &QTabBar::currentChanged, this, [this](int i) {
    if (m_switching || i == m_active) return;
    if (!SetActivePage(i)) {
      m_switching = true;
      m_tabs->setCurrentIndex(m_active);
      m_switching = false;
    }
  });
}

KvPropertySheet::~KvPropertySheet() {
  // A page that was already destroyed shows up here as a null QPointer.
  for (auto& p : m_pages)
    if (p) {
      // Clearing the back pointer stops a page that outlives the sheet from calling it.
      p->m_sheet = nullptr;
      // Detaching the page from the stack keeps Qt's deletion of the sheet's children from
      // deleting the page.
      p->setParent(nullptr);
    }
}

void KvPropertySheet::AddPage(KvPropertyPage* page) {
  page->m_sheet = this;
  m_pages.push_back(page);
  m_built.push_back(false);
  // Adding the first tab makes it current and emits currentChanged, and the guard keeps that from
  // activating a page before OnInitDialog.
  m_switching = true;
  m_tabs->addTab(page->caption());
  m_switching = false;
  m_stack->addWidget(page);
}

bool KvPropertySheet::OnInitDialog() {
  // A start index out of range falls back to 0; for example, 5 with three pages shows page 0.
  int start = m_start >= 0 && m_start < GetPageCount() ? m_start : 0;
  // With no pages, m_active stays -1 and GetActivePage returns null.
  if (!m_pages.empty()) show_page(start);
  return true;
}

bool KvPropertySheet::show_page(int index) {
  KvPropertyPage* p = m_pages[size_t(index)];
  // Each page is built only on its first show.
  if (!m_built[size_t(index)]) {
    m_built[size_t(index)] = true;
    p->EnsureInitialized();
  }
  m_active = index;
  m_switching = true;
  m_tabs->setCurrentIndex(index);
  m_stack->setCurrentWidget(p);
  m_switching = false;
  // The return value of OnSetActive is ignored.
  p->OnSetActive();
  return true;
}

bool KvPropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return false;
  // Re-selecting the active page runs neither OnKillActive nor OnSetActive.
  if (index == m_active) return true;
  if (KvPropertyPage* cur = GetActivePage())
    if (!cur->OnKillActive()) return false;
  return show_page(index);
}

bool KvPropertySheet::Apply() {
  // The active page is validated first, so the values in its controls are taken before any check.
  if (KvPropertyPage* cur = GetActivePage())
    if (!cur->OnKillActive()) return false;
  // Every page checks before any stores: a refusal on one page leaves the
  // others' edits unstored too.
  for (size_t i = 0; i < m_pages.size(); i++) {
    // Pages never shown were never built, and they are skipped.
    if (!m_built[i]) continue;
    if (!m_pages[i]->OnCheck()) {
      // The refusing page is brought forward so its message makes sense; show_page does not ask
      // the current page to leave.
      if (int(i) != m_active) show_page(int(i));
      return false;
    }
  }
  for (size_t i = 0; i < m_pages.size(); i++) {
    if (!m_built[i]) continue;
    // When a page refuses here, the pages before it have already applied and the ones after it
    // have not.
    if (!m_pages[i]->OnApply()) {
      if (int(i) != m_active) show_page(int(i));
      return false;
    }
  }
  // Rechecks Apply Now for pages whose OnApply did not go through SetModified.
  page_modified_changed();
  return true;
}

void KvPropertySheet::PressButton(int id) {
  switch (id) {
    case IDOK:
      OnOK();
      break;
    case IDCANCEL:
      OnCancel();
      break;
    case ID_APPLY_NOW:
      Apply();
      break;
    case ID_HELP:
      OnHelp();
      break;
    default:
      break;
  }
}

void KvPropertySheet::OnOK() {
  // Closes only when every built page has checked and applied.
  if (Apply()) EndDialog(IDOK);
}

void KvPropertySheet::OnCancel() {
  for (size_t i = 0; i < m_pages.size(); i++)
    if (m_built[i]) m_pages[i]->OnReset();
  EndDialog(IDCANCEL);
}

void KvPropertySheet::OnHelp() {
  // The help id is the active page's resource id; with no page shown, nothing happens.
  if (KvPropertyPage* p = GetActivePage()) kv_win_help(p->GetResourceId());
}

void KvPropertySheet::CancelToClose() {
  // Only the caption changes; the button still runs OnCancel, which resets the pages.
  SetDlgItemText(IDCANCEL, QStringLiteral("Close"));
}

void KvPropertySheet::page_modified_changed() {
  bool any = false;
  // A destroyed page (null pointer) counts as unmodified.
  for (auto& p : m_pages) any = any || (p && p->IsModified());
  EnableDlgItem(ID_APPLY_NOW, any);
}
