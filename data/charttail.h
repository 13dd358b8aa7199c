// Writing new bars into the end of a price file in place
// (data/charttail.cpp).
#pragma once

#include "data/chart.h"

enum {
  CHART_TAIL_WRITTEN = 0,
  CHART_TAIL_BUSY = 1,    // another writer held or replaced the file: write later
  CHART_TAIL_KEPT = 2,    // a file cut short keeps what it holds
  CHART_TAIL_FAILED = 3,  // reported
};

// Writes bars (in time order) into the end of the price file of the
// model's symbol and unit: each replaces the stored bar of its time or goes
// in among the stored bars by time; the bars before the first one's time
// are not read.  A missing or empty file is made with the model's header.
// Unless extended hours are kept, only the bars of the file's session go
// in, as a whole write of the file keeps them.
int write_chart_tail(const chart_file_header* model, const chart_bar* bars, int count);

// Notes the file as this program wrote it last, so that a later whole
// write does not take it for someone else's (data/chartfile.cpp).
void remember_chart_file_stamp(const char* path);
