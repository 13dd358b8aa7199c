/*
 * Builds and runs the Selected Studies page: a list of the sheet's studies on the left, and on the
 * right the Overlay With radios and a line box with colour, width and a style combo. Choosing a
 * row copies that study's style, width and colour into the page fields through show_selection.
 * Each edit handler marks the page modified, and OnApply writes the fields back into the selected
 * record with read_selected before CPPCommon::UpdateStudies hands the sheet's list to the chart.
 * Delete and Hide change the record's state bits at once and rebuild its row, and m_filling keeps
 * the selection signal from reloading fields while rows are removed or inserted.
 */
#include "studypages/ppstudies.h"

#include "platform/locks.h"
#include "platform/services.h"
#include "data/chart.h"
#include "data/chart_flags.h"
#include "studypages/bitmapcombo.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
enum {
  IDC_STUDY_LIST = 1068,
  IDC_DELETE = 1085,
  IDC_HIDE = 1223,
  IDC_OVER_PRICE = 1112,
  IDC_OVER_VOLUME = 1113,
  IDC_OVER_GROUP1 = 1109,
  IDC_OVER_GROUP2 = 1110,
  IDC_OVER_GROUP3 = 1111,
  IDC_WIDTH = 1217,
  IDC_SAMPLE = 1078,
  IDC_COLOR = 1022,
  IDC_STYLE = 1026,
};

}  // namespace

CPPStudies::CPPStudies()
    : KvPropertyPage(219, QStringLiteral("Selected Studies")), color(default_study_color()) {
  auto* top = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  m_list = AddControl(IDC_STUDY_LIST, new KvListBox);
  m_list->setMinimumWidth(260);
  left->addWidget(m_list, 1);
  auto* buttons = new QHBoxLayout;
  auto* del = AddControl(IDC_DELETE, new QPushButton(QStringLiteral("Delete")));
  del->setIcon(QIcon::fromTheme(QStringLiteral("edit-delete")));
  buttons->addWidget(del);
  buttons->addWidget(AddControl(IDC_HIDE, new QPushButton(QStringLiteral("Hide Study"))));
  buttons->addStretch(1);
  left->addLayout(buttons);
  top->addLayout(left, 1);

  auto* right = new QVBoxLayout;
  auto* over = new QGroupBox(QStringLiteral("Overlay With"));
  auto* ol = new QVBoxLayout(over);
  const struct {
    int id;
    const char* text;
  } radios[] = {{IDC_OVER_PRICE, "Price"},
                {IDC_OVER_VOLUME, "Volume"},
                {IDC_OVER_GROUP1, "Study Group 1"},
                {IDC_OVER_GROUP2, "Study Group 2"},
                {IDC_OVER_GROUP3, "Study Group 3"}};
  for (auto& r : radios)
    ol->addWidget(AddControl(r.id, new QRadioButton(QString::fromLatin1(r.text))));
  // The five radios form one group, so DDX_Radio on IDC_OVER_PRICE exchanges a single index from 0
  // to 4 in the order listed: Price 0, Volume 1, Study Group 1 to 3 as 2 to 4.
  AddRadioGroup(
      {IDC_OVER_PRICE, IDC_OVER_VOLUME, IDC_OVER_GROUP1, IDC_OVER_GROUP2, IDC_OVER_GROUP3});
  right->addWidget(over);

  // The box is given the address of color, so it works on this member rather than on a copy.
  line_attr_box line = make_line_attr_box(this, &color);
  QGroupBox* attrs = line.box;
  QFormLayout* form = line.form;
  m_sample = line.sample;
  m_style = AddControl(IDC_STYLE, new CBitmapComboBox);
  form->addRow(QStringLiteral("Style:"), m_style);
  right->addWidget(attrs);
  right->addStretch(1);
  top->addLayout(right);

  // Rows changed by fill_list, delete or hide set m_filling first, so only a selection the user
  // makes reloads the fields.
  connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
    if (!m_filling) show_selection();
  });
  MapCommand(IDC_DELETE, [this] { on_delete(); });
  MapCommand(IDC_HIDE, [this] { on_hide(); });
  MapCommand(IDC_COLOR, [this] { on_color(); });
  connect(m_style, &KvComboBox::closedUp, this, [this] { on_style_changed(); });
  connect(line.width, &QLineEdit::textEdited, this, [this] { on_width_changed(); });
}

CPPStudies::~CPPStudies() {
  // Children can signal while Qt destroys them; every connection into this page is cut before that
  // happens.
  for (QObject* c : findChildren<QObject*>()) QObject::disconnect(c, nullptr, this, nullptr);
}

void CPPStudies::DoDataExchange(KvDataExchange& dx) {
  DDX_Radio(dx, IDC_OVER_PRICE, overlay);
  DDX_CBIndex(dx, IDC_STYLE, style);
  DDX_Text(dx, IDC_WIDTH, width_text);
}

bool CPPStudies::OnInitDialog() {
  // The style bitmaps are loaded before the first fill, so the combo already has items when
  // show_selection sets the style index.
  m_style->LoadLineStyles(m_bitmaps);
  fill_list();
  show_selection();
  UpdateData(false);
  return true;
}

bool CPPStudies::OnSetActive() {
  // The list is rebuilt each time the page is shown, since the sheet's list may have changed;
  // clearing modified drops any edit that was not applied.
  fill_list();
  show_selection();
  UpdateData(false);
  modified = 0;
  SetModified(false);
  return KvPropertyPage::OnSetActive();
}

bool CPPStudies::OnApply() {
  // Only a modified page writes. A failed UpdateData refuses the apply; otherwise the fields go
  // into the selected record, the chart takes the whole list, views redraw, and the list is
  // rebuilt from the updated records.
  if (modified) {
    if (!UpdateData(true)) return false;
    read_selected();
    common.UpdateStudies(links.chart, links.list, links.dropped);
    if (links.doc) links.doc->UpdateAllViews();
    fill_list();
    show_selection();
    UpdateData(false);
  }
  modified = 0;
  SetModified(false);
  return KvPropertyPage::OnApply();
}

void CPPStudies::fill_list() {
  if (!links.chart || !links.list) return;
  bool any;
  uint32_t flags;
  {
    // The lock is held only to read the studies pointer and the flags; the list box is filled
    // after it is released.
    kv_lock guard(g_chart_lock);
    any = links.chart->studies != nullptr;
    flags = links.chart->header.flags;
  }
  if (any) {
    m_filling = true;
    common.AddToLB(m_list, *links.list, 1);
    m_filling = false;
  }
  // Delete is disabled while the chart's flags carry CHART_SYSTEM_RUNNING; this also runs when the
  // chart has no studies.
  EnableDlgItem(IDC_DELETE, !(flags & CHART_SYSTEM_RUNNING));
}

void CPPStudies::set_hide_text(const StudyDef* s) {
  SetDlgItemText(IDC_HIDE, (s->state & STUDY_STATE_HIDDEN) ? QStringLiteral("Show Study")
                                                           : QStringLiteral("Hide Study"));
}

// Each listed type maps straight to a radio: averages, standard deviation and bands to Price,
// volume studies to Volume, MACD, VHF and trade signals to 2, stochastics, RSI and CCI to 3, A/D
// line and Chaikin to 4.
int CPPStudies::overlay_index(int type, uint32_t pane_group) {
  switch (type) {
    case STUDY_SMA:
    case STUDY_EMA:
    case STUDY_WMA:
    case STUDY_TMA:
    case STUDY_VMA:
    case STUDY_STDDEV:
    case STUDY_BB_UPPER:
    case STUDY_BB_MID:
    case STUDY_BB_LOWER:
    case STUDY_BB_PERCENT:
    case STUDY_BB_WIDTH:
      return 0;
    case STUDY_OBV:
    case STUDY_PVT:
    case STUDY_REL_VOLUME:
    case STUDY_AVG_VOLUME:
    case STUDY_INTRADAY_REL_VOLUME:
    case STUDY_INTRADAY_ACC_VOLUME:
    case STUDY_EXTERNAL_A:
    case STUDY_EXTERNAL_B:
    case STUDY_NET_VOLUME:
    case STUDY_AVG_NET_VOLUME:
    case STUDY_NET_VOLUME_RATIO:
      return 1;
    case STUDY_MACD:
    case STUDY_MACD_SIGNAL:
    case STUDY_VHF:
    case STUDY_TRADE_SIGNALS:
      return 2;
    case STUDY_STOCH_K:
    case STUDY_STOCH_D:
    case STUDY_RSI:
    case STUDY_CCI:
      return 3;
    case STUDY_AD_LINE:
    case STUDY_CHAIKIN:
      return 4;
    default:
      break;
  }
  if ((type >= STUDY_PREV_CLOSE && type <= STUDY_DAY_OPEN) ||
      (type >= STUDY_PIVOT && type <= STUDY_DAY_VWAP))
    return 0;
  // Types carrying STUDY_NUMBER_MASK bits take the radio from their pane_group bit: 1, 2, 4, 8 and
  // 16 give 0 to 4, so pane_group 8 selects Study Group 2. Any other value, or any other type,
  // falls to Price.
  if (type & STUDY_NUMBER_MASK) {
    switch (pane_group) {
      case 1:
        return 0;
      case 2:
        return 1;
      case 4:
        return 2;
      case 8:
        return 3;
      case 16:
        return 4;
      default:
        break;
    }
  }
  return 0;
}

void CPPStudies::show_selection() {
  // selection keeps the raw row, -1 with nothing chosen; current is cleared first so that a failed
  // lookup leaves no earlier record behind.
  selection = m_list->GetCurSel();
  current = nullptr;
  if (selection < 0) return;
  StudyDef* s = common.getStudyPtrLB(m_list);
  if (!s) return;
  set_hide_text(s);
  current = s;
  style = s->line_style;
  width_text = QString::number(s->line_width);
  color = s->color;
  // The Overlay With radios show where the study is drawn; a change of
  // them is not stored.
  overlay = overlay_index(s->type, s->pane_group);
  UpdateData(false);
  m_sample->update();
}

void CPPStudies::read_selected() {
  // An empty list writes nothing. The typed width is normalised for the chosen style and written
  // back to the field, so the text shown matches the stored width.
  if (m_list->GetCount() == 0) return;
  selection = -1;
  StudyDef* s = common.getStudyPtrLB(m_list);
  if (!s) return;
  int width = CPPCommon::normaliseWidth(style, CPPCommon::textToInt(width_text));
  width_text = QString::number(width);
  s->line_style = style;
  s->line_width = width;
  s->color = color;
  s->state |= STUDY_STATE_MODIFIED;
}

void CPPStudies::mark_modified() {
  // The controls are read before anything else, so the handler that follows sees the user's
  // current values.
  UpdateData(true);
  modified = 1;
  SetModified(true);
}

void CPPStudies::on_delete() {
  int count = m_list->GetCount();
  // With an empty list only the colour is reset.
  if (count == 0) {
    color = default_study_color();
    return;
  }
  int sel = m_list->GetCurSel();
  StudyDef* s = common.getStudyPtrLB(m_list);
  if (sel < 0 || !s) return;
  if (s->attached_order) {
    kv_message_box("Can't delete study attached to an order\n", "Korvane", MB_OK);
    return;
  }
  m_filling = true;
  m_list->DeleteString(sel);
  m_filling = false;
  // The record stays linked: it is only flagged STUDY_STATE_DELETED, and the chart changes when
  // the page applies.
  for (StudyDef* r = links.list ? *links.list : nullptr; r; r = r->next)
    if (r == s) r->state |= STUDY_STATE_DELETED;
  mark_modified();
  // count is the size before removal: with a row left, the one above is selected, or row 0;
  // deleting row 0 of 3 selects the new row 0.
  if (count >= 2) {
    m_list->SetCurSel(sel > 0 ? sel - 1 : 0);
    show_selection();
  } else {
    selection = -1;
    current = nullptr;
  }
}

void CPPStudies::on_hide() {
  UpdateData(true);
  int sel = m_list->GetCurSel();
  StudyDef* s = common.getStudyPtrLB(m_list);
  if (sel < 0 || !s) return;
  modified = 1;
  SetModified(true);
  // Only hiding is refused for a study attached to an order; showing a hidden one goes ahead.
  if (s->attached_order && !(s->state & STUDY_STATE_HIDDEN)) {
    kv_message_box("Can't hide study attached to an order\n", "Korvane", MB_OK);
    return;
  }
  s->state ^= STUDY_STATE_HIDDEN;
  s->state |= STUDY_STATE_MODIFIED;
  m_filling = true;
  // The row is replaced so that its text shows the new hidden state, and the inserted row is given
  // the record pointer again.
  m_list->DeleteString(sel);
  m_list->InsertString(sel, CPPCommon::makeHiddenName(s, CPPCommon::makeName(s)));
  m_list->SetItemData(sel, reinterpret_cast<std::uintptr_t>(s));
  m_list->SetCurSel(sel);
  m_filling = false;
  set_hide_text(s);
}

void CPPStudies::on_color() {
  mark_modified();
  // A colour is chosen only with a row selected; getColorLB receives the current colour.
  if (m_list->GetCurSel() >= 0) color = common.getColorLB(m_list, color, this);
  m_sample->update();
}

void CPPStudies::on_style_changed() {
  mark_modified();
  // A new style may not accept the typed width, so the width is normalised for it and shown at
  // once.
  width_text = QString::number(CPPCommon::normaliseWidth(style, CPPCommon::textToInt(width_text)));
  UpdateData(false);
}

void CPPStudies::on_width_changed() {
  mark_modified();
  // An emptied field is a width still being typed; the apply reads it.
  if (width_text.trimmed().isEmpty()) return;
  int width = CPPCommon::textToInt(width_text);
  // The reverse of on_style_changed: here the typed width may change the style, and the adjusted
  // width is shown.
  CPPCommon::styleForWidth(&style, &width);
  width_text = QString::number(width);
  UpdateData(false);
}
