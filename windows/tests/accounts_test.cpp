// The accounts window, the Trade Accounts dialog and the advisor bar in a
// started application on Qt's offscreen platform, over account files the
// tests write.
#include "platform/locks.h"
#include "platform/services.h"
#include "settings/settings.h"
#include "data/chartthreads.h"
#include "data/dates.h"
#include "data/debugtrace.h"
#include "data/mqt_record.h"
#include "quotes/mqt.h"
#include "broker/executions.h"
#include "broker/orders.h"
#include "broker/positions.h"
#include "broker/twsacct.h"
#include "qtplatform/dc.h"
#include "qtplatform/docview.h"
#include "qtplatform/frames.h"
#include "qtplatform/reportview.h"
#include "qtplatform/test_harness.h"
#include "qtplatform/wnd.h"
#include "res/commands.h"
#include "winbase/windowdoc.h"
#include "windows/accountsview.h"
#include "windows/accountvalue.h"
#include "windows/advisorbar.h"
#include "windows/tests/tws_link.h"
#include "windows/tradeaccts.h"
#include "shell/app.h"
#include "shell/mainfrm.h"
#include "shell/testing/shell_fixture.h"
#include "shell/testing/window_helpers.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct fixture_trade {
  const char* sec_type;
  const char* symbol;
  const char* currency;
  int quantity;
  double price;
  int multiplier;
  const char* local_symbol = "";
};

std::string trade_bytes(const std::vector<fixture_trade>& trades) {
  std::vector<trade_rec> recs;
  for (const fixture_trade& t : trades) {
    trade_rec r = fixture_trade_rec(t.symbol, t.sec_type, t.quantity, t.price);
    r.f.exec_time = 1767600000 + int32_t(recs.size());
    r.f.multiplier = t.multiplier;
    snprintf(r.f.currency, sizeof r.f.currency, "%s", t.currency);
    snprintf(r.f.exec_id, sizeof r.f.exec_id, "E%zu", recs.size() + 1);
    snprintf(r.f.local_symbol, sizeof r.f.local_symbol, "%s", t.local_symbol);
    recs.push_back(r);
  }
  return trades_file(recs);
}

// The bar, and on a real display the list dropped down below it, as the
// screen shows them; elsewhere the bar alone.
QPixmap advisor_picture(QToolBar* bar, QComboBox* combo) {
  QWidget* popup = combo->view()->window();
  if (QGuiApplication::platformName() != QLatin1String("xcb") || !popup->isVisible())
    return bar->grab();
  QRect area = QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()).united(popup->frameGeometry());
  return bar->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
}

// Pixels of a picture's rectangle dark enough to be text.
int dark_pixels(const QImage& image, const QRect& r) {
  int n = 0;
  QRect in = r.intersected(image.rect());
  for (int y = in.top(); y <= in.bottom(); y++)
    for (int x = in.left(); x <= in.right(); x++)
      if (qGray(image.pixel(x, y)) < 96) n++;
  return n;
}
// Pixels of a picture's rectangle of one colour.
int pixels_of(const QImage& image, const QRect& r, QRgb c) {
  int n = 0;
  QRect in = r.intersected(image.rect());
  for (int y = in.top(); y <= in.bottom(); y++)
    for (int x = in.left(); x <= in.right(); x++)
      if ((image.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF)) n++;
  return n;
}
// Pixels of a picture's rectangle with a colour of their own (not grey).
int coloured_pixels(const QImage& image, const QRect& r) {
  int n = 0;
  QRect in = r.intersected(image.rect());
  for (int y = in.top(); y <= in.bottom(); y++)
    for (int x = in.left(); x <= in.right(); x++) {
      QRgb p = image.pixel(x, y);
      n += std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 24;
    }
  return n;
}
// A child's rectangle in its window's picture.
QRect in_window(QWidget* child, QWidget* window, const QRect& r) {
  return QRect(child->mapTo(window, r.topLeft()), r.size());
}

class AccountsTest : public TradingTest {
 protected:
  void write_account(const char* name, const std::vector<fixture_trade>& trades) {
    write_data((std::string("ACCOUNTS/") + name + ".trades").c_str(), trade_bytes(trades));
  }
  // The window as a user opens it: the View/Portfolio command of the frame.
  CKvAccountsView* open_window(CKvChartApp* app) {
    EXPECT_TRUE(app->OnCmdMsg(ID_VIEW_PORTFOLIO));
    kv_flush_posted();
    QCoreApplication::processEvents();
    std::vector<CKvWindowDoc*> docs = kv_window_docs(KIND_ACCOUNTS);
    if (docs.size() != 1) return nullptr;
    return dynamic_cast<CKvAccountsView*>(docs[0]->GetFirstView());
  }
  static std::vector<std::string> row(KvReportView* v, int r) {
    std::vector<std::string> out;
    for (int c = 0; c < 8; c++) out.push_back(v->GetItemText(r, c).toStdString());
    return out;
  }
  static QTreeWidgetItem* find_item(QTreeWidget* t, const char* text) {
    QList<QTreeWidgetItem*> l =
        t->findItems(QString::fromLatin1(text), Qt::MatchExactly | Qt::MatchRecursive);
    return l.isEmpty() ? nullptr : l[0];
  }
};

TEST_F(AccountsTest, NoAccountFilesGiveOnlyTheRootAndAnEmptyTable) {
  CKvChartApp* app = start();
  CKvAccountsView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(g_accounts_view, v);
  ASSERT_EQ(v->tree()->topLevelItemCount(), 1);
  EXPECT_EQ(v->tree()->topLevelItem(0)->text(0).toStdString(), "All Accounts");
  EXPECT_EQ(v->tree()->topLevelItem(0)->childCount(), 0);
  EXPECT_EQ(v->value_list()->GetItemCount(), 0);
  EXPECT_EQ(v->caption().toStdString(), "Market Value for all Accounts");
  EXPECT_EQ(v->value_list()->GetColumnCount(), 8);
  EXPECT_EQ(v->GetDocument()->GetTitle().toStdString().rfind("Accounts", 0), 0u);
}

// Every header reads whole, the frame shows every value column, and the
// tab's list has grid lines and columns that can be dragged.
TEST_F(AccountsTest, HeadersReadWholeAndTheFrameFitsTheForm) {
  CKvChartApp* app = start();
  app->MainFrame()->resize(1200, 900);
  app->MainFrame()->show();
  CKvAccountsView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  QCoreApplication::processEvents();
  KvReportView* list = v->value_list();
  QHeaderView* header = list->horizontalHeader();
  int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  for (int c = 0; c < list->GetColumnCount(); c++) {
    QString title = list->model()->headerData(c, Qt::Horizontal).toString();
    SCOPED_TRACE(title.toStdString());
    EXPECT_GE(list->GetColumnWidth(c), 65);
    EXPECT_GE(list->GetColumnWidth(c), header->fontMetrics().horizontalAdvance(title) + 2 * margin);
  }
  KvChildFrame* f = v->GetParentFrame();
  ASSERT_NE(f, nullptr);
  QSize area = f->mdiArea()->viewport()->size();
  EXPECT_LE(f->width(), area.width());
  EXPECT_LE(f->height(), area.height());
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);  // no column out of sight
  KvReportView* tab_list = nullptr;
  for (KvReportView* r : v->findChildren<KvReportView*>())
    if (r != list) tab_list = r;
  ASSERT_NE(tab_list, nullptr);
  EXPECT_TRUE(tab_list->showGrid());
  EXPECT_TRUE(tab_list->horizontalHeader()->sectionsMovable());
}

// Hand-worked: IBM 100 at 10 (cost 1,000), two IBM options at 3.50 (7),
// one future at 4,000, three future options bought at 20 and sold at 25
// with multiplier 50 (realised (75 - 60) x 50 = 750, also cash), and in a
// second account SAP 10 at 100 in EUR.  No live records: valued at cost.
TEST_F(AccountsTest, MarketValueOfAccountsAllAccountsAndOneSymbol) {
  write_account("ALPHA", {{"STK", "IBM", "USD", 100, 10, 1},
                          {"OPT", "IBM", "USD", 2, 3.5, 100},
                          {"FUT", "ES", "USD", 1, 4000, 50},
                          {"FOP", "ES", "USD", 3, 20, 50},
                          {"FOP", "ES", "USD", -3, 25, 50},
                          {"STK", "IBM", "USD", 0, 10, 1}});
  write_account("BETA", {{"STK", "SAP", "EUR", 10, 100, 1}});
  CKvChartApp* app = start();
  CKvAccountsView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  QTreeWidgetItem* alpha = find_item(v->tree(), "ALPHA");
  ASSERT_NE(alpha, nullptr);
  // Two IBM records and two ES records: one item each.
  ASSERT_EQ(alpha->childCount(), 2);
  EXPECT_EQ(alpha->child(0)->text(0).toStdString(), "IBM");
  EXPECT_EQ(alpha->child(1)->text(0).toStdString(), "ES");

  using R = std::vector<std::string>;
  ASSERT_EQ(v->value_list()->GetItemCount(), 2);
  EXPECT_EQ(row(v->value_list(), 0),
            (R{"USD", "750.00", "1000.00", "7.00", "4000.00", "0.00", "0.00", "750.00"}));
  EXPECT_EQ(row(v->value_list(), 1),
            (R{"EUR", "0.00", "1000.00", "0.00", "0.00", "0.00", "0.00", "0.00"}));

  v->tree()->setCurrentItem(alpha);
  EXPECT_EQ(v->caption().toStdString(), "Market Value for Account ALPHA");
  ASSERT_EQ(v->value_list()->GetItemCount(), 1);
  EXPECT_EQ(row(v->value_list(), 0)[0], "USD");

  v->tree()->setCurrentItem(alpha->child(0));
  EXPECT_EQ(v->caption().toStdString(), "Market Value for Symbol IBM");
  // A symbol item shows its whole account.
  ASSERT_EQ(v->value_list()->GetItemCount(), 1);
  EXPECT_EQ(row(v->value_list(), 0),
            (R{"USD", "750.00", "1000.00", "7.00", "4000.00", "0.00", "0.00", "750.00"}));

  v->tree()->setCurrentItem(v->tree()->topLevelItem(0));
  EXPECT_EQ(v->caption().toStdString(), "Market Value for all Accounts");
  // The picture a trader sees, kept in the build folder.
  if (KvChildFrame* f = v->GetParentFrame()) {
    f->showNormal();
    f->resize(620, 560);
    QCoreApplication::processEvents();
    QImage picture = f->grab().toImage();
    // The chosen root in the selection colour, the USD row's figures drawn.
    QTreeWidget* tree = v->tree();
    QRect root = in_window(tree->viewport(), f, tree->visualItemRect(tree->topLevelItem(0)));
    EXPECT_GT(pixels_of(picture, root, tree->palette().color(QPalette::Highlight).rgb()),
              root.height() * 20);
    // Each account item shows the theme's folder icon before its name: a
    // coloured picture, where the name alone is black and grey.
    QRect account = in_window(tree->viewport(), f, tree->visualItemRect(alpha));
    account.setWidth(tree->style()->pixelMetric(QStyle::PM_SmallIconSize) + 4);
    EXPECT_GT(coloured_pixels(picture, account), 20) << "no icon before the account's name";
    KvReportView* list = v->value_list();
    for (int c = 0; c < 8; c++) {
      SCOPED_TRACE(c);
      QRect cell = in_window(list->viewport(), f, list->visualRect(list->model()->index(0, c)));
      EXPECT_GT(dark_pixels(picture, cell), 10);
    }
    EXPECT_TRUE(picture.save(QStringLiteral(KV_BINARY_DIR "/accounts_window.png")));
  }
}

// With tracing on, every trade read for the values and every summary entry
// leave their line.
TEST_F(AccountsTest, TradesAndValueRowsAreTraced) {
  write_account("ALPHA",
                {{"STK", "IBM", "USD", 100, 10, 1}, {"OPT", "IBM", "USD", 2, 3.5, 100, "IBMC50"}});
  CKvChartApp* app = start();
  uint32_t saved = g_trace_mask;
  g_trace_mask = 0x1;
  testing::internal::CaptureStderr();
  CKvAccountsView* v = open_window(app);
  std::string out = testing::internal::GetCapturedStderr();
  g_trace_mask = saved;
  ASSERT_NE(v, nullptr);
  char line[96];
  snprintf(line, sizeof line, "ALPHA[1]: date=%d l=IBMC50 u=IBM\n", seconds_to_date(1767600001));
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_NE(out.find("ALPHA[0]: date="), std::string::npos) << out;
  EXPECT_NE(out.find("MktVal[1] USD OPT 0.00 1000.00 7.00 0.00 0.00 0.00 0.00\n"),
            std::string::npos)
      << out;
}

TEST_F(AccountsTest, EleventhCurrencyIsNotShown) {
  const char* cur[] = {"USD", "EUR", "GBP", "JPY", "CHF", "CAD", "AUD", "HKD", "SEK", "NOK", "DKK"};
  std::vector<fixture_trade> trades;
  for (const char* c : cur) trades.push_back({"STK", c, c, 1, 1, 1});  // one contract each
  write_account("MANY", trades);
  CKvChartApp* app = start();
  CKvAccountsView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->value_list()->GetItemCount(), 10);
  EXPECT_EQ(v->value_list()->GetItemText(9, 0).toStdString(), "NOK");
}

// A stock with a live record is valued at its last price: 10 SAP bought at
// 100, now 110, give 1,100 of stocks and 100 of unrealised profit.
TEST_F(AccountsTest, StockWithLiveRecordIsValuedAtItsLastPrice) {
  write_account("BETA", {{"STK", "SAP", "EUR", 10, 100, 1}});
  CKvChartApp* app = start();
  {
    kv_lock guard(g_chart_lock);
    mqt* r = create_multiquote_struct("SAP");
    ASSERT_TRUE(r);
    r->last = 110;
  }
  CKvAccountsView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->value_list()->GetItemCount(), 1);
  EXPECT_EQ(row(v->value_list(), 0), (std::vector<std::string>{"EUR", "0.00", "1100.00", "0.00",
                                                               "0.00", "0.00", "100.00", "0.00"}));
}

// An account TWS manages shows the broker's positions, the ones the charts
// show, not the sum of its trade file: the file of U1234567 sold 40 INTC at
// 24.41 that the account held before (the broker: flat, 12.00 realised),
// and MSFT the broker holds (40 at 300, now 310) is in no trade at all.  A
// paper account keeps its trades: 10 INTC at 20, now 24.50.
TEST_F(AccountsTest, BrokerAccountShowsTheBrokersPositionsPaperAccountItsTrades) {
  write_account("PAPER", {{"STK", "INTC", "USD", 10, 20, 1}});
  write_account("U1234567", {{"STK", "INTC", "USD", -40, 24.41, 1}});
  CKvChartApp* app = start();
  ASSERT_EQ(tws_managed_accounts("U1234567"), 1);
  auto broker = [](const char* symbol, float last, double quantity, double avg, double realized) {
    kv_lock guard(g_chart_lock);
    mqt* r = create_multiquote_struct(symbol);
    ASSERT_TRUE(r);
    r->last = last;
    mqt_position& p = r->account_positions[0];
    p.quantity = quantity;
    p.avg_price = avg;
    p.realized = realized;
    p.update_count = 1;
  };
  broker("INTC", 24.5f, 0, 0, 12);
  broker("MSFT", 310, 40, 300, 0);
  CKvAccountsView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  using R = std::vector<std::string>;
  struct {
    const char* item;
    R values;
  } cases[] = {
      {"U1234567", {"USD", "12.00", "12400.00", "0.00", "0.00", "0.00", "400.00", "12.00"}},
      {"PAPER", {"USD", "0.00", "245.00", "0.00", "0.00", "0.00", "45.00", "0.00"}},
      {"All Accounts", {"USD", "12.00", "12645.00", "0.00", "0.00", "0.00", "445.00", "12.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    QTreeWidgetItem* item = find_item(v->tree(), c.item);
    ASSERT_NE(item, nullptr);
    v->tree()->setCurrentItem(item);
    ASSERT_EQ(v->value_list()->GetItemCount(), 1);
    EXPECT_EQ(row(v->value_list(), 0), c.values);
  }
  // The broker's fill moves the window at its next refresh, as it moves
  // the chart: 40 INTC bought at 24.60.
  v->tree()->setCurrentItem(find_item(v->tree(), "U1234567"));
  {
    kv_lock guard(g_chart_lock);
    mqt_position& p = find_mqt("INTC")->account_positions[0];
    p.quantity = 40;
    p.avg_price = 24.60;
    EXPECT_EQ(account_position(find_mqt("INTC"), "U1234567"), 40);
  }
  v->Refresh();
  EXPECT_EQ(row(v->value_list(), 0),
            (R{"USD", "12.00", "13380.00", "0.00", "0.00", "0.00", "396.00", "12.00"}));
  tws_accounts_reset();
}

// A live last price of 11 for 100 shares bought at 10: 1,100 of market
// value and 100 of unrealised profit (the value less the cost).
TEST(AccountValue, UnrealisedProfitIsValueLessCost) {
  PositionSummaryTable table;
  position_trade t{};
  strcpy(t.currency, "USD");
  strcpy(t.sec_type, "STK");
  strcpy(t.symbol, "IBM");
  t.multiplier = 1;
  t.quantity = 100;
  t.price = 10;
  mqt rec{};
  rec.last = 11;
  table.AddTrade(&t, &rec);
  std::vector<account_value_row> rows = account_value_rows(table);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(rows[0].v[AV_STOCKS], 1100);
  EXPECT_DOUBLE_EQ(rows[0].v[AV_UNREALISED], 100);
}

// Only fills count, and a position opened after a loss does not hide the
// loss: 100 bought at 10 and sold at 9 realise -100; 100 bought again at 12
// are an open position at its cost, with nothing unrealised yet.
TEST(AccountValue, RealisedProfitStaysWhileANewPositionIsOpen) {
  PositionSummaryTable table;
  position_trade t{};
  strcpy(t.currency, "USD");
  strcpy(t.sec_type, "STK");
  strcpy(t.symbol, "INTC");
  t.multiplier = 1;
  for (auto [q, p] : {std::pair{100, 10.0}, {-100, 9.0}, {100, 12.0}}) {
    t.quantity = q;
    t.price = p;
    table.AddTrade(&t, nullptr);
  }
  std::vector<account_value_row> rows = account_value_rows(table);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(rows[0].v[AV_REALISED], -100);
  EXPECT_DOUBLE_EQ(rows[0].v[AV_CASH], -100);
  EXPECT_DOUBLE_EQ(rows[0].v[AV_STOCKS], 1200);
  EXPECT_DOUBLE_EQ(rows[0].v[AV_UNREALISED], 0);
}

// A future with a live record: 2 bought at 1000.00, now 1002.00, with a
// multiplier of 50, give 200 of unrealised profit.
TEST_F(AccountsTest, FutureWithLiveRecordShowsItsUnrealisedProfit) {
  write_account("GAMMA", {{"FUT", "TEST", "USD", 2, 1000, 50}});
  CKvChartApp* app = start();
  {
    kv_lock guard(g_chart_lock);
    mqt* r = create_multiquote_struct("TEST");
    ASSERT_TRUE(r);
    snprintf(r->sec_type, sizeof r->sec_type, "FUT");
    r->last = 1002;
  }
  CKvAccountsView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->value_list()->GetItemCount(), 1);
  EXPECT_EQ(row(v->value_list(), 0),
            (std::vector<std::string>{"USD", "0.00", "0.00", "0.00", "2004.00", "0.00", "200.00",
                                      "0.00"}));

  // The window follows while it stays open: the price falls to 1001.00,
  // then a fill sells the two at 1001.50 (a new trade of a new symbol's
  // account too) and the values show it at the next refresh.
  {
    kv_lock guard(g_chart_lock);
    find_mqt("TEST")->last = 1001;
  }
  v->Refresh();
  EXPECT_EQ(row(v->value_list(), 0)[6], "100.00");
  execution_rec e{};
  e.f = fixture_trade_rec("TEST", "FUT", -2, 1001.5).f;
  e.f.multiplier = 50;
  e.f.exec_time = 1767600100;
  snprintf(e.f.account, sizeof e.f.account, "GAMMA");
  snprintf(e.f.exec_id, sizeof e.f.exec_id, "E9");
  ASSERT_EQ(record_execution(&e), 1);
  // 150.00 made, less the paper schedule's 1.00 a contract.
  ASSERT_TRUE(kv_wait_until([&] { return row(v->value_list(), 0)[7] == "148.00"; }));
  EXPECT_EQ(row(v->value_list(), 0)[6], "0.00");
}

TEST_F(AccountsTest, TradeAccountsCreatePurgeDeleteAndRefusals) {
  write_account("OLD", {{"STK", "IBM", "USD", 100, 10, 1}});
  CKvChartApp* app = start();
  CKvAccountsView* view = open_window(app);
  ASSERT_NE(view, nullptr);
  CTradeAccountsDlg dlg;
  dlg.EnsureInitialized();
  QComboBox* box = dlg.account_box();
  ASSERT_EQ(box->count(), 2);
  EXPECT_EQ(box->itemText(0).toStdString(), "---New---");
  auto type = [&](const char* text) {
    box->lineEdit()->clear();
    box->setCurrentIndex(-1);
    box->lineEdit()->setText(QString::fromLatin1(text));
    dlg.OnEditchangeAccount();
  };
  auto enabled = [&](int id) { return dlg.button(id)->isEnabled(); };

  type("---New---");
  EXPECT_FALSE(enabled(IDC_ACCOUNT_CREATE) || enabled(IDC_ACCOUNT_DELETE) ||
               enabled(IDC_ACCOUNT_PURGE));

  namespace fs = std::filesystem;
  auto files = [&] {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(root_.path()))
      if (e.path().extension() == ".trades") out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> before = files();
  struct refusal {
    const char* name;
    const char* message;
  } refusals[] = {{"OLD", "Account already exists"},
                  {"old", "Account already exists"},
                  {"../x", "Invalid account name: ../x"},
                  {"a/b", "Invalid account name: a/b"},
                  {"NINECHARS", "Invalid account name: NINECHARS"},
                  {"..", "Invalid account name: .."},
                  {"M\xfc", "Invalid account name: M\xfc"}};  // as the box shows it
  for (const refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    services_.boxes.clear();
    type(r.name);
    dlg.OnCreate();
    ASSERT_EQ(services_.boxes.size(), 1u);
    const std::string& text = services_.boxes[0].text;
    std::string first = text.substr(0, text.find('\n'));
    EXPECT_EQ(first, r.message);
    // A refused name comes with what a name may be.
    if (first != "Account already exists")
      EXPECT_EQ(text.substr(first.size()),
                "\nA name has 1 to 8 characters, without accented letters, \"/\", \"\\\", "
                "\":\" or \"..\".");
    EXPECT_EQ(files(), before);
  }

  services_.boxes.clear();
  type("NEW1");
  EXPECT_TRUE(enabled(IDC_ACCOUNT_CREATE));
  dlg.OnCreate();
  EXPECT_TRUE(services_.boxes.empty());
  std::string path = data_file("ACCOUNTS/NEW1.trades");
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
  EXPECT_EQ(box->count(), 3);
  dlg.show();
  QCoreApplication::processEvents();
  {
    // Create reads black, Delete and Purge greyed.
    QImage picture = dlg.grab().toImage();
    auto text = [&](int id) {
      QPushButton* b = dlg.button(id);
      return dark_pixels(picture, in_window(b, &dlg, b->rect().adjusted(4, 4, -4, -4)));
    };
    EXPECT_GT(text(IDC_ACCOUNT_CREATE), 10);
    EXPECT_EQ(0, text(IDC_ACCOUNT_DELETE));
    EXPECT_EQ(0, text(IDC_ACCOUNT_PURGE));
    EXPECT_TRUE(picture.save(QStringLiteral(KV_BINARY_DIR "/trade_accounts.png")));
  }

  // Purge empties the account that the accounts window shows; every
  // window that listens is told, the accounts window among them.
  static std::vector<std::string> told;
  told.clear();
  accounts_changed_fn other = [](const char* account) { told.emplace_back(account); };
  ASSERT_EQ(add_accounts_changed_listener(other), 1);
  box->setCurrentIndex(box->findText("OLD"));
  dlg.OnCloseupAccount();
  EXPECT_TRUE(enabled(IDC_ACCOUNT_PURGE) && enabled(IDC_ACCOUNT_DELETE));
  dlg.OnPurge();
  EXPECT_EQ(fs::file_size(data_file("ACCOUNTS/OLD.trades")), 0u);
  QTreeWidgetItem* old = find_item(view->tree(), "OLD");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->childCount(), 0);
  EXPECT_EQ(view->value_list()->GetItemCount(), 0);

  box->setCurrentIndex(box->findText("OLD"));
  dlg.OnCloseupAccount();
  dlg.OnDelete();
  EXPECT_FALSE(fs::exists(data_file("ACCOUNTS/OLD.trades")));
  EXPECT_EQ(find_item(view->tree(), "OLD"), nullptr);
  EXPECT_EQ(box->count(), 2);
  EXPECT_EQ(told, (std::vector<std::string>{"OLD", "OLD"}));
  remove_accounts_changed_listener(other);
}

// An account with working paper orders is deleted only when the user
// agrees to cancel them: No keeps the account and every order; Yes cancels
// the account's orders on every symbol (another account's stay), and a
// quote that would have filled them leaves no account file behind.
TEST_F(AccountsTest, DeletingAnAccountWithOpenOrdersCancelsThemFirst) {
  write_account("OLD", {{"STK", "IBM", "USD", 100, 10, 1}});
  write_account("KEEP", {});
  start();
  auto record = [](const char* symbol) {
    kv_lock guard(g_chart_lock);
    mqt* r = create_multiquote_struct(symbol);
    snprintf(r->sec_type, sizeof r->sec_type, "STK");
    r->tick_size = 0.01;
    r->multiplier = 1;
    r->bid = 50.00f;
    r->ask = 51.00f;
    r->last = 50.50f;
    r->bid_size = r->ask_size = 500;
    return r;
  };
  auto buy_at_40 = [](mqt* r, const char* account) {
    kv_lock guard(g_chart_lock);
    order_rec* o = create_order(r);
    o->relay.type =
        order_type_word(ORDER_BUY, ORDER_GTC, ORDER_LMT) | ORDER_SIMULATED | ORDER_TRANSMIT;
    o->relay.quantity = 100;
    o->relay.limit = 40;
    snprintf(o->relay.account, sizeof o->relay.account, "%s", account);
    snprintf(o->symbol, sizeof o->symbol, "%s", r->symbol);
    place_order(o);
    return o->serial;
  };
  mqt* ibm = record("IBM");
  mqt* msft = record("MSFT");
  uint32_t old_ibm = buy_at_40(ibm, "OLD"), old_msft = buy_at_40(msft, "OLD");
  uint32_t kept = buy_at_40(ibm, "KEEP");
  auto status = [](uint32_t serial) {
    kv_lock guard(g_chart_lock);
    order_rec* o = find_order_by_serial(serial);
    return o ? (int)o->status : 0;
  };
  ASSERT_EQ(status(old_ibm), ORDER_SUBMITTED);

  CTradeAccountsDlg dlg;
  dlg.EnsureInitialized();
  auto remove_old = [&](int answer) {
    QComboBox* box = dlg.account_box();
    box->setCurrentIndex(box->findText(QStringLiteral("OLD")));
    dlg.OnCloseupAccount();
    services_.boxes.clear();
    services_.box_answers.push_back(answer);
    dlg.OnDelete();
    ASSERT_EQ(services_.boxes.size(), 1u);
    EXPECT_EQ(services_.boxes[0].text,
              "Account OLD has 2 open orders.\nCancel them and delete the account?");
    EXPECT_EQ(services_.boxes[0].caption, "Delete Account");
    EXPECT_TRUE(services_.boxes[0].chart_lock_free);
  };
  std::string file = data_file("ACCOUNTS/OLD.trades");
  remove_old(IDNO);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(status(old_ibm), ORDER_SUBMITTED);
  EXPECT_EQ(status(old_msft), ORDER_SUBMITTED);

  remove_old(IDYES);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(status(old_ibm), ORDER_CANCELLED);
  EXPECT_EQ(status(old_msft), ORDER_CANCELLED);
  EXPECT_EQ(status(kept), ORDER_SUBMITTED);
  {
    kv_lock guard(g_chart_lock);
    for (mqt* r : {ibm, msft}) {
      r->ask = r->last = 39.0f;
      update_orders_on_quote(r);
    }
  }
  close_all_accounts();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(status(kept), ORDER_FILLED);
}

TEST(AccountsListeners, EachAddedOnceAllToldInOrderUntilRemoved) {
  static std::string calls;
  accounts_changed_fn a = [](const char* n) { calls += std::string("a:") + n + ";"; };
  accounts_changed_fn b = [](const char* n) { calls += std::string("b:") + n + ";"; };
  calls.clear();
  ASSERT_EQ(add_accounts_changed_listener(a), 1);
  ASSERT_EQ(add_accounts_changed_listener(b), 1);
  ASSERT_EQ(add_accounts_changed_listener(a), 1);  // still once
  notify_accounts_changed("X");
  EXPECT_EQ(calls, "a:X;b:X;");
  remove_accounts_changed_listener(a);
  calls.clear();
  notify_accounts_changed("Y");
  EXPECT_EQ(calls, "b:Y;");
  remove_accounts_changed_listener(b);
  calls.clear();
  notify_accounts_changed("Z");
  EXPECT_EQ(calls, "");
  EXPECT_EQ(add_accounts_changed_listener(nullptr), 0);
}

// The bar outside and in advisor mode; its list filled from what a fake
// TWS on loopback sends the application's broker link.
TEST_F(AccountsTest, AdvisorBarHiddenOutsideAdvisorModeListFromTwsNoneClearsTarget) {
  write_quote_config(QR_CAP_BROKER_SOCKET);
  CKvChartApp* app = start();
  CKvMainFrame* frame = app->MainFrame();
  ASSERT_NE(frame, nullptr);
  auto* bar = frame->findChild<QToolBar*>(QStringLiteral("Advisor"));
  if (!bar)
    for (QToolBar* b : frame->findChildren<QToolBar*>())
      if (b->windowTitle() == QLatin1String("Advisor")) bar = b;
  ASSERT_NE(bar, nullptr);
  auto* combo = bar->findChild<QComboBox*>(QStringLiteral("advisor_account"));
  ASSERT_NE(combo, nullptr);
  frame->show();
  g_settings.Flags1 &= ~PREF1_ADVISOR;
  frame->ShowControlBar(ID_ADVISOR_BAR, true);
  QCoreApplication::processEvents();
  EXPECT_FALSE(bar->isVisible());
  // The View menu's entry of the bar: off outside advisor mode, checked
  // while the bar shows in it.
  auto entry = [frame] {
    KvCmdUI ui;
    ui.id = ID_ADVISOR_BAR;
    frame->UpdateCmdUI(ui);
    return ui;
  };
  EXPECT_FALSE(entry().enabled);
  EXPECT_EQ(entry().check, 0);
  ASSERT_EQ(combo->count(), 1);
  EXPECT_EQ(combo->itemText(0).toStdString(), "---none---");
  // The list keeps its own 8-point face whatever the desktop's font.
  QFont want = KvFont::StockVariable().qfont();
  EXPECT_EQ(combo->font().family(), want.family());
  EXPECT_EQ(combo->font().pixelSize(), want.pixelSize());
  // Its tip is the bar's first button's.
  EXPECT_EQ(combo->toolTip(), QStringLiteral("Advisor Acct"));

  // An advisor connects: TWS answers the link's requests with the managed
  // accounts, the groups, the allocation profiles and the aliases.
  g_settings.Flags1 |= PREF1_ADVISOR;
  app_tws_link tws;
  ASSERT_TRUE(tws.connect());
  tws.send({"15", "1", "DU1,DU2,DU3"});
  tws.send({"16", "1", "1",
            "<ListOfGroups><Group><name>Growth</name><ListOfAccts>"
            "<String>DU1</String><String>DU3</String></ListOfAccts>"
            "<defaultMethod>NetLiq</defaultMethod></Group></ListOfGroups>"});
  tws.send({"16", "1", "2",
            "<ListOfAllocationProfiles><AllocationProfile><name>Half</name>"
            "<type>1</type><ListOfAllocations><Allocation><acct>DU2</acct>"
            "<amount>50</amount></Allocation></ListOfAllocations>"
            "</AllocationProfile></ListOfAllocationProfiles>"});
  tws.send({"16", "1", "3",
            "<ListOfAccountAliases><AccountAlias><account>DU2</account>"
            "<alias>Pension</alias></AccountAlias></ListOfAccountAliases>"});
  ASSERT_TRUE(kv_wait_until([] {
    int n = 0;
    for (const char* const* p = build_advisor_list(); *p; p++) n++;
    kv_lock guard(g_chart_lock);
    const char* alias = tws_account_alias(1);
    return n == 5 && alias && strcmp(alias, "Pension") == 0;
  }));
  EXPECT_TRUE(entry().enabled);
  EXPECT_EQ(entry().check, 0);
  frame->ShowControlBar(ID_ADVISOR_BAR, true);
  QCoreApplication::processEvents();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(entry().check, 1);
  combo->showPopup();
  std::vector<std::string> items;
  for (int i = 0; i < combo->count(); i++) items.push_back(combo->itemText(i).toStdString());
  EXPECT_EQ(items,
            (std::vector<std::string>{"---none---", "DU1", "Pension", "DU3", "Half", "Growth"}));
  // The picture: the bar with its list dropped down (on a real display the
  // list is a window of its own, taken from the screen).
  kv_pump_events(50);
  QImage shot = advisor_picture(bar, combo).toImage();
  EXPECT_GT(dark_pixels(shot, shot.rect()), 20);  // "---none---" shows in the box
  EXPECT_TRUE(shot.save(QStringLiteral(KV_BINARY_DIR "/advisor_bar.png")));
  combo->setCurrentIndex(combo->findText("Growth"));
  combo->hidePopup();
  EXPECT_EQ(g_advisor_mode, ADVISOR_GROUP);
  EXPECT_EQ(g_advisor_mask, 5u);
  combo->showPopup();
  combo->setCurrentIndex(0);
  combo->hidePopup();
  EXPECT_NE(g_advisor_mode, ADVISOR_GROUP);
  // Advisor mode switched off (Preferences' Misc page): the bar goes at
  // the next update of the menu entry.
  g_settings.Flags1 &= ~PREF1_ADVISOR;
  EXPECT_FALSE(entry().enabled);
  EXPECT_FALSE(bar->isVisible());
  EXPECT_EQ(g_advisor_mask, 1u);
  g_settings.Flags1 &= ~PREF1_ADVISOR;
}

}  // namespace
