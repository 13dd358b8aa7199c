// The .iext reader on arbitrary file contents.
#include "platform/files.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "quotes/mqt.h"
#include "fuzz/fuzz_root.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string g_path;

static void setup_root() {
  std::string root = fuzz_temp_root("iext");
  // The reader gets only a record named FZ, so the data root set here and the DATA/FZ.iext path
  // are where its input must lie.
  snprintf(g_settings.DataRoot, sizeof g_settings.DataRoot, "%s", root.c_str());
  kv_make_dirs((root + "/DATA").c_str(), nullptr);
  g_path = root + "/DATA/FZ.iext";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_path.empty()) setup_root();
  FILE* f = fopen(g_path.c_str(), "wb");
  if (!f) return 0;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  // calloc leaves the chain null and the count zero before the read.
  mqt* record = (mqt*)calloc(1, sizeof(mqt));
  strcpy(record->symbol, "FZ");
  int n = read_iext_file(record);
  int count = 0;
  // Counts links whose first block byte is zero; this count, the returned one and iext_count must
  // all agree.
  for (chart_extension* e = record->iext_chain; e; e = e->next) count += e->block[0] == 0;
  if (n != record->iext_count || count != n) abort();
  free_linked_blocks(record->iext_chain);
  free(record);
  return 0;
}
