// Log files named on the command line.
#include "data/logfiles.h"

#include "platform/clock.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

log_file g_error_log_file;
log_file g_log_file;
log_file g_trace_file;

// Returns an asctime-style string without the newline, which the caller frees; strdup may give
// null.
char* asctime_now() {
  static const char* const days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  kv_datetime t;
  kv_split_seconds(kv_now_local_seconds(), &t);
  char buf[64];
  // t.month runs 1 to 12 and t.weekday starts at 0 for Sunday.
  snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %d", days[t.weekday], months[t.month - 1],
           t.day, t.hour, t.minute, t.second, t.year);
  return strdup(buf);
}

int open_log_file(log_file* log, const char* name, const char* mode, const char* header_format) {
  // The log is marked on and its name is copied before fopen, so a failed open still leaves both
  // set.
  log->on = 1;
  log->name = strdup(name);
  log->file = fopen(name, mode);
  if (!log->file) return 0;
  char* now = asctime_now();
  // header_format gets one string argument, the current time, or an empty string when that
  // allocation failed.
  fprintf(log->file, header_format, now ? now : "");
  fflush(log->file);
  free(now);
  return 1;
}

// Only the names are freed; the three FILE handles stay open.
void free_log_names() {
  for (log_file* log : {&g_error_log_file, &g_log_file, &g_trace_file}) {
    free(log->name);
    log->name = nullptr;
  }
}
