// The one-minute write of a live record: its ring of the last 30 minutes,
// 5 of them new, goes into the end of the symbol's ".1min" file.  It must
// cost the same on a file of 1,000,000 bars as on one of 1,000: only the
// end of the file is read and written.  BM_MinuteWrite/1000 is the
// baseline the others are read against; /1000000 should stay within 1.5
// times it (the write of the whole file it replaces grew with the file).
// The CPU column is the write's own work (about 60 us either way on a
// memory file system); the real time adds each write's two flushes to
// disk, whose cost the file system decides.
#include "platform/files.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chart_flags.h"
#include "data/mqt_flags.h"
#include "quotes/livechart.h"
#include "quotes/mqt.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr int32_t DAY0 = 946857600;  // 2000-01-03
constexpr int RING = MQT_RECENT_BARS, NEW_BARS = 5;

struct bench_root {
  char path[64] = "/tmp/kv_bench_onemin_XXXXXX";
  bench_root() {
    if (!mkdtemp(path)) abort();
    snprintf(g_settings.DataRoot, sizeof g_settings.DataRoot, "%s", path);
    kv_make_dirs((std::string(path) + "/DATA").c_str(), nullptr);
    g_settings.KeepIntradayData = 1;
    g_settings.KeepExtMktHoursData = 1;
    g_keep_ext_hours = 1;  // every minute counts, whatever the clock
  }
  ~bench_root() { kv_remove_tree(path); }
};

chart_bar minute_bar(int64_t i) {
  chart_bar b{};
  float p = 100.0f + (float)(i % 97) * 0.25f;
  b.open = p;
  b.high = p + 0.5f;
  b.low = p - 0.5f;
  b.close = p + 0.25f;
  b.volume = 1000;
  b.flags = BAR_VOLUME_VALID;
  b.time = (int32_t)(DAY0 + i * 60);
  return b;
}

// A stored file of n minutes under the symbol.
void write_stored_file(const char* symbol, int n) {
  chart_rec* c = new_chart(symbol, TU_1MIN);
  grow_chart_bars(c, n);
  for (int i = 0; i < n; i++) c->bars[i] = minute_bar(i);
  c->header.bar_count = n;
  c->spare -= n;
  c->header.flags |= CHART_WRITE_ALL;
  set_chart_dates(c);
  if (write_chart_file(c) != 0) abort();
  free_chart_copy(c);
  // On disk before the timing starts: the first flush of a write would
  // else carry the whole new file.
  char path[CHART_PATH_SIZE];
  chart_file_name(path, symbol, TU_1MIN);
  int fd = open(path, O_RDONLY);
  if (fd < 0 || fsync(fd) != 0) abort();
  close(fd);
}

void BM_MinuteWrite(benchmark::State& state) {
  static bench_root root;
  int n = (int)state.range(0);
  char symbol[16];
  snprintf(symbol, sizeof symbol, "W%d", n);
  write_stored_file(symbol, n);
  mqt* r = create_multiquote_struct(symbol);
  int64_t end = n;  // minutes in the file
  for (auto _ : state) {
    // The ring: the file's last 25 minutes and 5 new ones.
    for (int k = 0; k < RING; k++) r->recent_bars[k] = minute_bar(end - (RING - NEW_BARS) + k);
    r->recent_count = RING;
    r->flags |= MQT_1MIN_INIT | MQT_1MIN_WRITABLE | MQT_1MIN_CHANGED;
    write_1min_bars(r);
    if (r->flags & MQT_1MIN_CHANGED) state.SkipWithError("write failed");
    end += NEW_BARS;
  }
  r->flags &= ~MQT_1MIN_WRITABLE;
  delete_multiquote(r);
  state.counters["bars_at_end"] = (double)end;
}
BENCHMARK(BM_MinuteWrite)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
