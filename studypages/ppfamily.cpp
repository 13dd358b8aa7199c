/*
 * Builds the family pages of the Studies sheet. CPPFamilyPage lays out a Name combo, optional type
 * radios, a Parameters form, price radios and the line attributes box; derived pages add fields
 * and override the show_fields, read_fields, check_fields, exchange_fields and new_study_type
 * hooks. OnSetActive fills the combo with the page-owned new-study record and the sheet list's
 * records of the page's family, and show_record copies the selected record into members that
 * DoDataExchange moves to and from the controls. OnApply checks the fields, then apply_page writes
 * the members back into the record, hands it to CPPCommon::UpdateStudy and rebuilds the combo.
 */
#include "studypages/ppfamily.h"

#include "qtplatform/controls.h"
#include "studypages/bitmapcombo.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace {
// IDC_PRICE_FIRST and IDC_METHOD_FIRST are the first ids of kPriceRadios and kMethodRadios;
// DoDataExchange passes them to DDX_Radio for price_index and method_index.
enum {
  IDC_NAME = 1024,
  IDC_WIDTH = 1217,
  IDC_SAMPLE = 1078,
  IDC_COLOR = 1022,
  IDC_PRICE_FIRST = 1017,
  IDC_METHOD_FIRST = 1023,
};

// Buttons are added and grouped in this array's order, not in id order: Close is 1018 but comes
// fourth.
const struct {
  int id;
  const char* text;
} kPriceRadios[] = {{1017, "Open"},    {1019, "High"},    {1020, "Low"},        {1018, "Close"},
                    {1021, "Mid Pt."}, {1096, "Typical"}, {1097, "Wgt. Close"}, {1606, "VWap"}};

// add_method_radios takes the first count entries, so a count of 4 leaves out Variable. The Moving
// Average page uses these same ids for its type radios and never calls add_method_radios.
const struct {
  int id;
  const char* text;
} kMethodRadios[] = {{1023, "Simple"},
                     {1025, "Exponential"},
                     {1027, "Weighted"},
                     {1028, "Triangular"},
                     {1029, "Variable"}};

QString int_text(int v) {
  return QString::number(v);
}
// "%d" of a parameter's integer part.
QString int_part_text(double v) {
  // The cast truncates toward zero: 3.9 gives "3", -2.5 gives "-2"; NaN or infinity gives "0".
  return QString::number(std::isfinite(v) ? (long long)v : 0);
}
// Text that does not parse reads as 0.0 rather than failing; check_number rejects such text before
// apply_page reads it.
double text_to_double(const QString& t) {
  double v = 0;
  return kv_parse_double(t, &v) ? v : 0.0;
}
}  // namespace

CPPFamilyPage::CPPFamilyPage(unsigned id, const char* title, int family, int new_type,
                             std::vector<family_type_radio> types, const char* type_group,
                             bool price, PaneRule rule)
    : KvPropertyPage(id, QString::fromLatin1(title)),
      color(default_study_color()),
      m_types(std::move(types)),
      m_family(family),
      m_new_type(new_type),
      m_price(price),
      m_rule(rule) {
  auto* top = new QVBoxLayout(this);
  auto* name_row = new QFormLayout;
  m_name = AddControl(IDC_NAME, new KvComboBox(true));
  m_name->setMinimumWidth(300);
  name_row->addRow(QStringLiteral("Name:"), m_name);
  top->addLayout(name_row);

  auto* middle = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  // Single-type pages (RSI, CCI, VHF) pass one placeholder entry with id 0, so they get no radios
  // and no type group.
  if (m_types.size() > 1) {
    // Pages whose types come in two named groups give "|" in type_group.
    QString groups = QString::fromLatin1(type_group);
    QStringList names = groups.split(QLatin1Char('|'));
    std::vector<int> ids;
    QGroupBox* box = nullptr;
    QVBoxLayout* bl = nullptr;
    size_t group = 0;
    for (size_t i = 0; i < m_types.size(); i++) {
      // A box starts at the first radio and again at STUDY_PIVOT while another name remains. With
      // "Price Points|Floor Trader Pivots" the first eight Indicators radios go under Price Points
      // and Central Pivot Pt onward under Floor Trader Pivots. A type_group without "|" puts every
      // radio in one box.
      if (!box || (m_types[i].type == STUDY_PIVOT && group + 1 < size_t(names.size()))) {
        if (box) group++;
        box = new QGroupBox(names[int(group)]);
        bl = new QVBoxLayout(box);
        left->addWidget(box);
      }
      auto* rb = AddControl(m_types[i].id, new QRadioButton(QString::fromLatin1(m_types[i].text)));
      bl->addWidget(rb);
      ids.push_back(m_types[i].id);
      int index = int(i);
      // index is captured by value, so each radio reports its own position in m_types.
      connect(rb, &QAbstractButton::clicked, this, [this, index] { on_type_clicked(index); });
    }
    // The group's first id is m_types[0].id, the id DoDataExchange gives DDX_Radio for type_index.
    AddRadioGroup(ids);
  }
  // OnInitDialog hides this box when no page called add_edit.
  m_fields_box = new QGroupBox(QStringLiteral("Parameters"));
  m_fields = new QFormLayout(m_fields_box);
  left->addWidget(m_fields_box);
  // Derived constructors run after this one and append their own boxes here, such as the method
  // radios and the Indicators line style.
  m_extra = new QVBoxLayout;
  left->addLayout(m_extra);
  left->addStretch(1);
  middle->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  if (m_price) {
    auto* box = new QGroupBox(QStringLiteral("Price"));
    auto* bl = new QVBoxLayout(box);
    std::vector<int> ids;
    for (auto& r : kPriceRadios) {
      auto* rb = AddControl(r.id, new QRadioButton(QString::fromLatin1(r.text)));
      bl->addWidget(rb);
      ids.push_back(r.id);
      connect(rb, &QAbstractButton::clicked, this, [this] { mark_modified(); });
    }
    AddRadioGroup(ids);
    right->addWidget(box);
  }
  // The box keeps the address of color, so a new colour shows once m_sample->update() runs.
  line_attr_box line = make_line_attr_box(this, &color);
  m_sample = line.sample;
  connect(line.width, &QLineEdit::textEdited, this, [this] { mark_modified(); });
  right->addWidget(line.box);
  right->addStretch(1);
  middle->addLayout(right);
  top->addLayout(middle, 1);

  MapCommand(IDC_COLOR, [this] { on_color(); });
  // The controls' values go into the members first; show_record then overwrites them from the
  // newly selected record.
  connect(m_name, &KvComboBox::closedUp, this, [this] {
    UpdateData(true);
    selection = m_name->GetCurSel();
    show_record();
  });
  // Typing in the editable Name combo counts as a modification.
  connect(m_name->lineEdit(), &QLineEdit::textEdited, this, [this] { mark_modified(); });
}

CPPFamilyPage::~CPPFamilyPage() {
  // Closing combos signal while Qt takes the children down: nothing of
  // the page may answer then.
  for (QObject* c : findChildren<QObject*>()) QObject::disconnect(c, nullptr, this, nullptr);
  // The page owns new_study until UpdateStudy takes it; apply_page sets it to null once it has
  // been handed over or freed.
  delete new_study;
}

// The id goes to m_edits, so DoDataExchange moves the text into m_text[id]; fields appear in the
// Parameters form in call order.
QLineEdit* CPPFamilyPage::add_edit(int id, const char* label) {
  auto* e = AddControl(id, new QLineEdit);
  e->setMaximumWidth(90);
  m_fields->addRow(QString::fromLatin1(label), e);
  m_edits.push_back(id);
  connect(e, &QLineEdit::textEdited, this, [this] { mark_modified(); });
  return e;
}

// Setting m_has_method makes DoDataExchange exchange method_index with the group.
void CPPFamilyPage::add_method_radios(const char* group, int count) {
  auto* box = new QGroupBox(QString::fromLatin1(group));
  auto* bl = new QVBoxLayout(box);
  std::vector<int> ids;
  for (int i = 0; i < count; i++) {
    auto* rb = AddControl(kMethodRadios[i].id,
                          new QRadioButton(QString::fromLatin1(kMethodRadios[i].text)));
    bl->addWidget(rb);
    ids.push_back(kMethodRadios[i].id);
    connect(rb, &QAbstractButton::clicked, this, [this] { mark_modified(); });
  }
  AddRadioGroup(ids);
  m_extra->addWidget(box);
  m_has_method = true;
}

// The exchange_fields hook runs last, so a page can re-exchange a control the base already
// handled: RSI reads the width again as an integer.
void CPPFamilyPage::DoDataExchange(KvDataExchange& dx) {
  if (m_types.size() > 1) DDX_Radio(dx, m_types[0].id, type_index);
  if (m_price) DDX_Radio(dx, IDC_PRICE_FIRST, price_index);
  if (m_has_method) DDX_Radio(dx, IDC_METHOD_FIRST, method_index);
  for (int id : m_edits) DDX_Text(dx, id, m_text[id]);
  DDX_Text(dx, IDC_WIDTH, width_text);
  exchange_fields(dx);
}

// Volume, Indicators and Other pass 0 as the new type and override this to follow the chosen
// radio.
int CPPFamilyPage::new_study_type() const {
  return m_new_type;
}

bool CPPFamilyPage::OnInitDialog() {
  if (m_traces & 1) STUDY_PAGE_TRACE("%s::OnInitDialog()\n", m_class);
  m_fields_box->setVisible(!m_edits.empty());
  // Only pages built with a new type of 0 take their type from preselect_type; other pages keep
  // their fixed type.
  if (m_new_type == 0) {
    // The page's type choice decides the new study: the menu command's
    // type, or the first.
    type_index = 0;
    for (size_t i = 0; i < m_types.size(); i++)
      if (preselect_type && m_types[i].type == preselect_type) type_index = int(i);
  }
  bool r = KvPropertyPage::OnInitDialog();
  // Forces the first OnApply through apply_page even when nothing was edited.
  pending_apply = 1;
  return r;
}

// Runs each time the page is shown and after each apply, so a fresh default record of the current
// new-study type replaces the old one. The new-study record is added first, then the sheet list's
// records of m_family.
void CPPFamilyPage::create_study_list() {
  STUDY_PAGE_TRACE("%s::createStudyList()\n", m_class);
  delete new_study;
  int type = new_study_type();
  new_study = common.createDefStudy(type, common.getDefStudyGroup(type));
  common.AddToCB(m_name, new_study);
  if (links.list && *links.list) common.AddToCB(m_name, *links.list, 0, m_family);
}

// The list is rebuilt on every activation, so records changed on other pages show here.
// SetModified(true) keeps Apply enabled.
bool CPPFamilyPage::OnSetActive() {
  create_study_list();
  selection = m_name->GetCurSel();
  show_record();
  SetModified(true);
  return KvPropertyPage::OnSetActive();
}

// With no selected record the members stay as they were but are still pushed to the controls.
void CPPFamilyPage::show_record() {
  if (m_traces & (2 | 8)) STUDY_PAGE_TRACE("%s::setProp()\n", m_class);
  StudyDef* s = common.getStudyPtrCB(m_name, selection);
  if (s) {
    type_index = 0;
    for (size_t i = 0; i < m_types.size(); i++)
      if (m_types[i].type == s->type) type_index = int(i);
    // price_type is 1-based: a price_type of 4 gives price_index 3, the fourth radio (Close).
    if (m_price) price_index = s->price_type - 1;
    color = s->color;
    width_text = int_text(s->line_width);
    show_fields(s);
    // On PANE_ON_SHOW pages the record's pane group is reset from its type each time it is shown.
    if (m_rule == PANE_ON_SHOW) s->pane_group = (uint32_t)common.getDefStudyGroup(s->type);
  }
  UpdateData(false);
  m_sample->update();
}

// The caller must have run UpdateData(true) first; OnApply does. An out-of-range type_index falls
// back to the first type.
void CPPFamilyPage::read_record() {
  if (m_traces & 4) STUDY_PAGE_TRACE("%s::getProp()\n", m_class);
  if (m_traces & 8) STUDY_PAGE_TRACE("%s::setProp()\n", m_class);
  StudyDef* s = common.getStudyPtrCB(m_name, selection);
  if (!s) return;
  if (!m_types.empty()) {
    int i = type_index >= 0 && type_index < int(m_types.size()) ? type_index : 0;
    s->type = m_types[size_t(i)].type;
  }
  s->line_width = CPPCommon::textToInt(width_text);
  s->color = color;
  if (m_price) s->price_type = price_index + 1;
  read_fields(s);
  if (m_rule == PANE_ON_READ) s->pane_group = (uint32_t)common.getDefStudyGroup(s->type);
  // The flag marks the record as edited, so an edited record's changes can be told from an
  // untouched one's.
  s->state |= STUDY_STATE_MODIFIED;
}

void CPPFamilyPage::mark_modified() {
  UpdateData(true);
  modified = 1;
  SetModified(true);
}

void CPPFamilyPage::apply_page() {
  STUDY_PAGE_TRACE("%s::UpdateStudy()\n", m_class);
  read_record();
  // The hook gets the new-study record whether or not it is the one selected.
  if (new_study) after_read(new_study);
  // Taken before the combo is rebuilt, so the same record can be reselected afterwards.
  StudyDef* applied = common.getStudyPtrCB(m_name);
  StudyDef* created = new_study;
  // UpdateStudy returns 1 when it appended new_study to the list, which then owns it.
  int taken = common.UpdateStudy(m_name, links.chart, links.list, new_study);
  // A record not taken is freed here, and if it was the selection there is nothing to reselect.
  if (!taken) {
    delete new_study;
    if (applied == created) applied = nullptr;
  }
  // Cleared so create_study_list does not free a record the list now holds.
  new_study = nullptr;
  // The combo must not hand out a released record: build the list again,
  // showing the study just applied.
  create_study_list();
  // Records deleted by the update are not reselected; the combo keeps whatever selection the
  // rebuild left.
  if (applied && !(applied->state & STUDY_STATE_DELETED)) common.selectStudyCB(m_name, applied);
  selection = m_name->GetCurSel();
  show_record();
  if (links.doc) links.doc->UpdateAllViews();
}

// Checks run on a fresh save exchange after UpdateData(true); any failure returns false and leaves
// the modified flags set, so the next Apply tries again.
bool CPPFamilyPage::OnApply() {
  if (modified || pending_apply) {
    if (!UpdateData(true)) return false;
    KvDataExchange dx(this, true);
    check_fields(dx);
    if (dx.failed()) return false;
    apply_page();
    UpdateData(false);
  }
  pending_apply = 0;
  modified = 0;
  SetModified(false);
  return KvPropertyPage::OnApply();
}

// Periods and widths are whole numbers of at least 1; the upper bound is
// that of the chart's own line width.
constexpr int kMaxField = 32767;

// Stops at the first failure, so only one message is shown; the integer is range-checked only if
// it parsed.
void CPPFamilyPage::check_int(KvDataExchange& dx, int id, int min, int max) {
  if (dx.failed()) return;
  int v = 0;
  DDX_Text(dx, id, v);
  if (!dx.failed()) DDV_MinMaxInt(dx, v, min, max);
}

// A parse check only: any number passes and the value is discarded.
void CPPFamilyPage::check_number(KvDataExchange& dx, int id) {
  if (dx.failed()) return;
  double v = 0;
  DDX_Text(dx, id, v);
}

// The type the radios choose now; check_fields needs it because read_record has not yet written
// the type into the record.
int CPPFamilyPage::read_type() const {
  int i = type_index >= 0 && type_index < int(m_types.size()) ? type_index : 0;
  return m_types.empty() ? m_new_type : m_types[size_t(i)].type;
}

// Derived pages call this last, so their own field errors come before the width's (1 to 32767).
void CPPFamilyPage::check_fields(KvDataExchange& dx) {
  check_int(dx, IDC_WIDTH, 1, kMaxField);
}

// For a type marked redefault, initDefStudy resets the combo's record to that type's defaults and
// the page shows them; other types keep the typed values.
void CPPFamilyPage::on_type_clicked(int index) {
  mark_modified();
  if (!m_types[size_t(index)].redefault) return;
  int type = m_types[size_t(index)].type;
  common.initDefStudy(m_name, type, redefault_group(type));
  show_record();
}

// mark_modified first saves the current fields into the members before the colour dialog opens;
// the dialog's result replaces color.
void CPPFamilyPage::on_color() {
  mark_modified();
  color = common.getColorCB(m_name, color, selection, this);
  m_sample->update();
}

// ---- the pages ---------------------------------------------------------------------

CPPMovAvg::CPPMovAvg()
    : CPPFamilyPage(145, "Moving Average", STUDY_FAM_AVERAGE, STUDY_SMA,
                    {{1023, "Simple", STUDY_SMA, false},
                     {1025, "Exponential", STUDY_EMA, false},
                     {1027, "Weighted", STUDY_WMA, false},
                     {1028, "Triangular", STUDY_TMA, false},
                     {1029, "Variable", STUDY_VMA, false},
                     {1538, "Std. Dev", STUDY_STDDEV, false}},
                    "Method", true, PANE_ON_SHOW) {
  // m_traces bits pick the trace lines: 1 OnInitDialog, 2 or 8 show_record, 4 and 8 read_record.
  m_class = "CPPMovAvg";
  m_traces = 1 | 2 | 4;
  add_edit(1015, "Time Period:");
  add_edit(1016, "Offset from MA:");
}

void CPPMovAvg::show_fields(StudyDef* s) {
  set_text(1015, int_text(s->period));
  // The offset shows with two decimals: 1.5 becomes "1.50".
  set_text(1016, QString::asprintf("%.2f", s->p2));
}

void CPPMovAvg::read_fields(StudyDef* s) {
  s->period = CPPCommon::textToInt(text(1015));
  s->p2 = text_to_double(text(1016));
}

void CPPMovAvg::check_fields(KvDataExchange& dx) {
  check_int(dx, 1015, 1, kMaxField);
  check_number(dx, 1016);
  CPPFamilyPage::check_fields(dx);
}

// A new standard-deviation average goes to the oscillator pane.
void CPPMovAvg::after_read(StudyDef* s) {
  // Other moving-average types keep the pane group that PANE_ON_SHOW gave them.
  if (s->type == STUDY_STDDEV) s->pane_group = (uint32_t)common.getDefStudyGroup(STUDY_STDDEV);
}

// On PANE_ON_READ pages the pane group is recomputed from the chosen type on every apply.
CPPBolBand::CPPBolBand()
    : CPPFamilyPage(138, "Bollinger Band", STUDY_FAM_BOLLINGER, STUDY_BB_UPPER,
                    {{1080, "Upper", STUDY_BB_UPPER, true},
                     {1081, "Lower", STUDY_BB_LOWER, true},
                     {1108, "MidLine", STUDY_BB_MID, true},
                     {1218, "% B", STUDY_BB_PERCENT, true},
                     {1219, "Bandwidth", STUDY_BB_WIDTH, true}},
                    "Study Type", true, PANE_ON_READ) {
  m_class = "CPPBolBand";
  m_traces = 0;
  add_edit(1015, "Time Period:");
  add_edit(1016, "No.of Std. Deviations:");
  add_edit(1757, "% B Avg Period:");
}

void CPPBolBand::show_fields(StudyDef* s) {
  set_text(1015, int_text(s->period));
  set_text(1016, QString::asprintf("%.2f", s->p2));
  set_text(1757, int_part_text(s->p1));
}

void CPPBolBand::read_fields(StudyDef* s) {
  s->period = CPPCommon::textToInt(text(1015));
  s->p2 = text_to_double(text(1016));
  // The average period takes C's prefixes: 0x hexadecimal, 0 octal.
  QByteArray p1 = text(1757).toLatin1();
  // strtol stops at the first unusable character; check_fields has already rejected such text.
  s->p1 = (double)strtol(p1.constData(), nullptr, 0);
}

void CPPBolBand::check_fields(KvDataExchange& dx) {
  check_int(dx, 1015, 1, kMaxField);
  check_number(dx, 1016);
  // The average period is read with C's prefixes, so "010" is 8.
  if (!dx.failed()) {
    // Empty text gives -1 and fails, "0x1A" reads as 26 and passes, "12abc" fails on its trailing
    // text, and an out-of-range value fails on the upper bound.
    QByteArray t = Item<QLineEdit>(1757)->text().trimmed().toLatin1();
    char* end = nullptr;
    long v = t.isEmpty() ? -1 : strtol(t.constData(), &end, 0);
    dx.PrepareControl(1757);
    if (v < 0 || v > kMaxField || (end && *end))
      dx.Fail(QStringLiteral("Please enter an integer between 0 and %1.").arg(kMaxField));
  }
  CPPFamilyPage::check_fields(dx);
}

CPPMACD::CPPMACD()
    : CPPFamilyPage(
          144, "MACD", STUDY_FAM_MACD, STUDY_MACD,
          {{1114, "Histogram", STUDY_MACD, true}, {1115, "Signal Line", STUDY_MACD_SIGNAL, true}},
          "Study Type", true, PANE_ON_SHOW) {
  m_class = "CPPMACD";
  m_traces = 1;
  add_edit(1098, "Short Period:");
  add_edit(1099, "Long Period:");
  add_edit(1100, "Signal Line Avg. Period:");
}

// A redefaulted Signal Line takes the group of STUDY_MACD rather than its own type's.
int CPPMACD::redefault_group(int) const {
  return common.getDefStudyGroup(STUDY_MACD);
}

void CPPMACD::show_fields(StudyDef* s) {
  set_text(1098, int_text(s->period));
  set_text(1099, int_part_text(s->p2));
  // For the histogram the signal-period field keeps whatever text it had.
  if (s->type == STUDY_MACD_SIGNAL) set_text(1100, int_part_text(s->p3));
}

void CPPMACD::read_fields(StudyDef* s) {
  s->period = CPPCommon::textToInt(text(1098));
  s->p2 = text_to_double(text(1099));
  if (s->type == STUDY_MACD_SIGNAL) s->p3 = text_to_double(text(1100));
}

void CPPMACD::check_fields(KvDataExchange& dx) {
  check_int(dx, 1098, 1, kMaxField);
  check_number(dx, 1099);
  // read_type is used because the record's type is not read yet.
  if (read_type() == STUDY_MACD_SIGNAL) check_number(dx, 1100);
  CPPFamilyPage::check_fields(dx);
}

CPPStochastic::CPPStochastic()
    : CPPFamilyPage(146, "Stochastic", STUDY_FAM_STOCHASTIC, STUDY_STOCH_K,
                    {{1106, "%K", STUDY_STOCH_K, true}, {1107, "%D", STUDY_STOCH_D, true}},
                    "Study Type", true, PANE_ON_SHOW) {
  m_class = "CPPStochastic";
  m_traces = 0;
  add_edit(1101, "Period:");
  add_edit(1093, "Slowing Period:");
  add_edit(1095, "%D Avg. Period:");
  // Four methods: Simple, Exponential, Weighted, Triangular.
  add_method_radios("%D Values", 4);
}

void CPPStochastic::show_fields(StudyDef* s) {
  set_text(1101, int_text(s->period));
  set_text(1093, int_part_text(s->p1));
  if (s->type == STUDY_STOCH_D) {
    set_text(1095, int_part_text(s->p2));
    // For %K the method radios keep their previous choice.
    method_index = s->method;
  }
}

void CPPStochastic::read_fields(StudyDef* s) {
  s->period = CPPCommon::textToInt(text(1101));
  s->p1 = text_to_double(text(1093));
  if (s->type == STUDY_STOCH_D) {
    s->p2 = text_to_double(text(1095));
    s->method = method_index;
  }
}

void CPPStochastic::check_fields(KvDataExchange& dx) {
  check_int(dx, 1101, 1, kMaxField);
  check_number(dx, 1093);
  if (read_type() == STUDY_STOCH_D) check_number(dx, 1095);
  CPPFamilyPage::check_fields(dx);
}

// The placeholder entry hides the type radios, yet read_record still sets the record's type to
// STUDY_RSI.
CPPRSI::CPPRSI()
    : CPPFamilyPage(151, "RSI", STUDY_FAM_RSI, STUDY_RSI, {{0, "", STUDY_RSI, false}}, "", true,
                    PANE_ON_SHOW) {
  m_class = "CPPRSI";
  m_traces = 0;
  add_edit(1015, "Time Period:");
}

// The period and the width are whole numbers; the width 1 to 10.
void CPPRSI::exchange_fields(KvDataExchange& dx) {
  if (!dx.save()) {
    period = CPPCommon::textToInt(text(1015));
    width = CPPCommon::textToInt(width_text);
  }
  DDX_Text(dx, 1015, period);
  DDX_Text(dx, 1217, width);
  DDV_MinMaxInt(dx, width, 1, 10);
  if (dx.save() && !dx.failed()) {
    set_text(1015, int_text(period));
    width_text = int_text(width);
  }
}

void CPPRSI::show_fields(StudyDef* s) {
  set_text(1015, int_text(s->period));
}

void CPPRSI::read_fields(StudyDef* s) {
  s->period = CPPCommon::textToInt(text(1015));
}

// The width is the exchange's own (1 to 10).
void CPPRSI::check_fields(KvDataExchange& dx) {
  check_int(dx, 1015, 1, kMaxField);
}

CPPCCI::CPPCCI()
    : CPPFamilyPage(231, "CCI", STUDY_FAM_CCI, STUDY_CCI, {{0, "", STUDY_CCI, false}}, "", true,
                    PANE_ON_SHOW) {
  m_class = "CPPCCI";
  m_traces = 0;
  add_edit(1015, "Time Period:");
}

void CPPCCI::show_fields(StudyDef* s) {
  set_text(1015, int_text(s->period));
}

void CPPCCI::read_fields(StudyDef* s) {
  s->period = CPPCommon::textToInt(text(1015));
}

void CPPCCI::check_fields(KvDataExchange& dx) {
  check_int(dx, 1015, 1, kMaxField);
  CPPFamilyPage::check_fields(dx);
}

CPPVHF::CPPVHF()
    : CPPFamilyPage(181, "VHF", STUDY_FAM_VHF, STUDY_VHF, {{0, "", STUDY_VHF, false}}, "", true,
                    PANE_ON_READ) {
  m_class = "CPPVHF";
  m_traces = 1 | 8;
  add_edit(1015, "Time Period:");
}

void CPPVHF::show_fields(StudyDef* s) {
  set_text(1015, int_text(s->period));
}

void CPPVHF::read_fields(StudyDef* s) {
  s->period = CPPCommon::textToInt(text(1015));
}

void CPPVHF::check_fields(KvDataExchange& dx) {
  check_int(dx, 1015, 1, kMaxField);
  CPPFamilyPage::check_fields(dx);
}

CPPVolume::CPPVolume()
    : CPPFamilyPage(182, "Volume", STUDY_FAM_VOLUME, 0,
                    {{1116, "On Balance Volume", STUDY_OBV, true},
                     {1117, "Price Volume Trend", STUDY_PVT, true},
                     {1225, "Avg Volume", STUDY_AVG_VOLUME, true},
                     {1475, "Net Volume", STUDY_NET_VOLUME, true},
                     {1477, "Avg Net Volume", STUDY_AVG_NET_VOLUME, true},
                     {1220, "Relative Volume (%)", STUDY_REL_VOLUME, true},
                     {1221, "Intraday Relative Volume (%)", STUDY_INTRADAY_REL_VOLUME, true},
                     {1222, "Intraday Accum. Volume (%)", STUDY_INTRADAY_ACC_VOLUME, true},
                     {1476, "Net Volume Ratio", STUDY_NET_VOLUME_RATIO, true}},
                    "Study Type", false, PANE_ON_READ) {
  m_class = "CPPVolume";
  // Trace bits 1 and 8: OnInitDialog and both setProp lines.
  m_traces = 1 | 8;
  add_edit(1226, "Period:");
  add_edit(1035, "Slowing Period:");
  add_method_radios("Avg Method", 4);
}

// The new study follows the chosen radio: a type_index of 2 gives STUDY_AVG_VOLUME.
int CPPVolume::new_study_type() const {
  return m_types[size_t(type_index >= 0 && type_index < int(m_types.size()) ? type_index : 0)].type;
}

// Average-like types show slowing period, period and method; Net Volume blanks both fields and
// resets the method; the rest show period and method and leave the slowing field as it was.
void CPPVolume::show_fields(StudyDef* s) {
  switch (s->type) {
    case STUDY_AVG_VOLUME:
    case STUDY_REL_VOLUME:
    case STUDY_INTRADAY_REL_VOLUME:
    case STUDY_INTRADAY_ACC_VOLUME:
      set_text(1035, int_part_text(s->p1));
      set_text(1226, int_text(s->period));
      method_index = s->method;
      break;
    case STUDY_NET_VOLUME:
      set_text(1226, QString());
      set_text(1035, QString());
      method_index = 0;
      break;
    default:
      set_text(1226, int_text(s->period));
      method_index = s->method;
      break;
  }
}

void CPPVolume::read_fields(StudyDef* s) {
  switch (s->type) {
    case STUDY_AVG_VOLUME:
    case STUDY_REL_VOLUME:
    case STUDY_INTRADAY_REL_VOLUME:
    case STUDY_INTRADAY_ACC_VOLUME:
      s->method = method_index;
      s->p1 = text_to_double(text(1035));
      s->period = CPPCommon::textToInt(text(1226));
      break;
    case STUDY_NET_VOLUME:
      // Net Volume keeps no parameters: p1, p2 and period are zeroed.
      s->p1 = 0;
      s->p2 = 0;
      s->period = 0;
      break;
    default:
      // p1 is read from a field these types do not show: an empty one gives 0.
      s->p1 = text_to_double(text(1035));
      s->period = CPPCommon::textToInt(text(1226));
      break;
  }
}

// Only the fields the chosen type reads.
void CPPVolume::check_fields(KvDataExchange& dx) {
  switch (read_type()) {
    case STUDY_NET_VOLUME:
      break;
    case STUDY_AVG_VOLUME:
    case STUDY_REL_VOLUME:
    case STUDY_INTRADAY_REL_VOLUME:
    case STUDY_INTRADAY_ACC_VOLUME:
      check_int(dx, 1226, 1, kMaxField);
      check_number(dx, 1035);
      break;
    default:
      // The slowing period is not shown for these; a text left in it is
      // still read.
      check_int(dx, 1226, 1, kMaxField);
      if (!Item<QLineEdit>(1035)->text().trimmed().isEmpty()) check_number(dx, 1035);
      break;
  }
  CPPFamilyPage::check_fields(dx);
}

CPPIndicators::CPPIndicators()
    : CPPFamilyPage(170, "Indicators", STUDY_FAM_DAILY, 0,
                    {{1210, "Previous Day Close ", STUDY_PREV_CLOSE, true},
                     {1592, "Previous Day High", STUDY_PREV_HIGH, false},
                     {1593, "Previous Day Low", STUDY_PREV_LOW, false},
                     {1214, "Day's Midpoint", STUDY_DAY_MID, true},
                     {1215, "Day's Open", STUDY_DAY_OPEN, true},
                     {1211, "Day's High", STUDY_DAY_HIGH, true},
                     {1212, "Day's Low", STUDY_DAY_LOW, true},
                     {1665, "Day's VWAP", STUDY_DAY_VWAP, false},
                     {1579, "Central Pivot Pt", STUDY_PIVOT, true},
                     {1580, "Support 1", STUDY_SUPPORT1, true},
                     {1581, "Support 2", STUDY_SUPPORT2, true},
                     {1582, "Resistance 1", STUDY_RESIST1, true},
                     {1583, "Resistance 2", STUDY_RESIST2, true}},
                    "Price Points|Floor Trader Pivots", false, PANE_ON_READ) {
  m_class = "CPPIndicators";
  m_traces = 0;
  auto* box = new QGroupBox(QStringLiteral("Line Style"));
  auto* bl = new QVBoxLayout(box);
  // The style combo goes into the extra area under the left column.
  m_style = AddControl(1026, new CBitmapComboBox);
  bl->addWidget(m_style);
  extra()->addWidget(box);
  connect(m_style, &KvComboBox::closedUp, this, [this] {
    mark_modified();
    // The width is made to suit the chosen style: a wide style with a width of 1 gets at least 2.
    width_text = int_text(CPPCommon::normaliseWidth(style, CPPCommon::textToInt(width_text)));
    UpdateData(false);
  });
  // Typing a width chooses the style that suits it.
  connect(Item<QLineEdit>(1217), &QLineEdit::textEdited, this, [this] {
    if (width_text.trimmed().isEmpty()) return;  // still being typed
    int w = CPPCommon::textToInt(width_text);
    // A width of 0 or less gives style 0 and width 1.
    CPPCommon::styleForWidth(&style, &w);
    width_text = int_text(w);
    UpdateData(false);
  });
}

bool CPPIndicators::OnInitDialog() {
  // The line styles are loaded before the base OnInitDialog runs, so the combo has its items by
  // then.
  m_style->LoadLineStyles(m_bitmaps);
  return CPPFamilyPage::OnInitDialog();
}

int CPPIndicators::new_study_type() const {
  return m_types[size_t(type_index >= 0 && type_index < int(m_types.size()) ? type_index : 0)].type;
}

void CPPIndicators::exchange_fields(KvDataExchange& dx) {
  // Replaces the base hook: only the style index is exchanged here, the width goes through the
  // base.
  DDX_CBIndex(dx, 1026, style);
}

void CPPIndicators::show_fields(StudyDef* s) {
  style = s->line_style;
}

void CPPIndicators::read_fields(StudyDef* s) {
  // s->line_width was set from width_text by read_record; it is normalised to the style and
  // written back so the page shows the stored width.
  int w = CPPCommon::normaliseWidth(style, s->line_width);
  width_text = int_text(w);
  s->line_width = w;
  s->line_style = style;
}

// The width is set to suit the style when it is read.
void CPPIndicators::check_fields(KvDataExchange& dx) {
  // Width 0 passes here, unlike the base's bound of 1, because read_fields normalises it: a thin
  // style turns 0 into 1.
  check_int(dx, IDC_WIDTH, 0, kMaxField);
}

CPPOther::CPPOther()
    : CPPFamilyPage(147, "Other", STUDY_FAM_OTHER, 0,
                    {{1123, "Accum. Distrib. Line", STUDY_AD_LINE, true},
                     {1124, "Chaikin Oscillator", STUDY_CHAIKIN, true}},
                    "Study Type", false, PANE_ON_SHOW) {
  // No edits are added, so the Parameters box is hidden, and there are no price radios.
  m_class = "CPPOther";
  m_traces = 0;
}

int CPPOther::new_study_type() const {
  return m_types[size_t(type_index >= 0 && type_index < int(m_types.size()) ? type_index : 0)].type;
}
