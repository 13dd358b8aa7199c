// The Chart Favorites dialog.
#include "chartwin/favoritesdlg.h"

#include "platform/services.h"
#include "appstate/chartstore.h"
#include "qtplatform/controls.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shared by Delete, Set as Default and Create Chart when no row is selected.
const char kNoSelection[] = "No Favorite Chart selected";

}  // namespace

// With pick_only, OK is disabled, so only Create Chart can end the dialog with IDOK.
CChartFavoritesDlg::CChartFavoritesDlg(bool pick_only, QWidget* parent)
    : KvDialog(IDD_CHART_FAVORITES, parent), m_pick_only(pick_only) {
  setWindowTitle(QStringLiteral("Chart Favorites"));
  auto* top = new QVBoxLayout(this);
  auto* list = AddControl(IDC_FAV_LIST, new KvListBox(false, this));
  list->setMinimumSize(320, 200);
  top->addWidget(list);
  top->addWidget(
      AddControl(IDC_FAV_DEFAULT, new QCheckBox(QStringLiteral("Set as Default"), this)));
  auto* buttons = new QDialogButtonBox(this);
  auto button = [this, buttons](int id, const char* text, QDialogButtonBox::ButtonRole role) {
    auto* b = AddControl(id, new QPushButton(QString::fromLatin1(text), this));
    buttons->addButton(b, role);
    return b;
  };
  connect(button(IDC_FAV_DELETE, "&Delete", QDialogButtonBox::ActionRole), &QPushButton::clicked,
          this, [this] { on_delete(); });
  connect(button(IDC_FAV_CREATE, "Create Chart", QDialogButtonBox::ActionRole),
          &QPushButton::clicked, this, [this] { on_create(); });
  button(IDOK, "OK", QDialogButtonBox::AcceptRole)->setDefault(true);
  button(IDCANCEL, "Cancel", QDialogButtonBox::RejectRole);
  button(IDHELP_BUTTON, "&Help", QDialogButtonBox::HelpRole);
  top->addWidget(buttons);
  connect(list, &QListWidget::itemSelectionChanged, this, [this] { on_select(); });
  // clicked is emitted only for user clicks, not for setChecked. fill and on_select can therefore
  // change the box without calling on_default.
  connect(qobject_cast<QCheckBox*>(GetDlgItem(IDC_FAV_DEFAULT)), &QCheckBox::clicked, this,
          [this] { on_default(); });
}

// *chosen is written only when the dialog ends with IDOK, and a null pointer is allowed.
bool CChartFavoritesDlg::Run(const WindowDescriptor** chosen) {
  CChartFavoritesDlg dlg(false);
  if (dlg.DoModal() != IDOK) return false;
  if (chosen) *chosen = dlg.Chosen();
  return true;
}

// m_saved records every favorite's flags before anything here changes them, including the default
// cleanup below. OnCancel restores them from it.
bool CChartFavoritesDlg::OnInitDialog() {
  m_saved.clear();
  bool have_default = false;
  for (FavoriteRecord* f = g_chart_store.Favorites().head; f; f = f->next) {
    m_saved.push_back({f, f->flags});
    // One default: the first marked keeps it.
    if (f->flags & DESC_DEFAULT) {
      // For example, if favorites A, B and C are all default and none is marked for deletion, A
      // keeps the flag and B and C lose it. A default that is marked for deletion neither counts
      // nor loses its flag.
      if (have_default && !(f->flags & DESC_MARK_DELETE)) f->flags &= ~DESC_DEFAULT;
      if (!(f->flags & DESC_MARK_DELETE)) have_default = true;
    }
  }
  fill();
  if (m_pick_only) EnableDlgItem(IDOK, false);
  return true;
}

void CChartFavoritesDlg::fill() {
  auto* list = dynamic_cast<KvListBox*>(GetDlgItem(IDC_FAV_LIST));
  if (!list) return;
  // Signals are blocked so that rebuilding the list does not call on_select partway through.
  list->blockSignals(true);
  list->ResetContent();
  // m_shown[i] is the record shown in list row i. Records marked for deletion are skipped, so a
  // list row can differ from the record's position in the store.
  m_shown.clear();
  for (FavoriteRecord* f = g_chart_store.Favorites().head; f; f = f->next) {
    if (f->flags & DESC_MARK_DELETE) continue;
    // strnlen bounds the name to its array, in case the name fills the array without a terminator.
    QString name = QString::fromUtf8(
        f->settings.favorite_name,
        (int)strnlen(f->settings.favorite_name, sizeof f->settings.favorite_name));
    if (f->flags & DESC_DEFAULT) name += QStringLiteral("     [default]");
    list->AddString(name);
    m_shown.push_back(f);
  }
  list->blockSignals(false);
  // The box is unchecked after each rebuild; on_default puts its own state back afterwards.
  if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(IDC_FAV_DEFAULT))) box->setChecked(false);
}

FavoriteRecord* CChartFavoritesDlg::selected() const {
  auto* list = dynamic_cast<KvListBox*>(GetDlgItem(IDC_FAV_LIST));
  int i = list ? list->GetCurSel() : -1;
  // Returns null when nothing is selected or the row lies beyond m_shown.
  return i >= 0 && i < (int)m_shown.size() ? m_shown[i] : nullptr;
}

void CChartFavoritesDlg::on_select() {
  FavoriteRecord* f = selected();
  if (auto* box = qobject_cast<QCheckBox*>(GetDlgItem(IDC_FAV_DEFAULT)))
    box->setChecked(f && (f->flags & DESC_DEFAULT));
}

void CChartFavoritesDlg::on_delete() {
  FavoriteRecord* f = selected();
  if (!f) {
    kv_message_box(kNoSelection, "Korvane", MB_OK);
    return;
  }
  // The record stays in the store, only marked and hidden from the list; OnCancel's restore
  // removes the mark.
  f->flags |= DESC_MARK_DELETE;
  fill();
}

void CChartFavoritesDlg::on_default() {
  auto* box = qobject_cast<QCheckBox*>(GetDlgItem(IDC_FAV_DEFAULT));
  FavoriteRecord* f = selected();
  if (!f) {
    kv_message_box(kNoSelection, "Korvane", MB_OK);
    if (box) box->setChecked(false);
    return;
  }
  auto* list = dynamic_cast<KvListBox*>(GetDlgItem(IDC_FAV_LIST));
  int row = list ? list->GetCurSel() : -1;
  // Checking the box clears DESC_DEFAULT on every favorite, including those marked for deletion,
  // so at most one record keeps it.
  if (box && box->isChecked()) {
    for (FavoriteRecord* g = g_chart_store.Favorites().head; g; g = g->next)
      g->flags &= ~DESC_DEFAULT;
    f->flags |= DESC_DEFAULT;
  } else {
    f->flags &= ~DESC_DEFAULT;
  }
  // The row and the check state are captured before fill resets both. The row is then reselected
  // with signals blocked, so on_select does not overwrite the box.
  bool checked = box && box->isChecked();
  fill();
  if (list && row >= 0) {
    list->blockSignals(true);
    list->SetCurSel(row);
    list->blockSignals(false);
  }
  if (box) box->setChecked(checked);
}

void CChartFavoritesDlg::on_create() {
  FavoriteRecord* f = selected();
  if (!f) {
    kv_message_box(kNoSelection, "Korvane", MB_OK);
    return;
  }
  // Create Chart ends the dialog with IDOK and records the choice, even in pick-only mode.
  m_chosen = f;
  EndDialog(IDOK);
}

void CChartFavoritesDlg::OnCancel() {
  // Restores the flags of every favorite present when the dialog opened, which undoes deletion
  // marks and default changes.
  for (auto& [f, flags] : m_saved) f->flags = flags;
  m_chosen = nullptr;
  KvDialog::OnCancel();
}
