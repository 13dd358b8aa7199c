// The data-file study over an arbitrary file of dated values, on a chart of
// daily bars (some days holding two bars, one day left out): every output
// is missing or a value from the file, and the study never reads or writes
// past the chart's bars.
#include "platform/files.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/dates.h"
#include "data/studyapi.h"
#include "studies/study.h"
#include "fuzz/fuzz_root.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static std::string g_path;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_path.empty()) {
    std::string root = fuzz_temp_root("datafilestudy");
    snprintf(g_settings.DataRoot, sizeof g_settings.DataRoot, "%s", root.c_str());
    kv_make_dirs((root + "/IMPORT").c_str(), nullptr);
    g_path = root + "/IMPORT/values.txt";
  }
  if (!kv_write_file_atomic(g_path.c_str(), data, size, nullptr)) return 0;
  // Bars of 2 to 12 January 2024, two a day on even days, none on the 5th.
  std::vector<chart_bar> bars;
  for (int d = 2; d <= 12; d++) {
    if (d == 5) continue;
    for (int k = 0; k < 1 + (d % 2 == 0); k++) {
      chart_bar b{};
      b.open = b.high = b.low = b.close = 100;
      b.time = (int32_t)date_to_seconds(20240100 + d, 34200 + 3600 * k);
      bars.push_back(b);
    }
  }
  int n = (int)bars.size();
  chart_rec chart{};
  chart.bars = bars.data();
  chart.header.bar_count = n;
  chart.header.time_unit = TU_DAILY;
  StudyDef* s = find_or_create_study(&chart, STUDY_DATA_FILE, "IMPORT\\values.txt", "FZ", 0);
  if (s) {
    // A number or the missing mark, the same on every bar of a date.
    for (int i = 0; i < n; i++) {
      float v = s->outputs[i];
      if (!std::isfinite(v) && !study_is_missing(v)) abort();
      if (i > 0 && seconds_to_date(bars[i].time) == seconds_to_date(bars[i - 1].time) &&
          memcmp(&v, &s->outputs[i - 1], sizeof v) != 0)
        abort();
    }
  }
  free_study_list(chart.studies);
  return 0;
}
