// Fuzz target: the symbol list reader over any bytes as a ".slf" file, with
// stepping and description lookups over what it loaded.
#include "data/symlist.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

// Builds the scratch path once per process; the pid in the name keeps parallel fuzzing processes
// from sharing one file.
static std::string list_path(void) {
  static std::string path;
  if (path.empty()) {
    const char *tmp = getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_symlist_" + std::to_string(getpid()) +
           ".slf";
  }
  return path;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string path = list_path();
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  int n = load_symbol_list(path.c_str());
  if (n != symbol_list_count()) __builtin_trap();
  // Walks first, back past the start, forward twice, last, past the end, current, then back;
  // whatever position these reach, a loaded list must answer with a symbol and an empty one with
  // none.
  static const int steps[] = {SYMLIST_FIRST, SYMLIST_PREVIOUS, SYMLIST_NEXT,    SYMLIST_NEXT,
                              SYMLIST_LAST,  SYMLIST_NEXT,     SYMLIST_CURRENT, SYMLIST_PREVIOUS};
  for (int how : steps) {
    const char *s = symbol_list_step(how);
    if ((s == nullptr) != (n == 0)) __builtin_trap();
    if (s) {
      if (strlen(s) > SYMLIST_SYMBOL_MAX) __builtin_trap();
      char d[SYMLIST_DESCRIPTION_MAX + 1];
      if (!symbol_list_description(s, d, sizeof d)) __builtin_trap();
    }
  }
  // Every index below twice the count must give a token, so three symbols need tokens 0 to 5.
  for (int i = 0; i < 2 * n; i++)
    if (!symbol_list_token(i)) __builtin_trap();
  free_symbol_list();
  // Deleted only after the list is freed.
  unlink(path.c_str());
  return 0;
}
