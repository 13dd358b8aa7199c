// The drawing toolbar's colour and line-style combos.
#include "chartwin/drawtoolbar.h"

#include "res/commands.h"
#include "res/resource.h"
#include "studypages/bitmapcombo.h"
#include "chart/annotview.h"
#include "chart/linegeom.h"
#include "chartwin/annotlayers.h"

#include <QAction>
#include <QFontMetrics>
#include <QToolBar>

#include <algorithm>

const COLORREF kDrawColors[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                  0x808000, 0xC0C0C0, 0xFFFFFF, 0x0000FF, 0x00FF00, 0x00FFFF,
                                  0xFF0000, 0xFF00FF, 0xFFFF00, 0x808080};

namespace {

// DEFAULT_COLOR_ENTRY is the entry ColorEntry returns for a colour that is not in kDrawColors.
// LIST_LINES is the number of entries each drop-down list shows before it scrolls.
enum { DEFAULT_COLOR_ENTRY = 9, LIST_LINES = 16 };

// Finds a placeholder button by the command id stored in its action data. It returns null when no
// action on the bar carries that id.
QAction* action_of(QToolBar* bar, unsigned id) {
  for (QAction* a : bar->actions())
    if (a->data().toUInt() == id) return a;
  return nullptr;
}

}  // namespace

// A linear search where the first equal table entry wins. An unknown colour maps to
// DEFAULT_COLOR_ENTRY, so the combo always shows some entry.
int CDrawToolBar::ColorEntry(COLORREF color) {
  for (int i = 0; i < 16; i++)
    if (kDrawColors[i] == color) return i;
  return DEFAULT_COLOR_ENTRY;
}

CDrawToolBar::CDrawToolBar(QToolBar* bar) : QObject(bar), m_bar(bar) {
  // Minimum widths scale with the font's average character width. For example, an average of 7
  // gives the colour combo 8*7+24 = 80 pixels and the style combo 10*7+24 = 94.
  int avg = QFontMetrics(bar->font()).averageCharWidth();

  m_color = new CBitmapComboBox(bar);
  m_color->setObjectName(QStringLiteral("line_color"));
  m_color->setToolTip(QStringLiteral("Line Color"));
  m_color->setStatusTip(QStringLiteral("Current line color in use"));
  m_color->setMaxVisibleItems(LIST_LINES);
  m_color->setMinimumWidth(8 * avg + 24);
  // Swatch bitmaps are loaded from consecutive ids starting at IDB_SWATCH_FIRST, so entry i of the
  // combo shows colour i of kDrawColors. The combo is given pointers into m_swatches, which
  // therefore has to live as long as the combo does.
  for (int i = 0; i < 16; i++) {
    m_swatches[i] = kv_res_bitmap(IDB_SWATCH_FIRST + i);
    m_color->AddBitmap(&m_swatches[i]);
  }

  m_style = new CBitmapComboBox(bar);
  m_style->setObjectName(QStringLiteral("line_style"));
  m_style->setToolTip(QStringLiteral("Line Style"));
  m_style->setStatusTip(QStringLiteral("Currently selected line style"));
  m_style->setMaxVisibleItems(LIST_LINES);
  m_style->setMinimumWidth(10 * avg + 24);
  m_style->LoadLineStyles(m_styles);

  // Shows the shared state before any signal is connected. Setting the selection from code does
  // not emit activated, so Refresh never writes back into g_annot_draw.
  Refresh();
  // A choice sets the value; opening the list shows the current one, and
  // closing it without a choice leaves everything as it was.
  connect(m_color, &KvComboBox::droppedDown, this, [this] { Refresh(); });
  connect(m_style, &KvComboBox::droppedDown, this, [this] { Refresh(); });
  connect(m_color, qOverload<int>(&QComboBox::activated), this, [this](int i) { color_chosen(i); });
  connect(m_style, qOverload<int>(&QComboBox::activated), this, [this](int i) { style_chosen(i); });
  // Closing either list hands focus back to the bar's parent widget, so keystrokes stop going to
  // the combo.
  connect(m_color, &KvComboBox::closedUp, this, [this] { return_focus(); });
  connect(m_style, &KvComboBox::closedUp, this, [this] { return_focus(); });
}

void CDrawToolBar::Refresh() {
  m_color->SetCurSel(ColorEntry(g_annot_draw.color));
  int style = g_annot_draw.style;
  // A stored style outside 0..9 is shown as entry 0 without changing g_annot_draw.style.
  m_style->SetCurSel(style >= 0 && style < 10 ? style : 0);
}

void CDrawToolBar::color_chosen(int index) {
  // An index of -1 (no entry) or one past the table is ignored, and the colour stays unchanged.
  if (index < 0 || index >= 16) return;
  g_annot_draw.color = kDrawColors[index];
  m_color->SetCurSel(index);
}

void CDrawToolBar::style_chosen(int index) {
  if (index < 0 || index >= 10) return;
  g_annot_draw.style = index;
  // New lines take this width (a width of 0 counts as 1).
  g_annot_draw.width = LineStyleWidth(index, std::max(g_annot_draw.width, 1));
  m_style->SetCurSel(index);
}

void CDrawToolBar::return_focus() {
  if (QWidget* w = m_bar->parentWidget()) w->setFocus();
}

CDrawToolBar* install_draw_toolbar(QToolBar* bar) {
  // Both placeholder actions are looked up before anything is built. A null bar or a missing
  // placeholder returns null and leaves the bar untouched.
  if (!bar) return nullptr;
  QAction* color = action_of(bar, ID_LINE_COLOR_COMBO);
  QAction* style = action_of(bar, ID_LINE_STYLE_COMBO);
  if (!color || !style) return nullptr;
  auto* t = new CDrawToolBar(bar);
  // Each combo is inserted just before its placeholder, and then the placeholder is removed and
  // deleted, so the combo takes over the placeholder's position on the bar.
  bar->insertWidget(color, t->ColorCombo());
  bar->insertWidget(style, t->StyleCombo());
  bar->removeAction(color);
  bar->removeAction(style);
  delete color;
  delete style;
  return t;
}
