// The Setup Spread Chart dialog.
#include "chartwin/spreadsetupdlg.h"

#include "platform/locks.h"
#include "platform/services.h"
#include "data/spread.h"
#include "data/tokenfile.h"
#include "quotes/mqt.h"
#include "qtplatform/controls.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

// The constructor lays out a name combo over a grid of Long/Short edit fields and a button box.
// Every control is registered under its id with AddControl, which is how names(), SetDlgItemText,
// GetDlgItemText, DDX_Text and the tests' id-based helpers find it later. Calculate, Apply and
// Delete get click handlers here. OK goes through the OnOK override.
CSpreadSetupDlg::CSpreadSetupDlg(QWidget* parent) : KvDialog(IDD_SPREAD_SETUP, parent) {
  setWindowTitle(QStringLiteral("Setup Spread Chart"));
  auto* top = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto* combo = AddControl(IDC_SPREAD_NAME, new KvComboBox(true, this));
  form->addRow(QStringLiteral("Spread Name"), combo);
  top->addLayout(form);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Long"), this), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Short"), this), 0, 2);
  // Each row gives a label and the long and short control ids. The four rows become grid rows 1 to
  // 4.
  const struct {
    const char* label;
    int long_id, short_id;
  } rows[] = {{"Symbol", IDC_SPREAD_LONG, IDC_SPREAD_SHORT},
              {"Ratio", IDC_SPREAD_LONG_RATIO, IDC_SPREAD_SHORT_RATIO},
              {"Price", IDC_SPREAD_LONG_PRICE, IDC_SPREAD_SHORT_PRICE},
              {"Multiplier", IDC_SPREAD_LONG_MULT, IDC_SPREAD_SHORT_MULT}};
  // Row 0 holds the Long/Short headings, so the field rows start at 1.
  int r = 1;
  for (const auto& row : rows) {
    grid->addWidget(new QLabel(QString::fromLatin1(row.label), this), r, 0);
    grid->addWidget(AddControl(row.long_id, new QLineEdit(this)), r, 1);
    grid->addWidget(AddControl(row.short_id, new QLineEdit(this)), r, 2);
    r++;
  }
  top->addLayout(grid);
  auto* buttons = new QDialogButtonBox(this);
  // Each button is registered under its id and placed in the box with its role. The button is
  // returned so the caller can connect it or make it the default.
  auto button = [this, buttons](int id, const char* text, QDialogButtonBox::ButtonRole role) {
    auto* b = AddControl(id, new QPushButton(QString::fromLatin1(text), this));
    buttons->addButton(b, role);
    return b;
  };
  connect(button(IDC_SPREAD_CALCULATE, "Calculate", QDialogButtonBox::ActionRole),
          &QPushButton::clicked, this, [this] { on_calculate(); });
  connect(button(IDC_SPREAD_APPLY, "Apply", QDialogButtonBox::ActionRole), &QPushButton::clicked,
          this, [this] { apply(); });
  connect(button(IDC_SPREAD_DELETE, "Delete", QDialogButtonBox::ActionRole), &QPushButton::clicked,
          this, [this] { on_delete(); });
  // OK has no handler here; a click reaches OnOK, which saves through apply() and closes only on
  // success.
  button(IDOK, "OK", QDialogButtonBox::AcceptRole)->setDefault(true);
  button(IDCANCEL, "Cancel", QDialogButtonBox::RejectRole);
  button(IDHELP_BUTTON, "&Help", QDialogButtonBox::HelpRole);
  top->addWidget(buttons);
  // Choosing an item from the list loads that definition's legs and ratios into the fields.
  connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this] { show_definition(); });
  // Dropping the list down shows the definitions as the file has them now.
  connect(combo, &KvComboBox::droppedDown, this, [this] {
    // fill_names() resets the combo, which would wipe the name being typed, so the text is saved
    // first and put back after the refill.
    QString typed = names()->GetWindowText();
    fill_names();
    names()->SetWindowText(typed);
  });
}

// The combo is looked up by id on every call rather than kept in a member.
KvComboBox* CSpreadSetupDlg::names() const {
  return dynamic_cast<KvComboBox*>(GetDlgItem(IDC_SPREAD_NAME));
}

// The list is filled and the first definition shown at once. With no definitions the combo and
// fields stay empty.
bool CSpreadSetupDlg::OnInitDialog() {
  fill_names();
  if (names()->GetCount() > 0) {
    names()->SetCurSel(0);
    show_definition();
  }
  return true;
}

// Rebuilds the name list from the spread definitions as they stand now. It is called at start,
// when the list drops down, and after each save or delete.
void CSpreadSetupDlg::fill_names() {
  KvComboBox* combo = names();
  // Signals are blocked so that clearing and refilling the combo does not fire the activated
  // handler and reload the fields.
  combo->blockSignals(true);
  combo->ResetContent();
  char** tokens = nullptr;
  int n = get_spread_definitions(&tokens);
  // get_spread_definitions gives a flat token array with SPREAD_TOKENS tokens per definition, the
  // first being its name. The loop bound skips a trailing group that is not complete.
  for (int i = 0; i + SPREAD_TOKENS <= n; i += SPREAD_TOKENS)
    combo->AddString(QString::fromLatin1(tokens[i]));
  // The names have already been copied into QStrings, so the token array can be released.
  free_tokens(tokens);
  combo->blockSignals(false);
}

// Looks up the definition named by the combo's trimmed text and shows its legs and ratios. The
// price and multiplier fields are left alone.
void CSpreadSetupDlg::show_definition() {
  spread_def def;
  QByteArray name = names()->GetWindowText().trimmed().toLatin1();
  // A name with no definition leaves every field as it was.
  if (!find_spread_definition(name.constData(), &def)) return;
  SetDlgItemText(IDC_SPREAD_LONG, QString::fromLatin1(def.leg1));
  SetDlgItemText(IDC_SPREAD_SHORT, QString::fromLatin1(def.leg2));
  // Ratios are shown with four decimals; a stored -1 reads as "-1.0000".
  SetDlgItemText(IDC_SPREAD_LONG_RATIO, QString::asprintf("%.4f", def.ratio1));
  SetDlgItemText(IDC_SPREAD_SHORT_RATIO, QString::asprintf("%.4f", def.ratio2));
}

// Balances the two ratios from the legs' prices and multipliers. Only the ratio fields change;
// nothing is saved until Apply or OK.
void CSpreadSetupDlg::on_calculate() {
  KvDataExchange dx(this, true);
  double long_price = 0, long_mult = 0, short_price = 0, short_mult = 0;
  DDX_Text(dx, IDC_SPREAD_LONG_PRICE, long_price);
  DDX_Text(dx, IDC_SPREAD_LONG_MULT, long_mult);
  DDX_Text(dx, IDC_SPREAD_SHORT_PRICE, short_price);
  DDX_Text(dx, IDC_SPREAD_SHORT_MULT, short_mult);
  // Any field that does not parse as a number makes the exchange fail (the test sees "Please enter
  // a number."), and the ratio fields keep their old text.
  if (dx.failed()) return;
  double r1 = 0, r2 = 0;
  // A refusal from balance_spread_legs is reported, and the ratio fields are left unchanged.
  if (!balance_spread_legs(long_price, long_mult, short_price, short_mult, &r1, &r2)) {
    kv_message_box("Prices and multipliers must be above 0.", "Korvane",
                   MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // The computed ratios are written with four decimals, the same form show_definition uses.
  SetDlgItemText(IDC_SPREAD_LONG_RATIO, QString::asprintf("%.4f", r1));
  SetDlgItemText(IDC_SPREAD_SHORT_RATIO, QString::asprintf("%.4f", r2));
}

// Saves the fields as a definition and returns whether it was saved. OnOK relies on that result to
// decide whether to close.
bool CSpreadSetupDlg::apply() {
  KvDataExchange dx(this, true);
  double r1 = 0, r2 = 0;
  DDX_Text(dx, IDC_SPREAD_LONG_RATIO, r1);
  DDX_Text(dx, IDC_SPREAD_SHORT_RATIO, r2);
  // Bad ratio text stops the save before the name and legs are even read.
  if (dx.failed()) return false;
  spread_def def = {};
  // Name and legs are trimmed and uppercased before saving, so a typed "s~new" with leg "eee" is
  // stored as "S~NEW" with "EEE".
  QByteArray name = names()->GetWindowText().trimmed().toUpper().toLatin1();
  QByteArray leg1 = GetDlgItemText(IDC_SPREAD_LONG).trimmed().toUpper().toLatin1();
  QByteArray leg2 = GetDlgItemText(IDC_SPREAD_SHORT).trimmed().toUpper().toLatin1();
  // Each text must be strictly shorter than its field. Because def was zero-filled, copying only
  // the bytes still leaves a terminating zero. The legs may be empty; the name may not.
  if (name.isEmpty() || name.size() >= (int)sizeof def.name ||
      leg1.size() >= (int)sizeof def.leg1 || leg2.size() >= (int)sizeof def.leg2) {
    kv_message_box("Please enter a spread name and two symbols of fewer than 32 characters.",
                   "Korvane", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // The sizes were checked above, so each memcpy fits with room for the zero that follows.
  memcpy(def.name, name.constData(), name.size());
  memcpy(def.leg1, leg1.constData(), leg1.size());
  memcpy(def.leg2, leg2.constData(), leg2.size());
  def.ratio1 = r1;
  def.ratio2 = r2;
  // On a failed save the list and selection stay as they were.
  if (!save_spread_definition(&def)) {
    kv_message_box("The spread definition could not be saved.", "Korvane",
                   MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // The list is refilled so that a new name appears, and then the saved name is selected again.
  QString shown = QString::fromLatin1(name);
  fill_names();
  names()->SetCurSel(names()->FindStringExact(0, shown));
  return true;
}

// A refused or failed save leaves the dialog open with everything the user typed.
void CSpreadSetupDlg::OnOK() {
  if (apply()) EndDialog(IDOK);
}

// Deletes the selected list item, not the typed text. With nothing selected, nothing happens.
void CSpreadSetupDlg::on_delete() {
  KvComboBox* combo = names();
  int sel = combo->GetCurSel();
  // A combo with no selected item reports sel < 0, so the press is ignored.
  if (sel < 0) return;
  QByteArray name = combo->GetLBText(sel).toLatin1();
  bool in_use;
  {
    // A live-quote record under the spread's name means the spread is in use. The lookup is made
    // under g_chart_lock.
    kv_lock guard(g_chart_lock);
    in_use = find_mqt(name.constData()) != nullptr;
  }
  if (in_use) {
    kv_message_box("Spread symbol currently in use, remove before deleting", "Korvane", MB_OK);
    return;
  }
  // A failed delete is reported, and the list is left unrefreshed.
  if (!delete_spread_definition(name.constData())) {
    kv_message_box("The spread definition could not be deleted.", "Korvane",
                   MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // After the refill the first definition is shown. If no definitions are left, the fields still
  // hold the deleted one's text.
  fill_names();
  if (combo->GetCount() > 0) {
    combo->SetCurSel(0);
    show_definition();
  }
}
