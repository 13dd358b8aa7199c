/*
 * Runs the External Studies page, where studies computed by shared libraries in the study-library
 * folders are made and edited. Choosing a library binds it in m_bound and fills the Study combo
 * with its studies; choosing a study copies its defaults and parameter labels into new_study, the
 * record behind item 0 of the Name combo. The Name combo also lists the chart's library-family
 * studies, and choosing one reselects its library and study and loads its fields through setProp.
 * OnApply reads the fields back with getProp and hands the chosen record to
 * CPPCommon::UpdateStudy, after which createStudyList makes new_study afresh. The library and
 * study combos both hold a none item at row 0, so row k stands for entry k-1.
 */
#include "studypages/ppuserstudy.h"

#include "settings/datadirs.h"
#include "settings/settings.h"
#include "data/listfiles.h"
#include "data/pricefmt.h"
#include "data/priceparse.h"
#include "data/tokenfile.h"
#include "studies/studylib_host.h"
#include "qtplatform/controls.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
enum {
  IDC_LIBRARY = 1454,
  IDC_STUDY = 1471,
  IDC_NAME = 1024,
  IDC_PERIOD_LABEL = 1456,
  IDC_PERIOD = 1015,
  IDC_WIDTH = 1217,
  IDC_COLOR = 1022,
  IDC_SAMPLE = 1078,
  IDC_PRICE_FIRST = 1017,
  IDC_METHOD_FIRST = 1023,
};
// Parallel arrays: label k names edit k, and edit k holds values[k], which maps to p1 to p4.
const int kParamLabels[4] = {1457, 1458, 1459, 1460};
const int kParamEdits[4] = {1447, 1448, 1449, 1446};
// The radio group follows this order, so price_index k is the k-th text and is stored as
// price_type k+1; Close is index 3 and price_type 4.
const int kPriceIds[8] = {1017, 1019, 1020, 1018, 1021, 1096, 1097, 1606};
const char* const kPriceTexts[8] = {"Open",    "High",    "Low",        "Close",
                                    "Mid Pt.", "Typical", "Wgt. Close", "VWap"};
// method_index is stored unchanged as the record's method, in this order.
const int kMethodIds[5] = {1023, 1025, 1027, 1028, 1029};
const char* const kMethodTexts[5] = {"Simple", "Exponential", "Weighted", "Triangular", "Variable"};
const QString kNone = QStringLiteral("---None Selected---");
}  // namespace

CPPUserStudy::CPPUserStudy()
    : KvPropertyPage(102, QStringLiteral("External Studies")), color(default_study_color()) {
  // The first label defaults to "Period" until a library study gives its own.
  labels[0] = QStringLiteral("Period");
  auto* top = new QVBoxLayout(this);
  auto* names = new QFormLayout;
  m_library = AddControl(IDC_LIBRARY, new KvComboBox);
  m_study = AddControl(IDC_STUDY, new KvComboBox);
  m_name = AddControl(IDC_NAME, new KvComboBox(true));
  m_name->setMinimumWidth(300);
  names->addRow(QStringLiteral("Library:"), m_library);
  names->addRow(QStringLiteral("Study:"), m_study);
  names->addRow(QStringLiteral("Name:"), m_name);
  top->addLayout(names);

  auto* middle = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* params = new QGroupBox(QStringLiteral("Parameters"));
  auto* grid = new QFormLayout(params);
  auto* period_edit = AddControl(IDC_PERIOD, new QLineEdit);
  period_edit->setMaximumWidth(90);
  grid->addRow(AddControl(IDC_PERIOD_LABEL, new QLabel), period_edit);
  connect(period_edit, &QLineEdit::textEdited, this, [this] { mark_modified(); });
  for (int k = 0; k < 4; k++) {
    auto* e = AddControl(kParamEdits[k], new QLineEdit);
    e->setMaximumWidth(90);
    grid->addRow(AddControl(kParamLabels[k], new QLabel), e);
    connect(e, &QLineEdit::textEdited, this, [this] { mark_modified(); });
  }
  left->addWidget(params);
  auto* method = new QGroupBox(QStringLiteral("Method"));
  auto* ml = new QVBoxLayout(method);
  for (int k = 0; k < 5; k++) {
    auto* rb = AddControl(kMethodIds[k], new QRadioButton(QString::fromLatin1(kMethodTexts[k])));
    ml->addWidget(rb);
    connect(rb, &QAbstractButton::clicked, this, [this] { mark_modified(); });
  }
  AddRadioGroup(std::vector<int>(kMethodIds, kMethodIds + 5));
  left->addWidget(method);
  left->addStretch(1);
  middle->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  auto* price = new QGroupBox(QStringLiteral("Price"));
  auto* pl = new QVBoxLayout(price);
  for (int k = 0; k < 8; k++) {
    auto* rb = AddControl(kPriceIds[k], new QRadioButton(QString::fromLatin1(kPriceTexts[k])));
    pl->addWidget(rb);
    connect(rb, &QAbstractButton::clicked, this, [this] { mark_modified(); });
  }
  AddRadioGroup(std::vector<int>(kPriceIds, kPriceIds + 8));
  right->addWidget(price);
  line_attr_box line = make_line_attr_box(this, &color);
  m_sample = line.sample;
  connect(line.width, &QLineEdit::textEdited, this, [this] { mark_modified(); });
  right->addWidget(line.box);
  right->addStretch(1);
  middle->addLayout(right);
  top->addLayout(middle, 1);

  connect(m_library, &KvComboBox::closedUp, this, [this] { OnCloseupLibraryName(); });
  connect(m_study, &KvComboBox::closedUp, this, [this] { OnCloseupStudyName(); });
  connect(m_name, &KvComboBox::closedUp, this, [this] { show_chart_study(); });
  // The page is marked modified before the colour is chosen, so the fields are read first.
  MapCommand(IDC_COLOR, [this] {
    mark_modified();
    color = common.getColorCB(m_name, color, selection, this);
    m_sample->update();
  });
}

CPPUserStudy::~CPPUserStudy() {
  // Closing combos signal while Qt takes the children down: nothing of
  // the page may answer then.
  for (QObject* c : findChildren<QObject*>()) QObject::disconnect(c, nullptr, this, nullptr);
  // The page owns new_study until UpdateStudy hands it over to the chart's list.
  delete new_study;
}

void CPPUserStudy::DoDataExchange(KvDataExchange& dx) {
  DDX_Text(dx, IDC_PERIOD, period);
  DDX_Radio(dx, IDC_PRICE_FIRST, price_index);
  DDX_Radio(dx, IDC_METHOD_FIRST, method_index);
  // The labels are exchanged like values, so set_labels changes appear on the next
  // UpdateData(false).
  DDX_Text(dx, IDC_PERIOD_LABEL, labels[0]);
  for (int k = 0; k < 4; k++) DDX_Text(dx, kParamLabels[k], labels[k + 1]);
  for (int k = 0; k < 4; k++) DDX_Text(dx, kParamEdits[k], values[k]);
  DDX_Text(dx, IDC_WIDTH, width_text);
}

bool CPPUserStudy::OnInitDialog() {
  STUDY_PAGE_TRACE("CPPUserStudy::OnInitDialog()\n");
  AddLibraryNames();
  setPriceMethodButtonState();
  UpdateData(false);
  return true;
}

bool CPPUserStudy::OnSetActive() {
  // createStudyList replaces new_study with a fresh default record.
  createStudyList();
  // The fresh new-study record takes the library study still chosen in
  // the combos: applied without it, the study would have no library and
  // could not be made.  The fields keep what the user typed.
  if (!m_bound.empty() && study_index > 0 && m_study->GetCurSel() == study_index)
    AddStudyData(study_index - 1);
  return KvPropertyPage::OnSetActive();
}

bool CPPUserStudy::OnApply() {
  // Only a modified page writes; a failed UpdateData refuses the apply.
  if (modified) {
    if (!UpdateData(true)) return false;
    UpdateStudy();
    UpdateData(false);
  }
  modified = 0;
  SetModified(false);
  return KvPropertyPage::OnApply();
}

void CPPUserStudy::mark_modified() {
  UpdateData(true);
  modified = 1;
  SetModified(true);
}

// ---- libraries and their studies ---------------------------------------------------

void CPPUserStudy::AddLibraryNames() {
  STUDY_PAGE_TRACE("CPPUserStudy::AddLibraryNames()\n");
  m_library->ResetContent();
  m_libraries.clear();
  // The libraries of every study-library folder, a name found in an
  // earlier folder standing for the later ones (it is the one loaded).
  for (int f = 0; f < STUDY_LIB_FOLDERS; f++) {
    char folder[KV_PROGRAM_DIR_MAX + 16];
    // A folder whose path cannot be had is skipped; a failed or empty listing skips it too.
    if (!study_lib_folder(f, folder, sizeof folder)) continue;
    std::string pattern = std::string(folder) + "/*.so";
    int count = 0;
    char** names = nullptr;
    if (!list_files(pattern.c_str(), &count, &names, LIST_FILES_NO_EXT) || !names) continue;
    for (int i = 0; i < count; i++) {
      if (std::find(m_libraries.begin(), m_libraries.end(), names[i]) != m_libraries.end())
        continue;
      m_libraries.emplace_back(names[i]);
      m_library->AddString(QString::fromUtf8(names[i]));
    }
    // The name list from list_files is released once per folder.
    free_tokens(names);
  }
  library_index = 0;
  // The none item goes in after filling, so m_libraries[k] sits at row k+1.
  m_library->InsertString(0, kNone);
  m_library->SetCurSel(0);
}

void CPPUserStudy::OnCloseupLibraryName() {
  STUDY_PAGE_TRACE("CPPUserStudy::OnCloseupLibraryName()\n");
  library_index = m_library->GetCurSel();
  if (library_index < 0) return;
  // Row 0 unbinds the library, empties the Study combo and clears the fields.
  if (library_index == 0) {
    m_study->ResetContent();
    m_bound.clear();
    clearProp();
    return;
  }
  AddUserStudy();
}

int CPPUserStudy::getStudyDllFunctions() {
  STUDY_PAGE_TRACE("CPPUserStudy::getStudyDllFunctions()\n");
  // Returns 1 and sets m_bound only when study_lib_check_report accepts the library; any failure
  // leaves m_bound empty, which the other methods read as no library bound. Row 2 checks
  // m_libraries[1].
  if (library_index < 1 || library_index > int(m_libraries.size())) return 0;
  UpdateData(true);
  const std::string& lib = m_libraries[size_t(library_index - 1)];
  m_bound.clear();
  if (!study_lib_check_report(lib.c_str())) return 0;
  m_bound = lib;
  return 1;
}

void CPPUserStudy::AddUserStudy() {
  STUDY_PAGE_TRACE("CPPUserStudy::AddUserStudy()\n");
  if (!getStudyDllFunctions()) {
    m_study->ResetContent();
    clearProp();
    return;
  }
  int n = study_lib_count(m_bound.c_str());
  m_study->ResetContent();
  for (int i = 0; i < n; i++) {
    study_lib_info info;
    // A study whose info cannot be read still gets an empty row, so row i+1 stays library study i.
    if (!study_lib_study(m_bound.c_str(), i, &info)) info.name[0] = 0;
    m_study->AddString(QString::fromUtf8(info.name));
  }
  study_index = 0;
  m_study->InsertString(0, kNone);
  m_study->SetCurSel(0);
}

void CPPUserStudy::OnCloseupStudyName() {
  STUDY_PAGE_TRACE("CPPUserStudy::OnCloseupStudyName()\n");
  // Row 0 clears the fields; row k loads library study k-1 into new_study.
  study_index = m_study->GetCurSel();
  if (study_index < 0) return;
  if (study_index == 0) {
    clearProp();
    return;
  }
  AddStudyData(study_index - 1);
  setProp();
  mark_modified();
  setProp();
}

void CPPUserStudy::set_labels(const char* lib, int index) {
  study_lib_info info;
  bool ok = lib && lib[0] && study_lib_study(lib, index, &info);
  // The period label comes from info.labels[0] and the four parameter labels from info.labels[3]
  // to [6]; without a readable study it shows "Period" and empty labels.
  labels[0] = ok ? QString::fromUtf8(info.labels[0]) : QStringLiteral("Period");
  for (int k = 0; k < 4; k++)
    labels[k + 1] = ok ? QString::fromUtf8(info.labels[3 + k]) : QString();
}

void CPPUserStudy::AddStudyData(int i) {
  STUDY_PAGE_TRACE("CPPUserStudy::AddStudyData()\n");
  // Needs both a new-study record and a bound library.
  if (!new_study || m_bound.empty()) return;
  study_lib_info info;
  if (!study_lib_study(m_bound.c_str(), i, &info)) {
    clearProp();
    return;
  }
  set_labels(m_bound.c_str(), i);
  const StudyDef& d = info.defaults;
  new_study->type = d.type;
  new_study->output_count = d.output_count;
  new_study->pane_group = d.pane_group;
  new_study->param_flags = d.param_flags;
  new_study->period = d.period;
  new_study->price_type = d.price_type;
  new_study->method = d.method;
  new_study->p1 = d.p1;
  new_study->p2 = d.p2;
  new_study->p3 = d.p3;
  new_study->p4 = d.p4;
  // lib_index lets show_chart_study select the study again at row lib_index+1.
  new_study->lib_index = (int16_t)i;
  snprintf(new_study->lib_name, sizeof new_study->lib_name, "%s", m_bound.c_str());
  // Bit 0x200 of param_flags enables the price radios and 0x400 the method radios; a clear bit
  // gives -1, which setPriceMethodButtonState reads as disabled. A price_type of 4 with the bit
  // set selects index 3.
  price_index = (new_study->param_flags & 0x200) ? new_study->price_type - 1 : -1;
  method_index = (new_study->param_flags & 0x400) ? new_study->method : -1;
  setPriceMethodButtonState();
  // Gives the record the library's function and the library the engine's
  // table.
  bind_user_study_report(new_study, 1);
  // The name is the study's name after a '*', cut to 62 characters.
  snprintf(new_study->name, sizeof new_study->name, "*%.62s", info.name);
  // Item 0 of the Name combo now points at new_study and is selected.
  if (m_name->GetCount() > 0) {
    m_name->SetItemData(0, reinterpret_cast<std::uintptr_t>(new_study));
    m_name->SetCurSel(0);
  }
  selection = 0;
}

void CPPUserStudy::setPriceMethodButtonState() {
  STUDY_PAGE_TRACE("CPPUserStudy::setPriceMethodButtonState()\n");
  for (int id : kMethodIds) EnableDlgItem(id, method_index != -1);
  for (int id : kPriceIds) EnableDlgItem(id, price_index != -1);
}

void CPPUserStudy::setProp() {
  STUDY_PAGE_TRACE("CPPUserStudy::setProp()\n");
  // Without a record only the controls are refreshed, from the current members.
  StudyDef* s = common.getStudyPtrCB(m_name, selection);
  if (s) {
    width_text = QString::number(s->line_width);
    color = s->color;
    period = s->period;
    const double p[4] = {s->p1, s->p2, s->p3, s->p4};
    for (int k = 0; k < 4; k++) {
      char buf[64];
      // Parameter k shows only when bit 0x10<<k is set, and bit 1<<k passes 0 rather than 2 to
      // format_price; with param_flags 0x11, p1 is shown and p2 to p4 are left empty.
      values[k] = (s->param_flags & (0x10u << k))
                      ? QString::fromLatin1(
                            format_price(p[k], buf, (s->param_flags & (1u << k)) ? 0 : 2, 0))
                      : QString();
    }
  }
  UpdateData(false);
  m_sample->update();
}

void CPPUserStudy::getProp() {
  STUDY_PAGE_TRACE("CPPUserStudy::getProp()\n");
  StudyDef* s = common.getStudyPtrCB(m_name, selection);
  if (s) {
    s->line_width = CPPCommon::textToInt(width_text);
    s->color = color;
    s->period = period;
    // A disabled price group (-1) stores price_type 0; a parameter without its bit stores 0.0.
    s->price_type = price_index + 1;
    s->method = method_index;
    double* p[4] = {&s->p1, &s->p2, &s->p3, &s->p4};
    for (int k = 0; k < 4; k++) {
      QByteArray t = values[k].toLatin1();
      *p[k] = (s->param_flags & (0x10u << k)) ? parse_price_text(t.constData()) : 0.0;
    }
    s->state |= STUDY_STATE_MODIFIED;
  }
  // selection is reset, so the next lookup uses the combo's current row.
  selection = -1;
}

void CPPUserStudy::clearProp() {
  STUDY_PAGE_TRACE("CPPUserStudy::clearProp()\n");
  width_text = QStringLiteral("1");
  color = default_study_color();
  price_index = -1;
  method_index = -1;
  if (new_study) {
    new_study->price_type = 0;
    new_study->period = 0;
  }
  period = 0;
  for (int k = 0; k < 4; k++) {
    labels[k + 1].clear();
    values[k].clear();
  }
  UpdateData(false);
  m_sample->update();
}

void CPPUserStudy::createStudyList() {
  STUDY_PAGE_TRACE("CPPUserStudy::createStudyList()\n");
  delete new_study;
  // The old record is deleted first; the fresh one is added first and so becomes item 0, and the
  // chart's library-family studies follow it.
  new_study = common.createDefStudy(STUDY_LIBRARY, common.getDefStudyGroup(STUDY_LIBRARY));
  common.AddToCB(m_name, new_study);
  if (links.list && *links.list) common.AddToCB(m_name, *links.list, 0, STUDY_FAM_LIBRARY);
}

void CPPUserStudy::UpdateStudy() {
  STUDY_PAGE_TRACE("CPPUserStudy::UpdateStudy()\n");
  getProp();
  // The chosen record is remembered before UpdateStudy, so it can be selected again in the rebuilt
  // combo.
  StudyDef* applied = common.getStudyPtrCB(m_name);
  StudyDef* created = new_study;
  int taken = common.UpdateStudy(m_name, links.chart, links.list, new_study);
  if (!taken) {
    delete new_study;
    // A refused new record is freed here, so it must not be selected again.
    if (applied == created) applied = nullptr;
  }
  new_study = nullptr;
  // Built again so that the combo never hands out a released record.
  createStudyList();
  // A record flagged deleted by the update is not selected again.
  if (applied && !(applied->state & STUDY_STATE_DELETED)) common.selectStudyCB(m_name, applied);
  selection = m_name->GetCurSel();
  if (links.doc) links.doc->UpdateAllViews();
}

// A study of the chart chosen in the Name combo: its library and study are
// selected and its labels shown.  A study whose library is not listed or
// cannot be used shows its stored name without labels, and no export of
// another library is called.
void CPPUserStudy::show_chart_study() {
  selection = m_name->GetCurSel();
  StudyDef* s = selection >= 0 ? common.getStudyPtrCB(m_name, selection) : nullptr;
  if (!s) {
    setProp();
    return;
  }
  // The radios are set early for the new-record branch, which may return before the library
  // lookup.
  price_index = (s->param_flags & 0x200) ? s->price_type - 1 : -1;
  method_index = (s->param_flags & 0x400) ? s->method : -1;
  setPriceMethodButtonState();
  if (s == new_study) {
    // The new record takes the library study still chosen in the combos:
    // after an apply it is made afresh without one, and applied so it could
    // not be computed.  With its own study it shows that study's combos.
    int chosen = m_study->GetCurSel();
    if (!s->lib_name[0] && !m_bound.empty() && chosen > 0) AddStudyData(chosen - 1);
    if (!s->lib_name[0]) {
      setProp();
      return;
    }
  }
  int pos = -1;
  for (size_t i = 0; i < m_libraries.size(); i++)
    if (strncmp(m_libraries[i].c_str(), s->lib_name, sizeof s->lib_name) == 0) {
      pos = int(i);
      break;
    }
  // m_bound is cleared so that only a library that binds again counts as bound below.
  m_bound.clear();
  if (pos >= 0) {
    // Row pos+1 matches the none offset; OnCloseupLibraryName binds the library again and refills
    // the Study combo.
    m_library->SetCurSel(pos + 1);
    OnCloseupLibraryName();
  } else {
    m_library->SetCurSel(0);
    m_study->ResetContent();
  }
  // The study row is set only with a bound library and a lib_index inside the Study combo.
  if (!m_bound.empty() && s->lib_index + 1 < m_study->GetCount()) {
    m_study->SetCurSel(s->lib_index + 1);
    set_labels(m_bound.c_str(), s->lib_index);
  } else {
    set_labels(nullptr, 0);
    // The period label is cleared too, unlike the "Period" default set_labels gives.
    labels[0] = QString();
  }
  // OnCloseupLibraryName may have cleared the fields; the radios show the
  // study's choices again.
  price_index = (s->param_flags & 0x200) ? s->price_type - 1 : -1;
  method_index = (s->param_flags & 0x400) ? s->method : -1;
  setPriceMethodButtonState();
  setProp();
}
