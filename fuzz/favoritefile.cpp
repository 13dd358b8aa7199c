// Fuzz target: the chart favourite reader over any bytes.
#include "data/studyapi.h"
#include "appstate/chartstore.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// A record that parses must come back with an empty path and an extra text that ends inside its
// buffer; anything else traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FavoriteRecord* f = parse_favorite_file(data, size);
  if (f) {
    if (strlen(f->path) != 0 || strlen(f->extra) >= sizeof f->extra) __builtin_trap();
    int n = 0;
    for (StudyDef* s = f->studies; s; s = s->next) n++;
    // The study chain, walked to its null end, must hold exactly study_count links.
    if (n != f->study_count) __builtin_trap();
    free_descriptor(f);
  }
  return 0;
}
