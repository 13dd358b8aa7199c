// Order-book and level 2 window slots of the live-quote records.
#include "quotes/booksubs.h"

#include "platform/assert.h"
#include "platform/locks.h"
#include "data/statmsg.h"
#include "quotes/mqt.h"
#include "quotes/qrclient.h"
#include "quotes/router.h"

#include <cstdlib>

// Singly linked list of per-record entries, newest first, guarded by g_chart_lock. An entry exists
// only while its record has a subscribed window.
static mqt_book_slots* s_book_slots;

mqt_book_slots* find_book_slots(const mqt* record) {
  KV_ASSERT_CHART_LOCK_HELD();
  for (mqt_book_slots* s = s_book_slots; s; s = s->next)
    if (s->record == record) return s;
  return nullptr;
}

// Returns 0 both for a record without an entry and for one whose counts are both zero.
int book_windows_open(const mqt* record) {
  const mqt_book_slots* s = find_book_slots(record);
  return s && (s->orderbook_count > 0 || s->level2_count > 0);
}

// Frees a record's entry once no window is left in it.
static void drop_if_empty(mqt_book_slots* slots) {
  if (slots->orderbook_count > 0 || slots->level2_count > 0) return;
  // Walks the links by address, so the head and inner entries are unlinked the same way.
  for (mqt_book_slots** link = &s_book_slots; *link; link = &(*link)->next) {
    if (*link == slots) {
      *link = slots->next;
      free(slots);
      return;
    }
  }
}

static mqt* subscribe(const char* symbol, kv_hwnd window, uint8_t* buffer, uint8_t option,
                      int level2) {
  if (!has_router_capability(level2 ? QR_CAP_LEVEL2 : QR_CAP_ORDER_BOOK)) {
    statmsg(__FILE__, __LINE__, level2 ? "No level2 capability" : "No orderbook capability",
            nullptr, STATMSG_ERROR);
    return nullptr;
  }
  // The record's user is taken before the lock; each failure path after this gives it back with
  // delete_multiquote.
  mqt* record = get_multiquote(symbol);
  if (!record) return nullptr;
  kv_lock guard(g_chart_lock);
  mqt_book_slots* slots = find_book_slots(record);
  if (!slots) {
    slots = (mqt_book_slots*)calloc(1, sizeof *slots);
    if (!slots) {
      delete_multiquote(record);
      return nullptr;
    }
    slots->record = record;
    slots->next = s_book_slots;
    s_book_slots = slots;
  }
  // One routine serves both kinds: level2 picks the slot table and its counter.
  book_slot* table = level2 ? slots->level2 : slots->orderbook;
  int* count = level2 ? &slots->level2_count : &slots->orderbook_count;
  for (int i = 0; i < BOOK_WINDOW_SLOTS; i++) {
    if (table[i].window) continue;
    table[i] = {window, buffer, option};
    // Only the first window of a kind asks for the stream; later windows share it.
    if (++*count == 1)
      router_post_stream(STREAM_ADD | (level2 ? STREAM_LEVEL2 : STREAM_ORDER_BOOK), record);
    return record;
  }
  // Both slots were taken. The entry is freed again if it holds no window (as when this call
  // created it), and the user is given back.
  drop_if_empty(slots);
  delete_multiquote(record);
  return nullptr;
}

static int unsubscribe(mqt* record, kv_hwnd window, int level2) {
  kv_lock guard(g_chart_lock);
  mqt_book_slots* slots = find_book_slots(record);
  // A null window is refused here because free slots hold window 0 and would otherwise match.
  if (!slots || !window) return 0;
  book_slot* table = level2 ? slots->level2 : slots->orderbook;
  int* count = level2 ? &slots->level2_count : &slots->orderbook_count;
  for (int i = 0; i < BOOK_WINDOW_SLOTS; i++) {
    if (table[i].window != window) continue;
    table[i] = {};
    // The stream is dropped when the last window of this kind leaves. Windows of the other kind
    // may still keep the entry alive.
    if (--*count == 0)
      router_post_stream(STREAM_DROP | (level2 ? STREAM_LEVEL2 : STREAM_ORDER_BOOK), record);
    drop_if_empty(slots);
    // The user the subscription took goes back with it.
    delete_multiquote(record);
    return 1;
  }
  return 0;
}

mqt* subscribe_orderbook(const char* symbol, kv_hwnd window, uint8_t* buffer, uint8_t option) {
  return subscribe(symbol, window, buffer, option, 0);
}

int unsubscribe_orderbook(mqt* record, kv_hwnd window) {
  return unsubscribe(record, window, 0);
}

void set_orderbook_option(mqt* record, kv_hwnd window, uint8_t option) {
  kv_lock guard(g_chart_lock);
  mqt_book_slots* slots = find_book_slots(record);
  // Changes only the order-book slot of the window. Nothing happens when the record has no entry
  // or window is 0.
  for (int i = 0; slots && window && i < BOOK_WINDOW_SLOTS; i++)
    if (slots->orderbook[i].window == window) slots->orderbook[i].option = option;
}

mqt* subscribe_level2(const char* symbol, kv_hwnd window, uint8_t* buffer, uint8_t option) {
  return subscribe(symbol, window, buffer, option, 1);
}

int unsubscribe_level2(mqt* record, kv_hwnd window) {
  return unsubscribe(record, window, 1);
}
