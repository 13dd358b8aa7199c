#include "windows/accountvalue.h"

#include "platform/locks.h"
#include "settings/settings.h"
#include "data/debugtrace.h"
#include "data/listfiles.h"
#include "data/mqt_flags.h"
#include "data/mqt_record.h"
#include "data/tokenfile.h"
#include "quotes/mqt.h"
#include "broker/executions.h"
#include "broker/positions.h"
#include "broker/twsacct.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

namespace {

struct add_ctx {
  PositionSummaryTable* table;
  const char* account;
  const char* symbol;
  int index;  // of the trade in its account
};

// The live record of a trade's contract: a stock's is kept under its
// symbol; another contract's must match in type, expiry, strike and right.
// None: the position is valued at cost.  The caller holds g_chart_lock.
const mqt* live_record(const position_trade* t) {
  if (strcmp(t->sec_type, "STK") == 0) return find_mqt(t->symbol);
  for (const mqt* r = g_mqt_list; r; r = r->next)
    if (strcmp(r->symbol, t->symbol) == 0 && strcmp(r->sec_type, t->sec_type) == 0 &&
        r->expiry_number == t->expiry && r->strike == t->strike && strcmp(r->right, t->right) == 0)
      return r;
  return nullptr;
}

void add_one(const position_trade* t, void* p) {
  add_ctx* c = static_cast<add_ctx*>(p);
  debug_trace("%s[%d]: date=%d l=%s u=%s\n", c->account, c->index++, t->date, t->local_symbol,
              t->symbol);
  if (c->symbol && strcmp(t->symbol, c->symbol) != 0) return;
  c->table->AddTrade(t, live_record(t));
}

// Column of a security type: the trade records keep "OPT" for stock options
// and "FOP" for futures options.
int type_column(const char* type) {
  if (strcmp(type, "STK") == 0) return AV_STOCKS;
  if (strcmp(type, "OPT") == 0) return AV_STOCK_OPTIONS;
  if (strcmp(type, "FUT") == 0) return AV_FUTURES;
  if (strcmp(type, "FOP") == 0) return AV_FUTURE_OPTIONS;
  return -1;
}

// The positions the broker reported for its account in that account's
// slot of the live records; 0 when the broker manages no such account.
int add_broker_positions(PositionSummaryTable* table, const char* account, const char* symbol) {
  int slot;
  {
    kv_lock guard(g_chart_lock);
    slot = managed_account_index(account);
  }
  if (slot < 0 || slot >= MQT_ACCOUNT_SLOTS) return 0;
  // A record that keeps no currency takes its trades' from the file.
  auto traded = std::make_unique<PositionSummaryTable>();
  add_ctx c{traded.get(), account, symbol, 0};
  for_each_account_trade(account, add_one, &c);
  kv_lock guard(g_chart_lock);
  for (const mqt* r = g_mqt_list; r; r = r->next) {
    if (r->flags & MQT_FREE) continue;
    const mqt_position& p = r->account_positions[slot];
    if (p.update_count == 0) continue;
    if (symbol && strcasecmp(r->symbol, symbol) != 0) continue;
    position_trade t{};
    snprintf(t.currency, sizeof t.currency, "%.4s", r->currency);
    for (int i = 0; !t.currency[0] && i < traded->count(); i++)
      if (strcasecmp(traded->entry(i).symbol, r->symbol) == 0)
        snprintf(t.currency, sizeof t.currency, "%s", traded->entry(i).currency);
    if (!t.currency[0]) snprintf(t.currency, sizeof t.currency, "USD");
    snprintf(t.sec_type, sizeof t.sec_type, "%.4s", r->sec_type[0] ? r->sec_type : "STK");
    snprintf(t.symbol, sizeof t.symbol, "%s", r->symbol);
    t.expiry = r->expiry_number;
    t.strike = r->strike;
    snprintf(t.right, sizeof t.right, "%s", r->right);
    t.decimals = 4;
    t.multiplier = r->multiplier;
    t.quantity = (int32_t)p.quantity;
    t.price = p.avg_price;
    int i = table->AddTrade(&t, r);
    if (i >= 0 && std::isfinite(p.realized)) table->AddRealised(i, p.realized);
  }
  return 1;
}

}  // namespace

int add_account_trades(PositionSummaryTable* table, const char* account, const char* symbol) {
  if (add_broker_positions(table, account, symbol)) return 1;
  add_ctx c{table, account, symbol, 0};
  return for_each_account_trade(account, add_one, &c);
}

std::vector<account_value_row> account_value_rows(const PositionSummaryTable& table) {
  std::vector<account_value_row> rows;
  for (int i = 0; i < table.count(); i++) {
    const PositionSummary& e = table.entry(i);
    size_t r = 0;
    while (r < rows.size() && strcmp(rows[r].currency, e.currency) != 0) r++;
    if (r == rows.size()) {
      if (rows.size() >= ACCOUNT_VALUE_ROWS) continue;  // an eleventh currency is dropped
      account_value_row row{};
      snprintf(row.currency, sizeof row.currency, "%s", e.currency);
      rows.push_back(row);
    }
    account_value_row& row = rows[r];
    double value = e.last_price != 0 ? (double)e.net * e.last_price : e.net_value;
    int col = type_column(e.sec_type);
    if (col >= 0) row.v[col] += value;
    // A point of a contract is worth its multiplier.
    if (e.net != 0) row.v[AV_UNREALISED] += (value - e.net_value) * e.multiplier;
    // What the closed trades made counts whether or not a new position is
    // open now: the open one is in the unrealised column, at its cost.
    row.v[AV_REALISED] += e.realised_net;
    row.v[AV_CASH] += e.realised_net;
    debug_trace("MktVal[%d] %s %s %.2f %.2f %.2f %.2f %.2f %.2f %.2f\n", i, row.currency,
                e.sec_type, row.v[AV_CASH], row.v[AV_STOCKS], row.v[AV_STOCK_OPTIONS],
                row.v[AV_FUTURES], row.v[AV_FUTURE_OPTIONS], row.v[AV_UNREALISED],
                row.v[AV_REALISED]);
  }
  return rows;
}

int backtest_account(const char* name) {
  account_rec* a = get_account(name);
  if (!a || a->count == 0) return 0;
  for (int i = 0; i < a->count; i++)
    if (!(a->trades[i].f.flags & EXEC_SILENT)) return 0;
  return 1;
}

int default_paper_account(const std::vector<std::string>& names) {
  for (size_t i = 0; i < names.size(); i++)
    if (!backtest_account(names[i].c_str())) return (int)i;
  return names.empty() ? -1 : 0;
}

std::vector<std::string> list_paper_accounts() {
  std::vector<std::string> out;
  std::string pattern = std::string(g_accounts_dir) + "/*.trades";
  int count = 0;
  char** names = nullptr;
  if (!list_files(pattern.c_str(), &count, &names, LIST_FILES_NO_EXT) || !names) return out;
  for (int i = 0; i < count; i++) out.emplace_back(names[i]);
  free_tokens(names);
  return out;
}
