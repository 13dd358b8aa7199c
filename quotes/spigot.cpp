// The relay's input thread and the quote ring of broker-socket mode.
#include "quotes/spigot.h"

#include "platform/clock.h"
#include "platform/locks.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "data/debugtrace.h"
#include "data/mainwnd.h"
#include "data/statmsg.h"
#include "quotes/livechart.h"
#include "quotes/mqt.h"
#include "quotes/mqt_hooks.h"
#include "quotes/qrclient.h"
#include "quotes/qrecord.h"
#include "quotes/router.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <errno.h>
#include <sys/socket.h>

// The overflow report and its sound are given at most once every OVERFLOW_REPORT_SECONDS, however
// many puts are dropped in between.
enum {
  OVERFLOW_REPORT_SECONDS = 300,
  SOUND_OVERFLOW = 16,
  HEARTBEAT_KIND = QR_STATUS_TICK,
};

// Null until alloc_quote_ring succeeds; every ring function checks it under g_chart_lock and does
// nothing, or returns 0, while it is null.
static uint8_t* s_slots;  // QUOTE_RING_SLOTS x 36 bytes
// A wrap_mark of QUOTE_RING_WRAP means no wrap is pending; free_quote_ring and alloc_quote_ring
// restore this same state.
static quote_ring_state s_ring = {0, 0, 0, QUOTE_RING_WRAP, 0};
// Half of INT64_MIN lets the first overflow be reported at once: now minus this value is far above
// 300 seconds, yet the subtraction cannot overflow.
static int64_t s_last_overflow_report = INT64_MIN / 2;
// Auto-reset: each put sets it and one wait consumes it, after which ring_input drains every
// unread slot.
static kv_event s_ring_event(KV_AUTO_RESET);

static kv_thread* s_thread;
static std::atomic<int> s_stop{0};
static std::atomic<int> s_ring_mode{0};

void alloc_quote_ring() {
  kv_lock guard(g_chart_lock);
  if (s_slots) return;
  // calloc zeroes the slots; on failure s_slots stays null and puts are refused.
  s_slots = (uint8_t*)calloc(QUOTE_RING_SLOTS, QUOTE_RING_SLOT);
  s_ring = {0, 0, 0, QUOTE_RING_WRAP, 0};
}

void free_quote_ring() {
  kv_lock guard(g_chart_lock);
  free(s_slots);
  s_slots = nullptr;
  s_ring = {0, 0, 0, QUOTE_RING_WRAP, 0};
  s_last_overflow_report = INT64_MIN / 2;
}

quote_ring_state quote_ring_snapshot() {
  kv_lock guard(g_chart_lock);
  return s_ring;
}

int ticker_put_record(int length, const uint8_t* record) {
  // Slots used, rounded up: 72 bytes take (72 + 35) / 36 = 2 slots. A put may start at slot 9999,
  // so at most 10100 - 10000 + 1 = 101 slots fit without splitting the record.
  int n = (length + QUOTE_RING_SLOT - 1) / QUOTE_RING_SLOT;
  if (length <= 0 || n > QUOTE_RING_SLOTS - QUOTE_RING_WRAP + 1) return 0;
  int lost = 0, put = 0;
  {
    kv_lock guard(g_chart_lock);
    if (!s_slots) return 0;
    // With too many unread slots the record is counted as lost instead of overwriting slots the
    // reader has not taken.
    if (s_ring.unread > QUOTE_RING_DROP_UNREAD) {
      s_ring.lost++;
      int64_t now = kv_now_utc_seconds();
      if (now - s_last_overflow_report >= OVERFLOW_REPORT_SECONDS) {
        s_last_overflow_report = now;
        statmsg(__FILE__, __LINE__, "Data Input Overflow", nullptr, STATMSG_ERROR);
        if (g_mqt_hooks.queue_sound) g_mqt_hooks.queue_sound(SOUND_OVERFLOW);
      }
    } else {
      memcpy(s_slots + (size_t)s_ring.put * QUOTE_RING_SLOT, record, (size_t)length);
      s_ring.put += n;
      // Example: put 9998 and n 3 give 10001, which becomes the wrap mark, and putting restarts at
      // slot 0.
      if (s_ring.put > QUOTE_RING_WRAP - 1) {
        s_ring.wrap_mark = s_ring.put;
        s_ring.put = 0;
      }
      s_ring.unread += n;
      // The losses are handed out only with a successful put, so the report goes out after the
      // lock is released.
      lost = s_ring.lost;
      s_ring.lost = 0;
      put = 1;
    }
  }
  if (lost) {
    char text[64];
    int64_t t = kv_now_local_seconds();
    kv_datetime d;
    kv_split_seconds(t, &d);
    snprintf(text, sizeof text, "%6d messages from TWS lost at %02d:%02d:%02d", lost, d.hour,
             d.minute, d.second);
    statmsg(__FILE__, __LINE__, text, nullptr, STATMSG_ERROR);
  }
  // Set even when the record was dropped, so the reader keeps draining.
  s_ring_event.set();
  return put;
}

void queue_heartbeat_record() {
  uint8_t r[QR_RECORD_SIZE] = {};
  r[QR_OFF_CODE] = QR_RELAY_STATUS;
  put_le16(r + QR_OFF_SYMBOL, HEARTBEAT_KIND);
  {
    kv_lock guard(g_chart_lock);
    // ticker_put_record checks the ring again under the lock, so a ring freed in between only
    // drops the heartbeat.
    if (!s_slots) return;
  }
  ticker_put_record(QR_RECORD_SIZE, r);
}

int quote_ring_take(uint8_t* out) {
  kv_lock guard(g_chart_lock);
  if (!s_slots || s_ring.unread == 0) return 0;
  // A contiguous run: from read up to put, or, once the putter has wrapped (put < read), up to the
  // wrap mark, which leaves slots 0..put for the next call.
  int read = s_ring.read, end = s_ring.put < read ? s_ring.wrap_mark : s_ring.put;
  int n = end - read;
  memcpy(out, s_slots + (size_t)read * QUOTE_RING_SLOT, (size_t)n * QUOTE_RING_SLOT);
  s_ring.unread -= n;
  s_ring.read = end;
  // Example: read 9990, wrap mark 10001, put 5 take 11 slots, then read restarts at 0 and the wrap
  // mark is cleared.
  if (end == s_ring.wrap_mark && s_ring.put < read) {
    s_ring.read = 0;
    s_ring.wrap_mark = QUOTE_RING_WRAP;
  }
  // Whole slots, so the count includes the padding of each record's last slot.
  return n * QUOTE_RING_SLOT;
}

// ---------------------------------------------------------------------------
// The input thread.

// The relay went away: its symbol numbers and streams mean nothing now.
static void forget_relay_streams() {
  kv_lock guard(g_chart_lock);
  for (mqt* r = g_mqt_list; r; r = r->next) {
    r->streams_held = 0;
    if (qr_symbol_valid(r->symbol_slot) && g_symbol_slots[r->symbol_slot - 1] == r)
      g_symbol_slots[r->symbol_slot - 1] = nullptr;
    r->symbol_slot = 0;
  }
  // Also clears entries of records that are not in g_mqt_list.
  memset(g_symbol_slots, 0, sizeof g_symbol_slots);
}

static int ring_input(void*) {
  // Sized for the whole ring, the most quote_ring_take can return.
  uint8_t* batch = (uint8_t*)malloc((size_t)QUOTE_RING_SLOTS * QUOTE_RING_SLOT);
  if (!batch) return 1;
  // The files the quotes write are written beside this thread, which goes
  // back to the ring at once.
  start_live_writer();
  while (!s_stop.load()) {
    // No timeout: stopping relies on stop_spigot_input_thread setting the event.
    s_ring_event.wait(-1);
    if (s_stop.load()) break;
    // Taken out under the lock, dispatched from the copy: the broker input
    // thread may refill the slots meanwhile.
    for (int n; (n = quote_ring_take(batch)) > 0 && !s_stop.load();)
      kvqr_dispatch_records(batch, n);
  }
  stop_live_writer();
  free(batch);
  return 0;
}

static int pipe_input(void*) {
  uint8_t buf[SPIGOT_READ_SIZE];
  start_live_writer();
  while (!s_stop.load()) {
    int fd = qr_data_socket();
    if (fd < 0) {
      // No socket yet while still connected: poll every 10 ms; disconnected: end the thread.
      if (!qr_is_connected()) break;
      kv_sleep_ms(10);
      continue;
    }
    // 0 means the peer closed or stop_spigot_input_thread shut the socket; negative is an error.
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      kvqr_dispatch_records(buf, (int)n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Only an end that was not asked for closes the relay connection.
    if (!s_stop.load()) {
      debug_trace("spigot_input_thread ReadFile error %d\n", n < 0 ? errno : 0);
      debug_trace("Closing connection to router\n");
      qr_close();
    }
    break;
  }
  stop_live_writer();
  // Runs however the loop ended.
  forget_relay_streams();
  return 0;
}

int spigot_input_running() {
  return s_thread && kv_thread_running(s_thread);
}

int start_spigot_input_thread() {
  if (spigot_input_running()) return 1;
  // A finished thread is joined and freed before a new one is started.
  if (s_thread) {
    kv_thread_join(s_thread, -1, nullptr);
    kv_thread_free(s_thread);
    s_thread = nullptr;
  }
  s_stop = 0;
  // The mode is chosen anew at each start and also tells the stop which wake-up the thread needs.
  s_ring_mode = has_router_capability(QR_CAP_BROKER_SOCKET) ? 1 : 0;
  s_thread = kv_thread_start("spigot_input", s_ring_mode ? ring_input : pipe_input, nullptr);
  return s_thread != nullptr;
}

void stop_spigot_input_thread() {
  if (!s_thread) return;
  s_stop = 1;
  if (s_ring_mode) {
    s_ring_event.set();
  } else {
    // Shutting the socket makes a blocked recv return; with no socket the loop sees the flag
    // within its 10 ms sleep.
    int fd = qr_data_socket();
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
  }
  kv_thread_join(s_thread, -1, nullptr);
  kv_thread_free(s_thread);
  s_thread = nullptr;
}

static int hook_start_spigot() {
  return start_spigot_input_thread();
}

void install_spigot_hooks() {
  g_qr_hooks.start_spigot = hook_start_spigot;
  g_qr_hooks.alloc_quote_ring = alloc_quote_ring;
}
