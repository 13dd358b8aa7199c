// Order bookkeeping: creating and freeing orders, status changes and their
// window messages, placing and cancelling, the paper-trading engine with
// its fill rules, trailing stops, OCA groups and group letters.
#include "broker/orders.h"

#include "platform/clock.h"
#include "platform/locks.h"
#include "platform/messages.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chart_flags.h"
#include "data/debugtrace.h"
#include "data/mainwnd.h"
#include "data/mqt_flags.h"
#include "data/statmsg.h"
#include "quotes/mqt.h"
#include "quotes/mqt_hooks.h"
#include "quotes/qrclient.h"
#include "quotes/qrecord.h"
#include "studies/study.h"
#include "broker/executions.h"
#include "broker/orderq.h"
#include "broker/positions.h"
#include "broker/twsacct.h"
#include "broker/twserrors.h"

#include <algorithm>
#include <cmath>
#include <ctype.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <vector>

// Hook pointers set elsewhere. Each use in these files tests the pointer first, so a missing hook
// skips its step or is reported as not connected.
order_hooks g_order_hooks;

// Sound numbers for g_mqt_hooks.queue_sound, and two ages in quote_epoch units. A done order turns
// stale STALE_AFTER after it is cancelled or filled, and finished FINISHED_AFTER after that.
enum { SOUND_FILL = 3, SOUND_CANCEL = 4, SOUND_TRAIL = 7, STALE_AFTER = 3, FINISHED_AFTER = 15 };

// Serials start at 1 and are not reused in a run. The sender queue finds orders by serial, since a
// relay id may still be 0 or may be set later by order_placed.
static uint32_t s_next_serial;
static int32_t s_paper_id;       // last paper order id of this run (no settings)
// Incremented on each paper fill; its low 20 bits end each execution id.
static unsigned s_exec_counter;  // running part of paper execution ids

// ---------------------------------------------------------------------------
// Helpers.

static int is_sell(const order_rec* o) {
  // Short sales count as sells for quote sides, positions and fills.
  return order_action(o) == ORDER_SELL || order_action(o) == ORDER_SSHORT;
}

// Types whose aux price is the one that triggers or follows.
static int aux_priced(int type) {
  return type == ORDER_STP || type == ORDER_STPLMT || type == ORDER_TRAIL || type == ORDER_MIT ||
         type == ORDER_LIT;
}

// An empty OCA text joins no group, so orders without one never cancel each other. At most
// ORDER_TEXT_OCA characters are compared.
static int same_oca(const order_rec* a, const order_rec* b) {
  return a->relay.oca[0] && strncmp(a->relay.oca, b->relay.oca, ORDER_TEXT_OCA) == 0;
}

static void sound(const order_rec* o, int n) {
  if (!(o->flags & ORDER_F_SILENT) && g_mqt_hooks.queue_sound) g_mqt_hooks.queue_sound(n);
}

// A text cut to a field of size bytes (terminator included).
static void copy_text(char* dst, size_t size, const char* src) {
  // size must be at least 1. The copy stops at size-1 bytes or at src's terminator, so a long text
  // is cut and dst is always terminated.
  size_t n = strnlen(src, size - 1);
  memcpy(dst, src, n);
  dst[n] = 0;
}

static int spread_record(const mqt* r) {
  return (r->flags & MQT_SPREAD) != 0;
}

// Replaces only the type bits and keeps every other bit of relay.type, so flags such as
// ORDER_SIMULATED and ORDER_TRANSMIT survive a stop turning into a market order.
void set_order_type(order_rec* o, int type) {
  o->relay.type =
      (o->relay.type & ~ORDER_TYPE_MASK) | ((uint32_t)type << ORDER_TYPE_SHIFT & ORDER_TYPE_MASK);
}

// The next paper order id.  Back-test records take one without saving it,
// so that a test run moves no real counter.
static int32_t next_paper_id(const mqt* r) {
  // The hook is told not to save the id for playback records.
  if (g_order_hooks.next_paper_order_id)
    return g_order_hooks.next_paper_order_id(!(r->flags & MQT_PLAYBACK));
  // Without the hook the counter wraps from INT32_MAX back to 1.
  if (s_paper_id == INT32_MAX) s_paper_id = 0;
  return ++s_paper_id;
}

// ---------------------------------------------------------------------------
// Creating, finding, freeing.

order_rec* create_order(mqt* record) {
  // Returns null for a null record, an account record or a failed allocation. Otherwise the order
  // is linked to the record and counts as one of its users.
  if (!record) return nullptr;
  // An account's record ("A~...") carries the account's values, not a
  // contract: an order on it would go out as a contract of that name.
  if (record->flags & MQT_ACCOUNT) {
    statmsg(__FILE__, __LINE__, "No order for an account, only for a contract:", record->symbol,
            STATMSG_ERROR);
    return nullptr;
  }
  // calloc zeroes the order, so its status, flags, ids and queue depth start at 0.
  order_rec* o = (order_rec*)calloc(1, sizeof *o);
  if (!o) {
    statmsg(__FILE__, __LINE__, "can't allocate memory", nullptr, STATMSG_ERROR);
    return nullptr;
  }
  kv_lock guard(g_chart_lock);
  o->record = record;
  // users counts orders holding this record; delete_order gives one back.
  record->users++;
  snprintf(o->symbol, sizeof o->symbol, "%s", record->symbol);
  // The advisor bar's choice goes with every order made while it holds.
  if (g_pref_flags1 & PREF1_ADVISOR) {
    o->advisor_mode = (uint32_t)g_advisor_mode;
    snprintf(o->advisor_string, sizeof o->advisor_string, "%s", g_advisor_text);
    snprintf(o->advisor_method, sizeof o->advisor_method, "%s", g_advisor_method);
    snprintf(o->advisor_account, sizeof o->advisor_account, "%s", g_advisor_account);
  }
  // ' ' means no group letter. assign_order_letter and order_oca_group treat ' ' and 0 alike.
  o->letter = ' ';
  // The order does not age until set_order_status sees it cancelled or filled.
  o->expiry_time = ORDER_NEVER;
  o->serial = ++s_next_serial;
  // Appended at the tail, so walks in list order meet a record's orders in creation order.
  order_rec** link = &record->orders;
  while (*link) link = &(*link)->next;
  *link = o;
  return o;
}

static void unlink_and_free(order_rec* o) {
  mqt* r = o->record;
  for (order_rec** link = &r->orders; *link; link = &(*link)->next)
    if (*link == o) {
      *link = o->next;
      break;
    }
  free(o);
}

// Returns -1 for a null order or one without a record, else 0. users is lowered but never below 0.
int delete_order(order_rec* o) {
  if (!o || !o->record) return -1;
  kv_lock guard(g_chart_lock);
  mqt* r = o->record;
  unlink_and_free(o);
  if (r->users > 0) r->users--;
  return 0;
}

// Installed as g_mqt_hooks.delete_orders. It frees every order of the record without posting any
// window message.
void delete_orders(mqt* record) {
  kv_lock guard(g_chart_lock);
  while (order_rec* o = record->orders) {
    record->orders = o->next;
    free(o);
  }
}

order_rec* get_mqt_orders(mqt* record) {
  kv_lock guard(g_chart_lock);
  // next is read first because delete_order frees o. Only orders that are both stale and finished
  // are purged, which happens after both aging steps in update_orders_on_quote.
  for (order_rec* o = record->orders; o;) {
    order_rec* next = o->next;
    if ((o->flags & (ORDER_F_FINISHED | ORDER_F_STALE)) == (ORDER_F_FINISHED | ORDER_F_STALE))
      delete_order(o);
    o = next;
  }
  return record->orders;
}

// Returns the first match over all records. Relay id 0 matches an order not yet given an id, which
// is why describe_order_by_id skips id 0.
order_rec* find_order_by_id(int id) {
  kv_lock guard(g_chart_lock);
  for (mqt* r = g_mqt_list; r; r = r->next)
    for (order_rec* o = r->orders; o; o = o->next)
      if (o->relay.order_id == id) return o;
  return nullptr;
}

order_rec* find_order_by_serial(uint32_t serial) {
  kv_lock guard(g_chart_lock);
  for (mqt* r = g_mqt_list; r; r = r->next)
    for (order_rec* o = r->orders; o; o = o->next)
      if (o->serial == serial) return o;
  return nullptr;
}

// Writes text such as "SELL 2 ES STP LMT 4500 aux 4490" and returns 1, or returns 0 when no order
// has the id. The price parts are left out once the output is already cut at size.
int describe_order_by_id(int id, char* out, size_t size) {
  static const char* const actions[] = {"?", "BUY", "SELL", "SSHORT"};
  static const char* const types[] = {"?",      "MKT",  "LMT",   "STP",    "STP LMT",
                                      "REL",    "VWAP", "TRAIL", "MKTCLS", "LMTCLS",
                                      "PEGMKT", "MIT",  "LIT"};
  kv_lock guard(g_chart_lock);
  order_rec* o = id ? find_order_by_id(id) : nullptr;
  if (!o) return 0;
  int a = order_action(o), t = order_type(o);
  // An action or type outside the tables' ranges prints "?".
  int n = snprintf(out, size, "%s %d %s %s", a >= 0 && a <= 3 ? actions[a] : "?",
                   (int)o->relay.quantity, o->symbol, t >= 0 && t <= 12 ? types[t] : "?");
  if (n > 0 && (size_t)n < size && o->relay.limit > 0)
    n += snprintf(out + n, size - n, " %g", o->relay.limit);
  if (n > 0 && (size_t)n < size && o->relay.aux > 0)
    snprintf(out + n, size - n, " aux %g", o->relay.aux);
  return 1;
}

// Installed as the TWS error hook's set_status_by_id. An unknown id is reported, and no order is
// created.
void set_status_by_id(int id, int status) {
  kv_lock guard(g_chart_lock);
  order_rec* o = find_order_by_id(id);
  if (!o) {
    char text[64];
    snprintf(text, sizeof text, "Can't find order id %d", id);
    statmsg(__FILE__, __LINE__, text, nullptr, STATMSG_ERROR);
    return;
  }
  set_order_status(o, (uint32_t)status);
}

// ---------------------------------------------------------------------------
// Status and window messages.

static void post_status(order_rec* o) {
  // The messages carry the serial, not a pointer, to the order's own window (if it has one) and to
  // the record's charts.
  if (o->window) kv_post_message(o->window, WM_ORDER_STATUS, 0, (kv_lparam)o->serial);
  post_to_mqt_charts(o->record, WM_ORDER_STATUS, 0, (intptr_t)o->serial);
}

// Every status change goes through here; it marks the order changed and notifies its windows.
void set_order_status(order_rec* o, uint32_t status) {
  kv_lock guard(g_chart_lock);
  o->status = status;
  // A limit order gets its place in the book queue when it becomes Submitted. The depth is set
  // once per placement, because place_order clears it before each one.
  if (status == ORDER_SUBMITTED && order_type(o) == ORDER_LMT) set_order_queue_depth(o);
  o->flags |= ORDER_F_CHANGED;
  // Starts aging: update_orders_on_quote marks the order stale once quote_epoch reaches this time.
  if (status == ORDER_CANCELLED || status == ORDER_FILLED)
    o->expiry_time = o->record->quote_epoch + STALE_AFTER;
  post_status(o);
}

// ---------------------------------------------------------------------------
// Queue depth.

void set_order_queue_depth(order_rec* o) {
  if (o->queue_depth != 0 || order_type(o) != ORDER_LMT) return;
  mqt* r = o->record;
  int sell = is_sell(o);
  // A sell joins the asks and a buy the bids. For example, a sell at 10.05 whose first ask row is
  // 10.05 for 400 gets depth 400. If that row were at 10.07, past its limit, the depth would be 0
  // and the order would stand first.
  const mqt_depth_row* rows = sell ? r->depth_asks : r->depth_bids;
  double limit = o->relay.limit;
  int64_t sum = 0;
  int64_t depth = -1;
  for (int i = 0; i < MQT_DEPTH_ROWS; i++) {
    const mqt_depth_row& row = rows[i];
    // Both prices are rounded to float so that small double differences do not miss a row.
    if ((float)row.price == (float)limit) {
      depth = row.size;
      break;
    }
    // A row on the far side of the limit: nothing of that side waits
    // ahead of the order.  The same rule holds for both sides.
    if (row.price > 0 && (sell ? row.price > limit : row.price < limit)) {
      depth = 0;
      break;
    }
    sum += row.size;
  }
  // When no row is at the limit and none is past it, the sum of all rows divided by MQT_DEPTH_ROWS
  // is used, with empty rows counted.
  if (depth < 0) depth = sum / MQT_DEPTH_ROWS;
  // Capped so the 64-bit sum fits the 32-bit field.
  o->queue_depth = (int32_t)std::min<int64_t>(depth, INT32_MAX);
  debug_trace("%s %c %d @ %f order depth = %d\n", o->symbol, sell ? 'S' : 'B', o->relay.quantity,
              limit, o->queue_depth);
}

// Only lowers the depth of working paper limit orders at that price; it never raises it. For
// example, depth 500 and a new book size of 300 at the limit gives 300.
void order_depth_update(mqt* r, int sell, double price, int size) {
  kv_lock guard(g_chart_lock);
  for (order_rec* o = r->orders; o; o = o->next)
    if ((o->relay.type & ORDER_SIMULATED) && order_type(o) == ORDER_LMT &&
        o->status == ORDER_SUBMITTED && is_sell(o) == sell &&
        (float)o->relay.limit == (float)price && o->queue_depth > size) {
      o->queue_depth = size;
      debug_trace("%s %c %d @ %f new order depth = %d\n", o->symbol, sell ? 'S' : 'B', size, price,
                  size);
    }
}

// ---------------------------------------------------------------------------
// Group letters, OCA texts, advisor fields, trace.

int next_order_letter(mqt* r) {
  // Letters are chosen per record. A to Z map to bits 0 to 25, and case is ignored.
  kv_lock guard(g_chart_lock);
  int32_t now = (int32_t)kv_now_utc_seconds();
  // The record forgets its used letters after a day without a new letter, or when the mask passes
  // 0x3FFFFFE. Since only bits 0 to 25 are ever set, that happens only when all 26 letters are
  // taken.
  if (now - r->order_letters_time > KV_SECONDS_PER_DAY || r->order_letters > 0x3FFFFFE)
    r->order_letters = 0;
  uint32_t used = r->order_letters;
  // Letters of orders still on the list stay taken even after a reset.
  for (order_rec* o = r->orders; o; o = o->next) used |= (uint32_t)o->letter_bit;
  for (int i = 0; i < 26; i++)
    if (!(used & 1u << i)) return 'A' + i;
  // Returns 0 when all 26 letters are in use.
  return 0;
}

void set_order_letter(order_rec* o, int letter) {
  kv_lock guard(g_chart_lock);
  o->letter = (char)letter;
  // Upper and lower case share one bit. A non-letter such as ' ' takes no bit.
  int up = toupper(letter);
  o->letter_bit = up >= 'A' && up <= 'Z' ? 1 << (up - 'A') : 0;
  // The letter is also remembered on the record, so it stays used after its order goes, until
  // cancel_order or the daily reset clears it.
  o->record->order_letters |= (uint32_t)o->letter_bit;
  o->record->order_letters_time = (int32_t)kv_now_utc_seconds();
}

// out needs ORDER_TEXT_OCA + 1 bytes. If another order with the same letter already has an OCA
// text, o takes that text, its oca_number and, when o has none, its parent. Otherwise the text is
// the letter, '_' and the symbol, such as "b_ES" for letter 'b' on ES.
void order_oca_group(order_rec* o, char* out) {
  kv_lock guard(g_chart_lock);
  for (order_rec* p = o->record->orders; p; p = p->next)
    if (p != o && o->letter != ' ' && o->letter && p->letter == o->letter && p->relay.oca[0]) {
      snprintf(out, ORDER_TEXT_OCA + 1, "%.*s", (int)ORDER_TEXT_OCA, p->relay.oca);
      o->oca_number = p->oca_number;
      if (!o->relay.parent_id) o->relay.parent_id = p->relay.parent_id;
      return;
    }
  snprintf(out, ORDER_TEXT_OCA + 1, "%c_%.*s", o->letter ? o->letter : ' ', (int)ORDER_TEXT_OCA - 2,
           o->record->symbol);
}

// A child takes its parent's letter in upper case, or else the letter of an order with the same
// nonzero oca_number. An order with children gets a fresh lower-case letter shared with each
// child, and the children are marked waiting. Any other order gets a fresh lower-case letter.
// Nothing is set when all 26 letters are taken.
void assign_order_letter(order_rec* o) {
  kv_lock guard(g_chart_lock);
  mqt* r = o->record;
  if (o->relay.parent_id) {
    for (order_rec* p = r->orders; p; p = p->next)
      if (p != o && p->relay.order_id == o->relay.parent_id && p->letter != ' ' && p->letter) {
        set_order_letter(o, toupper(p->letter));
        return;
      }
    for (order_rec* p = r->orders; p; p = p->next)
      if (p != o && o->oca_number && p->oca_number == o->oca_number && p->letter != ' ' &&
          p->letter) {
        set_order_letter(o, p->letter);
        return;
      }
  }
  int letter = 0;
  for (order_rec* c = r->orders; c; c = c->next)
    if (c != o && c->relay.parent_id && c->relay.parent_id == o->relay.order_id) {
      if (!letter) {
        letter = next_order_letter(r);
        if (!letter) return;
        // The parent is lettered only when its first child is found, so an order without children
        // falls through to the plain case below.
        set_order_letter(o, tolower(letter));
      }
      set_order_letter(c, tolower(letter));
      c->flags |= ORDER_F_WAITING;
    }
  if (!letter) {
    letter = next_order_letter(r);
    if (letter) set_order_letter(o, tolower(letter));
  }
}

// Returns 0 and reports when either pointer is null. The fixed-size text fields are copied whole.
int copy_advisor_fields(order_rec* dst, const order_rec* src) {
  if (!dst || !src) {
    statmsg(__FILE__, __LINE__, "NULL order pointer", nullptr, STATMSG_ERROR);
    return 0;
  }
  dst->advisor_mode = src->advisor_mode;
  memcpy(dst->advisor_string, src->advisor_string, sizeof dst->advisor_string);
  memcpy(dst->advisor_method, src->advisor_method, sizeof dst->advisor_method);
  memcpy(dst->advisor_account, src->advisor_account, sizeof dst->advisor_account);
  return 1;
}

void dump_order(const order_rec* o) {
  static const char* const actions[] = {"???", "BUY", "SELL", "SSHORT"};
  static const char* const tifs[] = {"???", "DAY", "GTC", "IOC", "DTC"};
  static const char* const types[] = {"???",    "MKT",  "LMT",   "STP",    "STPLMT",
                                      "REL",    "VWAP", "TRAIL", "MKTCLS", "LMTCLS",
                                      "PEGMKT", "MIT",  "LIT"};
  int a = order_action(o), t = order_tif(o), y = order_type(o);
  debug_trace("dump_order[id=%d:pid=%d]:%s %s %4s %d %7.2f %7.2f %s\n", o->relay.order_id,
              o->relay.parent_id, o->symbol, a <= 3 ? actions[a] : "???", t <= 4 ? tifs[t] : "???",
              o->relay.quantity, o->relay.limit, o->relay.aux, y <= 12 ? types[y] : "???");
  debug_trace("  Letter[%c] permid=%d OCA[%s] advacct[%s] advstr[%s]\n",
              o->letter ? o->letter : ' ', o->perm_id, o->relay.oca, o->advisor_account,
              o->advisor_string);
}

// ---------------------------------------------------------------------------
// Placing and cancelling.

// The group of a placed order; with the transmit bit the whole group may go
// out and its waiting children become PreSubmitted.
static void finish_group(order_rec* o) {
  // A group is named by its top order's relay id: the parent's id for a child, else the order's
  // own.
  o->group_id = o->relay.parent_id ? o->relay.parent_id : o->relay.order_id;
  // Nothing is spread without the transmit bit or while the id is still 0, as with a real order
  // before the relay answers.
  if (!(o->relay.type & ORDER_TRANSMIT) || !o->group_id) return;
  for (order_rec* p = o->record->orders; p; p = p->next)
    if (p->group_id == o->group_id) {
      p->relay.type |= ORDER_TRANSMIT;
      // Waiting members only show PreSubmitted here; ORDER_F_WAITING stays set until their parent
      // fills.
      if (p->flags & ORDER_F_WAITING) set_order_status(p, ORDER_PRE_SUBMITTED);
    }
}

static void check_fill(order_rec* o);

// The paper orders of o's family: its topmost parent on the record and
// every order below it (a child's child too, as the re-entry of a bounce
// under its target), in list order.
static std::vector<order_rec*> paper_family(order_rec* o) {
  mqt* r = o->record;
  order_rec* root = o;
  // Climbs through paper parents only, at most 64 steps, so a cycle of parent ids cannot loop for
  // ever.
  for (int depth = 0; root->relay.parent_id && depth < 64; depth++) {
    order_rec* up = nullptr;
    for (order_rec* p = r->orders; p; p = p->next)
      if (p != root && p->relay.order_id == root->relay.parent_id &&
          (p->relay.type & ORDER_SIMULATED))
        up = p;
    if (!up) break;
    root = up;
  }
  // Widens the id set, pass after pass, with paper orders whose parent is already in it, until a
  // pass adds nothing. For example, entry 10, target 11 under 10 and re-entry 12 under 11 give
  // {10, 11, 12}.
  std::vector<int32_t> ids = {root->relay.order_id};
  for (bool grew = true; grew;) {
    grew = false;
    for (order_rec* p = r->orders; p; p = p->next)
      if ((p->relay.type & ORDER_SIMULATED) && p->relay.parent_id &&
          std::find(ids.begin(), ids.end(), p->relay.parent_id) != ids.end() &&
          std::find(ids.begin(), ids.end(), p->relay.order_id) == ids.end()) {
        ids.push_back(p->relay.order_id);
        grew = true;
      }
  }
  // The root is kept even when it is not a paper order. Every other member must be a paper child
  // whose id is in the set.
  std::vector<order_rec*> out;
  for (order_rec* p = r->orders; p; p = p->next)
    if (p == root || (p->relay.parent_id && (p->relay.type & ORDER_SIMULATED) &&
                      std::find(ids.begin(), ids.end(), p->relay.order_id) != ids.end()))
      out.push_back(p);
  return out;
}

// A transmitted paper order sends its whole family: every member takes the
// transmit bit, one still waiting for its parent shows PreSubmitted, and
// those that may work get their fill check now, parents first.  An entry
// that crosses the market thus fills only once its stop and target are in
// place, and they start working at that fill; an order sent without the
// transmit bit waits for the family's last order.
static void transmit_paper_family(order_rec* o) {
  mqt* r = o->record;
  std::vector<order_rec*> family = paper_family(o);
  for (order_rec* p : family) {
    p->relay.type |= ORDER_TRANSMIT;
    if ((p->flags & ORDER_F_WAITING) && p->status == ORDER_SUBMITTED)
      set_order_status(p, ORDER_PRE_SUBMITTED);
  }
  // Without a full quote (bid, ask, last and both sizes), only silent orders are checked at once.
  // The others wait for update_orders_on_quote.
  int quoted = r->bid > 0 && r->ask > 0 && r->last > 0 && r->bid_size > 0 && r->ask_size > 0;
  for (order_rec* p : family) {
    // Each fill may release or cancel the others: the state is read anew.
    if ((p->status != ORDER_PRE_SUBMITTED && p->status != ORDER_SUBMITTED) ||
        (p->flags & ORDER_F_WAITING) || !(p->flags & ORDER_F_ACCEPTED) || p->relay.quantity <= 0)
      continue;
    if (quoted || (p->flags & ORDER_F_SILENT)) check_fill(p);
  }
}

// Paper orders are accepted at once; a quantity of 0 or less cancels the order instead.
void place_simulated_order(order_rec* o) {
  kv_lock guard(g_chart_lock);
  mqt* r = o->record;
  o->flags |= ORDER_F_ACCEPTED;
  if (o->relay.quantity <= 0) {
    set_order_status(o, ORDER_CANCELLED);
    return;
  }
  o->remaining = o->relay.quantity;
  // A re-placed order keeps its ids. A new order gets one paper id for both: with next id 7,
  // perm_id and order_id both become 7, unless the order already had an order id.
  if (!o->perm_id) o->perm_id = next_paper_id(r);
  if (!o->relay.order_id) o->relay.order_id = o->perm_id;
  // Stop, stop-limit, trailing, MIT and LIT orders wait for their trigger as PreSubmitted.
  set_order_status(o, aux_priced(order_type(o)) ? ORDER_PRE_SUBMITTED : ORDER_SUBMITTED);
  if ((g_pref_flags1 & PREF1_KEEP_DEPTH) && g_order_hooks.ensure_mkt_depth)
    g_order_hooks.ensure_mkt_depth(r);
}

// Returns 1 for paper and spread orders, 0 when the record has no relay symbol slot, and otherwise
// the result of posting to the sender queue. A real order stays PendingSubmit until the sender's
// reply.
int place_order(order_rec* o) {
  kv_lock guard(g_chart_lock);
  mqt* r = o->record;
  o->relay.code = QR_PLACE_ORDER;
  o->relay.error = 0;
  o->relay.symbol_number = (int16_t)r->symbol_slot;
  // Cleared so that set_order_status works out the queue depth anew at Submitted.
  o->queue_depth = 0;
  // A child not yet accepted waits for its parent. A re-placed, accepted child keeps its flags.
  if (o->relay.parent_id && !(o->flags & ORDER_F_ACCEPTED)) {
    o->flags |= ORDER_F_WAITING;
    // A paper parent that crossed the market filled as it was placed, before
    // this child joined it: its fill released no one, so the child starts
    // working now (a stop or target left waiting would never guard the
    // position).
    if (o->relay.type & ORDER_SIMULATED)
      for (order_rec* p = r->orders; p; p = p->next)
        if (p != o && p->relay.order_id == o->relay.parent_id && p->status == ORDER_FILLED &&
            (p->relay.type & ORDER_SIMULATED)) {
          o->flags &= ~ORDER_F_WAITING;
          break;
        }
  }
  // For a trailing order the limit field carries the starting price: a sell at 50 with aux 2
  // starts its stop at 48, and a buy starts it at 52. The limit is then zeroed, so re-placing an
  // accepted order keeps its running stop.
  if (order_type(o) == ORDER_TRAIL) {
    // Without a starting price the stop starts at the first trade:
    // "0 + aux" would be a BUY stop every price is above.
    if (o->relay.limit > 0)
      o->trail_stop = is_sell(o) ? o->relay.limit - o->relay.aux : o->relay.limit + o->relay.aux;
    else if (o->relay.limit == 0 && !(o->flags & ORDER_F_ACCEPTED))
      o->trail_stop = 0;
    o->relay.limit = 0;
  }
  set_order_status(o, ORDER_PENDING_SUBMIT);
  // Recorded in quote_epoch units, the clock the aging uses.
  o->placed_time = (uint32_t)r->quote_epoch;

  // Spread records always trade on paper, whatever the order's flag. Their orders are checked only
  // by update_spread_orders, so the family transmit is skipped for them.
  if ((o->relay.type & ORDER_SIMULATED) || spread_record(r)) {
    place_simulated_order(o);
    finish_group(o);
    // A child waits for its parent's fill, as on every later quote.
    if ((o->relay.type & ORDER_TRANSMIT) && !spread_record(r)) transmit_paper_family(o);
    return 1;
  }
  // A real order on a record without a relay symbol slot is not queued.
  if (!r->symbol_slot) return 0;
  return order_sender_post_place(o);
}

// Cancels one paper order unless it is already done.
static void cancel_one(order_rec* o) {
  // Filled or cancelled orders are left alone, so a group cancel that reaches one twice changes
  // nothing.
  if (o->status == ORDER_FILLED || o->status == ORDER_CANCELLED) return;
  o->relay.quantity = 0;
  o->remaining = 0;
  set_order_status(o, ORDER_CANCELLED);
  sound(o, SOUND_CANCEL);
}

void cancel_simulated_order(order_rec* o) {
  kv_lock guard(g_chart_lock);
  cancel_one(o);
  // The rest of its OCA group over every record, else the rest of its
  // group on this record; each once.
  if (o->relay.oca[0]) {
    for (mqt* r = g_mqt_list; r; r = r->next)
      for (order_rec* p = r->orders; p; p = p->next)
        if (p != o && same_oca(o, p)) cancel_one(p);
  } else if (o->group_id) {
    for (order_rec* p = o->record->orders; p; p = p->next)
      if (p != o && p->group_id == o->group_id) cancel_one(p);
  }
}

// The group letter is freed on the record at once, for paper and real orders alike.
int cancel_order(order_rec* o) {
  kv_lock guard(g_chart_lock);
  mqt* r = o->record;
  r->order_letters &= ~(uint32_t)o->letter_bit;
  if ((o->relay.type & ORDER_SIMULATED) || spread_record(r)) {
    cancel_simulated_order(o);
    return 1;
  }
  // A real order still PendingSubmit is marked Cancelled, and send_place then drops its queued
  // place job. Otherwise it waits as PendingCancel. When the relay is not connected, 0 is returned
  // with the status already changed.
  set_order_status(o, o->status == ORDER_PENDING_SUBMIT ? ORDER_CANCELLED : ORDER_PENDING_CANCEL);
  if (!qr_relay_connected()) return 0;
  return order_sender_post_cancel(o);
}

// Runs on the sender's worker thread after the relay accepts a place; the serial finds the order
// unless it was deleted meanwhile. Only now, with the relay id known, can finish_group name the
// group.
void order_placed(uint32_t serial, int32_t relay_id) {
  kv_lock guard(g_chart_lock);
  order_rec* o = find_order_by_serial(serial);
  if (!o) return;
  o->relay.order_id = relay_id;
  o->flags |= ORDER_F_ACCEPTED;
  debug_trace("Order id = %d\n", relay_id);
  finish_group(o);
  post_status(o);
}

// ---------------------------------------------------------------------------
// Paper fills.

// Moves the record's paper position by a fill of the order's account: the
// record shows one account's position (the one its chart trades, else the
// first that fills here), never the sum of several.
static void move_paper_position(mqt* r, const order_rec* o, int signed_n, double p) {
  // The first account to fill on a record claims its paper position; fills for other accounts
  // leave it unchanged. The account comparison ignores case.
  if (!r->paper_account[0])
    snprintf(r->paper_account, sizeof r->paper_account, "%.*s", (int)ORDER_TEXT_OCA,
             o->relay.account);
  if (strncasecmp(r->paper_account, o->relay.account, sizeof r->paper_account - 1) != 0) return;
  paper_position_fill(&r->paper_quantity, &r->paper_avg_price, &r->paper_realised, signed_n, p,
                      r->multiplier);
}

// Ids take the form year, month, day, hour, minute, second, then a dot and the counter's low 20
// bits in hex. Ids made in the same second still differ until the counter wraps.
static void exec_id_now(char* out, size_t size) {
  time_t t = (time_t)kv_now_local_seconds();
  struct tm tm;
  gmtime_r(&t, &tm);
  snprintf(out, size, "%04d%02d%02d%02d%02d%02d.%05x", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
           tm.tm_hour, tm.tm_min, tm.tm_sec, ++s_exec_counter & 0xFFFFF);
}

// Applies n at price p to the order, the record's paper position, the order's children, its OCA
// group and the execution book.
static void fill_order(order_rec* o, int n, double p) {
  mqt* r = o->record;
  int sell = is_sell(o);
  double old = o->filled;
  o->filled += n;
  o->remaining -= n;
  o->relay.quantity -= n;
  // A running average: 100 filled at 10, then 50 at 11, gives (1000 + 550) / 150 = 10.33.
  o->avg_fill_price = (old * o->avg_fill_price + p * n) / o->filled;
  o->last_fill_price = p;
  move_paper_position(r, o, sell ? -n : n, p);
  sound(o, SOUND_FILL);
  // A partial fill keeps the order working as Submitted, with the partly-filled flag set.
  if (o->remaining > 0) {
    o->flags |= ORDER_F_PARTLY_FILLED;
    set_order_status(o, ORDER_SUBMITTED);
  } else {
    o->fill_time = (uint32_t)r->quote_epoch;
    set_order_status(o, ORDER_FILLED);
    // On the full fill, children that are not cancelled stop waiting. Stops, stop-limits and
    // trails go PreSubmitted to wait for their trigger; the others go Submitted.
    for (order_rec* c = r->orders; c; c = c->next)
      if (c != o && c->relay.parent_id == o->relay.order_id && c->status != ORDER_CANCELLED) {
        c->flags &= ~ORDER_F_WAITING;
        int t = order_type(c);
        set_order_status(c, t == ORDER_STP || t == ORDER_STPLMT || t == ORDER_TRAIL
                                ? ORDER_PRE_SUBMITTED
                                : ORDER_SUBMITTED);
      }
  }
  // The rest of the OCA group gives up what was filled.
  if (o->relay.oca[0])
    for (mqt* q = g_mqt_list; q; q = q->next)
      for (order_rec* p2 = q->orders; p2; p2 = p2->next)
        if (p2 != o && p2->status != ORDER_CANCELLED && p2->status != ORDER_FILLED &&
            same_oca(o, p2)) {
          // Each other live order in the OCA group loses the filled amount, never going below 0.
          // With 100 left, a fill of 40 leaves 60; a fill of 100 cancels the order.
          p2->remaining = std::max(0, p2->remaining - n);
          p2->relay.quantity = std::max(0, p2->relay.quantity - n);
          if (p2->remaining == 0)
            set_order_status(p2, ORDER_CANCELLED);
          else
            post_status(p2);
        }

  // The fill is booked as an execution record, marked local (and silent for silent orders), with a
  // negative quantity for sells.
  execution_rec e;
  memset(&e, 0, sizeof e);
  e.code = QR_EXECUTION;
  e.symbol_number = (int16_t)r->symbol_slot;
  e.f.price = p;
  e.f.perm_id = o->perm_id;
  e.f.quantity = sell ? -n : n;
  e.f.quote_time = r->quote_time;
  e.f.exec_time = r->quote_epoch;
  e.f.expiry = r->expiry_number;
  e.f.multiplier = r->multiplier;
  e.f.strike = (float)r->strike;
  copy_text(e.f.side, sizeof e.f.side, sell ? "SLD" : "BOT");
  copy_text(e.f.account, sizeof e.f.account, o->relay.account);
  copy_text(e.f.currency, sizeof e.f.currency, r->currency);
  copy_text(e.f.exchange, sizeof e.f.exchange, r->exchange);
  copy_text(e.f.symbol, sizeof e.f.symbol, r->symbol);
  copy_text(e.f.local_symbol, sizeof e.f.local_symbol, r->local_symbol);
  copy_text(e.f.sec_type, sizeof e.f.sec_type, r->sec_type);
  copy_text(e.f.right, sizeof e.f.right, r->right);
  exec_id_now(e.f.exec_id, sizeof e.f.exec_id);
  e.f.flags = EXEC_LOCAL | ((o->flags & ORDER_F_SILENT) ? EXEC_SILENT : 0);
  book_execution(&e, r);
}

// A fill of up to n at p; nothing when fewer than one is to be had.
static int try_fill(order_rec* o, int64_t n, double p) {
  // relay.quantity is the part still open, since each fill lowers it.
  n = std::min<int64_t>(n, o->relay.quantity);
  if (n < 1) return 0;
  fill_order(o, (int)n, p);
  return 1;
}

// The fill check of a working paper order; 1 when it filled.
static int check_side(order_rec* o) {
  mqt* r = o->record;
  int sell = is_sell(o);
  // Quotes are kept in single precision: prices are compared in it, so
  // that a limit typed as 10.05 meets a trade stored as 10.05.
  float last = r->last, bid = r->bid, ask = r->ask;
  // The side the order takes from, and its size.
  float take = sell ? bid : ask;
  // Buys take the ask and sells the bid, at the size shown there.
  int take_size = sell ? r->bid_size : r->ask_size;
  // Nothing fills while the taken side or the last price is 0 or less.
  if (take <= 0 || last <= 0) return 0;
  float limit = (float)o->relay.limit, aux = (float)o->relay.aux;
  int type = order_type(o);
  switch (type) {
    case ORDER_STP:
    case ORDER_STPLMT:
      // A sell stop triggers when last falls to aux, and a buy stop when last rises to it. The
      // order then becomes a market or limit order and is checked again at once, so a stop-limit
      // fills by its limit price.
      if (sell ? last <= aux : last >= aux) {
        set_order_type(o, type == ORDER_STP ? ORDER_MKT : ORDER_LMT);
        set_order_status(o, ORDER_SUBMITTED);
        return check_side(o);
      }
      return 0;
    case ORDER_MIT:
    case ORDER_LIT:
      // The touched types trigger the other way round: a sell when last rises to aux, a buy when
      // it falls to it.
      if (sell ? last >= aux : last <= aux) {
        set_order_type(o, type == ORDER_MIT ? ORDER_MKT : ORDER_LMT);
        set_order_status(o, ORDER_SUBMITTED);
        return check_side(o);
      }
      return 0;
    case ORDER_TRAIL: {
      // The stop follows last at a distance of aux and moves only in the order's favour. A sell
      // trail with aux 2 stands at 48 when last is 50, moves to 51 at 53, then at 49 stays at 51
      // and fills at the bid.
      double level = sell ? (double)last - aux : (double)last + aux;
      // A stop of 0 or less, as set when the order was placed without a starting price, is taken
      // from the first trade.
      if (o->trail_stop <= 0 || (sell ? level > o->trail_stop : level < o->trail_stop)) {
        o->trail_stop = level;
        sound(o, SOUND_TRAIL);
        post_status(o);
      }
      if (sell ? last <= o->trail_stop : last >= o->trail_stop) return try_fill(o, take_size, take);
      return 0;
    }
    case ORDER_MKT:
      return try_fill(o, take_size, take);
    case ORDER_LMT: {
      // A limit the other side already meets fills at that side's price and size.
      if (sell ? take >= limit : take <= limit) return try_fill(o, take_size, take);
      // Otherwise only a trade inside the spread counts.
      int inside = last >= bid && last <= ask;
      if (!inside) return 0;
      if (last == limit) {
        // A trade at the limit uses up the queue ahead of the order, and any excess fills it at
        // the limit. For example, depth 300 and a trade of 500 leave -200, so up to 200 fill.
        int64_t depth = (int64_t)o->queue_depth - r->last_size;
        o->queue_depth = (int32_t)std::max<int64_t>(depth, INT32_MIN);
        if (o->queue_depth < 0) return try_fill(o, -(int64_t)o->queue_depth, o->relay.limit);
        debug_trace("%s %c %d @ %f new order depth = %d\n", o->symbol, sell ? 'S' : 'B',
                    r->last_size, last, o->queue_depth);
        return 0;
      }
      // A trade through the limit fills the whole rest at the limit.
      if (sell ? last > limit : last < limit) return try_fill(o, o->relay.quantity, o->relay.limit);
      return 0;
    }
    // Any other type is cancelled on its first check.
    default:
      set_order_status(o, ORDER_CANCELLED);
      return 0;
  }
}

// An order with an unknown action is cancelled. An IOC order that this check leaves unfilled is
// cancelled, whatever its type.
static void check_fill(order_rec* o) {
  int a = order_action(o);
  if (a != ORDER_BUY && a != ORDER_SELL && a != ORDER_SSHORT) {
    cancel_one(o);
    return;
  }
  int filled = check_side(o);
  if (!filled && order_tif(o) == ORDER_IOC && o->status != ORDER_CANCELLED &&
      o->status != ORDER_FILLED)
    set_order_status(o, ORDER_CANCELLED);
}

// ---------------------------------------------------------------------------
// Spread orders: a triggered order on a spread record becomes market orders
// on its two legs (and a hedge), and the spread order itself is Cancelled.

int hedge_quantity(double value_difference, double hedge_last) {
  // The hedge size is |value difference| divided by the hedge's last, rounded half away from zero:
  // 5000 over 400 is 12.5, giving 13. Non-positive or non-finite input gives 0, and the result is
  // capped at INT32_MAX.
  if (!(hedge_last > 0) || !isfinite(hedge_last) || !isfinite(value_difference)) return 0;
  double n = std::round(fabs(value_difference) / hedge_last);
  return n < INT32_MAX ? (int)n : INT32_MAX;
}

// A transmitted GTC market order on a leg, from the spread order o.
static order_rec* leg_order(const order_rec* o, mqt* leg, int action, int qty) {
  // Returns null when create_order fails. The leg takes the spread order's paper bit, account and
  // silence.
  order_rec* p = create_order(leg);
  if (!p) return nullptr;
  p->relay.type = order_type_word(action, ORDER_GTC, ORDER_MKT) | ORDER_TRANSMIT |
                  (o->relay.type & ORDER_SIMULATED);
  p->relay.quantity = qty;
  memcpy(p->relay.account, o->relay.account, sizeof p->relay.account);
  p->flags |= o->flags & ORDER_F_SILENT;
  return p;
}

static int symbol_is(const mqt* r, const char* symbol) {
  return strcasecmp(r->symbol, symbol) == 0;
}

static void trigger_spread_order(order_rec* o, mqt* s, mqt* a, mqt* b) {
  int sell = is_sell(o);
  int buy_side = sell ? ORDER_SELL : ORDER_BUY, sell_side = sell ? ORDER_BUY : ORDER_SELL;
  int q = o->relay.quantity;
  double r1 = s->leg_ratio[0], r2 = s->leg_ratio[1];
  // The second leg is scaled by |ratio| only on MQT_GRAIN records: q 2 at ratio 1.5 gives 3.
  int q2 = (b->flags & MQT_GRAIN) ? (int)std::min(std::round(fabs(r2) * q), (double)INT32_MAX) : q;
  order_rec* legs[3] = {leg_order(o, a, buy_side, q), leg_order(o, b, sell_side, q2), nullptr};

  mqt* hedge = nullptr;
  // A hedge record is looked up only when a leg is YM or ES, and it stays null if find_mqt does
  // not find it.
  if (symbol_is(a, "YM") || symbol_is(b, "YM"))
    hedge = find_mqt("DIA");
  else if (symbol_is(a, "ES") || symbol_is(b, "ES"))
    hedge = find_mqt("SPY");
  // A multiplier of 0 counts as 1.
  double m1 = a->multiplier ? a->multiplier : 1, m2 = b->multiplier ? b->multiplier : 1;
  int hedge_action = 0, n = 0;
  // The hedge side depends on which leg's ratio divided by its multiplier exceeds 1. The size is
  // the legs' value difference divided by the hedge's last.
  if (hedge && r1 / m1 > 1) {
    hedge_action = buy_side;
    n = hedge_quantity(m2 * b->last - m1 * a->last, hedge->last);
    if (a->flags & MQT_GRAIN) n = (int)std::min((double)n * q, (double)INT32_MAX);
  } else if (hedge && fabs(r2 / m2) > 1) {
    hedge_action = sell_side;
    n = hedge_quantity(m1 * a->last - m2 * b->last, hedge->last);
  }
  if (n > 0) {
    double held = fabs(hedge->paper_quantity);
    // A size within 10 of the paper position already held is set to that position: 103 against 100
    // held becomes 100.
    if (fabs(n - held) < 10) n = (int)held;
    if (n > 0) legs[2] = leg_order(o, hedge, hedge_action, n);
  }
  // Legs that could not be created are skipped; each of the others is placed as a transmitted GTC
  // market order.
  for (order_rec* p : legs)
    if (p) place_order(p);
  // Children of the spread order stop waiting: limit and market children go Submitted, the others
  // PreSubmitted.
  for (order_rec* c = s->orders; c; c = c->next)
    if (c != o && c->relay.parent_id == o->relay.order_id && c->status != ORDER_CANCELLED) {
      c->flags &= ~ORDER_F_WAITING;
      int t = order_type(c);
      set_order_status(c, t == ORDER_LMT || t == ORDER_MKT ? ORDER_SUBMITTED : ORDER_PRE_SUBMITTED);
    }
  // The spread order itself ends Cancelled once its legs are placed.
  set_order_status(o, ORDER_CANCELLED);
}

static void update_spread_orders(mqt* s) {
  if (s->bid == -1 && s->ask == -1) return;  // no quote yet
  mqt *a = s->leg1, *b = s->leg2;
  if (a && b) {
    // The spread shows the first leg's paper quantity and a ratio-weighted sum of both legs'
    // average prices.
    s->paper_quantity = a->paper_quantity;
    s->paper_avg_price =
        s->leg_ratio[1] * b->paper_avg_price + s->leg_ratio[0] * a->paper_avg_price;
  }
  float last = s->last;
  for (order_rec* o = s->orders; o; o = o->next) {
    // Only accepted, transmitted, working, non-waiting orders with a positive quantity are
    // checked.
    if (o->relay.quantity <= 0 || !(o->flags & ORDER_F_ACCEPTED) ||
        !(o->relay.type & ORDER_TRANSMIT) ||
        (o->status != ORDER_PRE_SUBMITTED && o->status != ORDER_SUBMITTED) ||
        (o->flags & ORDER_F_WAITING))
      continue;
    int action = order_action(o), type = order_type(o);
    float aux = (float)o->relay.aux;
    int triggered;
    // Only buy or sell stops and MITs work on a spread, triggered by the spread's last price; any
    // other order is cancelled.
    if (action == ORDER_BUY && type == ORDER_STP)
      triggered = last >= aux;
    else if (action == ORDER_BUY && type == ORDER_MIT)
      triggered = last <= aux;
    else if ((action == ORDER_SELL || action == ORDER_SSHORT) && type == ORDER_STP)
      triggered = last <= aux;
    else if ((action == ORDER_SELL || action == ORDER_SSHORT) && type == ORDER_MIT)
      triggered = last >= aux;
    else {
      cancel_one(o);
      continue;
    }
    if (!triggered) continue;
    if (!a || !b) {
      statmsg(__FILE__, __LINE__, "No mqt for spread component", s->symbol, STATMSG_ERROR);
      continue;
    }
    trigger_spread_order(o, s, a, b);
  }
}

// Charts are told only at the stale step; the order's own window is told at both steps.
static void post_removed(order_rec* o, int to_charts) {
  if (o->window) kv_post_message(o->window, WM_ORDER_REMOVED, 0, (kv_lparam)o->serial);
  if (to_charts) post_to_mqt_charts(o->record, WM_ORDER_REMOVED, 0, (intptr_t)o->serial);
}

void update_orders_on_quote(mqt* r) {
  // Orders are not touched while the program exits.
  if (g_program_exiting.load()) return;
  kv_lock guard(g_chart_lock);
  for (order_rec* o = r->orders; o; o = o->next) {
    // Aging: stale a few seconds after it is done, finished later.
    if (r->quote_epoch >= o->expiry_time) {
      // First pass: the order turns stale, is removed from its window and charts, and is due to
      // finish FINISHED_AFTER later; the cap keeps that sum from passing ORDER_NEVER. Second pass:
      // it is finished, and get_mqt_orders frees it on its next call.
      if (!(o->flags & ORDER_F_STALE)) {
        o->flags |= ORDER_F_STALE;
        o->expiry_time = o->expiry_time > (int)ORDER_NEVER - (int)FINISHED_AFTER
                             ? ORDER_NEVER
                             : o->expiry_time + FINISHED_AFTER;
        post_removed(o, 1);
      } else {
        o->expiry_time = ORDER_NEVER;
        o->flags |= ORDER_F_FINISHED;
        post_removed(o, 0);
      }
    }
    // Spread orders age like any other, but update_spread_orders alone checks them.
    if (spread_record(r)) continue;  // below, by the spread's own rules
    int working = (o->status == ORDER_PRE_SUBMITTED || o->status == ORDER_SUBMITTED) &&
                  o->relay.quantity > 0 && !(o->flags & ORDER_F_WAITING);
    if (!working) continue;
    // Paper orders fill only once they are accepted and transmitted.
    if (o->relay.type & ORDER_SIMULATED) {
      if ((o->flags & ORDER_F_ACCEPTED) && (o->relay.type & ORDER_TRANSMIT)) check_fill(o);
    } else if (order_type(o) == ORDER_TRAIL && o->status == ORDER_PRE_SUBMITTED && r->last > 0) {
      // A real trailing order is trailed here.
      int sell = is_sell(o);
      // Uses the same favourable-only rule as the paper trail. No order goes to the relay here;
      // only trail_stop and the windows change.
      double level = sell ? r->last - o->relay.aux : r->last + o->relay.aux;
      if (o->trail_stop <= 0 || (sell ? level > o->trail_stop : level < o->trail_stop)) {
        o->trail_stop = level;
        sound(o, SOUND_TRAIL);
        post_status(o);
      }
    }
  }
  if (spread_record(r)) update_spread_orders(r);
}

// ---------------------------------------------------------------------------
// Moving orders.

void shift_order_prices(order_rec* o, double amount) {
  // Only prices above 0 move. The order is then re-placed with the transmit bit, which for a real
  // order posts a new place job.
  kv_lock guard(g_chart_lock);
  if (o->relay.limit > 0) o->relay.limit += amount;
  if (o->relay.aux > 0) o->relay.aux += amount;
  o->relay.type |= ORDER_TRANSMIT;
  place_order(o);
  sound(o, SOUND_TRAIL);
}

int reprice_study_order(order_rec* o, double line_value, double tick, int multiple,
                        int offset_ticks, int round_down) {
  // Returns 0 for a null order, bad numbers or an order that is not working, and 1 otherwise.
  if (!o || !(tick > 0) || !isfinite(tick) || !isfinite(line_value)) return 0;
  kv_lock guard(g_chart_lock);
  if (o->status != ORDER_PRE_SUBMITTED && o->status != ORDER_SUBMITTED) return 0;
  double step = (multiple > 0 ? multiple : 1) * tick;
  double target = line_value + offset_ticks * tick;
  // A small allowance so that a price already on the grid stays there.
  double k = target / step;
  target = (round_down ? floor(k + 1e-9) : ceil(k - 1e-9)) * step;
  // Trigger types move their aux price; other types move their limit.
  double now = aux_priced(order_type(o)) ? o->relay.aux : o->relay.limit;
  double diff = target - now;
  // When the order is already on that price, nothing is sent again.
  if (fabs(diff) < tick * 1e-6) return 1;
  // The group and parent are read before the order is re-placed.
  int group = o->group_id;
  int has_parent = o->relay.parent_id != 0;
  mqt* r = o->record;
  shift_order_prices(o, diff);
  // A top order moves its whole group by the same amount, so stop and target keep their distance;
  // a child moves alone.
  if (!has_parent && group)
    for (order_rec* p = r->orders; p; p = p->next)
      if (p != o && p->group_id == group) shift_order_prices(p, diff);
  return 1;
}

// ---------------------------------------------------------------------------
// Seams.

static int position_trades(const char* account, void (*fn)(const position_trade*, void*),
                           void* ctx) {
  // Installed as g_position_hooks.for_each_account_trade.
  return for_each_account_trade(account, fn, ctx);
}

// Keeps the study's attached order on the study's output at the last bar. Once the order is gone,
// filled or cancelled, the link is cut on both sides, and the chart loses CHART_ORDER_ATTACHED
// when no study still carries an order.
int reprice_attached_order(chart_rec* chart, StudyDef* study) {
  if (!chart || !study || !study->attached_order) return 0;
  kv_lock guard(g_chart_lock);
  order_rec* o = find_order_by_id(study->attached_order);
  if (!o || o->status == ORDER_FILLED || o->status == ORDER_CANCELLED) {
    study->attached_order = 0;
    study->attach_word &= ~0xFFFFu;
    if (o) {
      o->flags &= ~ORDER_F_STUDY;
      o->study_colour = 0;
    }
    int carried = 0;
    for (const StudyDef* s = chart->studies; s; s = s->next) carried |= s->attached_order != 0;
    if (!carried) chart->header.flags &= ~CHART_ORDER_ATTACHED;
    return 0;
  }
  // Nothing moves when the study has no outputs or too few for the last bar.
  int last = chart->header.bar_count - 1;
  if (!study->outputs || last < 0 || last >= study->output_len) return 0;
  // attach_word packs the rounding rules: bit 0 rounds down, bits 1 to 7 hold the tick multiple,
  // and bits 8 to 15 a signed tick offset. For example, 0x0305 means round down, multiple 2,
  // offset +3; 0xFE in bits 8 to 15 means -2.
  uint32_t w = study->attach_word;
  // A record without a positive tick size uses 1.
  double tick = chart->mqt && chart->mqt->tick_size > 0 ? chart->mqt->tick_size : 1.0;
  return reprice_study_order(o, study->outputs[last], tick, (int)((w >> 1) & 0x7F),
                             (int)(int8_t)((w >> 8) & 0xFF), (int)(w & 1));
}

// Points the study, quote, TWS error and position hooks at the functions above.
void install_order_hooks() {
  g_reprice_study_order = reprice_attached_order;
  g_mqt_hooks.update_orders_on_quote = update_orders_on_quote;
  g_mqt_hooks.delete_orders = delete_orders;
  g_tws_error_hooks.set_status_by_id = set_status_by_id;
  g_position_hooks.for_each_account_trade = position_trades;
}
