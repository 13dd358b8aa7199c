// Market value of paper accounts by currency: the trades of one account, of
// every account or of one symbol merged into a position summary of their
// own, then added up per currency into at most ACCOUNT_VALUE_ROWS rows.
#pragma once

#include <string>
#include <vector>

class PositionSummaryTable;

enum { ACCOUNT_VALUE_ROWS = 10 };

enum account_value_column {
  AV_CASH,
  AV_STOCKS,
  AV_STOCK_OPTIONS,
  AV_FUTURES,
  AV_FUTURE_OPTIONS,
  AV_UNREALISED,
  AV_REALISED,
  AV_COLUMNS
};

struct account_value_row {
  char currency[5];
  double v[AV_COLUMNS];
};

// Adds the account's trades (symbol: only that symbol's, null all) to the
// table; 0 when the account cannot be opened.  An account the broker
// manages adds the broker's positions instead, the ones the charts show:
// each held at the broker's average cost with its realised profit, a
// position the broker holds flat at 0.  Its trade file may miss what the
// account held before the program saw it.
int add_account_trades(PositionSummaryTable* table, const char* account, const char* symbol);

// The rows of the table's entries.  An entry's market value is its net
// quantity times its last price; without a last price (no live record) it
// is valued at its cost, the entry's net value.
std::vector<account_value_row> account_value_rows(const PositionSummaryTable& table);

// The paper accounts: "<accounts folder>/*.trades" without the extension,
// sorted as list_files sorts.
std::vector<std::string> list_paper_accounts();
// 1 when every trade of the account came from a run over history (silent
// fills) and it has some: a back-test's account, which a run replaces
// whole and which is no default for orders placed by hand.  The caller
// holds g_chart_lock.
int backtest_account(const char* name);
// The first of the accounts that is no back-test's, else the first; -1
// for none.  The caller holds g_chart_lock.
int default_paper_account(const std::vector<std::string>& names);
