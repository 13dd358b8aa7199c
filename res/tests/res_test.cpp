// The program's resources: bitmap sizes, menu and toolbar tables.
#include "qtplatform/frames.h"
#include "qtplatform/menus.h"
#include "qtplatform/test_harness.h"
#include "res/commands.h"
#include "res/resource.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QToolBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

namespace {

// Each test first starts the test application and then installs the resources, so every icon,
// pixmap and menu built in a test comes from the resource module.
class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    kv_test_app();
    kv_res_install();
  }
};

// Each case checks an inclusive id range against one size; for example {299, 314, 32, 12} checks
// all 16 swatches at 32 x 12, and {171, 180, 80, 14} checks the ten line styles, thin and wide
// alike.
TEST_F(Resources, BitmapsHaveTheSizesTheWindowsDrawThemAt) {
  struct Case {
    int first, last, w, h;
  };
  const Case cases[] = {
      {165, 166, 14, 15}, {247, 254, 14, 15}, {171, 180, 80, 14}, {191, 192, 15, 15},
      {196, 197, 15, 15}, {222, 223, 15, 14}, {232, 232, 15, 15}, {259, 259, 4, 4},
      {261, 261, 4, 4},   {262, 262, 8, 8},   {264, 265, 15, 15}, {297, 297, 15, 15},
      {299, 314, 32, 12},
  };
  for (const Case& c : cases)
    for (int id = c.first; id <= c.last; id++) {
      QImage b = kv_res_bitmap(id);
      EXPECT_EQ(b.size(), QSize(c.w, c.h)) << id;
    }
  // 4242 lies outside every range, so the lookup must return a null image rather than some other
  // bitmap.
  EXPECT_TRUE(kv_res_bitmap(4242).isNull());
  // Thin styles are one pixel high, wide ones more.
  auto ink_rows = [](const QImage& b) {
    // Counts the rows that hold at least one pixel other than opaque white (0xFFFFFFFF); the break
    // leaves the row at its first inked pixel, so each row counts once.
    int rows = 0;
    for (int y = 0; y < b.height(); y++)
      for (int x = 0; x < b.width(); x++)
        if (b.pixel(x, y) != 0xFFFFFFFFu) {
          rows++;
          break;
        }
    return rows;
  };
  // 171 is the first thin style and 172 the first wide one, so they should give 1 and 3 inked
  // rows.
  EXPECT_EQ(ink_rows(kv_res_bitmap(171)), 1);
  EXPECT_EQ(ink_rows(kv_res_bitmap(172)), 3);
  // The swatches show their table colour.
  EXPECT_EQ(kv_colorref_from_rgb(kv_res_bitmap(299 + 9).pixel(10, 6)), 0x0000FFu);
}

TEST_F(Resources, MenusAreWellFormedWithViewSecondAndFavoritesThird) {
  for (int id : {IDR_MAINFRAME, IDR_CHART}) {
    std::vector<KvMenuItem> items = kv_res_menu(id);
    // The menu table is flat: KV_MENU_POPUP opens a level and KV_MENU_END closes it. Depth must
    // never drop below 0 and must end at 0, so every pop-up is closed exactly once.
    int depth = 0;
    std::set<unsigned> ids;
    for (const KvMenuItem& it : items) {
      if (it.id == KV_MENU_POPUP) depth++;
      if (it.id == KV_MENU_END) depth--;
      EXPECT_GE(depth, 0);
      // Zero ids and the pop-up and end markers are skipped; any other command id may appear only
      // once per menu, since a repeat makes insert return false.
      if (it.id && it.id != KV_MENU_POPUP && it.id != KV_MENU_END)
        EXPECT_TRUE(ids.insert(it.id).second) << id << " " << it.id;
    }
    EXPECT_EQ(depth, 0);
    QMenu bar;
    kv_fill_menu(&bar, items);
    QList<QAction*> tops = bar.actions();
    // An ASSERT rather than an EXPECT, so the checks at indexes 2 and 3 never read past the list.
    ASSERT_GT(tops.size(), 4);
    EXPECT_EQ(tops[2]->text(), QStringLiteral("&View")) << id;
    EXPECT_EQ(tops[3]->text(), QStringLiteral("&Favorites")) << id;
  }
  QMenu chart;
  kv_fill_menu(&chart, kv_res_menu(IDR_CHART));
  QAction* a = kv_find_action(&chart, ID_SPAN_1_MINUTE);
  ASSERT_NE(a, nullptr);
  // The text after the tab is the key shown beside the item, here the key 1.
  EXPECT_EQ(a->text(), QStringLiteral("1 Minute\t1"));
  EXPECT_NE(kv_find_action(&chart, ID_VIEW_UNIT_X1), nullptr);
  EXPECT_EQ(kv_find_action(&chart, ID_NEXT_CHART_TYPE), nullptr);  // a key, not a menu item
  // A slash inside a text stays in the text.
  a = kv_find_action(&chart, ID_MAP_CONSTRAIN);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(), QStringLiteral("Constrain Rows/Columns..."));
}

// Each pop-up table must build a single top-level item called "Popup" that holds all its commands.
TEST_F(Resources, MarketListPopupsHaveOneRootAndDistinctCommands) {
  struct Case {
    int id;
    int commands;
    unsigned first;
    const char* first_text;
  };
  const Case cases[] = {
      {IDR_TIME_SALES_POPUP, 14, ID_TS_COLUMN_TIME, "Time"},
      {IDR_QUOTES_POPUP, 31, ID_COL_BID, "Bid"},
      {IDR_LEVEL2_POPUP, 12, ID_DEPTH_REFRESH, "Refresh"},
      {IDR_ORDER_BOOK_POPUP, 11, ID_DEPTH_REFRESH, "Refresh"},
      {IDR_MARKET_PULSE_POPUP, 15, ID_PULSE_UPDATE, "Update"},
  };
  for (const Case& c : cases) {
    QMenu holder;
    kv_fill_menu(&holder, kv_res_menu(c.id));
    ASSERT_EQ(holder.actions().size(), 1) << c.id;
    QMenu* popup = holder.actions()[0]->menu();
    ASSERT_NE(popup, nullptr) << c.id;
    EXPECT_EQ(holder.actions()[0]->text(), QStringLiteral("Popup"));
    std::set<unsigned> ids;
    // Walks the submenus recursively, skips separators and records each command id. A repeat fails
    // the insert, so ids.size() is the number of distinct commands, for example 31 for the quotes
    // pop-up.
    std::function<void(QMenu*)> walk = [&](QMenu* m) {
      for (QAction* a : m->actions()) {
        if (a->menu())
          walk(a->menu());
        else if (!a->isSeparator())
          EXPECT_TRUE(ids.insert(kv_action_id(a)).second) << c.id << " " << kv_action_id(a);
      }
    };
    walk(popup);
    EXPECT_EQ(int(ids.size()), c.commands) << c.id;
    QAction* first = kv_find_action(popup, c.first);
    ASSERT_NE(first, nullptr) << c.id;
    EXPECT_EQ(first->text(), QString::fromLatin1(c.first_text));
  }
}

TEST_F(Resources, ToolbarButtonsHaveTipsAndImages) {
  for (int id : {IDR_MAINFRAME, IDR_PLAYBACK_BAR, IDR_DRAW_BAR}) {
    std::vector<KvToolButton> bar = kv_res_toolbar(id);
    ASSERT_FALSE(bar.empty());
    for (const KvToolButton& b : bar) {
      // Entries with id 0 have no command and are not checked.
      if (!b.id) continue;
      EXPECT_NE(b.tip, nullptr) << b.id;
      EXPECT_FALSE(kv_res_command_image(int(b.id)).isNull()) << b.id;
    }
  }
  // The prompt has the form "status text\ntool tip", and only its tool-tip part must read "Chart".
  EXPECT_EQ(kv_tool_tip_text(kv_res_prompt(ID_SLF_FIRST_CHART)), QStringLiteral("Chart"));
  std::set<std::string> keys;
  // No two accelerators may share a key string.
  for (const KvAccel& k : kv_res_accelerators()) EXPECT_TRUE(keys.insert(k.keys).second) << k.keys;
  for (int c : {IDC_SPLIT, IDC_MOVE, IDC_DRAW, IDC_OVER_LINE, IDC_CANDLE_SELECT})
    EXPECT_FALSE(kv_res_cursor(c).pixmap().isNull()) << c;
  EXPECT_FALSE(kv_res_icon(IDR_MAINFRAME).isNull());
}

// Buttons with a freedesktop name show the icon theme's picture (the
// fallback theme when no desktop theme is set); the others a pictogram.
TEST_F(Resources, ThemedButtonsShowTheThemesIcon) {
  KvMainFrame frame;
  int themed = 0;
  for (int id : {IDR_MAINFRAME, IDR_PLAYBACK_BAR, IDR_DRAW_BAR}) {
    // Each bar gets its own id, for example 1128 for the main toolbar and 1255 for the playback
    // bar.
    QToolBar* bar =
        frame.AddControlBar(unsigned(1000 + id), QStringLiteral("bar"), kv_res_toolbar(id));
    for (QAction* a : bar->actions()) {
      unsigned cmd = kv_action_id(a);
      if (!cmd) continue;
      ASSERT_FALSE(a->icon().isNull()) << cmd;
      const char* name = kv_res_theme_icon_name(int(cmd));
      // Buttons without a theme name are shown with pictograms and are left out of the comparison.
      if (!name) continue;
      themed++;
      QString qname = QString::fromLatin1(name);
      ASSERT_TRUE(QIcon::hasThemeIcon(qname)) << name;
      // At 16 and 22 pixels the button's icon must match the theme icon pixel for pixel, which
      // shows that a themed command uses the theme's picture and not a drawn one.
      for (int size : {16, 22}) {
        QImage shown = a->icon().pixmap(size).toImage();
        QImage theme = QIcon::fromTheme(qname).pixmap(size).toImage();
        EXPECT_FALSE(theme.isNull()) << name;
        EXPECT_EQ(shown, theme) << name << " at " << size;
      }
    }
  }
  // At least six buttons across the three bars must take their pictures from the theme.
  EXPECT_GE(themed, 6);
  // A pictogram is a picture, not an empty square.
  QImage chart = kv_res_command_image(ID_SLF_FIRST_CHART)
                     .pixmap(22)
                     .toImage()
                     .convertToFormat(QImage::Format_ARGB32);
  // A blank or flat square gives only one or two distinct colours, so four or more shows that
  // something is drawn.
  std::set<QRgb> colours;
  for (int y = 0; y < chart.height(); y++)
    for (int x = 0; x < chart.width(); x++) colours.insert(chart.pixel(x, y));
  EXPECT_GE(colours.size(), 4u);
}

// The playback bar's buttons read as usable when they are: each picture
// has dark ink, as the other bars' pictures do, and its greyed form (the
// button disabled) differs from it.
TEST_F(Resources, PlaybackButtonsLookEnabledWhenTheyAre) {
  for (const KvToolButton& b : kv_res_toolbar(IDR_PLAYBACK_BAR)) {
    if (!b.id) continue;
    QIcon icon = kv_res_command_image(int(b.id));
    QImage on = icon.pixmap(22, QIcon::Normal).toImage().convertToFormat(QImage::Format_ARGB32);
    QImage off = icon.pixmap(22, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    int dark = 0;
    for (int y = 0; y < on.height(); y++)
      for (int x = 0; x < on.width(); x++) {
        QRgb c = on.pixel(x, y);
        // A pixel counts as dark ink when it is mostly opaque (alpha over 160) and its grey level
        // is below 110; each picture needs at least 12 such pixels.
        dark += qAlpha(c) > 160 && qGray(c) < 110;
      }
    EXPECT_GE(dark, 12) << b.id;
    // The disabled pixmap must differ from the normal one, or a disabled button would look usable.
    EXPECT_NE(on, off) << b.id;
  }
}

// A greyed pictogram looks greyed: on the toolbar's light background its
// darkest pixel is as light as a greyed theme icon's, and it has no colour.
TEST_F(Resources, GreyedPictogramsAreFaint) {
  for (int id : {ID_TIME_SALES, ID_PVD, ID_SLF_MAP, ID_SLF_HORSE_RACE, ID_QUOTE_COLLECTION}) {
    // The disabled pixmap is painted over the toolbar's 0xEFEFEF background so that transparent
    // pixels read as background. The darkest result must then be grey 150 or lighter, with equal
    // red, green and blue everywhere.
    QImage on(22, 22, QImage::Format_RGB32);
    on.fill(QColor(0xef, 0xef, 0xef));
    QPainter p(&on);
    p.drawPixmap(0, 0, kv_res_command_image(id).pixmap(22, QIcon::Disabled));
    p.end();
    int darkest = 255;
    bool coloured = false;
    for (int y = 0; y < on.height(); y++)
      for (int x = 0; x < on.width(); x++) {
        QRgb c = on.pixel(x, y);
        darkest = std::min(darkest, qGray(c));
        coloured |= qRed(c) != qGreen(c) || qGreen(c) != qBlue(c);
      }
    EXPECT_GE(darkest, 150) << id;
    EXPECT_FALSE(coloured) << id;
  }
}

}  // namespace
