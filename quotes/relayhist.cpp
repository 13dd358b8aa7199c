// History, text pages and the order refresh from the quote relay.
#include "quotes/relayhist.h"

#include "platform/clock.h"
#include "platform/locks.h"
#include "data/chart.h"
#include "data/chartload.h"
#include "data/dates.h"
#include "data/quotecfg.h"
#include "data/statmsg.h"
#include "data/webimport.h"
#include "quotes/mqt.h"
#include "quotes/qrclient.h"
#include "quotes/qrecord.h"
#include "quotes/spigot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

// Byte offsets into the relay's request, text-page reply and bar records, plus sizes and defaults;
// the session defaults are seconds of day, so 34200 is 09:30 and 57600 is 16:00.
enum {
  REQ_OFF_SYMBOL = 2,
  REQ_SYMBOL_SIZE = 34,  // 2..35
  REQ_OFF_ARG1 = 36,
  REQ_OFF_ARG2 = 40,
  REQ_OFF_KIND = 44,
  REQ_OFF_ONE = 48,
  PAGE_OFF_TOTAL = 2,
  PAGE_OFF_TEXT = 4,
  BAR_OPEN = 8,
  BAR_HIGH = 12,
  BAR_LOW = 16,
  BAR_CLOSE = 20,
  BAR_VOLUME = 24,
  BAR_INDEX = 28,
  GROW_SLOTS = 256,
  DEFAULT_SESSION_START = 34200,
  DEFAULT_SESSION_END = 57600,
  FLAG_NO_VOLUME = 0x400000,
  STATUS_QUIET_MS = 1000,
  SOURCE_CODE_BITS = 0x1FFF,  // code byte and flags of the source
  RELAY_BAR_BASE = 0x5F8000,
};
// The symbol field must end exactly where the first argument begins, or build_bar_request would
// overwrite the symbol's last bytes with ARG1.
static_assert(REQ_OFF_SYMBOL + REQ_SYMBOL_SIZE == REQ_OFF_ARG1, "symbol field");
static_assert((int)REQ_OFF_ONE < (int)QR_REQUEST_SIZE, "history request fits");

// Reads four little-endian bytes and copies the bit pattern into a float through memcpy, so the
// record's raw bytes are never read through a float pointer.
static float get_f32(const uint8_t* p) {
  uint32_t u = get_le32(p);
  float f;
  memcpy(&f, &u, 4);
  return f;
}

// The symbol is copied at most REQ_SYMBOL_SIZE - 1 = 33 bytes, so the last byte of the 34-byte
// field is never written by the copy; both arguments are stored little-endian as unsigned 32-bit
// words.
static void build_bar_request(qr_request* req, int code, const char* symbol, int32_t a1,
                              int32_t a2) {
  qr_build_code_only(req, code, QR_REQUEST_SIZE);
  size_t n = strnlen(symbol, REQ_SYMBOL_SIZE - 1);
  memcpy(req->bytes + REQ_OFF_SYMBOL, symbol, n);
  put_le32(req->bytes + REQ_OFF_ARG1, (uint32_t)a1);
  put_le32(req->bytes + REQ_OFF_ARG2, (uint32_t)a2);
}

// Keeps the low 13 bits of the configured source codes, or none when there is no configuration,
// and always adds RELAY_BAR_BASE.
uint32_t relay_bar_flags() {
  quote_source_cfg* cfg = read_quote_source_cfg(MULTIQUOTE_TIMEUNIT);
  return (cfg ? cfg->source_codes & SOURCE_CODE_BITS : 0) | RELAY_BAR_BASE;
}

// The message carries g_qr_last_error as it stands after the failed transaction, so this must be
// called before another relay call changes it.
static void report_failure(const char* argument) {
  char text[64];
  snprintf(text, sizeof text, "Error %d returned on router request", g_qr_last_error);
  statmsg(__FILE__, __LINE__, text, argument, STATMSG_ERROR);
}

// A free bar slot at the chart's end, growing the chart when none is left;
// null when no memory.
static chart_bar* next_slot(chart_rec* c) {
  // The chart grows by GROW_SLOTS bars only when no spare slot is left; the slot returned is the
  // one just past the last bar, which add_bar then counts.
  if (c->spare <= 0 && !grow_chart_bars(c, GROW_SLOTS)) return nullptr;
  return c->bars + c->header.bar_count;
}

// Takes g_chart_lock for the whole append, so bar_count and spare always change together; on a
// failed growth nothing changes and 0 is returned.
static int add_bar(chart_rec* c, const chart_bar& b) {
  kv_lock guard(g_chart_lock);
  chart_bar* slot = next_slot(c);
  if (!slot) return 0;
  *slot = b;
  c->header.bar_count++;
  c->spare--;
  return 1;
}

// Precedence: the chart header's session, replaced by the record's when the record has a positive
// end, and the 09:30 to 16:00 defaults when the end is still not positive.
static void session_of(chart_rec* c, int* start, int* end) {
  *start = c->header.session_start;
  *end = c->header.session_end;
  if (c->mqt && c->mqt->session_end > 0) {
    *start = c->mqt->session_start;
    *end = c->mqt->session_end;
  }
  if (*end <= 0) {
    *start = DEFAULT_SESSION_START;
    *end = DEFAULT_SESSION_END;
  }
}

// ---------------------------------------------------------------------------
// One-minute bars.

namespace {
// State shared by kvqr_day_bars and the take_minute_record callback across one reply: end is an
// exclusive seconds-of-day bound, day_base is midnight of the day seen in the last record, made
// marks that any bar was added and full that a bar could not be stored.
struct day_walk {
  chart_rec* chart;
  int running;  // next minute to fill, seconds of day
  int end;
  int64_t day_base;
  uint32_t flags;
  int made;
  float last_close;
  int full;
};
}  // namespace

// Adds a flat bar for each whole minute from running up to, not including, upto and end; for
// example running 34200 and upto 34380 add bars at 34200, 34260 and 34320 and leave running at
// 34380.
static int flat_bars(day_walk* w, int upto, float price) {
  for (; w->running < upto && w->running < w->end; w->running += 60) {
    chart_bar b = {};
    b.open = b.high = b.low = b.close = price;
    b.flags = w->flags;
    b.time = (int32_t)(w->day_base + w->running);
    if (!add_bar(w->chart, b)) return w->full = 1, 0;
    w->made = 1;
  }
  return 1;
}

// Records whose time of day is exactly zero are skipped. Before the first stored bar, gaps are
// filled at the record's open, and after it at the last close; a record at or past end is not
// stored, but the gap before it is still filled up to end.
static int take_minute_record(const uint8_t* rec, void* ctx) {
  day_walk* w = (day_walk*)ctx;
  int32_t t = (int32_t)get_le32(rec + QR_OFF_TIME);
  int tod = kv_time_of_day(t);
  if (tod != 0) {
    w->day_base = t - tod;
    // The minute is truncated while the bar keeps its own time: tod 34275 fills up to 34260,
    // stores the bar at t, and moves running to 34320.
    int minute = tod - tod % 60;
    if (!flat_bars(w, minute, w->made ? w->last_close : get_f32(rec + BAR_OPEN))) return 0;
    if (tod < w->end) {
      chart_bar b = {};
      b.open = get_f32(rec + BAR_OPEN);
      b.high = get_f32(rec + BAR_HIGH);
      b.low = get_f32(rec + BAR_LOW);
      b.close = get_f32(rec + BAR_CLOSE);
      // An index byte of 1 means the record's volume field is not used and the bar's volume stays
      // zero.
      b.volume = rec[BAR_INDEX] == 1 ? 0 : (int32_t)get_le32(rec + BAR_VOLUME);
      b.flags = w->flags;
      b.time = t;
      if (!add_bar(w->chart, b)) return w->full = 1, 0;
      w->made = 1;
      w->last_close = b.close;
      w->running = minute + 60;
    }
  }
  return 1;
}

// Returns 0 on success, RELAY_NOT_CONNECTED, or an error code, with -1 when the relay gave no
// code.
int kvqr_day_bars(chart_rec* chart, int day_back, int start_second, int end_second,
                  uint32_t bar_flags) {
  int session_start, session_end;
  session_of(chart, &session_start, &session_end);
  qr_request req;
  build_bar_request(&req, QR_REQ_INTRADAY, chart->header.symbol, start_second, day_back);
  day_walk w = {};
  w.chart = chart;
  // The first minute is the later of session start and start_second, rounded down to a minute:
  // 34230 becomes 34200.
  w.running = std::max(session_start, start_second);
  w.running -= w.running % 60;
  w.end = end_second;
  w.flags = bar_flags;
  if (!kvqr_connect()) return RELAY_NOT_CONNECTED;
  // The router lock is held through the transaction and the reading of every reply record.
  kv_lock guard(g_router_lock);
  if (!qr_transact(req.bytes, QR_REQUEST_SIZE)) {
    report_failure(chart->header.symbol);
    return g_qr_last_error ? g_qr_last_error : -1;
  }
  int n = qr_read_records(take_minute_record, &w, chart->header.symbol);
  if (n < 0) return g_qr_reply_error ? g_qr_reply_error : (g_qr_last_error ? g_qr_last_error : -1);
  // With no bar made the day stays empty; a walk stopped for lack of memory is not filled further.
  if (w.made && !w.full) {
    // The reply ended early: the day goes on flat to its end.
    int upto = session_end < end_second ? session_end : end_second;
    // For today the flat tail stops after the record's last quote minute: quote_time 36125 gives
    // 36180, so the last flat bar is at 36120.
    if (day_back == 0 && chart->mqt) {
      int last = chart->mqt->quote_time - chart->mqt->quote_time % 60 + 60;
      if (chart->mqt->quote_time > 0 && last < upto) upto = last;
    }
    flat_bars(&w, upto, w.last_close);
  }
  return 0;
}

static int by_time(const chart_bar& a, const chart_bar& b) {
  return a.time < b.time;
}

// Fetches day k back for each k from today, then sorts all bars once and sets the header dates and
// session from the result.
int kvqr_intraday_data(chart_rec* chart, int days, int first_second, int flags) {
  if (!kvqr_connect()) return RELAY_NOT_CONNECTED;
  int session_start, session_end;
  session_of(chart, &session_start, &session_end);
  int limit = std::min(days, (int)RELAY_MAX_DAYS), failures = 0;
  for (int k = 0; k < limit; k++) {
    int start = session_start, end = session_end;
    if (flags & RELAY_ALL_DAY) start = 0, end = 86400;
    // Only the oldest day asked for starts at first_second; in all-day mode it may start before
    // the session.
    if (k == limit - 1)
      start = (flags & RELAY_ALL_DAY) ? first_second : std::max(first_second, session_start);
    int code = kvqr_day_bars(chart, k, start, end, (uint32_t)flags | RELAY_BAR_FLAGS);
    if (code == 0) continue;
    // A day without bars is made up by one more day back, within the
    // days asked for at most.
    if (k > 0) {
      // A second failing earlier day ends the whole load before the bars are sorted; otherwise the
      // loop reaches one day further back, never past RELAY_MAX_DAYS.
      if (++failures >= 2) return RELAY_SECOND_DAY_FAILED;
      limit = std::min(limit + 1, (int)RELAY_MAX_DAYS);
    } else if (code == QR_ERR_NO_DATA) {
      limit = std::min(limit + 1, (int)RELAY_MAX_DAYS);
    }
  }
  // The sort is stable, so bars with equal times keep the order in which they arrived.
  kv_lock guard(g_chart_lock);
  int n = chart->header.bar_count;
  std::stable_sort(chart->bars, chart->bars + n, by_time);
  if (n > 0) {
    chart->header.first_date = seconds_to_date(chart->bars[0].time);
    chart->header.last_date = seconds_to_date(chart->bars[n - 1].time);
    chart->header.last_time = kv_time_of_day(chart->bars[n - 1].time);
  }
  chart->header.session_start = session_start;
  chart->header.session_end = session_end;
  return 0;
}

// ---------------------------------------------------------------------------
// Daily, weekly and monthly bars.

namespace {
// Carries the chart, the flags for each bar and the count added in one history reply.
struct block_walk {
  chart_rec* chart;
  uint32_t flags;
  int added;
};
}  // namespace

// Returning 0 stops qr_read_records; a first_date of zero counts as unset, so the first bar sets
// it.
static int take_history_record(const uint8_t* rec, void* ctx) {
  block_walk* w = (block_walk*)ctx;
  chart_bar b = {};
  b.time = (int32_t)get_le32(rec + QR_OFF_TIME);
  b.open = get_f32(rec + BAR_OPEN);
  b.high = get_f32(rec + BAR_HIGH);
  b.low = get_f32(rec + BAR_LOW);
  b.close = get_f32(rec + BAR_CLOSE);
  b.flags = w->flags;
  // An index byte of 1 clears FLAG_NO_VOLUME and leaves the volume zero; otherwise the record's
  // volume is read.
  if (rec[BAR_INDEX] == 1)
    b.flags &= ~(uint32_t)FLAG_NO_VOLUME;
  else
    b.volume = (int32_t)get_le32(rec + BAR_VOLUME);
  if (!add_bar(w->chart, b)) return 0;  // no memory: stop with what fits
  int date = seconds_to_date(b.time);
  chart_file_header& h = w->chart->header;
  if (!h.first_date || date < h.first_date) h.first_date = date;
  if (date > h.last_date) h.last_date = date;
  w->added++;
  return 1;
}

// Returns the number of bars added, or 0 on any failure; on a bad reply the bars appended by this
// call are zeroed, given back as spare slots, and bar_count is restored.
int kvqr_bar_block(chart_rec* chart, int count, int last_date, int kind, uint32_t bar_flags) {
  qr_request req;
  build_bar_request(&req, QR_REQ_HISTORY, chart->header.symbol, count, last_date);
  put_le32(req.bytes + REQ_OFF_KIND, (uint32_t)kind);
  req.bytes[REQ_OFF_ONE] = 1;
  block_walk w = {chart, bar_flags, 0};
  int before = chart->header.bar_count;
  if (!kvqr_connect()) return 0;
  kv_lock guard(g_router_lock);
  if (!qr_transact(req.bytes, QR_REQUEST_SIZE)) {
    report_failure(chart->header.symbol);
    return 0;
  }
  if (qr_read_records(take_history_record, &w, chart->header.symbol) < 0) {
    kv_lock chart_guard(g_chart_lock);
    int n = chart->header.bar_count;
    memset(chart->bars + before, 0, sizeof(chart_bar) * (size_t)(n - before));
    chart->spare += n - before;
    chart->header.bar_count = before;
    return 0;
  }
  return w.added;
}

// Asks for blocks backwards in time until the wanted count is met. Weekly wants (days + 6) / 7
// bars, so 20 days give 3; monthly wants (days + 32) / 30, so 60 days give 3. It returns 1
// whenever connected, even if no block came.
int kvqr_hist_data(chart_rec* chart, int first_date, int last_date) {
  if (!kvqr_connect()) return 0;
  int unit = chart->header.time_unit, kind, wanted;
  int days = days_between(first_date, last_date);
  if (unit == TU_WEEKLY) {
    kind = 2;
    wanted = (days + 6) / 7;
  } else if (unit == TU_MONTHLY) {
    kind = 3;
    wanted = (days + 32) / 30;
  } else {
    kind = 1;
    wanted = trading_days_between(first_date, last_date);
  }
  statmsg(__FILE__, __LINE__, "kvqr_hist_data", chart->header.symbol, STATMSG_NOTICE);
  int end = last_date, earliest = 0;
  while (wanted > 0) {
    int ask = std::min(wanted, (int)RELAY_BLOCK_BARS);
    int got = kvqr_bar_block(chart, ask, end, kind, relay_bar_flags() | RELAY_BAR_FLAGS);
    if (got <= 0) break;
    wanted -= got;
    int first = chart->header.first_date;
    // A relay that does not go back, or went past the first date, is done.
    if ((earliest && first >= earliest) || first <= first_date || got < ask) break;
    earliest = first;
    // The next block ends the day before the earliest date the chart now holds.
    end = add_days(first, -1);
  }
  kv_lock guard(g_chart_lock);
  std::stable_sort(chart->bars, chart->bars + chart->header.bar_count, by_time);
  return 1;
}

// ---------------------------------------------------------------------------
// Text pages and market statistics.

int kvqr_text_page(char* buffer, int size, int page, int sub_page) {
  // With no room the buffer is left untouched and 0 is returned.
  if (size <= 0) return 0;
  buffer[0] = 0;
  qr_request req;
  qr_build_code_only(&req, QR_REQ_TEXT_PAGE, QR_REQUEST_SIZE);
  char text[32];
  // Page 12 with sub-page 3 becomes the text "12.3"; without a sub-page it is "12".
  if (sub_page)
    snprintf(text, sizeof text, "%d.%d", page, sub_page);
  else
    snprintf(text, sizeof text, "%d", page);
  // The page text is copied without its terminator, starting at byte 2 of the request.
  memcpy(req.bytes + 2, text, strlen(text));
  if (!kvqr_connect()) return 0;
  kv_lock guard(g_router_lock);
  if (!qr_transact(req.bytes, QR_REQUEST_SIZE)) {
    report_failure(text);
    return 0;
  }
  if (g_qr_reply.length < PAGE_OFF_TEXT || qr_record_error(g_qr_reply.bytes)) {
    if (g_qr_reply.length >= 2) kvqr_error_text(qr_record_error(g_qr_reply.bytes), text);
    return 0;
  }
  // The total length comes from bytes 2 and 3 of the first reply; later pieces are text from their
  // first byte. At most size - 1 bytes are kept, and the rest is still read off the relay: size
  // 100 with total 250 keeps 99 bytes.
  int total = get_le16(g_qr_reply.bytes + PAGE_OFF_TOTAL), got = 0, kept = 0;
  const uint8_t* from = g_qr_reply.bytes + PAGE_OFF_TEXT;
  int len = g_qr_reply.length - PAGE_OFF_TEXT;
  for (;;) {
    int take = std::min(len, total - got);
    int keep = std::min(take, size - 1 - kept);
    if (keep > 0) {
      memcpy(buffer + kept, from, (size_t)keep);
      kept += keep;
    }
    got += take;
    if (got >= total) break;
    if (!qr_read_more()) {
      buffer[kept] = 0;
      report_failure(text);
      return 0;
    }
    from = g_qr_reply.bytes;
    len = g_qr_reply.length;
    // An empty continuation ends the read early and still returns 1 with the text kept so far.
    if (len <= 0) break;
  }
  buffer[kept] = 0;
  return 1;
}

// The one table kvqr_market_stats fills and returns; each call clears it, so a returned pointer
// sees the next call's results.
static market_stat s_stats[MARKET_STATS_MAX];

// Every "--" from the first data line on becomes "00" so the fixed-width sscanf reads a number
// there. For scans 9 and 10 the third column is stored as the gap, otherwise as the percent
// change.
void parse_market_stats_page(char* page, int scan, int min_volume, double min_price,
                             market_stat* table, int* stored) {
  int first = MARKET_STATS_FIRST_LINE * MARKET_STATS_LINE;
  for (int i = first; i + 1 < MARKET_STATS_PAGE; i++)
    if (page[i] == '-' && page[i + 1] == '-') page[i] = page[i + 1] = '0';
  for (int l = 0; l < MARKET_STATS_LINES; l++) {
    char line[MARKET_STATS_LINE + 1];
    memcpy(line, page + first + l * MARKET_STATS_LINE, MARKET_STATS_LINE);
    line[MARKET_STATS_LINE] = 0;
    market_stat e = {};
    float third = 0;
    int hour = 0, minute = 0;
    sscanf(line, "%6s%6f%6f%6f %8d%8d %3f %6f %6f %6f%6f %d:%d", e.symbol, &e.last, &e.change,
           &third, &e.volume, &e.prev_volume, &e.pct_prev_volume, &e.high, &e.low, &e.year_high,
           &e.year_low, &hour, &minute);
    if (scan == 9 || scan == 10)
      e.gap = third;
    else
      e.pct_change = third;
    // A time the text cannot hold is no news time.
    e.news_time =
        (hour >= 0 && hour < 24 && minute >= 0 && minute < 60) ? hour * 3600 + minute * 60 : 0;
    // A volume that is not a multiple of 100 is multiplied by 100, clamped at INT32_MAX.
    if (e.volume % 100) e.volume = e.volume > INT32_MAX / 100 ? INT32_MAX : e.volume * 100;
    if (e.prev_volume % 100)
      e.prev_volume = e.prev_volume > INT32_MAX / 100 ? INT32_MAX : e.prev_volume * 100;
    // A percent of 999 is computed from the volumes: volume 3000 and previous 2000 give 50.
    if (e.pct_prev_volume == 999 && e.prev_volume > 0)
      e.pct_prev_volume = (float)((double)e.volume / e.prev_volume * 100 - 100);
    if (!e.symbol[0] || e.volume < min_volume || e.prev_volume < min_volume || e.last < min_price ||
        strncasecmp(e.symbol, "TEST", 4) == 0 || *stored >= MARKET_STATS_MAX)
      continue;
    // Symbols match case-insensitively, and the first entry for a symbol is the one kept.
    int dup = 0;
    for (int k = 0; k < *stored && !dup; k++) dup = strcasecmp(table[k].symbol, e.symbol) == 0;
    if (!dup) table[(*stored)++] = e;
  }
}

market_stat* kvqr_market_stats(uint32_t market_mask, uint32_t scan_mask, int time_frame,
                               int min_volume, double min_price, int* count) {
  // The page number is the market's base plus the scan bit plus one: market bit 1 and scan bit 2
  // ask for page 203.
  static const int bases[8] = {100, 200, 300, 6100, 1100, 1200, 1300, 2100};
  memset(s_stats, 0, sizeof s_stats);
  int stored = 0;
  for (int m = 0; m < 8; m++) {
    if (!(market_mask >> m & 1)) continue;
    for (int c = 0; c < 14; c++) {
      if (!(scan_mask >> c & 1)) continue;
      char page[MARKET_STATS_PAGE] = {};
      if (!kvqr_text_page(page, sizeof page, bases[m] + c + 1, time_frame)) continue;
      parse_market_stats_page(page, c, min_volume, min_price, s_stats, &stored);
    }
  }
  // Only entries with a symbol are stored, one after another, so this count equals the number
  // stored.
  int n = 0;
  while (n < MARKET_STATS_MAX && s_stats[n].symbol[0]) n++;
  if (count) *count = n;
  return s_stats;
}

// ---------------------------------------------------------------------------

int kvqr_refresh_orders() {
  // On a broker socket the refresh goes through the hooks and always returns 1; otherwise one
  // relay request is sent.
  if (has_router_capability(QR_CAP_BROKER_SOCKET)) {
    // The statuses that answer say nothing new to the windows.
    g_status_posts_quiet_until = kv_monotonic_ms() + STATUS_QUIET_MS;
    if (g_qr_hooks.req_executions) g_qr_hooks.req_executions();
    if (g_qr_hooks.req_all_open_orders) g_qr_hooks.req_all_open_orders();
    if (g_spigot_hooks.orders_refreshed) g_spigot_hooks.orders_refreshed();
    return 1;
  }
  if (!kvqr_connect()) return 0;
  qr_request req;
  qr_build_code_only(&req, QR_REQ_ORDER_REFRESH, QR_REQUEST_SIZE);
  kv_lock guard(g_router_lock);
  // The reply is not examined: the orders come down the data socket.
  if (!qr_transact(req.bytes, QR_REQUEST_SIZE)) {
    report_failure(nullptr);
    return 0;
  }
  return 1;
}

static int load_hook(chart_rec* chart, int days, int first, int flags) {
  return kvqr_intraday_data(chart, days, first, flags);
}
static void error_hook(int code, const char* symbol) {
  kvqr_error_text(code, symbol);
}
static void refresh_hook() {
  kvqr_refresh_orders();
}

// The error-text hook is set only when none is installed, while the other hooks are always
// overwritten.
void install_relay_history_hooks() {
  g_chart_load_hooks.kvqr_intraday_data = load_hook;
  if (!g_chart_load_hooks.kvqr_error_text) g_chart_load_hooks.kvqr_error_text = error_hook;
  g_relay_history_hook = kvqr_hist_data;
  g_qr_hooks.refresh_orders = refresh_hook;
}
