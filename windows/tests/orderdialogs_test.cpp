// The trading dialogs the chart view opens, run directly on a chart, an
// order and a strategy_ctx in a started application: Order Definition
// Setup, Strategies and Attach Order to Study.
#include "platform/locks.h"
#include "platform/services.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chart_flags.h"
#include "data/chartthreads.h"
#include "data/mqt_record.h"
#include "data/studyapi.h"
#include "quotes/mqt.h"
#include "studies/study.h"
#include "broker/executions.h"
#include "broker/orddef.h"
#include "broker/orders.h"
#include "qtplatform/controls.h"
#include "qtplatform/wnd.h"
#include "windows/attachstudydlg.h"
#include "windows/ordersetupdlg.h"
#include "windows/strategiesdlg.h"
#include "shell/app.h"
#include "shell/testing/shell_fixture.h"
#include "shell/testing/window_helpers.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

void picture(QWidget* w, const char* name) {
  w->adjustSize();
  w->show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(w->grab().save(QString::fromLatin1(KV_BINARY_DIR "/") + QString::fromLatin1(name)));
  w->hide();
}

class OrderDialogsTest : public TradingTest {
 protected:
  static mqt* quote(const char* symbol) {
    kv_lock guard(g_chart_lock);
    mqt* r = create_multiquote_struct(symbol);
    snprintf(r->sec_type, sizeof r->sec_type, "STK");
    r->tick_size = 0.01;
    r->bid = 50.00f;
    r->ask = 51.00f;
    r->last = 50.50f;
    r->bid_size = r->ask_size = 500;
    return r;
  }
  // A new order definition of the symbol in lots of lot_size.
  static OrderDef order_def(const char* symbol, int lot_size) {
    OrderDef def{};
    def.version = 1;
    snprintf(def.key, sizeof def.key, "%s", symbol);
    def.lot_size = lot_size;
    return def;
  }
  // A chart record of the symbol on its quote, with no bars or studies:
  // what the Strategies and Attach dialogs read of a chart.
  static chart_rec bare_chart(const char* symbol) {
    chart_rec chart;
    memset(&chart, 0, sizeof chart);
    snprintf(chart.header.symbol, sizeof chart.header.symbol, "%s", symbol);
    chart.mqt = quote(symbol);
    return chart;
  }
  // What the Strategies dialog is opened on in the started program: a bare
  // chart of IBM and a run with nothing chosen yet.
  struct strategy_inputs {
    chart_rec chart;
    strategy_ctx ctx;
  };
  void start_for_strategies(strategy_inputs* in) {
    ASSERT_TRUE(start());
    in->chart = bare_chart("IBM");
    memset(&in->ctx, 0, sizeof in->ctx);
  }
  static void set_text(KvDialog& d, int id, const char* text) {
    d.Item<QLineEdit>(id)->setText(QString::fromLatin1(text));
  }
};

// ---------------------------------------------------------------------------
// Order Definition Setup.

TEST_F(OrderDialogsTest, OrderSetupAccountsModeAndTimeInForce) {
  for (const char* name : {"ACCT1", "LONGNAME9", "B2"})
    write_data((std::string("ACCOUNTS/") + name + ".trades").c_str(), "");
  CKvChartApp* app = start();
  ASSERT_TRUE(app);
  OrderDef def = order_def("IBM", 100);
  {
    COrderSetupDlg dlg(&def, 0.01);
    dlg.EnsureInitialized();
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Order Setup for IBM");
    // Names longer than the definition's 8 characters are not offered.
    KvComboBox* box = dlg.account_box();
    ASSERT_EQ(box->GetCount(), 2);
    EXPECT_EQ(box->GetLBText(0).toStdString(), "ACCT1");
    EXPECT_EQ(box->GetLBText(1).toStdString(), "B2");
    EXPECT_EQ(box->currentText().toStdString(), "ACCT1");
    // Real Trading with trading off in the preferences.
    g_pref_flags1 &= ~0x08u;
    dlg.Item<QRadioButton>(IDC_OS_REAL)->click();
    ASSERT_EQ(services_.boxes.size(), 1u);
    EXPECT_EQ(services_.boxes[0].text, "Enable trading in Preferences Dialog first");
    EXPECT_TRUE(dlg.Item<QRadioButton>(IDC_OS_PAPER)->isChecked());
    dlg.Item<QRadioButton>(IDC_OS_DTC)->setChecked(true);
    picture(&dlg, "order_setup_dialog.png");
    dlg.Item<QPushButton>(IDOK)->click();
  }
  EXPECT_STREQ(std::string(def.account, strnlen(def.account, sizeof def.account)).c_str(), "ACCT1");
  EXPECT_EQ(def.flags & ORDDEF_MODE_MASK, (uint32_t)ORDDEF_MODE_PAPER);
  EXPECT_TRUE(def.flags & ORDDEF_MODIFIED);

  // IOC and DTC come back from the file; a definition of an older file
  // with only bit 12 reads as GTC.
  for (int tif : {ORDER_DAY, ORDER_GTC, ORDER_IOC, ORDER_DTC}) {
    SCOPED_TRACE(tif);
    OrderDef d = def;
    orddef_set_tif(&d, tif);
    uint8_t bytes[ORDDEF_SIZE];
    orddef_encode(&d, bytes);
    OrderDef back{};
    ASSERT_TRUE(orddef_decode(bytes, sizeof bytes, &back));
    EXPECT_EQ(orddef_tif(&back), tif);
    COrderSetupDlg dlg(&back, 0.01);
    dlg.EnsureInitialized();
    static const int ids[] = {0, IDC_OS_DAY, IDC_OS_GTC, IDC_OS_IOC, IDC_OS_DTC};
    EXPECT_TRUE(dlg.Item<QRadioButton>(ids[tif])->isChecked());
  }
  EXPECT_EQ(orddef_tif(&def), ORDER_DTC);
  OrderDef old = def;
  old.flags = ORDDEF_GTC;
  EXPECT_EQ(orddef_tif(&old), ORDER_GTC);

  // Cancel changes nothing, the modified flag of earlier changes included.
  OrderDef before = def;
  {
    COrderSetupDlg dlg(&def, 0.01);
    dlg.EnsureInitialized();
    set_text(dlg, IDC_OS_LOT, "5");
    dlg.Item<QRadioButton>(IDC_OS_IOC)->setChecked(true);
    dlg.Item<QPushButton>(IDCANCEL)->click();
  }
  EXPECT_EQ(memcmp(&before, &def, sizeof def), 0);
}

// OK takes a number field only as the number it reads as: garbage is
// refused with a message and nothing is stored; blank is 0, and prices may
// be typed in the forms they are shown in.
TEST_F(OrderDialogsTest, OrderSetupRefusesGarbageInNumberFields) {
  write_data("ACCOUNTS/PAPER1.trades", "");
  ASSERT_TRUE(start());
  OrderDef def = order_def("TEST", 1);
  strcpy(def.account, "PAPER1");
  def.increment = 1;
  const OrderDef before = def;
  struct bad {
    int id;
    const char *text, *message;
  } refusals[] = {
      {IDC_OS_LOT, "abc", "Please enter an integer."},
      {IDC_OS_LOT, "-1", "Please enter an integer between 0 and 1000000."},
      {IDC_OS_INCREMENT, "2.5", "Please enter an integer."},
      {IDC_OS_TICK, "xyz", "Please enter a number."},
      {IDC_OS_COMMISSION1, "zz", "Please enter a number."},
      {IDC_OS_COMMISSION2, "-5", "Please enter a number between 0 and 1e+09."},
      {IDC_OS_COMMISSION2, "1/2", "Please enter a number."},
      {IDC_OS_STOP_OFFSET, "foo", "Please enter a number."},
      {IDC_OS_TRAIL_OFFSET, "1e400", "Please enter a number."},
      {IDC_OS_TARGET_OFFSET, "-1", "Please enter a number between 0 and 1e+09."},
      {IDC_OS_STOP_LIMIT, "1,5", "Please enter a number."},
      {IDC_OS_HOTKEY_BUY, "1'x", "Please enter a number."},
  };
  for (const bad& b : refusals) {
    SCOPED_TRACE(b.text);
    COrderSetupDlg dlg(&def, 0.25);
    dlg.EnsureInitialized();
    set_text(dlg, b.id, b.text);
    services_.boxes.clear();
    dlg.Item<QPushButton>(IDOK)->click();
    ASSERT_EQ(services_.boxes.size(), 1u);
    EXPECT_EQ(services_.boxes[0].text, b.message);
    EXPECT_EQ(memcmp(&before, &def, sizeof def), 0);
  }

  COrderSetupDlg dlg(&def, 0.25);
  dlg.EnsureInitialized();
  set_text(dlg, IDC_OS_LOT, " 5 ");
  set_text(dlg, IDC_OS_INCREMENT, "");
  set_text(dlg, IDC_OS_STOP_OFFSET, "0'16");
  set_text(dlg, IDC_OS_TARGET_OFFSET, "1 1/2");
  set_text(dlg, IDC_OS_STOP_LIMIT, "1.5");
  set_text(dlg, IDC_OS_HOTKEY_SELL, "-0.25");
  services_.boxes.clear();
  dlg.Item<QPushButton>(IDOK)->click();
  EXPECT_TRUE(services_.boxes.empty());
  EXPECT_EQ(def.lot_size, 5);
  EXPECT_EQ(def.increment, 0);
  EXPECT_DOUBLE_EQ(def.stop_offset, 0.5);
  EXPECT_DOUBLE_EQ(def.target_offset, 1.5);
  EXPECT_DOUBLE_EQ(def.stop_limit_offset, 1.5);
  EXPECT_DOUBLE_EQ(def.hotkey_sell_offset, -0.25);
}

// A back-test's account (every trade a silent fill of a run over history)
// is listed, but orders without an account of their own go to another.
TEST_F(OrderDialogsTest, OrderSetupDefaultAccountIsNoBacktests) {
  trade_rec run = fixture_trade_rec("IBM", "STK", 100, 50);
  run.f.flags = EXEC_LOCAL | EXEC_SILENT;
  write_data("ACCOUNTS/BBand.trades", trades_file({run}));
  write_data("ACCOUNTS/PAPER1.trades", "");
  ASSERT_TRUE(start());
  OrderDef def = order_def("IBM", 100);
  COrderSetupDlg dlg(&def, 0.01);
  dlg.EnsureInitialized();
  KvComboBox* box = dlg.account_box();
  ASSERT_EQ(box->GetCount(), 2);
  EXPECT_EQ(box->GetLBText(0).toStdString(), "BBand");
  EXPECT_EQ(box->currentText().toStdString(), "PAPER1");
}

// ---------------------------------------------------------------------------
// Strategies.

TEST_F(OrderDialogsTest, StrategiesMaxLotsSystemChangeAndRefusals) {
  strategy_inputs in;
  ASSERT_NO_FATAL_FAILURE(start_for_strategies(&in));
  auto& [chart, ctx] = in;

  struct lots_case {
    const char* text;
    int stored;
  };
  for (const lots_case& c : {lots_case{"-2", 2}, lots_case{"7", 4}, lots_case{"0", 1}}) {
    CStrategiesDlg dlg(&chart, &ctx);
    dlg.EnsureInitialized();
    set_text(dlg, IDC_ST_MAX_LOTS, c.text);
    dlg.OnClose();
    EXPECT_EQ(ctx.max_lots, c.stored) << c.text;
  }
  EXPECT_STREQ(ctx.system_name, "IMS");

  // Another system empties the numbers and keeps the account.
  {
    CStrategiesDlg dlg(&chart, &ctx);
    dlg.EnsureInitialized();
    EXPECT_EQ(dlg.windowTitle().toStdString(), "Strategy for IBM");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_ST_MAX_LOTS).toStdString(), "1");
    set_text(dlg, IDC_ST_ACCOUNT, "SYS1");
    set_text(dlg, IDC_ST_BALANCE, "25000");
    set_text(dlg, kStrategyArgIds[0], "1.25");
    dlg.Item<QCheckBox>(IDC_ST_OPTION1)->setChecked(true);
    dlg.Item<QCheckBox>(IDC_ST_LONG)->setChecked(true);
    KvComboBox* names = dlg.name_box();
    names->SetCurSel(names->FindStringExact(-1, QStringLiteral("MAF")));
    dlg.OnCloseupStrategy();
    EXPECT_EQ(dlg.GetDlgItemText(IDC_ST_BALANCE).toStdString(), "");
    EXPECT_EQ(dlg.GetDlgItemText(kStrategyArgIds[0]).toStdString(), "");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_ST_MAX_LOTS).toStdString(), "");
    EXPECT_FALSE(dlg.Item<QCheckBox>(IDC_ST_OPTION1)->isChecked());
    EXPECT_TRUE(dlg.Item<QCheckBox>(IDC_ST_LONG)->isChecked());
    EXPECT_EQ(dlg.GetDlgItemText(IDC_ST_ACCOUNT).toStdString(), "SYS1");
    EXPECT_EQ(dlg.Item<QCheckBox>(IDC_ST_OPTION1)->text().toStdString(), "Stop on break");
    // Each argument is named by what it means to the chosen system; one the
    // system does not read keeps its plain name.
    EXPECT_EQ(dlg.GetDlgItemText(kStrategyArgLabelIds[0]).toStdString(), "MA Period");
    EXPECT_EQ(dlg.GetDlgItemText(kStrategyArgLabelIds[4]).toStdString(), "Entry Window");
    EXPECT_EQ(dlg.GetDlgItemText(kStrategyArgLabelIds[5]).toStdString(), "Arg6");
    // "nan" is no number: it reads as 0.
    set_text(dlg, IDC_ST_BALANCE, "nan");
    set_text(dlg, kStrategyArgIds[1], "inf");
    set_text(dlg, kStrategyArgIds[2], "2.5");
    picture(&dlg, "strategies_dialog.png");
    dlg.OnClose();
  }
  EXPECT_STREQ(ctx.system_name, "MAF");
  EXPECT_STREQ(ctx.typed_account, "SYS1");
  EXPECT_EQ(ctx.beginning_balance, 0.0);
  EXPECT_EQ(ctx.args[1], 0.0);
  EXPECT_EQ(ctx.args[2], 2.5);
  EXPECT_TRUE(ctx.flags & STRATEGY_TRADE_LONG);

  // An account name that would leave the accounts folder is refused and
  // nothing is copied back.
  strategy_ctx before = ctx;
  for (const char* bad : {"../x", "a/b", "a\\b"}) {
    CStrategiesDlg dlg(&chart, &ctx);
    dlg.EnsureInitialized();
    set_text(dlg, IDC_ST_ACCOUNT, bad);
    set_text(dlg, IDC_ST_MAX_LOTS, "3");
    services_.boxes.clear();
    dlg.OnClose();
    EXPECT_EQ(services_.boxes.size(), 1u) << bad;
    EXPECT_EQ(memcmp(&before, &ctx, sizeof ctx), 0) << bad;
  }
  // The field takes no more than the execution record keeps.
  CStrategiesDlg dlg(&chart, &ctx);
  dlg.EnsureInitialized();
  set_text(dlg, IDC_ST_ACCOUNT, "ABCDEFGHIJKL");
  EXPECT_EQ(dlg.GetDlgItemText(IDC_ST_ACCOUNT).size(), 10);
}

// A system chosen from the keyboard on the closed list is shown as one
// chosen from the open list: its own argument and option names, the numbers
// typed for the system before emptied.
TEST_F(OrderDialogsTest, StrategiesKeyboardChoiceShowsTheChosenSystem) {
  strategy_inputs in;
  ASSERT_NO_FATAL_FAILURE(start_for_strategies(&in));
  auto& [chart, ctx] = in;
  CStrategiesDlg dlg(&chart, &ctx);
  dlg.EnsureInitialized();
  dlg.show();
  KvComboBox* names = dlg.name_box();
  int last = names->GetCount() - 1;
  ASSERT_GE(last, 2);
  struct Case {
    Qt::Key key;
    int entry;
  } cases[] = {{Qt::Key_Down, 1}, {Qt::Key_End, last}, {Qt::Key_Up, last - 1}};
  for (const Case& c : cases) {
    set_text(dlg, kStrategyArgIds[0], "1.25");
    QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
    QCoreApplication::sendEvent(names, &press);
    ASSERT_EQ(names->GetCurSel(), c.entry);
    const trading_system& t = g_trading_systems[c.entry];
    EXPECT_STREQ(names->GetLBText(c.entry).toLatin1().constData(), t.name);
    for (int i = 0; i < 8; i++)
      EXPECT_EQ(dlg.GetDlgItemText(kStrategyArgLabelIds[i]),
                QString::fromLatin1(t.labels[4 + i] ? t.labels[4 + i] : ""))
          << t.name << " argument " << i;
    EXPECT_EQ(dlg.Item<QCheckBox>(IDC_ST_OPTION1)->text(),
              QString::fromLatin1(t.labels[0] ? t.labels[0] : ""))
        << t.name;
    EXPECT_TRUE(dlg.GetDlgItemText(kStrategyArgIds[0]).isEmpty()) << t.name;
  }
  dlg.OnClose();
  EXPECT_STREQ(ctx.system_name, g_trading_systems[last - 1].name);
}

// Run: the settings are copied back, the chosen system is started on the
// chart and the record is marked running; without a system nothing runs.
TEST_F(OrderDialogsTest, StrategiesRunStartsTheSystemOnTheChart) {
  CKvChartApp* app = start();
  ASSERT_TRUE(app);
  // 80 daily bars in a chart with room for more.
  struct bars_chart {
    chart_rec rec;
    std::vector<chart_bar> bars = std::vector<chart_bar>(128);
    chart_rec* chart() { return &rec; }
    ~bars_chart() { free_study_list(rec.studies); }
  } chart;
  memset(&chart.rec, 0, sizeof chart.rec);
  chart.rec.bars = chart.bars.data();
  chart.rec.header.time_unit = TU_DAILY;
  strcpy(chart.rec.header.symbol, "IBM");
  chart.rec.mqt = quote("IBM");
  for (int i = 0; i < 80; i++) {
    float c = 50 + (float)(i % 10) - (i / 10 % 2 ? 5.0f : 0.0f);
    chart_bar& b = chart.bars[(size_t)i];
    b.open = b.close = c;
    b.high = c + 1;
    b.low = c - 1;
    b.volume = 1000;
    b.time = (1000 + i) * 86400;
  }
  chart.rec.header.bar_count = 80;
  chart.rec.spare = 128 - 80;
  strategy_ctx ctx;
  memset(&ctx, 0, sizeof ctx);

  {
    // No system chosen: Run does nothing.
    CStrategiesDlg dlg(chart.chart(), &ctx);
    dlg.EnsureInitialized();
    dlg.name_box()->SetCurSel(-1);
    set_text(dlg, IDC_ST_MAX_LOTS, "3");
    dlg.OnRun();
    EXPECT_EQ(ctx.max_lots, 0);
    EXPECT_FALSE(ctx.flags & STRATEGY_STARTED);
    EXPECT_EQ(chart.rec.strategy, nullptr);
  }

  // RUN1 holds a trade made by hand: a back-test into it asks before it
  // starts the account afresh, and No leaves trade and dialog as they were.
  // Neither Long nor Short ticked: the run would trade nothing, and says so.
  trade_rec by_hand = fixture_trade_rec("IBM", "STK", 100, 50);
  by_hand.f.flags = EXEC_LOCAL;
  write_data("ACCOUNTS/RUN1.trades", trades_file({by_hand}));
  const std::string run1 = data_file("ACCOUNTS/RUN1.trades");
  CStrategiesDlg dlg(chart.chart(), &ctx);
  dlg.EnsureInitialized();
  KvComboBox* names = dlg.name_box();
  names->SetCurSel(names->FindStringExact(-1, QStringLiteral("IMS")));
  dlg.OnCloseupStrategy();
  set_text(dlg, IDC_ST_ACCOUNT, "RUN1");
  set_text(dlg, IDC_ST_MAX_LOTS, "2");
  dlg.Item<QRadioButton>(IDC_ST_BACKTEST)->setChecked(true);
  struct refused_case {
    bool long_ticked;
    int answer;
    const char* box;
  } refused[] = {
      {false, IDYES, "Neither Long nor Short is ticked: the run would make no trade."},
      {true, IDNO,
       "Account RUN1 holds 1 trade not made by a back-test.\n"
       "The run starts the account afresh: delete it and run?"},
  };
  for (const refused_case& c : refused) {
    SCOPED_TRACE(c.box);
    dlg.Item<QCheckBox>(IDC_ST_LONG)->setChecked(c.long_ticked);
    services_.boxes.clear();
    services_.box_answers.push_back(c.answer);
    dlg.OnRun();
    ASSERT_EQ(services_.boxes.size(), 1u);
    EXPECT_EQ(services_.boxes[0].text, c.box);
    EXPECT_FALSE(ctx.flags & STRATEGY_STARTED);
    EXPECT_EQ(ctx.max_lots, 0);
    EXPECT_EQ(std::filesystem::file_size(run1), (uintmax_t)TRADE_SIZE);
    EXPECT_NE(dlg.result(), IDOK);
  }
  services_.boxes.clear();
  services_.box_answers.push_back(IDYES);
  dlg.OnRun();
  EXPECT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(dlg.result(), IDOK);
  const trading_system* ims = nullptr;
  for (const trading_system* t = g_trading_systems; t->name; t++)
    if (strcmp(t->name, "IMS") == 0) ims = t;
  ASSERT_NE(ims, nullptr);
  EXPECT_STREQ(ctx.system_name, "IMS");
  EXPECT_STREQ(ctx.typed_account, "RUN1");
  EXPECT_STREQ(ctx.account, "RUN1");
  EXPECT_EQ(ctx.max_lots, 2);
  EXPECT_EQ(ctx.mode, 0);
  EXPECT_EQ(ctx.start, ims->start);
  EXPECT_TRUE(ctx.flags & STRATEGY_STARTED);
  // A backtest runs over the chart's bars at once and lets the chart go.
  EXPECT_EQ(chart.rec.strategy, nullptr);
  EXPECT_FALSE(chart.rec.header.flags & CHART_SYSTEM_RUNNING);
  // The hand-made trade went with the account's fresh start; what the run
  // booked there is its own, so a second run asks nothing.
  EXPECT_EQ(std::filesystem::file_size(run1) % TRADE_SIZE, 0u);
  {
    CStrategiesDlg again(chart.chart(), &ctx);
    again.EnsureInitialized();
    services_.boxes.clear();
    again.OnRun();
    EXPECT_TRUE(services_.boxes.empty());
    EXPECT_EQ(again.result(), IDOK);
  }

  // Every run removes the studies the one before it made: runs of one
  // system after another leave one set of them on the chart, and a study
  // of the chart's own stays.
  auto studies = [&] {
    kv_lock guard(g_chart_lock);
    int n = 0;
    for (const StudyDef* st = chart.rec.studies; st; st = st->next) n++;
    return n;
  };
  int one_run = studies();
  ASSERT_GT(one_run, 3);
  StudyDef* own = find_or_create_study(chart.chart(), STUDY_SMA, 7, 4, 1.0);
  ASSERT_TRUE(own);
  for (const char* system : {"MAF", "IMS"}) {
    SCOPED_TRACE(system);
    CStrategiesDlg next(chart.chart(), &ctx);
    next.EnsureInitialized();
    next.name_box()->SetCurSel(next.name_box()->FindStringExact(-1, QString::fromLatin1(system)));
    next.OnCloseupStrategy();
    next.OnRun();
    EXPECT_TRUE(ctx.flags & STRATEGY_STARTED);
  }
  EXPECT_EQ(studies(), one_run + 1);
  {
    kv_lock guard(g_chart_lock);
    bool kept = false;
    for (const StudyDef* st = chart.rec.studies; st; st = st->next) kept |= st == own;
    EXPECT_TRUE(kept);
  }
}

// An empty field of the Strategies dialog shows, greyed, the value a run
// of the chosen system takes for it: the system's default, else the
// contract's from the chart's quote record (IBM: tick 0.01, multiplier 1).
TEST_F(OrderDialogsTest, StrategiesShowWhatARunUsesForEmptyFields) {
  strategy_inputs in;
  ASSERT_NO_FATAL_FAILURE(start_for_strategies(&in));
  auto& [chart, ctx] = in;
  CStrategiesDlg dlg(&chart, &ctx);
  dlg.EnsureInitialized();
  auto grey = [&](int id) { return dlg.Item<QLineEdit>(id)->placeholderText().toStdString(); };
  struct shown_case {
    const char* system;
    const char* typed_tick;  // typed into Tick Size first, "" none
    const char* tick;
    const char* multiplier;
    const char* slippage;
    const char* balance;
    const char* arg1;
  } cases[] = {
      {"MAF", "", "1.00", "5", "1.00", "10000", "5.00"},
      {"BBAND", "", "0.01", "1", "", "", "2.00"},
      {"VTS", "", "0.25", "50", "0.25", "10000", "2.00"},
      {"EOD1", "", "0.01", "1", "0.01", "10000", "0.08"},
      {"EOD1", "0.05", "0.05", "1", "0.01", "10000", "0.40"},
  };
  for (const shown_case& c : cases) {
    SCOPED_TRACE(std::string(c.system) + " " + c.typed_tick);
    KvComboBox* names = dlg.name_box();
    names->SetCurSel(names->FindStringExact(-1, QString::fromLatin1(c.system)));
    dlg.OnCloseupStrategy();
    if (c.typed_tick[0]) {
      auto* e = dlg.Item<QLineEdit>(IDC_ST_TICK);
      e->setText(QString::fromLatin1(c.typed_tick));
      Q_EMIT e->textEdited(e->text());  // as typing it does
    }
    EXPECT_EQ(grey(IDC_ST_TICK), c.tick);
    EXPECT_EQ(grey(IDC_ST_MULTIPLIER), c.multiplier);
    EXPECT_EQ(grey(IDC_ST_SLIPPAGE), c.slippage);
    EXPECT_EQ(grey(IDC_ST_BALANCE), c.balance);
    EXPECT_EQ(grey(kStrategyArgIds[0]), c.arg1);
    EXPECT_EQ(grey(IDC_ST_LOT_SIZE), "1");
  }
  // A typed lot size or maximum a run takes otherwise shows, once left,
  // what the run takes.
  struct typed_case {
    int id;
    const char *typed, *shown;
  } typed[] = {
      {IDC_ST_LOT_SIZE, "0", "1"}, {IDC_ST_LOT_SIZE, "-5", "1"}, {IDC_ST_LOT_SIZE, "3", "3"},
      {IDC_ST_MAX_LOTS, "7", "4"}, {IDC_ST_MAX_LOTS, "-2", "2"}, {IDC_ST_MAX_LOTS, "0", "1"},
      {IDC_ST_MAX_LOTS, "", ""},
  };
  for (const typed_case& c : typed) {
    auto* e = dlg.Item<QLineEdit>(c.id);
    e->setText(QString::fromLatin1(c.typed));
    Q_EMIT e->editingFinished();
    EXPECT_EQ(e->text().toStdString(), c.shown) << c.id << " " << c.typed;
  }
  dlg.OnClose();
}

// ---------------------------------------------------------------------------
// Attach Order to Study.

TEST_F(OrderDialogsTest, AttachRefusesBadNumbersAttachesAndDetaches) {
  write_data("ACCOUNTS/PAPER1.trades", "");
  CKvChartApp* app = start();
  ASSERT_TRUE(app);
  chart_rec chart = bare_chart("IBM");
  chart.header.bar_count = 1;
  mqt* r = chart.mqt;
  float line[1] = {48.004f};
  StudyDef study;
  memset(&study, 0, sizeof study);
  study.type = STUDY_SMA;
  study.color = 0x0000FF;
  study.period = 10;
  strcpy(study.name, "SMA 10");
  study.outputs = line;
  study.output_len = 1;
  chart.studies = &study;

  order_rec* o = place_paper_limit_buy(r, 45.00);
  ASSERT_TRUE(o);
  uint32_t serial = o->serial;

  // Out-of-range numbers are refused with a message and change nothing.
  struct bad {
    const char *increment, *offset;
  };
  for (const bad& b : {bad{"0", "0"}, bad{"x", "0"}, bad{"1", "200"}, bad{"1", "-129"}}) {
    CAttachStudyDlg dlg(&chart, o);
    dlg.EnsureInitialized();
    EXPECT_EQ(dlg.GetDlgItemText(IDC_AT_ATTACH).toStdString(), "Attach");
    ASSERT_EQ(dlg.study_box()->GetCount(), 1);
    dlg.OnStudyChosen();
    set_text(dlg, IDC_AT_INCREMENT, b.increment);
    set_text(dlg, IDC_AT_OFFSET, b.offset);
    services_.boxes.clear();
    dlg.OnAttachDetach();
    ASSERT_EQ(services_.boxes.size(), 1u) << b.increment << " " << b.offset;
    EXPECT_TRUE(services_.boxes[0].chart_lock_free) << b.increment << " " << b.offset;
    EXPECT_EQ(study.attached_order, 0);
    EXPECT_EQ(study.attach_word, 0u);
  }

  {
    CAttachStudyDlg dlg(&chart, o);
    dlg.EnsureInitialized();
    EXPECT_EQ(dlg.GetDlgItemText(IDC_AT_STATUS).toStdString(), "Attached Study: None");
    dlg.OnStudyChosen();
    set_text(dlg, IDC_AT_INCREMENT, "133");  // keeps its low 7 bits: 5
    set_text(dlg, IDC_AT_OFFSET, "-3");
    dlg.Item<QRadioButton>(IDC_AT_UP)->setChecked(true);
    picture(&dlg, "attach_study_dialog.png");
    dlg.OnAttachDetach();
  }
  {
    kv_lock guard(g_chart_lock);
    ASSERT_EQ(find_order_by_serial(serial), o);
    EXPECT_EQ(study.attached_order, o->relay.order_id);
    EXPECT_EQ(study.attach_word & 0xFFFFu, 0u | 5u << 1 | 0xFDu << 8);
    EXPECT_TRUE(o->flags & ORDER_F_STUDY);
    EXPECT_EQ(o->study_colour, 0x0000FFu);
    EXPECT_TRUE(chart.header.flags & CHART_ORDER_ATTACHED);
    // 48.004 less 3 ticks, up to a multiple of 5 ticks: 48.00.
    EXPECT_NEAR(o->relay.limit, 48.00, 1e-9);
  }

  // Opened again: "Detach" with the stored values; Detach unties it.
  {
    CAttachStudyDlg dlg(&chart, o);
    dlg.EnsureInitialized();
    EXPECT_EQ(dlg.GetDlgItemText(IDC_AT_ATTACH).toStdString(), "Detach");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_AT_INCREMENT).toStdString(), "5");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_AT_OFFSET).toStdString(), "-3");
    EXPECT_TRUE(dlg.Item<QRadioButton>(IDC_AT_UP)->isChecked());
    EXPECT_EQ(dlg.GetDlgItemText(IDC_AT_STATUS).toStdString().rfind("Attached Study: ", 0), 0u);
    dlg.OnAttachDetach();
  }
  kv_lock guard(g_chart_lock);
  EXPECT_EQ(study.attached_order, 0);
  EXPECT_EQ(study.attach_word & 0xFFFFu, 0u);
  EXPECT_FALSE(o->flags & ORDER_F_STUDY);
  EXPECT_FALSE(chart.header.flags & CHART_ORDER_ATTACHED);
}

}  // namespace
