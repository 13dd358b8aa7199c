// The Chart Color Setup dialog.
#include "winbase/chartcolordlg.h"

#include "settings/settings.h"
#include "data/chartsettings.h"
#include "data/dates.h"
#include "qtplatform/color.h"
#include "qtplatform/controls.h"
#include "qtplatform/dialogbuttons.h"

#include <QColorDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The settings field of each list item, in list order.
uint32_t* color_field(ChartSettings& s, int i) {
  // The table is rebuilt on each call from s's addresses. i must lie in 0..kItemCount-1, and the
  // order must match kItemNames, because fill and OnOK pair list row i with field i.
  uint32_t* fields[CChartColorDlg::kItemCount] = {
      &s.bg_color,        &s.up_color,        &s.down_color,         &s.outline_color,
      &s.wick_color,      &s.up_volume_color, &s.down_volume_color,  &s.oi_color,
      &s.grid_color,      &s.daybreak_color,  &s.text_color,         &s.axis_color,
      &s.alert_colors[0], &s.alert_colors[1], &s.position_colors[0], &s.position_colors[1],
      &s.bidask_color,    &s.last_mark_color, &s.events_bg_color,    &s.event_mark_color};
  return fields[i];
}

// The sixteen custom colours of the colour dialog are loaded from g_settings before it opens and
// copied back after it closes, even on cancel, so colours added there survive a cancel.
bool run_color_dialog(uint32_t* color) {
  for (int i = 0; i < 16; i++)
    QColorDialog::setCustomColor(i, kv_qcolor(g_settings.CustomColors[i]));
  QColor c = QColorDialog::getColor(kv_qcolor(*color), nullptr, QStringLiteral("Color"));
  // The custom colours are kept for the next use.
  for (int i = 0; i < 16; i++)
    g_settings.CustomColors[i] = kv_colorref(QColorDialog::customColor(i));
  // An invalid colour means the dialog was cancelled, and *color is left as it was.
  if (!c.isValid()) return false;
  *color = kv_colorref(c);
  return true;
}

}  // namespace

// pick tests this function for emptiness, so clearing it makes Color... and double clicks do
// nothing.
std::function<bool(uint32_t*)> CChartColorDlg::s_choose_color = run_color_dialog;

// Row i of the list edits the field color_field returns for i; "Label" also sets text_color2 on
// OK.
const char* const CChartColorDlg::kItemNames[kItemCount] = {"BackGround",
                                                            "Up Candle",
                                                            "Down Candle",
                                                            "Candle Outline",
                                                            "Candle Wick",
                                                            "Up Volume",
                                                            "Down Volume",
                                                            "Open Interest",
                                                            "GridLine",
                                                            "Day Divider",
                                                            "Label",
                                                            "Axis",
                                                            "High Alert Line",
                                                            "Low Alert Line",
                                                            "Long Avg Cost Position Line",
                                                            "Short Avg Cost Position Line",
                                                            "Bid/Ask Bar",
                                                            "Bid/Ask Last Bar",
                                                            "Events Background",
                                                            "Event Items"};

CChartColorDlg::CChartColorDlg(ChartSettings* settings, QWidget* parent)
    : KvDialog(IDD_CHART_COLOR, parent), m_settings(settings) {
  setWindowTitle(QStringLiteral("Chart Color Setup"));
  auto* top = new QVBoxLayout(this);
  top->addWidget(AddControl(IDC_COLOR_NAME, new QLabel(QStringLiteral("Fav:Company Name"), this)));
  auto* grid = new QGridLayout;
  m_list = AddControl(IDC_COLOR_LIST, new KvListBox(false, this));
  grid->addWidget(m_list, 0, 0, 3, 1);
  m_preview = AddControl(IDC_COLOR_PREVIEW, new QFrame(this));
  m_preview->setFrameShape(QFrame::Box);
  m_preview->setMinimumSize(60, 40);
  // Without auto fill the frame would not paint the Window colour that show_preview puts in its
  // palette.
  m_preview->setAutoFillBackground(true);
  grid->addWidget(m_preview, 0, 1);
  auto* pick = AddControl(IDC_COLOR_PICK, new QPushButton(QStringLiteral("Color..."), this));
  pick->setIcon(QIcon::fromTheme(QStringLiteral("color-select")));
  grid->addWidget(pick, 1, 1);
  grid->addWidget(
      AddControl(IDC_COLOR_DEFAULTS, new QPushButton(QStringLiteral("Set Defaults"), this)), 2, 1);
  top->addLayout(grid);
  top->addWidget(kv_ok_cancel_help(this));
  connect(pick, &QPushButton::clicked, this, [this] { this->pick(); });
  connect(Item<QPushButton>(IDC_COLOR_DEFAULTS), &QPushButton::clicked, this,
          [this] { set_defaults(); });
  connect(m_list, &QListWidget::itemSelectionChanged, this, [this] { show_preview(); });
  // A double click on a row runs the same picker as the Color... button.
  connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { this->pick(); });
}

uint32_t CChartColorDlg::ItemColor(int index) const {
  // The colours being edited live only as the list rows' item data until OnOK writes them back.
  return (uint32_t)m_list->GetItemData(index);
}

void CChartColorDlg::fill(const ChartSettings& s) {
  // color_field takes a non-const record, so the colours are read from a copy rather than from s.
  ChartSettings copy = s;
  // The selection is taken before ResetContent clears it, so Set Defaults keeps the same row
  // selected; with no selection, row 0 is chosen.
  int sel = m_list->GetCurSel();
  m_list->ResetContent();
  for (int i = 0; i < kItemCount; i++)
    m_list->SetItemData(m_list->AddString(QString::fromLatin1(kItemNames[i])),
                        *color_field(copy, i));
  m_list->SetCurSel(sel < 0 ? 0 : sel);
  show_preview();
}

bool CChartColorDlg::OnInitDialog() {
  char name[64];
  chart_settings_text(m_settings->favorite_name, sizeof m_settings->favorite_name, name);
  // With an empty favourite name the label keeps the text the constructor gave it.
  if (name[0]) SetDlgItemText(IDC_COLOR_NAME, QString::fromLatin1(name));
  // The list is filled from *m_settings without changing it, so Cancel leaves the record
  // untouched.
  fill(*m_settings);
  return true;
}

void CChartColorDlg::show_preview() {
  int sel = m_list->GetCurSel();
  // With no row selected the preview keeps its last colour.
  if (sel < 0) return;
  QPalette pal = m_preview->palette();
  pal.setColor(QPalette::Window, kv_qcolor(ItemColor(sel)));
  m_preview->setPalette(pal);
}

// Nothing happens without a selection, without a chooser, or when the chooser is cancelled.
void CChartColorDlg::pick() {
  int sel = m_list->GetCurSel();
  if (sel < 0) return;
  uint32_t c = ItemColor(sel);
  if (!s_choose_color || !s_choose_color(&c)) return;
  m_list->SetItemData(sel, c);
  // A black or white background turns the items of the same colour to the
  // opposite one, so nothing drawn vanishes into it.
  if (sel == 0 && (c == 0 || c == 0xFFFFFF)) {
    // Rows 1 to 17 are checked, so Events Background and Event Items keep their colours. With
    // 0x00BBGGRR values, c ^ 0xFFFFFF swaps 0 and 0xFFFFFF: a white background turns a white grid
    // line (0xFFFFFF) into 0.
    for (int i = 1; i <= 17; i++)
      if (ItemColor(i) == c) m_list->SetItemData(i, c ^ 0xFFFFFF);
  }
  show_preview();
}

void CChartColorDlg::set_defaults() {
  // The defaults go into a zeroed record; only its colours reach the list, and nothing is stored
  // until OK.
  ChartSettings d{};
  default_chart_settings(&d, today_date(1));
  fill(d);
}

void CChartColorDlg::OnOK() {
  // Every row is written to its field, including rows the user never touched.
  for (int i = 0; i < kItemCount; i++) *color_field(*m_settings, i) = ItemColor(i);
  m_settings->text_color2 = m_settings->text_color;  // "Label" sets both label colours
  EndDialog(IDOK);
}
