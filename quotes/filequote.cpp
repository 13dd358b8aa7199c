// The last day of a price file into an empty live-quote record.
#include "quotes/filequote.h"

#include "platform/files.h"
#include "platform/locks.h"
#include "data/chart.h"
#include "data/dates.h"
#include "data/mqt_record.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

void free_price_file(chart_rec* chart) {
  free_linked_blocks(chart->extensions);
  free(chart->bars);
  free(chart);
}

// The whole price file of one unit; null when missing or unreadable (the
// chart loader reports those when the chart is opened).
chart_rec* read_price_file(const char* symbol, int unit) {
  char path[CHART_PATH_SIZE];
  if (!chart_file_name(path, symbol, unit)) return nullptr;
  int fd = kv_open_existing(path, O_RDONLY, nullptr);
  if (fd < 0) return nullptr;
  chart_rec* chart = alloc_chart_rec();
  if (!chart) {
    close(fd);
    return nullptr;
  }
  // Both readers close the file on failure, the body reader always.
  if (!read_chart_header(chart, fd) || read_chart_body(chart, fd, unit, path)) {
    free_price_file(chart);
    return nullptr;
  }
  return chart;
}

struct file_day {
  int32_t date;
  float open, high, low, last, prev_close;
  int64_t volume;
};

// The bars of the newest date make the day; the close before them is the
// previous close.
int last_day(const chart_rec* c, file_day* d) {
  int n = c->header.bar_count;
  if (n <= 0 || !c->bars) return 0;
  const chart_bar* b = c->bars;
  *d = {};
  d->date = seconds_to_date(b[n - 1].time);
  d->last = b[n - 1].close;
  d->high = b[n - 1].high;
  d->low = b[n - 1].low;
  int i = n - 1;
  for (; i >= 0 && seconds_to_date(b[i].time) == d->date; i--) {
    d->open = b[i].open;
    if (b[i].high > d->high) d->high = b[i].high;
    if (b[i].low < d->low) d->low = b[i].low;
    d->volume += b[i].volume;
  }
  if (i >= 0) d->prev_close = b[i].close;
  return d->last > 0;
}

}  // namespace

int quote_from_price_file(mqt* r) {
  char symbol[MQT_SYMBOL_SIZE];
  {
    kv_lock guard(g_chart_lock);
    if (r->quote_date || r->last != 0) return 0;
    snprintf(symbol, sizeof symbol, "%s", r->symbol);
  }
  file_day day;
  int have = 0;
  for (int unit : {(int)TU_DAILY, (int)TU_1MIN}) {
    chart_rec* c = read_price_file(symbol, unit);
    if (!c) continue;
    have = last_day(c, &day);
    free_price_file(c);
    if (have) break;
  }
  if (!have) return 0;
  kv_lock guard(g_chart_lock);
  if (r->quote_date || r->last != 0) return 0;
  r->quote_date = day.date;
  r->last = day.last;
  r->open = day.open;
  r->high = day.high;
  r->low = day.low;
  r->volume = day.volume > INT32_MAX ? INT32_MAX : (int32_t)day.volume;
  if (day.prev_close > 0) {
    // The day against the previous close, as a stored quote leaves it.
    float pc = r->prev_close = day.prev_close;
    r->pct_open = (day.open - pc) * 100 / pc;
    r->pct_high = (day.high - pc) * 100 / pc;
    r->pct_low = (day.low - pc) * 100 / pc;
    r->pct_day_close = r->pct_last = (day.last - pc) * 100 / pc;
  }
  return 1;
}
