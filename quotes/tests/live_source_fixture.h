// What the tests of live charts share: TWS's source configuration (the New
// York session, its time zone and market), making a source the data root's
// one live source with the live-chart hooks in place, and reading back the
// bars a price file holds.
#pragma once

#include "platform/testing/fixture.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/quotecfg.h"
#include "data/srcdata.h"
#include "quotes/livechart.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

// tws.cfg as shipped: quotes, history and trading; 9:30 to 16:00 New York.
inline const char kTwsSourceCfg[] =
    "router_capabilities 0x10236\nexchange_times 9:30 16:00\nexchange_days 62\n"
    "exchange_timezone 300 0/0/11/1 2:00 0 0/0/3/2 2:00 -60\nmarket US\n"
    "exchange_times 9:30 16:00\nexchange_days 62\n"
    "exchange_timezone 300 0/0/11/1 2:00 0 0/0/3/2 2:00 -60\n"
    "main_hours 9:30 16:00\n";

// NAME, described by CONFIG/FILE, becomes the data root's one live source,
// and stored quotes move the charts linked to their records.  The cached
// configurations are dropped so that the next read takes these.
inline void use_live_source(const kv_temp_root& root, const char* name, const char* file,
                            const std::string& text) {
  root.write("CONFIG/srcdata.cfg", std::string("MULTIQUOTE 1\n  ") + name + " " + file + "\n");
  root.write((std::string("CONFIG/") + file).c_str(), text);
  free_srcdata_cfg();
  free_quote_source_cfgs();
  g_settings.MultiQuoteSource = 0;
  install_live_chart_hooks();
}

// The bars of the symbol's price file of the unit (none without a file or
// when it cannot be read).
inline std::vector<chart_bar> stored_bars(const char* symbol, int unit = TU_1MIN) {
  std::vector<chart_bar> out;
  char path[CHART_PATH_SIZE];
  chart_file_name(path, symbol, unit);
  int fd = open(path, O_RDONLY);
  if (fd < 0) return out;
  chart_rec* c = alloc_chart_rec();
  if (read_chart_header(c, fd) && !read_chart_body(c, fd, unit, path))
    out.assign(c->bars, c->bars + c->header.bar_count);
  close(fd);
  free_linked_blocks(c->extensions);
  free(c->bars);
  free(c);
  return out;
}
