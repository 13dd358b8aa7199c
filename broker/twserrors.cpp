// Reactions to TWS's error and notice codes and to the broker link's own
// failures.
#include "broker/twserrors.h"

#include "platform/locks.h"
#include "settings/settings.h"
#include "data/debugtrace.h"
#include "data/statmsg.h"
#include "quotes/mqt.h"
#include "quotes/mqt_hooks.h"
#include "broker/orders.h"
#include "broker/twsconn.h"
#include "broker/twswire.h"

#include <stdio.h>
#include <string.h>

tws_error_hooks g_tws_error_hooks;
std::atomic<int> g_hist_data_error{0};

enum {
  TEXT_MAX = 600,
  MSG_TEXT_SKIP = 45,  // "IB Msg" lines show the text from its 46th character
};

// Farm states; both start as disconnected.
static int s_mdata_farm_ok;
static int s_hmds_farm_ok;

void tws_reset_farm_state() {
  s_mdata_farm_ok = 0;
  s_hmds_farm_ok = 0;
}

// The live-quote record of an id: ticker ((id - 1) mod 300) + 1.
static mqt* id_record(int id) {
  if (id <= 0 || !g_tws_error_hooks.ticker_record) return nullptr;
  return g_tws_error_hooks.ticker_record((id - 1) % TWS_TICKERS + 1);
}

// The symbol of an id's record ("" without one), copied under the lock
// that keeps the record.
struct id_symbol {
  char text[MQT_SYMBOL_SIZE];
  explicit id_symbol(int id) {
    kv_lock guard(g_chart_lock);
    mqt* r = id_record(id);
    snprintf(text, sizeof text, "%s", r ? r->symbol : "");
  }
};

static void sound(int n) {
  if (g_mqt_hooks.queue_sound) g_mqt_hooks.queue_sound(n);
}

static void post_router(unsigned message) {
  kv_thread_id t = g_tws_error_hooks.router_thread ? g_tws_error_hooks.router_thread() : 0;
  if (t) kv_post_thread_message(t, message, 0, 0);
}

static void control_record(int kind, const char* text) {
  if (g_tws_error_hooks.put_control_record) g_tws_error_hooks.put_control_record(kind, text);
}

static void notice(const char* text, int level) {
  statmsg(nullptr, 0, text, nullptr, level);
}

static void general_path(int is_error, int code, const char* text, int id) {
  char line[TEXT_MAX];
  if (id >= 1 && id <= TWS_TICKERS) {
    snprintf(line, sizeof line, "TickerID[%02d] %s", id, id_symbol(id).text);
    notice(line, STATMSG_NOTICE);
  }
  snprintf(line, sizeof line, "IB Error(%d): %s", code, text);
  if (is_error)
    statmsg(__FILE__, __LINE__, line, nullptr, STATMSG_ERROR);
  else
    notice(line, STATMSG_NOTICE);
  debug_trace("%s\n", line);
}

// Notices of the history farm: at level 12, and again at 10 when asked.
static void farm_notice(const char* text) {
  notice(text, STATMSG_MISSING);
  if (g_pref_flags & PREF_STATUS_DETAILS) notice(text, STATMSG_NOTICE);
}

// One call of tws_error, as the actions see it.
struct error_call {
  int is_error, code;
  const char* text;
  int id;
};

// An action returns true when the general "IB Error" line follows it.
typedef bool (*error_action)(const error_call& c);

static bool socket_error(const error_call& c) {
  char line[TEXT_MAX];
  snprintf(line, sizeof line, "Socket error: %s", tws_socket_error_text(c.id));
  statmsg(__FILE__, __LINE__, line, nullptr, STATMSG_ERROR);
  // A connection that keeps failing is closed, not merely marked
  // unusable, so that its socket and reader go too.
  if (++g_tws_socket_errors == TWS_SOCKET_ERRORS_MAX && g_tws_connected.load())
    tws_close_bad_stream("too many socket errors");
  return false;
}

static bool hmds_message(const error_call& c) {
  char line[TEXT_MAX];
  snprintf(line, sizeof line, "IB Msg(165): %s",
           strlen(c.text) > MSG_TEXT_SKIP ? c.text + MSG_TEXT_SKIP : "");
  notice(line, STATMSG_NOTICE);
  return false;
}

static bool hmds_pacing(const error_call& c) {
  // The error is set before the waiting loader is woken, which reads it.
  g_hist_data_error = TWS_ERR_HMDS_PACING;
  char line[TEXT_MAX];
  snprintf(line, sizeof line, "No HMDS data for [%s] (pacing violation)", id_symbol(c.id).text);
  notice(line, STATMSG_MISSING);
  g_hmds_event.set();
  return false;
}

// An order of this program that TWS refused (for its id too: it would hang
// in PendingSubmit) is cancelled.  The line names the order and TWS's
// reason, in the status bar as well: a trader must see which order did not
// go out.  An id of no order of ours gets the general line.
static bool order_refused(const error_call& c) {
  char what[128];
  int known = describe_order_by_id(c.id, what, sizeof what);
  if (g_tws_error_hooks.set_status_by_id)
    g_tws_error_hooks.set_status_by_id(c.id, TWS_ORDER_CANCELLED);
  if (!known) return true;
  char line[TEXT_MAX];
  snprintf(line, sizeof line, "Order %d rejected: %s: IB Error(%d): %s", c.id, what, c.code,
           c.text);
  statmsg(nullptr, 0, line, nullptr, (int)STATMSG_ERROR | (int)STATMSG_STATUS_BAR);
  debug_trace("%s\n", line);
  return false;
}

static bool order_cancelled(const error_call& c) {
  size_t n = strlen(c.text);
  if (n == 0 || c.text[n - 1] != ':') notice(c.text, STATMSG_NOTICE);
  return false;
}

// TWS knows no contract for a subscription: the line names the symbol, or
// the trader sees only that its quotes never come.
static bool no_security_def(const error_call& c) {
  char line[TEXT_MAX];
  id_symbol symbol(c.id);
  if (symbol.text[0])
    snprintf(line, sizeof line, "No market data for %s: %s", symbol.text, c.text);
  else
    snprintf(line, sizeof line, "%s", c.text);
  notice(line, STATMSG_ALERT);
  debug_trace("%s\n", line);
  return false;
}

static bool ticker_not_found(const error_call& c) {
  kv_lock guard(g_chart_lock);
  mqt* r = id_record(c.id);
  if ((r && r->streams_held == 0) || !g_cont_update) {
    debug_trace("Error 300 ticker id:%d\n", c.id);
    return false;
  }
  return true;
}

static bool depth_halted(const error_call& c) {
  if (c.id < 1 || c.id > TWS_TICKERS) return false;
  char line[TEXT_MAX];
  snprintf(line, sizeof line, "Re-subscribed mkt depth[%02d] %s", c.id, id_symbol(c.id).text);
  notice(line, STATMSG_NOTICE);
  mqt* r = id_record(c.id);
  if (r && g_tws_error_hooks.resubscribe_depth) g_tws_error_hooks.resubscribe_depth(r);
  return false;
}

static bool depth_reset(const error_call& c) {
  if (g_pref_flags & PREF_STATUS_DETAILS) {
    char line[TEXT_MAX];
    snprintf(line, sizeof line, "IB(317): Market depth data reset for %s", id_symbol(c.id).text);
    notice(line, STATMSG_NOTICE);
  }
  kv_lock guard(g_chart_lock);
  mqt* r = id_record(c.id);
  if (r && g_tws_error_hooks.clear_depth_book) g_tws_error_hooks.clear_depth_book(r);
  return false;
}

static bool not_subscribed(const error_call&) {
  notice("Requested market data is not subscribed", STATMSG_NOTICE);
  return false;
}

static bool no_history(const error_call& c) {
  g_hist_data_error = TWS_ERR_NO_HISTORY;
  debug_trace("setting last_backfill_error=366\n");
  statmsg(nullptr, 0, "No historical data found for:", id_symbol(c.id).text, STATMSG_MISSING);
  g_hmds_event.set();
  return false;
}

static bool link_lost(const error_call&) {
  control_record(TWS_CTL_LOST, nullptr);
  return false;
}

static bool link_restored(const error_call&) {
  control_record(TWS_CTL_RESTORED, "TWS");
  post_router(WM_TWS_RESTORED);
  return false;
}

static bool link_restored_data_lost(const error_call& c) {
  post_router(WM_TWS_RESUBSCRIBE);
  return link_restored(c);
}

static bool account_unsubscribed(const error_call&) {
  if (g_pref_flags1 & PREF1_ADVISOR) return false;
  if (g_tws_error_hooks.req_account_updates) g_tws_error_hooks.req_account_updates();
  if (g_pref_flags & PREF_STATUS_DETAILS) notice("Re-requesting Account Updates", STATMSG_NOTICE);
  return false;
}

static bool mdata_farm_broken(const error_call&) {
  notice("Market data farm is disconnected", STATMSG_MISSING);
  if (s_mdata_farm_ok) {
    s_mdata_farm_ok = 0;
    sound(TWS_SOUND_DISCONNECTED);
  }
  return false;
}

static bool mdata_farm_ok(const error_call&) {
  notice("Market data farm connection is OK", STATMSG_MISSING);
  if (!s_mdata_farm_ok) {
    s_mdata_farm_ok = 1;
    sound(TWS_SOUND_CONNECTED);
  }
  return false;
}

static bool hmds_farm_broken(const error_call&) {
  notice("HMDS farm disconnected", STATMSG_MISSING);
  s_hmds_farm_ok = 0;
  return false;
}

static bool hmds_farm_ok(const error_call& c) {
  s_hmds_farm_ok = 1;
  farm_notice(c.text);
  return false;
}

static bool hmds_farm_inactive(const error_call& c) {
  farm_notice(c.text);
  if (g_tws_error_hooks.reset_hmds_count) g_tws_error_hooks.reset_hmds_count();
  return false;
}

static bool mdata_farm_inactive(const error_call& c) {
  farm_notice(c.text);
  return false;
}

static bool outside_hours(const error_call& c) {
  general_path(0, c.code, c.text, c.id);
  return false;
}

static bool would_block(const error_call&) {
  if (g_pref_flags & PREF_STATUS_DETAILS) {
    char line[TEXT_MAX];
    snprintf(line, sizeof line, "Prior msgid=%d", g_tws_prev_msg_id);
    notice(line, STATMSG_NOTICE);
  }
  return true;
}

// How each code is handled: the Status Messages level (preference bit) the
// code needs at all, 0 for every level (a code whose level is off is
// dropped), and its action (none: dropped).  Codes not listed take the
// general path.
const struct error_rule {
  int code;
  uint32_t level;
  error_action action;
} kErrorRules[] = {
    {TWS_ERR_SOCKET, 0, socket_error},
    {107, PREF_STATUS_DETAILS, hmds_message},
    {109, PREF_STATUS_DETAILS, hmds_message},
    {110, PREF_STATUS_DETAILS, hmds_message},
    {111, PREF_STATUS_DETAILS, hmds_message},
    {112, PREF_STATUS_DETAILS, hmds_message},
    {113, PREF_STATUS_DETAILS, hmds_message},
    {116, PREF_STATUS_DETAILS, hmds_message},
    {TWS_HMDS_QUERY_NOTICE, PREF_STATUS_DETAILS, hmds_message},
    {TWS_ERR_HMDS_PACING, 0, hmds_pacing},
    {TWS_ERR_NO_SECURITY_DEF, 0, no_security_def},
    {TWS_ERR_DEPTH_MAX, 0, nullptr},
    {TWS_ERR_DEPTH_NOT_FOUND, 0, nullptr},
    {TWS_ERR_REQUEST_FAILED, 0, nullptr},
    {TWS_ERR_DUPLICATE_ORDER_ID, 0, order_refused},
    {TWS_ERR_ORDER_REJECTED, 0, order_refused},
    {TWS_ERR_SECURITY_NOT_ALLOWED, 0, order_refused},
    {TWS_ERR_ORDER_CANCELLED, PREF_STATUS_DETAILS, order_cancelled},
    {TWS_ERR_TICKER_NOT_FOUND, 0, ticker_not_found},
    {TWS_ERR_DEPTH_HALTED, 0, depth_halted},
    {TWS_ERR_DEPTH_RESET, 0, depth_reset},
    {TWS_ERR_NOT_SUBSCRIBED, PREF_REPORT_PROBLEMS, not_subscribed},
    {TWS_ERR_NO_HISTORY, 0, no_history},
    {TWS_LINK_LOST, 0, link_lost},
    {TWS_LINK_RESTORED_DATA_LOST, 0, link_restored_data_lost},
    {TWS_LINK_RESTORED, 0, link_restored},
    {TWS_ACCOUNT_UNSUBSCRIBED, 0, account_unsubscribed},
    {TWS_MDATA_FARM_BROKEN, 0, mdata_farm_broken},
    {TWS_MDATA_FARM_OK, 0, mdata_farm_ok},
    {TWS_HMDS_FARM_BROKEN, 0, hmds_farm_broken},
    {TWS_HMDS_FARM_OK, 0, hmds_farm_ok},
    {TWS_HMDS_FARM_INACTIVE, 0, hmds_farm_inactive},
    {TWS_MDATA_FARM_INACTIVE, 0, mdata_farm_inactive},
    {TWS_ORDER_OUTSIDE_HOURS, PREF_REPORT_PROBLEMS, outside_hours},
    {TWS_EWOULDBLOCK, 0, would_block},
};

void tws_error(int is_error, int code, const char* text, int id) {
  const error_call c = {is_error, code, text ? text : "", id};
  for (const error_rule& r : kErrorRules) {
    if (r.code != code) continue;
    if ((r.level && !(g_pref_flags & r.level)) || !r.action || !r.action(c)) return;
    break;
  }
  general_path(c.is_error, c.code, c.text, c.id);
}

void tws_error_message(int) {
  tws_read_int();  // version
  int id = tws_read_int();
  int code = tws_read_int();
  char text[TWS_FIELD_MAX];
  snprintf(text, sizeof text, "%s", tws_read_text());
  if (g_tws_read_failed) return;  // the stream is closed; a half-read error means nothing
  tws_error(1, code, text, id);
}
