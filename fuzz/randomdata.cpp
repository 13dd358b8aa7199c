// The test feed's random-data file on arbitrary contents (empty, shorter
// than its two buffers, or longer): every value is a byte, and the ticks
// made from them move the price by whole steps and time forward.
#include "platform/files.h"
#include "settings/settings.h"
#include "quotes/mqt.h"
#include "quotes/randomfeed.h"
#include "fuzz/fuzz_root.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

static std::string g_path;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_path.empty()) {
    std::string root = fuzz_temp_root("randomdata");
    snprintf(g_settings.DataRoot, sizeof g_settings.DataRoot, "%s", root.c_str());
    g_path = root + "/random.data1";
    g_random_data_path = g_path.c_str();
  }
  if (!kv_write_file_atomic(g_path.c_str(), data, size, nullptr)) return 0;
  mqt* r = create_multiquote_struct("TEST");
  if (!r) return 0;
  const int32_t epoch = 1704205800;  // 2 January 2024 14:30 UTC
  open_random_source(r, 1, epoch, 0.25f, 1000);
  // Past both buffers' first fill and the wrap of a short file.
  for (int i = 0; i < 3 * RANDOM_BUFFER; i++) {
    int v = next_random_value();
    if (v < 0 || v > 255) abort();
    if (i % 16) continue;
    int32_t before = r->trade_epoch;
    random_tick(r, v);
    double steps = (r->last - 1000) / 0.25;
    if (r->trade_epoch <= before || steps != std::floor(steps)) abort();
  }
  close_random_source();
  free_all_mqts();
  return 0;
}
