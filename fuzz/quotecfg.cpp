// A quote-source file as a user may write it (header keys, time-zone and
// hours rules, markets), loaded as the live-quote source; and the minute
// table of a market marked with any start and end. Every market keeps a
// terminated name and minute flags of the four bits, and marking hours
// never writes outside the minute table.
#include "data/quotecfg.h"

#include "platform/files.h"
#include "platform/locks.h"
#include "settings/settings.h"
#include "data/markets.h"
#include "data/srcdata.h"
#include "fuzz/fuzz_root.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string g_path;

static void check_market(const market_rec* m) {
  if (!memchr(m->name, 0, sizeof m->name)) abort();
  for (int i = 0; i < MINUTES_PER_DAY; i++)
    if (m->minutes[i] & ~(MINUTE_MAIN | MINUTE_EXTENDED | MINUTE_OPEN | MINUTE_CLOSE)) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_path.empty()) {
    std::string root = fuzz_temp_root("quotecfg");
    snprintf(g_settings.DataRoot, sizeof g_settings.DataRoot, "%s", root.c_str());
    kv_make_dirs((root + "/CONFIG").c_str(), nullptr);
    const char srcdata[] = "MULTIQUOTE 1\n  fz fz.cfg\n";
    kv_write_file_atomic((root + "/CONFIG/srcdata.cfg").c_str(), srcdata, strlen(srcdata), nullptr);
    g_path = root + "/CONFIG/fz.cfg";
  }
  if (size < 9) return 0;
  // Nine bytes of hours to mark: start, end (seconds of the day) and kind.
  int32_t start, end;
  memcpy(&start, data, 4);
  memcpy(&end, data + 4, 4);
  market_rec m;
  memset(&m, 0x5a, sizeof m);
  m.name[0] = 0;
  memset(m.minutes, 0, sizeof m.minutes);
  market_rec outside = m;
  mark_market_hours(&m, start, end, data[8] & 1);
  check_market(&m);
  memcpy(outside.minutes, m.minutes, sizeof m.minutes);
  if (memcmp(&outside, &m, sizeof m) != 0) abort();

  if (!kv_write_file_atomic(g_path.c_str(), data + 9, size - 9, nullptr)) return 0;
  kv_lock guard(g_chart_lock);
  free_quote_source_cfgs();
  clear_markets();
  if (quote_source_cfg* cfg = read_quote_source_cfg(MULTIQUOTE_TIMEUNIT)) {
    if (!memchr(cfg->router_name, 0, sizeof cfg->router_name)) abort();
    if (cfg->data_source_msg) (void)strlen(cfg->data_source_msg);
  }
  for (const market_rec& r : g_markets) check_market(&r);
  return 0;
}
