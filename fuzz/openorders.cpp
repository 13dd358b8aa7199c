// The open-orders reader on arbitrary file contents: every order created has
// a status of 1..7, finite prices and terminated texts, a second read
// creates nothing, and what is written at exit reads back order for order.
#include "broker/openorders.h"

#include "platform/files.h"
#include "platform/locks.h"
#include "settings/settings.h"
#include "quotes/mqt.h"
#include "broker/orders.h"
#include "fuzz/fuzz_root.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string g_path;

static void setup_root() {
  std::string root = fuzz_temp_root("openorders");
  snprintf(g_settings.DataRoot, sizeof g_settings.DataRoot, "%s", root.c_str());
  kv_make_dirs((root + "/CONFIG").c_str(), nullptr);
  g_path = root + "/CONFIG/openorders.dump";
  // Hooks go in once, with the folder, before any read of orders.
  install_order_hooks();
}

// Walks every record's orders under g_chart_lock and aborts on a status outside
// ORDER_PENDING_SUBMIT..ORDER_INACTIVE, a back link to another record, a non-finite price or an
// unterminated text; returns how many orders it walked.
static int check_orders() {
  kv_lock guard(g_chart_lock);
  int n = 0;
  for (mqt* r = g_mqt_list; r; r = r->next)
    for (order_rec* o = r->orders; o; o = o->next, n++) {
      if (o->status < ORDER_PENDING_SUBMIT || o->status > ORDER_INACTIVE || o->record != r ||
          !std::isfinite(o->relay.limit) || !std::isfinite(o->relay.aux) ||
          !std::isfinite(o->trail_stop) || !memchr(o->relay.oca, 0, sizeof o->relay.oca) ||
          !memchr(o->symbol, 0, sizeof o->symbol) ||
          !memchr(o->advisor_string, 0, sizeof o->advisor_string))
        abort();
    }
  return n;
}

// Counts, under the same lock, the orders that open_order_is_saved reports.
static int saved_orders() {
  kv_lock guard(g_chart_lock);
  int n = 0;
  for (mqt* r = g_mqt_list; r; r = r->next)
    for (order_rec* o = r->orders; o; o = o->next) n += open_order_is_saved(o);
  return n;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_path.empty()) setup_root();
  FILE* f = fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  size_t put = fwrite(data, 1, size, f);
  // A short write or a failed close skips the input, so the reader never sees a partial file.
  if (fclose(f) != 0 || put != size) return 0;
  int n = read_open_orders();
  // Every order the read reports must be on the chains, and reading the same file again must
  // create none.
  if (check_orders() != n || read_open_orders() != 0) abort();
  int saved = saved_orders();
  // Only saved orders are expected back: the records are freed, so the reread starts empty and
  // must rebuild exactly that many.
  if (write_open_orders()) {
    free_all_mqts();
    if (read_open_orders() != saved || check_orders() != saved) abort();
  }
  // Frees all records so the next input starts with no orders.
  free_all_mqts();
  return 0;
}
