// The "User Preferences" sheet driven by control id as a user drives it;
// every check looks at the global settings record.
#include "shell/userprefs.h"

#include "platform/profile.h"
#include "platform/services.h"
#include "platform/testing/fixture.h"
#include "settings/settings.h"
#include "data/drawdefs.h"
#include "data/lefield.h"
#include "quotes/sounds.h"
#include "appstate/settingsio.h"
#include "qtplatform/test_harness.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace {

// Fixture for every case here: each test gets the temp root from TempRootTest and the settings
// record fixed by load_known, drives the sheet through run, and reads the message boxes that the
// test services record.
class UserPrefs : public TempRootTest {
 protected:
  // The base SetUp runs first, then kv_test_app, and load_known last, so each test starts from the
  // same record whatever an earlier test stored.
  void SetUp() override {
    TempRootTest::SetUp();
    kv_test_app();
    load_known();
  }
  // A known settings record every case starts from.
  static void load_known() {
    // reset_settings comes first, so every field not set below comes from it rather than from an
    // earlier case; the looping tests call load_known again for each case.
    reset_settings();
    g_settings.DateStyle = 0;
    g_settings.StartDateDaily = 20050103;
    g_settings.StartDateWeekly = 20000103;
    g_settings.StartDateMonthly = 19950102;
    g_settings.QuoteInterval = 2000;
    g_settings.InternetReceiveTimeout = 30000;
    g_settings.ShowGridlines = 1;
    // total 12, left 2, right 2, wick 2, offset 5
    g_settings.CustomCandle = 12 | 2 << 8 | 2 << 14 | 5 << 20 | 2u << 26;
    // Size index 1 is the Medium radio in the Display page's Small, Medium, Large, Custom group.
    g_settings.Flags = (g_settings.Flags & ~PREF_CANDLE_SIZE_MASK) | 1u << PREF_CANDLE_SIZE_SHIFT;
    g_settings.TimeOffset = 3600;
    draw_defaults dd;
    draw_defaults_builtin(&dd);
    // The built-in draw record is encoded so the Draw page decodes valid values.
    draw_defaults_encode(&dd, g_settings.PrefDrawDef);
    // Bit 0 is Automatically Collect, bits 1 to 5 Monday to Friday, bit 6 Saturday and bit 7
    // Sunday, as CPPPrefAutoRun reads them; with the weekend bits clear, the weekend start edits
    // come up empty.
    g_settings.MktDays = 0x3F;  // collect, Monday to Friday
    for (int day = 0; day < 7; day++) {
      // Each day, Sunday first, has 12 bytes: start, stop and restart as little-endian seconds;
      // 9:30 is 34200, 16:00 is 57600 and -1 means no restart, shown as an empty edit.
      put_le32(g_settings.AutoRun + day * 12, 9 * 3600 + 30 * 60);
      put_le32(g_settings.AutoRun + day * 12 + 4, 16 * 3600);
      put_le32(g_settings.AutoRun + day * 12 + 8, (uint32_t)-1);
    }
  }
  // Runs the sheet on a page; drive() acts while it is up; the result of
  // the run.
  int run(int page, const std::function<void(CPSUserPrefDlg&, QWidget*)>& drive) {
    // The page index follows the sheet's AddPage order: 0 Data, 1 Display, 2 Auto Run, 3 Sounds, 4
    // Draw, 5 Misc.
    CPSUserPrefDlg dlg(nullptr, page);
    // drive is registered before DoModal so it acts while the sheet is up; the page it gets is the
    // one active when the callback runs.
    kv_when_modal([&](QWidget*) { drive(dlg, dlg.GetActivePage()); });
    return dlg.DoModal();
  }
  // Only the most recent message box counts; an empty string when none was shown.
  std::string last_box() const {
    return services_.boxes.empty() ? std::string() : services_.boxes.back().text;
  }
};

const char kDatesMessage[] = "One or more of the start dates are invalid";

// Each case types a daily start date and an interval on the Data page; "100" passes because the
// check refuses only below 100, while "12/31/1899" and "02/30/2006" are dates pref_read_date
// refuses.
TEST_F(UserPrefs, DataPageChecksIntervalAndStartDatesBeforeStoringAny) {
  struct Case {
    const char *daily, *interval;
    int accepted;
    const char* message;
  } cases[] = {
      {"01/02/2006", "100", 1, ""},
      {"01/02/2006", "99", 0, "Quote Interval Timer must be greater than 100 milli seconds"},
      {"12/31/1899", "500", 0, kDatesMessage},
      {"02/30/2006", "500", 0, kDatesMessage},
  };
  // Each case reloads the known record and clears the recorded boxes, so no earlier case's store
  // or message reaches the checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.daily + std::string(" ") + c.interval);
    load_known();
    // Snapshot for the byte-for-byte comparison made when the edit is refused.
    AppSettings before = g_settings;
    services_.boxes.clear();
    int result = run(0, [&](CPSUserPrefDlg& d, QWidget* p) {
      // 1206 is the daily start date and 1243 the quote interval.
      kv_type(p, 1206, QString::fromLatin1(c.daily));
      kv_type(p, 1243, QString::fromLatin1(c.interval));
      kv_click(&d, IDOK);
      // A refused OK leaves the sheet shown, so Cancel is what ends the run and gives IDCANCEL.
      if (d.isVisible()) kv_click(&d, IDCANCEL);  // refused: the user gives up
    });
    if (c.accepted) {
      EXPECT_EQ(result, IDOK);
      EXPECT_EQ(g_settings.StartDateDaily, 20060102);
      EXPECT_EQ(g_settings.QuoteInterval, 100);
      EXPECT_TRUE(services_.boxes.empty());
    } else {
      EXPECT_EQ(result, IDCANCEL);
      EXPECT_EQ(last_box(), c.message);
      // Nothing of the refused edit was kept.
      EXPECT_EQ(memcmp(&before, &g_settings, sizeof before), 0);
    }
  }
}

// QuoteInterval 5 is under 100, so load multiplies it by 1000 and the edit shows "5000"; after OK
// the record holds that millisecond value.
TEST_F(UserPrefs, DataPageShowsOldSecondsIntervalAsMilliseconds) {
  g_settings.QuoteInterval = 5;
  run(0, [&](CPSUserPrefDlg& d, QWidget* p) {
    EXPECT_EQ(d.m_data.GetDlgItemText(1243), QStringLiteral("5000"));
    EXPECT_EQ(d.m_data.GetDlgItemText(1206), QStringLiteral("01/03/2005"));
    kv_click(&d, IDOK);
  });
  EXPECT_EQ(g_settings.QuoteInterval, 5000);
}

// Each case fills the Custom Candle edits; the offset column is left + body / 2 - wick / 2, e.g.
// "6" with 2, 2, 2 has a body of 2, equal to the wick, and offset 2 + 1 - 1 = 2.
TEST_F(UserPrefs, DisplayPageCandleExamples) {
  struct Case {
    const char *total, *left, *right, *wick;
    int accepted;
    uint32_t offset;
  } cases[] = {
      {"12", "2", "2", "2", 1, 5},    // body 8: 2 + 4 - 1
      {"6", "2", "2", "2", 1, 2},     // body equals the wick
      {"5", "2", "2", "2", 0, 0},     // body narrower than the wick
      {"4", "2", "2", "0", 0, 0},     // no body
      {"256", "2", "2", "2", 0, 0},   // beyond the 8-bit total
      {"200", "64", "2", "2", 0, 0},  // beyond the 6-bit margin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.total) + "/" + c.left + "/" + c.right + "/" + c.wick);
    load_known();
    AppSettings before = g_settings;
    services_.boxes.clear();
    int result = run(1, [&](CPSUserPrefDlg& d, QWidget* p) {
      // Unchecking the grid in every case shows the grid edit is stored on acceptance
      // (ShowGridlines 0) and dropped together with a refused candle (the memcmp).
      kv_set_check(p, 1227, false);  // Show Grid Lines, stored before the candle in older code
      kv_type(p, 1387, QString::fromLatin1(c.total));
      kv_type(p, 1386, QString::fromLatin1(c.left));
      kv_type(p, 1385, QString::fromLatin1(c.right));
      kv_type(p, 1388, QString::fromLatin1(c.wick));
      kv_click(&d, IDOK);
      if (d.isVisible()) kv_click(&d, IDCANCEL);
    });
    if (c.accepted) {
      EXPECT_EQ(result, IDOK);
      uint32_t cc = g_settings.CustomCandle;
      EXPECT_EQ(cc & 0xFF, (uint32_t)atoi(c.total));
      EXPECT_EQ((cc >> 8) & 0x3F, 2u);
      EXPECT_EQ((cc >> 14) & 0x3F, 2u);
      EXPECT_EQ((cc >> 20) & 0x3F, c.offset);
      EXPECT_EQ(cc >> 26, (uint32_t)atoi(c.wick));
      EXPECT_EQ(g_settings.ShowGridlines, 0);
    } else {
      EXPECT_EQ(result, IDCANCEL);
      EXPECT_EQ(last_box(), "Invalid candle definition");
      EXPECT_EQ(memcmp(&before, &g_settings, sizeof before), 0);
    }
  }
}

TEST_F(UserPrefs, CancelAfterShowGridLinesLeavesSettingsUntouched) {
  AppSettings before = g_settings;
  int result = run(1, [&](CPSUserPrefDlg& d, QWidget* p) {
    kv_set_check(p, 1227, false);
    kv_click(&d, IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(memcmp(&before, &g_settings, sizeof before), 0);
}

// A refusal on one page keeps the other pages' edits unstored too: after
// Cancel the settings are as they were, whether OK or Apply Now was pressed.
TEST_F(UserPrefs, RefusalOnOnePageStoresNoOtherPage) {
  for (int button : {(int)IDOK, (int)ID_APPLY_NOW}) {
    SCOPED_TRACE(button);
    load_known();
    AppSettings before = g_settings;
    services_.boxes.clear();
    int result = run(0, [&](CPSUserPrefDlg& d, QWidget* p) {
      kv_type(p, 1243, QStringLiteral("500"));  // Data: a good interval
      ASSERT_TRUE(d.SetActivePage(2));
      // 1681 is 1677 + 1 * 3 + 1, Monday's stop edit on the Auto Run page.
      kv_type(d.GetActivePage(), 1681, QStringLiteral("17:00"));  // Auto Run: a good time
      ASSERT_TRUE(d.SetActivePage(1));
      // Total 5 with 2-pixel margins leaves a body of 1, narrower than the 2-pixel wick, so
      // pack_custom_candle refuses.
      kv_type(d.GetActivePage(), 1387, QStringLiteral("5"));  // Display: a refused candle
      kv_click(&d, button);
      EXPECT_TRUE(d.isVisible());
      // The sheet is left on the page that refused, index 1.
      EXPECT_EQ(d.GetActiveIndex(), 1);
      kv_click(&d, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(last_box(), "Invalid candle definition");
    EXPECT_EQ(memcmp(&before, &g_settings, sizeof before), 0);
  }
}

TEST_F(UserPrefs, DisplayPageRefusesATimeOffsetPastTheDay) {
  AppSettings before = g_settings;
  int result = run(1, [&](CPSUserPrefDlg& d, QWidget* p) {
    // "24:30" is 88200 seconds, over the 86399 that CPPPrefDisplay::OnCheck allows.
    kv_type(p, 1585, QStringLiteral("24:30"));
    kv_click(&d, IDOK);
    EXPECT_TRUE(d.isVisible());
    kv_click(&d, IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(last_box(), "Invalid Time Offset");
  EXPECT_EQ(memcmp(&before, &g_settings, sizeof before), 0);
}

// What the pages accept is what the profile gets at exit.
TEST_F(UserPrefs, AcceptedPagesReachTheWrittenProfile) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  unsetenv("KORVANE_INSTALLDIR");
  set_profile_company("");
  reset_settings();
  ASSERT_EQ(LoadStartupSettings(0, 1), 1);
  // One valid date for all three, so the Data page's date check passes whatever the profile held.
  g_settings.StartDateDaily = g_settings.StartDateWeekly = g_settings.StartDateMonthly = 20050103;
  int result = run(0, [&](CPSUserPrefDlg& d, QWidget* p) {
    kv_type(p, 1243, QStringLiteral("100"));
    ASSERT_TRUE(d.SetActivePage(1));
    QWidget* display = d.GetActivePage();
    kv_set_check(display, 1227, false);
    for (auto [id, text] : {std::pair{1387, "12"}, {1386, "2"}, {1385, "2"}, {1388, "2"}})
      kv_type(display, id, QString::fromLatin1(text));
    ASSERT_TRUE(d.SetActivePage(2));
    // An empty edit reads as -1; 1681 is Monday's stop, word 1 * 3 + 1 = 4 of AutoRun, checked
    // below.
    kv_type(d.GetActivePage(), 1681, QString());  // Monday's stop: not set
    kv_click(&d, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  ASSERT_EQ(SaveSettings(), 1);
  kv_profile* prof = kv_profile_open(settings_profile_key());
  ASSERT_NE(prof, nullptr);
  EXPECT_EQ(kv_profile_get_int(prof, "Settings1", "QuoteInterval", 0), 100);
  EXPECT_EQ(kv_profile_get_int(prof, "Settings1", "ShowGridlines", -1), 0);
  // The word the candle edits 12, 2, 2, 2 pack to, with offset 5.
  EXPECT_EQ((uint32_t)kv_profile_get_int(prof, "Settings1", "CustomCandle", 0),
            12u | 2u << 8 | 2u << 14 | 5u << 20 | 2u << 26);
  std::vector<uint8_t> autorun;
  ASSERT_EQ(kv_profile_get_binary(prof, "Settings1", "AutoRun", &autorun), 1);
  ASSERT_EQ(autorun.size(), (size_t)AUTORUN_SIZE);
  EXPECT_EQ((int32_t)get_le32(autorun.data() + 4 * 4), -1);
  kv_profile_close(prof);
  ASSERT_EQ(chdir(cwd), 0);
}

// Drives every Display field that load and OnApply map to flags or numbers and checks each in the
// record.
TEST_F(UserPrefs, DisplayPageStoresFlagsDateStyleAndTimeOffset) {
  run(1, [&](CPSUserPrefDlg& d, QWidget* p) {
    EXPECT_EQ(d.m_display.GetDlgItemText(1585), QStringLiteral("01:00:00"));
    kv_click(p, 1175);      // fractions
    // Combo index 6 becomes DateStyle 6, the top of the 0 to 6 range OnApply keeps.
    kv_choose(p, 1179, 6);  // dd-mmm-yyyy
    kv_type(p, 1585, QStringLiteral("02:30"));
    kv_set_check(p, 1537, true);  // Hide Day Divider
    kv_set_check(p, 1245, true);  // Show Symbol & Date Header
    kv_set_check(p, 1586, true);  // Highlight Incomplete Candles
    // The fourth radio of the size group, index 3, lands in the candle size field.
    kv_click(p, 1467);            // Custom
    kv_click(&d, IDOK);
  });
  EXPECT_EQ(g_settings.DataFormat, 1);
  EXPECT_EQ(g_settings.DateStyle, 6);
  EXPECT_EQ(g_settings.TimeOffset, 2 * 3600 + 30 * 60);
  EXPECT_TRUE(g_settings.Flags & PREF_HIDE_DAY_DIVIDER);
  EXPECT_TRUE(g_settings.Flags & PREF_SYMBOL_DATE_HEADER);
  EXPECT_TRUE(g_settings.Flags2 & PREF2_HIGHLIGHT_INCOMPLETE);
  EXPECT_EQ((g_settings.Flags & PREF_CANDLE_SIZE_MASK) >> PREF_CANDLE_SIZE_SHIFT, 3u);
}

// Auto Run edits are numbered 1677 + day * 3 + k with Sunday as day 0 and k 0 start, 1 stop, 2
// restart, so 1695 is Saturday's start, 1680 Monday's start, 1682 Monday's restart and 1684
// Tuesday's stop.
TEST_F(UserPrefs, AutoRunTimesAndRefusedDayKeepEarlierDaysUnstored) {
  // 24:00 on Tuesday is refused with Tuesday's message; Monday's edit is
  // not kept either.
  AppSettings before = g_settings;
  int result = run(2, [&](CPSUserPrefDlg& d, QWidget* p) {
    // Saturday is off: its start shows empty; Monday's is shown.
    EXPECT_EQ(d.m_autorun.GetDlgItemText(1695), QString());
    EXPECT_EQ(d.m_autorun.GetDlgItemText(1680), QStringLiteral("09:30:00"));
    EXPECT_EQ(d.m_autorun.GetDlgItemText(1682), QString());  // no restart: -1
    kv_type(p, 1681, QStringLiteral("17:00"));
    // "24:00" is 86400 seconds, one past the last allowed 86399, so the check refuses and names
    // Tuesday.
    kv_type(p, 1684, QStringLiteral("24:00"));
    kv_click(&d, IDOK);
    EXPECT_TRUE(d.isVisible());
    kv_click(&d, IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(last_box(), "Invalid time for Tuesday");
  EXPECT_EQ(memcmp(&before, &g_settings, sizeof before), 0);

  result = run(2, [&](CPSUserPrefDlg& d, QWidget* p) {
    kv_type(p, 1681, QStringLiteral("17:00"));
    kv_type(p, 1682, QString());  // empty: -1
    // Six digits without colons read as 23:59:59, 86399 seconds.
    kv_type(p, 1684, QStringLiteral("235959"));
    // 1241 is IDC_DAY_MON + 5, Saturday's box, which sets bit 6 (0x40) of MktDays.
    kv_set_check(p, 1241, true);  // Saturday
    kv_type(p, 1695, QStringLiteral("10:00:05"));
    kv_click(&d, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  // AutoRun words by index day * 3 + k: 4 Monday stop, 5 Monday restart, 7 Tuesday stop, 18
  // Saturday start.
  EXPECT_EQ((int32_t)get_le32(g_settings.AutoRun + 4 * 4), 17 * 3600);
  EXPECT_EQ((int32_t)get_le32(g_settings.AutoRun + 5 * 4), -1);
  EXPECT_EQ((int32_t)get_le32(g_settings.AutoRun + 7 * 4), 86399);
  EXPECT_EQ((int32_t)get_le32(g_settings.AutoRun + 18 * 4), 10 * 3600 + 5);
  // Sunday's start was hidden (day off) and comes back empty: -1.
  EXPECT_EQ((int32_t)get_le32(g_settings.AutoRun), -1);
  EXPECT_EQ(g_settings.MktDays, 0x3F | 0x40);
}

TEST_F(UserPrefs, MiscPageFilterWidthRangeAndTradingWithoutRouterSupport) {
  // Puts 3 in the four-bit field read at bit 20, which check_range puts back into the edit when a
  // typed value is refused.
  g_settings.Flags = (g_settings.Flags & ~(0xFu << 20)) | 3u << 20;
  int result = run(5, [&](CPSUserPrefDlg& d, QWidget* p) {
    // Typing runs check_range at once through textEdited, so "16" is refused before OK and the
    // edit shows the stored 3 again.
    kv_type(p, 1481, QStringLiteral("16"));
    EXPECT_EQ(last_box(), "Value out of Range, Range is 0 to 15");
    EXPECT_EQ(d.m_misc.GetDlgItemText(1481), QStringLiteral("3"));
    kv_type(p, 1482, QStringLiteral("5"));
    EXPECT_EQ(last_box(), "Value out of Range, Range is 0 to 4");
    kv_type(p, 1481, QStringLiteral("15"));
    // 1480 enables spike filtering, read below as Flags bit 18.
    kv_set_check(p, 1480, true);
    // No quote relay is connected: it cannot trade.
    kv_click(p, 1598);
    EXPECT_EQ(last_box(), "Router does not support trading");
    EXPECT_FALSE(d.m_misc.Item<QCheckBox>(1598)->isChecked());
    kv_type(p, 1536, QStringLiteral("U123456"));
    kv_click(&d, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ((g_settings.Flags >> 20) & 0xF, 15u);
  EXPECT_TRUE(g_settings.Flags & (1u << 18));
  EXPECT_FALSE(g_settings.Flags1 & 0x8);
  EXPECT_STREQ(g_settings.TWSAccountName, "U123456");
}

TEST_F(UserPrefs, DrawPageWideWidthChannelAndCustomLevelKeepOtherBytes) {
  draw_defaults d;
  draw_defaults_builtin(&d);
  // Filling with 0xA5 before encoding marks the bytes past DD_END, which the test expects neither
  // draw_defaults_encode nor OK to change.
  memset(g_settings.PrefDrawDef, 0xA5, DRAW_DEFAULTS_SIZE);
  draw_defaults_encode(&d, g_settings.PrefDrawDef);
  uint8_t before[DRAW_DEFAULTS_SIZE];
  memcpy(before, g_settings.PrefDrawDef, sizeof before);

  // Cancel drops the page's edits.
  run(4, [&](CPSUserPrefDlg& dlg, QWidget* p) {
    kv_type(p, 1217, QStringLiteral("5"));
    kv_click(&dlg, IDCANCEL);
  });
  EXPECT_EQ(memcmp(before, g_settings.PrefDrawDef, sizeof before), 0);

  run(4, [&](CPSUserPrefDlg& dlg, QWidget* p) {
    EXPECT_EQ(dlg.m_draw.GetDlgItemText(1538), QStringLiteral("1.00"));
    // OnApply raises any width of 1 or less to 2.
    kv_type(p, 1217, QStringLiteral("1"));  // stored as 2
    kv_type(p, 1538, QStringLiteral("2.5"));
    // 1655 is the Custom 1 box, level 7, and 1657 its percent edit, where the trailing % is
    // dropped and 127.2 / 100 gives 1.272.
    kv_set_check(p, 1655, true);
    kv_type(p, 1657, QStringLiteral("127.2%"));
    kv_set_check(p, 1703, true);  // snap to Close
    // 1034 is the style combo of level 2, the 50% row.
    kv_choose(p, 1034, 3);        // 50% level style
    kv_click(&dlg, IDOK);
  });
  draw_defaults back;
  draw_defaults_decode(g_settings.PrefDrawDef, &back);
  EXPECT_EQ(back.wide_width, 2);
  EXPECT_FLOAT_EQ(back.channel_devs, 2.5f);
  EXPECT_EQ(back.levels[7].enabled, 1);
  EXPECT_FLOAT_EQ(back.levels[7].fraction, 1.272f);
  EXPECT_EQ(back.levels[2].style, 3);
  EXPECT_EQ(back.snap, 0x8u);
  EXPECT_EQ(memcmp(before + DD_END, g_settings.PrefDrawDef + DD_END, DRAW_DEFAULTS_SIZE - DD_END),
            0);

  // Use Defaults puts the built-in values back into the controls; OK keeps them.
  back.wide_width = 7;
  back.line_color = 0x00FF00;
  draw_defaults_encode(&back, g_settings.PrefDrawDef);
  run(4, [&](CPSUserPrefDlg& dlg, QWidget* p) {
    EXPECT_EQ(dlg.m_draw.GetDlgItemText(1217), QStringLiteral("7"));
    // 1666 is Use Defaults: the built-in record goes into the members and controls and the page is
    // marked modified.
    kv_click(p, 1666);
    EXPECT_EQ(dlg.m_draw.GetDlgItemText(1217), QStringLiteral("2"));
    EXPECT_EQ(dlg.m_draw.GetDlgItemText(1538), QStringLiteral("1.00"));
    kv_click(&dlg, IDOK);
  });
  draw_defaults_decode(g_settings.PrefDrawDef, &back);
  EXPECT_EQ(back.wide_width, 2);
  // 0x0000FF is red in the 0x00BBGGRR layout the swatches use.
  EXPECT_EQ(back.line_color, 0x0000FFu);
  EXPECT_EQ(back.snap, 0u);
}

TEST_F(UserPrefs, SoundsPageDeselectWritesNoneAndQuietHoursNeedBothTimes) {
  // DataRoot points at the temp root, so sounds.cfg is read from and written to CONFIG there.
  snprintf(g_settings.DataRoot, sizeof g_settings.DataRoot, "%s", root_.path().c_str());
  std::filesystem::create_directories(root_.path() + "/CONFIG");
  // One sound file per line, CRLF-ended, one per row of the list.
  std::ofstream(root_.path() + "/CONFIG/sounds.cfg") << "high.wav\r\nlow.wav\r\nfilled.wav\r\n";
  free_sounds_cfg();
  g_settings.Flags2 |= PREF2_ALERT_SOUNDS;

  // Suppress Sounds with no stop time is refused; nothing is written.
  int result = run(3, [&](CPSUserPrefDlg& d, QWidget* p) {
    // A row is the event name followed by the file's base name in brackets, as entry_text builds
    // it.
    EXPECT_EQ(d.m_sounds.Item<QListWidget>(1563)->item(1)->text().endsWith(" [low.wav]"), true);
    // 1565 is Suppress Sounds and 1509 its start time on this page; the stop edit stays empty.
    kv_set_check(p, 1565, true);
    kv_type(p, 1509, QStringLiteral("22:00"));
    kv_click(&d, IDOK);
    EXPECT_TRUE(d.isVisible());
    kv_click(&d, IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(last_box(), "Suppress Sounds requires start and stop time");
  EXPECT_FALSE(g_settings.Flags1 & PREF1_SOUNDS_QUIET_HOURS);

  result = run(3, [&](CPSUserPrefDlg& d, QWidget* p) {
    // Row 1 shows low.wav resolved under the SOUNDS folder, since the configured name has no
    // slash.
    kv_choose(p, 1563, 1);
    EXPECT_TRUE(d.m_sounds.GetDlgItemText(1572).endsWith("/SOUNDS/low.wav"));
    kv_click(p, 1574);  // Deselect Sound
    EXPECT_EQ(d.m_sounds.GetDlgItemText(1572), QStringLiteral("---none---"));
    kv_click(&d, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  const char* const* events = nullptr;
  // Each written line is the file, " #" and the event name; event names come from get_sound_names.
  get_sound_names(nullptr, &events);
  std::string expected;
  // Entries past the three given are null and are expected as "--none--".
  const char* names[SOUND_EVENT_COUNT] = {"high.wav", "---none---", "filled.wav"};
  for (int i = 0; i < SOUND_EVENT_COUNT; i++)
    expected += std::string(names[i] ? names[i] : "--none--") + " #" + events[i] + "\r\n";
  std::ifstream in(root_.path() + "/CONFIG/sounds.cfg", std::ios::binary);
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, expected);

  // A browsed file becomes the event's sound once Select Sound is pressed.
  const std::string chime = root_.path() + "/SOUNDS/chime.wav";
  // The queued answer is what the file dialog returns when Browse is pressed.
  services_.dialog_answers.push_back(chime);
  result = run(3, [&](CPSUserPrefDlg& d, QWidget* p) {
    kv_choose(p, 1563, 2);
    EXPECT_FALSE(d.m_sounds.GetDlgItem(1573)->isEnabled());
    kv_click(p, 1189);  // Browse...
    EXPECT_EQ(d.m_sounds.GetDlgItemText(1572), QString::fromStdString(chime));
    EXPECT_TRUE(d.m_sounds.GetDlgItem(1573)->isEnabled());
    kv_click(p, 1573);  // Select Sound
    EXPECT_TRUE(d.m_sounds.Item<QListWidget>(1563)->item(2)->text().endsWith(" [chime.wav]"));
    kv_click(&d, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  std::ifstream again(root_.path() + "/CONFIG/sounds.cfg", std::ios::binary);
  std::string rewritten((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_NE(rewritten.find("\r\n" + chime + " #"), std::string::npos) << rewritten;
  free_sounds_cfg();
}

TEST_F(UserPrefs, PicturesOfThePagesFromAKnownRecord) {
  snprintf(g_settings.DataRoot, sizeof g_settings.DataRoot, "%s", root_.path().c_str());
  std::filesystem::create_directories(root_.path() + "/CONFIG");
  std::ofstream(root_.path() + "/CONFIG/sounds.cfg") << "high.wav\r\nlow.wav\r\nfilled.wav\r\n";
  free_sounds_cfg();
  g_settings.Flags2 |= PREF2_ALERT_SOUNDS;
  // Quiet hours on from 22:00 to 06:30, so the Sounds page shows both times in its picture.
  g_settings.Flags1 |= PREF1_SOUNDS_QUIET_HOURS;
  g_settings.SoundsQuietStart = 22 * 3600;
  g_settings.SoundsQuietStop = 6 * 3600 + 30 * 60;
  for (int page = 0; page < 6; page++) {
    run(page, [&](CPSUserPrefDlg& d, QWidget*) {
      EXPECT_TRUE(
          kv_grab_png(&d, QStringLiteral(KV_BINARY_DIR "/user_prefs_page_%1.png").arg(page)));
      kv_click(&d, IDCANCEL);
    });
  }
  free_sounds_cfg();
}

}  // namespace
