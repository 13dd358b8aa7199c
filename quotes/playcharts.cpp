// What playback tells the charts of its record: the bid and ask of each
// replayed quote, the fast-forward during which the charts are filled
// without their studies, and how far the charts already go.
#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "data/chart.h"
#include "data/chart_flags.h"
#include "data/chartload.h"
#include "quotes/mqt.h"
#include "quotes/playthread.h"

namespace {

enum {
  PLAYBACK_BIDASK_CYCLE = 10,  // a chart takes a post while its count modulo this
  PLAYBACK_BIDASK_POSTS = 2,   // is below this; each post adds 2
};

void post_bid_ask(mqt* r, float, float) {
  kv_lock guard(g_chart_lock);
  for (chart_rec* c = r->intraday_charts; c; c = c->sibling) {
    if (c->owner_window && kv_window_exists((kv_hwnd)c->owner_window) &&
        c->bidask_post_count % PLAYBACK_BIDASK_CYCLE < PLAYBACK_BIDASK_POSTS) {
      c->bidask_post_count = uint8_t(c->bidask_post_count + 2);
      kv_post_message((kv_hwnd)c->owner_window, WM_BID_ASK_UPDATE, (kv_wparam)c, (kv_lparam)r);
    }
    if (c->sibling == c) break;
  }
}

// While loading, quotes build the bars only; at the end every chart's
// studies are computed once over all of them.
void charts_loading(mqt* r, int loading) {
  kv_lock guard(g_chart_lock);
  r->charts_loading = loading ? 1 : 0;
  if (loading) return;
  chart_rec* chains[2] = {r->intraday_charts, r->daily_charts};
  for (chart_rec* c : chains)
    for (; c; c = c->sibling) {
      c->header.flags |= CHART_RECALC;
      if (c->studies && g_chart_load_hooks.recalc_studies) g_chart_load_hooks.recalc_studies(c, 1);
      if (c->sibling == c) break;
    }
}

int32_t highest_shown_tick(mqt* r) {
  kv_lock guard(g_chart_lock);
  return r->playback_ticks;
}

}  // namespace

void install_playback_hooks() {
  g_playback_hooks.bid_ask = post_bid_ask;
  g_playback_hooks.charts_loading = charts_loading;
  g_playback_hooks.highest_shown_tick = highest_shown_tick;
}
