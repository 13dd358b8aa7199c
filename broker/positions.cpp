// Position summary table and the order preconditions check.
#include "broker/positions.h"

#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/services.h"
#include "settings/settings.h"
#include "data/mqt_flags.h"
#include "quotes/mqt.h"
#include "broker/orddef.h"

#include <algorithm>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

// Keeps the position summary, one entry per contract key built from an account's trades, and moves
// a paper position by each fill. LoadSymbol clears the table and walks the account's trades
// through the for_each_account_trade hook. merge_matching passes each trade of the record's
// contract to both AddTrade and paper_position_fill, so the table and the paper position see the
// same trades in the same order. The result goes into the record's paper fields under
// g_chart_lock. forget_paper_position clears those fields for an account, and
// check_order_preconditions refuses an order with a message box.
position_hooks g_position_hooks;
PositionSummaryTable g_position_summary;

void position_key(const position_trade *t, char *out, size_t size) {
  if (strcmp(t->sec_type, "STK") == 0) {
    snprintf(out, size, "%s", t->symbol);
    return;
  }
  char expiry[16] = "", strike[48] = "";
  if (t->expiry) snprintf(expiry, sizeof expiry, "%d", (int)t->expiry);
  if (t->strike != 0) {
    // Clamps the decimals to 0..10, so a bad value still prints the strike with a sane precision.
    int dec = t->decimals < 0 ? 0 : t->decimals > 10 ? 10 : t->decimals;
    snprintf(strike, sizeof strike, "%.*f", dec, t->strike);
  }
  // An absent expiry or strike leaves an empty field between spaces, so two trades share an entry
  // only when every part of their key matches.
  snprintf(out, size, "%s %.4s %s %s %.4s", t->symbol, t->sec_type, expiry, strike, t->right);
}

int PositionSummaryTable::AddTrade(const position_trade *t, const mqt *rec) {
  if (!isfinite(t->price) || !isfinite(t->commission)) return -1;
  char key[sizeof entries_[0].key];
  position_key(t, key, sizeof key);
  int i = 0;
  while (i < count_ && strcmp(entries_[i].key, key) != 0) i++;
  if (i == count_) {
    // A trade for a new contract when all 100 entries are taken is dropped and not merged
    // anywhere.
    if (count_ == POSITION_SUMMARY_MAX) return -1;
    PositionSummary &e = entries_[count_++];
    memset(&e, 0, sizeof e);
    snprintf(e.currency, sizeof e.currency, "%.4s", t->currency);
    snprintf(e.sec_type, sizeof e.sec_type, "%.4s", t->sec_type);
    snprintf(e.symbol, sizeof e.symbol, "%.31s", t->symbol);
    snprintf(e.key, sizeof e.key, "%s", key);
    // A multiplier of 0 counts as 1.
    e.multiplier = t->multiplier ? t->multiplier : 1;
    e.last_price = rec ? rec->last : 0;
  }
  PositionSummary &e = entries_[i];
  e.net += t->quantity;
  double value = t->quantity * t->price;
  if (t->quantity > 0) {
    e.bought += t->quantity;
    e.bought_value += value;
  } else if (t->quantity < 0) {
    e.sold += t->quantity;
    e.sold_value += value;
  }
  e.net_value += value;
  if (e.net == 0) e.net_value = 0;
  e.commission += t->commission;
  // Realised figures are set only when the position is flat. For example, bought 100 at 10
  // (bought_value 1000) and sold 100 at 11 (sold_value -1100) gives gross (1100 - 1000) x
  // multiplier. Commission is in thousandths, hence the 0.001.
  if (e.net == 0) {
    e.realised_gross = (fabs(e.sold_value) - e.bought_value) * e.multiplier;
    e.realised_net = e.realised_gross - e.commission * 0.001;
  }
  return i;
}

void paper_position_fill(double *quantity, double *avg, double *realised, double signed_n, double p,
                         double multiplier) {
  double q = *quantity;
  double mult = multiplier ? multiplier : 1;
  double nq = q + signed_n;
  // An opening or adding fill gives a weighted average: 100 at 10 plus a buy of 50 at 13 gives 150
  // at (1000 + 650) / 150 = 11.
  if (q == 0 || (q > 0) == (signed_n > 0)) {
    *avg = nq != 0 ? (q * *avg + signed_n * p) / nq : 0;
  } else {
    // A reducing fill, such as 100 at 10 with a sell of 150 at 12, closes 100 and books 2 x 100 x
    // mult. It leaves -50, which opens at 12.
    double closed = std::min(fabs(q), fabs(signed_n));
    *realised += (q > 0 ? p - *avg : *avg - p) * closed * mult;
    if (nq != 0 && (nq > 0) != (q > 0)) *avg = p;  // through flat: the rest is a new position
  }
  *quantity = nq;
  if (nq == 0) *avg = 0;
}

namespace {

struct load_ctx {
  PositionSummaryTable *table;
  mqt *rec;
  int last;  // entry of the last matching trade, -1 none
  double quantity, avg, realised;
};

void merge_matching(const position_trade *t, void *p) {
  load_ctx *c = (load_ctx *)p;
  const mqt *r = c->rec;
  if (strcmp(t->symbol, r->symbol) != 0 || strcmp(t->sec_type, r->sec_type) != 0 ||
      t->expiry != atoi(r->expiry) || t->strike != r->strike || strcmp(t->right, r->right) != 0)
    return;
  int i = c->table->AddTrade(t, r);
  // A trade the table refuses also stays out of the paper position, keeping the two in step.
  if (i < 0) return;
  c->last = i;
  paper_position_fill(&c->quantity, &c->avg, &c->realised, t->quantity, t->price, t->multiplier);
}

}  // namespace

void PositionSummaryTable::LoadSymbol(mqt *rec, const OrderDef *def) {
  Clear();
  if (!rec) return;
  load_ctx ctx = {this, rec, -1, 0, 0, 0};
  if (def && g_position_hooks.for_each_account_trade)
    g_position_hooks.for_each_account_trade(def->account, merge_matching, &ctx);
  // The trade walk above runs without the lock; only the record's fields are written under it.
  kv_lock guard(g_chart_lock);
  snprintf(rec->paper_account, sizeof rec->paper_account, "%.*s", (int)ORDDEF_ACCOUNT_SIZE,
           def ? def->account : "");
  rec->paper_avg_price = ctx.avg;
  rec->paper_quantity = ctx.quantity;
  rec->paper_realised = ctx.realised;
  rec->paper_profit = 0;
}

void forget_paper_position(const char *account) {
  if (!account || !account[0]) return;
  kv_lock guard(g_chart_lock);
  for (mqt *r = g_mqt_list; r; r = r->next) {
    // Compares case-insensitively over the stored field width; records without an account are
    // skipped.
    if (!r->paper_account[0] || strncasecmp(r->paper_account, account, sizeof r->paper_account - 1))
      continue;
    r->paper_account[0] = 0;
    r->paper_quantity = r->paper_avg_price = r->paper_realised = r->paper_profit = 0;
    // lParam 0 names no order; the charts redraw and reload the position.
    post_to_mqt_charts(r, WM_ORDER_STATUS, 0, 0);
  }
}

static int refuse(const char *text) {
  kv_message_box(text, "Korvane", MB_OK | MB_ICONEXCLAMATION);
  return 0;
}

int check_order_preconditions(const OrderDef *def, const mqt *rec) {
  if (!def || !rec) return 0;
  int real = (def->flags & ORDDEF_MODE_MASK) == ORDDEF_MODE_REAL;
  if (real && !(g_pref_flags1 & PREF1_TRADING))
    return refuse(
        "Enable trading in Preferences Dialog first\ror change mode to Paper in Order Setup "
        "Dialog");
  if (!real && !def->account[0]) return refuse("No account specified in Order Definition Dialog");
  // A lot size of 0 would place an empty order in either mode.
  if (def->lot_size == 0) return refuse("Lotsize is 0 in Order Definition Dialog");
  // Orders wait until the record has a stored quote.
  if (!(rec->flags & MQT_QUOTE_STORED))
    return refuse("Quotes for symbol not yet received, wait awhile");
  return 1;
}
