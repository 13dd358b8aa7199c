/*
 * Puts the program's platform services on top of Qt. The message box and file dialog go into the
 * kv_services table at install time. The colour, print, page-setup and URL functions first ask a
 * replaceable kv_qt_services table, and open Qt's own dialogs when its entry is empty. Help ids go
 * to a handler the program sets. A drag's source kind travels both in the MIME data and in a
 * global while the drag runs. Wait cursors nest with a counter.
 */
#include "qtplatform/services_qt.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QUrl>

#include <cstring>

// Turns a bar-separated filter of description and pattern pairs into Qt's form; for example,
// "Text|*.txt;*.csv|" becomes "Text (*.txt *.csv)". A trailing unpaired part is ignored.
QString kv_qt_filter(const char* filter) {
  if (!filter || !*filter) return QString();
  QStringList parts = QString::fromLatin1(filter).split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString desc = parts[i], pat = parts[i + 1];
    // A pair of empty parts ends the list, as in "A|*.a||".
    if (desc.isEmpty() && pat.isEmpty()) break;
    QString pats = pat;
    pats.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt reads the patterns from the parentheses of the description.
    if (desc.contains(QStringLiteral("(%1)").arg(pats)))
      out << desc;
    else
      out << QStringLiteral("%1 (%2)").arg(desc, pats);
  }
  return out.join(QStringLiteral(";;"));
}

namespace {

QWidget* dialog_parent() {
  // May be null when no window of the application is active.
  return QApplication::activeWindow();
}

int qt_message_box(void*, const char* text, const char* caption, unsigned style) {
  QMessageBox box(dialog_parent());
  // A null or empty caption gets a fixed title.
  box.setWindowTitle(QString::fromLatin1(caption && *caption ? caption : "Korvane"));
  box.setText(QString::fromLatin1(text ? text : ""));
  switch (style & MB_ICONMASK) {
    case MB_ICONERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONWARNING:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  struct B {
    QMessageBox::StandardButton b;
    int answer;
  };
  std::vector<B> buttons;
  // Each Qt button is paired with the answer code the caller expects; any other type shows OK
  // alone.
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
      buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_ABORTRETRYIGNORE:
      buttons = {{QMessageBox::Abort, IDABORT},
                 {QMessageBox::Retry, IDRETRY},
                 {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      buttons = {
          {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO:
      buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
      break;
    case MB_RETRYCANCEL:
      buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    default:
      buttons = {{QMessageBox::Ok, IDOK}};
      break;
  }
  QMessageBox::StandardButtons set;
  for (const B& b : buttons) set |= b.b;
  box.setStandardButtons(set);
  // The default-button field shifted down by 8 gives an index into the list; for example, the
  // second button gives 1. An index out of range leaves Qt's own default.
  size_t def = (style & MB_DEFMASK) >> 8;
  if (def < buttons.size()) box.setDefaultButton(buttons[def].b);
  int r = box.exec();
  // exec returns the standard button that was clicked.
  for (const B& b : buttons)
    if (r == b.b) return b.answer;
  // Closed with the window's close box: Cancel when there is one, else the
  // default answer.
  for (const B& b : buttons)
    if (b.answer == IDCANCEL) return IDCANCEL;
  return kv_message_box_default_answer(style);
}

int copy_out(const QByteArray& s, char* out, size_t size) {
  // The output needs room for the terminating zero, so a 5-byte name needs size 6. If it is too
  // small, nothing is written and 0 is returned.
  if (size == 0 || size_t(s.size()) + 1 > size) return 0;
  std::memcpy(out, s.constData(), size_t(s.size()));
  out[s.size()] = 0;
  return 1;
}

int qt_file_dialog(void*, const kv_file_dialog_request* req, char* out, size_t size) {
  QFileDialog dlg(dialog_parent());
  dlg.setAcceptMode(req->save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (req->title) dlg.setWindowTitle(QString::fromLatin1(req->title));
  // Paths are read in the local 8-bit encoding, while the title, extension and filter are Latin-1.
  if (req->initial_dir) dlg.setDirectory(QString::fromLocal8Bit(req->initial_dir));
  if (req->initial_name) dlg.selectFile(QString::fromLocal8Bit(req->initial_name));
  if (req->default_ext) {
    QString ext = QString::fromLatin1(req->default_ext);
    // A leading dot is dropped; for example, ".csv" gives "csv".
    if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
    dlg.setDefaultSuffix(ext);
  }
  QString filter = kv_qt_filter(req->filter);
  if (!filter.isEmpty()) dlg.setNameFilter(filter);
  // The file mode matters only when opening, where multiselect allows several existing files.
  if (!req->save)
    dlg.setFileMode((req->flags & KV_FD_MULTISELECT) ? QFileDialog::ExistingFiles
                                                     : QFileDialog::ExistingFile);
  if (dlg.exec() != QDialog::Accepted) return 0;
  QStringList files = dlg.selectedFiles();
  if (files.isEmpty()) return 0;
  if (files.size() == 1)
    return copy_out(QFile::encodeName(QDir::toNativeSeparators(files[0])), out, size);
  // Several files give the directory, then each file name, each followed by a zero, and one more
  // zero at the end.
  QByteArray multi = QFile::encodeName(QFileInfo(files[0]).absolutePath());
  multi.append('\0');
  for (const QString& f : files) {
    multi.append(QFile::encodeName(QFileInfo(f).fileName()));
    multi.append('\0');
  }
  // The whole block plus its final zero must fit, or 0 is returned.
  if (size_t(multi.size()) + 1 > size) return 0;
  std::memcpy(out, multi.constData(), size_t(multi.size()));
  out[multi.size()] = 0;
  return 1;
}

// Created on first use, so it exists before any install or lookup.
kv_qt_services& table() {
  static kv_qt_services t;
  return t;
}

std::function<void(unsigned)>& help_handler() {
  static std::function<void(unsigned)> f;
  return f;
}

// Holds the source kind of a drag started in this process while that drag runs, and 0 otherwise.
int g_drag_kind = 0;
// Counts nested wait-cursor requests.
int g_wait_depth = 0;

}  // namespace

void kv_install_qt_services() {
  // Zero-initialized, so entries not set here stay null.
  kv_services s{};
  s.message_box = &qt_message_box;
  s.file_dialog = &qt_file_dialog;
  kv_services_install(&s);
}

// Returns the previous table so the caller can put it back.
kv_qt_services kv_qt_services_install(const kv_qt_services& s) {
  kv_qt_services old = table();
  table() = s;
  return old;
}

int kv_choose_color(QWidget* parent, COLORREF* color, COLORREF custom[16]) {
  if (table().choose_color) return table().choose_color(parent, color, custom);
  // Copies the caller's custom colours into Qt's shared list, and back again only after the dialog
  // is accepted. Cancel returns 0 and leaves color and custom as they were.
  for (int i = 0; i < 16 && i < QColorDialog::customCount(); i++)
    QColorDialog::setCustomColor(i, kv_qcolor(custom[i]));
  QColorDialog dlg(kv_qcolor(*color), parent);
  if (dlg.exec() != QDialog::Accepted) return 0;
  *color = kv_colorref(dlg.selectedColor());
  for (int i = 0; i < 16 && i < QColorDialog::customCount(); i++)
    custom[i] = kv_colorref(QColorDialog::customColor(i));
  return 1;
}

int kv_print_dialog(QWidget* parent, QPrinter* printer) {
  if (table().print_dialog) return table().print_dialog(parent, printer);
  QPrintDialog dlg(printer, parent);
  return dlg.exec() == QDialog::Accepted ? 1 : 0;
}

int kv_page_setup_dialog(QWidget* parent, QPrinter* printer) {
  if (table().page_setup) return table().page_setup(parent, printer);
  QPageSetupDialog dlg(printer, parent);
  return dlg.exec() == QDialog::Accepted ? 1 : 0;
}

int kv_open_url(const QString& url) {
  if (table().open_url) return table().open_url(url);
  return QDesktopServices::openUrl(QUrl(url)) ? 1 : 0;
}

int kv_open_help_file(const QString& path) {
  // Turns the local path into a file URL and opens it like any other URL.
  return kv_open_url(QUrl::fromLocalFile(path).toString());
}

void kv_set_help_handler(std::function<void(unsigned help_id)> fn) {
  help_handler() = std::move(fn);
}

void kv_win_help(unsigned help_id) {
  // With no handler set, a help request does nothing.
  if (help_handler()) help_handler()(help_id);
}

namespace {
const char kDragKindFormat[] = "application/x-korvane-drag-kind";
}  // namespace

QMimeData* kv_text_drag_data(const QString& text, int source_kind) {
  auto* mime = new QMimeData;
  mime->setText(text);
  // The kind is stored as decimal text under a private MIME format.
  mime->setData(QString::fromLatin1(kDragKindFormat), QByteArray::number(source_kind));
  return mime;
}

int kv_dropped_source_kind(const QMimeData* data) {
  // The kind carried in the data comes first; without it, the global gives the kind only while
  // this process's own drag runs.
  if (data && data->hasFormat(QString::fromLatin1(kDragKindFormat)))
    return data->data(QString::fromLatin1(kDragKindFormat)).toInt();
  return g_drag_kind;
}

int kv_start_text_drag(QWidget* source, const QString& text, int source_kind) {
  auto* drag = new QDrag(source);
  drag->setMimeData(kv_text_drag_data(text, source_kind));
  g_drag_kind = source_kind;
  // exec blocks until the drop ends, so the global is set for exactly that time; Copy is the
  // default action.
  Qt::DropAction a = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
  g_drag_kind = 0;
  return int(a);
}

int kv_drag_source_kind() {
  return g_drag_kind;
}

void kv_begin_wait_cursor() {
  // Only the first request sets the cursor; nested ones just count.
  if (g_wait_depth++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
}

void kv_end_wait_cursor() {
  // Restores the cursor when the count returns to 0; an end without a matching begin is ignored.
  if (g_wait_depth > 0 && --g_wait_depth == 0) QApplication::restoreOverrideCursor();
}
