// TWS's incoming messages against the fake TWS: ticks into trade, quote and
// summary records; order status, open orders and executions through the
// record handlers into the orders and the account file; market depth;
// history into the chart of the request; the next order id.
#include "platform/clock.h"
#include "platform/messages.h"
#include "data/chart.h"
#include "data/chartload.h"
#include "data/dates.h"
#include "data/exchclock.h"
#include "data/markets.h"
#include "data/quotecfg.h"
#include "data/srcdata.h"
#include "quotes/booksubs.h"
#include "quotes/livechart.h"
#include "quotes/mqt.h"
#include "quotes/qrclient.h"
#include "quotes/tests/live_source_fixture.h"
#include "quotes/tests/quotes_fixture.h"
#include "quotes/tssubs.h"
#include "broker/openorders.h"
#include "broker/tests/tws_data_fixture.h"
#include "broker/twshooks.h"

#include <cmath>
#include <thread>

namespace {

using fields = std::vector<std::string>;

struct tick_rec {
  int kind;
  float price;
  int size;
};

tick_rec decode_tick(const std::vector<uint8_t>& r) {
  tick_rec t;
  t.kind = r[7];
  t.price = get_lef(r.data() + 16);
  t.size = t.kind == 0 ? (int32_t)get_le32(r.data() + 20) : get_le16(r.data() + 24);
  return t;
}

class TwsMsgTest : public TwsDataTest {};

TEST_F(TwsMsgTest, TicksMakeTradeQuoteAndSummaryRecords) {
  mqt* r = stock("IBM", 3);
  connect();
  // A last price and its size make one trade.
  deliver({"1", "6", "3", "4", "101.5", "2", "0"});
  EXPECT_TRUE(taken().empty());
  deliver({"2", "6", "3", "5", "300"});
  auto recs = taken();
  ASSERT_EQ(1u, recs.size());
  EXPECT_EQ(QR_TICK, qr_record_code(recs[0].data()));
  EXPECT_EQ(3, qr_record_symbol(recs[0].data()));
  tick_rec t = decode_tick(recs[0]);
  EXPECT_EQ(0, t.kind);
  EXPECT_FLOAT_EQ(101.5f, t.price);
  EXPECT_EQ(300, t.size);
  // Two last prices without a size: the first goes out with the second.
  deliver({"1", "6", "3", "4", "102", "0", "0"});
  deliver({"1", "6", "3", "4", "103", "0", "0"});
  recs = taken();
  ASSERT_EQ(1u, recs.size());
  EXPECT_FLOAT_EQ(102.0f, decode_tick(recs[0]).price);
  deliver({"2", "6", "3", "5", "100"});
  ASSERT_EQ(1u, taken().size());
  // A bid price is held until a size changes; then the quote goes out.
  deliver({"1", "6", "3", "1", "100.25", "0", "0"});
  EXPECT_TRUE(taken().empty());
  deliver({"2", "6", "3", "0", "7"});
  recs = taken();
  ASSERT_EQ(1u, recs.size());
  EXPECT_EQ(1, decode_tick(recs[0]).kind);
  EXPECT_FLOAT_EQ(100.25f, decode_tick(recs[0]).price);
  EXPECT_EQ(7, decode_tick(recs[0]).size);
  // Previous close puts the summary record; the handlers store it.
  deliver({"1", "6", "3", "9", "99.5", "0", "0"});
  recs = taken();
  ASSERT_EQ(1u, recs.size());
  EXPECT_EQ(2, recs[0][7]);
  kvqr_dispatch_records(recs[0].data(), (int)recs[0].size());
  EXPECT_FLOAT_EQ(99.5f, r->prev_close);
  // Data arrived on the record.
  EXPECT_TRUE(r->flags & MQT_QUOTE_STORED);
}

// The day's volume TWS sends (size tick 8) is the volume the Quotes window
// shows: it reaches the record, and the day's first trade after it (dated
// by the exchange clock) does not take it back to 0 as a new day's.
TEST_F(TwsMsgTest, DayVolumeTickReachesTheRecordTheQuotesWindowReads) {
  use_live_source(root_, "TWS", "tws.cfg", kTwsSourceCfg);
  kv_clock_set_utc_ms(date_to_seconds(20261130, 15 * 3600 + 31 * 60 + 20) * 1000LL);  // 10:31:20
  mqt* r = stock("INTC", 3);
  {
    kv_lock guard(g_chart_lock);
    ASSERT_NE(nullptr, read_quote_source_cfg(MULTIQUOTE_TIMEUNIT));
    r->market = find_market("US");
    ASSERT_NE(nullptr, r->market);
  }
  connect();
  deliver({"2", "6", "3", "8", "12000"});
  dispatch_taken();
  EXPECT_EQ(12000, r->volume);
  deliver({"1", "6", "3", "4", "24.52", "0", "0"});
  deliver({"2", "6", "3", "5", "100"});
  dispatch_taken();
  EXPECT_EQ(20261130, r->quote_date);
  EXPECT_FLOAT_EQ(24.52f, r->last);
  EXPECT_GE(r->volume, 12000);
  kv_clock_reset();
  g_mqt_hooks = {};
  free_quote_source_cfgs();
  free_srcdata_cfg();
}

// A last price with its size is a trade of the symbol's time-and-sales
// window, as a relay's trade is; a bid or ask alone is not.
TEST_F(TwsMsgTest, TradeTicksReachTheSymbolsTimeAndSalesWindow) {
  mqt* r = stock("IBM", 3);
  connect();
  MessageSink sink;
  ASSERT_EQ(subscribe_time_sales("IBM", sink.wnd, TS_WANT_TRADES, nullptr, 0, nullptr), r);
  deliver({"1", "6", "3", "1", "101.25", "0", "0"});
  deliver({"2", "6", "3", "0", "4"});
  deliver({"1", "6", "3", "4", "101.5", "0", "0"});
  deliver({"2", "6", "3", "5", "300"});
  dispatch_taken();
  ASSERT_EQ(sink.count(WM_TRADE_UPDATE), 1);
  auto* e = (ts_entry*)sink.got.back().lparam;
  EXPECT_EQ(e->kind, TS_KIND_TRADE);
  EXPECT_FLOAT_EQ(e->price, 101.5f);
  EXPECT_EQ(e->size, 300);
  EXPECT_EQ((uint32_t)sink.got.back().wparam, time_sales_token(r, sink.wnd));
  free(e);
  EXPECT_EQ(unsubscribe_time_sales(r, sink.wnd), 1);
}

// TWS's ticks carry no time: they take the exchange clock's date and time,
// so that a one-minute chart gets the minute's bar and a new minute a new
// bar (never all in one bar, never undated).
TEST_F(TwsMsgTest, TicksAreDatedByTheExchangeClockAndBuildMinuteBars) {
  chart_load_hooks saved_hooks = g_chart_load_hooks;
  use_live_source(root_, "TWS", "tws.cfg", kTwsSourceCfg);
  kv_clock_set_utc_ms(date_to_seconds(20261130, 15 * 3600 + 31 * 60 + 20) * 1000LL);  // 10:31:20
  mqt* r = stock("INTC", 3);
  chart_rec* c = new_chart("INTC", TU_1MIN);
  {
    kv_lock guard(g_chart_lock);
    ASSERT_NE(nullptr, read_quote_source_cfg(MULTIQUOTE_TIMEUNIT));
    r->market = find_market("US");
    ASSERT_NE(nullptr, r->market);
    r->session_start = 9 * 3600 + 30 * 60;
    r->session_end = 16 * 3600;
    c->mqt = r;
    append_chart_link(&r->intraday_charts, c);
  }
  connect();
  auto tick = [&](const char* price, const char* size) {
    deliver({"1", "6", "3", "4", price, "0", "0"});
    deliver({"2", "6", "3", "5", size});
    dispatch_taken();
  };
  tick("24.52", "100");
  EXPECT_EQ(20261130, r->quote_date);
  EXPECT_EQ(10 * 3600 + 31 * 60 + 20, r->trade_time);
  ASSERT_GT(c->header.bar_count, 0);
  int n = c->header.bar_count;
  EXPECT_EQ(date_to_seconds(20261130, 10 * 3600 + 31 * 60), c->bars[n - 1].time);
  EXPECT_FLOAT_EQ(24.52f, c->bars[n - 1].close);
  kv_clock_advance_ms(60 * 1000);  // the next minute
  tick("24.60", "200");
  ASSERT_EQ(n + 1, c->header.bar_count);
  EXPECT_EQ(date_to_seconds(20261130, 10 * 3600 + 32 * 60), c->bars[n].time);
  EXPECT_FLOAT_EQ(24.60f, c->bars[n].close);
  {
    kv_lock guard(g_chart_lock);
    r->intraday_charts = nullptr;
  }
  free(c->bars);
  free(c->axis_marks);
  free(c);
  kv_clock_reset();
  g_mqt_hooks = {};
  g_chart_load_hooks = saved_hooks;
  free_quote_source_cfgs();
  free_srcdata_cfg();
}

TEST_F(TwsMsgTest, IdsAtOrBelowZeroHaveNoTicker) {
  stock("IBM", 300);
  for (int id : {0, -1, -300}) {
    EXPECT_EQ(0, tws_fold_id(id));
    kv_lock guard(g_chart_lock);
    EXPECT_EQ(nullptr, tws_id_record(id));
  }
  EXPECT_EQ(300, tws_fold_id(600));
  EXPECT_EQ(5, tws_fold_id(305));
  tws_tick_price(0, 4, 10);
  tws_tick_size(-300, 5, 10);
  EXPECT_TRUE(taken().empty());
}

TEST_F(TwsMsgTest, OrderStatusOpenOrderAndExecutionReachOrdersAndAccountFile) {
  g_pref_flags1 |= PREF1_TRADING;
  mqt* r = stock("IBM", 4);
  order_rec* o;
  {
    kv_lock guard(g_chart_lock);
    o = limit_order(r, ORDER_BUY, ORDER_DAY, 100, 0);
    o->relay.order_id = 41;
    o->status = ORDER_PENDING_SUBMIT;
  }
  MessageSink sink;
  {
    kv_lock guard(g_chart_lock);
    o->window = sink.wnd;
  }
  connect();
  // Status of another client is not ours.
  deliver({"3", "6", "41", "Filled", "100", "0", "10.5", "9", "0", "10.5", "3", ""});
  EXPECT_TRUE(taken().empty());
  deliver({"3", "6", "41", "Submitted", "40", "60", "10.5", "9", "0", "10.5", "7", ""});
  dispatch_taken();
  EXPECT_EQ((uint32_t)ORDER_SUBMITTED, o->status);
  EXPECT_EQ(40, o->filled);
  EXPECT_EQ(60, o->remaining);
  EXPECT_GE(sink.count(WM_ORDER_STATUS), 1);

  // An open order of a stock on SMART names "M~IBM" ... the ticker of IBM
  // is found by its name without the prefix.
  fields open = {"5",    "8",   "42",   "IBM", "STK", "",   "0",   "",    "SMART",
                 "USD",  "IBM", "SELL", "200", "STP", "0",  "9.5", "GTC", "OCA1",
                 "U123", "O",   "0",    "ref", "7",   "77", "0",   "0",   "0",
                 "",     "",    "",     "",    "",    "",   ""};
  deliver(open);
  auto recs = taken();
  ASSERT_EQ(1u, recs.size());
  EXPECT_EQ(QR_OPEN_ORDER, qr_record_code(recs[0].data()));
  EXPECT_EQ(4, qr_record_symbol(recs[0].data()));
  kvqr_dispatch_records(recs[0].data(), (int)recs[0].size());
  {
    kv_lock guard(g_chart_lock);
    order_rec* got = find_order_by_id(42);
    ASSERT_NE(nullptr, got);
    EXPECT_EQ(ORDER_SELL, order_action(got));
    EXPECT_EQ(ORDER_STP, order_type(got));
    EXPECT_EQ(ORDER_GTC, order_tif(got));
    EXPECT_EQ(200, got->relay.quantity);
    EXPECT_DOUBLE_EQ(9.5, got->relay.aux);
    EXPECT_STREQ("U123", got->relay.account);
  }

  // An execution of this client goes into the account's trade file.
  // Version 7: request id, order id, contract id, contract, execution,
  // liquidation, cumulative quantity and average price.
  deliver({"11",
           "7",
           "1",
           "41",
           "8314",
           "IBM",
           "STK",
           "",
           "0",
           "",
           "SMART",
           "USD",
           "IBM",
           "0001f4e8.4c0a.01",
           "20261210  10:15:30",
           "U123",
           "ISLAND",
           "BOT",
           "40",
           "10.5",
           "9",
           "7",
           "0",
           "40",
           "10.5"});
  recs = taken();
  ASSERT_EQ(1u, recs.size());
  EXPECT_EQ(QR_EXECUTION, qr_record_code(recs[0].data()));
  execution_rec e;
  decode_execution(recs[0].data(), &e);
  EXPECT_EQ(4, e.symbol_number);
  EXPECT_STREQ("0001f4e8.4c0a.01", e.f.exec_id);
  EXPECT_EQ(10 * 3600 + 15 * 60 + 30, e.f.quote_time);
  EXPECT_EQ(date_to_seconds(20261210, 10 * 3600 + 15 * 60 + 30), e.f.exec_time);
  kvqr_dispatch_records(recs[0].data(), (int)recs[0].size());
  {
    kv_lock guard(g_chart_lock);
    account_rec* a = get_account("U123");
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(1, a->count);
    EXPECT_EQ(40, a->trades[0].f.quantity);
    EXPECT_TRUE(append_new_trades(a));
  }
  char path[512];
  ASSERT_NE(nullptr, account_file_path(path, sizeof path, "U123"));
  FILE* f = fopen(path, "rb");
  ASSERT_NE(nullptr, f);
  fseek(f, 0, SEEK_END);
  EXPECT_EQ(TRADE_SIZE, ftell(f));
  fclose(f);
}

// An order TWS rejects: the line names the order and TWS's reason, the
// order is cancelled, and it is not saved at exit as an open order (it
// would come back Inactive and be cancelled again at the broker).
TEST_F(TwsMsgTest, RejectedOrderIsNamedAndNotKeptAsOpen) {
  g_pref_flags1 |= PREF1_TRADING;
  mqt* r = stock("IBM", 4);
  order_rec *rejected, *working;
  {
    kv_lock guard(g_chart_lock);
    rejected = limit_order(r, ORDER_BUY, ORDER_DAY, 100, 24.5);
    rejected->relay.order_id = 41;
    rejected->status = ORDER_SUBMITTED;
    working = create_order(r);
    working->relay.type = order_type_word(ORDER_SELL, ORDER_GTC, ORDER_STP) | ORDER_TRANSMIT;
    working->relay.quantity = 100;
    working->relay.aux = 20;
    working->relay.order_id = 42;
    working->status = ORDER_SUBMITTED;
  }
  connect();
  deliver({"4", "2", "41", "201", "Order rejected - reason:Insufficient funds"});
  pump();
  EXPECT_TRUE(has_status("Order 41 rejected: BUY 100 IBM LMT 24.5: IB Error(201): Order rejected"));
  EXPECT_EQ((uint32_t)ORDER_CANCELLED, rejected->status);
  ASSERT_EQ(1, write_open_orders());
  free_all_mqts();
  EXPECT_EQ(1, read_open_orders());
  kv_lock guard(g_chart_lock);
  EXPECT_EQ(nullptr, find_order_by_id(41));
  order_rec* kept = find_order_by_id(42);
  ASSERT_NE(nullptr, kept);
  EXPECT_EQ((uint32_t)ORDER_INACTIVE, kept->status);
}

// After a reconnect TWS repeats what it knows of an order, and an answer
// may be older than the order's end: a filled or cancelled order stays
// done, keeps its figures, and Cancel All finds nothing to cancel.
TEST_F(TwsMsgTest, FinishedOrderStaysDoneThroughStaleAnswers) {
  g_pref_flags1 |= PREF1_TRADING;
  mqt* r = stock("INTC", 4);
  connect();
  const fields open = {"5",    "8",    "41",  "INTC", "STK", "",   "0", "",    "SMART",
                       "USD",  "INTC", "BUY", "100",  "LMT", "30", "0", "DAY", "",
                       "U123", "O",    "0",   "ref",  "7",   "77", "0", "0",   "0",
                       "",     "",     "",    "",     "",    "",   ""};
  auto status = [](const char* what, const char* filled, const char* remaining) {
    return fields{"3", "6", "41", what, filled, remaining, "30", "9", "0", "30", "7", ""};
  };
  struct end_case {
    const char* how;
    int filled;
  } ends[] = {{"Filled", 100}, {"Cancelled", 0}};
  for (const end_case& end : ends) {
    SCOPED_TRACE(end.how);
    order_rec* o;
    {
      kv_lock guard(g_chart_lock);
      o = limit_order(r, ORDER_BUY, ORDER_DAY, 100, 30);
      o->relay.order_id = 41;
      o->status = ORDER_PENDING_SUBMIT;
    }
    deliver(status("Submitted", "0", "100"));
    deliver(status(end.how, end.filled ? "100" : "0", "0"));
    dispatch_taken();
    ASSERT_EQ(std::string(end.how) == "Filled" ? (uint32_t)ORDER_FILLED : (uint32_t)ORDER_CANCELLED,
              o->status);
    uint32_t done = o->status;
    // The answers of the reconnect, in the order TWS sends them, and a
    // state this program does not know.
    deliver(open);
    deliver(status("PreSubmitted", "0", "100"));
    deliver(status("Submitted", "0", "100"));
    deliver(status("PendingSubmit", "0", "100"));
    deliver(status("ApiPending", "0", "100"));
    dispatch_taken();
    {
      kv_lock guard(g_chart_lock);
      EXPECT_EQ(o, find_order_by_id(41));
      EXPECT_EQ(done, o->status);
      EXPECT_EQ(0, o->relay.quantity);
      EXPECT_EQ(0, o->remaining);
      EXPECT_EQ(end.filled, o->filled);
      for (order_rec* p = r->orders; p; p = p->next)
        EXPECT_TRUE(p->status == ORDER_FILLED || p->status == ORDER_CANCELLED)
            << "order " << p->relay.order_id << " is working again";
      // Saved at exit, it would come back from the file.
      EXPECT_FALSE(open_order_is_saved(o));
      delete_order(o);
    }
  }
}

// Messages of the versions a newer TWS sends carry fields this program
// drops; each is read whole, so the message after it is read as sent.
TEST_F(TwsMsgTest, NewerMessageVersionsAreReadWhole) {
  g_pref_flags1 |= PREF1_TRADING;
  mqt* r = stock("IBM", 4);
  connect();
  struct versioned {
    const char* what;
    fields msg;
  };
  const versioned cases[] = {
      {"execution 10",
       {"11",
        "10",
        "1",
        "41",
        "8314",
        "IBM",
        "STK",
        "",
        "0",
        "",
        "100",
        "SMART",
        "USD",
        "IBM",
        "IBM",
        "ex.10",
        "20261210  10:15:30",
        "U123",
        "ISLAND",
        "BOT",
        "40",
        "10.5",
        "9",
        "7",
        "0",
        "40",
        "10.5",
        "ref",
        "rule",
        "1.5"}},
      {"execution 6", {"11",   "6",      "41",    "8314", "IBM",  "STK",  "",
                       "0",    "",       "SMART", "USD",  "IBM",  "ex.6", "20261210  10:15:31",
                       "U123", "ISLAND", "SLD",   "10",   "10.6", "9",    "7",
                       "0",    "10",     "10.6"}},
      {"contract details 8",
       {"10",
        "8",
        "3",
        "IBM",
        "STK",
        "",
        "0",
        "",
        "SMART",
        "USD",
        "IBM",
        "NMS",
        "IBM",
        "8314",
        "0.01",
        "1",
        "LMT,MKT",
        "SMART,ISLAND",
        "1",
        "0",
        "Intl Bus Mach",
        "NYSE",
        "",
        "Tech",
        "Computers",
        "Hardware",
        "EST",
        "0930-1600",
        "0930-1600",
        "rule",
        "2.0",
        "2",
        "ISIN",
        "US4592001014",
        "CUSIP",
        "459200101"}},
      {"portfolio 8", {"7",   "8",   "8314", "IBM", "STK", "",      "0",   "",     "1",  "NYSE",
                       "USD", "IBM", "IBM",  "300", "110", "33000", "100", "3000", "50", "U123"}},
      {"option computation 6",
       {"21", "6", "4", "10", "0.3", "0.5", "2.1", "0", "0.02", "0.1", "-0.05", "100"}},
      {"contract details 2",
       {"10", "2", "IBM", "STK", "", "0", "", "SMART", "USD", "IBM", "NMS", "IBM", "8314", "0.01",
        "1", "LMT", "SMART", "1"}},
  };
  int next = 100;
  for (const versioned& c : cases) {
    SCOPED_TRACE(c.what);
    fields both = c.msg;
    for (const char* f : {"9", "1"}) both.push_back(f);
    both.push_back(std::to_string(++next));
    deliver(both);
    ASSERT_TRUE(kv_wait_until([] { return tws_process_message() != 0; }));
    EXPECT_EQ(next, g_tws_next_order_id.load());
    EXPECT_TRUE(g_tws_connected.load());
  }
  // What the handlers kept of them.
  auto recs = taken();
  ASSERT_EQ(2u, recs.size());
  execution_rec e;
  decode_execution(recs[0].data(), &e);
  EXPECT_STREQ("ex.10", e.f.exec_id);
  EXPECT_EQ(40, e.f.quantity);
  decode_execution(recs[1].data(), &e);
  EXPECT_STREQ("ex.6", e.f.exec_id);
  EXPECT_STREQ("SLD", e.f.side);
  EXPECT_STREQ("NMS", r->market_name);
  EXPECT_DOUBLE_EQ(300, r->account_positions[0].quantity);
  // Those details had a price magnifier of 1; one of 100 says the contract
  // is quoted in hundredths of its average cost's currency, and one of 1
  // again takes that back.
  EXPECT_EQ(0u, r->price_display & MQT_PRICE_PERCENT);
  fields cents = cases[2].msg;
  ASSERT_EQ("1", cents[18]);
  cents[18] = "100";
  deliver(cents);
  EXPECT_EQ((uint32_t)MQT_PRICE_PERCENT, r->price_display & MQT_PRICE_PERCENT);
  deliver(cases[2].msg);
  EXPECT_EQ(0u, r->price_display & MQT_PRICE_PERCENT);
}

TEST_F(TwsMsgTest, NextValidIdNeverMovesDown) {
  connect();
  deliver({"9", "1", "50"});
  EXPECT_EQ(50, g_tws_next_order_id.load());
  deliver({"9", "1", "20"});
  EXPECT_EQ(50, g_tws_next_order_id.load());
  deliver({"9", "1", "60"});
  EXPECT_EQ(60, g_tws_next_order_id.load());
}

TEST_F(TwsMsgTest, DuplicateOrderIdCancelsTheOrderWithItsLine) {
  mqt* r = stock("IBM", 4);
  order_rec* o;
  {
    kv_lock guard(g_chart_lock);
    o = create_order(r);
    o->relay.order_id = 77;
    o->status = ORDER_PENDING_SUBMIT;
  }
  connect();
  deliver({"4", "2", "77", "103", "Duplicate order id"});
  EXPECT_EQ((uint32_t)ORDER_CANCELLED, o->status);
  EXPECT_TRUE(has_status("IB Error(103): Duplicate order id"));
}

TEST_F(TwsMsgTest, MarketDepthRowsAndOutOfRangePositions) {
  mqt* r = stock("IBM", 2);
  connect();
  for (int i = 0; i < 10; i++)
    deliver({"12", "1", "2", std::to_string(i), "0", "1", std::to_string(100 - i), "10"});
  // Position 9 with operation 0 replaces the last row.
  deliver({"12", "1", "2", "9", "0", "1", "50", "99"});
  EXPECT_DOUBLE_EQ(50, r->depth_bids[9].price);
  EXPECT_EQ(99, r->depth_bids[9].size);
  EXPECT_DOUBLE_EQ(92, r->depth_bids[8].price);
  // Insert at 0 moves every row down one; the last falls off.
  deliver({"12", "1", "2", "0", "0", "1", "101", "5"});
  EXPECT_DOUBLE_EQ(101, r->depth_bids[0].price);
  EXPECT_DOUBLE_EQ(100, r->depth_bids[1].price);
  EXPECT_DOUBLE_EQ(92, r->depth_bids[9].price);
  mqt_depth_row before[10];
  memcpy(before, r->depth_bids, sizeof before);
  // Position 10, a negative position, side 2: dropped.
  for (fields m : {fields{"12", "1", "2", "10", "0", "1", "1", "1"},
                   fields{"12", "1", "2", "-1", "0", "1", "1", "1"},
                   fields{"12", "1", "2", "3", "1", "2", "1", "1"}})
    deliver(m);
  EXPECT_EQ(0, memcmp(before, r->depth_bids, sizeof before));
  // Delete clears the row without moving the others; asks are side 0.
  deliver({"12", "1", "2", "1", "2", "1", "0", "0"});
  EXPECT_EQ(0, r->depth_bids[1].size);
  EXPECT_DOUBLE_EQ(101, r->depth_bids[0].price);
  deliver({"12", "1", "2", "0", "1", "0", "102", "3"});
  EXPECT_DOUBLE_EQ(102, r->depth_asks[0].price);
}

// An order-book or level 2 window of a symbol asks TWS for the symbol's
// depth when it subscribes, shows each answer, and the depth is cancelled
// when the last book window of the symbol closes unless a working order
// still keeps it.  The request thread's part is played here by
// router_stream_change, in the order the windows post their requests.
TEST_F(TwsMsgTest, BookWindowsAskForTheirSymbolsDepthAndShowItsAnswers) {
  TwsHooksInstalled hooks;
  use_live_source(root_, "TWS", "tws.cfg", kTwsSourceCfg);
  kv_clock_set_utc_ms(date_to_seconds(20261130, 15 * 3600 + 31 * 60 + 20) * 1000LL);  // 10:31:20
  mqt* r = stock("INTC", 3);
  {
    kv_lock guard(g_chart_lock);
    ASSERT_NE(nullptr, read_quote_source_cfg(MULTIQUOTE_TIMEUNIT));
    r->market = find_market("US");
    r->streams_held = STREAM_QUOTES;  // TWS streams its quotes already
  }
  connect();
  MessageSink lev2, book;
  uint8_t lev2_buf[BOOK_BUFFER_SIZE] = {}, book_buf[BOOK_BUFFER_SIZE] = {};
  auto entry = [](const uint8_t* buf, int base, int row) { return buf + base + row * BOOK_ENTRY; };
  const int at_1031 = 10 * 3600 + 31 * 60 + 20;

  // A level 2 window of INTC: the request carries the window's symbol.
  ASSERT_EQ(r, subscribe_level2("INTC", lev2.wnd, lev2_buf, 0));
  router_stream_change(r, STREAM_ADD | STREAM_LEVEL2);
  auto got = peer_.read_fields(13);
  ASSERT_EQ(13u, got.size());
  EXPECT_EQ((std::vector<std::string>{"10", "1", "3", "INTC", "STK"}),
            std::vector<std::string>(got.begin(), got.begin() + 5));
  EXPECT_EQ("SMART", got[9]);

  // The answers: a bid and an ask, then the bid's size changes.
  deliver({"12", "1", "3", "0", "0", "1", "24.49", "300"});
  deliver({"12", "1", "3", "0", "0", "0", "24.51", "250"});
  deliver({"12", "1", "3", "0", "1", "1", "24.49", "1200"});
  dispatch_taken();
  ASSERT_GE(lev2.count(WM_LEVEL2_UPDATE), 1);
  const uint8_t* bid = entry(lev2_buf, BOOK_BIDS, 0);
  const uint8_t* ask = entry(lev2_buf, BOOK_ASKS, 0);
  EXPECT_FLOAT_EQ(24.49f, get_lef(bid + BOOK_OFF_PRICE));
  EXPECT_EQ(12, get_le16(bid + BOOK_OFF_SIZE));  // lots of 100
  EXPECT_EQ(1, get_le16(bid + BOOK_OFF_COUNT));
  EXPECT_EQ((uint32_t)at_1031, get_le32(bid + BOOK_OFF_WORD) & 0x1FFFF);
  EXPECT_FLOAT_EQ(24.51f, get_lef(ask + BOOK_OFF_PRICE));
  EXPECT_EQ(3, get_le16(ask + BOOK_OFF_SIZE));  // a part lot counts
  EXPECT_EQ(0, get_le16(entry(lev2_buf, BOOK_BIDS, 1) + BOOK_OFF_SIZE));
  // Every entry names the market the depth came from.
  EXPECT_EQ(0, memcmp(lev2_buf + (get_le32(bid + BOOK_OFF_WORD) >> 24) * 4, "SMAR", 4));

  // An order book window of INTC while the depth flows: no second request,
  // the book so far at once, in shares.
  ASSERT_EQ(r, subscribe_orderbook("INTC", book.wnd, book_buf, 0));
  router_stream_change(r, STREAM_ADD | STREAM_ORDER_BOOK);
  dispatch_taken();
  EXPECT_GE(book.count(WM_ORDERBOOK_UPDATE), 1);
  EXPECT_EQ(1200u, get_le32(entry(book_buf, BOOK_BIDS, 0) + BOOK_OFF_SIZE));
  EXPECT_EQ(250u, get_le32(entry(book_buf, BOOK_ASKS, 0) + BOOK_OFF_SIZE));

  // Collection off cancels the market data and the depth with it; on
  // again, the depth is asked anew and its answers build the book afresh.
  router_stream_change(r, STREAM_COLLECTION_OFF);
  EXPECT_EQ((std::vector<std::string>{"2", "2", "3", "11", "1", "3"}), peer_.read_fields(6));
  router_stream_change(r, STREAM_COLLECTION_ON);
  EXPECT_EQ("1", peer_.read_fields(14).at(0));  // the quotes' market data
  EXPECT_EQ("9", peer_.read_fields(10).at(0));  // its contract details
  EXPECT_EQ("10", peer_.read_fields(13).at(0));
  deliver({"12", "1", "3", "0", "0", "1", "24.49", "1200"});
  dispatch_taken();
  EXPECT_EQ(1200u, get_le32(entry(book_buf, BOOK_BIDS, 0) + BOOK_OFF_SIZE));
  EXPECT_EQ(0u, get_le32(entry(book_buf, BOOK_BIDS, 1) + BOOK_OFF_SIZE));

  // The level 2 window closes: the order book still shows the depth.
  ASSERT_EQ(1, unsubscribe_level2(r, lev2.wnd));
  router_stream_change(r, STREAM_DROP | STREAM_LEVEL2);
  // A working order keeps the depth after the last window closes.
  g_order_hooks.ensure_mkt_depth(r);
  ASSERT_EQ(1, unsubscribe_orderbook(r, book.wnd));
  router_stream_change(r, STREAM_DROP | STREAM_ORDER_BOOK);
  EXPECT_TRUE(r->flags & 0x200);
  EXPECT_EQ(1200, r->depth_bids[0].size);
  // Nothing went out since the request: the next fields are the next request's.
  ReqExecutions();
  EXPECT_EQ((std::vector<std::string>{"7", "1"}), peer_.read_fields(2));

  // Without the order (a full refresh lets every depth go), a window asks
  // again, and the last window's close cancels the depth alone: no cancel
  // of market data goes with it.
  {
    kv_lock guard(g_chart_lock);
    g_qr_hooks.release_market_depth(r);
  }
  EXPECT_EQ((std::vector<std::string>{"11", "1", "3"}), peer_.read_fields(3));
  ASSERT_EQ(r, subscribe_orderbook("INTC", book.wnd, book_buf, 0));
  router_stream_change(r, STREAM_ADD | STREAM_ORDER_BOOK);
  EXPECT_EQ("10", peer_.read_fields(13).at(0));
  ASSERT_EQ(1, unsubscribe_orderbook(r, book.wnd));
  router_stream_change(r, STREAM_DROP | STREAM_ORDER_BOOK);
  EXPECT_EQ((std::vector<std::string>{"11", "1", "3"}), peer_.read_fields(3));
  EXPECT_FALSE(r->flags & 0x200);
  EXPECT_EQ(0, r->depth_bids[0].size);
  ReqExecutions();
  EXPECT_EQ((std::vector<std::string>{"7", "1"}), peer_.read_fields(2));

  kv_clock_reset();
  g_mqt_hooks = {};
  free_quote_source_cfgs();
  free_srcdata_cfg();
}

// TWS lost its market data (or the connection is new): every symbol's
// market data is asked for again, and so is the depth of a symbol a book
// window or a working order still needs, so that the book does not freeze;
// a symbol nothing needs depth for gets none.
TEST_F(TwsMsgTest, DepthIsAskedAgainAfterTheMarketDataIsLost) {
  TwsHooksInstalled hooks;
  use_live_source(root_, "TWS", "tws.cfg", kTwsSourceCfg);
  kv_clock_set_utc_ms(date_to_seconds(20261130, 15 * 3600 + 31 * 60 + 20) * 1000LL);
  mqt* intc = stock("INTC", 3);  // a level 2 window's
  mqt* msft = stock("MSFT", 4);  // a working order's
  mqt* ibm = stock("IBM", 5);    // quotes only
  {
    kv_lock guard(g_chart_lock);
    ASSERT_NE(nullptr, read_quote_source_cfg(MULTIQUOTE_TIMEUNIT));
    for (mqt* r : {intc, msft, ibm}) {
      r->market = find_market("US");
      r->streams_held = STREAM_QUOTES;
    }
  }
  connect();
  MessageSink lev2;
  uint8_t lev2_buf[BOOK_BUFFER_SIZE] = {};
  ASSERT_EQ(intc, subscribe_level2("INTC", lev2.wnd, lev2_buf, 0));
  router_stream_change(intc, STREAM_ADD | STREAM_LEVEL2);
  ASSERT_EQ("10", peer_.read_fields(13).at(0));
  g_order_hooks.ensure_mkt_depth(msft);
  ASSERT_EQ("10", peer_.read_fields(13).at(0));

  // Every field sent up to an executions request, and how many depth
  // requests among them name the symbol.
  auto sent = [&] {
    ReqExecutions();
    std::vector<std::string> out;
    std::string f;
    while (peer_.read_field(&f)) {
      out.push_back(f);
      size_t n = out.size();
      if (n >= 2 && out[n - 2] == "7" && out[n - 1] == "1") break;
    }
    return out;
  };
  auto depth_requests = [](const std::vector<std::string>& fields, const char* symbol) {
    int n = 0;
    for (size_t i = 0; i + 3 < fields.size(); i++)
      n += fields[i] == "10" && fields[i + 1] == "1" && fields[i + 3] == symbol;
    return n;
  };

  for (int after_close : {0, 1}) {
    SCOPED_TRACE(after_close);
    router_resubscribe(after_close);
    std::vector<std::string> got = sent();
    EXPECT_EQ(1, depth_requests(got, "INTC"));
    EXPECT_EQ(1, depth_requests(got, "MSFT"));
    EXPECT_EQ(0, depth_requests(got, "IBM"));
    // The new depth answers reach the level 2 window.
    int id;
    {
      kv_lock guard(g_chart_lock);
      id = intc->symbol_slot;
    }
    ASSERT_TRUE(qr_symbol_valid(id));
    dispatch_taken();
    int before = lev2.count(WM_LEVEL2_UPDATE);
    deliver({"12", "1", std::to_string(id), "0", "0", "1", after_close ? "24.40" : "24.45", "500"});
    dispatch_taken();
    EXPECT_GT(lev2.count(WM_LEVEL2_UPDATE), before);
    EXPECT_FLOAT_EQ(after_close ? 24.40f : 24.45f, get_lef(lev2_buf + BOOK_BIDS + BOOK_OFF_PRICE));
  }

  // The order's depth is cancelled under its new ticker, then the window's.
  int msft_id;
  {
    kv_lock guard(g_chart_lock);
    msft_id = msft->symbol_slot;
    g_qr_hooks.release_market_depth(msft);
  }
  EXPECT_EQ((std::vector<std::string>{"11", "1", std::to_string(msft_id)}), peer_.read_fields(3));
  ASSERT_EQ(1, unsubscribe_level2(intc, lev2.wnd));
  router_stream_change(intc, STREAM_DROP | STREAM_LEVEL2);
  EXPECT_EQ("11", peer_.read_fields(3).at(0));

  kv_clock_reset();
  g_mqt_hooks = {};
  free_quote_source_cfgs();
  free_srcdata_cfg();
}

// A chart of the unit with room for bars.
chart_rec* fetch_chart(const char* symbol, int unit) {
  chart_rec* c = new_chart_with_slots(symbol, unit, 16);
  return c;
}

TEST_F(TwsMsgTest, HistoryFillsTheChartOfItsRequestOnly) {
  mqt* r = stock("IBM", 5);
  connect();
  chart_rec* daily = fetch_chart("IBM", 390);
  std::thread req([&] { EXPECT_EQ(1, IBReqIntradayData(daily, r, 30, "20261210 21:00:00 UTC")); });
  auto got = peer_.read_fields(21);
  req.join();
  ASSERT_EQ(21u, got.size());
  EXPECT_EQ("20", got[0]);
  EXPECT_EQ("305", got[2]);
  EXPECT_EQ("1 day", got[15]);
  EXPECT_EQ("30 D", got[16]);
  EXPECT_EQ("TRADES", got[18]);
  // A daily bar dated yyyymmdd becomes that day; stock volume x 100.
  deliver({"17", "3", "305", "a", "b", "1", "20261209", "10", "12", "9", "11", "70", "10.5",
           "false", "3"});
  ASSERT_EQ(1, daily->header.bar_count);
  EXPECT_EQ(date_to_seconds(20261209, 0), daily->bars[0].time);
  EXPECT_EQ(7000, daily->bars[0].volume);
  EXPECT_FLOAT_EQ(12, daily->bars[0].high);
  // A late reply to another request fills nothing.
  deliver({"17", "3", "306", "a", "b", "1", "20261210", "10", "12", "9", "11", "70", "10.5", "true",
           "3"});
  EXPECT_EQ(1, daily->header.bar_count);
  tws_clear_hmds_target();
  destroy_chart(daily);

  // An intraday bar in seconds keeps its time plus the exchange offset.
  chart_rec* minute = fetch_chart("IBM", 1);
  std::thread req2([&] { IBReqIntradayData(minute, r, 7200, "20261210 21:00:00 UTC"); });
  got = peer_.read_fields(21);
  req2.join();
  EXPECT_EQ("1 min", got[15]);
  EXPECT_EQ("7200", got[16]);
  int offset = exchange_local_seconds(r->market, kv_now_utc_seconds());
  deliver({"17", "3", "305", "a", "b", "1", "1765400000", "10", "12", "9", "11", "70", "10.5",
           "true", "3"});
  ASSERT_EQ(1, minute->header.bar_count);
  EXPECT_EQ(1765400000 + offset, minute->bars[0].time);
  EXPECT_TRUE(minute->bars[0].flags & 0x8000000);
  tws_clear_hmds_target();
  destroy_chart(minute);
}

// A history reply over a weekend: the minutes of Saturday and Sunday make
// no bar of a minute or tick chart (they would stand in the price file as
// sessions), and Status Messages says how many were dropped.  A daily
// chart takes its bars as sent.
TEST_F(TwsMsgTest, HistoryBarsOfDaysTheMarketDoesNotTradeAreDropped) {
  mqt* r = stock("IBM", 5);
  connect();
  const int days[] = {20261127, 20261128, 20261129, 20261130};  // Friday to Monday
  fields reply = {"17", "3", "305", "a", "b", "8"};
  for (int d : days)
    for (int minute : {0, 1}) {
      int64_t t = date_to_seconds(d, 15 * 3600 + minute * 60);  // 10:00 in New York
      reply.insert(reply.end(),
                   {std::to_string(t), "10", "12", "9", "11", "70", "10.5", "false", "3"});
    }
  for (int unit : {1, TU_TICK_BASE - 100}) {
    statuses_.clear();
    chart_rec* c = fetch_chart("IBM", unit);
    std::thread req([&] { IBReqIntradayData(c, r, 4, "20261130 21:00:00 UTC"); });
    peer_.read_fields(21);
    req.join();
    deliver(reply);
    ASSERT_EQ(4, c->header.bar_count) << unit;
    for (int i = 0; i < 4; i++) {
      int d = seconds_to_date(c->bars[i].time);
      EXPECT_TRUE(d == 20261127 || d == 20261130) << d;
    }
    EXPECT_TRUE(has_status("History bars dropped: IBM, 4 of days the market does not trade"));
    tws_clear_hmds_target();
    destroy_chart(c);
  }
  chart_rec* daily = fetch_chart("IBM", 390);
  std::thread req([&] { IBReqIntradayData(daily, r, 4, "20261130 21:00:00 UTC"); });
  peer_.read_fields(21);
  req.join();
  statuses_.clear();
  deliver({"17", "3", "305", "a", "b", "1", "20261128", "10", "12", "9", "11", "70", "10.5",
           "false", "3"});
  EXPECT_EQ(1, daily->header.bar_count);
  EXPECT_FALSE(has_status("History bars dropped"));
  tws_clear_hmds_target();
  destroy_chart(daily);
}

TEST_F(TwsMsgTest, VolumeChartWithoutSizeTakesOneBarPerHistoryBar) {
  mqt* r = stock("IBM", 5);
  connect();
  for (int n : {0, 1000}) {
    chart_rec* c = fetch_chart("IBM", TU_VOLUME_BASE - n);
    std::thread req([&] { IBReqIntradayData(c, r, 1, "20261210 21:00:00 UTC"); });
    peer_.read_fields(21);
    req.join();
    deliver({"17", "3",  "305", "a",  "b",    "2",     "1765400000", "10",
             "12", "9",  "11",  "25", "10.5", "false", "3",          "1765400060",
             "11", "13", "10",  "12", "10",   "11.5",  "false",      "3"});
    // 2500 and 1000 shares: size 0 keeps both bars; size 1000 pours them
    // into three full bars and a part.
    if (n == 0) {
      EXPECT_EQ(2, c->header.bar_count);
    } else {
      ASSERT_EQ(4, c->header.bar_count);
      EXPECT_EQ(1000, c->bars[0].volume);
      EXPECT_EQ(500, c->bars[3].volume);
      EXPECT_FLOAT_EQ(13, c->bars[2].high);
    }
    tws_clear_hmds_target();
    destroy_chart(c);
  }
}

// A bar whose volume would pour into millions of bars of a small volume
// chart is refused with a status line; the chart keeps the bars before it
// and takes the ordinary bars after it.
TEST_F(TwsMsgTest, HugeVolumeHistoryBarIsRefusedNotPoured) {
  mqt* r = stock("IBM", 5);
  r->sec_type[0] = 'F';  // volume as sent
  connect();
  chart_rec* c = fetch_chart("IBM", TU_VOLUME_BASE - 100);
  std::thread req([&] { IBReqIntradayData(c, r, 1, "20261210 21:00:00 UTC"); });
  peer_.read_fields(21);
  req.join();
  deliver({"17", "3",  "305", "a",  "b",          "3",  "1765400000", "10", "12",
           "9",  "11", "250", "10.5", "false",    "3",  "1765400060", "11", "13",
           "10", "12", "2147483647", "11.5", "false", "3",  "1765400120", "11", "13",
           "10", "12", "50", "11.5", "false", "3"});
  EXPECT_EQ(3, c->header.bar_count);  // 100, 100, 100 (50 + 50)
  EXPECT_LT(c->header.bar_count + c->spare, 100000);
  EXPECT_TRUE(has_status("TWS history bar refused:"));
  tws_clear_hmds_target();
  destroy_chart(c);
}

// A peer that pours out error messages while the window takes none: the
// status lines waiting stay at their cap, and the next line that fits is led
// by the count of those dropped.
TEST_F(TwsMsgTest, ErrorFloodWhileTheWindowIsBusyIsCappedAndCounted) {
  connect();
  pump();
  statuses_.clear();
  const int n = 200000;
  std::string all;
  for (int i = 0; i < n; i++) all += field_bytes({"4", "2", "-1", "999", "odd"});
  std::thread sender([&] { peer_.send_raw(all); });
  for (int i = 0; i < n; i++)
    ASSERT_TRUE(kv_wait_until([] { return tws_process_message() != 0; })) << i;
  sender.join();
  int waiting = kv_posted_count(wnd_);
  EXPECT_GE(waiting, 1000);
  EXPECT_LE(waiting, 5000);
  pump();  // the window takes what waits; the next line fits again
  EXPECT_EQ(statuses_.size(), (size_t)waiting);
  statmsg(nullptr, 0, "after the flood", nullptr, STATMSG_NOTICE);
  pump();
  ASSERT_EQ(statuses_.size(), (size_t)waiting + 2);
  // One line per error message: every one is either shown or counted.
  EXPECT_EQ(statuses_[waiting].text,
            std::to_string(n - waiting) + " status lines dropped while the window was busy");
  EXPECT_NE(statuses_[waiting + 1].text.find("after the flood"), std::string::npos);
}

TEST_F(TwsMsgTest, UnknownMessageIdDumpsAndReports505) {
  connect();
  deliver({"77", "1", "2"});
  EXPECT_TRUE(has_status("505 Fatal Error: Unknown message id"));
}

}  // namespace
