// The import dialogs (see importdlg.h).
#include "shell/importdlg.h"

#include "platform/files.h"
#include "settings/settings.h"
#include "data/importfmt.h"
#include "appstate/chartstore.h"
#include "qtplatform/controls.h"
#include "qtplatform/dialogbuttons.h"
#include "winbase/dlgutil.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace {

// Asked before an unapplied edit, shown by an enabled Modify button, would be dropped by choosing
// another line or by OK.
const char kLost[] = "Your Changes will be lost";
// Indexed by time_span 0 to 3; all have the same width, so under the fixed font the folders start
// in one column.
const char* const kSpanPrefix[4] = {"[D]   ", "[W]   ", "[M]   ", "[--]  "};

// Index of the last "/" or "\" of a path (stored paths may hold either),
// -1 when it has none.
int last_separator(const QString& path) {
  // Example: "C:\data/x.txt" has "\" at 2 and "/" at 7, so 7; a path with neither gives -1 from
  // both.
  return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

// Without autoDefault a focused button does not become the default and take the Enter pressed in
// the path edit.
QPushButton* plain_button(const QString& text, const char* icon = nullptr) {
  auto* b = icon ? new QPushButton(QIcon::fromTheme(QString::fromLatin1(icon)), text)
                 : new QPushButton(text);
  b->setAutoDefault(false);
  return b;
}

// The format combo and its description under a "Data Format" frame.
QGroupBox* format_box(KvDialog* dlg) {
  auto* box = new QGroupBox(QStringLiteral("Data Format"));
  auto* v = new QVBoxLayout(box);
  v->addWidget(dlg->AddControl(IDC_IMP_FORMAT, new KvComboBox));
  auto* desc = dlg->AddControl(IDC_IMP_DESCRIPTION, new QLabel);
  desc->setWordWrap(true);
  // The description keeps room for two lines, so the layout does not jump when a longer text comes
  // in.
  desc->setMinimumHeight(desc->fontMetrics().height() * 2);
  v->addWidget(desc);
  return box;
}

// Each item's data is its pair index, which equals its row, since the combo is refilled from
// empty.
void fill_formats(KvDialog* dlg, const import_formats& f) {
  auto* combo = dlg->Item<KvComboBox>(IDC_IMP_FORMAT);
  combo->ResetContent();
  for (int i = 0; i < f.count; i++)
    combo->SetItemData(combo->AddString(f.name(i)), (std::uintptr_t)i);
}

void show_format(KvDialog* dlg, const import_formats& f, int index) {
  auto* combo = dlg->Item<KvComboBox>(IDC_IMP_FORMAT);
  // An index outside the list clears the selection, and description(-1) then gives an empty text.
  combo->SetCurSel(index >= 0 && index < combo->GetCount() ? index : -1);
  dlg->SetDlgItemText(IDC_IMP_DESCRIPTION, f.description(combo->GetCurSel()));
}

}  // namespace

void import_formats::load() {
  // The pair count is tokens divided by two: with 7 tokens, 3 pairs, and the odd last token is
  // never read.
  count = read_import_cfg(&tokens) / 2;
}

QString import_formats::name(int i) const {
  // Pair i's name is token 2i and its description token 2i+1; any index outside 0..count-1 gives
  // an empty string.
  return i >= 0 && i < count ? QString::fromLatin1(tokens[2 * i]) : QString();
}

QString import_formats::description(int i) const {
  return i >= 0 && i < count ? QString::fromLatin1(tokens[2 * i + 1]) : QString();
}

// ============================================================================
// Import Settings
// ============================================================================

CImportSettingsDlg::CImportSettingsDlg(QWidget* parent) : KvDialog(IDD_IMPORT_SETTINGS, parent) {
  setWindowTitle(QStringLiteral("Import Settings"));
  auto* top = new QVBoxLayout(this);
  auto* checks = new QHBoxLayout;
  checks->addWidget(AddControl(IDC_IMP_WEB, new QCheckBox(QStringLiteral("Enable Web"))));
  checks->addWidget(AddControl(IDC_IMP_FILES, new QCheckBox(QStringLiteral("Enable Import"))));
  checks->addStretch(1);
  top->addLayout(checks);

  auto* dirs = new QGroupBox(QStringLiteral("Import Directories"));
  auto* grid = new QGridLayout(dirs);
  // Kept in m_list as well as registered, since fill_list, move and line_chosen work on it
  // directly.
  auto* list = m_list = AddControl(IDC_IMP_LIST, new KvListBox);
  // The time-span prefixes are padded to line the folders up.
  list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The list spans rows 0 to 4 of the first column, the buttons take rows 0 to 3 beside it, row 4
  // stretches, and the path row spans both columns under them.
  grid->addWidget(list, 0, 0, 5, 1);
  grid->addWidget(
      AddControl(IDC_IMP_MODIFY, plain_button(QStringLiteral("Modify"), "document-save")), 0, 1);
  grid->addWidget(AddControl(IDC_IMP_REMOVE, plain_button(QStringLiteral("Remove"), "list-remove")),
                  1, 1);
  grid->addWidget(AddControl(IDC_IMP_UP, plain_button(QStringLiteral("Up"), "go-up")), 2, 1);
  grid->addWidget(AddControl(IDC_IMP_DOWN, plain_button(QStringLiteral("Down"), "go-down")), 3, 1);
  grid->setRowStretch(4, 1);
  auto* path_row = new QHBoxLayout;
  path_row->addWidget(AddControl(IDC_IMP_PATH, new QLineEdit), 1);
  path_row->addWidget(
      AddControl(IDC_IMP_BROWSE, plain_button(QStringLiteral("Browse...."), "document-open")));
  grid->addLayout(path_row, 5, 0, 1, 2);
  top->addWidget(dirs, 1);

  auto* span = new QGroupBox(QStringLiteral("Time Span"));
  auto* sh = new QHBoxLayout(span);
  const char* const names[4] = {"Daily", "Weekly", "Monthly", "[--] Disable"};
  std::vector<int> ids;
  for (int i = 0; i < 4; i++) {
    auto* r = AddControl(IDC_IMP_DAILY + i, new QRadioButton(QString::fromLatin1(names[i])));
    sh->addWidget(r);
    ids.push_back(IDC_IMP_DAILY + i);
    // DDX_Radio numbers these from IDC_IMP_DAILY, so m_time_span 3 is the Disable choice.
    connect(r, &QRadioButton::clicked, this, [this] { span_chosen(); });
  }
  AddRadioGroup(ids);
  top->addWidget(span);
  top->addWidget(format_box(this));
  top->addWidget(kv_ok_cancel_help(this));
  resize(520, 480);

  // fill_list blocks this signal while it rebuilds, so only the user's choices reach line_chosen.
  connect(list, &QListWidget::itemSelectionChanged, this, [this] { line_chosen(); });
  // A path typed with no line selected is a new entry: Modify (or OK)
  // adds it.
  connect(Item<QLineEdit>(IDC_IMP_PATH), &QLineEdit::textEdited, this,
          [this](const QString& text) { set_modify(m_selected || !text.trimmed().isEmpty()); });
  // activated comes only from a user's choice, so show_format's SetCurSel does not mark the entry
  // changed.
  connect(Item<KvComboBox>(IDC_IMP_FORMAT), &QComboBox::activated, this,
          [this] { format_chosen(); });
  connect(Item<QCheckBox>(IDC_IMP_WEB), &QCheckBox::clicked, this, [this] { web_clicked(); });
  // Modify, Remove, Up, Down and Browse run through the dialog's command map by control id.
  MapCommand(IDC_IMP_MODIFY, [this] { modify(); });
  MapCommand(IDC_IMP_REMOVE, [this] { remove(); });
  MapCommand(IDC_IMP_UP, [this] { move(-1); });
  MapCommand(IDC_IMP_DOWN, [this] { move(1); });
  MapCommand(IDC_IMP_BROWSE, [this] { browse(); });
}

// The formats are loaded before any entry is shown, since show_entry selects one by index.
bool CImportSettingsDlg::OnInitDialog() {
  m_formats.load();
  fill_formats(this, m_formats);
  const ImportListHeader& h = g_chart_store.ImportList();
  m_web_enabled = h.web_enabled ? 1 : 0;
  m_file_enabled = h.file_enabled ? 1 : 0;
  // -1 leaves every span radio unchecked until an entry is shown.
  m_time_span = -1;
  UpdateData(false);
  fill_list(nullptr);
  // All four buttons start disabled: no line is selected and nothing has been edited.
  for (int id : {IDC_IMP_REMOVE, IDC_IMP_MODIFY, IDC_IMP_UP, IDC_IMP_DOWN})
    EnableDlgItem(id, false);
  return true;
}

// A save also captures the chosen format's name and the description text shown with it.
void CImportSettingsDlg::DoDataExchange(KvDataExchange& dx) {
  DDX_Check(dx, IDC_IMP_WEB, m_web_enabled);
  DDX_Check(dx, IDC_IMP_FILES, m_file_enabled);
  DDX_Text(dx, IDC_IMP_PATH, m_path);
  DDX_Radio(dx, IDC_IMP_DAILY, m_time_span);
  if (dx.save()) {
    m_format_name = Item<KvComboBox>(IDC_IMP_FORMAT)->currentText();
    m_description = GetDlgItemText(IDC_IMP_DESCRIPTION);
  }
}

// The enabled state of Modify doubles as the dialog's flag for unapplied edits; a missing control
// reads as none.
bool CImportSettingsDlg::modify_enabled() const {
  QWidget* w = GetDlgItem(IDC_IMP_MODIFY);
  return w && w->isEnabled();
}

void CImportSettingsDlg::set_modify(bool on) {
  EnableDlgItem(IDC_IMP_MODIFY, on);
}

// The list in the user's order, removed entries left out; select (when
// listed) becomes the selected line.
void CImportSettingsDlg::fill_list(const ImportSource* select) {
  auto* list = m_list;
  // The blocker keeps the rebuild from calling line_chosen, which could ask kLost or reset the
  // selection.
  QSignalBlocker block(list);
  list->ResetContent();
  m_line = -1;
  m_selected = nullptr;
  CChartStore& store = g_chart_store;
  // Lines follow the order numbers 0 to count-1 as found by FindImportSource; a missing or removed
  // entry leaves no line, so rows and order numbers can differ.
  for (int order = 0; order < store.ImportList().count; order++) {
    ImportSource* s = store.FindImportSource(order);
    if (!s || (s->flags & IMPORT_REMOVED)) continue;
    QString line;
    // A span outside 0 to 3 is shown as Daily.
    int span = s->time_span >= 0 && s->time_span <= 3 ? s->time_span : 0;
    // The web entry has no file pattern: its line is "[DWM] " (or "[--]  " when disabled) and its
    // dir.
    if (s->flags & IMPORT_WEB)
      line = QString::fromLatin1(span == 3 ? "[--]  " : "[DWM] ") + QString::fromUtf8(s->dir);
    else
      line = QString::fromLatin1(kSpanPrefix[span]) + QString::fromUtf8(s->dir) + QLatin1Char('/') +
             QString::fromUtf8(s->pattern);
    int i = list->AddString(line);
    // Each line's data is its ImportSource pointer, which line_chosen and move read back.
    list->SetItemData(i, (std::uintptr_t)s);
    if (s == select) {
      m_line = i;
      m_selected = s;
    }
  }
  // When select is not listed, m_line stays -1 and SetCurSel(-1) clears the selection.
  list->SetCurSel(m_line);
}

// A web entry shows an empty path; the radios are set here directly rather than through
// UpdateData, so the other edited fields are left alone.
void CImportSettingsDlg::show_entry(const ImportSource* s) {
  m_path = (s->flags & IMPORT_WEB)
               ? QString()
               : QString::fromUtf8(s->dir) + QLatin1Char('/') + QString::fromUtf8(s->pattern);
  SetDlgItemText(IDC_IMP_PATH, m_path);
  m_time_span = s->time_span >= 0 && s->time_span <= 3 ? s->time_span : 0;
  for (int i = 0; i < 4; i++)
    if (auto* r = Item<QRadioButton>(IDC_IMP_DAILY + i)) r->setChecked(i == m_time_span);
  show_format(this, m_formats, s->format);
}

// Example with 3 lines and m_line 2: Remove and Up are enabled, Down is not; with m_line -1 all
// three are off.
void CImportSettingsDlg::update_buttons() {
  int count = m_list->GetCount();
  EnableDlgItem(IDC_IMP_REMOVE, m_line >= 0);
  EnableDlgItem(IDC_IMP_UP, m_line > 0);
  EnableDlgItem(IDC_IMP_DOWN, m_line >= 0 && m_line < count - 1);
}

void CImportSettingsDlg::line_chosen() {
  auto* list = m_list;
  int row = list->GetCurSel();
  // A re-selection of the same row changes nothing.
  if (row == m_line) return;
  // If the user cancels, the old line is selected again with signals blocked so this method is not
  // re-entered.
  if (modify_enabled() && kv_message_box(kLost, "Import Settings", MB_OKCANCEL) != IDOK) {
    QSignalBlocker block(list);
    list->SetCurSel(m_line);
    return;
  }
  m_line = row;
  m_selected = row >= 0 ? (ImportSource*)list->GetItemData(row) : nullptr;
  if (m_selected) show_entry(m_selected);
  set_modify(false);
  update_buttons();
}

void CImportSettingsDlg::span_chosen() {
  // A span click marks only a selected file entry as changed; with no line selected nothing is
  // marked.
  if (m_selected && !(m_selected->flags & IMPORT_WEB)) set_modify(true);
}

void CImportSettingsDlg::format_chosen() {
  auto* combo = Item<KvComboBox>(IDC_IMP_FORMAT);
  // The description follows any choice, but Modify is enabled only when a line is selected.
  SetDlgItemText(IDC_IMP_DESCRIPTION, m_formats.description(combo->GetCurSel()));
  if (m_selected) set_modify(true);
}

void CImportSettingsDlg::browse() {
  char dir[KV_PATH_MAX], out[KV_PATH_MAX * 2] = {};
  // The file dialog opens in the import folder; out is twice a path's size.
  data_folder_path(dir, sizeof dir, KV_DIR_IMPORT, nullptr);
  kv_file_dialog_request req{};
  req.initial_dir = dir;
  req.filter = "All Files (*.*)|*.*||";
  int chosen = kv_file_dialog(&req, out, sizeof out);
  // Called whether or not a file was chosen.
  kv_data_root_current();
  if (!chosen) return;
  QString path = QString::fromUtf8(out);
  int sep = last_separator(path);
  // Example: "/home/u/IMPORT/ibm.csv" gives folder "/home/u/IMPORT" and pattern "*.csv"; a file
  // named "readme" gives "*".
  QString folder = sep >= 0 ? path.left(sep) : QString();
  QString name = path.mid(sep + 1);
  // The extension of the file's own name: a dot in a folder name is not one.
  int dot = name.lastIndexOf(QLatin1Char('.'));
  QString pattern = QLatin1Char('*') + (dot >= 0 ? name.mid(dot) : QString());
  QByteArray d = folder.toUtf8(), p = pattern.toUtf8();
  // Sizes equal to the field sizes are refused as well as longer ones; a file directly in the root
  // folder gives an empty folder and is refused.
  if (d.isEmpty() || d.size() >= IMPORT_DIR_SIZE || p.size() >= IMPORT_PATTERN_SIZE) {
    kv_message_box("The folder of that file cannot be an import directory.", "Import Settings",
                   MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  ImportSource* s = CChartStore::NewImportSource();
  if (!s) return;
  memcpy(s->dir, d.constData(), (size_t)d.size());
  memcpy(s->pattern, p.constData(), (size_t)p.size());
  // The stored entry is the one AddImportSource returns; if it returns null nothing changes on
  // screen.
  s = g_chart_store.AddImportSource(s);
  if (!s) return;
  // The new entry is selected and shown with Modify off, since nothing is left to apply.
  fill_list(s);
  show_entry(s);
  set_modify(false);
  update_buttons();
}

void CImportSettingsDlg::modify() {
  // The selection is taken before UpdateData, which reads only the controls.
  ImportSource* s = m_selected;
  if (!UpdateData(true)) return;
  if (!s && m_path.trimmed().isEmpty()) return;
  QByteArray dir, pattern;
  if (!s || !(s->flags & IMPORT_WEB)) {
    QString path = m_path.trimmed();
    int sep = last_separator(path);
    // sep must be above 0, so "/x.txt" yields no directory and is refused below.
    dir = sep > 0 ? path.left(sep).toUtf8() : QByteArray();
    pattern = path.mid(sep + 1).toUtf8();
    if (dir.isEmpty() || pattern.isEmpty()) {
      kv_message_box("Enter a directory and a file pattern, for example /home/me/IMPORT/*.txt",
                     "Import Settings", MB_OK | MB_ICONEXCLAMATION);
      if (QWidget* w = GetDlgItem(IDC_IMP_PATH)) w->setFocus();
      return;
    }
    // Lengths equal to a field's size are refused too, which leaves room for the terminator.
    if (dir.size() >= IMPORT_DIR_SIZE || pattern.size() >= IMPORT_PATTERN_SIZE) {
      kv_message_box("The directory or the file pattern is too long.", "Import Settings",
                     MB_OK | MB_ICONEXCLAMATION);
      if (QWidget* w = GetDlgItem(IDC_IMP_PATH)) w->setFocus();
      return;
    }
  }
  if (!s) {
    // No line selected: the typed path is a new entry.
    ImportSource* fresh = CChartStore::NewImportSource();
    if (!fresh || !(s = g_chart_store.AddImportSource(fresh))) return;
  }
  // Every field checked: now the entry changes.
  if (!(s->flags & IMPORT_WEB)) {
    // Clearing first means a shorter new value leaves no tail of the old one, and the size checks
    // above leave a terminating zero.
    memset(s->dir, 0, sizeof s->dir);
    memset(s->pattern, 0, sizeof s->pattern);
    memcpy(s->dir, dir.constData(), (size_t)dir.size());
    memcpy(s->pattern, pattern.constData(), (size_t)pattern.size());
  }
  // With no radio checked (-1) the entry keeps its span.
  if (m_time_span >= 0) s->time_span = m_time_span;
  // The combo's row is the pair index, as fill_formats stores them, so it is written as the format
  // directly.
  int format = Item<KvComboBox>(IDC_IMP_FORMAT)->GetCurSel();
  if (format >= 0) s->format = (int16_t)format;
  fill_list(s);
  set_modify(false);
  update_buttons();
}

void CImportSettingsDlg::remove() {
  ImportSource* s = m_selected;
  if (!s) return;
  // The entry is only marked; fill_list then leaves it out.
  s->flags |= IMPORT_REMOVED;
  // Removing the web entry also unchecks Enable Web.
  if (s->flags & IMPORT_WEB) {
    m_web_enabled = 0;
    if (auto* c = Item<QCheckBox>(IDC_IMP_WEB)) c->setChecked(false);
  }
  fill_list(nullptr);
  // After the refill no line is selected, so all four buttons are disabled.
  for (int id : {IDC_IMP_MODIFY, IDC_IMP_REMOVE, IDC_IMP_UP, IDC_IMP_DOWN})
    EnableDlgItem(id, false);
}

void CImportSettingsDlg::move(int step) {
  auto* list = m_list;
  ImportSource* s = m_selected;
  // Example: m_line 1 with step -1 gives other 0; a step off either end returns at once.
  int other = m_line + step;
  if (!s || other < 0 || other >= list->GetCount()) return;
  auto* n = (ImportSource*)list->GetItemData(other);
  // The two entries swap order numbers; fill_list lists by order number, so they swap lines, and
  // the moved entry stays selected.
  std::swap(s->order, n->order);
  fill_list(s);
  update_buttons();
}

void CImportSettingsDlg::web_clicked() {
  ImportSource* web = g_chart_store.FindWebImportSource();
  if (Item<QCheckBox>(IDC_IMP_WEB)->isChecked()) {
    m_web_enabled = 1;
    if (!web) return;
    // The web entry comes back (whatever its mark was, it is not removed).
    web->flags &= ~IMPORT_REMOVED;
    // The web entry is selected and shown with nothing pending.
    fill_list(web);
    show_entry(web);
    set_modify(false);
    update_buttons();
    return;
  }
  m_web_enabled = 0;
  if (!web || (web->flags & IMPORT_REMOVED)) return;
  // remove works on m_selected, so the web entry is selected first by the refill.
  fill_list(web);
  remove();
}

void CImportSettingsDlg::OnOK() {
  // A path typed for a new entry is added; one that is refused keeps the
  // dialog open with its message.
  if (modify_enabled() && !m_selected) {
    modify();
    // modify leaves Modify enabled when it refuses the path, and the dialog then stays open.
    if (modify_enabled()) return;
  }
  // With a line selected, pending edits are only dropped once the user agrees.
  if (modify_enabled() && kv_message_box(kLost, "Import Settings", MB_OKCANCEL) != IDOK) return;
  if (!UpdateData(true)) return;
  CChartStore& store = g_chart_store;
  // The list is renumbered before the header is written, and the header is marked modified on
  // every OK.
  store.RenumberImportList();
  ImportListHeader& h = store.ImportList();
  h.web_enabled = m_web_enabled;
  h.file_enabled = m_file_enabled;
  h.flags |= IMPORT_LIST_MODIFIED;
  EndDialog(IDOK);
}

// ============================================================================
// Import File Settings
// ============================================================================

CImportFileDlg::CImportFileDlg(const QString& path, QWidget* parent)
    : KvDialog(IDD_IMPORT_FILE, parent), m_path(path) {
  setWindowTitle(QStringLiteral("Import File Settings"));
  auto* top = new QVBoxLayout(this);
  auto* file = new QGroupBox(QStringLiteral("Import File Path"));
  auto* fv = new QVBoxLayout(file);
  auto* shown = AddControl(IDC_IMP_FILE_PATH, new QLabel);
  shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fv->addWidget(shown);
  top->addWidget(file);
  auto* form = new QFormLayout;
  auto* symbol = AddControl(IDC_IMP_SYMBOL, new QLineEdit);
  // Up to 31 characters, the same bound OnInitDialog puts on a symbol taken from the file name.
  symbol->setMaxLength(31);
  form->addRow(QStringLiteral("Symbol:"), symbol);
  top->addLayout(form);
  auto* span = new QGroupBox(QStringLiteral("Time Span"));
  auto* sh = new QHBoxLayout(span);
  const char* const names[3] = {"Daily", "Weekly", "Monthly"};
  for (int i = 0; i < 3; i++)
    sh->addWidget(AddControl(IDC_IMP_DAILY + i, new QRadioButton(QString::fromLatin1(names[i]))));
  // Only three spans here, so m_time_span runs from 0 to 2 with no Disable choice.
  AddRadioGroup({IDC_IMP_DAILY, IDC_IMP_DAILY + 1, IDC_IMP_DAILY + 2});
  top->addWidget(span);
  top->addWidget(format_box(this));
  top->addWidget(kv_ok_cancel_help(this));
  connect(Item<KvComboBox>(IDC_IMP_FORMAT), &QComboBox::activated, this,
          [this] { format_chosen(); });
}

bool CImportFileDlg::OnInitDialog() {
  m_formats.load();
  fill_formats(this, m_formats);
  // Opens on Daily.
  m_time_span = 0;
  // The symbol starts as the file's name up to its first dot ("ibm.csv"
  // holds IBM), when that can name a price file.
  QString name = QFileInfo(m_path).fileName().section(QLatin1Char('.'), 0, 0).toUpper();
  QByteArray latin = name.toLatin1();
  if (m_symbol.isEmpty() && name.size() < 32 && kv_symbol_file_name_ok(latin.constData()))
    m_symbol = name;
  UpdateData(false);
  SetDlgItemText(IDC_IMP_FILE_PATH, m_path);
  // Opens on the first format and its description.
  show_format(this, m_formats, 0);
  return true;
}

void CImportFileDlg::format_chosen() {
  SetDlgItemText(IDC_IMP_DESCRIPTION,
                 m_formats.description(Item<KvComboBox>(IDC_IMP_FORMAT)->GetCurSel()));
}

void CImportFileDlg::DoDataExchange(KvDataExchange& dx) {
  DDX_Text(dx, IDC_IMP_SYMBOL, m_symbol);
  DDX_Radio(dx, IDC_IMP_DAILY, m_time_span);
  // A save also captures the chosen format's name and its shown description.
  if (dx.save()) {
    m_format_name = Item<KvComboBox>(IDC_IMP_FORMAT)->currentText();
    m_description = GetDlgItemText(IDC_IMP_DESCRIPTION);
  }
}

void CImportFileDlg::OnOK() {
  if (!UpdateData(true)) return;
  // The symbol is trimmed before it is checked; an empty symbol passes and the dialog closes.
  m_symbol = m_symbol.trimmed();
  // The symbol names the price file the import writes.
  QByteArray symbol = m_symbol.toLatin1();
  if (!m_symbol.isEmpty() && !kv_symbol_file_name_ok(symbol.constData())) {
    kv_message_box(
        "The symbol cannot name a price file: leave out \"/\", \"\\\" and control "
        "characters.",
        "Import File Settings", MB_OK | MB_ICONEXCLAMATION);
    if (QWidget* w = GetDlgItem(IDC_IMP_SYMBOL)) w->setFocus();
    return;
  }
  EndDialog(IDOK);
}
