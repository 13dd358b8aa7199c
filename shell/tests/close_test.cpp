// The two-staged close and the shut-down, and the messages the workers
// post to the main window.
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chartload.h"
#include "data/dates.h"
#include "data/mainwnd.h"
#include "data/mqt_flags.h"
#include "data/mqt_record.h"
#include "quotes/alerts.h"
#include "quotes/livechart.h"
#include "quotes/mqt.h"
#include "appstate/settingsio.h"
#include "qtplatform/controls.h"
#include "qtplatform/test_harness.h"
#include "qtplatform/wnd.h"
#include "res/commands.h"
#include "qtplatform/docview.h"
#include "qtplatform/frames.h"
#include "winbase/windowdoc.h"
#include "windows/heatmapview.h"
#include "shell/app.h"
#include "shell/app_hooks.h"
#include "shell/mainfrm.h"
#include "shell/statusmsg.h"
#include "shell/testing/shell_fixture.h"

#include <QCheckBox>
#include <QStatusBar>
#include <QToolBar>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using CloseTest = ShellTest;

void post_text(unsigned message, kv_wparam flags, const char* text) {
  ASSERT_TRUE(kv_post_message(hmainwnd.load(), message, flags, kv_lparam(strdup(text)),
                              kv_release_free_lparam));
}

// Closing the main window: the first close while the workers stop, a
// second request that changes nothing, then the final close and the exit
// in their order.
TEST_F(CloseTest, CloseRunsFirstCloseThenFinalCloseAndExitInOrder) {
  write_quote_config(0);
  set_hooks();
  CKvChartApp* app = start();
  CKvMainFrame* f = app->MainFrame();
  int update_rounds = 0;
  app->MapCommand(ID_UPDATE_ALL_NOW, [&] { update_rounds++; });
  ASSERT_TRUE(kv_post_message(hmainwnd.load(), WM_MQT_DONE, 0, 0, nullptr));
  kv_flush_posted();
  EXPECT_EQ(update_rounds, 1);
  f->GetControlBar(ID_PLAYBACK_BAR)->hide();
  steps.clear();

  f->close();
  EXPECT_TRUE(f->isVisible());
  EXPECT_TRUE(f->exiting());
  EXPECT_EQ(g_program_exiting.load(), 1);
  f->close();  // a second request while the workers stop
  // The window still handles messages; a quote cycle that ends now starts
  // no update round.
  kv_hwnd wnd = hmainwnd.load();
  ASSERT_NE(wnd, kv_hwnd(0));
  post_text(WM_STATUS_MSG, 8, "still here");
  ASSERT_TRUE(kv_post_message(wnd, WM_MQT_DONE, 0, 0, nullptr));
  kv_flush_posted();
  EXPECT_EQ(f->GetPaneText(0).toStdString(), "still here");
  EXPECT_EQ(update_rounds, 1);
  EXPECT_EQ(steps, (std::vector<std::string>{"write_open_orders", "program_exit"}));

  // The exit thread reports twice (a second report must change nothing).
  ASSERT_TRUE(kv_post_message(wnd, WM_THREAD_IS_DEAD, 0, 0, nullptr));
  kv_post_message(wnd, WM_THREAD_IS_DEAD, 0, 0, nullptr);
  kv_flush_posted();
  EXPECT_TRUE(f->closed());
  EXPECT_FALSE(f->isVisible());
  EXPECT_EQ(hmainwnd.load(), kv_hwnd(0));
  {
    kv_profile* p = kv_profile_open(settings_profile_key());
    std::vector<uint8_t> state;
    EXPECT_TRUE(kv_profile_get_binary(p, "Toolbar", "BarState", &state));
    kv_profile_close(p);
  }
  EXPECT_EQ(g_settings.PlaybackBar, 0);
  EXPECT_EQ(g_settings.ToolBar, 1);
  EXPECT_EQ(g_settings.DrawBar, 1);
  EXPECT_EQ(g_settings.StatusBar, 1);
  EXPECT_EQ(steps, (std::vector<std::string>{"write_open_orders", "program_exit", "close_page",
                                             "save_all_modified"}));

  app->ExitInstance();
  EXPECT_EQ(steps, (std::vector<std::string>{"write_open_orders", "program_exit", "close_page",
                                             "save_all_modified", "write_pages_file",
                                             "save_chart_store", "free_events"}));
  kv_profile* p = kv_profile_open(settings_profile_key());
  EXPECT_EQ(kv_profile_get_string(p, SETTINGS_SECTION, "PlaybackBar", ""), "N");
  EXPECT_EQ(kv_profile_get_string(p, SETTINGS_SECTION, "ToolBar", ""), "Y");
  kv_profile_close(p);
}

// Settings the disk refuses at exit are told, with the cause, in a message
// box before the program ends.
TEST_F(CloseTest, SettingsRefusedAtExitAreToldWithTheCause) {
  write_quote_config(0);
  CKvChartApp* app = start();
  g_settings.KeepNumDays1Min += 1;  // a change, so that the file is written
  services_.boxes.clear();
  struct rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  small.rlim_cur = 64;
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  app->ExitInstance();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  ASSERT_EQ(services_.boxes.size(), 1u);
  const std::string& text = services_.boxes[0].text;
  EXPECT_EQ(text.rfind("Settings could not be saved: CFileException::diskFull(13) for ", 0), 0u)
      << text;
  EXPECT_NE(text.find(kv_profile_path(settings_profile_key())), std::string::npos) << text;
  EXPECT_EQ(services_.boxes[0].style & MB_ICONMASK, unsigned(MB_ICONERROR));
}

// Without the quote threads' exit, the first close ends the workers that
// exist itself and the final close follows.
TEST_F(CloseTest, WithoutQuoteThreadsTheCloseEndsTheWorkersItself) {
  write_quote_config(0);
  CKvChartApp* app = start();
  app->MainFrame()->close();
  ASSERT_TRUE(kv_wait_until([&] { return app->MainFrame()->closed(); }, 10000));
  EXPECT_EQ(hmainwnd.load(), kv_hwnd(0));
}

// The status flags of WM_STATUS_MSG: 8 pane 0, 4 show the status bar
// first, 2 add to the status messages, 1 also show their window.
TEST_F(CloseTest, StatusMessageFlagsReachPaneListAndWindow) {
  write_quote_config(0);
  CKvChartApp* app = start();
  CKvMainFrame* f = app->MainFrame();
  CStatusMsgDlg* dlg = app->StatusMsgDlg();
  ASSERT_TRUE(dlg);
  struct Case {
    kv_wparam flags;
    bool bar_shown, in_pane, in_list, window_shown;
  } cases[] = {
      {14, true, true, true, false},
      {2, false, false, true, false},
      {8, false, true, false, false},
      {3, false, false, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    f->statusBar()->hide();
    f->SetPaneText(0, QString());
    if (app->AppFlags() & APP_STATUS_VISIBLE) app->OnViewStatusMsg();
    int before = dlg->List()->GetCount();
    std::string text = "line " + std::to_string(++n);
    post_text(WM_STATUS_MSG, c.flags, text.c_str());
    kv_flush_posted();
    EXPECT_EQ(!f->statusBar()->isHidden(), c.bar_shown);
    EXPECT_EQ(f->GetPaneText(0).toStdString() == text, c.in_pane);
    EXPECT_EQ(dlg->List()->GetCount(), before + (c.in_list ? 1 : 0));
    if (c.in_list) {
      EXPECT_EQ(dlg->List()->GetText(dlg->List()->GetCount() - 1).toStdString(), text);
    }
    EXPECT_EQ(dlg->isVisible(), c.window_shown);
    EXPECT_EQ((app->AppFlags() & APP_STATUS_VISIBLE) != 0, c.window_shown);
  }
  // The window's Close button and View/Status Messages both toggle it.
  ASSERT_TRUE(dlg->isVisible());
  kv_click(dlg, IDC_STATUS_CLOSE);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_FALSE(app->AppFlags() & APP_STATUS_VISIBLE);
  EXPECT_TRUE(app->MainFrame()->RouteCommand(ID_VIEW_STATUS_MSG));
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(app->AppFlags() & APP_STATUS_VISIBLE);
  kv_click(dlg, IDC_STATUS_CLEAR);
  EXPECT_EQ(dlg->List()->GetCount(), 0);
}

TEST_F(CloseTest, SixthStatusLineShowsLinesTwoToSixAndTheListHasNoLimit) {
  write_quote_config(0);
  CKvChartApp* app = start();
  CStatusMsgDlg* dlg = app->StatusMsgDlg();
  app->OnViewStatusMsg();
  CStatusMsgList* list = dlg->List();
  list->ResetContent();  // the start's "Open Page" line
  for (int i = 1; i <= 5; i++) AddAppStatusMsg(0, ("line " + std::to_string(i)).c_str());
  // A list five lines high.
  list->setFixedHeight(list->fontMetrics().height() * 5 + 12 + 2 * list->frameWidth());
  kv_pump_events(20);
  ASSERT_EQ(list->VisibleRows(), 5);
  EXPECT_EQ(list->GetTopIndex(), 0);
  AddAppStatusMsg(0, "line 6");
  EXPECT_EQ(list->GetTopIndex(), 1);  // lines 2 to 6
  EXPECT_EQ(list->GetText(1).toStdString(), "line 2");
  for (int i = 7; i <= 3000; i++) AddAppStatusMsg(0, ("line " + std::to_string(i)).c_str());
  EXPECT_EQ(list->GetCount(), 3000);
  EXPECT_EQ(list->GetTopIndex(), 2995);  // the newest in view
  // A taller window shows more lines, still ending with the newest.
  list->setFixedHeight(list->fontMetrics().height() * 10 + 22 + 2 * list->frameWidth());
  kv_pump_events(20);
  AddAppStatusMsg(0, "line 3001");
  EXPECT_EQ(list->GetTopIndex() + list->VisibleRows(), 3001);
}

TEST_F(CloseTest, ShowChecksFollowFlagsAndClearingInfoTakesEffectAtOnce) {
  write_quote_config(0);
  CKvChartApp* app = start();
  CStatusMsgDlg* dlg = app->StatusMsgDlg();
  g_pref_flags = 0x2000 | 0x4000 | 0x1;  // Info and Warnings on, and a bit of another meaning
  app->OnViewStatusMsg();
  ASSERT_TRUE(dlg->isVisible());
  EXPECT_TRUE(dlg->Item<QCheckBox>(IDC_SHOW_INFO)->isChecked());
  EXPECT_TRUE(dlg->Item<QCheckBox>(IDC_SHOW_WARNINGS)->isChecked());
  EXPECT_FALSE(dlg->Item<QCheckBox>(IDC_SHOW_ALERTS)->isChecked());
  // The window is open: the bit the senders read changes with the click.
  ASSERT_TRUE(kv_set_check(dlg, IDC_SHOW_INFO, false));
  EXPECT_EQ(g_pref_flags, 0x4000u | 0x1);
  ASSERT_TRUE(kv_set_check(dlg, IDC_SHOW_ALERTS, true));
  EXPECT_EQ(g_pref_flags, 0x4000u | 0x1000 | 0x1);
  // Shown again, the checks come from the flags.
  app->OnViewStatusMsg();
  g_pref_flags = 0x2000;
  app->OnViewStatusMsg();
  EXPECT_TRUE(dlg->Item<QCheckBox>(IDC_SHOW_INFO)->isChecked());
  EXPECT_FALSE(dlg->Item<QCheckBox>(IDC_SHOW_WARNINGS)->isChecked());
}

TEST_F(CloseTest, MissingReadMeGivesEmptyListAndOneStatusMessageNamingThePath) {
  write_quote_config(0);
  CKvChartApp* app = start();
  app->StatusMsgDlg()->List()->ResetContent();  // the start's "Open Page" line
  int rows = -1;
  kv_when_modal([&](QWidget* m) {
    if (auto* d = dynamic_cast<CReadMeDlg*>(m)) rows = d->List()->GetCount();
    static_cast<QDialog*>(m)->done(IDOK);
  });
  EXPECT_TRUE(app->MainFrame()->RouteCommand(ID_HELP_README));
  EXPECT_EQ(rows, 0);
  CStatusMsgList* list = app->StatusMsgDlg()->List();
  ASSERT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetText(0).toStdString(),
            "CFileException::fileNotFound(2) for " + data_file("HELP/ReadMe.txt") +
                " (the file does not exist)");
}

TEST_F(CloseTest, WorkerMessagesAfterTheCloseBeganAndBrokerClose) {
  write_quote_config(0);
  CKvChartApp* app = start();
  int collection_toggles = 0;
  app->MapCommand(ID_CONT_QUOTES, [&] { collection_toggles++; });
  // The broker connection closed while collecting: collection goes off.
  g_cont_update = 1;
  ASSERT_TRUE(kv_post_message(hmainwnd.load(), WM_TWS_SOCKET, 0, 32, nullptr));
  kv_flush_posted();
  EXPECT_EQ(collection_toggles, 1);
  g_cont_update = 0;
  ASSERT_TRUE(kv_post_message(hmainwnd.load(), WM_TWS_SOCKET, 0, 32, nullptr));
  kv_flush_posted();
  EXPECT_EQ(collection_toggles, 1);
  // Collection state in pane 1.
  g_cont_update = 1;
  ASSERT_TRUE(kv_post_message(hmainwnd.load(), WM_CONT_UPDATE_STATUS, 0, 0, nullptr));
  kv_flush_posted();
  EXPECT_EQ(app->MainFrame()->GetPaneText(1).left(19).toStdString(), "Data Collection On ");
  g_cont_update = 0;
  ASSERT_TRUE(kv_post_message(hmainwnd.load(), WM_CONT_UPDATE_STATUS, 0, 0, nullptr));
  kv_flush_posted();
  EXPECT_EQ(app->MainFrame()->GetPaneText(1).toStdString(), "Data Collection Off");
}

}  // namespace

namespace {

// The bar times of a price file as it lies on disk (none when it is not
// there or cannot be read).
std::vector<int32_t> bar_times_on_disk(const std::string& path) {
  std::vector<int32_t> times;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return times;
  chart_rec* c = alloc_chart_rec();
  if (c && read_chart_header(c, fd)) {  // closes fd when it fails
    if (!read_chart_body(c, fd, c->header.time_unit, path.c_str()))
      for (int i = 0; i < c->header.bar_count; i++) times.push_back(c->bars[i].time);
    close(fd);
  }
  if (c) destroy_chart(c);
  return times;
}

// The exit clean-up the program installs itself, seen on disk: an alert
// changed a moment before the close (the quote thread's save never came),
// a line drawn on a one-minute chart, and one-minute bars of a quoted
// symbol without a chart that were not written yet.  The quoted symbol's
// price file is made (empty) when its record first reads it: the minutes
// are what the exit must add.
TEST_F(CloseTest, ExitKeepsTheLastAlertTheDrawnLineAndThePendingMinutesOnDisk) {
  write_quote_config(0);
  write_price_file("ACME", 1, wave_bars(30));
  CKvChartApp* app = start();
  {
    alert_rec* a = find_or_add_alert("AMD");
    ASSERT_TRUE(a);
    kv_lock guard(g_chart_lock);
    a->flags |= ALERT_IN_USE;
    a->enabled = a->armed = ALERT_HIGH;
    a->high_price = 123.5f;
    g_alerts_changed = 1;
  }
  chart_rec* c =
      get_chart_data("ACME", TU_1MIN, 0, 0, CHART_REQ_NEVER_FETCH, nullptr, nullptr, 0);
  ASSERT_TRUE(c && c->mqt);
  chart_extension* line = add_chart_extension(c);
  ASSERT_TRUE(line);
  memcpy(line->block + 16, "drawn line", 10);
  mqt* quoted = get_multiquote("MSFT");
  ASSERT_TRUE(quoted);
  g_settings.KeepIntradayData = 1;
  g_keep_ext_hours = 1;  // whatever the clock says, the minutes count
  {
    kv_lock guard(g_chart_lock);
    g_cycle_phase = ~quoted->phase_bit;  // not this record's turn to write
    for (int m = 0; m < 3; m++) {
      quoted->quote_date = 20260105;
      quoted->trade_time = quoted->quote_time = 34200 + 60 * m + 5;
      quoted->last = 50.0f + m;
      quoted->last_size = 100;
      quoted->feed_flags = FEED_DATE | FEED_TRADE_TIME | FEED_LAST | FEED_LAST_SIZE;
      save_mqt_data(quoted, SAVE_MQT_CHARTS | SAVE_MQT_FULL);
    }
    ASSERT_TRUE(quoted->flags & MQT_1MIN_CHANGED);
  }
  std::vector<int32_t> minutes_of_quotes;
  for (int m = 0; m < 3; m++)
    minutes_of_quotes.push_back((int32_t)date_to_seconds(20260105, 34200 + 60 * m));
  auto holds_the_quoted_minutes = [&] {
    std::vector<int32_t> on_disk = bar_times_on_disk(data_file("DATA/MSFT.1min"));
    for (int32_t t : minutes_of_quotes)
      if (std::find(on_disk.begin(), on_disk.end(), t) == on_disk.end()) return false;
    return true;
  };
  ASSERT_FALSE(holds_the_quoted_minutes());

  close_and_exit(app);
  g_keep_ext_hours = 0;

  const std::string alerts = read_all(data_file("CONFIG/alerts.dat"));
  size_t at = alerts.find("AMD");
  ASSERT_NE(at, std::string::npos);
  alert_rec back{};
  ASSERT_TRUE(decode_alert_rec((const uint8_t*)alerts.data() + at, &back));
  EXPECT_EQ(back.high_price, 123.5f);
  EXPECT_NE(read_all(data_file("DATA/ACME.iext")).find("drawn line"), std::string::npos);
  EXPECT_TRUE(holds_the_quoted_minutes());
}

// A symbol map closed with edits is asked about and saves its own symbols
// under the name chosen; Cancel keeps it open, No closes it unsaved, and
// the other open map is neither asked about nor written.
TEST_F(CloseTest, ClosingAnEditedSymbolMapSavesThatMapOnly) {
  write_quote_config(0);
  CKvChartApp* app = start();
  KvDocTemplate* t = app->DocTemplate(KIND_SLFMAP);
  ASSERT_TRUE(t);
  auto* first = dynamic_cast<CKvWindowDoc*>(t->OpenDocumentFile(QString()));
  auto* second = dynamic_cast<CKvWindowDoc*>(t->OpenDocumentFile(QString()));
  ASSERT_TRUE(first && second);
  auto* view = dynamic_cast<CKvHeatMapView*>(first->GetFirstView());
  ASSERT_TRUE(view);
  ASSERT_TRUE(view->AddSymbol(QStringLiteral("INTC")));
  ASSERT_TRUE(first->IsModified());
  services_.boxes.clear();

  services_.box_answers = {IDCANCEL};
  view->GetParentFrame()->close();
  kv_flush_posted();
  EXPECT_EQ(kv_window_docs(KIND_SLFMAP).size(), 2u);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_NE(services_.boxes[0].text.find("Save the symbols of"), std::string::npos);

  services_.box_answers = {IDYES};
  services_.dialog_answers = {data_file("SLF/mine.slf")};
  view->GetParentFrame()->close();
  kv_flush_posted();
  kv_pump_events(10);
  EXPECT_EQ(kv_window_docs(KIND_SLFMAP).size(), 1u);
  EXPECT_EQ(read_all(data_file("SLF/mine.slf")).substr(0, 5), "INTC ");
  EXPECT_EQ(services_.dialog_titles.size(), 1u) << "one save dialog, for the closed map";

  // No: the other map closes without a file.
  auto* other = dynamic_cast<CKvHeatMapView*>(second->GetFirstView());
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->AddSymbol(QStringLiteral("MSFT")));
  services_.box_answers = {IDNO};
  other->GetParentFrame()->close();
  kv_flush_posted();
  kv_pump_events(10);
  EXPECT_TRUE(kv_window_docs(KIND_SLFMAP).empty());
  EXPECT_EQ(services_.dialog_titles.size(), 1u);
  EXPECT_EQ(read_all(data_file("SLF/mine.slf")).substr(0, 5), "INTC ");
}

}  // namespace
