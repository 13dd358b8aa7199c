// tindral's reading of a symbol-directory file of arbitrary contents, as it
// reads each file (header line, then one security a line): the index image
// it builds holds each pair taken, in order of symbol, and nothing else.
#include "tools/symindex_build.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sym_table t;
  static int ready = sym_table_init(&t);
  if (!ready) abort();
  t.count = 0;
  t.pool_used = 0;
  if (size == 0) return 0;
  FILE* f = fmemopen((void*)data, size, "r");
  if (!f) return 0;
  char line[SYMINDEX_LINE_MAX + 1];
  if (read_symdir_line(f, line)) {
    while (read_symdir_line(f, line)) {
      if (strlen(line) > SYMINDEX_LINE_MAX) abort();
      sym_table_add_line(&t, line);
    }
  }
  fclose(f);
  sym_table_sort(&t);
  std::string image = symbol_index_image(&t);
  // symbol NUL name NUL ... NUL: the pairs in order, none with "$".
  size_t at = 0;
  const char* previous = nullptr;
  for (int i = 0; i < t.count; i++) {
    const char* symbol = image.c_str() + at;
    if (!*symbol || strchr(symbol, '$')) abort();
    if (previous && strcmp(previous, symbol) > 0) abort();
    previous = symbol;
    at += strlen(symbol) + 1;
    if (at >= image.size()) abort();
    at += strlen(image.c_str() + at) + 1;
  }
  if (at + 1 != image.size() || image[at] != 0) abort();
  return 0;
}
