// Contract fields of a record read from its symbol text.
#include "data/markets.h"
#include "quotes/tests/quotes_fixture.h"

#include <cstring>

namespace {

class ContractTest : public QuotesTest {};

// One table row: the symbol text to parse and the fields the parsed record must then hold.
struct contract_case {
  const char *symbol;
  const char *exchange;
  const char *sec_type;
  uint32_t sec_code;
  const char *local_symbol;
  const char *expiry;
  const char *currency;
  double tick_size;  // 0: not checked
  int multiplier;    // 0: not checked
  int lot_size;
  uint32_t flags;  // bits that must be set
};

// Each row is parsed into its own zeroed record. Prefixes choose the exchange and type, so
// "SZ_BHP_AUD" must give ASX, STK, local symbol "BHP" and currency "AUD". A bare future such as
// "eurh4" comes back upper-cased as "EURH4".
TEST_F(ContractTest, SymbolForms) {
  const contract_case cases[] = {
      {"IBM", "SMART", "STK", 1, "IBM", "", "", 0.01, 1, 100, 0},
      {"TEST", "GLOBEX", "FUT", 2, "TEST", "", "", 0.25, 50, 1, 0},
      {"ESZ3", "GLOBEX", "FUT", 2, "ESZ3", "", "", 0.25, 50, 1, MQT_NOT_STREAMABLE},
      {"eurh4", "GLOBEX", "FUT", 2, "EURH4", "", "", 0.0001, 125000, 1, MQT_NOT_STREAMABLE},
      {"S_IBM", "SMART", "STK", 1, "IBM", "", "", 0, 0, 100, 0},
      {"SN_IBM", "NYSE", "STK", 1, "IBM", "", "", 0, 0, 100, 0},
      {"SZ_BHP_AUD", "ASX", "STK", 1, "BHP", "", "AUD", 0, 0, 1, 0},
      {"C_EUR_USD", "SMART", "CASH", 32, "EUR", "", "USD", 0, 0, 1, 0},
      {"CP_EUR_USD", "IDEALPRO", "CASH", 32, "EUR", "", "USD", 0, 0, 1, 0},
      {"FE_ZB_200312", "ECBOT", "FUT", 2, "ZBZ3", "200312", "", 0.015625, 0, 1, 0},
      {"FE_ZC_200407", "ECBOT", "FUT", 2, "ZCN4", "200407", "", 0, 0, 1, MQT_GRAIN},
      {"F_ES_20031219", "GLOBEX", "FUT", 2, "ESZ3", "20031219", "", 0, 0, 1, 0},
      {"FO_IBM1C_200312", "ONE", "FUT", 2 | 0x100, "IBM1CZ3", "200312", "", 0, 0, 1,
       MQT_ONE_FUTURE},
      {"QE_ZC_200312_300C", "ECBOT", "FOP", 8, "*ZC", "200312", "", 0, 0, 1, MQT_GRAIN},
      {"O_IBM_200401_85C", "SMART", "OPT", 4, "IBM", "200401", "", 0, 0, 1, 0},
      {"IC_SPX", "CBOE", "IND", 16, "SPX", "", "", 0, 0, 100, MQT_INDEX_OR_ACCOUNT},
      {"STKISLAND_MSFT", "ISLAND", "STK", 1, "MSFT", "", "", 0, 0, 100, 0},
      {"BRK.B", "SMART", "STK", 1, "BRK.B", "", "USD", 0, 0, 100, 0},
      {"A~U123", "SMART", "FUT", 2, "A~U123", "", "", 0, 0, 100,
       MQT_ACCOUNT | MQT_INDEX_OR_ACCOUNT | MQT_NOT_STREAMABLE},
      {"M~SN_IBM", "NYSE", "STK", 1, "IBM", "", "", 0, 0, 100, MQT_MIDPOINT},
      {"VOL-NYSE", "SMART", "STK", 1, "VOL-NYSE", "", "", 0, 0, 100,
       MQT_MARKET_INDICATOR | MQT_NEGATIVE_OK},
      {"TICK-NYSE", "SMART", "STK", 1, "TICK-NYSE", "", "", 0, 0, 100, MQT_NEGATIVE_OK},
      {"~IBM", "SMART", "STK", 1, "~IBM", "", "", 0, 0, 100, MQT_TILDE | MQT_NOT_STREAMABLE},
  };
  for (const contract_case &c : cases) {
    // Zeroing the record means any field the parser leaves alone compares as an empty string or
    // zero.
    mqt r = {};
    strcpy(r.symbol, c.symbol);
    parse_contract_symbol(&r);
    // The trace tags each failure with the row's symbol, since every row shares the same checks.
    SCOPED_TRACE(c.symbol);
    EXPECT_STREQ(r.exchange, c.exchange);
    EXPECT_STREQ(r.sec_type, c.sec_type);
    EXPECT_EQ(r.sec_code, c.sec_code);
    EXPECT_STREQ(r.local_symbol, c.local_symbol);
    EXPECT_STREQ(r.expiry, c.expiry);
    EXPECT_STREQ(r.currency, c.currency);
    // Rows that put 0 here skip the tick-size check instead of demanding a zero tick.
    if (c.tick_size) EXPECT_DOUBLE_EQ(r.tick_size, c.tick_size);
    if (c.multiplier) EXPECT_EQ(r.multiplier, c.multiplier);
    EXPECT_EQ(r.lot_size, c.lot_size);
    // Only the row's bits are required, and any other bits may also be set. For example, "~IBM"
    // passes only if both MQT_TILDE and MQT_NOT_STREAMABLE are present.
    EXPECT_EQ(r.flags & c.flags, c.flags);
  }
}

// The strike is read as a decimal ("85.5"), and the trailing letter becomes the right.
TEST_F(ContractTest, OptionStrikeAndRightAndSpreadFlags) {
  mqt r = {};
  strcpy(r.symbol, "O_IBM_200401_85.5C");
  parse_contract_symbol(&r);
  EXPECT_DOUBLE_EQ(r.strike, 85.5);
  EXPECT_STREQ(r.right, "C");

  mqt m = {};
  strcpy(m.symbol, "M~IBM");
  parse_contract_symbol(&m);
  // Unlike "~IBM" in the table, the "M~" form must stay streamable.
  EXPECT_FALSE(m.flags & MQT_NOT_STREAMABLE);

  mqt s = {};
  strcpy(s.symbol, "R~AB");
  parse_contract_symbol(&s);
  // The "R~" form must set all four of these bits together.
  EXPECT_EQ(s.flags & (MQT_SPREAD | MQT_RATIO_SPREAD | MQT_NEGATIVE_OK | MQT_INDEX_OR_ACCOUNT),
            (uint32_t)(MQT_SPREAD | MQT_RATIO_SPREAD | MQT_NEGATIVE_OK | MQT_INDEX_OR_ACCOUNT));

  // A text longer than the fields is cut, never run past them.
  mqt l = {};
  strcpy(l.symbol, "STKVERYLONGEXCHANGE_ABCDEFGHIJ");
  parse_contract_symbol(&l);
  // The exchange is expected to be cut to its first seven characters: "VERYLONGEXCHANGE" becomes
  // "VERYLON".
  EXPECT_STREQ(l.exchange, "VERYLON");
}

TEST_F(ContractTest, AliasWithoutIntradayDataIsNotStreamed) {
  // The IBM line marked "-DAILY" must leave IBM's record not streamable, while MSFT from the ".D"
  // line stays streamable.
  root_.write("ALIAS/test.txt", "-DAILY IBM\nMSFT.D MSFT\n");
  ASSERT_EQ(read_alias_file("test"), 1);
  EXPECT_TRUE(create_multiquote_struct("IBM")->flags & MQT_NOT_STREAMABLE);
  EXPECT_FALSE(create_multiquote_struct("MSFT")->flags & MQT_NOT_STREAMABLE);
}

TEST_F(ContractTest, MarketOfTheExchangeOrTheFirstOne) {
  // The market list is cleared first so that this test sees only the two markets it adds. It is
  // cleared again at the end so later tests start empty.
  clear_markets();
  market_rec *first = add_market("GLOBEX");
  market_rec *nyse = add_market("NYSE");
  mqt a = {};
  strcpy(a.symbol, "SN_IBM");
  parse_contract_symbol(&a);
  EXPECT_EQ(a.market, nyse);
  mqt b = {};
  strcpy(b.symbol, "IBM");
  parse_contract_symbol(&b);
  // With no exchange prefix, the symbol falls back to the first market added.
  EXPECT_EQ(b.market, first);
  clear_markets();
}

}  // namespace
