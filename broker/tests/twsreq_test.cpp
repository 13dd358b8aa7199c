// Requests to the fake TWS, field by field: market data with its
// suppression lists and server-version gates, cancels, history durations,
// placing an advisor order, and the pacing of history requests.
#include "data/chartload.h"
#include "data/tokenfile.h"
#include "quotes/qrclient.h"
#include "broker/tests/tws_data_fixture.h"

#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

namespace {

// Fixture for these tests; it adds only a helper that writes files into the CONFIG data directory,
// which the suppression-list test fills before it asks for market data.
class TwsReqTest : public TwsDataTest {
 protected:
  // The first data_path call, with no file name, gives the directory that mkdir creates; if the
  // directory already exists, mkdir fails and that is ignored. The second call gives the file
  // path, and any earlier contents of that file are overwritten.
  void write_config(const char* name, const char* text) {
    char path[1024];
    data_path(path, "CONFIG", nullptr);
    mkdir(path, 0755);
    data_path(path, "CONFIG", name);
    std::ofstream(path) << text;
  }
};

TEST_F(TwsReqTest, MarketDataFieldsByServerVersion) {
  // Server 45 sends the generic tick list, so there are 14 fields; server 30 leaves it out, so
  // there are 13. Each pass uses its own symbol and ticker, then disconnects so that the next pass
  // starts with a fresh link.
  for (int server : {45, 30}) {
    SCOPED_TRACE(server);
    mqt* r = stock(server == 45 ? "IBM" : "MSFT", server == 45 ? 1 : 2);
    connect();
    g_tws_server_version = server;  // the handshake refuses below 37
    int id;
    {
      // ReqMktData is called with the chart lock held.
      kv_lock guard(g_chart_lock);
      id = ReqMktData(r);
    }
    EXPECT_EQ(server == 45 ? 1 : 2, id);
    // Field 0 is the message id "1" and field 2 is the returned ticker id. At version 31 and
    // above, field 13 carries the tick list.
    auto got = peer_.read_fields(server >= 31 ? 14 : 13);
    ASSERT_EQ(server >= 31 ? 14u : 13u, got.size());
    EXPECT_EQ("1", got[0]);
    EXPECT_EQ("6", got[1]);
    EXPECT_EQ(std::to_string(id), got[2]);
    EXPECT_EQ(r->symbol, got[3]);
    EXPECT_EQ("STK", got[4]);
    EXPECT_EQ("0.000000", got[6]);
    EXPECT_EQ("SMART", got[9]);
    EXPECT_EQ("USD", got[11]);
    if (server >= 31) EXPECT_EQ("100,101,104,106", got[13]);
    // Contract details follow.
    auto details = peer_.read_fields(10);
    EXPECT_EQ("9", details[0]);
    // Closing both ends lets the next pass connect the peer again.
    tws_disconnect();
    peer_.close_client();
  }
}

TEST_F(TwsReqTest, SuppressionListsAndSymbolMods) {
  // The allow pattern matches OPTA1 but not OPTC1. With PREF1_NO_OPTIONS set and sec_code 4, the
  // unmatched option is refused, and BADCO is refused by the inhibit list.
  write_config("allow.txt", "OPT[AB]*\n");
  write_config("inhibit.txt", "BAD*\n");
  // VOD keeps its currency because of "-". SAP's currency and exchange texts are longer than the
  // record's fields, so they are cut to "EUR" and "IBIS_LON".
  write_config("symbolmods.txt", "VOD - LSE\nSAP EURO123 IBIS_LONG_NAME\n");
  g_pref_flags1 |= PREF1_NO_OPTIONS;
  mqt* opt_a = stock("OPTA1", 1);
  mqt* opt_c = stock("OPTC1", 2);
  mqt* bad = stock("BADCO", 3);
  mqt* vod = stock("VOD", 4);
  mqt* sap = stock("SAP", 5);
  opt_a->sec_code = opt_c->sec_code = 4;
  connect();
  {
    kv_lock guard(g_chart_lock);
    ReqMktData(opt_c);
    ReqMktData(bad);
    ReqMktData(opt_a);
  }
  EXPECT_TRUE(opt_c->flags & MQT_NOT_STREAMABLE);
  EXPECT_TRUE(bad->flags & MQT_NOT_STREAMABLE);
  EXPECT_FALSE(opt_a->flags & MQT_NOT_STREAMABLE);
  auto got = peer_.read_fields(14);
  EXPECT_EQ("1", got[2]);  // only the allowed option went out
  peer_.read_fields(10);
  // "-" keeps the currency; texts are cut to the record's fields.
  EXPECT_EQ(1, apply_symbol_mods(vod));
  EXPECT_STREQ("USD", vod->currency);
  EXPECT_STREQ("LSE", vod->exchange);
  EXPECT_EQ(1, apply_symbol_mods(sap));
  EXPECT_STREQ("EUR", sap->currency);
  EXPECT_STREQ("IBIS_LON", sap->exchange);
  // BADCO has no symbolmods line, so nothing is applied and the call returns 0.
  EXPECT_EQ(0, apply_symbol_mods(bad));
}

TEST_F(TwsReqTest, CancelWithDepthSendsTwoCancelsDataFirst) {
  mqt* r = stock("IBM", 6);
  connect();
  // ReqMktDepth returns the ticker id and sends message "10". Flag bit 0x200 is set while the
  // depth request stands.
  EXPECT_EQ(6, ReqMktDepth(r));
  auto got = peer_.read_fields(13);
  EXPECT_EQ("10", got[0]);
  EXPECT_TRUE(r->flags & 0x200);
  CancelMktData(6);
  got = peer_.read_fields(6);
  // The data cancel ("2", version "2", ticker "6") comes before the depth cancel ("11", version
  // "1", ticker "6"). Afterwards the 0x200 bit is cleared.
  EXPECT_EQ((std::vector<std::string>{"2", "2", "6", "11", "1", "6"}), got);
  EXPECT_FALSE(r->flags & 0x200);
}

// An order refresh asks the link for executions and all open orders
// through the relay's hooks.
TEST_F(TwsReqTest, RefreshHooksSendExecutionsAndOpenOrdersRequests) {
  // The relay hooks stay installed only while this object is in scope.
  TwsHooksInstalled hooks;
  connect();
  ASSERT_NE(nullptr, g_qr_hooks.req_executions);
  ASSERT_NE(nullptr, g_qr_hooks.req_all_open_orders);
  // Each hook sends a two-field message, made of its message id and version "1".
  g_qr_hooks.req_executions();
  EXPECT_EQ((std::vector<std::string>{"7", "1"}), peer_.read_fields(2));
  g_qr_hooks.req_all_open_orders();
  EXPECT_EQ((std::vector<std::string>{"16", "1"}), peer_.read_fields(2));
}

// Working orders keep market depth for three symbols at most: a fourth
// gives up the oldest one's (TWS sees its cancel).  Paper orders without
// TWS ask for none and report nothing.
TEST_F(TwsReqTest, WorkingOrdersKeepDepthForThreeSymbolsOldestGivenUp) {
  TwsHooksInstalled hooks;
  // With PREF1_KEEP_DEPTH set, each placed simulated order asks TWS for depth on its symbol.
  g_pref_flags1 |= PREF1_KEEP_DEPTH;
  connect();
  const char* names[] = {"AAA", "BBB", "CCC", "DDD"};
  mqt* recs[4];
  for (int i = 0; i < 4; i++) recs[i] = stock(names[i], i + 1);
  auto paper = [](mqt* r) {
    order_rec* o = create_order(r);
    o->relay.type = order_type_word(ORDER_BUY, ORDER_DAY, ORDER_LMT) | ORDER_SIMULATED |
                    ORDER_TRANSMIT;
    o->relay.quantity = 1;
    o->relay.limit = 1;
    return place_order(o);
  };
  for (int i = 0; i < 4; i++) {
    SCOPED_TRACE(names[i]);
    // For AAA to CCC a depth request ("10", ticker i+1, symbol) follows each order. For DDD, the
    // cancel of AAA's depth comes first, and then DDD's request.
    ASSERT_EQ(1, paper(recs[i]));
    if (i == 3) {
      // The oldest (AAA, ticker 1) goes first.
      EXPECT_EQ((std::vector<std::string>{"11", "1", "1"}), peer_.read_fields(3));
      EXPECT_FALSE(recs[0]->flags & 0x200);
    }
    auto got = peer_.read_fields(13);
    ASSERT_EQ(13u, got.size());
    EXPECT_EQ("10", got[0]);
    EXPECT_EQ(std::to_string(i + 1), got[2]);
    EXPECT_EQ(names[i], got[3]);
    EXPECT_TRUE(recs[i]->flags & 0x200);
  }
  // A second order on a kept symbol asks for nothing more.
  ASSERT_EQ(1, paper(recs[3]));
  tws_disconnect();
  // Once disconnected, a simulated order is still placed. After posted events are dispatched, it
  // has raised no "Not connected" status.
  ASSERT_EQ(1, paper(recs[0]));
  kv_dispatch_posted(-1);
  EXPECT_FALSE(has_status("Not connected"));
  char c;
  EXPECT_EQ(0, peer_.read_byte(&c, 10000));  // nothing was sent after the last request
}

TEST_F(TwsReqTest, HistoryDurationsAndBarSizes) {
  struct {
    int unit, duration;
    const char* text;
  } cases[] = {{390, 90, "1 Y"}, {390, 30, "30 D"}, {1, 3, "3 D"}, {1, 7200, "7200"}};
  for (auto& c : cases) {
    char text[24];
    tws_history_duration(c.unit, c.duration, text, sizeof text);
    EXPECT_STREQ(c.text, text);
  }
  // A negative bar size stands for seconds: -30 gives "30 secs".
  EXPECT_STREQ("30 secs", tws_history_bar_size(-30));
  EXPECT_STREQ("15 secs", tws_history_bar_size(-15));
  // Server 30: no include-expired field.
  mqt* r = stock("IBM", 5);
  connect();
  g_tws_server_version = 30;
  chart_rec* c = new_chart_with_slots("IBM", 390, 4);
  // The request runs on its own thread while the test reads 20 fields from the peer, and the
  // thread is joined after the read. In those fields, 13 is the end time, 14 is the bar size for
  // unit 390 ("1 day") and 15 is the duration for 90 units.
  std::thread req([&] { IBReqIntradayData(c, r, 90, "20261210 21:00:00 UTC"); });
  auto got = peer_.read_fields(20);
  req.join();
  EXPECT_EQ("20261210 21:00:00 UTC", got[13]);
  EXPECT_EQ("1 day", got[14]);
  EXPECT_EQ("1 Y", got[15]);
  // The history target is cleared before the chart it points at is destroyed.
  tws_clear_hmds_target();
  destroy_chart(c);
}

// The fields of an order message from the id on (after "3", "25").
std::vector<std::string> read_order(fake_tws_peer& peer, int server) {
  // The count grows with the server version. At 45 it is 2+63+0+3+2+1 = 71; at 30 it is
  // 2+63+1+0+0+0 = 66.
  int n = 2 + 63 + (server < 38) + (server > 34 ? 3 : 0) + (server > 38 ? 2 : 0) + (server > 35);
  return peer.read_fields(n);
}

TEST_F(TwsReqTest, AdvisorGroupLimitOrderFieldByField) {
  mqt* r = stock("IBM", 8);
  connect(45);
  // Placing the order takes id 500 from this counter and leaves 501 behind.
  g_tws_next_order_id = 500;
  order_rec* o;
  {
    kv_lock guard(g_chart_lock);
    o = limit_order(r, ORDER_BUY, ORDER_GTC, 300, 25.5);
    snprintf(o->relay.oca, sizeof o->relay.oca, "A1");
    snprintf(o->relay.order_ref, sizeof o->relay.order_ref, "ref9");
    o->advisor_mode = ADVISOR_GROUP;
    snprintf(o->advisor_string, sizeof o->advisor_string, "GrowthM15");
    snprintf(o->advisor_method, sizeof o->advisor_method, "PctChange");
  }
  // The order is copied under the chart lock, and IBPlaceOrder works on the copy without the lock.
  order_rec copy;
  {
    kv_lock guard(g_chart_lock);
    copy = *o;
  }
  ASSERT_EQ(1, IBPlaceOrder(&copy));
  auto f = read_order(peer_, 45);
  std::vector<std::string> want = {
      "3",         "25",        "500", "IBM", "STK", "",     "0.000000", "",          "1",
      "SMART",     "",          "USD", "",    "BUY", "300",  "LMT",      "25.500000", "0.000000",
      "GTC",       "A1",        "",    "",    "0",   "ref9", "1",        "0",         "0",
      "0",         "0",         "0",   "0",   "0",   "",     "",         "",          "",
      "GrowthM15", "PctChange", "-15", "",    "",    "",     "2",        "I",         "",
      "0",         "",          "",    "0",   "1",   "",     "",         "",          "",
      "",          "",          "",    "0",   "",    "",     "",         "",          "",
      "",          "",          "",    "",    "",    "",     "",         "0"};
  // Field 38 is "-15" for group "GrowthM15" with method PctChange. Field 24 is the transmit flag
  // "1".
  EXPECT_EQ(want, f);
  EXPECT_EQ(501, g_tws_next_order_id.load());
  EXPECT_EQ(500, o->relay.order_id);
  EXPECT_EQ(300, o->remaining);
  // Placement is followed by a message "8", "1", "1", which asks for ids.
  auto ids = peer_.read_fields(3);
  EXPECT_EQ((std::vector<std::string>{"8", "1", "1"}), ids);
  // Re-sending (a modification) keeps the order's id.
  {
    kv_lock guard(g_chart_lock);
    copy = *o;
  }
  // The modification keeps relay.order_id 500, so no new id is taken and the counter stays at 501.
  copy.relay.limit = 26;
  ASSERT_EQ(1, IBPlaceOrder(&copy));
  f = read_order(peer_, 45);
  ASSERT_GT(f.size(), 3u);
  EXPECT_EQ("500", f[2]);
  EXPECT_EQ(501, g_tws_next_order_id.load());
}

// The advisor bar's choice (a group with its default method, an
// allocation profile) goes into each order made while it holds, and from
// there into the group, method and profile fields of the order message.
TEST_F(TwsReqTest, AdvisorBarChoiceReachesTheOrderMessage) {
  g_pref_flags1 |= PREF1_ADVISOR;
  mqt* r = stock("IBM", 8);
  connect(45);
  g_tws_next_order_id = 700;
  // Accounts DU1 to DU3 are known before the group (type 1) and profile (type 2) XML arrive, and
  // the groups and the profile name these accounts.
  tws_managed_accounts("DU1,DU2,DU3");
  ASSERT_EQ(1, tws_receive_fa(1,
                              "<ListOfGroups><Group><name>Growth</name><ListOfAccts>"
                              "<String>DU1</String><String>DU3</String></ListOfAccts>"
                              "<defaultMethod>AvailableEquity</defaultMethod></Group>"
                              "</ListOfGroups>"));
  ASSERT_EQ(1, tws_receive_fa(2,
                              "<ListOfAllocationProfiles><AllocationProfile><name>Half</name>"
                              "<type>1</type><ListOfAllocations><Allocation><acct>DU2</acct>"
                              "<amount>50</amount></Allocation></ListOfAllocations>"
                              "</AllocationProfile></ListOfAllocationProfiles>"));
  struct row {
    const char *target, *group, *method, *profile;
  } rows[] = {{"Growth", "Growth", "AvailableEquity", ""}, {"Half", "", "", "Half"}};
  for (const row& w : rows) {
    SCOPED_TRACE(w.target);
    ASSERT_EQ(1, set_advisor_target(w.target));
    order_rec copy;
    {
      kv_lock guard(g_chart_lock);
      copy = *limit_order(r, ORDER_BUY, ORDER_DAY, 100, 25);
    }
    ASSERT_EQ(1, IBPlaceOrder(&copy));
    // Past what went before (the advisor requests, the ids asked for).
    std::string prev, cur;
    // Fields are skipped until a "3" is followed by "25", which marks the start of the order
    // message.
    while (!(prev == "3" && cur == "25")) {
      prev = cur;
      ASSERT_TRUE(peer_.read_field(&cur));
    }
    std::vector<std::string> f = {"3", "25"};
    // Reading 38 more fields gives indices 0 to 39, and the profile field is the last of them.
    for (const std::string& field : peer_.read_fields(38)) f.push_back(field);
    ASSERT_EQ(f.size(), 40u);  // up to the profile field
    EXPECT_EQ("", f[20]);  // no single account
    EXPECT_EQ(w.group, f[36]);
    EXPECT_EQ(w.method, f[37]);
    EXPECT_EQ("", f[38]);  // no percentage
    EXPECT_EQ(w.profile, f[39]);
  }
}

TEST_F(TwsReqTest, PctChangeWithoutNumberHoldsTheOrder) {
  mqt* r = stock("IBM", 8);
  connect(45);
  order_rec o = {};
  o.record = r;
  o.relay.type = order_type_word(ORDER_SELL, ORDER_DAY, ORDER_MKT) | ORDER_TRANSMIT;
  o.relay.quantity = 1;
  o.advisor_mode = ADVISOR_GROUP;
  snprintf(o.advisor_string, sizeof o.advisor_string, "Growth");
  snprintf(o.advisor_method, sizeof o.advisor_method, "PctChange");
  ASSERT_EQ(1, IBPlaceOrder(&o));
  auto f = read_order(peer_, 45);
  // PctChange on a group name without a number clears transmit, so TWS holds the order.
  EXPECT_EQ("0", f[24]);  // transmit cleared
  EXPECT_EQ("", f[38]);   // no percentage
}

TEST_F(TwsReqTest, RequestsWhileDisconnectedReport504) {
  mqt* r = stock("IBM", 1);
  {
    kv_lock guard(g_chart_lock);
    // ReqMktData returns 1 even with no link. IBCancelOrder returns 0 and reports status 504.
    EXPECT_EQ(1, ReqMktData(r));
  }
  EXPECT_EQ(0, IBCancelOrder(4));
  EXPECT_TRUE(has_status("504 Not connected"));
}

TEST_F(TwsReqTest, PacingCountsSixtyRequestsThenRefusesWithoutWaiting) {
  hmds_reset_count();
  // With a zero argument, the 61st call returns 0 at once instead of waiting.
  for (int i = 0; i < 60; i++) ASSERT_EQ(1, hmds_pacing_wait(0));
  EXPECT_EQ(0, hmds_pacing_wait(0));
  // Notice 2107 restarts the count.
  tws_error(0, 2107, "HMDS data farm connection is inactive", 0);
  hmds_reset_count();
  EXPECT_EQ(1, hmds_pacing_wait(0));
  // The count is reset again so that later tests start at zero.
  hmds_reset_count();
}

}  // namespace

namespace {

// Every entry is counted, including "." and "..". An unreadable directory counts as 0. Only
// differences between counts matter here.
int count_entries(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (readdir(d)) n++;
    closedir(d);
  }
  return n;
}

TEST_F(TwsReqTest, ThousandConnectsLeaveDescriptorsAndThreadsAsTheyWere) {
  // One connect and disconnect cycle runs before the baseline is taken, so anything created on the
  // first connection is already in both counts.
  connect();
  tws_disconnect();
  peer_.close_client();
  int fds = count_entries("/proc/self/fd"), threads = count_entries("/proc/self/task");
  for (int i = 0; i < 1000; i++) {
    // Each cycle connects the peer at version 45, starts the socket input thread, and tears both
    // down. After 1000 cycles, the counts of open descriptors and threads must match the baseline.
    ASSERT_EQ(1, connect_peer(peer_, 45, 7));
    ASSERT_EQ(1, start_socket_input_thread());
    tws_disconnect();
    peer_.close_client();
  }
  EXPECT_EQ(fds, count_entries("/proc/self/fd"));
  EXPECT_EQ(threads, count_entries("/proc/self/task"));
}

}  // namespace
