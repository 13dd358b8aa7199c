// The Setup Chart dialog.
#include "chartwin/chartsetupdlg.h"

#include "platform/services.h"
#include "settings/settings.h"
#include "data/chartsettings.h"
#include "data/dates.h"
#include "data/listfiles.h"
#include "data/tokenfile.h"
#include "quotes/qrclient.h"
#include "qtplatform/controls.h"
#include "qtplatform/dialogbuttons.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Default tick unit: -(500 + 100), the form OnOK uses for a count of 500.
constexpr int kTickSpan = -600;
// Default volume unit: -(1000 + kVolumeBase), a count of 1000.
constexpr int kVolumeSpan = -1000001000;
constexpr int kVolumeBase = 1000000000;
// -(999999899 + 100) = -999999999, the lowest unit is_tick_unit accepts.
constexpr int kMaxTicks = 999999899;
// 1147483647 + kVolumeBase = 2147483647, so -(count + kVolumeBase) still fits in an int.
constexpr int kMaxVolume = 1147483647;

const int kVisibleIds[3] = {IDC_SETUP_TOP_VISIBLE, IDC_SETUP_MIDDLE_VISIBLE,
                            IDC_SETUP_BOTTOM_VISIBLE};
// The five item boxes of pane p take ids kItemFirst[p] to kItemFirst[p] + 4, in kItemNames order.
// Box i maps to bit i of pane_content[p].
const int kItemFirst[3] = {IDC_SETUP_TOP_FIRST, IDC_SETUP_MIDDLE_FIRST, IDC_SETUP_BOTTOM_FIRST};
const char* const kItemNames[5] = {"Price", "Volume", "Study Group 1", "Study Group 2",
                                   "Study Group 3"};
const char* const kPaneNames[3] = {"Top Pane", "Middle Pane", "Bottom Pane"};

bool is_tick_unit(int u) {
  // Tick units run from -101 down to -999999999 and volume units lie below -1000000000. Seconds
  // units (-5 to -99) are neither.
  return u >= -999999999 && u <= -101;
}
bool is_volume_unit(int u) {
  return u < -kVolumeBase;
}

QString settings_text(const char* field, int n) {
  char buf[64];
  // The length is capped at the 64-byte local buffer.
  chart_settings_text(field, n < (int)sizeof buf ? n : (int)sizeof buf, buf);
  return QString::fromLatin1(buf);
}

QString date_text(int date) {
  char buf[32];
  return QString::fromLatin1(format_date(date, buf, g_date_style));
}

// A date read in the style it was shown in; 0 when it is not a real date.
int read_date(const QString& text) {
  QByteArray b = text.trimmed().toLatin1();
  if (b.isEmpty()) return 0;
  int d = parse_user_date(b.constData());
  // Returns 0 for empty text and for a parse that valid_date rejects. Callers treat 0 as "no
  // date".
  return valid_date(d, 0) ? d : 0;
}

}  // namespace

// Parallel to kSpanNames. The tick and volume entries are defaults, which OnInitDialog replaces
// with the chart's exact unit.
const int CChartSetupDlg::kSpanUnits[17] = {
    kTickSpan, kVolumeSpan, -5, -15, -30, 1, 2, 3, 4, 5, 10, 15, 30, 60, 390, 2730, 11700};
const char* const CChartSetupDlg::kSpanNames[17] = {
    "Tick",      "Volume",    "5 Second", "15 Second", "30 Second", "1 Minute",
    "2 Minute",  "3 Minute",  "4 Minute", "5 Minute",  "10 Minute", "15 Minute",
    "30 Minute", "60 Minute", "1 Day",    "1 Week",    "1 Month"};
const char* const CChartSetupDlg::kChartTypeNames[11] = {"Candlestick",
                                                         "Solid Candlestick",
                                                         "OHLC",
                                                         "HLC",
                                                         "Close",
                                                         "Line",
                                                         "Line w Close",
                                                         "Stairstep Line",
                                                         "Stairstep Line w Close",
                                                         "VWAP Candle",
                                                         "Heiken-Ashi Candle"};

// The slot indexes start_dates and shifts CS_OWN_START_DAILY. It is -1 for every other unit, and
// those units have no own start date.
int chart_setup_date_slot(int time_unit) {
  switch (time_unit) {
    case 390:
      return 0;
    case 2730:
      return 1;
    case 11700:
      return 2;
  }
  return -1;
}

// Builds the controls only; OnInitDialog fills them.
CChartSetupDlg::CChartSetupDlg(ChartSettings* settings, const QString& expression, QWidget* parent)
    : KvDialog(IDD_CHART_SETUP, parent), m_settings(settings), m_expression(expression) {
  setWindowTitle(QStringLiteral("Setup Chart"));
  auto* top = new QVBoxLayout(this);

  auto* names = new QGridLayout;
  names->addWidget(
      AddControl(IDC_SETUP_FAVORITE, new QLabel(QStringLiteral("Favorite Name"), this)), 0, 0, 1,
      2);
  names->addWidget(AddControl(IDC_SETUP_COMPANY, new QLabel(QStringLiteral("Company Name"), this)),
                   1, 0, 1, 2);
  names->addWidget(new QLabel(QStringLiteral("Symbol"), this), 2, 0);
  names->addWidget(AddControl(IDC_SETUP_SYMBOL, new QLineEdit(this)), 2, 1);
  names->addWidget(new QLabel(QStringLiteral("Time Span"), this), 3, 0);
  m_span = AddControl(IDC_SETUP_TIMESPAN, new KvComboBox(false, this));
  names->addWidget(m_span, 3, 1);
  names->addWidget(new QLabel(QStringLiteral("Units per Candle"), this), 4, 0);
  m_units = AddControl(IDC_SETUP_UNITS, new KvComboBox(true, this));
  names->addWidget(m_units, 4, 1);
  names->addWidget(new QLabel(QStringLiteral("Chart Type"), this), 5, 0);
  m_type = AddControl(IDC_SETUP_CHARTTYPE, new KvComboBox(false, this));
  names->addWidget(m_type, 5, 1);
  names->addWidget(new QLabel(QStringLiteral("Scaling"), this), 6, 0);
  m_scaling = AddControl(IDC_SETUP_SCALING, new KvComboBox(false, this));
  names->addWidget(m_scaling, 6, 1);
  names->addWidget(new QLabel(QStringLiteral("Line Width"), this), 7, 0);
  names->addWidget(AddControl(IDC_SETUP_LINE_WIDTH, new QLineEdit(this)), 7, 1);
  top->addLayout(names);

  auto* range = new QGroupBox(QStringLiteral("Date Range"), this);
  auto* rl = new QGridLayout(range);
  rl->addWidget(
      AddControl(IDC_SETUP_USE_DEFAULT, new QCheckBox(QStringLiteral("Use Default"), this)), 0, 0,
      1, 2);
  rl->addWidget(new QLabel(QStringLiteral("Start Date"), this), 1, 0);
  rl->addWidget(AddControl(IDC_SETUP_START, new QLineEdit(this)), 1, 1);
  rl->addWidget(new QLabel(QStringLiteral("End Date"), this), 2, 0);
  rl->addWidget(AddControl(IDC_SETUP_END, new QLineEdit(this)), 2, 1);
  top->addWidget(range);

  auto* panes = new QHBoxLayout;
  for (int p = 0; p < 3; p++) {
    auto* box = new QGroupBox(QString::fromLatin1(kPaneNames[p]), this);
    auto* bl = new QVBoxLayout(box);
    auto* vis = AddControl(kVisibleIds[p], new QCheckBox(QStringLiteral("Visible"), this));
    bl->addWidget(vis);
    // Ticking the visible box or any item box re-runs the one-pane-per-item check for that pane.
    connect(vis, &QCheckBox::clicked, this, [this, p] { check_pane(p); });
    for (int i = 0; i < 5; i++) {
      auto* item =
          AddControl(kItemFirst[p] + i, new QCheckBox(QString::fromLatin1(kItemNames[i]), this));
      bl->addWidget(item);
      connect(item, &QCheckBox::clicked, this, [this, p] { check_pane(p); });
    }
    panes->addWidget(box);
  }
  top->addLayout(panes);

  top->addWidget(kv_ok_cancel_help(this));
  Item<QPushButton>(IDHELP_BUTTON)->setIcon(QIcon::fromTheme(QStringLiteral("help-contents")));

  connect(Item<QCheckBox>(IDC_SETUP_USE_DEFAULT), &QCheckBox::toggled, this,
          [this] { update_enables(); });
  // Filling the dialog selects a span too. m_filling keeps that selection from clearing the units
  // and dates the fill has just set.
  connect(m_span, &QComboBox::currentIndexChanged, this, [this] {
    if (!m_filling) on_span_changed();
  });
}

bool CChartSetupDlg::OnInitDialog() {
  const ChartSettings& s = *m_settings;
  m_filling = true;
  // chart_name holds the company name of the charted symbol.
  QString company = settings_text(s.chart_name, sizeof s.chart_name);
  QString name = settings_text(s.favorite_name, sizeof s.favorite_name);
  if (name.isEmpty()) name = company;
  // Example: favorite_named 0 with name "Gold" shows "*Gold", while a name already starting with
  // '*' shows just "*". With favorite_named nonzero, "Gold" shows as it is.
  QString fav = s.favorite_named == 0 ? QStringLiteral("*") : QString();
  if (!name.startsWith(QLatin1Char('*'))) fav += name;
  SetDlgItemText(IDC_SETUP_FAVORITE, fav);

  // Each chart type's item data is its index. Types outside 1 to 10 select entry 0.
  for (int i = 0; i < 11; i++) m_type->SetItemData(m_type->AddString(kChartTypeNames[i]), i);
  m_type->SetCurSel(s.chart_type >= 1 && s.chart_type <= 10 ? s.chart_type : 0);
  m_scaling->AddString(QStringLiteral("Linear"));
  m_scaling->AddString(QStringLiteral("Percent"));
  m_scaling->SetCurSel(s.percent ? 1 : 0);

  Item<QCheckBox>(IDC_SETUP_USE_DEFAULT)->setChecked(s.use_default_range != 0);
  SetDlgItemText(IDC_SETUP_SYMBOL, m_expression);
  if (!m_expression.isEmpty()) SetDlgItemText(IDC_SETUP_COMPANY, company);

  int sel = -1;
  for (int i = 0; i < 17; i++) {
    // The unit is stored as pointer-sized item data through intptr_t, so negative units come back
    // unchanged in selected_unit.
    m_span->SetItemData(m_span->AddString(kSpanNames[i]), (std::uintptr_t)(intptr_t)kSpanUnits[i]);
    if (kSpanUnits[i] == s.time_unit) sel = i;
  }
  // Any tick or volume unit selects its list entry, even when its count differs from the default.
  if (is_tick_unit(s.time_unit)) sel = 0;
  if (is_volume_unit(s.time_unit)) sel = 1;
  // A unit outside the list (a price-increment chart) preselects "1 Day".
  m_span->SetCurSel(sel >= 0 ? sel : 14);
  // For tick and volume, the chart's own unit (e.g. -1100) replaces the default in the item data,
  // so selected_unit returns it.
  if (sel == 0 || sel == 1) {
    m_exact_unit = s.time_unit;
    m_span->SetItemData(sel, (std::uintptr_t)(intptr_t)s.time_unit);
    fill_units(s.time_unit);
  }
  show_dates(s.time_unit);

  for (int p = 0; p < 3; p++) {
    Item<QCheckBox>(kVisibleIds[p])->setChecked(s.pane_shown[p] != 0);
    for (int i = 0; i < 5; i++)
      Item<QCheckBox>(kItemFirst[p] + i)->setChecked((s.pane_content[p] >> i) & 1);
  }
  SetDlgItemText(IDC_SETUP_LINE_WIDTH, QString::number(s.line_width));
  update_enables();
  m_filling = false;
  return true;  // the controls are filled; no member exchange
}

// With no selection the daily unit 390 is returned.
int CChartSetupDlg::selected_unit() const {
  int sel = m_span->GetCurSel();
  return sel < 0 ? 390 : (int)(intptr_t)m_span->GetItemData(sel);
}

// The units count belongs to tick and volume spans, the start date to
// daily, weekly and monthly bars; "Use Default" takes neither date.
void CChartSetupDlg::update_enables() {
  int unit = selected_unit();
  bool own_dates = !Item<QCheckBox>(IDC_SETUP_USE_DEFAULT)->isChecked();
  // Without "Use Default" the end date stays editable for every span.
  m_units->setEnabled(is_tick_unit(unit) || is_volume_unit(unit));
  GetDlgItem(IDC_SETUP_START)->setEnabled(own_dates && chart_setup_date_slot(unit) >= 0);
  GetDlgItem(IDC_SETUP_END)->setEnabled(own_dates);
}

void CChartSetupDlg::show_dates(int unit) {
  const ChartSettings& s = *m_settings;
  // With the default range nothing is shown. The m_shown_* members keep the texts so OnOK can tell
  // an untouched date from a typed one.
  if (s.use_default_range) return;
  int slot = chart_setup_date_slot(unit);
  m_shown_start_date = 0;
  // A start date shows only when its slot's own-start flag is set and the stored date is nonzero.
  if (slot >= 0 && (s.flags & (CS_OWN_START_DAILY << slot)) && s.start_dates[slot])
    m_shown_start_date = s.start_dates[slot];
  m_shown_start = m_shown_start_date ? date_text(m_shown_start_date) : QString();
  SetDlgItemText(IDC_SETUP_START, m_shown_start);
  m_shown_end_date = 0;
  if ((s.flags & CS_OWN_END) && s.end_value) {
    m_shown_end_date = s.end_value;
    m_shown_end = date_text(s.end_value);
    SetDlgItemText(IDC_SETUP_END, m_shown_end);
  }
}

// The counts of the tick or volume files of the symbol, ascending.
void CChartSetupDlg::fill_units(int unit) {
  // Keeps the text already typed, then lists the counts found in file names of the form
  // <symbol><ext><count> in g_data_dir. Symbols with path separators, or of 32 or more characters,
  // get no list.
  QString text = m_units->GetWindowText();
  m_units->ResetContent();
  QByteArray sym = GetDlgItemText(IDC_SETUP_SYMBOL).trimmed().toLatin1();
  bool tick = is_tick_unit(unit);
  if (!sym.isEmpty() && !sym.contains('/') && !sym.contains('\\') && sym.size() < 32) {
    const char* ext = tick ? ".tick" : ".vol";
    char pattern[600];
    snprintf(pattern, sizeof pattern, "%s/%s%s*", g_data_dir, sym.constData(), ext);
    int count = 0;
    char** names = nullptr;
    std::vector<long> nums;
    if (list_files(pattern, &count, &names, 0) && names) {
      for (int i = 0; i < count; i++) {
        // Skips the symbol and extension. Example: symbol "ES", file "ES.tick500" gives 500. Names
        // whose rest is not a positive number are dropped.
        const char* p = names[i] + sym.size() + strlen(ext);
        char* end = nullptr;
        long n = strtol(p, &end, 10);
        if (end != p && n > 0) nums.push_back(n);
      }
      free_tokens(names);
    }
    std::sort(nums.begin(), nums.end());
    // The counts are sorted and duplicates dropped, so each count is listed once.
    nums.erase(std::unique(nums.begin(), nums.end()), nums.end());
    for (long n : nums) m_units->AddString(QString::number(n));
  }
  if (text.isEmpty()) {
    // With no typed text the count is derived from the unit. Examples: -600 gives 500, and
    // -1000001000 gives 1000.
    long long count = tick ? -(long long)unit - 100 : -(long long)unit - kVolumeBase;
    text = QString::number(count);
  }
  m_units->SetWindowText(text);
}

void CChartSetupDlg::on_span_changed() {
  int unit = selected_unit();
  update_enables();
  if (is_tick_unit(unit) || is_volume_unit(unit)) {
    // The text is cleared first so fill_units shows the count derived from the new unit, not the
    // old span's.
    m_units->SetWindowText(QString());
    fill_units(unit);
  } else {
    m_units->ResetContent();
    m_units->SetWindowText(QString());
  }
  if (!Item<QCheckBox>(IDC_SETUP_USE_DEFAULT)->isChecked()) {
    SetDlgItemText(IDC_SETUP_START, QString());
    SetDlgItemText(IDC_SETUP_END, QString());
    // show_dates returns early under the default range, so the flag is cleared just for the call
    // and then restored. The settings stay unchanged until OK.
    bool saved = m_settings->use_default_range;
    m_settings->use_default_range = 0;
    show_dates(unit);
    m_settings->use_default_range = saved;
  }
}

// An item may show in one visible pane only.
void CChartSetupDlg::check_pane(int pane) {
  // Only a visible pane is checked, and a conflict unticks this pane's visible box. Example:
  // "Volume" ticked in the visible top and middle panes leaves the middle pane hidden after
  // ticking there.
  if (!Item<QCheckBox>(kVisibleIds[pane])->isChecked()) return;
  for (int i = 0; i < 5; i++) {
    if (!Item<QCheckBox>(kItemFirst[pane] + i)->isChecked()) continue;
    for (int other = 0; other < 3; other++) {
      if (other == pane || !Item<QCheckBox>(kVisibleIds[other])->isChecked()) continue;
      if (Item<QCheckBox>(kItemFirst[other] + i)->isChecked()) {
        kv_message_box("Item already selected", "Korvane", MB_OK);
        Item<QCheckBox>(kVisibleIds[pane])->setChecked(false);
        return;
      }
    }
  }
}

void CChartSetupDlg::OnOK() {
  QString symbol = GetDlgItemText(IDC_SETUP_SYMBOL).trimmed();
  if (symbol.isEmpty()) {
    kv_message_box("Please enter a symbol", "Korvane", MB_OK);
    return;
  }
  int unit = selected_unit();
  // Tick and volume are told by list position, because their item data can hold any count.
  bool tick = m_span->GetCurSel() == 0, volume = m_span->GetCurSel() == 1;
  if (tick && !has_router_capability(0x2)) {
    kv_message_box("Selected Quote Router does not support tick charts", "Korvane", MB_OK);
    return;
  }
  // Counts and width are checked before anything is written.
  QString units = m_units->GetWindowText().trimmed();
  int count = 0;
  // An empty count passes here, and the default unit is used further down.
  if ((tick || volume) && !units.isEmpty()) {
    int max = tick ? kMaxTicks : kMaxVolume;
    if (!kv_parse_int(units, &count) || count < 1 || count > max) {
      kv_message_box(
          QStringLiteral("Please enter an integer between 1 and %1.").arg(max).toUtf8().constData(),
          "Korvane", MB_OK | MB_ICONEXCLAMATION);
      m_units->setFocus();
      return;
    }
  }
  // A date that is typed must be one: dropping it silently would load
  // another range than the one asked for.
  bool own_dates = !Item<QCheckBox>(IDC_SETUP_USE_DEFAULT)->isChecked();
  struct date_field {
    int id;
    // References to the members, so the comparison sees the texts show_dates last set.
    const QString& shown;
    const char* message;
  } dates[] = {{IDC_SETUP_START, m_shown_start, "Invalid Start Date"},
               {IDC_SETUP_END, m_shown_end, "Invalid End Date"}};
  for (const date_field& f : dates) {
    // The start date is not checked for intraday units, which have no start date.
    if (!own_dates || (f.id == IDC_SETUP_START && chart_setup_date_slot(unit) < 0)) continue;
    QString t = GetDlgItemText(f.id).trimmed();
    // Empty text, the text as shown, or a valid date passes. Anything else stops OK with focus on
    // that field.
    if (t.isEmpty() || t == f.shown || read_date(t)) continue;
    kv_message_box(f.message, "Korvane", MB_OK | MB_ICONEXCLAMATION);
    if (auto* e = Item<QLineEdit>(f.id)) {
      e->setFocus();
      e->selectAll();
    }
    return;
  }
  KvDataExchange dx(this, true);
  int width = 0;
  DDX_Text(dx, IDC_SETUP_LINE_WIDTH, width);
  // The width must be 1 to 32767, which keeps the later int16_t store exact.
  if (!dx.failed()) DDV_MinMaxInt(dx, width, 1, 32767);
  if (dx.failed()) return;

  // A copy of the current settings, so fields the dialog does not edit are kept. m_settings is
  // written only at the end, and every earlier return leaves it untouched.
  ChartSettings n = *m_settings;
  n.chart_type = (int)(intptr_t)m_type->GetItemData(std::max(0, m_type->GetCurSel()));
  n.time_unit = unit;
  if (volume) {
    if (units.isEmpty()) {
      kv_message_box("Volume count not specified, default used", "Korvane", MB_OK);
      n.time_unit = kVolumeSpan;
    } else {
      // Example: count 2000 gives -1000002000. base_unit is set only when a count is typed.
      n.time_unit = -(count + kVolumeBase);
      n.base_unit = n.time_unit;
    }
  } else if (tick) {
    if (units.isEmpty()) {
      kv_message_box("Tick count not specified, default used", "Korvane", MB_OK);
      n.time_unit = kTickSpan;
    } else {
      // Example: count 500 gives -600.
      n.time_unit = -(count + 100);
      n.base_unit = n.time_unit;
    }
  }
  n.use_default_range = Item<QCheckBox>(IDC_SETUP_USE_DEFAULT)->isChecked() ? 1 : 0;
  if (n.use_default_range) {
    // The default range clears every start date, the end date and the CS_OWN_DATES bits.
    n.start_dates[0] = n.start_dates[1] = n.start_dates[2] = 0;
    n.end_value = 0;
    n.flags &= ~CS_OWN_DATES;
  } else {
    // For intraday units the stored start dates are left as they were.
    int slot = chart_setup_date_slot(n.time_unit);
    if (slot >= 0) {
      // A date left as shown keeps its stored value in any date style.
      QString st = GetDlgItemText(IDC_SETUP_START).trimmed();
      int d = (!st.isEmpty() && st == m_shown_start) ? m_shown_start_date : read_date(st);
      n.start_dates[slot] = d;
      // A zero date also clears its own-start flag.
      if (d)
        n.flags |= CS_OWN_START_DAILY << slot;
      else
        n.flags &= ~(CS_OWN_START_DAILY << slot);
    }
    QString et = GetDlgItemText(IDC_SETUP_END).trimmed();
    int e = (!et.isEmpty() && et == m_shown_end) ? m_shown_end_date : read_date(et);
    n.end_value = e;
    if (e)
      n.flags |= CS_OWN_END;
    else
      n.flags &= ~CS_OWN_END;
  }
  for (int p = 0; p < 3; p++) {
    n.pane_shown[p] = Item<QCheckBox>(kVisibleIds[p])->isChecked() ? 1 : 0;
    int mask = 0;
    for (int i = 0; i < 5; i++)
      if (Item<QCheckBox>(kItemFirst[p] + i)->isChecked()) mask |= 1 << i;
    n.pane_content[p] = mask;
  }
  // The fourth pane's content is set to 0x20 every time. That bit lies outside the five item bits
  // the dialog edits.
  n.pane_content[3] = 0x20;
  n.line_width = (int16_t)width;

  const ChartSettings& o = *m_settings;
  // The symbol is compared case-insensitively. Flags and the fourth pane are not compared, and
  // dates count only when an own range is used.
  bool changed = symbol.compare(m_expression.trimmed(), Qt::CaseInsensitive) != 0 ||
                 n.chart_type != o.chart_type || n.time_unit != o.time_unit ||
                 n.use_default_range != o.use_default_range || n.line_width != o.line_width;
  if (!n.use_default_range)
    changed = changed || memcmp(n.start_dates, o.start_dates, sizeof n.start_dates) != 0 ||
              n.end_value != o.end_value;
  for (int p = 0; p < 3; p++)
    changed =
        changed || n.pane_shown[p] != o.pane_shown[p] || n.pane_content[p] != o.pane_content[p];
  n.changed = changed ? 1 : 0;
  // The symbol is kept upper-cased for the caller.
  m_expression = symbol.toUpper();
  *m_settings = n;
  EndDialog(IDOK);
}
