// Graphical trading in a real chart window of TEST: the mouse picks a strip
// button and drags to a price, picks an order line and moves it with its
// children, the keys change quantities and reset, the quick-order keys
// send IOC orders; orders are read from the symbol's order list and fills
// from the paper account's trades.
#include "chartwin/tradeview.h"

#include "platform/files.h"
#include "platform/locks.h"
#include "platform/services.h"
#include "platform/testing/wait.h"
#include "settings/datadirs.h"
#include "data/chart.h"
#include "data/chartsettings.h"
#include "data/mqt_flags.h"
#include "data/mqt_record.h"
#include "data/pricefmt.h"
#include "data/studyapi.h"
#include "studies/study.h"
#include "broker/executions.h"
#include "broker/orddef.h"
#include "broker/orders.h"
#include "broker/positions.h"
#include "qtplatform/frames.h"
#include "qtplatform/reportview.h"
#include "qtplatform/services_qt.h"
#include "res/commands.h"
#include "chartwin/chartdoc.h"
#include "chartwin/chartview.h"
#include "windows/ordersview.h"
#include "windows/tradeaccts.h"
#include "shell/app.h"
#include "shell/mainfrm.h"
#include "shell/testing/chartwin_fixture.h"
#include "shell/testing/window_helpers.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QShortcut>
#include <QTabBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class TradeViewTest : public ChartWinTest {
 protected:
  void TearDown() override {
    close_all_accounts();
    ChartWinTest::TearDown();
  }

  // A chart of TEST with a quote of 19.90 / 20.10 last 20.00, a paper
  // order definition (account PAPER1, lots of 100) and trading shown.
  CKvChartView* open_test() {
    CKvChartView* v = open_quoted_chart(&rec);
    if (!v) return nullptr;
    def = g_orddef_store.GetForSymbol(rec);
    if (!def) return nullptr;
    snprintf(def->account, sizeof def->account, "PAPER1");
    def->flags = ORDDEF_MODE_PAPER;
    def->lot_size = 100;
    def->increment = 100;
    def->tick_size = 0;
    if (!v->OnCmdMsg(ID_SHOW_GRTRADE)) return nullptr;  // Trading/Show Graphical Trading
    paint(v);
    return v;
  }
  // The chart of open_test, its trading, its price pane and the prices at
  // the pane's top and bottom edges.
  struct price_pane {
    CKvChartView* v = nullptr;
    CKvGrTradeView* t = nullptr;
    KvRect d;
    double top = 0, bottom = 0;
  };
  void open_price_pane(price_pane* p) {
    p->v = open_test();
    ASSERT_TRUE(p->v);
    p->t = p->v->GrTrade();
    p->d = data_rect(p->v);
    p->top = p->t->YToPrice(p->d.top), p->bottom = p->t->YToPrice(p->d.bottom);
    ASSERT_GT(p->top, p->bottom);
  }
  static void click(CKvChartView* v, int x, int y) {
    mouse(v, QEvent::MouseMove, x, y);
    mouse(v, QEvent::MouseButtonPress, x, y);
    mouse(v, QEvent::MouseButtonRelease, x, y);
  }
  KvRect data_rect(CKvChartView* v) {
    for (int slot = 0; slot < 4; slot++)
      if (v->Settings()->pane_shown[slot] && (v->Settings()->pane_content[slot] & 1))
        return v->Panes().panes[slot].data_rect;
    return KvRect();
  }
  KvRect trade_rect(CKvChartView* v) {
    KvRect r;
    v->Panes().getActiveGrTradeRect(1, &r);
    return r;
  }
  std::vector<order_rec> orders() {
    std::vector<order_rec> out;
    kv_lock guard(g_chart_lock);
    for (order_rec* o = rec->orders; o; o = o->next) out.push_back(*o);
    return out;
  }
  // Picks the strip button and drags from the chart's middle to y.
  void place_with_button(CKvChartView* v, int button, int y) {
    KvRect b = v->GrTrade()->ButtonRect(button);
    click(v, b.left + 7, b.top + 7);
    KvRect d = data_rect(v);
    const int x = d.left + d.Width() / 3;
    drag(v, x, d.top + d.Height() / 2, x, y);
  }
  // A new quote of TEST, 500 on each side (caller holds g_chart_lock).
  void quote_at(double bid, double ask, double last) {
    rec->bid = (float)bid, rec->ask = (float)ask, rec->last = (float)last;
    rec->bid_size = rec->ask_size = 500;
  }
  // A paper order of 100 TEST of the action and type (ORDER_LMT...) placed
  // straight into the bookkeeping, sent at once; nullptr when none is made.
  order_rec* place_paper(int action, int type, double limit, double aux = 0, int32_t parent_id = 0,
                         const char* account = nullptr) {
    order_rec* o = create_order(rec);
    if (!o) return nullptr;
    kv_lock guard(g_chart_lock);
    o->relay.type = order_type_word(action, ORDER_DAY, type) | ORDER_SIMULATED | ORDER_TRANSMIT;
    o->relay.quantity = 100;
    o->relay.limit = limit;
    o->relay.aux = aux;
    o->relay.parent_id = parent_id;
    if (account) snprintf(o->relay.account, sizeof o->relay.account, "%s", account);
    place_order(o);
    return o;
  }
  // The pixels of the colour on row y of the picture, across the pane but
  // for 40 pixels at either side (where labels go).
  static int row_pixels(const QImage& img, const KvRect& d, int y, COLORREF colour) {
    int hits = 0;
    for (int x = d.left + 40; x < d.right - 40; x++)
      if ((kv_colorref(img.pixelColor(x, y)) & 0xFFFFFF) == colour) hits++;
    return hits;
  }
  int paper_trades() {
    int n = 0;
    for_each_account_trade(
        "PAPER1", [](const position_trade*, void* ctx) { ++*static_cast<int*>(ctx); }, &n);
    return n;
  }

  mqt* rec = nullptr;
  OrderDef* def = nullptr;
};

TEST_F(TradeViewTest, DraggingTheBuyLimitButtonPlacesAPaperLimitOrderAtTheRoundedPrice) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  CKvGrTradeView* t = v->GrTrade();
  KvRect b = t->ButtonRect(GR_BUY_LIMIT);
  ASSERT_FALSE(b.IsRectEmpty());
  click(v, b.left + 7, b.top + 7);
  EXPECT_TRUE(v->m_view_flags & GR_ARMED);
  EXPECT_EQ(t->Selection().kind, GR_HIT_BUTTON);
  EXPECT_EQ(t->StatusText(), QStringLiteral("BUY 100 LMT none none"));

  KvRect d = data_rect(v);
  int y = d.top + d.Height() * 3 / 4;
  int x = d.left + d.Width() / 3;
  mouse(v, QEvent::MouseMove, x, d.top + d.Height() / 2);
  mouse(v, QEvent::MouseButtonPress, x, d.top + d.Height() / 2);
  EXPECT_TRUE(v->m_view_flags & GR_DRAGGING);
  mouse(v, QEvent::MouseMove, x, y);
  // The price box follows the cursor, its bottom at the cursor.
  EXPECT_EQ(t->DragBox().bottom, y);
  double expect = t->RoundToTick(t->YToPrice(y));
  EXPECT_DOUBLE_EQ(t->DragPrice(), expect);
  mouse(v, QEvent::MouseButtonRelease, x, y);
  EXPECT_FALSE(v->m_view_flags & (GR_DRAGGING | GR_ARMED | GR_BOX_SHOWN));

  std::vector<order_rec> o = orders();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(order_type(&o[0]), ORDER_LMT);
  EXPECT_EQ(order_action(&o[0]), ORDER_BUY);
  EXPECT_TRUE(o[0].relay.type & ORDER_SIMULATED);
  EXPECT_STREQ(o[0].relay.account, "PAPER1");
  EXPECT_EQ(o[0].relay.quantity, 100);
  EXPECT_NEAR(o[0].relay.limit, expect, 1e-9);
  EXPECT_NEAR(std::round(o[0].relay.limit * 100), o[0].relay.limit * 100, 1e-6);
  EXPECT_EQ(o[0].status, (uint32_t)ORDER_SUBMITTED);  // below the ask: it rests

  // Its line is hit as an order, never as a strip button, whatever its
  // paper id (the first paper orders are numbered 1 to 7).
  paint(v);
  KvRect tr = trade_rect(v);
  grtrade_hit h = t->IsOverGrTrade(tr.left + 7, t->PriceToY(o[0].relay.limit));
  EXPECT_EQ(h.kind, GR_HIT_ORDER);
  EXPECT_EQ(h.value, o[0].serial);
  EXPECT_LE(o[0].relay.order_id, 7);
}

// With the Paper Trading window open, an order placed from the chart gets
// its row on the window's Orders tab at once, and its status there as it
// changes; a cancelled order shows Cancelled.
TEST_F(TradeViewTest, AChartOrderIsListedByTheOpenPaperTradingWindow) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  ASSERT_TRUE(app_->OnCmdMsg(ID_PAPER_TRADING));
  ASSERT_TRUE(kv_pump_until([] { return g_paper_orders_view != nullptr; }));
  QTabBar* tabs = g_paper_orders_view->tabs();
  ASSERT_EQ(tabs->currentIndex(), ORD_TAB_ORDERS);
  ASSERT_TRUE(g_paper_orders_view->OrderRows().empty());

  KvRect d = data_rect(v);
  place_with_button(v, GR_BUY_LIMIT, d.top + d.Height() * 3 / 4);
  std::vector<order_rec> o = orders();
  ASSERT_EQ(o.size(), 1u);
  auto listed = [&] {
    std::vector<uint32_t> rows = g_paper_orders_view->OrderRows();
    return rows.size() == 1 && rows[0] == o[0].serial;
  };
  ASSERT_TRUE(kv_pump_until(listed));
  auto status_shown = [&](const char* status) {
    KvReportView* list = g_paper_orders_view->list();
    int c = list->ColumnIndex(45);
    return c >= 0 && list->GetItemText(0, c) == QString::fromLatin1(status);
  };
  EXPECT_TRUE(kv_pump_until([&] { return status_shown("Submitted"); }));
  {
    kv_lock guard(g_chart_lock);
    cancel_order(find_order_by_serial(o[0].serial));
  }
  EXPECT_TRUE(kv_pump_until([&] { return status_shown("Cancelled"); }));
}

TEST_F(TradeViewTest, DraggingAnOrderLineMovesItAndItsChildrenByTheSameShift) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  CKvGrTradeView* t = v->GrTrade();
  // A bracket: stop 0.50 under and target 0.50 over the entry.
  def->flags |= 1u << ORDDEF_STOP_SHIFT | 1u << ORDDEF_TARGET_SHIFT;
  def->stop_offset = 0.5;
  def->target_offset = 0.5;
  KvRect d = data_rect(v);
  // The entry rests under the market; its children wait for its fill
  // however the market stands to them.
  place_with_button(v, GR_BUY_LIMIT, t->PriceToY(18.0));
  std::vector<order_rec> o = orders();
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].status, (uint32_t)ORDER_SUBMITTED);
  EXPECT_EQ(o[2].status, (uint32_t)ORDER_PRE_SUBMITTED);  // the target waits under the bid
  EXPECT_EQ(o[2].filled, 0);
  double entry = o[0].relay.limit;
  EXPECT_EQ(order_type(&o[1]), ORDER_STP);
  EXPECT_NEAR(o[1].relay.aux, entry - 0.5, 1e-9);
  EXPECT_EQ(order_type(&o[2]), ORDER_LMT);
  EXPECT_NEAR(o[2].relay.limit, entry + 0.5, 1e-9);
  EXPECT_EQ(o[1].relay.parent_id, o[0].relay.order_id);
  EXPECT_EQ(o[2].relay.parent_id, o[0].relay.order_id);

  // A stop-limit child: its two prices keep their distance when moved.
  ASSERT_TRUE(place_paper(ORDER_SELL, ORDER_STPLMT, entry - 1.1, entry - 1.0, o[0].relay.order_id));

  paint(v);
  KvRect tr = trade_rect(v);
  int y0 = t->PriceToY(entry);
  click(v, tr.left + 7, y0);
  ASSERT_EQ(t->Selection().kind, GR_HIT_ORDER);
  EXPECT_EQ(t->Selection().value, o[0].serial);
  int y1 = y0 + d.Height() / 10;
  drag(v, d.left + d.Width() / 2, y0, d.left + d.Width() / 2, y1);

  o = orders();
  ASSERT_EQ(o.size(), 4u);
  double moved = o[0].relay.limit, shift = moved - entry;
  EXPECT_LT(shift, 0);
  EXPECT_NEAR(moved, t->RoundToTick(t->YToPrice(y1)), 1e-9);
  EXPECT_NEAR(o[1].relay.aux, entry - 0.5 + shift, 1e-6);
  EXPECT_NEAR(o[2].relay.limit, entry + 0.5 + shift, 1e-6);
  EXPECT_NEAR(o[3].relay.aux, entry - 1.0 + shift, 1e-6);
  EXPECT_NEAR(o[3].relay.limit, entry - 1.1 + shift, 1e-6);
  EXPECT_NEAR(o[3].relay.aux - o[3].relay.limit, 0.1, 1e-6);

  // Moved over the ask, the entry fills as its group goes out again: the
  // strip says nothing of an order not sent.
  paint(v);
  y0 = t->PriceToY(moved);
  click(v, tr.left + 7, y0);
  ASSERT_EQ(t->Selection().kind, GR_HIT_ORDER);
  int y2 = t->PriceToY(20.5);
  drag(v, d.left + d.Width() / 2, y0, d.left + d.Width() / 2, y2);
  o = orders();
  EXPECT_EQ(o[0].status, (uint32_t)ORDER_FILLED);
  EXPECT_TRUE(t->StatusText().isEmpty()) << t->StatusText().toStdString();
}

// An entry dropped across the market fills as it is placed, before its
// stop and target join it: they must still guard the position, and as
// one-cancels-other pair, so that the stop's fill takes the target away.
TEST_F(TradeViewTest, ABracketWhoseEntryFillsAtOnceProtectsThePosition) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  CKvGrTradeView* t = v->GrTrade();
  def->flags |= 1u << ORDDEF_STOP_SHIFT | 1u << ORDDEF_TARGET_SHIFT;
  def->stop_offset = 1.0;
  def->target_offset = 2.0;
  place_with_button(v, GR_BUY_LIMIT, t->PriceToY(20.5));
  std::vector<order_rec> o = orders();
  ASSERT_EQ(o.size(), 3u);
  double drop = o[0].relay.limit;
  EXPECT_EQ(o[0].status, (uint32_t)ORDER_FILLED);
  EXPECT_EQ(rec->paper_quantity, 100);
  for (int i : {1, 2}) {
    EXPECT_FALSE(o[i].flags & ORDER_F_WAITING) << i;
    EXPECT_TRUE(o[i].relay.type & ORDER_TRANSMIT) << i;
    EXPECT_NE(o[i].relay.oca[0], 0) << i;
  }
  EXPECT_STREQ(o[1].relay.oca, o[2].relay.oca);
  EXPECT_EQ(o[0].relay.oca[0], 0);  // the entry is no member of its children's group
  EXPECT_EQ(o[1].status, (uint32_t)ORDER_PRE_SUBMITTED);
  EXPECT_EQ(o[2].status, (uint32_t)ORDER_SUBMITTED);
  EXPECT_NEAR(o[1].relay.aux, drop - 1.0, 1e-6);
  EXPECT_NEAR(o[2].relay.limit, drop + 2.0, 1e-6);

  // The market trades through the stop: it sells at the bid, and the
  // target goes with it.
  {
    kv_lock guard(g_chart_lock);
    quote_at(drop - 1.5, drop - 1.25, drop - 1.25);
    update_orders_on_quote(rec);
  }
  o = orders();
  EXPECT_EQ(o[1].status, (uint32_t)ORDER_FILLED);
  EXPECT_NEAR(o[1].avg_fill_price, drop - 1.5, 1e-6);
  EXPECT_EQ(o[2].status, (uint32_t)ORDER_CANCELLED);
  EXPECT_EQ(rec->paper_quantity, 0);
  EXPECT_EQ(paper_trades(), 2);
}

// The strip shows the position of the account the chart trades: fills of
// another account on the same symbol stay out of it, and a new account in
// the definition brings that account's own figures.
TEST_F(TradeViewTest, TheStripShowsTheChartAccountsPositionOnly) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  CKvGrTradeView* t = v->GrTrade();
  auto fill = [&](const char* account, int action, double limit) {
    order_rec* o = place_paper(action, ORDER_LMT, limit, 0, 0, account);
    ASSERT_TRUE(o);
    kv_lock guard(g_chart_lock);
    ASSERT_EQ(o->status, (uint32_t)ORDER_FILLED);
  };
  {
    kv_lock guard(g_chart_lock);
    rec->multiplier = 1;
  }
  fill("PAPER2", ORDER_BUY, 20.10);
  fill("PAPER1", ORDER_BUY, 20.10);
  fill("PAPER1", ORDER_SELL, 19.90);
  paint(v);
  EXPECT_EQ(t->PositionStatus(), QStringLiteral("Pos 0 AV 0.00 PL -20.00  UNPL 0.00"));
  // A quote of the open position's profit leaves what was realised alone.
  {
    kv_lock guard(g_chart_lock);
    rec->paper_profit = 55;
  }
  EXPECT_EQ(t->PositionStatus(), QStringLiteral("Pos 0 AV 0.00 PL -20.00  UNPL 0.00"));

  snprintf(def->account, sizeof def->account, "PAPER2");
  paint(v);
  EXPECT_EQ(t->PositionStatus(), QStringLiteral("Pos 100 AV 20.10 PL 0.00  UNPL -10.00"));

  // A short position valued at its own price makes no money either way:
  // "0.00", not "-0.00".
  fill("PAPER2", ORDER_SELL, 19.90);
  fill("PAPER2", ORDER_SELL, 19.90);
  paint(v);
  {
    kv_lock guard(g_chart_lock);
    ASSERT_EQ(rec->paper_quantity, -100);
    rec->last = (float)rec->paper_avg_price;
  }
  EXPECT_TRUE(t->PositionStatus().endsWith(QStringLiteral("  UNPL 0.00")))
      << t->PositionStatus().toStdString();
}

// The strip's position goes with the account's trades: an execution record
// deleted in the Paper Trading window, then the account deleted in Trade
// Accounts, leave it at what the trades then hold.
TEST_F(TradeViewTest, TheStripFollowsDeletedExecutionsAndAccounts) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  CKvGrTradeView* t = v->GrTrade();
  {
    kv_lock guard(g_chart_lock);
    rec->multiplier = 1;
  }
  for (int i = 0; i < 2; i++) ASSERT_TRUE(place_paper(ORDER_BUY, ORDER_LMT, 20.10, 0, 0, "PAPER1"));
  paint(v);
  EXPECT_EQ(t->PositionStatus(), QStringLiteral("Pos 200 AV 20.10 PL 0.00  UNPL -20.00"));

  ASSERT_TRUE(app_->OnCmdMsg(ID_PAPER_TRADING));
  ASSERT_TRUE(kv_pump_until([] { return g_paper_orders_view != nullptr; }));
  CKvOrdersView* w = g_paper_orders_view;
  ASSERT_EQ(w->account().toStdString(), "PAPER1");
  w->tabs()->setCurrentIndex(ORD_TAB_EXECUTIONS);
  ASSERT_EQ(w->list()->GetItemCount(), 2);
  w->list()->selectionModel()->select(w->list()->model()->index(0, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  w->DeleteSelectedExecutions();
  ASSERT_EQ(paper_trades(), 1);
  paint(v);
  EXPECT_EQ(t->PositionStatus(), QStringLiteral("Pos 100 AV 20.10 PL 0.00  UNPL -10.00"));

  CTradeAccountsDlg dlg;
  dlg.EnsureInitialized();
  dlg.account_box()->setCurrentIndex(dlg.account_box()->findText(QStringLiteral("PAPER1")));
  dlg.OnCloseupAccount();
  dlg.OnDelete();
  ASSERT_EQ(paper_trades(), 0);
  paint(v);
  EXPECT_EQ(t->PositionStatus(), QStringLiteral("Pos 0 AV 0.00 PL 0.00  UNPL 0.00"));
}

TEST_F(TradeViewTest, CtrlBSendsAnIocAtTheMidPriceAndEscapeResets) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  CKvGrTradeView* t = v->GrTrade();
  def->hotkey_buy_offset = 0.1;  // mid 20.00 + 0.10 meets the ask
  // The accelerator of the main frame, as the key reaches it.
  QShortcut* ctrl_b = nullptr;
  for (QShortcut* s : theApp->MainFrame()->findChildren<QShortcut*>())
    if (s->key() == QKeySequence(QStringLiteral("Ctrl+B"))) ctrl_b = s;
  ASSERT_TRUE(ctrl_b);
  v->GetParentFrame()->activateWindow();
  v->setFocus();
  emit ctrl_b->activated();
  std::vector<order_rec> o = orders();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(order_tif(&o[0]), ORDER_IOC);
  EXPECT_EQ(order_action(&o[0]), ORDER_BUY);
  EXPECT_NEAR(o[0].relay.limit, 20.10, 1e-6);
  EXPECT_EQ(o[0].status, (uint32_t)ORDER_FILLED);
  EXPECT_EQ(paper_trades(), 1);
  EXPECT_EQ(rec->paper_quantity, 100);

  // Sell at mid without an offset: nobody bids 20.00, the IOC is cancelled.
  {
    kv_lock guard(g_chart_lock);
    rec->last = 19.95f;
  }
  ASSERT_TRUE(v->OnCmdMsg(ID_SELL_AT_MID));
  o = orders();
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o[1].status, (uint32_t)ORDER_CANCELLED);
  EXPECT_EQ(paper_trades(), 1);

  // Escape drops a picked button.
  KvRect b = t->ButtonRect(GR_SELL_LIMIT);
  click(v, b.left + 7, b.top + 7);
  ASSERT_TRUE(v->m_view_flags & GR_ARMED);
  EXPECT_EQ(t->StatusText(), QStringLiteral("SELL 100 LMT closing none none"));
  key(v, Qt::Key_Escape);
  EXPECT_FALSE(v->m_view_flags & (GR_ARMED | GR_DRAGGING | GR_OVER_TARGET));
  EXPECT_EQ(t->Selection().kind, GR_HIT_NONE);
  EXPECT_TRUE(t->StatusText().isEmpty());
}

TEST_F(TradeViewTest, F4RotatesTheTargetKindOnlyWhileTradingIsShown) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  auto target = [this] { return (def->flags >> ORDDEF_TARGET_SHIFT) & ORDDEF_KIND_MASK; };
  // The chart claims F4 from the frame's Status Messages shortcut.
  auto f4 = [v](QEvent::Type type) {
    QKeyEvent e(type, Qt::Key_F4, Qt::NoModifier);
    e.ignore();
    QCoreApplication::sendEvent(v, &e);
    return e.isAccepted();
  };
  EXPECT_TRUE(f4(QEvent::ShortcutOverride));
  f4(QEvent::KeyPress);
  EXPECT_EQ(target(), 1u);
  EXPECT_TRUE(def->flags & ORDDEF_MODIFIED);
  f4(QEvent::KeyPress);
  f4(QEvent::KeyPress);
  EXPECT_EQ(target(), 0u);  // LMT, MIT, back to none
  // Trading hidden: F4 is left to the frame and nothing rotates.
  ASSERT_TRUE(v->OnCmdMsg(ID_SHOW_GRTRADE));
  EXPECT_FALSE(f4(QEvent::ShortcutOverride));
  f4(QEvent::KeyPress);
  EXPECT_EQ(target(), 0u);
}

TEST_F(TradeViewTest, ClosingSellLimitWithABracketPlacesOneOrder) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  {
    kv_lock guard(g_chart_lock);
    rec->paper_quantity = 100;
    rec->paper_avg_price = 19.0;
  }
  def->flags |= 1u << ORDDEF_STOP_SHIFT | 1u << ORDDEF_TARGET_SHIFT;
  def->stop_offset = def->target_offset = 0.5;
  EXPECT_EQ(v->GrTrade()->BracketText(GR_SELL_LIMIT), QStringLiteral("LMT closing STP LMT"));
  KvRect d = data_rect(v);
  place_with_button(v, GR_SELL_LIMIT, d.top + d.Height() / 4);
  std::vector<order_rec> o = orders();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(order_action(&o[0]), ORDER_SELL);
  EXPECT_EQ(o[0].relay.parent_id, 0);
}

TEST_F(TradeViewTest, QuantityKeysNeverGoBelowTheLotOrBelowOne) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  CKvGrTradeView* t = v->GrTrade();
  KvRect b = t->ButtonRect(GR_BUY_LIMIT);
  click(v, b.left + 7, b.top + 7);
  key(v, 0, QStringLiteral("3"));
  EXPECT_EQ(t->PreparedQuantity(), 300);
  key(v, 0, QStringLiteral("-"));
  key(v, 0, QStringLiteral("-"));
  key(v, 0, QStringLiteral("-"));
  EXPECT_EQ(t->PreparedQuantity(), 100);  // floored at the lot
  key(v, 0, QStringLiteral("+"));
  EXPECT_EQ(t->PreparedQuantity(), 200);
  KvRect d = data_rect(v);
  drag(v, d.left + 30, d.top + d.Height() / 2, d.left + 30, d.top + d.Height() * 3 / 4);
  std::vector<order_rec> o = orders();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o[0].relay.quantity, 200);

  // On an existing order "-" stops above 0: the order keeps its size.
  paint(v);
  KvRect tr = trade_rect(v);
  click(v, tr.left + 7, t->PriceToY(o[0].relay.limit));
  ASSERT_EQ(t->Selection().kind, GR_HIT_ORDER);
  key(v, 0, QStringLiteral("-"));
  key(v, 0, QStringLiteral("-"));
  key(v, 0, QStringLiteral("-"));
  o = orders();
  EXPECT_EQ(o[0].relay.quantity, 100);
  EXPECT_TRUE(t->StatusText().contains(QStringLiteral("below 1")));

  // A lot size of 0 never makes an empty order.
  key(v, Qt::Key_Escape);
  def->lot_size = 0;
  click(v, b.left + 7, b.top + 7);
  EXPECT_FALSE(v->m_view_flags & GR_ARMED);  // refused before arming
  EXPECT_EQ(orders().size(), 1u);
  ASSERT_FALSE(services_.boxes.empty());
  EXPECT_EQ(services_.boxes.back().text, "Lotsize is 0 in Order Definition Dialog");
}

// Shift tapped alone while a button is picked makes the next order
// contingent: tied to the order whose letter is typed after the pick.  The
// Shift that types "+" (or a capital) belongs to that key and leaves the
// placement as it was.  Without a letter the order is refused.
TEST_F(TradeViewTest, ShiftAloneMakesTheOrderContingentAShiftedPlusDoesNot) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  CKvGrTradeView* t = v->GrTrade();
  KvRect d = data_rect(v);
  place_with_button(v, GR_BUY_LIMIT, d.top + d.Height() * 3 / 4);
  std::vector<order_rec> o = orders();
  ASSERT_EQ(o.size(), 1u);
  ASSERT_TRUE(std::isalpha((unsigned char)o[0].letter));
  const QString letter = QString(QChar(std::tolower((unsigned char)o[0].letter)));
  auto shift = [v](QEvent::Type type) {
    QKeyEvent e(type, Qt::Key_Shift, type == QEvent::KeyPress ? Qt::ShiftModifier : Qt::NoModifier);
    QCoreApplication::sendEvent(v, &e);
  };

  KvRect b = t->ButtonRect(GR_SELL_LIMIT);
  click(v, b.left + 7, b.top + 7);
  ASSERT_TRUE(v->m_view_flags & GR_ARMED);
  key(v, 0, letter);  // the tag, handed over with the drop
  shift(QEvent::KeyPress);
  key(v, Qt::Key_Plus, QStringLiteral("+"), Qt::ShiftModifier);
  shift(QEvent::KeyRelease);
  EXPECT_EQ(t->PreparedQuantity(), 200);
  EXPECT_FALSE(v->m_view_flags & GR_CONTINGENT);
  shift(QEvent::KeyPress);
  shift(QEvent::KeyRelease);
  EXPECT_TRUE(v->m_view_flags & GR_CONTINGENT);
  const int x = d.left + d.Width() / 3;
  drag(v, x, d.top + d.Height() / 2, x, d.top + d.Height() / 4);
  o = orders();
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(order_action(&o[1]), ORDER_SELL);
  EXPECT_EQ(o[1].relay.quantity, 200);
  EXPECT_EQ(o[1].relay.parent_id, o[0].relay.order_id);
  EXPECT_FALSE(v->m_view_flags & GR_CONTINGENT);

  // A second tap takes it back; contingent without a typed letter: refused.
  click(v, b.left + 7, b.top + 7);
  for (int i = 0; i < 3; i++) {
    shift(QEvent::KeyPress);
    shift(QEvent::KeyRelease);
  }
  EXPECT_TRUE(v->m_view_flags & GR_CONTINGENT);
  drag(v, x, d.top + d.Height() / 2, x, d.top + d.Height() / 4);
  EXPECT_EQ(orders().size(), 2u);
  ASSERT_FALSE(services_.boxes.empty());
  EXPECT_EQ(services_.boxes.back().text, "No order found with OCA letter  , order ignored");
}

TEST_F(TradeViewTest, PickingAFilledOrderRemovesItAndRemoveAsksOnlyForLiveOrders) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  CKvGrTradeView* t = v->GrTrade();
  KvRect d = data_rect(v);
  place_with_button(v, GR_BUY_LIMIT, d.top + d.Height() * 3 / 4);
  place_with_button(v, GR_BUY_LIMIT, d.top + d.Height() * 7 / 8);
  std::vector<order_rec> o = orders();
  ASSERT_EQ(o.size(), 2u);
  {
    kv_lock guard(g_chart_lock);
    set_order_status(rec->orders, ORDER_FILLED);
  }
  paint(v);
  KvRect tr = trade_rect(v);
  click(v, tr.left + 7, t->PriceToY(o[0].relay.limit));
  EXPECT_EQ(t->Selection().kind, GR_HIT_NONE);
  {
    kv_lock guard(g_chart_lock);
    EXPECT_EQ(rec->orders->flags & (ORDER_F_FINISHED | ORDER_F_STALE),
              (uint32_t)(ORDER_F_FINISHED | ORDER_F_STALE));
  }

  // "Remove Order" on the live one asks first.
  services_.boxes.clear();
  paint(v);
  t->IsOverGrTrade(tr.left + 7, t->PriceToY(o[1].relay.limit));
  ASSERT_TRUE(v->OnCmdMsg(ID_REMOVE_ORDER));
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_NE(services_.boxes[0].text.find("removes the order from Korvane only"), std::string::npos);
  o = orders();
  ASSERT_EQ(o.size(), 1u);  // the filled one was freed by the listing
  EXPECT_TRUE(o[0].flags & ORDER_F_STALE);
  EXPECT_EQ(o[0].status, (uint32_t)ORDER_SUBMITTED);  // never cancelled

  // A cancelled one goes without a question.
  place_with_button(v, GR_BUY_LIMIT, d.top + d.Height() * 3 / 4);
  order_rec* live = nullptr;
  {
    kv_lock guard(g_chart_lock);
    for (order_rec* p = rec->orders; p; p = p->next)
      if (!(p->flags & ORDER_F_STALE)) live = p;
    ASSERT_TRUE(live);
    cancel_order(live);
  }
  paint(v);
  services_.boxes.clear();
  double price;
  {
    kv_lock guard(g_chart_lock);
    price = live->relay.limit;
  }
  t->IsOverGrTrade(tr.left + 7, t->PriceToY(price));
  ASSERT_TRUE(v->OnCmdMsg(ID_REMOVE_ORDER));
  EXPECT_TRUE(services_.boxes.empty());
}

// A right click over trading's area opens the order menu about the order
// under the pointer; its commands go to the chart. Elsewhere the chart menu.
TEST_F(TradeViewTest, RightClickOverTheTradingAreaOpensTheOrderMenuOfTheOrderUnderIt) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  CKvGrTradeView* t = v->GrTrade();
  KvRect d = data_rect(v);
  place_with_button(v, GR_BUY_LIMIT, d.top + d.Height() * 3 / 4);
  std::vector<order_rec> o = orders();
  ASSERT_EQ(o.size(), 1u);
  {
    kv_lock guard(g_chart_lock);
    snprintf(rec->orders->relay.oca, sizeof rec->orders->relay.oca, "GRP7");
  }
  paint(v);
  KvRect tr = trade_rect(v);
  ASSERT_FALSE(tr.IsRectEmpty());
  const int x = tr.left + 7, y_order = t->PriceToY(o[0].relay.limit);
  const int y_empty = y_order > d.top + 40 ? d.top + 20 : d.bottom - 20;

  struct shown_menu {
    bool seen = false;
    QString first;
    bool attach = false;      // "Attach Study..." enabled
    bool chart_menu = false;  // the chart menu's pane items
  };
  // Right-clicks at (x, y) and chooses the command (0: closes the menu).
  auto right_click = [&](int cx, int cy, unsigned choose) {
    shown_menu m;
    m.seen = choose_from_popup(v, cx, cy, [&](QMenu* menu) {
      const QList<QAction*> actions = menu->actions();
      m.first = actions.isEmpty() ? QString() : actions.front()->text();
      for (QAction* a : actions) {
        if (a->objectName() == QLatin1String("cmd33323")) m.attach = a->isEnabled();
        if (a->objectName() == QLatin1String("cmd32773")) m.chart_menu = true;
      }
      return choose;
    });
    return m;
  };

  // Over the order: its group named; no studies, so nothing to attach.
  shown_menu m = right_click(x, y_order, 0);
  ASSERT_TRUE(m.seen);
  EXPECT_FALSE(m.chart_menu);
  EXPECT_EQ(m.first, QStringLiteral("OCA=\"GRP7\""));
  EXPECT_FALSE(m.attach);
  // In the area but over no order; outside the area the chart menu.
  m = right_click(x, y_empty, 0);
  EXPECT_EQ(m.first, QStringLiteral("No Order"));
  m = right_click(d.left + d.Width() / 3, y_order, 0);
  ASSERT_TRUE(m.seen);
  EXPECT_TRUE(m.chart_menu);

  // With a study on the chart an order under the pointer may take it.
  {
    kv_lock guard(g_chart_lock);
    ASSERT_TRUE(find_or_create_study(v->GetDocument()->m_chart, STUDY_SMA, 10, PRICE_CLOSE, 0.0));
  }
  bool attached = false;
  v->MapCommand(ID_ATTACH_STUDY, [&] { attached = true; });
  EXPECT_TRUE(right_click(x, y_order, 0).attach);
  EXPECT_FALSE(right_click(x, y_empty, 0).attach);
  EXPECT_TRUE(right_click(x, y_order, ID_ATTACH_STUDY).seen);
  EXPECT_TRUE(attached);

  // "Remove Order" asks for the live order, then takes it off the chart.
  services_.boxes.clear();
  ASSERT_TRUE(right_click(x, y_order, ID_REMOVE_ORDER).seen);
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_NE(services_.boxes[0].text.find("removes the order from Korvane only"), std::string::npos);
  o = orders();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_TRUE(o[0].flags & ORDER_F_STALE);
  EXPECT_EQ(o[0].status, (uint32_t)ORDER_SUBMITTED);

  // "Remove All Cancelled" from the menu takes every cancelled order away.
  place_with_button(v, GR_BUY_LIMIT, d.top + d.Height() * 3 / 4);
  {
    kv_lock guard(g_chart_lock);
    for (order_rec* p = rec->orders; p; p = p->next)
      if (!(p->flags & ORDER_F_STALE)) cancel_order(p);
  }
  paint(v);
  ASSERT_TRUE(right_click(x, y_empty, ID_REMOVE_CANCELLED).seen);
  for (const order_rec& r : orders()) EXPECT_TRUE(r.flags & ORDER_F_STALE);
}

// A symbol dropped on the chart leaves no order picked on the old one.
TEST_F(TradeViewTest, ADroppedSymbolDropsThePickedButton) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  KvRect b = v->GrTrade()->ButtonRect(GR_BUY_LIMIT);
  click(v, b.left + 7, b.top + 7);
  ASSERT_TRUE(v->m_view_flags & GR_ARMED);
  std::unique_ptr<QMimeData> data(kv_text_drag_data(QStringLiteral("TEST"), 0));
  KvRect d = data_rect(v);
  QPoint at(d.left + 40, d.top + 40);
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::NoButton,
                        Qt::NoModifier);
  QCoreApplication::sendEvent(v, &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::NoButton,
                  Qt::NoModifier);
  QCoreApplication::sendEvent(v, &drop);
  EXPECT_FALSE(v->m_view_flags & (GR_ARMED | GR_DRAGGING));
  EXPECT_EQ(v->GrTrade()->Selection().kind, GR_HIT_NONE);
}

// Showing graphical trading makes the symbol's order definition; a
// definition file that cannot be written is reported with the chart lock
// free, and trading is shown all the same.
TEST_F(TradeViewTest, ShowingTradingReportsAnUnwritableDefinitionWithTheLockFree) {
  write_price_file("TEST", TU_DAILY, wave_bars(120));
  CKvChartDoc* doc = new_chart();
  ASSERT_TRUE(doc);
  CKvChartView* v = view_of(doc);
  type_symbol(v, "TEST");
  ASSERT_TRUE(doc->m_chart && doc->m_chart->mqt);
  ASSERT_FALSE(g_orddef_store.FindKey("TEST"));
  // A folder where the definition file goes: no file can be written there.
  char path[1024];
  ASSERT_TRUE(data_folder_path(path, sizeof path, KV_DIR_DATA, "TEST.orddef"));
  ASSERT_TRUE(kv_make_dirs(path, nullptr));

  ASSERT_TRUE(v->OnCmdMsg(ID_SHOW_GRTRADE));  // Trading/Show Graphical Trading
  ASSERT_EQ(services_.boxes.size(), 1u);
  EXPECT_TRUE(services_.boxes[0].chart_lock_free);
  EXPECT_TRUE(v->GrTradeOn());
  EXPECT_TRUE(g_orddef_store.FindKey("TEST"));
  EXPECT_EQ(v->GrTrade()->Quote(), doc->m_chart->mqt);
}

// The label counts what still works, in lots: a partial fill leaves part of
// a lot, which shows as such and never as a working order of 0.
TEST_F(TradeViewTest, OrderLabelsCountTheWorkingQuantityInLots) {
  order_rec o{};
  o.letter = 'b';
  struct {
    int quantity, remaining, lot;
    const char* label;
  } cases[] = {
      {100, 0, 100, "b 1"},     // nothing reported yet: the order's quantity
      {100, 60, 100, "b 0.6"},  // 40 of 100 filled
      {300, 200, 100, "b 2"},
      {100, 60, 0, "b 60"},  // no lot size: shares
  };
  for (const auto& c : cases) {
    o.relay.quantity = c.quantity;
    o.remaining = c.remaining;
    EXPECT_EQ(CKvGrTradeView::OrderLabel(&o, c.lot), QString::fromLatin1(c.label))
        << c.quantity << " " << c.remaining << " " << c.lot;
  }
  o.letter = 0;
  o.remaining = 0;
  EXPECT_EQ(CKvGrTradeView::OrderLabel(&o, 0), QStringLiteral("_ 100"));
}

TEST_F(TradeViewTest, StatusColoursAndTheTwoLinesOfAStopLimitOrder) {
  order_rec o{};
  o.relay.type = order_type_word(ORDER_BUY, ORDER_DAY, ORDER_STPLMT);
  struct {
    uint32_t status;
    int line;
    COLORREF colour;
  } cases[] = {
      {ORDER_PENDING_SUBMIT, GR_LINE_LIMIT, 0xFFFF00},
      {ORDER_PENDING_CANCEL, GR_LINE_LIMIT, 0xFF00FF},
      {ORDER_PRE_SUBMITTED, GR_LINE_LIMIT, 0x000080},
      {ORDER_PRE_SUBMITTED, GR_LINE_AUX, 0x800000},
      {ORDER_SUBMITTED, GR_LINE_LIMIT, 0x00FF00},
      {ORDER_CANCELLED, GR_LINE_LIMIT, 0x0000FF},
      {ORDER_FILLED, GR_LINE_LIMIT, 0xC0C0C0},
      {ORDER_INACTIVE, GR_LINE_LIMIT, 0xC0C0C0},
      {99, GR_LINE_LIMIT, 0x00FFFF},
  };
  for (const auto& c : cases) {
    o.status = c.status;
    EXPECT_EQ(CKvGrTradeView::StatusColor(&o, c.line), c.colour) << c.status << " " << c.line;
  }
  o.relay.type = order_type_word(ORDER_BUY, ORDER_DAY, ORDER_STP);
  o.status = ORDER_PRE_SUBMITTED;
  EXPECT_EQ(CKvGrTradeView::StatusColor(&o, GR_LINE_LIMIT), 0x800000u);
}

TEST_F(TradeViewTest, StopLimitLinesAndThePositionLineAreDrawnInTheirColours) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  CKvGrTradeView* t = v->GrTrade();
  KvRect d = data_rect(v);
  double hi = t->YToPrice(d.top + d.Height() / 4), lo = t->YToPrice(d.top + d.Height() / 2);
  {
    kv_lock guard(g_chart_lock);
    rec->bid_size = rec->ask_size = 0;  // no market to trigger it: it waits
  }
  order_rec* o = place_paper(ORDER_BUY, ORDER_STPLMT, t->RoundToTick(lo), t->RoundToTick(hi));
  ASSERT_TRUE(o);
  {
    kv_lock guard(g_chart_lock);
    ASSERT_EQ(o->status, (uint32_t)ORDER_PRE_SUBMITTED);
    rec->paper_quantity = 100;
    rec->paper_avg_price = t->RoundToTick(t->YToPrice(d.top + d.Height() * 3 / 4));
  }
  v->Settings()->position_colors[0] = 0x00A000;
  paint(v);
  QImage img = v->backing();
  auto row_has = [&](double price, COLORREF c) {
    return row_pixels(img, d, t->PriceToY(price), c);
  };
  double aux, limit, avg;
  {
    kv_lock guard(g_chart_lock);
    aux = o->relay.aux, limit = o->relay.limit, avg = rec->paper_avg_price;
  }
  EXPECT_GT(row_has(aux, 0x800000), (d.Width() - 80) / 2);    // the stop line, navy
  EXPECT_GT(row_has(limit, 0x000080), (d.Width() - 80) / 2);  // the limit line, dark red
  EXPECT_GT(row_has(avg, 0x00A000), (d.Width() - 80) / 4);    // dotted position line
  {
    kv_lock guard(g_chart_lock);
    set_order_status(o, ORDER_SUBMITTED);
  }
  paint(v);
  img = v->backing();
  EXPECT_EQ(row_has(aux, 0x800000), 0);
  EXPECT_GT(row_has(limit, 0x00FF00), (d.Width() - 80) / 2);
}

// The mode label ("L--.P") left of the strip buttons keeps a clear column
// before the first button, so its last letter is not run into the button.
TEST_F(TradeViewTest, TheModeLabelStandsClearOfTheFirstButton) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  QImage img = v->backing();
  KvRect b = v->GrTrade()->ButtonRect(1);
  const COLORREF bg = v->Settings()->bg_color & 0xFFFFFF;
  int ink_right = -1;  // the label's rightmost inked column
  for (int x = b.left - 40; x < b.left; x++)
    for (int y = b.top; y < b.bottom; y++)
      if ((kv_colorref(img.pixelColor(x, y)) & 0xFFFFFF) != bg) ink_right = x;
  ASSERT_GE(ink_right, b.left - 40) << "no mode label left of the buttons";
  EXPECT_LT(ink_right, b.left - 1) << "the label runs into the button at x " << b.left;
}

// An order whose price lies beyond the pane's scale stays on the chart:
// its line is pinned at the edge it lies beyond, and can be picked there
// and dragged back into the bars' range.
TEST_F(TradeViewTest, OrdersBeyondThePricePaneArePinnedAtItsEdgeAndCanBeMoved) {
  price_pane pane;
  ASSERT_NO_FATAL_FAILURE(open_price_pane(&pane));
  auto [v, t, d, top, bottom] = pane;
  struct {
    int action;
    double price;
    int y;  // where it is pinned
  } cases[] = {
      {ORDER_SELL, t->RoundToTick(top + 3 * (top - bottom)), d.top + 7},
      {ORDER_BUY, t->RoundToTick(std::max(0.5, bottom - 3 * (top - bottom))), d.bottom - 8},
  };
  ASSERT_LT(cases[1].price, bottom);
  std::vector<uint32_t> serials;
  for (const auto& c : cases) {
    order_rec* o = place_paper(c.action, ORDER_LMT, c.price);
    ASSERT_TRUE(o);
    kv_lock guard(g_chart_lock);
    ASSERT_EQ(o->status, (uint32_t)ORDER_SUBMITTED);
    serials.push_back(o->serial);
  }
  paint(v);
  QImage img = v->backing();
  KvRect tr = trade_rect(v);
  for (size_t i = 0; i < 2; i++) {
    // A dashed green line at the edge.
    EXPECT_GT(row_pixels(img, d, cases[i].y, 0x00FF00), (d.Width() - 80) / 3) << i;
    // Its price, at the left on the pane's side of the line.
    int text = 0;
    for (int y = cases[i].y + (i == 0 ? 2 : -12); y < cases[i].y + (i == 0 ? 12 : -2); y++)
      for (int x = d.left + 1; x < d.left + 60; x++)
        if ((kv_colorref(img.pixelColor(x, y)) & 0xFFFFFF) == 0x00FF00) text++;
    EXPECT_GT(text, 10) << i;
    grtrade_hit h = t->IsOverGrTrade(tr.left + 7, cases[i].y);
    EXPECT_EQ(h.kind, GR_HIT_ORDER) << i;
    EXPECT_EQ(h.value, serials[i]) << i;
  }

  // The pinned sell is picked at the top and dropped inside the range.
  click(v, tr.left + 7, cases[0].y);
  ASSERT_EQ(t->Selection().kind, GR_HIT_ORDER);
  int y1 = d.top + d.Height() / 3;
  drag(v, d.left + d.Width() / 2, cases[0].y, d.left + d.Width() / 2, y1);
  kv_lock guard(g_chart_lock);
  order_rec* moved = find_order_by_serial(serials[0]);
  ASSERT_TRUE(moved);
  EXPECT_NEAR(moved->relay.limit, t->RoundToTick(t->YToPrice(y1)), 1e-9);
}

// Orders pinned at one edge share a line; the marker and label seen there
// are the last drawn, and the pointer on them picks that order, so Delete
// cancels the order the user sees and not one hidden under it.
TEST_F(TradeViewTest, OfOrdersPinnedTogetherThePointerPicksTheOneSeenOnTop) {
  price_pane pane;
  ASSERT_NO_FATAL_FAILURE(open_price_pane(&pane));
  auto [v, t, d, top, bottom] = pane;
  for (double below : {0.5, 0.25}) {
    order_rec* o = create_order(rec);
    ASSERT_TRUE(o);
    kv_lock guard(g_chart_lock);
    o->relay.type =
        order_type_word(ORDER_BUY, ORDER_DAY, ORDER_LMT) | ORDER_SIMULATED | ORDER_TRANSMIT;
    o->relay.quantity = 100;
    o->relay.limit = t->RoundToTick(std::max(0.5, bottom - below * (top - bottom)));
    place_order(o);
    ASSERT_EQ(o->status, (uint32_t)ORDER_SUBMITTED);
  }
  paint(v);
  uint32_t seen = 0;  // the last order drawn
  {
    kv_lock guard(g_chart_lock);
    for (order_rec* o = get_mqt_orders(rec); o; o = o->next) seen = o->serial;
  }
  KvRect tr = trade_rect(v);
  grtrade_hit h = t->IsOverGrTrade(tr.left + 7, d.bottom - 8);
  EXPECT_EQ(h.kind, GR_HIT_ORDER);
  EXPECT_EQ(h.value, seen);

  // Delete on it cancels that order and leaves the other working.
  t->RemoveSelectedOrder(1);
  kv_lock guard(g_chart_lock);
  for (order_rec* o = get_mqt_orders(rec); o; o = o->next)
    EXPECT_EQ(o->status == ORDER_CANCELLED || o->status == ORDER_PENDING_CANCEL, o->serial == seen)
        << o->serial;
}

TEST_F(TradeViewTest, RoundingToTheTickAndThirtySecondsShownAsSixtyFourths) {
  CKvChartView* v = open_test();
  ASSERT_TRUE(v);
  CKvGrTradeView* t = v->GrTrade();
  struct {
    double tick, price, rounded;
  } cases[] = {
      {0.25, 10.125, 10.0},  // halfway rounds down
      {0.25, 10.13, 10.25}, {0.25, 10.12, 10.0},
      {0.5, 7.8, 8.0},      {0, 10.1234, 10.1234},  // no tick: the price stays
  };
  for (const auto& c : cases) {
    def->tick_size = c.tick;
    {
      kv_lock guard(g_chart_lock);
      rec->tick_size = c.tick;
    }
    EXPECT_DOUBLE_EQ(t->RoundToTick(c.price), c.rounded) << c.tick << " " << c.price;
  }
  {
    kv_lock guard(g_chart_lock);
    rec->tick_size = 1.0 / 32;
  }
  char expect[64];
  format_price(100.5 + 1.0 / 64, expect, PRICE_CODE_64THS, 0);
  EXPECT_EQ(t->PriceText(100.5 + 1.0 / 64), QString::fromLatin1(expect));
}

}  // namespace
