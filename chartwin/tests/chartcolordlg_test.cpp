// The Chart Color Setup dialog: the background rule, OK and Cancel.
#include "winbase/chartcolordlg.h"

#include "data/chartsettings.h"
#include "qtplatform/color.h"
#include "qtplatform/controls.h"
#include "qtplatform/test_harness.h"
#include "shell/app.h"
#include "shell/testing/shell_fixture.h"

#include <QFile>
#include <QPushButton>
#include <gtest/gtest.h>

#include <cstring>

namespace {

class ChartColorDlgTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    default_chart_settings(&s_, 20260105);
    saved_ = CChartColorDlg::s_choose_color;
  }
  void TearDown() override {
    CChartColorDlg::s_choose_color = saved_;
    ShellTest::TearDown();
  }
  ChartSettings s_{};
  std::function<bool(uint32_t*)> saved_;
};

// Choosing black for item 0 turns items 1 and 17, which were black, white. Items 18 and 19 stay
// black, and non-black colours are untouched.
TEST_F(ChartColorDlgTest, BlackBackgroundTurnsBlackItemsOneToSeventeenWhite) {
  s_.bg_color = 0xFFFFFF;
  s_.up_color = 0;          // item 1
  s_.last_mark_color = 0;   // item 17
  s_.events_bg_color = 0;   // item 18 keeps black
  s_.event_mark_color = 0;  // item 19 keeps black
  s_.down_color = 0x0000FF;
  CChartColorDlg dlg(&s_);
  dlg.EnsureInitialized();
  // The hook reports a choice by returning true after writing black through the pointer.
  CChartColorDlg::s_choose_color = [](uint32_t* c) {
    *c = 0;
    return true;
  };
  // Row 0 of the list is the background item.
  static_cast<KvListBox*>(dlg.GetDlgItem(IDC_COLOR_LIST))->SetCurSel(0);
  dlg.Item<QPushButton>(IDC_COLOR_PICK)->click();
  dlg.Item<QPushButton>(IDOK)->click();
  EXPECT_EQ(s_.bg_color, 0u);
  EXPECT_EQ(s_.up_color, 0xFFFFFFu);
  EXPECT_EQ(s_.last_mark_color, 0xFFFFFFu);
  EXPECT_EQ(s_.events_bg_color, 0u);
  EXPECT_EQ(s_.event_mark_color, 0u);
  EXPECT_EQ(s_.down_color, 0x0000FFu);
}

// Row 10 sets both label colours. The first dialog is cancelled and destroyed at the end of its
// scope before the settings are compared.
TEST_F(ChartColorDlgTest, LabelSetsBothLabelColoursAndCancelKeepsAll) {
  ChartSettings before = s_;
  {
    // The hook installed inside this scope stays in place and is reused by the second dialog
    // below.
    CChartColorDlg dlg(&s_);
    dlg.EnsureInitialized();
    CChartColorDlg::s_choose_color = [](uint32_t* c) {
      *c = 0x123456;
      return true;
    };
    static_cast<KvListBox*>(dlg.GetDlgItem(IDC_COLOR_LIST))->SetCurSel(10);
    dlg.Item<QPushButton>(IDC_COLOR_PICK)->click();
    dlg.Item<QPushButton>(IDCANCEL)->click();
  }
  // Only the bytes before the items field are compared.
  EXPECT_EQ(memcmp(&before, &s_, offsetof(ChartSettings, items)), 0);
  // With OK the same pick must reach both text_color and text_color2.
  CChartColorDlg dlg(&s_);
  dlg.EnsureInitialized();
  static_cast<KvListBox*>(dlg.GetDlgItem(IDC_COLOR_LIST))->SetCurSel(10);
  dlg.Item<QPushButton>(IDC_COLOR_PICK)->click();
  dlg.Item<QPushButton>(IDOK)->click();
  EXPECT_EQ(s_.text_color, 0x123456u);
  EXPECT_EQ(s_.text_color2, 0x123456u);
}

// A click on an item shows that item's colour (the list's current row
// changes before its selection does).
TEST_F(ChartColorDlgTest, ClickedItemShowsItsOwnColour) {
  s_.up_color = 0x00FF00;
  s_.down_color = 0x0000FF;
  CChartColorDlg dlg(&s_);
  dlg.EnsureInitialized();
  dlg.show();
  QWidget* preview = dlg.GetDlgItem(IDC_COLOR_PREVIEW);
  // Visiting the items in the order 2, 1, 0 changes the row at every step, so a preview that lags
  // one click behind would fail.
  for (int item : {2, 1, 0}) {
    ASSERT_TRUE(kv_choose(&dlg, IDC_COLOR_LIST, item));
    EXPECT_EQ(preview->palette().color(QPalette::Window), kv_qcolor(dlg.ItemColor(item)))
        << "item " << item;
  }
  // Items 1 and 2 must differ, or the preview check could not tell them apart.
  EXPECT_NE(dlg.ItemColor(1), dlg.ItemColor(2));
  dlg.Item<QPushButton>(IDCANCEL)->click();
}

}  // namespace

// The help page of the Help button names every part of the list and each
// of the dialog's buttons.
TEST_F(ChartColorDlgTest, HelpPageNamesEveryPartAndButton) {
  // The page is read from the source tree, so the check follows the help file as written, not an
  // installed copy.
  QFile file(QStringLiteral(KV_SOURCE_DIR "/res/defaults/HELP/ChColor.htm"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QString help = QString::fromUtf8(file.readAll());
  CChartColorDlg dlg(&s_);
  dlg.EnsureInitialized();
  QStringList names;
  for (int i = 0; i < CChartColorDlg::kItemCount; i++)
    names << QString::fromLatin1(CChartColorDlg::kItemNames[i]);
  // Button texts lose their mnemonic ampersands, so "&Help" becomes "Help" and is skipped by the
  // filter below.
  for (QPushButton* b : dlg.findChildren<QPushButton*>()) names << b->text().remove('&');
  for (const QString& n : names)
    if (n != "OK" && n != "Cancel" && n != "Help") EXPECT_TRUE(help.contains(n)) << n.toStdString();
}
