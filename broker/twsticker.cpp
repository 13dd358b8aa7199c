// The ticker table and the naming of TWS contracts.
#include "broker/twsticker.h"

#include "platform/assert.h"
#include "platform/locks.h"
#include "data/lefield.h"
#include "quotes/booksubs.h"
#include "quotes/mqt.h"
#include "quotes/qrecord.h"
#include "quotes/router.h"
#include "quotes/spigot.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

// Entries 1..TWS_TICKER_COUNT hold symbols, and index 0 stays unused. A ticker id therefore
// indexes the table directly, and 0 can mean "none".
tws_ticker g_ticker_table[TWS_TICKER_COUNT + 1];

int tws_fold_id(int id) {
  // Ids of 0 or below have no entry (the fold would land outside it).
  if (id <= 0) return 0;
  // Folding maps each block of TWS_TICKER_COUNT ids onto 1..TWS_TICKER_COUNT: id 301 gives 300 %
  // 300 + 1 = 1, and id 600 gives 599 % 300 + 1 = 300.
  return (id - 1) % TWS_TICKER_COUNT + 1;
}

mqt* tws_id_record(int id) {
  int t = tws_fold_id(id);
  // Symbol slots are indexed from 0 and ticker ids from 1, hence t - 1.
  return t ? g_symbol_slots[t - 1] : nullptr;
}

int ticker_entry_init(int id, const char* symbol) {
  if (id < 1 || id > TWS_TICKER_COUNT || !symbol || !symbol[0]) return 0;
  tws_ticker* e = &g_ticker_table[id];
  // An occupied entry is never overwritten; a non-empty symbol marks it as taken.
  if (e->symbol[0]) return 0;
  memset(e, 0, sizeof *e);
  // The symbol is cut to TWS_TICKER_SYMBOL - 1 characters, so a longer symbol is later found only
  // under its cut form.
  snprintf(e->symbol, sizeof e->symbol, "%s", symbol);
  return id;
}

int find_ticker(const char* symbol) {
  if (!symbol || !symbol[0]) return 0;
  // Free entries hold an empty symbol, which never equals the non-empty symbol checked above.
  for (int i = 1; i <= TWS_TICKER_COUNT; i++)
    if (strcasecmp(g_ticker_table[i].symbol, symbol) == 0) return i;
  return 0;
}

// Account and spread pseudo-symbols: "A" or "S" right before the last "~".
static int takes_top_id(const char* symbol) {
  const char* t = strrchr(symbol, '~');
  // The character just before the last "~" decides: "S~ES" qualifies, while a "~" at the very
  // start has nothing before it and does not.
  return t && t > symbol && (t[-1] == 'A' || t[-1] == 'S');
}

int assign_ticker(const char* symbol) {
  if (!symbol || !symbol[0]) return 0;
  // The search and the claim happen under one hold of the lock, so callers that also take it
  // cannot both find a symbol missing and claim two entries for it.
  kv_lock guard(g_chart_lock);
  int id = find_ticker(symbol);
  if (id) return id;
  if (takes_top_id(symbol)) {
    // Account and spread symbols fill from the top id downward, which keeps them apart from
    // ordinary symbols filling from id 1 upward.
    for (int i = TWS_TICKER_COUNT; i >= 1; i--)
      if (ticker_entry_init(i, symbol)) return i;
  } else {
    for (int i = 1; i <= TWS_TICKER_COUNT; i++)
      if (ticker_entry_init(i, symbol)) return i;
  }
  return 0;
}

void ticker_entry_free(int id) {
  if (id >= 1 && id <= TWS_TICKER_COUNT) memset(&g_ticker_table[id], 0, sizeof g_ticker_table[id]);
}

void ticker_table_clear() {
  memset(g_ticker_table, 0, sizeof g_ticker_table);
}

// ---------------------------------------------------------------------------
// Records into the quote ring (code 4: byte 7 the kind, i32 time at 8).
//
// TWS's ticks carry no time: each record asks for "now" on the record's
// exchange clock, which also dates the record.  (The time of the symbol's
// chart would put every tick into the chart's newest bar and leave the
// record without a date, so that no new bar and no day ever began.)

enum { TICK_TIME_NOW = -2 };

static void record_head(uint8_t* rec, int id, int kind) {
  memset(rec, 0, QR_RECORD_SIZE);
  rec[QR_OFF_CODE] = QR_TICK;
  put_le16(rec + QR_OFF_SYMBOL, (uint16_t)id);
  // Kind 0 is a trade, 1 a quote and 2 a summary, as the record sections of tws_ticker list them.
  rec[7] = (uint8_t)kind;
}

static uint16_t size16(int32_t v) {
  // Clamps a size to the 16-bit field: 70000 becomes 65535 and -5 becomes 0.
  return (uint16_t)(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
}

static void put_quote(int id) {
  tws_ticker* e = &g_ticker_table[id];
  uint8_t rec[QR_RECORD_SIZE];
  record_head(rec, id, 1);
  put_le32(rec + 8, (uint32_t)TICK_TIME_NOW);
  // The counter is decremented before it is written, so successive quotes from a zeroed entry
  // carry -1, -2, -3.
  put_le32(rec + 12, (uint32_t)--e->quote_counter);
  put_lef(rec + 16, e->bid);
  put_lef(rec + 20, e->ask);
  put_le16(rec + 24, size16(e->bid_size));
  put_le16(rec + 26, size16(e->ask_size));
  // The pending flags go out with the quote and are then cleared, so a later flush sends no quote
  // unless a new tick sets them again.
  rec[28] = e->quote_pending;
  rec[29] = e->size_multiplier;
  e->quote_pending = 0;
  ticker_put_record(QR_RECORD_SIZE, rec);
}

void ticker_put_summary(int id) {
  tws_ticker* e = &g_ticker_table[id];
  uint8_t rec[QR_RECORD_SIZE];
  record_head(rec, id, 2);
  put_lef(rec + 8, e->high);
  put_lef(rec + 12, e->low);
  put_lef(rec + 16, e->prev_close);
  put_le32(rec + 20, (uint32_t)e->volume);
  ticker_put_record(QR_RECORD_SIZE, rec);
}

void ticker_flush(int id) {
  if (id < 1 || id > TWS_TICKER_COUNT) return;
  tws_ticker* e = &g_ticker_table[id];
  // A pending size change (TWS_QUOTE_SIZE, alone or with the price flag) sends the quote alone and
  // returns; a pending trade waits for a later flush.
  if (e->quote_pending >= TWS_QUOTE_SIZE) {
    put_quote(id);
    return;
  }
  // A trade with no price yet is held back rather than sent with a zero price.
  if (!e->trade_pending || e->last_price == 0) return;
  // A pending price-only quote goes first, so the ring receives that quote before the trade.
  if (e->quote_pending) put_quote(id);
  e->trade_count++;
  // accum_volume sums the sizes of the trades sent since the last day volume.
  e->accum_volume += e->last_size;
  uint8_t rec[QR_RECORD_SIZE];
  record_head(rec, id, 0);
  put_le32(rec + 8, (uint32_t)TICK_TIME_NOW);
  put_le32(rec + 12, (uint32_t)e->trade_count);
  put_lef(rec + 16, e->last_price);
  put_le32(rec + 20, (uint32_t)e->last_size);
  e->trade_pending = 0;
  ticker_put_record(QR_RECORD_SIZE, rec);
}

// ---------------------------------------------------------------------------
// Book records (codes 6 and 7, 540 bytes; the windows take the first 512).

enum { BOOK_RECORD_SIZE = 540, DEPTH_PARTICIPANT = 1 };

// One side's rows into the record's entries from base.  An order book entry
// holds the shares; a level 2 entry lots of 100 (a part lot counts as one,
// so that no row with shares shows empty) and one participant at the price.
static void put_book_side(uint8_t* rec, int base, const mqt_depth_row* rows, int level2) {
  // Rows beyond either the depth or the record's entry count are dropped.
  for (int i = 0; i < MQT_DEPTH_ROWS && i < BOOK_ENTRIES; i++) {
    const mqt_depth_row& row = rows[i];
    // Empty rows are skipped, leaving their entry as the caller zeroed it.
    if (row.size <= 0) continue;
    uint8_t* e = rec + base + i * BOOK_ENTRY;
    uint32_t tod = (uint32_t)(row.time < 0 ? 0 : row.time);
    // The time of day takes the low bits (fewer of them for level 2), and participant 1 takes the
    // top byte.
    put_le32(e + BOOK_OFF_WORD,
             (tod & (level2 ? 0x1FFFFu : 0xFFFFFFu)) | (uint32_t)DEPTH_PARTICIPANT << 24);
    if (level2) {
      // Lots round up: 150 shares give (150 + 99) / 100 = 2 lots, and 1 share gives 1 lot.
      put_le16(e + BOOK_OFF_SIZE, size16((row.size + 99) / 100));
      put_le16(e + BOOK_OFF_COUNT, 1);
    } else {
      put_le32(e + BOOK_OFF_SIZE, (uint32_t)row.size);
    }
    put_lef(e + BOOK_OFF_PRICE, (float)row.price);
  }
}

void ticker_put_books(int id, mqt* r) {
  // The record's depth rows and its book slots are read here, which is why the chart lock must
  // already be held.
  KV_ASSERT_CHART_LOCK_HELD();
  const mqt_book_slots* s = find_book_slots(r);
  if (!s || !qr_symbol_valid(id)) return;
  for (int level2 = 0; level2 < 2; level2++) {
    // A kind with no open windows gets no record. When both kinds are open, the order book record
    // goes out before the level 2 record.
    if ((level2 ? s->level2_count : s->orderbook_count) <= 0) continue;
    uint8_t rec[BOOK_RECORD_SIZE] = {};
    rec[QR_OFF_CODE] = level2 ? QR_LEVEL2 : QR_ORDER_BOOK;
    put_le16(rec + QR_OFF_SYMBOL, (uint16_t)id);
    // Participant 1's code: the market the depth was asked of.
    memcpy(rec + BOOK_SLOT_CODES + DEPTH_PARTICIPANT * 4, "    ", 4);
    // Spaces are written first, then up to four bytes of the exchange, so a shorter name stays
    // space-padded and a longer one is cut to four.
    memcpy(rec + BOOK_SLOT_CODES + DEPTH_PARTICIPANT * 4, r->exchange, strnlen(r->exchange, 4));
    put_book_side(rec, BOOK_BIDS, r->depth_bids, level2);
    put_book_side(rec, BOOK_ASKS, r->depth_asks, level2);
    ticker_put_record(BOOK_RECORD_SIZE, rec);
  }
}

// ---------------------------------------------------------------------------
// Contract naming.

static const struct {
  const char* name;
  char code;
} k_exchange_codes[] = {
    {"GLOBEX", 'G'}, {"ECBOT", 'E'},       {"HKFE", 'H'},   {"SNFE", 'Y'},    {"CFE", 'C'},
    {"DTB", 'D'},    {"BELFOX", 'B'},      {"LIFFE", 'L'},  {"NYMEX", 'N'},   {"ONE", 'O'},
    {"SOFFEX", 'S'}, {"EUREXUS", 'U'},     {"NQLX", 'X'},   {"AMEX", 'A'},    {"CBOE", 'C'},
    {"NYSE", 'N'},   {"PHLX", 'P'},        {"NASDAQ", 'Q'}, {"VIRTX", 'V'},   {"EBS", 'E'},
    {"FTA", 'F'},    {"IBIS", 'X'},        {"IDEM", 'I'},   {"OSE.JPN", 'J'}, {"LSE", 'L'},
    {"SGX", 'I'},    {"TSE.JPN", 'T'},     {"TSE", 'T'},    {"MEFF", 'M'},    {"ISLAND", 'I'},
    {"SWS", 'S'},    {"WINTERFLOOD", 'W'}, {"AEB", 'B'},    {"IDEAL", 'I'},   {"IDEALPRO", 'P'},
};
static_assert(sizeof k_exchange_codes / sizeof k_exchange_codes[0] == 35, "35 exchange codes");

char tws_exchange_code(const char* exchange) {
  // Matching is case-insensitive and the first matching name wins. Several names share one letter,
  // so a letter does not lead back to a single name.
  for (const auto& x : k_exchange_codes)
    if (strcasecmp(x.name, exchange) == 0) return x.code;
  return 0;
}

// "%f" without trailing zeros and point; empty when not positive.
static void strike_text(double strike, char* out, size_t size) {
  out[0] = 0;
  // NaN also fails this test, so it too gives empty text.
  if (!(strike > 0)) return;
  snprintf(out, size, "%f", strike);
  char* end = out + strlen(out);
  while (end > out && end[-1] == '0') *--end = 0;
  if (end > out && end[-1] == '.') *--end = 0;
}

static void name_contract(const tws_contract* c, const char* expiry, tws_contract_name* out) {
  char strike[40];
  strike_text(c->strike, strike, sizeof strike);
  // Only an exact "C" or "P" makes an option suffix; any other right leaves opt empty.
  char right = (strcmp(c->right, "C") == 0 || strcmp(c->right, "P") == 0) ? c->right[0] : 0;
  char opt[48] = "";
  // A call struck at 2.5 gives opt "_2.5C".
  if (right) snprintf(opt, sizeof opt, "_%s%c", strike, right);

  // The long name joins sec_type and exchange with no separator, as in "M~FUTGLOBEX_ES". When an
  // expiry is given, "_" and the expiry come before the option suffix.
  if (expiry[0])
    snprintf(out->long_name, sizeof out->long_name, "M~%s%s_%s_%s%s", c->sec_type, c->exchange,
             c->symbol, expiry, opt);
  else
    snprintf(out->long_name, sizeof out->long_name, "M~%s%s_%s%s", c->sec_type, c->exchange,
             c->symbol, opt);

  // FOP takes 'Q'; every other type takes the first letter of its sec_type, so OPT gives 'O'.
  char type = strcasecmp(c->sec_type, "FOP") == 0 ? 'Q' : c->sec_type[0];
  // Stocks on SMART or NYSE are named by the bare symbol, with no type or exchange letter.
  if (strcasecmp(c->sec_type, "STK") == 0 &&
      (strcasecmp(c->exchange, "SMART") == 0 || strcasecmp(c->exchange, "NYSE") == 0)) {
    snprintf(out->short_name, sizeof out->short_name, "M~%s", c->symbol);
    return;
  }
  char code = tws_exchange_code(c->exchange);
  // Two fallbacks give a letter to an unknown exchange: futures whose local symbol contains "1C"
  // take 'O', and FOP on symbol "YM" takes 'E'.
  if (!code) {
    if (type == 'F' && strstr(c->local_symbol, "1C")) code = 'O';
    if (type == 'Q' && strcmp(c->symbol, "YM") == 0) code = 'E';
  }
  // When no letter is found, codes is empty and the type letter runs straight into "_".
  char codes[2] = {code, 0};
  int is_option = type == 'O' || type == 'Q';
  const char* oopt = is_option ? opt : "";
  // An option with no usable expiry is named by its local symbol exactly as TWS gives it.
  if (type == 'O' && !expiry[0] && c->local_symbol[0])
    snprintf(out->short_name, sizeof out->short_name, "%s", c->local_symbol);
  else if (expiry[0])
    snprintf(out->short_name, sizeof out->short_name, "M~%c%s_%s_%s%s", type, codes, c->symbol,
             expiry, oopt);
  else if (type == 'C')
    snprintf(out->short_name, sizeof out->short_name, "M~%c%s_%s_%s%s", type, codes, c->symbol,
             c->currency, oopt);
  else
    snprintf(out->short_name, sizeof out->short_name, "M~%c%s_%s%s", type, codes, c->symbol, oopt);
}

static const char* without_prefix(const char* name) {
  return strncmp(name, "M~", 2) == 0 ? name + 2 : name;
}

// The tries run in this order: the short name, the short name without "M~", the long name without
// "M~", the short name without "M~S_", and then the full long name. The first hit wins.
static int lookup_names(tws_contract_name* out) {
  int id = find_ticker(out->short_name);
  if (!id) id = find_ticker(without_prefix(out->short_name));
  if (!id) id = find_ticker(without_prefix(out->long_name));
  if (!id) {
    const char* s = without_prefix(out->short_name);
    if (strncmp(s, "S_", 2) == 0) id = find_ticker(s + 2);
  }
  if (!id) id = find_ticker(out->long_name);
  return id;
}

int contract_symbol(const tws_contract* c, tws_contract_name* out) {
  memset(out, 0, sizeof *out);
  size_t n = strlen(c->expiry);
  char expiry[12] = "";
  // Only the first six characters of the expiry are used. An expiry shorter than six is dropped
  // entirely, which gives names without an expiry.
  if (n >= 6) snprintf(expiry, sizeof expiry, "%.6s", c->expiry);
  name_contract(c, expiry, out);
  out->ticker = lookup_names(out);
  // An option whose expiry is longer than six characters is tried once more under its full expiry.
  if (!out->ticker && strcasecmp(c->sec_type, "OPT") == 0 && n > 6) {
    tws_contract_name full;
    memset(&full, 0, sizeof full);
    name_contract(c, c->expiry, &full);
    full.ticker = lookup_names(&full);
    // The full-expiry names replace the six-character ones only when they find a ticker. Otherwise
    // out keeps the six-character names with ticker 0.
    if (full.ticker) *out = full;
  }
  return out->ticker;
}
