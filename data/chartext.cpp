// Extension blocks (user-drawn annotation lines) of a chart, and the .iext
// file that keeps those of an intraday symbol.
#include "platform/files.h"
#include "platform/locks.h"
#include "data/chart.h"
#include "data/chart_flags.h"
#include "data/mqt_flags.h"
#include "data/mqt_record.h"
#include "data/statmsg.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// The chain a chart's blocks belong to, with its count: the live-quote
// record's for intraday units, the base chart's for tick and volume charts
// built from one, else the chart's own. Null when an intraday chart has no
// record.
static chart_extension** owning_chain(chart_rec* chart, int32_t** count) {
  int unit = chart->header.time_unit;
  // Every chart of 1 to 389 minutes linked to the same live-quote record reads and changes this
  // one chain, so a line drawn on one of them belongs to all of them.
  if (unit >= TU_1MIN && unit <= TU_MAX_MINUTES) {
    if (!chart->mqt) return nullptr;
    *count = &chart->mqt->iext_count;
    return &chart->mqt->iext_chain;
  }
  chart_rec* owner = chart;
  // A directly loaded tick or volume chart has itself as base, and one with a null base keeps its
  // own chain, so owner is the chart itself in both cases.
  if ((is_tick_unit(unit) || is_volume_unit(unit)) && chart->base) owner = chart->base;
  *count = &owner->header.ext_count;
  return &owner->extensions;
}

static void mark_changed(chart_rec* chart) {
  chart->header.flags |= CHART_EXT_CHANGED;
  int unit = chart->header.time_unit;
  // Only intraday units raise the record's flag; write_iext_file returns at once without it.
  if (unit >= TU_1MIN && unit <= TU_MAX_MINUTES && chart->mqt) chart->mqt->flags |= MQT_EXT_CHANGED;
}

chart_extension* add_chart_extension(chart_rec* chart) {
  kv_lock guard(g_chart_lock);
  int32_t* count;
  chart_extension** link = owning_chain(chart, &count);
  if (!link) {
    statmsg(__FILE__, __LINE__, "Can't find multiquote struct", chart->header.symbol,
            STATMSG_ERROR);
    return nullptr;
  }
  // The stored count bounds the walk to the tail: with a count of 2, a third block (or a loop)
  // stops it at n = 3 instead of looping forever.
  int32_t n = 0;
  while (*link) {
    if (++n > *count) {
      // More blocks than counted: a damaged or looping chain.
      statmsg(__FILE__, __LINE__, "extension chain corrupt", chart->header.symbol, STATMSG_ERROR);
      return nullptr;
    }
    link = &(*link)->next;
  }
  // A chain shorter than its count has the count reset to the walked length, so after the append
  // the two agree.
  if (n != *count) {
    statmsg(__FILE__, __LINE__, "Chart excnt corrupt", chart->header.symbol, STATMSG_ERROR);
    *count = n;
  }
  // calloc leaves the block zeroed, so its first word is already the 0 a file expects.
  chart_extension* ext = (chart_extension*)calloc(1, sizeof(chart_extension));
  if (!ext) {
    statmsg(__FILE__, __LINE__, "Can't allocate memory", nullptr, STATMSG_ERROR);
    return nullptr;
  }
  *link = ext;
  (*count)++;
  mark_changed(chart);
  return ext;
}

chart_extension* first_chart_extension(chart_rec* chart) {
  int32_t* count;
  chart_extension** link = owning_chain(chart, &count);
  // An intraday chart without a record gives null, just as an empty chain does.
  return link ? *link : nullptr;
}

int chart_extension_count(chart_rec* chart) {
  int32_t* count;
  // Reads the stored counter without walking the chain.
  return owning_chain(chart, &count) ? *count : 0;
}

void mark_extensions_modified(chart_rec* chart) {
  kv_lock guard(g_chart_lock);
  mark_changed(chart);
}

int delete_chart_extension(chart_rec* chart, chart_extension* ext) {
  kv_lock guard(g_chart_lock);
  int32_t* count;
  chart_extension** link = owning_chain(chart, &count);
  if (!link) {
    statmsg(__FILE__, __LINE__, "no extension", chart->header.symbol, STATMSG_ERROR);
    return 0;
  }
  // Matches by pointer; a block not on the chain returns 0 and is not freed.
  for (; *link; link = &(*link)->next) {
    if (*link == ext) {
      *link = ext->next;
      free(ext);
      // The guard keeps a count already at 0 from going negative.
      if (*count > 0) (*count)--;
      mark_changed(chart);
      return 1;
    }
  }
  return 0;
}

int read_iext_file(mqt* record) {
  char path[CHART_PATH_SIZE];
  if (!chart_file_name(path, record->symbol, TU_IEXT)) return 0;
  std::string data;
  if (!kv_read_file(path, &data, nullptr)) return 0;
  // A size that is not a multiple of 128 rejects the whole file, e.g. 300 bytes loads nothing.
  if (data.size() % CHART_EXTENSION_SIZE != 0) {
    statmsg(__FILE__, __LINE__, "file corrupt (short)", path, STATMSG_ERROR);
    return 0;
  }
  kv_lock guard(g_chart_lock);
  // New blocks are appended after any already on the record's chain.
  chart_extension** tail = &record->iext_chain;
  while (*tail) tail = &(*tail)->next;
  int n = (int)(data.size() / CHART_EXTENSION_SIZE);
  for (int i = 0; i < n; i++) {
    chart_extension* ext = (chart_extension*)malloc(sizeof(chart_extension));
    if (!ext) {
      statmsg(__FILE__, __LINE__, "out of memory", path, STATMSG_ERROR);
      // Blocks read before the allocation failure stay linked and counted.
      return i;
    }
    ext->next = nullptr;
    memcpy(ext->block, data.data() + (size_t)i * CHART_EXTENSION_SIZE, CHART_EXTENSION_SIZE);
    memset(ext->block, 0, 4);
    *tail = ext;
    tail = &ext->next;
    record->iext_count++;
  }
  return n;
}

int write_iext_file(mqt* record) {
  kv_lock guard(g_chart_lock);
  // With no change flagged the file is left alone and 1 is returned.
  if (!(record->flags & MQT_EXT_CHANGED)) return 1;
  char path[CHART_PATH_SIZE];
  if (!chart_file_name(path, record->symbol, TU_IEXT)) return 0;
  record->flags &= ~MQT_EXT_CHANGED;
  // An empty chain deletes the file rather than writing a zero-length one.
  if (!record->iext_chain) {
    if (kv_file_exists(path)) kv_delete_file(path, nullptr);
    return 1;
  }
  std::string data;
  chart_extension* ext = record->iext_chain;
  // Each block is freed as it is copied into the buffer, and the record is left with no blocks in
  // memory, whatever the write's outcome.
  while (ext) {
    chart_extension* next = ext->next;
    size_t at = data.size();
    data.append((const char*)ext->block, CHART_EXTENSION_SIZE);
    memset(&data[at], 0, 4);
    free(ext);
    ext = next;
  }
  record->iext_chain = nullptr;
  record->iext_count = 0;
  if (!kv_write_file_atomic(path, data.data(), data.size(), nullptr)) {
    statmsg(__FILE__, __LINE__, "write error in file:", path, STATMSG_ERROR);
    return 0;
  }
  return 1;
}
