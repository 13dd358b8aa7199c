// Writing new bars into the end of a price file in place: the bars the
// file holds from the first new bar's time on are read, the new bars put
// among them by time, and that stretch written back with the header.  The
// cost follows the new bars, not the file's length.
//
// Safe to be cut off at any point: a bar never spans two disk sectors (the
// bars start at a multiple of 32 bytes), so each stored bar is the old or
// the new bar of its time; the bars are on disk before the header that
// counts them, and a file holding more bars than its header counts reads
// as a whole file.  A reader at the same moment sees whole bars for the
// same reason (the file grows page by page, and a page holds whole bars).
#include "data/charttail.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chart_flags.h"
#include "data/chartheader.h"
#include "data/dates.h"
#include "data/statmsg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static int pread_full(int fd, void* buf, size_t len, off_t at) {
  uint8_t* p = (uint8_t*)buf;
  size_t done = 0;
  while (done < len) {
    ssize_t n = pread(fd, p + done, len - done, at + (off_t)done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    done += (size_t)n;
  }
  return 1;
}

static int pwrite_full(int fd, const void* buf, size_t len, off_t at) {
  const uint8_t* p = (const uint8_t*)buf;
  size_t done = 0;
  while (done < len) {
    ssize_t n = pwrite(fd, p + done, len - done, at + (off_t)done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    done += (size_t)n;
  }
  return 1;
}

static void report_error(const char* path, int e) {
  kv_file_error err = {};
  kv_file_error_set(&err, e ? e : EIO, path);
  char text[2 * KV_MAX_PATH];
  kv_format_file_error(text, sizeof text, &err);
  statmsg(__FILE__, __LINE__, "write error in file:", text, STATMSG_ERROR);
}

static void set_dates(chart_file_header* h, const chart_bar* first, const chart_bar& last) {
  if (first) h->first_date = seconds_to_date(first->time);
  h->last_date = seconds_to_date(last.time);
  h->last_time = kv_time_of_day(last.time);
}

// A bar of live data lies on a real day after 1970: one made from a quote
// without its date (a time before 1970, a day 0) is no bar of the file.
static int plausible_bar_time(int32_t time) {
  return time > 0 && valid_date(seconds_to_date(time), 0);
}

// The bars a whole write of the file would keep: unless extended hours are
// kept, those of the file's session; never a bar of no plausible time.
static std::vector<chart_bar> kept_bars(const chart_file_header& h, const chart_bar* given,
                                        int count) {
  int32_t start = h.session_start, end = h.session_end;
  int all = g_settings.KeepExtMktHoursData || !start || !end;
  std::vector<chart_bar> bars;
  bars.reserve((size_t)count);
  for (int k = 0; k < count; k++) {
    if (!plausible_bar_time(given[k].time)) continue;
    int32_t tod = kv_time_of_day(given[k].time);
    int in = start <= end ? tod >= start && tod <= end : tod >= start || tod <= end;
    if (all || in) bars.push_back(given[k]);
  }
  return bars;
}

// A new file: written whole through a temporary file.
static int write_new_file(const char* path, const chart_file_header* model,
                          const std::vector<chart_bar>& bars) {
  chart_file_header h = *model;
  h.zero = 0;
  h.version = CHART_FILE_VERSION;
  h.magic = CHART_FILE_MAGIC;
  h.flags &= ~CHART_CLEAR_ON_WRITE;
  h.ext_count = 0;
  h.bar_count = (int32_t)bars.size();
  set_dates(&h, &bars.front(), bars.back());
  std::vector<uint8_t> image(CHART_HEADER_SIZE + bars.size() * CHART_BAR_SIZE);
  seal_chart_header(&h, image.data());
  encode_chart_bars(bars.data(), (int)bars.size(), image.data() + CHART_HEADER_SIZE);
  kv_file_error err = {};
  if (!kv_write_file_atomic(path, image.data(), image.size(), &err)) {
    char text[2 * KV_MAX_PATH];
    kv_format_file_error(text, sizeof text, &err);
    statmsg(__FILE__, __LINE__, "write error in file:", text, STATMSG_ERROR);
    return CHART_TAIL_FAILED;
  }
  remember_chart_file_stamp(path);
  return CHART_TAIL_WRITTEN;
}

// The bars of a file the flock is held on.
static int write_locked(int fd, const char* path, const chart_file_header* model,
                        const chart_bar* given, int count, int* replaced) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    report_error(path, errno);
    return CHART_TAIL_FAILED;
  }
  if (st.st_size == 0) {
    std::vector<chart_bar> bars = kept_bars(*model, given, count);
    if (bars.empty()) return CHART_TAIL_WRITTEN;
    *replaced = 1;
    return write_new_file(path, model, bars);
  }
  uint8_t image[CHART_HEADER_SIZE];
  if (!pread_full(fd, image, sizeof image, 0) || !chart_header_valid(image)) {
    statmsg(__FILE__, __LINE__, "Invalid or corrupt data file", path, STATMSG_ERROR);
    return CHART_TAIL_FAILED;
  }
  chart_file_header h;
  decode_chart_header(image, &h);
  int64_t pos = CHART_HEADER_SIZE + (int64_t)h.ext_count * CHART_EXTENSION_SIZE;
  if (h.ext_count < 0 || pos > st.st_size) {
    statmsg(__FILE__, __LINE__, "Invalid or corrupt data file", path, STATMSG_ERROR);
    return CHART_TAIL_FAILED;
  }
  // A file cut short keeps what it holds (its reader reported it).
  int64_t stored = (st.st_size - pos) / CHART_BAR_SIZE;
  if ((st.st_size - pos) % CHART_BAR_SIZE != 0 || h.bar_count > stored) return CHART_TAIL_KEPT;
  if (stored > INT32_MAX) return CHART_TAIL_KEPT;
  std::vector<chart_bar> bars = kept_bars(h, given, count);
  if (bars.empty()) return CHART_TAIL_WRITTEN;

  // The first stored bar at or after the first new bar's time.
  int64_t lo = 0, hi = stored;
  while (lo < hi) {
    int64_t mid = lo + (hi - lo) / 2;
    uint8_t b[CHART_BAR_SIZE];
    if (!pread_full(fd, b, sizeof b, (off_t)(pos + mid * CHART_BAR_SIZE))) {
      report_error(path, errno);
      return CHART_TAIL_FAILED;
    }
    chart_bar bar;
    decode_chart_bar(b, &bar);
    if (bar.time < bars.front().time)
      lo = mid + 1;
    else
      hi = mid;
  }
  size_t tail_count = (size_t)(stored - lo);
  std::vector<uint8_t> raw(tail_count * CHART_BAR_SIZE);
  if (tail_count && !pread_full(fd, raw.data(), raw.size(), (off_t)(pos + lo * CHART_BAR_SIZE))) {
    report_error(path, errno);
    return CHART_TAIL_FAILED;
  }
  std::vector<chart_bar> tail(tail_count);
  if (tail_count) decode_chart_bars(raw.data(), (int)tail_count, tail.data());

  // New bars replace the stored ones of their time and go in among them.
  std::vector<chart_bar> merged;
  merged.reserve(tail_count + bars.size());
  size_t i = 0, j = 0;
  while (i < tail.size() || j < bars.size()) {
    if (j == bars.size() || (i < tail.size() && tail[i].time < bars[j].time)) {
      merged.push_back(tail[i++]);
    } else {
      if (i < tail.size() && tail[i].time == bars[j].time) i++;
      merged.push_back(bars[j++]);
    }
  }
  std::vector<uint8_t> out(merged.size() * CHART_BAR_SIZE);
  encode_chart_bars(merged.data(), (int)merged.size(), out.data());
  if (!pwrite_full(fd, out.data(), out.size(), (off_t)(pos + lo * CHART_BAR_SIZE)) ||
      fdatasync(fd) != 0) {
    report_error(path, errno);
    return CHART_TAIL_FAILED;
  }
  h.bar_count = (int32_t)(lo + (int64_t)merged.size());
  set_dates(&h, lo == 0 ? &merged.front() : nullptr, merged.back());
  seal_chart_header(&h, image);
  if (!pwrite_full(fd, image, sizeof image, 0) || fdatasync(fd) != 0) {
    report_error(path, errno);
    return CHART_TAIL_FAILED;
  }
  return CHART_TAIL_WRITTEN;
}

int write_chart_tail(const chart_file_header* model, const chart_bar* given, int count) {
  char path[CHART_PATH_SIZE];
  if (!chart_file_name(path, model->symbol, model->time_unit)) return CHART_TAIL_FAILED;
  if (count <= 0) return CHART_TAIL_WRITTEN;
  // Nothing to keep makes no file: an empty one would stand for the symbol's
  // data where there is none.
  struct stat before;
  if (stat(path, &before) != 0 && errno == ENOENT && kept_bars(*model, given, count).empty())
    return CHART_TAIL_WRITTEN;
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    report_error(path, errno);
    return CHART_TAIL_FAILED;
  }
  // Another writer holding the file: later.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return CHART_TAIL_BUSY;
  }
  int replaced = 0;
  int result = write_locked(fd, path, model, given, count, &replaced);
  if (result == CHART_TAIL_WRITTEN && !replaced) {
    // A whole write of the file that replaced it meanwhile took the file
    // this one wrote into: the bars are to be written again.
    struct stat mine, now;
    if (fstat(fd, &mine) != 0 || stat(path, &now) != 0 || mine.st_ino != now.st_ino ||
        mine.st_dev != now.st_dev)
      result = CHART_TAIL_BUSY;
    else
      remember_chart_file_stamp(path);
  }
  flock(fd, LOCK_UN);
  close(fd);
  return result;
}
