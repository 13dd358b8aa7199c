// The Status Messages window and the ReadMe dialog.
#include "shell/statusmsg.h"

#include "platform/files.h"
#include "settings/datadirs.h"
#include "settings/settings.h"
#include "data/textutil.h"
#include "appstate/settingsio.h"
#include "qtplatform/controls.h"
#include "shell/app.h"

#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

// Ties each Show check box to its bit in g_pref_flags.
struct check_bit {
  int id;
  unsigned bit;
};
const check_bit kChecks[] = {
    {IDC_SHOW_WARNINGS, SHOW_WARNINGS_BIT},
    {IDC_SHOW_INFO, SHOW_INFO_BIT},
    {IDC_SHOW_ALERTS, SHOW_ALERTS_BIT},
};

// With autoDefault off, Enter in the dialog does not press these buttons.
QPushButton* button(const QString& text, const char* icon) {
  auto* b = new QPushButton(QIcon::fromTheme(QString::fromLatin1(icon)), text);
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// ---- Status Messages -----------------------------------------------------------

CStatusMsgList::CStatusMsgList(QWidget* parent) : QAbstractScrollArea(parent) {
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  // The vertical value is the top row's index (GetTopIndex), so one step scrolls one row.
  verticalScrollBar()->setSingleStep(1);
  // The horizontal value is in pixels; one step is four average characters.
  horizontalScrollBar()->setSingleStep(fontMetrics().averageCharWidth() * 4);
  update_ranges();
}

int CStatusMsgList::row_height() const {
  // The same height is used by VisibleRows, update_ranges and paintEvent, so scrolling and drawing
  // agree.
  return fontMetrics().height() + 2;
}

int CStatusMsgList::VisibleRows() const {
  // At least 1, so a viewport too small for a row still gets a page step.
  return std::max(1, viewport()->height() / row_height());
}

void CStatusMsgList::AddString(const QString& text) {
  m_lines.push_back(text);
  // The widest line is a running maximum; it shrinks only in ResetContent or on a font change.
  m_widest = std::max(m_widest, fontMetrics().horizontalAdvance(text));
  update_ranges();
  viewport()->update();
}

QString CStatusMsgList::GetText(int index) const {
  return index >= 0 && index < GetCount() ? m_lines[size_t(index)] : QString();
}

void CStatusMsgList::ResetContent() {
  m_lines.clear();
  // Releases the storage of a long history, not just its lines.
  m_lines.shrink_to_fit();
  m_widest = 0;
  update_ranges();
  viewport()->update();
}

int CStatusMsgList::GetTopIndex() const {
  return verticalScrollBar()->value();
}

void CStatusMsgList::SetTopIndex(int index) {
  verticalScrollBar()->setValue(index);
}

void CStatusMsgList::update_ranges() {
  int rows = VisibleRows();
  verticalScrollBar()->setPageStep(rows);
  // Example: 100 lines with 10 visible rows give top indexes 0 to 90, so the last line ends at the
  // bottom.
  verticalScrollBar()->setRange(0, std::max(0, GetCount() - rows));
  int margin = 2 * fontMetrics().averageCharWidth();
  horizontalScrollBar()->setPageStep(viewport()->width());
  // Pixels of the widest line plus a two-character margin beyond the viewport; 0 when all lines
  // fit.
  horizontalScrollBar()->setRange(0, std::max(0, m_widest + margin - viewport()->width()));
}

void CStatusMsgList::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  update_ranges();
}

void CStatusMsgList::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  if (e->type() == QEvent::FontChange) {
    // Widths depend on the font, so every line is measured again.
    m_widest = 0;
    for (const QString& line : m_lines)
      m_widest = std::max(m_widest, fontMetrics().horizontalAdvance(line));
    update_ranges();
  }
}

void CStatusMsgList::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  // Text begins one average character in, moved left by the horizontal scroll.
  const int h = row_height(), x = fontMetrics().averageCharWidth() - horizontalScrollBar()->value();
  // One extra row is drawn so a partly visible bottom row is painted; min keeps it within the
  // lines.
  const int first = GetTopIndex(), last = std::min(GetCount(), first + VisibleRows() + 1);
  p.setPen(palette().color(QPalette::Text));
  for (int i = first; i < last; i++) {
    QRect row(0, (i - first) * h, viewport()->width(), h);
    // Striping follows the line's own index, so a line keeps its background while scrolling.
    if (i % 2) p.fillRect(row, palette().color(QPalette::AlternateBase));
    p.drawText(row.adjusted(x, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
               m_lines[size_t(i)]);
  }
}

CStatusMsgDlg::CStatusMsgDlg(QWidget* parent) : KvDialog(IDD_STATUS_MSG, parent) {
  setWindowTitle(QStringLiteral("Status Messages"));
  // The ids given to AddControl are the ones Item and MapCommand use below.
  m_list = AddControl(IDC_STATUS_LIST, new CStatusMsgList);

  auto* show = new QGroupBox(QStringLiteral("Show"));
  auto* checks = new QHBoxLayout(show);
  // The checks admit further lines; the program's own messages and errors
  // are always listed.  Say so where the user looks.
  auto* warnings = AddControl(IDC_SHOW_WARNINGS, new QCheckBox(QStringLiteral("&Warnings")));
  warnings->setToolTip(QStringLiteral("Also list problems with quotes, data and the broker "
                                      "connection; new lines then begin with their time"));
  auto* info = AddControl(IDC_SHOW_INFO, new QCheckBox(QStringLiteral("&Info")));
  info->setToolTip(QStringLiteral("Also list details of quote collection and the broker "
                                  "connection; new lines then begin with their time"));
  auto* alerts = AddControl(IDC_SHOW_ALERTS, new QCheckBox(QStringLiteral("&Alerts")));
  alerts->setToolTip(QStringLiteral("Also list each price alert that fires, with its time"));
  checks->addWidget(warnings);
  checks->addWidget(info);
  checks->addWidget(alerts);
  checks->addStretch(1);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(show, 1);
  auto* right = new QVBoxLayout;
  right->addStretch(1);
  auto* row = new QHBoxLayout;
  row->addWidget(AddControl(IDC_STATUS_CLEAR, button(QStringLiteral("C&lear"), "edit-clear")));
  row->addWidget(AddControl(IDC_STATUS_CLOSE, button(QStringLiteral("&Close"), "window-close")));
  row->addWidget(AddControl(IDHELP_BUTTON, button(QStringLiteral("&Help"), "help-browser")));
  right->addLayout(row);
  buttons->addLayout(right);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_list, 1);
  layout->addLayout(buttons);
  resize(640, 300);

  // Clear empties the list only; the show flags stay.
  MapCommand(IDC_STATUS_CLEAR, [this] { m_list->ResetContent(); });
  MapCommand(IDC_STATUS_CLOSE, [this] { toggle_window(); });
  for (const check_bit& c : kChecks) {
    int id = c.id;
    // A click stores its own bit at once, so the flags change without OK.
    connect(Item<QCheckBox>(id), &QCheckBox::clicked, this, [this, id] { store_check(id); });
  }
}

bool CStatusMsgDlg::OnInitDialog() {
  // The checks are read from the flags here and again on each show, so changes made while the
  // window was hidden appear.
  checks_from_flags();
  return true;
}

void CStatusMsgDlg::AddLine(const QString& text) {
  m_list->AddString(text);
  // From the sixth line on, the newest five lines are in view.
  int count = m_list->GetCount();
  if (count > 5) m_list->SetTopIndex(count - 5);
}

void CStatusMsgDlg::showEvent(QShowEvent* e) {
  KvDialog::showEvent(e);
  checks_from_flags();
}

void CStatusMsgDlg::checks_from_flags() {
  for (const check_bit& c : kChecks) Item<QCheckBox>(c.id)->setChecked((g_pref_flags >> c.bit) & 1);
}

void CStatusMsgDlg::store_check(int id) {
  for (const check_bit& c : kChecks) {
    if (c.id != id) continue;
    if (Item<QCheckBox>(id)->isChecked())
      g_pref_flags |= 1u << c.bit;
    else
      g_pref_flags &= ~(1u << c.bit);
  }
}

void CStatusMsgDlg::OnOK() {
  // OK stores all three checks, then closes the same way as Close.
  for (const check_bit& c : kChecks) store_check(c.id);
  toggle_window();
}

// Escape and the close box act as Close, so the application's flag of the
// window follows.
void CStatusMsgDlg::OnCancel() {
  toggle_window();
}

void CStatusMsgDlg::toggle_window() {
  // Going through the application keeps its flag of the window in step; without an application the
  // window just hides.
  if (theApp)
    theApp->OnViewStatusMsg();
  else
    hide();
}

// ---- ReadMe --------------------------------------------------------------------

CReadMeDlg::CReadMeDlg(const QString& file, QWidget* parent)
    : KvDialog(IDD_README, parent), m_file(file) {
  setWindowTitle(QStringLiteral("ReadMe"));
  m_list = AddControl(IDC_README_LIST, new KvListBox(true));
  m_list->setUniformItemSizes(true);
  m_list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  auto* ok = AddControl(
      IDOK, new QPushButton(QIcon::fromTheme(QStringLiteral("dialog-ok")), QStringLiteral("OK")));
  ok->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_list, 1);
  layout->addLayout(row);
  resize(680, 480);
}

bool CReadMeDlg::OnInitDialog() {
  // Emptied first, so opening again does not add the file a second time.
  m_list->ResetContent();
  char path[KV_MAX_PATH];
  QByteArray name = m_file.toUtf8();
  // The name is looked for in the HELP folder; when that path cannot be made, the name is used as
  // the path.
  if (!data_folder_path(path, sizeof path, KV_DIR_HELP, name.constData()))
    snprintf(path, sizeof path, "%s", name.constData());
  kv_file_error err{};
  FILE* f = fopen(path, "rb");
  if (!f) {
    // The open error is recorded and the list stays empty.
    kv_file_error_set(&err, errno, path);
  } else {
    // Lines as read, without their line ends; a read error keeps what came.
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    if (ferror(f)) kv_file_error_set(&err, errno, path);
    fclose(f);
    for (const std::string& line : split_text_lines(text.data(), text.size()))
      m_list->AddString(QString::fromUtf8(line.data(), int(line.size())));
  }
  // Errors go to the status messages; the dialog still opens with whatever lines were read.
  if (err.cause) {
    char text[KV_MAX_PATH + 120];
    kv_format_file_error(text, sizeof text, &err);
    AddAppStatusMsg(0, text);
  }
  // All lines are selected; an empty list selects nothing.
  if (m_list->GetCount()) m_list->SelItemRange(true, 0, m_list->GetCount() - 1);
  return true;
}
