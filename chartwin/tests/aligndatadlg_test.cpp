// The Align Data Points dialog: an unchanged OK keeps the point in every
// date style, days back is a 16-bit count, Cancel changes nothing.
#include "chartwin/aligndatadlg.h"

#include "settings/settings.h"
#include "data/chartsettings.h"
#include "data/dates.h"
#include "shell/app.h"
#include "shell/testing/shell_fixture.h"

#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <cstring>

namespace {

// The fixture starts from default settings with a fixed base time, 12 days back and the days-back
// choice off. It saves the global date style so each test can change it freely.
class AlignDataDlgTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The date argument only seeds the defaults; the point under test is set explicitly on the
    // next line.
    default_chart_settings(&s_, 20260105);
    s_.percent_base_time = (int32_t)date_to_seconds(20250314, 10 * 3600 + 30 * 60);
    s_.days_back = 12;
    s_.use_days_back = 0;
    saved_style_ = g_date_style;
  }
  void TearDown() override {
    g_date_style = saved_style_;
    ShellTest::TearDown();
  }
  // Each call builds a new dialog over s_, replacing the one from the previous call.
  void open() {
    dlg_ = std::make_unique<CAlignDataDlg>(&s_);
    dlg_->EnsureInitialized();
  }
  void press(int id) { dlg_->Item<QPushButton>(id)->click(); }

  ChartSettings s_{};
  std::unique_ptr<CAlignDataDlg> dlg_;
  int saved_style_ = 0;
};

// For every date style the dialog shows the point in, an unchanged OK must give back the same
// seconds and days back without raising a message box.
TEST_F(AlignDataDlgTest, UnchangedOkKeepsThePointInEachDateStyle) {
  int32_t t = s_.percent_base_time;
  for (int style : {0, 2, 4, 6}) {
    SCOPED_TRACE(style);
    g_date_style = style;
    open();
    press(IDOK);
    EXPECT_EQ(dlg_->result(), IDOK);
    EXPECT_EQ(s_.percent_base_time, t);
    EXPECT_EQ(s_.days_back, 12);
  }
  EXPECT_TRUE(services_.boxes.empty());
}

// Checks the days-back field at both ends of its range and with text that is not a number.
TEST_F(AlignDataDlgTest, DaysBackRadioAndRange) {
  open();
  dlg_->Item<QRadioButton>(IDC_ALIGN_DAYS_RADIO)->setChecked(true);
  dlg_->SetDlgItemText(IDC_ALIGN_DAYS_BACK, "32767");
  press(IDOK);
  EXPECT_EQ(s_.use_days_back, 1);
  EXPECT_EQ(s_.days_back, 32767);
  // 32767 is the largest 16-bit count; 32768 overflows it, -1 is negative and "x" is no number.
  // Each one raises exactly one box, leaves result 0 and keeps the 32767 accepted above.
  for (const char* bad : {"32768", "-1", "x"}) {
    SCOPED_TRACE(bad);
    services_.boxes.clear();
    open();
    dlg_->SetDlgItemText(IDC_ALIGN_DAYS_BACK, bad);
    press(IDOK);
    EXPECT_EQ(dlg_->result(), 0);
    EXPECT_EQ(services_.boxes.size(), 1u);
    EXPECT_EQ(s_.days_back, 32767);
  }
}

// Cancel must discard both a typed days-back count and a typed date.
TEST_F(AlignDataDlgTest, CancelChangesNothing) {
  ChartSettings before = s_;
  open();
  dlg_->SetDlgItemText(IDC_ALIGN_DAYS_BACK, "3");
  dlg_->SetDlgItemText(IDC_ALIGN_DATE, "01/02/2020");
  press(IDCANCEL);
  // Only the bytes before the items field are compared.
  EXPECT_EQ(memcmp(&before, &s_, offsetof(ChartSettings, items)), 0);
}

}  // namespace
