// The Edit Stock Prices dialog.
#include "chartwin/editpricesdlg.h"

#include "platform/clock.h"
#include "platform/locks.h"
#include "platform/services.h"
#include "settings/settings.h"
#include "data/barlink.h"
#include "data/chart_flags.h"
#include "data/dates.h"
#include "data/pricefmt.h"
#include "data/priceparse.h"
#include "studies/study.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// These blank bars are appended to m_work after the real ones. They are never listed, because rows
// are built only for indexes below m_count.
constexpr int kSpareBars = 10;
// Column 0 of every row holds, under Qt::UserRole, the index of its bar in m_work. Each lookup
// from a row to its bar goes through this value, so rows keep their bars when other rows are
// deleted.
enum { COL_DATE = 0 };

// This text is shown for a missing value. read_price and read_count take it back, in any letter
// case, as READ_NONE, which leaves the field untouched.
const QString kNotAvailable = QStringLiteral("n/a");

// The value bits come with imported bars; bars built from quotes carry
// none, and their prices are all there. A price is missing only when its
// bit is clear and nothing was stored for it.
bool has_price(const chart_bar& b, uint32_t bit, float v) {
  // For example, a bar with BAR_HAS_OPEN clear and open 12.5 counts as having an open, while the
  // same bar with open 0 shows "n/a".
  return (b.flags & bit) || v != 0;
}

QString price_text(const chart_bar& b, uint32_t bit, float v) {
  char buf[64];
  return has_price(b, bit, v) ? QString::fromLatin1(format_price(v, buf, 2, 0)) : kNotAvailable;
}

// Counts depend only on their bit. A stored 0 with the bit set shows as a number, and a non-zero
// count without the bit shows "n/a". Passing a bit of 0 always yields "n/a".
QString count_text(const chart_bar& b, uint32_t bit, int v) {
  char buf[64];
  return (b.flags & bit) ? QString::fromLatin1(format_volume(buf, v, 1)) : kNotAvailable;
}

// One typed value: "n/a" (none), or a number the price reader takes
// (decimal, "12 3/8", "3/8", "101'16"). Anything else is refused.
enum read_result { READ_NONE, READ_VALUE, READ_BAD };

// The pattern only checks the shape of the text; parse_price_text supplies the value, and a
// non-finite result is refused. Only the plain decimal form may carry a minus sign, so "-1.5" is
// read but "-3/8" is READ_BAD. *value is written only once the shape matches.
read_result read_price(const QString& typed, double* value) {
  static const QRegularExpression kForms(QStringLiteral(
      "^-?(\\d+(\\.\\d*)?|\\.\\d+)$|^\\d+ +\\d+/\\d+$|^\\d+/\\d+$|^\\d+'\\d+(\\.\\d+)?$"));
  QString t = typed.trimmed();
  if (t.compare(kNotAvailable, Qt::CaseInsensitive) == 0) return READ_NONE;
  if (!kForms.match(t).hasMatch()) return READ_BAD;
  QByteArray bytes = t.toLatin1();
  *value = parse_price_text(bytes.constData());
  return std::isfinite(*value) ? READ_VALUE : READ_BAD;
}

// Accepts digits either without commas or with correctly grouped commas. "1,234,567" and "1234567"
// both give 1234567, while "12,34" and "1,2345" are READ_BAD. Values above 2147483647, or too long
// for toLongLong, are refused rather than wrapped.
read_result read_count(const QString& typed, int* value) {
  static const QRegularExpression kForms(QStringLiteral("^\\d{1,3}(,\\d{3})*$|^\\d+$"));
  QString t = typed.trimmed();
  if (t.compare(kNotAvailable, Qt::CaseInsensitive) == 0) return READ_NONE;
  if (!kForms.match(t).hasMatch()) return READ_BAD;
  QString digits = t;
  digits.remove(QChar(','));
  bool ok = false;
  long long v = digits.toLongLong(&ok);
  if (!ok || v > 0x7FFFFFFF) return READ_BAD;
  *value = (int)v;
  return READ_VALUE;
}

}  // namespace

// The constructor only builds the controls; the bars are read in OnInitDialog. Each control is
// registered with AddControl under its id, and the rest of the dialog reaches it by that id.
CEditPricesDlg::CEditPricesDlg(chart_rec* chart, QWidget* parent)
    : KvDialog(IDD_EDIT_PRICES, parent), m_chart(chart) {
  setWindowTitle(QStringLiteral("Edit Stock Prices"));
  auto* top = new QVBoxLayout(this);
  // Extended selection lets Delete act on several rows at once, while Modify needs exactly one
  // row.
  m_list = AddControl(IDC_PRICES_LIST, new QTreeWidget(this));
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setMinimumSize(560, 260);
  top->addWidget(m_list);
  auto* fields = new QGridLayout;
  auto edit = [this](int id) { return AddControl(id, new QLineEdit(this)); };
  fields->addWidget(new QLabel(QStringLiteral("Date"), this), 0, 0);
  fields->addWidget(edit(IDC_PRICES_DATE), 1, 0);
  fields->addWidget(AddControl(IDC_PRICES_TIME_LABEL, new QLabel(QStringLiteral("Time"), this)), 0,
                    1);
  fields->addWidget(edit(IDC_PRICES_TIME), 1, 1);
  const struct {
    int id;
    const char* label;
  } values[] = {{IDC_PRICES_OPEN, "Open"},     {IDC_PRICES_HIGH, "High"},
                {IDC_PRICES_LOW, "Low"},       {IDC_PRICES_CLOSE, "Close"},
                {IDC_PRICES_VOLUME, "Volume"}, {IDC_PRICES_OI, "Open Interest"}};
  // Value labels fill grid columns 2 onward in row 0, with their edits below them in row 1, in the
  // order of the values table.
  int col = 2;
  for (const auto& v : values) {
    fields->addWidget(new QLabel(QString::fromLatin1(v.label), this), 0, col);
    fields->addWidget(edit(v.id), 1, col++);
  }
  top->addLayout(fields);
  auto* buttons = new QDialogButtonBox(this);
  auto button = [this, buttons](int id, const char* text, QDialogButtonBox::ButtonRole role) {
    auto* b = AddControl(id, new QPushButton(QString::fromLatin1(text), this));
    buttons->addButton(b, role);
    return b;
  };
  connect(button(IDC_PRICES_ADD, "Add", QDialogButtonBox::ActionRole), &QPushButton::clicked, this,
          [] {});
  connect(button(IDC_PRICES_MODIFY, "Modify", QDialogButtonBox::ActionRole), &QPushButton::clicked,
          this, [this] { on_modify(); });
  connect(button(IDC_PRICES_DELETE, "Delete ", QDialogButtonBox::ActionRole), &QPushButton::clicked,
          this, [this] { on_delete(); });
  button(IDOK, "OK", QDialogButtonBox::AcceptRole)->setDefault(true);
  button(IDCANCEL, "Cancel", QDialogButtonBox::RejectRole);
  button(IDHELP_BUTTON, "&Help", QDialogButtonBox::HelpRole);
  top->addWidget(buttons);
  // Selection changes drive which buttons are enabled and what the edit fields hold.
  connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { on_selection(); });
}

// The editing flag is cleared only if this dialog set it, so a flag that was already set when the
// dialog opened stays set.
CEditPricesDlg::~CEditPricesDlg() {
  if (m_chart && m_editing_set) {
    kv_lock guard(g_chart_lock);
    m_chart->header.flags &= ~CHART_EDITING;
  }
}

// Time units below TU_DAILY add a Time column, which moves every value column one place to the
// right.
bool CEditPricesDlg::intraday() const {
  return m_chart && m_chart->header.time_unit < TU_DAILY;
}

// A null chart leaves the list empty. Under the lock the bars are copied once into m_work, and
// from then on edits touch only this copy until OnOK.
bool CEditPricesDlg::OnInitDialog() {
  if (!m_chart) return true;
  {
    kv_lock guard(g_chart_lock);
    if (!(m_chart->header.flags & CHART_EDITING)) {
      m_chart->header.flags |= CHART_EDITING;
      m_editing_set = true;
    }
    // A negative bar count is taken as 0, which gives an empty list. The copy holds m_count chart
    // bars followed by kSpareBars zeroed bars.
    m_count = std::max(m_chart->header.bar_count, 0);
    m_work.assign(m_chart->bars, m_chart->bars + m_count);
    m_work.resize(m_count + kSpareBars, chart_bar{});
  }
  setWindowTitle(QStringLiteral("Edit Prices for %1 [%2 pts]")
                     .arg(QString::fromLatin1(m_chart->header.symbol))
                     .arg(m_count));
  QStringList heads;
  std::vector<int> widths;
  if (intraday()) {
    heads = {QStringLiteral("Date"),   QStringLiteral("Time"),    QStringLiteral("Open"),
             QStringLiteral("High"),   QStringLiteral("Low"),     QStringLiteral("Close"),
             QStringLiteral("Volume"), QStringLiteral("Open Int")};
    widths = {75, 50, 60, 60, 60, 60, 70, 65};
  } else {
    heads = {QStringLiteral("Date"),    QStringLiteral("Open"),  QStringLiteral("High"),
             QStringLiteral("Low"),     QStringLiteral("Close"), QStringLiteral("Volume"),
             QStringLiteral("Open Int")};
    widths = {75, 60, 60, 60, 60, 70, 65};
  }
  m_list->setColumnCount((int)heads.size());
  m_list->setHeaderLabels(heads);
  // Prices and counts stand right-aligned under right-aligned headings,
  // and the last column keeps its width, so that each value ("n/a" too)
  // sits under its own heading.
  m_list->header()->setStretchLastSection(false);
  // The first value column is 1 on daily charts and 2 on intraday charts, where column 1 holds the
  // time.
  for (int c = intraday() ? 2 : 1; c < (int)heads.size(); c++)
    m_list->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  // Each column gets its table width plus 10 pixels. For example, Date becomes 85 and Volume 80.
  for (int c = 0; c < (int)widths.size(); c++) m_list->setColumnWidth(c, widths[c] + 10);
  // Items are appended from the highest index down, so bar m_count-1 becomes row 0 and bar 0 the
  // last row. fill_row receives the item's actual row, which here is m_count-1-i.
  for (int i = m_count - 1; i >= 0; i--) {
    auto* item = new QTreeWidgetItem(m_list);
    item->setData(COL_DATE, Qt::UserRole, i);
    fill_row(m_list->indexOfTopLevelItem(item), i);
  }
  // The buttons start disabled because nothing is selected yet.
  EnableDlgItem(IDC_PRICES_DELETE, false);
  EnableDlgItem(IDC_PRICES_MODIFY, false);
  EnableDlgItem(IDC_PRICES_ADD, false);
  // On daily charts the Time field and its label stay visible but disabled, and on_selection keeps
  // the field blank.
  if (!intraday()) {
    EnableDlgItem(IDC_PRICES_TIME, false);
    EnableDlgItem(IDC_PRICES_TIME_LABEL, false);
  }
  return true;
}

// Builds a row's text from m_work rather than from the chart, so the row shows edits that are not
// yet applied. A row number that has no item is ignored.
void CEditPricesDlg::fill_row(int row, int index) {
  QTreeWidgetItem* item = m_list->topLevelItem(row);
  if (!item) return;
  const chart_bar& b = m_work[index];
  char buf[64];
  QStringList t;
  t << QString::fromLatin1(format_date(seconds_to_date(b.time), buf, g_date_style));
  if (intraday()) {
    // Seconds since midnight are split into hours and minutes, and leftover seconds are dropped.
    // For example, 34200 gives 34200/3600 = 9 and 570 % 60 = 30, shown as "09:30".
    int secs = kv_time_of_day(b.time);
    t << QString::asprintf("%02d:%02d", secs / 3600, secs / 60 % 60);
  }
  // When BAR_EXTRA_VWAP is set, the open-interest column is given bit 0, so it shows "n/a"
  // whatever extra holds.
  t << price_text(b, BAR_HAS_OPEN, b.open) << price_text(b, BAR_HAS_HIGH, b.high)
    << price_text(b, BAR_HAS_LOW, b.low) << price_text(b, BAR_HAS_CLOSE, b.close)
    << count_text(b, BAR_VOLUME_VALID, b.volume)
    << count_text(b, (b.flags & BAR_EXTRA_VWAP) ? 0u : (uint32_t)BAR_OPEN_INTEREST, b.extra);
  for (int c = 0; c < t.size(); c++) {
    item->setText(c, t[c]);
    // Only value cells are right-aligned, which matches the headings set in OnInitDialog.
    if (c >= (intraday() ? 2 : 1)) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  }
}

// Scans the rows, comparing the bar index stored in each. A bar whose row was deleted gives -1.
int CEditPricesDlg::RowOfBar(int index) const {
  for (int r = 0; r < m_list->topLevelItemCount(); r++)
    if (m_list->topLevelItem(r)->data(COL_DATE, Qt::UserRole).toInt() == index) return r;
  return -1;
}

void CEditPricesDlg::on_selection() {
  QList<QTreeWidgetItem*> sel = m_list->selectedItems();
  // Delete works on any non-empty selection; Modify works only on a single row.
  EnableDlgItem(IDC_PRICES_DELETE, !sel.isEmpty());
  EnableDlgItem(IDC_PRICES_MODIFY, sel.size() == 1);
  const int edits[] = {IDC_PRICES_DATE, IDC_PRICES_TIME,  IDC_PRICES_OPEN,   IDC_PRICES_HIGH,
                       IDC_PRICES_LOW,  IDC_PRICES_CLOSE, IDC_PRICES_VOLUME, IDC_PRICES_OI};
  // When no row or several rows are selected, every edit field is blanked.
  if (sel.size() != 1) {
    for (int id : edits) SetDlgItemText(id, QString());
    return;
  }
  // The fields receive the row's displayed text, so prices arrive rounded as the list shows them.
  // on_modify relies on this to tell an untouched price from a typed one.
  QTreeWidgetItem* item = sel.front();
  int c = 0;
  SetDlgItemText(IDC_PRICES_DATE, item->text(c++));
  // The column counter skips the Time column only on intraday charts, so the six value fields line
  // up with their columns either way.
  SetDlgItemText(IDC_PRICES_TIME, intraday() ? item->text(c++) : QString());
  for (int id : {IDC_PRICES_OPEN, IDC_PRICES_HIGH, IDC_PRICES_LOW, IDC_PRICES_CLOSE,
                 IDC_PRICES_VOLUME, IDC_PRICES_OI})
    SetDlgItemText(id, item->text(c++));
}

// Changes only m_work. The date and time fields are not read, so Modify cannot change a bar's
// time.
void CEditPricesDlg::on_modify() {
  QList<QTreeWidgetItem*> sel = m_list->selectedItems();
  if (sel.size() != 1) return;
  int index = sel.front()->data(COL_DATE, Qt::UserRole).toInt();
  // The stored index must name a real bar, never one of the spare bars.
  if (index < 0 || index >= m_count) return;
  // Every entry is read before anything changes: one bad entry refuses
  // the whole Modify.
  double open = 0, high = 0, low = 0, close = 0;
  int volume = 0, oi = 0;
  read_result r_open, r_high, r_low, r_close, r_vol, r_oi;
  struct check {
    int id;
    read_result* r;
  } checks[] = {{IDC_PRICES_OPEN, &r_open},   {IDC_PRICES_HIGH, &r_high},  {IDC_PRICES_LOW, &r_low},
                {IDC_PRICES_CLOSE, &r_close}, {IDC_PRICES_VOLUME, &r_vol}, {IDC_PRICES_OI, &r_oi}};
  // A READ_NONE result leaves its variable at 0, and below it leaves the bar's field as it was.
  // Typing "n/a" therefore never clears a value.
  r_open = read_price(GetDlgItemText(IDC_PRICES_OPEN), &open);
  r_high = read_price(GetDlgItemText(IDC_PRICES_HIGH), &high);
  r_low = read_price(GetDlgItemText(IDC_PRICES_LOW), &low);
  r_close = read_price(GetDlgItemText(IDC_PRICES_CLOSE), &close);
  r_vol = read_count(GetDlgItemText(IDC_PRICES_VOLUME), &volume);
  r_oi = read_count(GetDlgItemText(IDC_PRICES_OI), &oi);
  // The checks run in table order, so when several fields are bad the first of open, high, low,
  // close, volume and open interest is reported and focused, and the bar stays unchanged.
  for (const check& c : checks)
    if (*c.r == READ_BAD) {
      kv_message_box(c.id == IDC_PRICES_VOLUME || c.id == IDC_PRICES_OI ? "Please enter an integer."
                                                                        : "Please enter a number.",
                     "Korvane", MB_OK | MB_ICONEXCLAMATION);
      if (QWidget* w = GetDlgItem(c.id)) w->setFocus();
      return;
    }
  chart_bar& b = m_work[index];
  // A price left as shown keeps its stored value: the list shows prices
  // rounded, and a Modify of one field must not round the others.
  auto as_shown = [&](int id, read_result r, uint32_t bit, float stored, double* v) {
    // The trimmed typed text is compared with what price_text shows for the stored value. On a
    // match, the stored float replaces the parsed number.
    if (r == READ_VALUE && GetDlgItemText(id).trimmed() == price_text(b, bit, stored)) *v = stored;
  };
  as_shown(IDC_PRICES_OPEN, r_open, BAR_HAS_OPEN, b.open, &open);
  as_shown(IDC_PRICES_HIGH, r_high, BAR_HAS_HIGH, b.high, &high);
  as_shown(IDC_PRICES_LOW, r_low, BAR_HAS_LOW, b.low, &low);
  as_shown(IDC_PRICES_CLOSE, r_close, BAR_HAS_CLOSE, b.close, &close);
  // The store is skipped when the bar already has this price and it equals the typed value as a
  // float, so re-entering a shown value does not mark the bar changed.
  auto store = [&b](float* field, uint32_t bit, double v) {
    if (has_price(b, bit, *field) && *field == (float)v) return;
    *field = (float)v;
    b.flags |= bit | BAR_CHANGED;
  };
  // Open and close are stored before high and low, so the clamps below measure against the new
  // body.
  if (r_open == READ_VALUE) store(&b.open, BAR_HAS_OPEN, open);
  if (r_close == READ_VALUE) store(&b.close, BAR_HAS_CLOSE, close);
  bool have_o = has_price(b, BAR_HAS_OPEN, b.open), have_c = has_price(b, BAR_HAS_CLOSE, b.close);
  // The body's top and bottom come from open and close when both are present, otherwise from
  // whichever is present. For example, open 10 and close 12 give top 12 and bottom 10. With
  // neither present, ends is false and no clamp applies.
  float top = have_o && have_c ? std::max(b.open, b.close) : have_o ? b.open : b.close;
  float bottom = have_o && have_c ? std::min(b.open, b.close) : have_o ? b.open : b.close;
  bool ends = have_o || have_c;
  if (r_high == READ_VALUE) {
    // A high below the body becomes the body's top.
    if (ends && high < top) high = top;
    // With a body of 10..12, a typed high of 11 becomes 12. The high is rewritten when it differs
    // from the stored high, was missing, or the stored high lies below the new top.
    if (high != b.high || !has_price(b, BAR_HAS_HIGH, b.high) || (ends && b.high < top))
      b.high = (float)high, b.flags |= BAR_HAS_HIGH | BAR_CHANGED;
  }
  if (r_low == READ_VALUE) {
    // This mirrors the high: with a body of 10..12, a typed low of 11 becomes 10.
    if (ends && low > bottom) low = bottom;
    if (low != b.low || !has_price(b, BAR_HAS_LOW, b.low) || (ends && b.low > bottom))
      b.low = (float)low, b.flags |= BAR_HAS_LOW | BAR_CHANGED;
  }
  // Setting the valid bit makes a typed 0 count as a real volume rather than a missing one.
  if (r_vol == READ_VALUE && (volume != b.volume || !(b.flags & BAR_VOLUME_VALID)))
    b.volume = volume, b.flags |= BAR_VOLUME_VALID | BAR_CHANGED;
  // When BAR_EXTRA_VWAP is set, extra is left untouched and the typed open interest is dropped.
  if (r_oi == READ_VALUE && !(b.flags & BAR_EXTRA_VWAP) && (oi != b.extra || !(b.flags & BAR_OPEN_INTEREST)))
    b.extra = oi, b.flags |= BAR_OPEN_INTEREST | BAR_CHANGED;
  // Only the modified row is redrawn, using its current position in the list.
  fill_row(m_list->indexOfTopLevelItem(sel.front()), index);
  // The fields show what the row now holds (a high or low the open or
  // close moved).
  on_selection();
}

void CEditPricesDlg::on_delete() {
  QList<QTreeWidgetItem*> sel = m_list->selectedItems();
  for (QTreeWidgetItem* item : sel) {
    int index = item->data(COL_DATE, Qt::UserRole).toInt();
    // The working bar is only marked here; chart bars are removed in OnOK, so Cancel discards
    // deletions. Deleting the item takes its row out of the list.
    if (index >= 0 && index < m_count) m_work[index].flags |= BAR_DELETED;
    delete item;
  }
  // Brings the buttons and fields in line with whatever selection remains.
  on_selection();
}

// A null chart has nothing to apply, so the dialog simply closes.
void CEditPricesDlg::OnOK() {
  if (!m_chart) {
    EndDialog(IDOK);
    return;
  }
  // write is 0 when nothing changed, 1 when the file was written, and -1 when write_chart_file
  // returned non-zero.
  int write = 0;
  {
    kv_lock guard(g_chart_lock);
    bool changed = false;
    // Last to first, so that a removed bar leaves the indexes below it.
    for (int i = std::min(m_count, m_chart->header.bar_count) - 1; i >= 0; i--) {
      // The loop runs up to the smaller of the copied count and the chart's current count, so only
      // indexes that exist in both are applied.
      chart_bar& b = m_work[i];
      if (b.flags & BAR_DELETED) {
        delete_bar(m_chart, i);
        changed = true;
      } else if (b.flags & BAR_CHANGED) {
        // BAR_CHANGED belongs to this dialog only. It is exchanged for BAR_HAND_EDITED before the
        // bar is copied into the chart.
        b.flags = (b.flags | BAR_HAND_EDITED) & ~BAR_CHANGED;
        m_chart->bars[i] = b;
        sync_bar_to_link(m_chart, i);
        changed = true;
      }
    }
    // Only when something was applied are the chart flags set and the file written, once, while
    // still under the lock.
    if (changed) {
      m_chart->header.flags |= CHART_BARS_CHANGED | CHART_RECALC | CHART_MERGED;
      write = write_chart_file(m_chart) ? -1 : 1;
    }
  }
  // Studies are recalculated after the lock is released, even when the write failed, because the
  // bars in memory have already changed.
  if (write) recalc_studies(m_chart, 1);
  if (write < 0) {
    char text[128];
    snprintf(text, sizeof text, "Unable to write the price file of %s", m_chart->header.symbol);
    kv_message_box(text, "Korvane", MB_OK | MB_ICONEXCLAMATION);
  }
  // The dialog closes with IDOK whether or not the write succeeded.
  EndDialog(IDOK);
}
