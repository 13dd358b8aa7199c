/*
 * Maps numeric control ids to widgets through their object names, and builds on that the dialog's
 * control registration, button routing, modal and modeless runs, and the data exchange helpers. A
 * control registered by register_control is found later with findChild on its "id<n>" name, so
 * GetDlgItem and every DDX call depend on that name. DoModal, Create and showEvent all go through
 * EnsureInitialized, so OnInitDialog runs once, and by default it fills the controls with
 * UpdateData(false). OnOK runs UpdateData(true), and every DDX and DDV call returns early once the
 * exchange has failed, so at most one message shows per exchange.
 */
#include "qtplatform/dialog.h"

#include "qtplatform/controls.h"
#include "qtplatform/services_qt.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTextEdit>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

// The name is the lookup key; for example, id 1234 gives "id1234".
QString kv_control_name(int id) {
  return QStringLiteral("id%1").arg(id);
}

// findChild searches all descendants, so a control placed inside a group box or another container
// is still found.
QWidget* kv_find_control(const QWidget* root, int id) {
  if (!root) return nullptr;
  return root->findChild<QWidget*>(kv_control_name(id));
}

// The inverse of kv_control_name: 0 for a null widget or a name without the "id" prefix, and toInt
// also gives 0 when the rest is not a number, as in "idx".
int kv_control_id(const QWidget* w) {
  QString n = w ? w->objectName() : QString();
  if (!n.startsWith(QLatin1String("id"))) return 0;
  return n.mid(2).toInt();
}

// ---- KvDialog --------------------------------------------------------------------

KvDialog::KvDialog(unsigned resource_id, QWidget* parent)
    : QDialog(parent), m_resource_id(resource_id) {}

// Reparents only when w is not already somewhere inside the host, so a control placed in a nested
// container keeps its place; the name set here is what GetDlgItem looks for.
void KvControlHost::register_control(int id, QWidget* w) {
  QWidget* h = host_widget();
  if (w->parent() != h && !h->isAncestorOf(w)) w->setParent(h);
  w->setObjectName(kv_control_name(id));
}

void KvDialog::add_control(int id, QWidget* w) {
  register_control(id, w);
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    if (id == IDOK) b->setDefault(true);
    // Help reaches OnHelp only when the command table has no entry for its id, so a dialog can
    // take over help with a command; every other id goes to OnCmdMsg.
    connect(b, &QPushButton::clicked, this, [this, id] {
      if (id == IDOK)
        OnOK();
      else if (id == IDCANCEL)
        OnCancel();
      else if (id == IDHELP_BUTTON && !HasCommand(unsigned(id)))
        OnHelp();
      else
        OnCmdMsg(unsigned(id));
    });
  }
}

void KvControlHost::AddRadioGroup(const std::vector<int>& ids) {
  m_radio_groups.push_back(ids);
  // The buttons of one group exclude each other, and only each other.
  QButtonGroup* g = new QButtonGroup(host_widget());
  for (int id : ids)
    if (auto* r = qobject_cast<QAbstractButton*>(GetDlgItem(id))) {
      r->setAutoExclusive(false);
      g->addButton(r);
    }
  g->setExclusive(true);
}

const std::vector<int>* KvControlHost::RadioGroup(int first_id) const {
  // Groups are found only by their first id, so DDX_Radio must be given that id; null otherwise.
  for (const auto& g : m_radio_groups)
    if (!g.empty() && g.front() == first_id) return &g;
  return nullptr;
}

void KvControlHost::SetDlgItemText(int id, const QString& text) {
  QWidget* w = GetDlgItem(id);
  if (auto* e = qobject_cast<QLineEdit*>(w))
    e->setText(text);
  else if (auto* l = qobject_cast<QLabel*>(w))
    l->setText(text);
  else if (auto* b = qobject_cast<QAbstractButton*>(w))
    b->setText(text);
  else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // For a fixed list, findText gives -1 when no item matches, which leaves no item selected.
    if (c->isEditable())
      c->setEditText(text);
    else
      c->setCurrentIndex(c->findText(text));
  } else if (auto* t = qobject_cast<QTextEdit*>(w))
    t->setPlainText(text);
  else if (w)
    w->setWindowTitle(text);
}

QString KvControlHost::GetDlgItemText(int id) const {
  QWidget* w = GetDlgItem(id);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
  // A missing control or an unknown widget type gives an empty string.
  return QString();
}

void KvControlHost::EnableDlgItem(int id, bool enable) {
  if (QWidget* w = GetDlgItem(id)) w->setEnabled(enable);
}

int KvDialog::DoModal() {
  EnsureInitialized();
  // exec blocks until done is called; Escape and Enter arrive through reject and accept, so they
  // too end in OnCancel and OnOK.
  return exec();
}

bool KvDialog::Create(QWidget* parent) {
  // The Qt::Dialog flag keeps the dialog a separate window instead of embedding it in the parent.
  if (parent) setParent(parent, windowFlags() | Qt::Dialog);
  EnsureInitialized();
  setModal(false);
  show();
  return true;
}

void KvDialog::EndDialog(int code) {
  done(code);
}

void KvDialog::EnsureInitialized() {
  if (m_initialized) return;
  // The flag is set before OnInitDialog so a show that happens inside OnInitDialog does not run it
  // again.
  m_initialized = true;
  OnInitDialog();
}

void KvDialog::showEvent(QShowEvent* e) {
  // Covers a plain show() that did not go through DoModal or Create.
  EnsureInitialized();
  QDialog::showEvent(e);
}

bool KvDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

bool KvControlHost::UpdateData(bool save_and_validate) {
  // A fresh exchange per call, so a failure of an earlier call does not stop this one.
  KvDataExchange dx(this, save_and_validate);
  DoDataExchange(dx);
  return !dx.failed();
}

void KvDialog::OnOK() {
  // On a refused entry the dialog stays open with the focus on the bad control.
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void KvDialog::OnCancel() {
  EndDialog(IDCANCEL);
}

void KvDialog::OnHelp() {
  kv_win_help(m_resource_id);
}

void KvDialog::reject() {
  OnCancel();
}

void KvDialog::accept() {
  OnOK();
}

// ---- data exchange -------------------------------------------------------------

QWidget* KvDataExchange::PrepareControl(int id) {
  // Kept even when null, so a Fail after a missing control moves the focus nowhere.
  m_last = m_host->GetDlgItem(id);
  return m_last;
}

void KvDataExchange::Fail(const QString& message) {
  // Only the first failure shows a message and moves the focus; later calls are ignored.
  if (m_failed) return;
  m_failed = true;
  kv_message_box(message.toLatin1().constData(), nullptr, MB_OK | MB_ICONEXCLAMATION);
  if (m_last) {
    m_last->setFocus();
    if (auto* e = qobject_cast<QLineEdit*>(m_last)) e->selectAll();
  }
}

static QString control_text(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
  return QString();
}

// Unlike SetDlgItemText, a widget of an unknown type is left untouched.
static void set_control_text(QWidget* w, const QString& s) {
  if (auto* e = qobject_cast<QLineEdit*>(w))
    e->setText(s);
  else if (auto* l = qobject_cast<QLabel*>(w))
    l->setText(s);
  else if (auto* c = qobject_cast<QComboBox*>(w)) {
    if (c->isEditable())
      c->setEditText(s);
    else
      c->setCurrentIndex(c->findText(s));
  } else if (auto* b = qobject_cast<QAbstractButton*>(w))
    b->setText(s);
  else if (auto* t = qobject_cast<QTextEdit*>(w))
    t->setPlainText(s);
}

void DDX_Text(KvDataExchange& dx, int id, QString& value) {
  if (dx.failed()) return;
  QWidget* w = dx.PrepareControl(id);
  if (!w) return;
  // Save reads the control into value; load writes value into the control.
  if (dx.save())
    value = control_text(w);
  else
    set_control_text(w, value);
}

void DDX_Text(KvDataExchange& dx, int id, std::string& value) {
  QString q = QString::fromLatin1(value.c_str());
  DDX_Text(dx, id, q);
  // The member is written back only on a successful save.
  if (dx.save() && !dx.failed()) value = q.toLatin1().toStdString();
}

void DDX_Text(KvDataExchange& dx, int id, char* buf, size_t size) {
  // On load buf must hold a NUL-terminated string.
  if (size == 0) return;
  QString q = QString::fromLatin1(buf);
  DDX_Text(dx, id, q);
  if (dx.save() && !dx.failed()) {
    QByteArray b = q.toLatin1();
    // Cuts to fit with the terminator: with size 8 and the text "abcdefghij", 7 bytes are copied
    // and buf[7] becomes 0.
    size_t n = std::min(size - 1, size_t(b.size()));
    std::memcpy(buf, b.constData(), n);
    buf[n] = 0;
  }
}

bool kv_parse_int(const QString& text, int* value) {
  QByteArray b = text.trimmed().toLatin1();
  if (b.isEmpty()) return false;
  const char* s = b.constData();
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s, &end, 10);
  // Refused when no digit was read, when characters follow the number ("12a"), or when the value
  // is outside 32 bits ("3000000000"); *value is left unchanged then. " -42 " is accepted as -42.
  if (end == s || *end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  *value = int(v);
  return true;
}

bool kv_parse_double(const QString& text, double* value) {
  QByteArray b = text.trimmed().toLatin1();
  if (b.isEmpty()) return false;
  // Plain decimal forms only: strtod would also take "nan", "inf" and hex.
  for (char ch : b)
    if (!(ch >= '0' && ch <= '9') && !std::strchr("+-.eE", ch)) return false;
  const char* s = b.constData();
  char* end = nullptr;
  double v = std::strtod(s, &end);
  // isfinite refuses overflow such as "1e999"; "1,5" was already refused by the character filter.
  if (end == s || *end || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

void DDX_Text(KvDataExchange& dx, int id, int& value) {
  if (dx.failed()) return;
  QWidget* w = dx.PrepareControl(id);
  if (!w) return;
  if (!dx.save()) {
    set_control_text(w, QString::number(value));
    return;
  }
  int v;
  if (!kv_parse_int(control_text(w), &v)) {
    dx.Fail(QStringLiteral("Please enter an integer."));
    return;
  }
  // On a refused entry the member keeps its old value.
  value = v;
}

void DDX_Text(KvDataExchange& dx, int id, double& value) {
  if (dx.failed()) return;
  QWidget* w = dx.PrepareControl(id);
  if (!w) return;
  if (!dx.save()) {
    char buf[64];
    // Fifteen significant digits show 0.1 as "0.1" rather than its longer binary expansion.
    std::snprintf(buf, sizeof buf, "%.15g", value);
    set_control_text(w, QString::fromLatin1(buf));
    return;
  }
  double v;
  if (!kv_parse_double(control_text(w), &v)) {
    dx.Fail(QStringLiteral("Please enter a number."));
    return;
  }
  value = v;
}

void DDX_Text(KvDataExchange& dx, int id, float& value) {
  double d = value;
  if (!dx.save()) {
    if (dx.failed()) return;
    QWidget* w = dx.PrepareControl(id);
    char buf[64];
    // Seven digits suit a float: 0.1f shows as "0.1" instead of the digits of its double widening.
    std::snprintf(buf, sizeof buf, "%.7g", d);
    if (w) set_control_text(w, QString::fromLatin1(buf));
    return;
  }
  // The save path reuses the double exchange, which prepares the control and refuses bad text; the
  // float is narrowed only on success.
  DDX_Text(dx, id, d);
  if (!dx.failed()) value = float(d);
}

void DDV_MinMaxInt(KvDataExchange& dx, int value, int min, int max) {
  // Checks run only on save, after the DDX of the same control; bounds are inclusive, and Fail
  // focuses the control of that DDX.
  if (dx.failed() || !dx.save()) return;
  if (value < min || value > max)
    dx.Fail(QStringLiteral("Please enter an integer between %1 and %2.").arg(min).arg(max));
}

void DDV_MinMaxDouble(KvDataExchange& dx, double value, double min, double max) {
  if (dx.failed() || !dx.save()) return;
  if (value < min || value > max) {
    char a[64], b[64];
    // %g gives short bounds in the message, e.g. 0.5 and 100 as "0.5" and "100".
    std::snprintf(a, sizeof a, "%g", min);
    std::snprintf(b, sizeof b, "%g", max);
    dx.Fail(QStringLiteral("Please enter a number between %1 and %2.")
                .arg(QString::fromLatin1(a), QString::fromLatin1(b)));
  }
}

void DDV_MaxChars(KvDataExchange& dx, const QString& value, int max) {
  if (dx.failed() || !dx.save()) return;
  // The length counts QString UTF-16 units.
  if (value.size() > max)
    dx.Fail(QStringLiteral("Please enter no more than %1 characters.").arg(max));
}

void DDX_Check(KvDataExchange& dx, int id, int& value) {
  if (dx.failed()) return;
  auto* b = qobject_cast<QAbstractButton*>(dx.PrepareControl(id));
  if (!b) return;
  auto* cb = qobject_cast<QCheckBox*>(b);
  if (dx.save()) {
    // A check box reports three states; any other button reports 1 or 0.
    value = cb ? int(cb->checkState() == Qt::Checked            ? 1
                     : cb->checkState() == Qt::PartiallyChecked ? 2
                                                                : 0)
               : (b->isChecked() ? 1 : 0);
  } else if (cb) {
    // On load, 2 means indeterminate and any other non-zero value checked.
    cb->setCheckState(value == 2 ? Qt::PartiallyChecked : value ? Qt::Checked : Qt::Unchecked);
  } else {
    b->setChecked(value != 0);
  }
}

void DDX_Radio(KvDataExchange& dx, int first_id, int& value) {
  if (dx.failed()) return;
  // Prepares the first button so that a following Fail focuses it.
  dx.PrepareControl(first_id);
  const std::vector<int>* g = dx.host()->RadioGroup(first_id);
  if (!g) return;
  if (dx.save()) {
    value = -1;
    // The index of the first checked button in group order, or -1 when none is.
    for (size_t i = 0; i < g->size(); i++)
      if (auto* b = qobject_cast<QAbstractButton*>(dx.host()->GetDlgItem((*g)[i]));
          b && b->isChecked()) {
        value = int(i);
        break;
      }
    return;
  }
  // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted around each
  // change; a value of -1 or out of range clears every button.
  for (size_t i = 0; i < g->size(); i++)
    if (auto* b = qobject_cast<QAbstractButton*>(dx.host()->GetDlgItem((*g)[i]))) {
      QButtonGroup* bg = b->group();
      bool excl = bg && bg->exclusive();
      if (bg) bg->setExclusive(false);  // lets every button be cleared
      b->setChecked(int(i) == value);
      if (bg) bg->setExclusive(excl);
    }
}

void DDX_CBIndex(KvDataExchange& dx, int id, int& value) {
  if (dx.failed()) return;
  QWidget* w = dx.PrepareControl(id);
  // A KvComboBox goes through its GetCurSel and SetCurSel; any other QComboBox through
  // currentIndex; any other widget is left alone.
  if (auto* c = dynamic_cast<KvComboBox*>(w)) {
    if (dx.save())
      value = c->GetCurSel();
    else
      c->SetCurSel(value);
  } else if (auto* q = qobject_cast<QComboBox*>(w)) {
    if (dx.save())
      value = q->currentIndex();
    else
      q->setCurrentIndex(value);
  }
}

void DDX_LBIndex(KvDataExchange& dx, int id, int& value) {
  if (dx.failed()) return;
  auto* l = qobject_cast<QListWidget*>(dx.PrepareControl(id));
  if (!l) return;
  if (dx.save())
    value = l->currentItem() && l->currentItem()->isSelected() ? l->currentRow() : -1;
  else
    l->setCurrentRow(value);
}

void DDX_Slider(KvDataExchange& dx, int id, int& value) {
  if (dx.failed()) return;
  auto* s = qobject_cast<QAbstractSlider*>(dx.PrepareControl(id));
  if (!s) return;
  if (dx.save())
    value = s->value();
  else
    s->setValue(value);
}
