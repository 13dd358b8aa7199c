// The orders window in a started application on Qt's offscreen platform:
// opened by its command, orders entered through the form and placed by the
// real order bookkeeping in paper accounts, paper fills booked into the
// account file, and the Orders, Executions and Summary tabs read back.
#include "windows/ordersview.h"

#include "platform/clock.h"
#include "platform/locks.h"
#include "platform/services.h"
#include "platform/sync.h"
#include "platform/testing/wait.h"
#include "settings/settings.h"
#include "data/chartthreads.h"
#include "data/lefield.h"
#include "data/mqt_record.h"
#include "quotes/mqt.h"
#include "quotes/mqtthread.h"
#include "quotes/qrclient.h"
#include "quotes/tests/fake_relay.h"
#include "broker/executions.h"
#include "broker/orders.h"
#include "appstate/pagefile.h"
#include "qtplatform/controls.h"
#include "qtplatform/docview.h"
#include "qtplatform/frames.h"
#include "qtplatform/reportview.h"
#include "qtplatform/wnd.h"
#include "res/commands.h"
#include "winbase/windowdoc.h"
#include "chartwin/chartdoc.h"
#include "windows/tests/tws_link.h"
#include "windows/tradeaccts.h"
#include "shell/app.h"
#include "shell/mainfrm.h"
#include "shell/testing/shell_fixture.h"
#include "shell/testing/window_helpers.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct fixture_trade {
  const char* symbol;
  int quantity;
  double price;
  int32_t commission;
  int64_t exec_time;
  const char* sec_type = "STK";
};

std::string trade_bytes(const std::vector<fixture_trade>& trades) {
  std::vector<trade_rec> recs;
  for (const fixture_trade& t : trades) {
    trade_rec r = fixture_trade_rec(t.symbol, t.sec_type, t.quantity, t.price);
    r.commission = t.commission;
    r.f.exec_time = (int32_t)t.exec_time;
    r.f.flags = EXEC_LOCAL | (2 << EXEC_DECIMALS_SHIFT);
    snprintf(r.f.exec_id, sizeof r.f.exec_id, "X%zu", recs.size() + 1);
    recs.push_back(r);
  }
  return trades_file(recs);
}

const int64_t kNow = 1767787200;  // 2026-01-07 12:00:00, local = UTC here

class OrdersWindowTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    write_quote_config(0);
    kv_clock_set_local_offset(0);
    kv_clock_set_utc_ms(kNow * 1000);
  }
  void TearDown() override {
    close_all_accounts();
    stop_chart_threads();
    kv_clock_reset();
    ShellTest::TearDown();
  }
  void write_account(const char* name, const std::vector<fixture_trade>& trades) {
    write_data((std::string("ACCOUNTS/") + name + ".trades").c_str(), trade_bytes(trades));
  }
  // A live record with a quote: bid 50.00 x 500, ask 51.00 x 500, last 50.50.
  static mqt* quote(const char* symbol, const char* sec_type = "STK", double tick = 0.01) {
    kv_lock guard(g_chart_lock);
    mqt* r = create_multiquote_struct(symbol);
    if (!r) return nullptr;
    snprintf(r->sec_type, sizeof r->sec_type, "%s", sec_type);
    r->contract_root[0] = 0;
    r->broker_local_symbol[0] = 0;
    r->tick_size = tick;
    r->multiplier = 1;
    r->bid = 50.00f;
    r->ask = 51.00f;
    r->last = 50.50f;
    r->bid_size = r->ask_size = 500;
    r->last_size = 100;
    r->quote_epoch = (int32_t)kNow;
    return r;
  }
  // The window as a user opens it: Trading/Paper Trading or Real Trading.
  CKvOrdersView* open_window(CKvChartApp* app, int kind = KIND_PAPER_ORDERS) {
    EXPECT_TRUE(app->OnCmdMsg(kind == KIND_PAPER_ORDERS ? ID_PAPER_TRADING : ID_REAL_TRADING));
    kv_flush_posted();
    QCoreApplication::processEvents();
    std::vector<CKvWindowDoc*> docs = kv_window_docs(kind);
    if (docs.size() != 1) return nullptr;
    return dynamic_cast<CKvOrdersView*>(docs[0]->GetFirstView());
  }
  static void choose_type(CKvOrdersView* v, const char* text) {
    KvComboBox* box = v->type_box();
    box->SetCurSel(box->FindStringExact(-1, QString::fromLatin1(text)));
    v->OnOrderTypeChange();
  }
  static void type_into(CKvOrdersView* v, int id, const char* text) {
    v->Item<QLineEdit>(id)->setText(QString::fromLatin1(text));
  }
  static void choose_account(CKvOrdersView* v, const char* name) {
    KvComboBox* box = v->account_box();
    box->SetCurSel(box->FindStringExact(-1, QString::fromLatin1(name)));
    v->OnAccountChange();
  }
  static std::string cell(CKvOrdersView* v, int row, int id) {
    int c = v->list()->ColumnIndex(id);
    return c < 0 ? "" : v->list()->GetItemText(row, c).toStdString();
  }
  static bool enabled(CKvOrdersView* v, int id) { return v->GetDlgItem(id)->isEnabled(); }
  static void pump() {
    kv_flush_posted();
    QCoreApplication::processEvents();
  }
  static std::vector<order_rec> orders_of(mqt* r) {
    kv_lock guard(g_chart_lock);
    std::vector<order_rec> out;
    for (order_rec* o = r->orders; o; o = o->next) out.push_back(*o);
    return out;
  }
  // A started application with the Paper Trading form on IBM (quoted as
  // quote() gives it, the record in ibm_), trading in the first of the
  // accounts, each written without trades.
  CKvOrdersView* paper_form_on_ibm(std::initializer_list<const char*> accounts = {"PAPER1"}) {
    for (const char* a : accounts) write_account(a, {});
    app_ = start();
    ibm_ = quote("IBM");
    CKvOrdersView* v = app_ && ibm_ ? open_window(app_) : nullptr;
    return v && v->DropSymbol(QStringLiteral("IBM")) ? v : nullptr;
  }
  // A LMT buy of 100 at the limit, placed from the form.
  static void buy_limit(CKvOrdersView* v, const char* limit) {
    choose_type(v, "LMT");
    type_into(v, IDC_ORD_LIMIT, limit);
    type_into(v, IDC_ORD_QTY, "100");
    v->OnCmdMsg(IDC_ORD_BUY);
    pump();
  }
  std::vector<std::string> exec_ids_in_file(const char* account) {
    std::string bytes =
        read_all(data_file((std::string("ACCOUNTS/") + account + ".trades").c_str()));
    std::vector<std::string> out;
    for (size_t i = 0; i + TRADE_SIZE <= bytes.size(); i += TRADE_SIZE) {
      trade_rec t;
      decode_trade(reinterpret_cast<const uint8_t*>(bytes.data()) + i, &t);
      out.emplace_back(t.f.exec_id);
    }
    return out;
  }
  CKvChartApp* app_ = nullptr;
  mqt* ibm_ = nullptr;
};

// A trading window opened while another window is maximised opens
// maximised too (as the work area does), and its form fills it rather than
// a corner with the window behind showing around it.
TEST_F(OrdersWindowTest, OpenedOverAMaximisedWindowTheFormFillsIt) {
  CKvChartApp* app = start();
  ASSERT_TRUE(app);
  app->MainFrame()->resize(1400, 1000);
  app->MainFrame()->show();
  CKvOrdersView* real = open_window(app, KIND_REAL_ORDERS);
  ASSERT_TRUE(real);
  real->GetParentFrame()->showMaximized();
  pump();
  CKvOrdersView* paper = open_window(app, KIND_PAPER_ORDERS);
  ASSERT_TRUE(paper);
  pump();
  KvChildFrame* f = paper->GetParentFrame();
  QSize area = app->MainFrame()->mdi()->viewport()->size();
  // The work area is larger than the form asks for.
  ASSERT_GT(area.width(), paper->sizeHint().width() + 50);
  ASSERT_GT(area.height(), paper->sizeHint().height() + 50) << area.height();
  EXPECT_TRUE(f->isMaximized());
  EXPECT_EQ(f->size(), area);
  EXPECT_GT(paper->width(), area.width() - 20);
  EXPECT_GT(paper->height(), area.height() - 60);
}

// Composite orders: the main LMT of the form's action, then the children
// with their prices worked from the limit, aux and aux2.
TEST_F(OrdersWindowTest, CompositeOrdersPlaceTheirGroups) {
  struct child {
    const char* action;
    const char* type;
    double limit, aux;
  };
  struct composite_case {
    const char* type;
    bool buy;
    const char *limit, *aux, *aux2;
    std::vector<child> orders;
  };
  const composite_case cases[] = {
      {".BRCKET",
       true,
       "50.00",
       "1.00",
       "0.50",
       {{"BUY", "LMT", 50.00, 0}, {"SELL", "LMT", 51.00, 0}, {"SELL", "STP", 0, 49.50}}},
      {".TARGET",
       false,
       "20.00",
       "0.25",
       "",
       {{"SELL", "LMT", 20.00, 0}, {"BUY", "LMT", 19.75, 0}}},
      {".LMT+ST", true, "50.00", "0.40", "", {{"BUY", "LMT", 50.00, 0}, {"SELL", "STP", 0, 49.60}}},
      {".BOUNC2",
       true,
       "50.00",
       "0.30",
       "",
       {{"BUY", "LMT", 50.00, 0}, {"SELL", "LMT", 50.30, 0}, {"BUY", "LMT", 50.00, 0.30}}},
  };
  write_account("PAPER1", {});
  CKvChartApp* app = start();
  CKvOrdersView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(g_paper_orders_view, v);
  int n = 0;
  for (const composite_case& c : cases) {
    SCOPED_TRACE(c.type);
    std::string sym = "CMP" + std::to_string(n++);
    mqt* r = quote(sym.c_str());
    ASSERT_TRUE(r);
    ASSERT_TRUE(v->DropSymbol(QString::fromStdString(sym)));
    choose_type(v, c.type);
    type_into(v, IDC_ORD_LIMIT, c.limit);
    type_into(v, IDC_ORD_AUX, c.aux);
    if (c.aux2[0]) type_into(v, IDC_ORD_AUX2, c.aux2);
    type_into(v, IDC_ORD_QTY, "100");
    v->OnCmdMsg(c.buy ? IDC_ORD_BUY : IDC_ORD_SELL);
    pump();
    std::vector<order_rec> placed = orders_of(r);
    ASSERT_EQ(placed.size(), c.orders.size());
    for (size_t i = 0; i < placed.size(); i++) {
      const order_rec& o = placed[i];
      EXPECT_STREQ(order_action_name(order_action(&o)), c.orders[i].action) << i;
      EXPECT_STREQ(order_type_name(order_type(&o)), c.orders[i].type) << i;
      EXPECT_NEAR(o.relay.limit, c.orders[i].limit, 1e-9) << i;
      EXPECT_NEAR(o.relay.aux, c.orders[i].aux, 1e-9) << i;
      EXPECT_TRUE(o.relay.type & ORDER_SIMULATED);
      EXPECT_STREQ(o.relay.account, "PAPER1");
      if (i > 0) {
        EXPECT_NE(o.relay.parent_id, 0) << i;
      }
    }
    // The group went out with its last order.
    EXPECT_TRUE(placed.back().relay.type & ORDER_TRANSMIT);
    if (std::string(c.type) == ".BRCKET") {
      char id[16];
      snprintf(id, sizeof id, "%d", placed[0].relay.order_id);
      EXPECT_STREQ(placed[1].relay.oca, id);
      EXPECT_STREQ(placed[2].relay.oca, id);
      // The Orders tab lists them as the trader reads them.
      std::vector<uint32_t> rows = v->OrderRows();
      ASSERT_GE(rows.size(), 3u);
      int first = (int)rows.size() - 3;
      EXPECT_EQ(cell(v, first, 39), "BUY");
      EXPECT_EQ(cell(v, first, 59), "LMT");
      EXPECT_EQ(cell(v, first, 57), "50.00");
      EXPECT_EQ(cell(v, first + 1, 39), "SELL");
      EXPECT_EQ(cell(v, first + 1, 57), "51.00");
      EXPECT_EQ(cell(v, first + 2, 59), "STP");
      EXPECT_EQ(cell(v, first + 2, 57), "MARKET");
      EXPECT_EQ(cell(v, first + 2, 58), "49.50");
      EXPECT_EQ(cell(v, first + 2, 45), "PreSubmitted");
    }
  }
}

// Every refusal is a message and leaves the form as typed; an order that
// is refused is never placed.
TEST_F(OrdersWindowTest, RefusedFormsPlaceNothingAndKeepTheText) {
  CKvOrdersView* v = paper_form_on_ibm();
  ASSERT_NE(v, nullptr);
  mqt* r = ibm_;
  struct refusal {
    const char* type;
    const char *qty, *limit, *aux;
    const char* message;
  };
  const refusal cases[] = {
      {"LMT", "100", "0", nullptr, "Limit Price missing or incorrect"},
      {"LMT", "0", "50.00", nullptr, "Quantity missing or incorrect"},
      {"LMT", "abc", "50.00", nullptr, "Quantity missing or incorrect"},
      {"STP", "100", nullptr, "0", "Aux Price missing or incorrect"},
      {"STPLMT", "100", "50.00", "nan", "Aux Price missing or incorrect"},
      // Every type that carries a limit, the composites' main order too.
      {"LIT", "100", "0", "50.00", "Limit Price missing or incorrect"},
      {".TARGET", "100", "", "0.25", "Limit Price missing or incorrect"},
      {".BOUNCE", "100", "0", "0.25", "Limit Price missing or incorrect"},
      {".BRCKET", "100", "", "0.25", "Limit Price missing or incorrect"},
  };
  for (const refusal& c : cases) {
    SCOPED_TRACE(c.message);
    choose_type(v, c.type);
    type_into(v, IDC_ORD_QTY, c.qty);
    if (c.limit) type_into(v, IDC_ORD_LIMIT, c.limit);
    if (c.aux) type_into(v, IDC_ORD_AUX, c.aux);
    services_.boxes.clear();
    v->OnCmdMsg(IDC_ORD_BUY);
    ASSERT_EQ(services_.boxes.size(), 1u);
    EXPECT_EQ(services_.boxes[0].text, c.message);
    EXPECT_TRUE(orders_of(r).empty());
    EXPECT_EQ(v->GetDlgItemText(IDC_ORD_QTY).toStdString(), c.qty);
  }
  // An MKT order needs only the quantity; typing a limit into it is
  // refused at once and the placeholder comes back.
  choose_type(v, "MKT");
  services_.boxes.clear();
  type_into(v, IDC_ORD_LIMIT, "50");
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_EQ(services_.boxes[0].text, "Limit Price not used for MKT order");
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_LIMIT).toStdString(), "");
  EXPECT_FALSE(enabled(v, IDC_ORD_LIMIT));
  type_into(v, IDC_ORD_QTY, "100");
  v->OnCmdMsg(IDC_ORD_BUY);
  pump();
  EXPECT_EQ(orders_of(r).size(), 1u);
}

// The order type and the account changed on their closed lists, with the
// arrow keys or the wheel as a trader does, are the ones the form applies
// and the order takes: the form shows no limit for a MKT type, and the
// order is a MKT order in the account shown.
TEST_F(OrdersWindowTest, TypeAndAccountChosenOnTheClosedListsAreTheOrdersOwn) {
  CKvOrdersView* v = paper_form_on_ibm({"PAPER1", "PAPER2"});
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->type_box()->currentText().toStdString(), "LMT");
  ASSERT_EQ(v->account_box()->currentText().toStdString(), "PAPER1");
  // The account first: a new account starts the form over.
  QPointF at(2, 2);
  QWheelEvent wheel(at, v->account_box()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(v->account_box(), &wheel);
  pump();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QCoreApplication::sendEvent(v->type_box(), &down);
  pump();
  ASSERT_EQ(v->type_box()->currentText().toStdString(), "MKT");
  ASSERT_EQ(v->account_box()->currentText().toStdString(), "PAPER2");
  EXPECT_FALSE(enabled(v, IDC_ORD_LIMIT));
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_LIMIT).toStdString(), "");
  type_into(v, IDC_ORD_QTY, "100");
  v->OnCmdMsg(IDC_ORD_BUY);
  pump();
  std::vector<order_rec> placed = orders_of(ibm_);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_STREQ(order_type_name(order_type(&placed[0])), "MKT");
  EXPECT_EQ(placed[0].relay.limit, 0);
  EXPECT_STREQ(placed[0].relay.account, "PAPER2");
}

// The window keeps the account it trades in: its settings (what the page
// saves at exit) bring it back when the window is reopened, unless the
// account is gone.
TEST_F(OrdersWindowTest, TheAccountChosenComesBackWithTheReopenedWindow) {
  write_account("PAPER1", {});
  write_account("PAPER2", {});
  CKvChartApp* app = start();
  CKvOrdersView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->account_box()->currentText().toStdString(), "PAPER1");
  choose_account(v, "PAPER2");
  auto reopen = [&](CKvOrdersView* w) -> CKvOrdersView* {
    auto* doc = dynamic_cast<CKvWindowDoc*>(w->GetDocument());
    if (!doc) return nullptr;
    WindowDescriptor* d = new_descriptor();
    doc->FillWindowDescriptor(d);
    w->GetParentFrame()->close();
    pump();
    auto* back = dynamic_cast<CKvWindowDoc*>(app->OpenDescriptorWindow(d, 1, nullptr));
    free_descriptor(d);
    pump();
    return back ? dynamic_cast<CKvOrdersView*>(back->GetFirstView()) : nullptr;
  };
  v = reopen(v);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->account_box()->currentText().toStdString(), "PAPER2");
  EXPECT_EQ(v->account().toStdString(), "PAPER2");

  // Its trade file deleted, PAPER2 gives way to the first account listed.
  close_all_accounts();
  ASSERT_TRUE(std::filesystem::remove(data_file("ACCOUNTS/PAPER2.trades")));
  v = reopen(v);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->account_box()->currentText().toStdString(), "PAPER1");
}

// The window's command resets the form to LMT whatever type it held: the
// limit can be typed (at the last price when the form held none) and the
// stop prices are not used, so BUY places an LMT order at once.
TEST_F(OrdersWindowTest, ResetToLmtTheFormTakesALimit) {
  write_account("PAPER1", {});
  CKvChartApp* app = start();
  mqt* r = quote("IBM");
  CKvOrdersView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->DropSymbol(QStringLiteral("IBM")));
  struct {
    const char* before;
    const char* limit;  // what the reset form shows
  } cases[] = {{"MKT", "50.50"}, {"STP", "50.50"}, {"TRAIL", "50.50"}, {"STPLMT", "49.75"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    choose_type(v, c.before);
    if (std::string(c.before) == "STPLMT") type_into(v, IDC_ORD_LIMIT, c.limit);
    ASSERT_EQ(open_window(app), v);
    EXPECT_EQ(v->type_box()->currentText().toStdString(), "LMT");
    EXPECT_TRUE(enabled(v, IDC_ORD_LIMIT));
    EXPECT_EQ(v->GetDlgItemText(IDC_ORD_LIMIT).toStdString(), c.limit);
    EXPECT_FALSE(enabled(v, IDC_ORD_AUX));
    type_into(v, IDC_ORD_QTY, "100");
    services_.boxes.clear();
    size_t before = orders_of(r).size();
    v->OnCmdMsg(IDC_ORD_BUY);
    pump();
    EXPECT_TRUE(services_.boxes.empty());
    std::vector<order_rec> o = orders_of(r);
    ASSERT_EQ(o.size(), before + 1);
    const order_rec& placed = o.back();
    EXPECT_EQ(order_type(&placed), ORDER_LMT);
    EXPECT_NEAR(placed.relay.limit, atof(c.limit), 1e-9);
    EXPECT_EQ(placed.relay.aux, 0);
  }
}

// A short position of 300 (two paper sales): CLOSE POSITION offers only a
// 300 MKT buy, REVERSE POSITION 600; the stock's quantity spin steps 100
// and never goes below 0, a future's steps 1; a price spin leaves the
// placeholder alone.
TEST_F(OrdersWindowTest, CloseReverseAndSpins) {
  write_account("PAPER1", {{"IBM", -100, 50, 1000, kNow - 60}, {"IBM", -200, 50, 2000, kNow - 30}});
  CKvChartApp* app = start();
  quote("IBM");
  quote("ESZ6", "FUT", 0.25);
  CKvOrdersView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->DropSymbol(QStringLiteral("IBM")));
  EXPECT_EQ(v->NetPosition(), -300);
  EXPECT_TRUE(v->positionText().endsWith(QStringLiteral("-300")));
  EXPECT_TRUE(enabled(v, IDC_ORD_CLOSE));
  v->OnCmdMsg(IDC_ORD_CLOSE);
  EXPECT_TRUE(enabled(v, IDC_ORD_BUY));
  EXPECT_FALSE(enabled(v, IDC_ORD_SELL));
  EXPECT_FALSE(enabled(v, IDC_ORD_CLOSE));
  EXPECT_FALSE(enabled(v, IDC_ORD_REVERSE));
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_QTY).toStdString(), "300");
  EXPECT_EQ(v->type_box()->currentText().toStdString(), "MKT");
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_LIMIT).toStdString(), "");
  EXPECT_FALSE(enabled(v, IDC_ORD_LIMIT));
  v->OnCmdMsg(IDC_ORD_INIT);
  v->OnCmdMsg(IDC_ORD_REVERSE);
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_QTY).toStdString(), "600");

  type_into(v, IDC_ORD_QTY, "100");
  v->OnSpin(IDC_ORD_QTY_SPIN, -1);
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_QTY).toStdString(), "200");
  for (int i = 0; i < 3; i++) v->OnSpin(IDC_ORD_QTY_SPIN, +1);
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_QTY).toStdString(), "0");
  v->OnSpin(IDC_ORD_LIMIT_SPIN, -1);
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_LIMIT).toStdString(), "");

  ASSERT_TRUE(v->DropSymbol(QStringLiteral("ESZ6")));
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_QTY).toStdString(), "1");
  v->OnSpin(IDC_ORD_QTY_SPIN, -1);
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_QTY).toStdString(), "2");
  type_into(v, IDC_ORD_LIMIT, "4000.00");
  v->OnSpin(IDC_ORD_LIMIT_SPIN, -1);
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_LIMIT).toStdString(), "4000.25");
}

// Trade Accounts drops the trades of the account the form shows: Purge
// leaves the account shown with no position (CLOSE and REVERSE off, the
// Executions tab empty); Delete takes it off the list and the form moves
// to the next account, where a new order goes, without the deleted
// account's file being written again.
TEST_F(OrdersWindowTest, PurgedOrDeletedAccountIsReadAgainByTheForm) {
  write_account("PAPER1", {{"IBM", -100, 50, 1000, kNow - 60}, {"IBM", -200, 50, 2000, kNow - 30}});
  write_account("PAPER2", {});
  CKvChartApp* app = start();
  mqt* r = quote("IBM");
  CKvOrdersView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->DropSymbol(QStringLiteral("IBM")));
  v->tabs()->setCurrentIndex(ORD_TAB_EXECUTIONS);
  ASSERT_EQ(v->NetPosition(), -300);
  ASSERT_EQ(v->list()->GetItemCount(), 2);
  ASSERT_TRUE(enabled(v, IDC_ORD_REVERSE));
  auto drop = [](bool purge) {
    CTradeAccountsDlg dlg;
    dlg.EnsureInitialized();
    dlg.account_box()->setCurrentIndex(dlg.account_box()->findText(QStringLiteral("PAPER1")));
    dlg.OnCloseupAccount();
    if (purge)
      dlg.OnPurge();
    else
      dlg.OnDelete();
    pump();
  };
  std::string paper1 = data_file("ACCOUNTS/PAPER1.trades");
  auto sell_100 = [&](size_t orders) {
    choose_type(v, "MKT");
    type_into(v, IDC_ORD_QTY, "100");
    v->OnCmdMsg(IDC_ORD_SELL);
    return kv_pump_until([&] { return orders_of(r).size() == orders && v->NetPosition() == -100; });
  };

  drop(true);
  EXPECT_EQ(v->account_box()->currentText().toStdString(), "PAPER1");
  EXPECT_EQ(v->account_box()->GetCount(), 2);
  EXPECT_EQ(v->NetPosition(), 0);
  EXPECT_TRUE(v->positionText().endsWith(QStringLiteral(" 0"))) << v->positionText().toStdString();
  EXPECT_FALSE(enabled(v, IDC_ORD_CLOSE));
  EXPECT_FALSE(enabled(v, IDC_ORD_REVERSE));
  EXPECT_EQ(v->list()->GetItemCount(), 0);
  ASSERT_TRUE(sell_100(1));
  EXPECT_STREQ(orders_of(r)[0].relay.account, "PAPER1");
  EXPECT_TRUE(enabled(v, IDC_ORD_REVERSE));

  drop(false);
  EXPECT_FALSE(std::filesystem::exists(paper1));
  EXPECT_EQ(v->account_box()->currentText().toStdString(), "PAPER2");
  EXPECT_EQ(v->account_box()->GetCount(), 1);
  EXPECT_EQ(v->NetPosition(), 0);
  EXPECT_FALSE(enabled(v, IDC_ORD_CLOSE));
  EXPECT_FALSE(enabled(v, IDC_ORD_REVERSE));
  ASSERT_TRUE(sell_100(2));
  EXPECT_STREQ(orders_of(r)[1].relay.account, "PAPER2");
  EXPECT_FALSE(std::filesystem::exists(paper1));
}

// Paper fills come back through the real bookkeeping: the execution is in
// the account file and on top of the Executions tab, the position and the
// Summary follow.  The account "REAL" gives its orders no account.
TEST_F(OrdersWindowTest, PaperFillsReachTheAccountAndTheTabs) {
  write_account("PAPER1", {{"IBM", 100, 50, 1000, kNow - 3600}});
  write_account("REAL", {});
  CKvChartApp* app = start();
  mqt* r = quote("IBM");
  CKvOrdersView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  // The frame opens at the size of its form.
  KvChildFrame* frame = v->GetParentFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->size(), frame->sizeHint());
  choose_account(v, "PAPER1");
  ASSERT_TRUE(v->DropSymbol(QStringLiteral("IBM")));
  EXPECT_EQ(v->NetPosition(), 100);
  // Title: the kind, the position text and the document's own title text.
  auto* doc = dynamic_cast<CKvChartDoc*>(v->GetDocument());
  ASSERT_NE(doc, nullptr);
  QString title = doc->GetTitle();
  EXPECT_TRUE(title.startsWith(QStringLiteral("Paper Trading - IBM STK"))) << title.toStdString();
  EXPECT_TRUE(title.endsWith(QString::fromLatin1(doc->GetTitleText()).simplified()))
      << title.toStdString();
  EXPECT_EQ(frame->windowTitle(), title);
  v->tabs()->setCurrentIndex(ORD_TAB_EXECUTIONS);
  ASSERT_EQ(v->list()->GetItemCount(), 1);

  choose_type(v, "MKT");
  type_into(v, IDC_ORD_QTY, "200");
  v->OnCmdMsg(IDC_ORD_BUY);
  ASSERT_TRUE(kv_pump_until([&] { return v->list()->GetItemCount() == 2; }));
  EXPECT_EQ(cell(v, 0, 48), "BOT");
  EXPECT_EQ(cell(v, 0, 40), "200");
  EXPECT_EQ(cell(v, 0, 5), "51.00");
  EXPECT_EQ(cell(v, 1, 5), "50.00");
  EXPECT_EQ(exec_ids_in_file("PAPER1").size(), 2u);
  EXPECT_EQ(v->NetPosition(), 300);

  v->tabs()->setCurrentIndex(ORD_TAB_SUMMARY);
  ASSERT_EQ(v->list()->GetItemCount(), 1);
  EXPECT_EQ(cell(v, 0, 60), "IBM");
  EXPECT_EQ(cell(v, 0, 53), "300");

  v->tabs()->setCurrentIndex(ORD_TAB_ORDERS);
  ASSERT_EQ(v->OrderRows().size(), 1u);
  EXPECT_EQ(cell(v, 0, 45), "200");  // a filled order shows its filled quantity

  choose_account(v, "REAL");
  v->DropSymbol(QStringLiteral("IBM"));
  choose_type(v, "LMT");
  type_into(v, IDC_ORD_LIMIT, "40.00");
  type_into(v, IDC_ORD_QTY, "100");
  v->OnCmdMsg(IDC_ORD_BUY);
  pump();
  std::vector<order_rec> all = orders_of(r);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_STREQ(all[1].relay.account, "");

  // The picture a trader sees.
  choose_account(v, "PAPER1");
  if (KvChildFrame* f = v->GetParentFrame()) {
    f->showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(f->grab().save(QStringLiteral(KV_BINARY_DIR "/orders_window.png")));
  }
}

// A paper limit resting below the market fills when a later quote crosses
// it: the Orders row, the Executions tab, the position and the account file
// follow.  Changing the account or the symbol keeps the typed quantity and
// the symbol; a price the type does not use is an empty, greyed field.
TEST_F(OrdersWindowTest, RestingLimitFillsWhenCrossedAndTheFormKeepsItsEntry) {
  write_account("PAPER1", {});
  write_account("PAPER2", {});
  CKvChartApp* app = start();
  mqt* r = quote("IBM");
  quote("MSFT");
  CKvOrdersView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  choose_account(v, "PAPER1");
  ASSERT_TRUE(v->DropSymbol(QStringLiteral("IBM")));
  type_into(v, IDC_ORD_QTY, "300");
  choose_account(v, "PAPER2");
  EXPECT_EQ(v->symbol_box()->currentText().toStdString(), "IBM");
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_QTY).toStdString(), "300");
  KvComboBox* symbols = v->symbol_box();
  symbols->SetCurSel(symbols->FindStringExact(-1, QStringLiteral("MSFT")));
  v->OnSymbolChosen();
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_QTY).toStdString(), "300");
  symbols->SetCurSel(symbols->FindStringExact(-1, QStringLiteral("IBM")));
  v->OnSymbolChosen();
  choose_account(v, "PAPER1");
  choose_type(v, "LMT");
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_LIMIT).toStdString(), "50.50");
  EXPECT_TRUE(enabled(v, IDC_ORD_LIMIT));
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_AUX).toStdString(), "");
  EXPECT_FALSE(enabled(v, IDC_ORD_AUX));
  for (int id : {IDC_ORD_LIMIT, IDC_ORD_AUX, IDC_ORD_AUX2})
    EXPECT_FALSE(v->GetDlgItemText(id).contains(QLatin1Char('*')));

  type_into(v, IDC_ORD_LIMIT, "49.00");
  type_into(v, IDC_ORD_QTY, "100");
  v->OnCmdMsg(IDC_ORD_BUY);
  pump();
  ASSERT_EQ(v->OrderRows().size(), 1u);
  EXPECT_EQ(cell(v, 0, 45), "Submitted");
  EXPECT_TRUE(exec_ids_in_file("PAPER1").empty());

  // The market trades down through the limit.
  {
    kv_lock guard(g_chart_lock);
    r->bid = 48.50f;
    r->ask = 48.80f;
    r->last = 48.60f;
    r->last_size = 200;
  }
  update_orders_on_quote(r);
  ASSERT_TRUE(kv_pump_until([&] { return cell(v, 0, 45) == "100"; }));
  EXPECT_EQ(exec_ids_in_file("PAPER1").size(), 1u);
  EXPECT_EQ(v->NetPosition(), 100);
  v->tabs()->setCurrentIndex(ORD_TAB_EXECUTIONS);
  ASSERT_EQ(v->list()->GetItemCount(), 1);
  EXPECT_EQ(cell(v, 0, 48), "BOT");
  EXPECT_EQ(cell(v, 0, 5), "48.80");
  v->tabs()->setCurrentIndex(ORD_TAB_SUMMARY);
  ASSERT_EQ(v->list()->GetItemCount(), 1);
  EXPECT_EQ(cell(v, 0, 62), "100");
}

// Executions of the last 24 hours: 86,400 seconds ago is shown, 86,401 is
// not, newest first; Show All Executions shows both.  Deleting two selected
// records leaves exactly the others in the file.
TEST_F(OrdersWindowTest, ExecutionsWindowAndDeletion) {
  write_account("PAPER1", {{"IBM", 100, 10, 0, kNow - 86401},
                           {"IBM", 100, 11, 0, kNow - 86400},
                           {"MSFT", 50, 12, 0, kNow - 100},
                           {"IBM", -100, 13, 0, kNow - 10}});
  CKvChartApp* app = start();
  CKvOrdersView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  v->tabs()->setCurrentIndex(ORD_TAB_EXECUTIONS);
  ASSERT_EQ(v->list()->GetItemCount(), 3);
  EXPECT_EQ(cell(v, 0, 5), "13.00");
  EXPECT_EQ(cell(v, 2, 5), "11.00");
  v->ToggleOption(ORD_OPT_ALL_EXECUTIONS);
  ASSERT_EQ(v->list()->GetItemCount(), 4);
  EXPECT_EQ(cell(v, 3, 5), "10.00");

  // Rows 0 and 2 (X4 and X2) selected; the array closes up after the first
  // delete, the second is still found by its id.
  auto* sel = v->list()->selectionModel();
  sel->select(v->list()->model()->index(0, 0),
              QItemSelectionModel::Select | QItemSelectionModel::Rows);
  sel->select(v->list()->model()->index(2, 0),
              QItemSelectionModel::Select | QItemSelectionModel::Rows);
  v->DeleteSelectedExecutions();
  EXPECT_EQ(exec_ids_in_file("PAPER1"), (std::vector<std::string>{"X1", "X3"}));
  EXPECT_EQ(v->list()->GetItemCount(), 2);
}

// Fills of a played tick file carry the played time, days back: the
// Executions tab shows the last day of the account's trading, as the
// Summary does.
TEST_F(OrdersWindowTest, PlayedFillsAreListedUnderExecutions) {
  const int64_t played = kNow - 20 * 86400;
  write_account("PAPER1", {{"TEST", 1, 1000.25, 0, played - 86401, "FUT"},
                           {"TEST", 1, 1000.50, 0, played - 600, "FUT"},
                           {"TEST", -2, 1001.00, 0, played, "FUT"}});
  CKvChartApp* app = start();
  CKvOrdersView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  v->tabs()->setCurrentIndex(ORD_TAB_EXECUTIONS);
  ASSERT_EQ(v->list()->GetItemCount(), 2);
  EXPECT_EQ(cell(v, 0, 5), "1001.00");
  EXPECT_EQ(cell(v, 1, 5), "1000.50");
}

// MIT and LIT orders list the price that triggers them, as stops do.
TEST_F(OrdersWindowTest, TouchedOrdersShowTheirTriggerPrice) {
  CKvOrdersView* v = paper_form_on_ibm();
  ASSERT_NE(v, nullptr);
  struct touched {
    const char* type;
    const char *limit, *aux;
    const char *lmt_cell, *aux_cell;
  } cases[] = {{"MIT", nullptr, "48.00", "MARKET", "48.00"},
               {"LIT", "47.50", "48.00", "47.50", "48.00"}};
  int row = 0;
  for (const touched& c : cases) {
    SCOPED_TRACE(c.type);
    choose_type(v, c.type);
    if (c.limit) type_into(v, IDC_ORD_LIMIT, c.limit);
    type_into(v, IDC_ORD_AUX, c.aux);
    type_into(v, IDC_ORD_QTY, "100");
    v->OnCmdMsg(IDC_ORD_BUY);
    pump();
    ASSERT_EQ(v->OrderRows().size(), (size_t)row + 1);
    EXPECT_EQ(cell(v, row, 57), c.lmt_cell);
    EXPECT_EQ(cell(v, row, 58), c.aux_cell);
    row++;
  }
}

// Summary: 100 at 10.00 and 100 at 10.50 with commissions of 2,000 give
// 10.000, 10.500, a flat 0 and 48.00.  With 101 contracts the 101st is not
// listed, but a listed contract's later trades still count.
TEST_F(OrdersWindowTest, SummaryAveragesProfitAndAFullTable) {
  std::vector<fixture_trade> many = {{"IBM", 100, 10.00, 1000, kNow - 50},
                                     {"IBM", -100, 10.50, 1000, kNow - 40}};
  static char names[101][8];
  for (int i = 0; i < 100; i++) {
    snprintf(names[i], sizeof names[i], "S%03d", i);
    many.push_back({names[i], 1, 1.0, 0, kNow - 30});
  }
  many.push_back({"S000", -1, 3.0, 0, kNow - 20});
  write_account("PAPER1", many);
  CKvChartApp* app = start();
  CKvOrdersView* v = open_window(app);
  ASSERT_NE(v, nullptr);
  v->tabs()->setCurrentIndex(ORD_TAB_SUMMARY);
  ASSERT_EQ(v->list()->GetItemCount(), 100);
  EXPECT_EQ(cell(v, 0, 60), "IBM");
  EXPECT_EQ(cell(v, 0, 63), "10.000");
  EXPECT_EQ(cell(v, 0, 64), "10.500");
  EXPECT_EQ(cell(v, 0, 62), "0");
  EXPECT_EQ(cell(v, 0, 65), "48.00");
  EXPECT_EQ(cell(v, 0, 73), "2.00");  // what makes the 50.00 made 48.00
  v->tabs()->setCurrentIndex(ORD_TAB_EXECUTIONS);
  EXPECT_EQ(cell(v, v->list()->GetItemCount() - 1, 73), "1.00");
  v->tabs()->setCurrentIndex(ORD_TAB_SUMMARY);
  EXPECT_EQ(cell(v, 1, 60), "S000");
  EXPECT_EQ(cell(v, 1, 62), "0");
  EXPECT_EQ(cell(v, 1, 65), "2.00");
}

// Cancel Order skips an order already PendingCancel; an order modified
// with a refused form stays as it was; a valid modification is placed
// again; a status for an order bookkeeping has freed changes nothing.
TEST_F(OrdersWindowTest, CancelModifyAndVanishedOrders) {
  CKvOrdersView* v = paper_form_on_ibm();
  ASSERT_NE(v, nullptr);
  mqt* r = ibm_;
  for (const char* limit : {"45.00", "44.00", "43.00"}) buy_limit(v, limit);
  std::vector<uint32_t> rows = v->OrderRows();
  ASSERT_EQ(rows.size(), 3u);

  // Modify the first: a refused form leaves it alone.
  ASSERT_TRUE(v->ModifyOrder(rows[0]));
  EXPECT_EQ(v->Mode(), 0);
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_BUY).toStdString(), "TRANSMIT");
  EXPECT_FALSE(enabled(v, IDC_ORD_SELL));
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_LIMIT).toStdString(), "45.00");
  type_into(v, IDC_ORD_QTY, "0");
  type_into(v, IDC_ORD_LIMIT, "46.00");
  services_.boxes.clear();
  v->OnCmdMsg(IDC_ORD_BUY);
  ASSERT_EQ(services_.boxes.size(), 1u);
  {
    kv_lock guard(g_chart_lock);
    order_rec* o = find_order_by_serial(rows[0]);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->relay.quantity, 100);
    EXPECT_DOUBLE_EQ(o->relay.limit, 45.00);
  }
  type_into(v, IDC_ORD_QTY, "300");
  v->OnCmdMsg(IDC_ORD_BUY);
  pump();
  EXPECT_EQ(v->Mode(), 1);
  {
    kv_lock guard(g_chart_lock);
    order_rec* o = find_order_by_serial(rows[0]);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->relay.quantity, 300);
    EXPECT_DOUBLE_EQ(o->relay.limit, 46.00);
    EXPECT_EQ(cell(v, 0, 40), "300");
    // The second order waits for a broker's cancel.
    find_order_by_serial(rows[1])->status = ORDER_PENDING_CANCEL;
  }
  auto* sel = v->list()->selectionModel();
  for (int row : {1, 2})
    sel->select(v->list()->model()->index(row, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  v->CancelSelectedOrders();
  pump();
  {
    kv_lock guard(g_chart_lock);
    EXPECT_EQ(find_order_by_serial(rows[0])->status, (uint32_t)ORDER_SUBMITTED);
    EXPECT_EQ(find_order_by_serial(rows[1])->status, (uint32_t)ORDER_PENDING_CANCEL);
    EXPECT_EQ(find_order_by_serial(rows[2])->status, (uint32_t)ORDER_CANCELLED);
  }
  EXPECT_EQ(cell(v, 2, 45), "Cancelled");

  // TRANSMIT of an order that was cancelled meanwhile sends nothing and
  // says so.
  ASSERT_TRUE(v->ModifyOrder(rows[2]));
  type_into(v, IDC_ORD_QTY, "500");
  services_.boxes.clear();
  v->OnCmdMsg(IDC_ORD_BUY);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_NE(services_.boxes[0].text.find("is Cancelled: the change was not sent"),
            std::string::npos)
      << services_.boxes[0].text;
  EXPECT_EQ(v->Mode(), 1);
  {
    kv_lock guard(g_chart_lock);
    EXPECT_EQ(find_order_by_serial(rows[2])->relay.quantity, 0);
  }

  // The order being modified is freed by bookkeeping: its messages and the
  // transmit find nothing and change nothing.
  ASSERT_TRUE(v->ModifyOrder(rows[2]));
  {
    kv_lock guard(g_chart_lock);
    delete_order(find_order_by_serial(rows[2]));
  }
  v->OnOrderStatus(rows[2]);
  v->OnOrderRemoved(rows[2]);
  EXPECT_EQ(v->Mode(), 1);
  EXPECT_EQ(orders_of(r).size(), 2u);
  EXPECT_FALSE(v->ModifyOrder(rows[2]));
}

// Paper orders are cancelled from the list with quote collection off, one
// by its row (a right click selects the row it is on) or all at once from
// the menu or with Ctrl+Delete.
TEST_F(OrdersWindowTest, PaperOrdersAreCancelledFromTheListWithCollectionOff) {
  CKvOrdersView* v = paper_form_on_ibm();
  ASSERT_NE(v, nullptr);
  mqt* r = ibm_;
  g_cont_update = 0;
  for (const char* limit : {"45.00", "44.00", "43.00"}) buy_limit(v, limit);
  std::vector<uint32_t> rows = v->OrderRows();
  ASSERT_EQ(rows.size(), 3u);
  auto menu_entry = [&](const char* text) -> QAction* {
    static QMenu menu;
    menu.clear();
    v->FillListMenu(menu);
    for (QAction* a : menu.actions())
      if (a->text() == QString::fromLatin1(text)) return a;
    return nullptr;
  };
  auto status = [&](uint32_t serial) {
    kv_lock guard(g_chart_lock);
    order_rec* o = find_order_by_serial(serial);
    return o ? o->status : 0u;
  };

  v->list()->selectionModel()->select(v->list()->model()->index(0, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QAction* cancel = menu_entry("Cancel Order");
  ASSERT_TRUE(cancel);
  EXPECT_TRUE(cancel->isEnabled());
  EXPECT_TRUE(menu_entry("Cancel All Open Orders")->isEnabled());
  menu_entry("Cancel Order")->trigger();
  EXPECT_EQ(status(rows[0]), (uint32_t)ORDER_CANCELLED);
  EXPECT_EQ(status(rows[1]), (uint32_t)ORDER_SUBMITTED);

  menu_entry("Cancel All Open Orders")->trigger();
  EXPECT_EQ(status(rows[1]), (uint32_t)ORDER_CANCELLED);
  EXPECT_EQ(status(rows[2]), (uint32_t)ORDER_CANCELLED);
  EXPECT_FALSE(menu_entry("Cancel All Open Orders")->isEnabled());

  // Ctrl+Delete, from any tab: enabled while an order is open.
  buy_limit(v, "42.00");
  v->tabs()->setCurrentIndex(ORD_TAB_SUMMARY);
  KvCmdUI ui;
  ui.id = ID_CANCEL_ALL_ORDERS;
  ASSERT_TRUE(v->OnUpdateCmdUI(ui));
  EXPECT_TRUE(ui.enabled);
  ASSERT_TRUE(v->OnCmdMsg(ID_CANCEL_ALL_ORDERS));
  for (const order_rec& o : orders_of(r)) EXPECT_EQ(o.status, (uint32_t)ORDER_CANCELLED);
  ui = KvCmdUI();
  ui.id = ID_CANCEL_ALL_ORDERS;
  v->OnUpdateCmdUI(ui);
  EXPECT_FALSE(ui.enabled);
}

// A real-trading window with trading off keeps its order buttons disabled
// and says why in the status bar.
TEST_F(OrdersWindowTest, RealTradingWindowWithTradingOff) {
  write_account("PAPER1", {});
  CKvChartApp* app = start();
  quote("IBM");
  g_pref_flags1 &= ~0x08u;
  CKvOrdersView* v = open_window(app, KIND_REAL_ORDERS);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(g_real_orders_view, v);
  EXPECT_EQ(v->Kind(), KIND_REAL_ORDERS);
  EXPECT_EQ(v->GetDlgItemText(IDC_ORD_TRADING_LABEL).toStdString(), "REAL TRADING");
  v->DropSymbol(QStringLiteral("IBM"));
  type_into(v, IDC_ORD_QTY, "100");
  v->UpdateOrderButtons();
  for (int id : {IDC_ORD_BUY, IDC_ORD_SELL, IDC_ORD_INIT, IDC_ORD_UPDATE_PRICES, IDC_ORD_CLOSE,
                 IDC_ORD_REVERSE})
    EXPECT_FALSE(enabled(v, id)) << id;
  // The status bar says why, without a TWS link and with trading off or on.
  const std::string why = app->MainFrame()->GetPaneText(0).toStdString();
  EXPECT_EQ(why,
            "Real trading is off: it needs a TWS connection and \"Enable Trading\" on in File > "
            "Preferences");
  EXPECT_EQ(v->GetDlgItem(IDC_ORD_TRADING_LABEL)->toolTip().toStdString(), why);
  g_pref_flags1 |= 0x08u;
  v->UpdateOrderButtons();
  EXPECT_FALSE(enabled(v, IDC_ORD_BUY));
  EXPECT_EQ(app->MainFrame()->GetPaneText(0).toStdString(),
            "Real trading is off: it needs a TWS connection");
  g_pref_flags1 &= ~0x08u;
  // The command of an open window brings it up again with a fresh form.
  EXPECT_EQ(open_window(app, KIND_REAL_ORDERS), v);
}

// Real trading with TWS on loopback: the account TWS manages is offered
// before its first trade, a new account without trades too, never an
// account of paper trades; the symbol list holds no account record; and
// the position is the broker's, as the chart shows it, whatever the
// account file holds.
TEST_F(OrdersWindowTest, RealTradingFollowsTheBrokersAccountAndPosition) {
  write_quote_config(QR_CAP_BROKER_SOCKET);
  write_account("PAPER1", {{"IBM", 10, 50.0, 0, kNow}});
  write_account("NEW1", {});
  CKvChartApp* app = start();
  mqt* r = quote("IBM");
  app_tws_link tws;
  ASSERT_TRUE(tws.connect());
  tws.send({"15", "1", "U1"});
  ASSERT_TRUE(kv_pump_until([] {
    kv_lock guard(g_chart_lock);
    return tws_account_count() == 1 && find_mqt("A~U1");
  }));
  CKvOrdersView* v = open_window(app, KIND_REAL_ORDERS);
  ASSERT_NE(v, nullptr);
  KvComboBox* accounts = v->account_box();
  std::vector<std::string> names;
  for (int i = 0; i < accounts->GetCount(); i++)
    names.push_back(accounts->GetLBText(i).toStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"U1", "NEW1"}));
  EXPECT_EQ(v->account().toStdString(), "U1");

  v->symbol_box()->showPopup();
  std::vector<std::string> symbols;
  for (int i = 0; i < v->symbol_box()->GetCount(); i++)
    symbols.push_back(v->symbol_box()->GetLBText(i).toStdString());
  v->symbol_box()->hidePopup();
  EXPECT_NE(std::find(symbols.begin(), symbols.end(), "IBM"), symbols.end());
  EXPECT_EQ(std::find(symbols.begin(), symbols.end(), "A~U1"), symbols.end());

  ASSERT_TRUE(v->DropSymbol(QStringLiteral("IBM")));
  EXPECT_EQ(v->NetPosition(), 0);
  // TWS reports 300 IBM in U1; the execution of the last 100 follows it.
  tws.send({"7", "6", "8314", "IBM", "STK", "", "0", "", "USD", "IBM", "300", "50.5", "15150",
            "50", "150", "0", "U1"});
  tws.send({"11", "7", "1", "41", "8314", "IBM", "STK", "", "0", "", "SMART", "USD", "IBM",
            "0001f4e8.4c0a.01", "20260107  11:59:00", "U1", "ISLAND", "BOT", "100", "50.5", "9",
            "7", "0", "100", "50.5"});
  ASSERT_TRUE(kv_pump_until([] {
    kv_lock guard(g_chart_lock);
    account_rec* a = find_open_account("U1");
    return a && a->count == 1;
  }));
  ASSERT_TRUE(kv_pump_until([&] { return v->NetPosition() == 300; }));
  EXPECT_NE(v->positionText().toStdString().find("IBM STK"), std::string::npos);
  pump();
  EXPECT_EQ(v->NetPosition(), 300);
  EXPECT_DOUBLE_EQ(get_position_totals(r, nullptr, nullptr, nullptr), 300);
  // CLOSE POSITION sells the broker's 300.
  g_pref_flags1 |= 0x08u;
  v->OnClosePosition();
  EXPECT_EQ(v->m_qty.toStdString(), "300");
  EXPECT_TRUE(enabled(v, IDC_ORD_SELL));
  EXPECT_FALSE(enabled(v, IDC_ORD_BUY));
}

// A real composite order through a fake quote relay speaking the real
// place-order request: the target waits until the relay has given the main
// order its id, and then names that id as its parent.
TEST_F(OrdersWindowTest, RealCompositeChildWaitsForTheParentsRelayId) {
  set_hooks();  // no quote threads: the relay sees only the orders
  write_data("CONFIG/live.cfg",
             "router_capabilities 0x217\nrouter_name KvRelayW\nexchange_times 9:30 16:00\n");
  FakeRelay relay("KvRelayW");
  std::atomic<int> placed{0};
  relay.respond = [&](const std::vector<uint8_t>& req) {
    if (req[0] != QR_REQ_PLACE_ORDER) return FakeRelay::answer{};
    std::vector<uint8_t> r(36, 0);
    r[0] = (uint8_t)((int)QR_PLACE_ORDER | (int)QR_LAST_RECORD);
    put_le32(&r[4], (uint32_t)(4711 + placed++));
    return FakeRelay::answer{{r}};
  };
  ASSERT_TRUE(relay.start());
  CKvChartApp* app = start();
  g_pref_flags1 |= 0x08u;  // trading on
  mqt* r = quote("IBM");
  r->symbol_slot = 3;
  CKvOrdersView* v = open_window(app, KIND_REAL_ORDERS);
  ASSERT_NE(v, nullptr);
  ASSERT_TRUE(v->DropSymbol(QStringLiteral("IBM")));
  choose_type(v, ".TARGET");
  type_into(v, IDC_ORD_LIMIT, "50.00");
  type_into(v, IDC_ORD_AUX, "1.00");
  type_into(v, IDC_ORD_QTY, "100");
  v->OnCmdMsg(IDC_ORD_BUY);
  // Nothing delivered to the window yet: only the main order exists.
  EXPECT_EQ(orders_of(r).size(), 1u);
  ASSERT_TRUE(kv_pump_until([&] { return relay.taken().size() >= 2; }));
  std::vector<std::vector<uint8_t>> reqs = relay.taken();
  ASSERT_EQ(reqs[0].size(), (size_t)ORDER_RELAY_SIZE);
  order_relay_part main_req, child_req;
  decode_relay_part(reqs[0].data(), &main_req);
  decode_relay_part(reqs[1].data(), &child_req);
  EXPECT_EQ(main_req.parent_id, 0);
  EXPECT_EQ(main_req.type & ORDER_ACTION_MASK, (uint32_t)ORDER_BUY);
  EXPECT_FALSE(main_req.type & ORDER_SIMULATED);
  EXPECT_EQ(child_req.parent_id, 4711);
  EXPECT_EQ(child_req.type & ORDER_ACTION_MASK, (uint32_t)ORDER_SELL);
  EXPECT_DOUBLE_EQ(child_req.limit, 51.00);
  EXPECT_TRUE(child_req.type & ORDER_TRANSMIT);
  stop_order_sender();
  {
    kv_lock guard(g_router_lock);
    qr_close();
  }
}

}  // namespace
