// Position summary table and the order preconditions check.
#include "broker/positions.h"

#include "platform/testing/fixture.h"
#include "settings/settings.h"
#include "data/mqt_flags.h"
#include "quotes/mqt.h"
#include "broker/orddef.h"

#include <math.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

// Zeroes the whole struct first, so any field a case does not set (expiry, strike, decimals,
// right) is zero or empty, and the currency is always USD. strcpy checks no length, so symbol and
// sec must fit the struct's arrays.
position_trade trade(const char *symbol, const char *sec, int qty, double price, double comm) {
  position_trade t;
  memset(&t, 0, sizeof t);
  strcpy(t.symbol, symbol);
  strcpy(t.sec_type, sec);
  strcpy(t.currency, "USD");
  t.quantity = qty;
  t.price = price;
  t.commission = comm;
  return t;
}

// Buys 100 at 10, then sells 100 at 11. Gross realised profit is 100 × (11 − 10) = 100, and the
// two commissions of 1000 together take 2 off it, leaving 98. Sold quantities are kept negative,
// and the net value goes back to 0 with the open quantity.
TEST(PositionSummaryTable, RoundTripGivesRealisedProfitAndFlatNetValue) {
  PositionSummaryTable table;
  position_trade buy = trade("INTC", "STK", 100, 10, 1000),
                 sell = trade("INTC", "STK", -100, 11, 1000);
  ASSERT_EQ(0, table.AddTrade(&buy, nullptr));
  // After the buy alone, the net value is 100 × 10 × multiplier 1 = 1000.
  EXPECT_EQ(table.entry(0).net_value, 1000);
  ASSERT_EQ(0, table.AddTrade(&sell, nullptr));
  const PositionSummary &e = table.entry(0);
  EXPECT_STREQ(e.key, "INTC");
  EXPECT_EQ(e.multiplier, 1);
  EXPECT_EQ(e.net, 0);
  EXPECT_EQ(e.bought, 100);
  EXPECT_EQ(e.sold, -100);
  EXPECT_EQ(e.net_value, 0);
  EXPECT_DOUBLE_EQ(e.realised_gross, 100);
  EXPECT_DOUBLE_EQ(e.realised_net, 98);
}

// The key grows with the contract. A stock is its symbol alone. A future adds its sec type and
// expiry, and keeps two trailing spaces where its zero strike and empty right print nothing. An
// option prints its strike with opt.decimals places, so 150.5 becomes 150.50.
TEST(PositionSummaryTable, KeysOfContracts) {
  position_trade fut = trade("ES", "FUT", 1, 5000, 0);
  fut.expiry = 20260320;
  position_trade opt = trade("IBM", "OPT", 1, 2, 0);
  opt.expiry = 20260116;
  opt.strike = 150.5;
  opt.decimals = 2;
  strcpy(opt.right, "CALL");
  struct {
    position_trade t;
    const char *want;
  } cases[] = {
      {trade("INTC", "STK", 1, 1, 0), "INTC"},
      {fut, "ES FUT 20260320  "},
      {opt, "IBM OPT 20260116 150.50 CALL"},
  };
  for (auto &c : cases) {
    char key[96];
    position_key(&c.t, key, sizeof key);
    EXPECT_STREQ(key, c.want);
  }
}

// Once POSITION_SUMMARY_MAX distinct contracts fill the table, a trade for a new contract gets -1
// and changes no entry. A trade for a contract already in the table still returns that entry's
// index.
TEST(PositionSummaryTable, FullTableRefusesNewContractAndKeepsOthers) {
  PositionSummaryTable table;
  for (int i = 0; i < POSITION_SUMMARY_MAX; i++) {
    // The symbols S0, S1 and so on are distinct, so each trade opens entry i.
    position_trade t = trade(("S" + std::to_string(i)).c_str(), "STK", 1, 1, 0);
    ASSERT_EQ(i, table.AddTrade(&t, nullptr));
  }
  position_trade extra = trade("EXTRA", "STK", 5, 1, 0);
  EXPECT_EQ(-1, table.AddTrade(&extra, nullptr));
  EXPECT_EQ(table.count(), POSITION_SUMMARY_MAX);
  for (int i = 0; i < POSITION_SUMMARY_MAX; i++) EXPECT_EQ(table.entry(i).net, 1);
  position_trade again = trade("S7", "STK", 2, 1, 0);
  EXPECT_EQ(7, table.AddTrade(&again, nullptr));  // known contracts still merge
  // A NaN price is refused with -1 even for a contract already in the table, and entry 8 keeps its
  // net of 1.
  position_trade nan_price = trade("S8", "STK", 2, NAN, 0);
  EXPECT_EQ(-1, table.AddTrade(&nan_price, nullptr));
  EXPECT_EQ(table.entry(8).net, 1);
}

// The account-trade hook below is a lambda that captures nothing, so the trades it feeds and the
// account it was asked for live in these globals.
std::vector<position_trade> g_account_trades;
std::string g_account_asked;

class PositionsTest : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    memset(&rec_, 0, sizeof rec_);
    memset(&def_, 0, sizeof def_);
    strcpy(rec_.symbol, "INTC");
    strcpy(rec_.sec_type, "STK");
    rec_.flags = MQT_QUOTE_STORED;
    strcpy(def_.account, "PAPER1");
    def_.lot_size = 100;
    // The cases change g_pref_flags1, and TearDown puts this value back.
    saved_flags_ = g_pref_flags1;
    g_account_trades.clear();
    // Stands in for the account's trade source: it records which account was asked for, hands
    // every trade in g_account_trades to the callback, and returns 1.
    g_position_hooks.for_each_account_trade =
        [](const char *acct, void (*fn)(const position_trade *, void *), void *ctx) {
          g_account_asked = acct;
          for (auto &t : g_account_trades) fn(&t, ctx);
          return 1;
        };
  }
  void TearDown() override {
    g_pref_flags1 = saved_flags_;
    g_position_hooks = {};
    TempRootTest::TearDown();
  }
  mqt rec_;
  OrderDef def_;
  uint32_t saved_flags_;
};

// LoadSymbol asks for the trades of def_'s account and keeps one entry, for rec_'s contract alone.
// A second load with no trades sets the paper quantity and the average price back to 0 instead of
// keeping the earlier values.
TEST_F(PositionsTest, LoadSymbolMergesOnlyTheRecordsContract) {
  g_account_trades = {trade("INTC", "STK", 100, 10, 0), trade("MSFT", "STK", 50, 300, 0),
                      trade("intc", "STK", 100, 12, 0)};
  PositionSummaryTable table;
  table.LoadSymbol(&rec_, &def_);
  EXPECT_EQ(g_account_asked, "PAPER1");
  EXPECT_EQ(table.count(), 1);
  EXPECT_EQ(rec_.paper_quantity, 100);  // symbols match exactly, as the entry keys do
  EXPECT_DOUBLE_EQ(rec_.paper_avg_price, 10);

  g_account_trades.clear();
  table.LoadSymbol(&rec_, &def_);
  EXPECT_EQ(rec_.paper_quantity, 0);
  EXPECT_EQ(rec_.paper_avg_price, 0);
}

// Real mode is refused with the trading message while g_pref_flags1 is 0. An empty account fails
// only in paper mode, since the real-mode cases with an empty account get past it. A lot size of 0
// and missing stored quotes each fail too. Every failure returns 0 and shows exactly one box with
// its text, and a pass shows none.
TEST_F(PositionsTest, OrderPreconditions) {
  struct {
    const char *name;
    uint32_t pref, mode;
    const char *account;
    int lot;
    uint32_t rec_flags;
    int want;
    const char *message;  // "" none
  } cases[] = {
      {"paper ok", 0, ORDDEF_MODE_PAPER, "PAPER1", 100, MQT_QUOTE_STORED, 1, ""},
      {"real ok", 0x8, ORDDEF_MODE_REAL, "", 100, MQT_QUOTE_STORED, 1, ""},
      {"real without trading", 0, ORDDEF_MODE_REAL, "PAPER1", 100, MQT_QUOTE_STORED, 0,
       "Enable trading in Preferences Dialog first\ror change mode to Paper in Order Setup Dialog"},
      {"no account", 0x8, ORDDEF_MODE_PAPER, "", 100, MQT_QUOTE_STORED, 0,
       "No account specified in Order Definition Dialog"},
      {"lot 0", 0, ORDDEF_MODE_PAPER, "PAPER1", 0, MQT_QUOTE_STORED, 0,
       "Lotsize is 0 in Order Definition Dialog"},
      {"real lot 0", 0x8, ORDDEF_MODE_REAL, "", 0, MQT_QUOTE_STORED, 0,
       "Lotsize is 0 in Order Definition Dialog"},
      {"no quotes", 0, ORDDEF_MODE_PAPER, "PAPER1", 100, 0, 0,
       "Quotes for symbol not yet received, wait awhile"},
  };
  for (auto &c : cases) {
    services_.boxes.clear();
    g_pref_flags1 = c.pref;
    def_.flags = c.mode;
    strcpy(def_.account, c.account);
    def_.lot_size = c.lot;
    rec_.flags = c.rec_flags;
    EXPECT_EQ(check_order_preconditions(&def_, &rec_), c.want) << c.name;
    if (c.message[0]) {
      ASSERT_EQ(services_.boxes.size(), 1u) << c.name;
      EXPECT_EQ(services_.boxes[0].text, c.message) << c.name;
    } else {
      EXPECT_TRUE(services_.boxes.empty()) << c.name;
    }
  }
  services_.boxes.clear();
  // A null order definition returns 0 without showing any box.
  EXPECT_EQ(0, check_order_preconditions(nullptr, &rec_));
  EXPECT_TRUE(services_.boxes.empty());
}

}  // namespace
