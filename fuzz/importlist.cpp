// Fuzz target: the import-list reader over any bytes.
#include "appstate/chartstore.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh store for each input, so no list carries over.
  CChartStore store;
  parse_import_list(data, size, &store);
  int n = 0;
  for (ImportSource* s = store.ImportList().head; s; s = s->next) {
    // Both texts must end inside their buffers.
    if (strlen(s->dir) >= sizeof s->dir || strlen(s->pattern) >= sizeof s->pattern)
      __builtin_trap();
    // Each entry's order must equal its place in the list, counting from 0.
    if (s->order != n) __builtin_trap();
    n++;
  }
  // The stored count must match the links walked.
  if (n != store.ImportList().count) __builtin_trap();
  store.FreeImportList();
  return 0;
}
