// Start-up: the main window and its bars, the templates of the window
// kinds, one run per instance letter, the refusals, the ReadMe shown once.
#include "platform/files.h"
#include "platform/profile.h"
#include "settings/datadirs.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chartload.h"
#include "data/drawdefs.h"
#include "data/mainwnd.h"
#include "data/mqt_flags.h"
#include "data/quotecfg.h"
#include "data/srcdata.h"
#include "quotes/mqt.h"
#include "quotes/mqt_hooks.h"
#include "quotes/playbackdata.h"
#include "quotes/playthread.h"
#include "quotes/qrclient.h"
#include "studies/studylib_host.h"
#include "appstate/chartstore.h"
#include "appstate/settingsio.h"
#include "qtplatform/controls.h"
#include "qtplatform/docview.h"
#include "qtplatform/services_qt.h"
#include "qtplatform/test_harness.h"
#include "res/commands.h"
#include "res/resource.h"
#include "studypages/ppcommon.h"
#include "chart/annotview.h"
#include "chartwin/annotlayers.h"
#include "chartwin/chartdoc.h"
#include "chartwin/chartview.h"
#include "shell/app.h"
#include "shell/helpwnd.h"
#include "shell/mainfrm.h"
#include "shell/statusmsg.h"
#include "shell/userprefs.h"
#include "shell/testing/shell_fixture.h"

#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace {

using StartupTest = ShellTest;

const int kAlwaysKinds[] = {KIND_CHART,        KIND_QUOTES,         KIND_SLFMAP,
                            KIND_HORSE_RACE,   KIND_PRICE_VOL_DIST, KIND_REAL_ORDERS,
                            KIND_PAPER_ORDERS, KIND_ACCOUNTS};

TEST_F(StartupTest, MainWindowHasItsBarsPanesTemplatesAndCursors) {
  write_quote_config(0x200);
  set_hooks();
  // The start wires the data side's hooks into the live-quote list, the
  // study engine and the broker link, not only the tests that call them.
  g_chart_load_hooks.find_mqt = nullptr;
  g_chart_load_hooks.recalc_studies = nullptr;
  g_qr_hooks.tws_connect = nullptr;
  g_chart_load_hooks.init_mqt_from_1min = nullptr;
  g_mqt_hooks.update_mqt_charts = nullptr;
  g_mqt_hooks.source_init = nullptr;
  g_default_study_color_fn = nullptr;
  CKvChartApp* app = start();
  EXPECT_EQ(g_chart_load_hooks.find_mqt, &find_mqt);
  EXPECT_TRUE(g_chart_load_hooks.init_mqt_from_1min);
  EXPECT_TRUE(g_mqt_hooks.update_mqt_charts);
  EXPECT_TRUE(g_mqt_hooks.source_init);
  EXPECT_TRUE(g_chart_load_hooks.recalc_studies);
  EXPECT_TRUE(g_qr_hooks.tws_connect);
  // New studies take the default chart template's study colour.
  ASSERT_TRUE(g_default_study_color_fn);
  EXPECT_EQ(default_study_color(), g_chart_store.DefaultStudyColor());
  CKvMainFrame* f = app->MainFrame();
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(hmainwnd.load(), f->GetSafeHwnd());
  EXPECT_TRUE(services_.boxes.empty());

  struct Bar {
    unsigned id;
    const char* title;
    bool top_bottom_only;
  } bars[] = {{ID_MAIN_TOOLBAR, "Main", false},
              {ID_SLF_BAR, "SLF", true},
              {ID_PLAYBACK_BAR, "Playback", false},
              {ID_ADVISOR_BAR, "Advisor", true},
              {ID_DRAW_BAR, "DRAW", false}};
  for (const Bar& b : bars) {
    QToolBar* bar = f->GetControlBar(b.id);
    ASSERT_TRUE(bar) << b.id;
    EXPECT_EQ(bar->windowTitle().toStdString(), b.title);
    // the advisor-account bar shows only in advisor mode
    EXPECT_EQ(bar->isHidden(), b.id == 186) << b.title;
    EXPECT_EQ(bar->isAreaAllowed(Qt::LeftToolBarArea), !b.top_bottom_only) << b.title;
  }
  EXPECT_EQ(f->GetPaneText(1).toStdString(), "Data Collection Off");
  EXPECT_FALSE(f->statusBar()->isHidden());

  for (int kind : kAlwaysKinds) {
    ASSERT_TRUE(app->DocTemplate(kind)) << kind;
    EXPECT_EQ(app->DocTemplate(kind)->menu_id, unsigned(IDR_CHART)) << kind;
  }
  EXPECT_FALSE(app->DocTemplate(KIND_ORDER_BOOK));  // not enabled by the live source
  for (auto [kind, resource] : {std::pair{KIND_CHART, 129u},
                                {KIND_PRICE_VOL_DIST, 184u},
                                {KIND_PAPER_ORDERS, 101u},
                                {KIND_ACCOUNTS, 245u}})
    EXPECT_EQ(app->DocTemplate(kind)->GetResourceId(), resource) << kind;
  // A window of a kind opens as a plain window under the chart menu.
  KvDocument* doc = app->DocTemplate(KIND_QUOTES)->OpenDocumentFile(QString());
  ASSERT_TRUE(doc);
  EXPECT_EQ(f->children().size(), 1u);

  EXPECT_EQ(app->Cursor(2).shape(), Qt::ArrowCursor);
  EXPECT_EQ(app->Cursor(3).shape(), Qt::CrossCursor);
  EXPECT_EQ(app->Cursor(4).shape(), Qt::ArrowCursor);
  for (int i : {0, 1, 5, 6, 7}) EXPECT_EQ(app->Cursor(i).shape(), Qt::BitmapCursor) << i;
  EXPECT_EQ(app->Cursor(8).shape(), kv_res_cursor(IDC_HAND).shape());

  EXPECT_EQ(steps, (std::vector<std::string>{"load_chart_store", "start_quote_threads",
                                             "open_default_page", "rebuild_favorites_menus",
                                             "load_events", "select_symbol_list"}));
}

// The live source's capabilities decide the optional window kinds, the
// trading bit, and Flags 0x80000 the default stream sets.
// The application object's commands are members of the main frame's route
// from the start: with no window open, the menu items and toolbar buttons
// of commands it maps without an update rule are enabled, and running one
// through the frame reaches it.
TEST_F(StartupTest, ApplicationCommandsAreEnabledAndRunThroughTheMainFrame) {
  write_quote_config(0);
  set_hooks();
  CKvChartApp* app = start();
  CKvMainFrame* f = app->MainFrame();
  // File/New, Open Chart, Open and Save Page Layout, Preferences, Status
  // Messages, Close All, Real and Paper Trading, About, Contents.
  for (unsigned id : {ID_FILE_NEW, ID_FILE_OPEN, ID_OPEN_PAGE_LAYOUT, ID_SAVE_PAGE_LAYOUT,
                      ID_PREFERENCES, ID_VIEW_STATUS_MSG, ID_CLOSE_ALL, ID_REAL_TRADING,
                      ID_PAPER_TRADING, ID_HELP_ABOUT, ID_HELP_CONTENTS}) {
    KvCmdUI ui;
    ui.id = id;
    f->UpdateCmdUI(ui);
    EXPECT_TRUE(ui.enabled) << id;
    QAction* a = f->FindMenuAction(id);
    ASSERT_NE(a, nullptr) << id;
  }
  QMenu* file = f->GetSubMenu(0, 0);
  ASSERT_NE(file, nullptr);
  emit file->aboutToShow();
  EXPECT_TRUE(f->FindMenuAction(ID_FILE_NEW)->isEnabled());
  f->UpdateToolbars();
  QToolBar* bar = f->GetControlBar(ID_MAIN_TOOLBAR);
  ASSERT_NE(bar, nullptr);
  for (QAction* a : bar->actions())
    if (kv_action_id(a) == ID_FILE_NEW || kv_action_id(a) == ID_FILE_OPEN)
      EXPECT_TRUE(a->isEnabled()) << kv_action_id(a);
  // View/Status Messages through the frame shows or hides the window.
  uint32_t shown = app->AppFlags() & APP_STATUS_VISIBLE;
  EXPECT_TRUE(f->RouteCommand(ID_VIEW_STATUS_MSG));
  EXPECT_NE(shown, app->AppFlags() & APP_STATUS_VISIBLE);
}

TEST_F(StartupTest, LiveSourceCapabilitiesAndFlagsDecideOptionalKindsTradingAndStreams) {
  struct Case {
    uint32_t caps;
    uint32_t flags;
    bool t_and_s, order_book, level2, pulse, trading;
    uint32_t streams;
  } cases[] = {
      {0x000, 0x00000, false, false, false, false, false, 0x11},  // none enabled
      {0x232, 0x00000, true, true, true, false, true, 0x11},
      {0x040, 0x80000, false, false, false, true, false, 0x15},
      // TWS's socket: its market depth fills the book windows.
      {0x10236, 0x00000, true, true, true, false, true, 0x11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caps);
    free_srcdata_cfg();
    free_quote_source_cfgs();
    write_quote_config(c.caps);
    {
      kv_profile* p = kv_profile_open(settings_profile_key());
      kv_profile_write_int(p, SETTINGS_SECTION, "Flags", int32_t(c.flags));
      kv_profile_write_int(p, SETTINGS_SECTION, "Flags1", 0x08);
      kv_profile_close(p);
    }
    CKvChartApp* app = start();
    EXPECT_EQ(app->DocTemplate(KIND_TIME_SALES) != nullptr, c.t_and_s);
    EXPECT_EQ(app->DocTemplate(KIND_ORDER_BOOK) != nullptr, c.order_book);
    EXPECT_EQ(app->DocTemplate(KIND_LEVEL2) != nullptr, c.level2);
    EXPECT_EQ(app->DocTemplate(KIND_MARKET_PULSE) != nullptr, c.pulse);
    EXPECT_EQ((g_pref_flags1 & 0x08) != 0, c.trading);
    EXPECT_EQ(g_mqt_streams_uncharted, c.streams);
    EXPECT_EQ(g_mqt_streams_charted, c.streams);
    close_and_exit(app);
    apps_.clear();
    g_mqt_streams_uncharted = MQT_STREAMS_UNCHARTED;
    g_mqt_streams_charted = MQT_STREAMS_CHARTED;
  }
  EXPECT_TRUE(services_.boxes.empty());
}

TEST_F(StartupTest, ConfigFolderWithoutTheQuoteSourceFilesStartsAfterOneMessage) {
  CKvChartApp* app = start();
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text,
            "Files missing from Config directory\nCheck your installation");
  EXPECT_EQ(services_.boxes[0].style & MB_ICONMASK, unsigned(MB_ICONSTOP));
  EXPECT_TRUE(app->MainFrame()->isVisible());
  EXPECT_EQ(app->MainFrame()->GetPaneText(1).toStdString(), "Data Collection Off");
}

TEST_F(StartupTest, SecondStartWithoutLetterBringsTheFirstForwardAndEnds) {
  write_quote_config(0);
  CKvChartApp* first = start();
  first->MainFrame()->showMinimized();
  ASSERT_TRUE(kv_wait_until([&] { return first->MainFrame()->isMinimized(); }));
  std::string profile_before = read_all(kv_profile_path(settings_profile_key()));

  CKvChartApp second;
  EXPECT_FALSE(second.InitInstance(nullptr));
  EXPECT_TRUE(kv_wait_until([&] { return !first->MainFrame()->isMinimized(); }));
  EXPECT_EQ(second.ExitInstance(), 0);
  EXPECT_EQ(theApp, first);
  EXPECT_EQ(read_all(kv_profile_path(settings_profile_key())), profile_before);
  EXPECT_TRUE(services_.boxes.empty());
}

// Without a runtime folder the lock file sits in the shared temporary
// folder; one that cannot be ours (a link in its place) is not a running
// instance: the start ends with a box naming the file and what to do, and
// exit code 1, not silently.
TEST_F(StartupTest, UnusableLockFileIsToldInABox) {
  std::string tmp = data_root() + "/tmp";
  ASSERT_TRUE(kv_make_dirs(tmp.c_str(), nullptr));
  chmod(tmp.c_str(), 01777);
  std::string saved_tmpdir = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  std::string saved_runtime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  unsetenv("XDG_RUNTIME_DIR");
  std::string lock = tmp + "/korvane-" + std::to_string(getuid()) + "-Ostrelan.lock";
  ASSERT_EQ(symlink((tmp + "/elsewhere").c_str(), lock.c_str()), 0);

  CKvChartApp app;
  EXPECT_FALSE(app.InitInstance(nullptr));
  EXPECT_EQ(app.ExitInstance(), 1);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_NE(services_.boxes[0].text.find(lock), std::string::npos) << services_.boxes[0].text;
  EXPECT_NE(services_.boxes[0].text.find("XDG_RUNTIME_DIR"), std::string::npos);
  EXPECT_EQ(services_.boxes[0].style & MB_ICONMASK, unsigned(MB_ICONERROR));

  unlink(lock.c_str());
  setenv("TMPDIR", saved_tmpdir.c_str(), 1);
  if (saved_tmpdir.empty()) unsetenv("TMPDIR");
  if (!saved_runtime.empty()) setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
}

TEST_F(StartupTest, OneRunPerLetterAndEachLetterHasItsOwnProfile) {
  write_quote_config(0);
  CKvChartApp* b = start("-xB");
  b->MainFrame()->showMinimized();
  ASSERT_TRUE(kv_wait_until([&] { return b->MainFrame()->isMinimized(); }));

  // The same letter again ends silently and leaves the first alone.
  CKvChartApp again;
  EXPECT_FALSE(again.InitInstance("-xB"));
  kv_pump_events(50);
  EXPECT_TRUE(b->MainFrame()->isMinimized());
  EXPECT_TRUE(services_.boxes.empty());
  // Another letter may run beside it.
  {
    CKvChartApp other;
    EXPECT_TRUE(other.ActivatePreviousInstance(QStringLiteral("OstrelanC"), true));
  }

  g_pref_flags = 0x1000;
  close_and_exit(b);
  reset_settings();
  CKvChartApp* c = start("-xC");
  g_pref_flags = 0x2000;
  close_and_exit(c);

  kv_profile* pb = kv_profile_open("Software\\OstrelanB\\Korvane");
  kv_profile* pc = kv_profile_open("Software\\OstrelanC\\Korvane");
  ASSERT_TRUE(pb && pc);
  EXPECT_EQ(kv_profile_get_int(pb, SETTINGS_SECTION, "Flags", 0), 0x1000);
  EXPECT_EQ(kv_profile_get_int(pc, SETTINGS_SECTION, "Flags", 0), 0x2000);
  kv_profile_close(pb);
  kv_profile_close(pc);
  EXPECT_FALSE(kv_file_exists(kv_profile_path("Software\\Ostrelan\\Korvane").c_str()));
}

// An unusable data root refuses the start; nothing that was never loaded
// is written back, and what exists is still freed.
TEST_F(StartupTest, RefusedStartLeavesProfileAndPagesFileByteForByte) {
  write_quote_config(0);
  set_hooks();
  CKvChartApp* first = start();
  close_and_exit(first);
  apps_.clear();
  write_data("CONFIG/pages.kvc", std::string("PAGE\0\x01\x02layout", 13));
  const std::string profile_path = kv_profile_path(settings_profile_key());
  const std::string profile_before = read_all(profile_path);
  const std::string pages_before = read_all(data_file("CONFIG/pages.kvc"));
  ASSERT_FALSE(profile_before.empty());

  root_.write("not-a-folder", "x");
  setenv("KORVANE_INSTALLDIR", root_.file("not-a-folder/korvane").c_str(), 1);
  steps.clear();
  services_.boxes.clear();
  CKvChartApp refused;
  EXPECT_FALSE(refused.InitInstance(nullptr));
  refused.ExitInstance();
  unsetenv("KORVANE_INSTALLDIR");

  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(read_all(profile_path), profile_before);
  EXPECT_EQ(read_all(data_file("CONFIG/pages.kvc")), pages_before);
  EXPECT_EQ(steps, (std::vector<std::string>{"free_events"}));
}

// New lines start with the stored drawing defaults, or the built-in ones
// (red, solid) on a fresh profile.
TEST_F(StartupTest, NewLinesTakeTheStoredDrawingDefaults) {
  write_quote_config(0);
  close_and_exit(start());
  apps_.clear();
  EXPECT_EQ(g_annot_draw.color, 0x0000FFu);
  EXPECT_EQ(g_annot_draw.style, 0);

  draw_defaults d;
  draw_defaults_builtin(&d);
  d.line_color = 0x00FF00;
  d.line_style = 7;  // the wide form of style 2
  d.wide_width = 3;
  uint8_t block[DRAW_DEFAULTS_SIZE] = {};
  draw_defaults_encode(&d, block);
  kv_profile* p = kv_profile_open(settings_profile_key());
  ASSERT_TRUE(kv_profile_write_binary(p, SETTINGS_SECTION, "\\PrefDrawDef", block, sizeof block));
  kv_profile_close(p);
  g_annot_draw.color = 0x0000FF;
  g_annot_draw.style = 0;
  reset_settings();
  start();
  EXPECT_EQ(g_annot_draw.color, 0x00FF00u);
  EXPECT_EQ(g_annot_draw.style, 7);
  EXPECT_EQ(g_annot_draw.width, 3);
}

TEST_F(StartupTest, SavedRectangleOrDefaultSize) {
  write_quote_config(0);
  CKvChartApp* app = start();
  // No saved rectangle: the first start fills the screen, and its normal
  // size is a default, not a sliver.
  EXPECT_TRUE(app->MainFrame()->isMaximized());
  QRect r = app->MainFrame()->normalGeometry();
  EXPECT_GE(r.width(), 800);
  EXPECT_GE(r.height(), 560);
  close_and_exit(app);
  apps_.clear();

  kv_profile* p = kv_profile_open(settings_profile_key());
  kv_profile_write_string(p, SETTINGS_SECTION, "Position",
                          "10 20 500 650");  // left top bottom right
  kv_profile_write_int(p, SETTINGS_SECTION, "State", 1);  // shown normal
  kv_profile_close(p);
  reset_settings();
  app = start();
  EXPECT_FALSE(app->MainFrame()->isMaximized());
  EXPECT_EQ(app->MainFrame()->geometry(), QRect(10, 20, 640, 480));
}

// A profile holding only a "Position" of no use (an older program's, a
// hand-edited one, one of a screen that has gone) starts with the main
// window shown where it can be seen: a rectangle without a size as none
// saved (the first start's place), one off the screen brought onto it.
TEST_F(StartupTest, OneKeyProfileWithAUselessPlaceShowsTheMainWindowOnTheScreen) {
  write_quote_config(0);
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    const char* position;  // left top bottom right
    QSize moved;           // the size it keeps when moved onto the screen, else none
  } cases[] = {
      {"10 10 10 10", {}},                         // no width or height
      {"400 300 100 50", {}},                      // right of its right edge
      {"-2147483648 -2147483648 100 100", {}},     // wider than any number of pixels
      {"0 0 100000 100000", {}},                   // wider than any window
      {"10 20 300", {}},                           // not four numbers
      {"-5000 -5000 -4500 -4600", {400, 500}},     // off the left and top
      {"5000 5000 5300 5400", {400, 300}},         // beyond the right and bottom
      {"-100 -100 9000 9000", avail.size()},       // larger than the screen
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    // The last run's saved profile goes; the new one holds the one key.
    unlink(kv_profile_path(settings_profile_key()).c_str());
    kv_profile* p = kv_profile_open(settings_profile_key());
    ASSERT_TRUE(p);
    kv_profile_write_string(p, SETTINGS_SECTION, "Position", c.position);
    kv_profile_close(p);
    reset_settings();
    CKvChartApp* app = start();
    CKvMainFrame* f = app->MainFrame();
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(f->isMinimized());
    QRect normal = f->normalGeometry();
    // On the screen, the width of a window frame aside.
    EXPECT_TRUE(avail.adjusted(-8, -8, 8, 8).contains(normal)) << normal.x() << "," << normal.y() << " "
                                        << normal.width() << "x" << normal.height();
    if (c.moved.isValid()) {
      EXPECT_FALSE(f->isMaximized());
      EXPECT_EQ(normal.size(), c.moved);
    } else {
      EXPECT_TRUE(f->isMaximized());
      EXPECT_GE(normal.width(), std::min(800, avail.width()));
      EXPECT_GE(normal.height(), std::min(560, avail.height()));
    }
    close_and_exit(app);
    apps_.clear();
  }
}

// The playback record stored by Playback Setup sets the playback up at the
// start: the playback commands serve its symbol without the dialog. Its
// rate waits for the speed commands.
TEST_F(StartupTest, StoredPlaybackRecordIsThePlaybackOfTheRun) {
  write_quote_config(0);
  PlaybackData d{};
  snprintf(d.name, sizeof d.name, "ES");
  d.start = 86400u * 20000 + 9 * 3600 + 30 * 60;
  d.day_offset = 2;
  d.rate = 40;
  for (int i = 0; i < PLAYBACK_SESSIONS; i++) d.range_start[i] = d.range_stop[i] = -1;
  d.range_start[0] = 10 * 3600;
  d.range_stop[0] = 11 * 3600;
  uint8_t bytes[PBD_SIZE];
  playback_data_encode(&d, bytes);
  kv_profile* p = kv_profile_open(settings_profile_key());
  kv_profile_write_binary(p, SETTINGS_SECTION, "PlaybackData", bytes, sizeof bytes);
  kv_profile_close(p);
  g_playback = playback_settings{};
  set_playback_speed(3);

  start();
  EXPECT_STREQ(g_playback.symbol, "ES");
  EXPECT_EQ(g_playback.days_to_skip, 2);
  EXPECT_EQ(g_playback.start_time, 9 * 3600 + 30 * 60);
  EXPECT_EQ(g_playback.sessions[0][0], 10 * 3600);
  EXPECT_EQ(g_playback.sessions[0][1], 11 * 3600);
  EXPECT_EQ(g_playback.sessions[1][0], -1);
  EXPECT_EQ(playback_speed(), 3);
  g_playback = playback_settings{};
}

// Without a stored record a fresh start plays with the built-in one: no
// time range limits the minutes played (a range of 00:00 to 00:00 would
// show as set in Playback Setup), at real-time rate.
TEST_F(StartupTest, FreshStartPlaysBackWithTheBuiltInRecord) {
  write_quote_config(0);
  g_playback = playback_settings{};
  for (auto& s : g_playback.sessions) s[0] = s[1] = 7;
  start();
  PlaybackData d;
  playback_data_decode(g_settings.PlaybackData, &d);
  EXPECT_STREQ(d.name, "");
  EXPECT_EQ(d.rate, 1);
  EXPECT_EQ(d.day_offset, 0);
  for (int i = 0; i < PLAYBACK_SESSIONS; i++) {
    EXPECT_EQ(d.range_start[i], -1) << i;
    EXPECT_EQ(d.range_stop[i], -1) << i;
    EXPECT_EQ(g_playback.sessions[i][0], -1) << i;
    EXPECT_EQ(g_playback.sessions[i][1], -1) << i;
  }
  g_playback = playback_settings{};
}

TEST_F(StartupTest, ReadMeFirstIsShownOnceThenBecomesTheHelpMenusReadMe) {
  write_quote_config(0);
  write_data("HELP/ReadMe.first", "Welcome to Korvane\r\nSecond line\r\n");
  int readme_shown = 0;
  std::vector<std::string> lines;
  int selected = 0;
  auto answer = [&](QWidget* m) {
    if (auto* d = dynamic_cast<CReadMeDlg*>(m)) {
      readme_shown++;
      for (int i = 0; i < d->List()->GetCount(); i++)
        lines.push_back(d->List()->GetText(i).toStdString());
      selected = d->List()->GetSelCount();
    }
    static_cast<QDialog*>(m)->done(IDOK);
  };
  kv_when_modal(answer);
  CKvChartApp* app = start();
  EXPECT_EQ(readme_shown, 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"Welcome to Korvane", "Second line"}));
  EXPECT_EQ(selected, 2);
  EXPECT_FALSE(kv_file_exists(data_file("HELP/ReadMe.first").c_str()));
  EXPECT_EQ(read_all(data_file("HELP/ReadMe.txt")), "Welcome to Korvane\r\nSecond line\r\n");
  close_and_exit(app);
  apps_.clear();

  kv_when_modal(answer);
  reset_settings();
  start();
  EXPECT_EQ(readme_shown, 1);
  // Use up the waiting answer on a dialog of our own.
  QDialog sink;
  sink.exec();
  EXPECT_EQ(readme_shown, 1);
}

// The program's own set-up on a data root never set up, from the defaults
// the korvane binary finds beside it (share/korvane/USR, Ferlumes).
class FreshSetUpTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    snprintf(g_program_dir, sizeof g_program_dir, "%s", KV_BINARY_DIR "/bin");
  }
  void TearDown() override {
    ShellTest::TearDown();
    g_program_dir[0] = 0;
  }
  static void type(CKvChartView* view, const char* text) {
    for (const char* p = text; *p; p++) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(*p)));
      QCoreApplication::sendEvent(view, &press);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(view, &enter);
    kv_flush_posted();
  }
  static std::vector<std::string> status_lines(CKvChartApp* app) {
    kv_flush_posted();
    std::vector<std::string> out;
    CStatusMsgList* list = app->StatusMsgDlg()->List();
    for (int i = 0; i < list->GetCount(); i++) out.push_back(list->GetText(i).toStdString());
    return out;
  }
};

TEST_F(FreshSetUpTest, StartsWithoutComplaintAndIntcLoadsDailyAndOneMinuteBars) {
  CKvChartApp* app = start();
  EXPECT_TRUE(services_.boxes.empty());  // no "Files missing from Config directory"
  EXPECT_TRUE(kv_file_exists(data_file("CONFIG/srcdata.cfg").c_str()));

  auto* doc = dynamic_cast<CKvChartDoc*>(app->NewChart());
  ASSERT_TRUE(doc);
  CKvChartView* view = doc->ChartView();
  ASSERT_TRUE(view);
  type(view, "intc");
  ASSERT_TRUE(doc->m_chart);
  EXPECT_STREQ(doc->m_chart->header.symbol, "INTC");
  EXPECT_EQ(doc->m_chart->header.time_unit, TU_DAILY);
  EXPECT_GE(doc->m_chart->header.bar_count, 400);
  // Weekly and monthly bars come from the daily file.
  int days = doc->m_chart->header.bar_count;
  struct Span {
    unsigned command;
    int unit, most, least;
  } spans[] = {{ID_SPAN_1_WEEK, TU_WEEKLY, days / 5 + 2, days / 5 - 2},
               {ID_SPAN_1_MONTH, TU_MONTHLY, days / 19 + 2, days / 23 - 1}};
  for (const Span& s : spans) {
    SCOPED_TRACE(s.unit);
    EXPECT_TRUE(app->MainFrame()->RouteCommand(s.command));
    kv_flush_posted();
    ASSERT_TRUE(doc->m_chart);
    EXPECT_EQ(doc->m_chart->header.time_unit, s.unit);
    EXPECT_LE(doc->m_chart->header.bar_count, s.most);
    EXPECT_GE(doc->m_chart->header.bar_count, s.least);
  }
  EXPECT_TRUE(kv_resolve_case(data_file("DATA/INTC.wyd").c_str()).empty());
  type(view, "1");
  ASSERT_TRUE(doc->m_chart);
  EXPECT_EQ(doc->m_chart->header.time_unit, TU_1MIN);
  EXPECT_EQ(doc->m_chart->header.bar_count, 5 * 390);
  // Nothing the start or the loads did was an error.
  for (const std::string& l : status_lines(app)) {
    EXPECT_EQ(l.find("can't open"), std::string::npos) << l;
    EXPECT_EQ(l.find("Unable"), std::string::npos) << l;
    EXPECT_EQ(l.find("CInternetException"), std::string::npos) << l;
  }
}

TEST_F(FreshSetUpTest, AnUnknownSymbolIsToldPlainlyAndWritesNoFile) {
  CKvChartApp* app = start();
  auto* doc = dynamic_cast<CKvChartDoc*>(app->NewChart());
  ASSERT_TRUE(doc);
  type(doc->ChartView(), "zzzq");
  EXPECT_FALSE(doc->m_chart);
  std::vector<std::string> lines = status_lines(app);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "No data for ZZZQ: there is no price file for it in DATA");
  EXPECT_EQ(app->MainFrame()->GetPaneText(0).toStdString(), lines.back());
  for (const std::string& l : lines)
    EXPECT_EQ(l.find("CInternetException"), std::string::npos) << l;
  EXPECT_TRUE(kv_resolve_case(data_file("DATA/ZZZQ.dyd").c_str()).empty());

  // A one-minute chart of it opens empty and says so too.
  type(doc->ChartView(), "1");
  type(doc->ChartView(), "zzzq");
  lines = status_lines(app);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "No data for ZZZQ: no bars in DATA, and quote collection is off");
  EXPECT_EQ(app->MainFrame()->GetPaneText(0).toStdString(), lines.back());
}

// Every help id a dialog's Help button or Help/Contents gives shows a page
// written for the program; the ReadMe window has text.
TEST_F(FreshSetUpTest, EveryHelpIdOpensAPageAndTheReadMeHasText) {
  CKvChartApp* app = start();
  std::vector<std::string> opened;
  kv_qt_services s;
  s.open_url = [&](const QString& url) {
    opened.push_back(QUrl(url).toLocalFile().toStdString());
    return 1;
  };
  kv_qt_services old = kv_qt_services_install(s);
  const unsigned ids[] = {0,   100, 102, 137, 138, 139, 144, 145, 146, 147, 148, 149,
                          151, 155, 159, 160, 164, 170, 181, 182, 185, 219, 231, 272};
  for (unsigned id : ids) {
    SCOPED_TRACE(id);
    opened.clear();
    app->WinHelp(id);
    ASSERT_EQ(opened.size(), 1u);
    std::string page = read_all(opened[0]);
    EXPECT_NE(page.find("<title>"), std::string::npos);
    EXPECT_NE(page.find("Korvane"), std::string::npos);
    EXPECT_EQ(opened[0].rfind(data_file("HELP/"), 0), 0u) << opened[0];
  }
  kv_qt_services_install(old);

  std::vector<std::string> rows;
  kv_when_modal([&](QWidget* m) {
    if (auto* d = dynamic_cast<CReadMeDlg*>(m))
      for (int i = 0; i < d->List()->GetCount(); i++)
        rows.push_back(d->List()->GetText(i).toStdString());
    static_cast<QDialog*>(m)->done(IDOK);
  });
  EXPECT_TRUE(app->MainFrame()->RouteCommand(ID_HELP_README));
  ASSERT_GT(rows.size(), 5u);
  EXPECT_EQ(rows[0], "Korvane");
}

// Without a browser that takes the page, the program's own help window
// shows it, follows its links, and one window serves the next request.
TEST_F(FreshSetUpTest, HelpWithoutABrowserShowsThePageInTheProgramsWindow) {
  CKvChartApp* app = start();
  kv_qt_services s;
  int asked = 0;
  s.open_url = [&](const QString&) {
    asked++;
    return 0;
  };
  kv_qt_services old = kv_qt_services_install(s);
  auto help_window = [app] { return CKvHelpWindow::Find(app->MainFrame()); };
  app->WinHelp(160);
  CKvHelpWindow* w = help_window();
  ASSERT_TRUE(w);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->Browser()->source().toLocalFile().toStdString(),
            kv_resolve_case(data_file("HELP/UserPref.htm").c_str()));
  EXPECT_NE(w->Browser()->toPlainText().indexOf(QStringLiteral("Preferences")), -1);
  EXPECT_NE(w->windowTitle().indexOf(QStringLiteral("Korvane Help")), -1);
  // A link of the page opens the page it names.
  w->Browser()->setSource(QUrl(QStringLiteral("index.htm")));
  EXPECT_NE(w->Browser()->toPlainText().indexOf(QStringLiteral("Windows and dialogs")), -1);
  app->WinHelp(139);
  EXPECT_EQ(help_window(), w);
  EXPECT_TRUE(w->Browser()->source().toLocalFile().endsWith(QStringLiteral("StatMsg.htm")));
  // Asked by a modal dialog's Help button: the window is the dialog's own,
  // which the dialog's modality does not block.
  QDialog dlg(app->MainFrame());
  CKvHelpWindow* from_dialog = nullptr;
  kv_when_modal([&](QWidget*) {
    app->WinHelp(160);
    from_dialog = CKvHelpWindow::Find(&dlg);
    dlg.done(0);
  });
  dlg.exec();
  EXPECT_TRUE(from_dialog);
  kv_qt_services_install(old);
}

// The shipped pages name what their dialogs show: every page of User
// Preferences (the TWS port under Misc, where it is), the live source in
// Select Data Sources, RSI's fields.
TEST_F(FreshSetUpTest, HelpPagesNameWhatTheirDialogsShow) {
  start();
  std::string prefs = read_all(data_file("HELP/UserPref.htm"));
  CPSUserPrefDlg sheet(nullptr);
  ASSERT_EQ(sheet.GetPageCount(), 6);
  for (int i = 0; i < sheet.GetPageCount(); i++) {
    std::string title = sheet.GetPage(i)->caption().toStdString();
    EXPECT_NE(prefs.find("<dt>" + title + "</dt>"), std::string::npos) << title;
  }
  size_t misc = prefs.find("<dt>Misc</dt>");
  ASSERT_NE(misc, std::string::npos);
  EXPECT_NE(prefs.find("Port Number", misc), std::string::npos);
  size_t data = prefs.find("<dt>Data</dt>"), display = prefs.find("<dt>Display</dt>");
  ASSERT_LT(data, display);
  std::string data_page = prefs.substr(data, display - data);
  EXPECT_EQ(data_page.find("port"), std::string::npos) << data_page;
  EXPECT_EQ(data_page.find("Port"), std::string::npos) << data_page;
  std::string index = read_all(data_file("HELP/index.htm"));
  EXPECT_NE(index.find("Data/Internet Sources"), std::string::npos);
  EXPECT_EQ(index.find("Preferences choose the live source"), std::string::npos);
  std::string rsi = read_all(data_file("HELP/StdRSI.htm"));
  for (const char* field : {"Time Period", "Price", "Width"})
    EXPECT_NE(rsi.find(field), std::string::npos) << field;
  EXPECT_EQ(rsi.find("overbought"), std::string::npos);
}

// The study plug-in the installation brings loads from beside the program;
// one of the user's own of the same name in FERLUMES comes first.
TEST_F(FreshSetUpTest, TheInstallationsStudyPluginLoadsFromBesideTheProgram) {
  start();
  char folder[KV_PROGRAM_DIR_MAX + 16];
  ASSERT_TRUE(study_lib_folder(1, folder, sizeof folder));
  EXPECT_EQ(std::string(folder), KV_BINARY_DIR "/bin/Ferlumes");
  ASSERT_TRUE(study_lib_folder(0, folder, sizeof folder));
  EXPECT_EQ(std::string(folder), data_file("FERLUMES"));
  clear_study_dlls();
  EXPECT_TRUE(load_study_dll("Ferlume1"));
  EXPECT_GT(study_lib_count("Ferlume1"), 0);
  clear_study_dlls();
}

}  // namespace
