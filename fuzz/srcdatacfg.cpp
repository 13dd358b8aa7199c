// srcdata.cfg as a user may write it: every lookup the program makes (each
// key of the file, the named addresses, each time unit's source and source
// names) answers inside its buffers, with at most 20 names.
#include "platform/files.h"
#include "settings/settings.h"
#include "data/srcdata.h"
#include "data/tokenfile.h"
#include "fuzz/fuzz_root.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string g_path;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_path.empty()) {
    std::string root = fuzz_temp_root("srcdatacfg");
    snprintf(g_settings.DataRoot, sizeof g_settings.DataRoot, "%s", root.c_str());
    kv_make_dirs((root + "/CONFIG").c_str(), nullptr);
    g_path = root + "/CONFIG/srcdata.cfg";
  }
  if (!kv_write_file_atomic(g_path.c_str(), data, size, nullptr)) return 0;
  free_srcdata_cfg();
  read_srcdata_cfg();
  // The keys of the file itself, as the lines name them.
  int count = 0;
  char** tokens = nullptr;
  if (tokens_from_text((const char*)data, size, "fuzz", 2, &count, &tokens)) {
    for (int i = 0; i < count && i < 64; i += 2) {
      char value[8];
      memset(value, 'x', sizeof value);
      if (find_srcdata_item(tokens[i], value, sizeof value) >= 0 && !memchr(value, 0, sizeof value))
        abort();
    }
    free_tokens(tokens);
  }
  for (const char* key : {"TIME_SERVER", "REG_SERVER", "UPDATE_SERVER", "CALENDAR_SERVER"}) {
    char value[16];
    if (srcdata_address(key, value, sizeof value) && (!memchr(value, 0, sizeof value) || !value[0]))
      abort();
  }
  for (int unit : {1, 5, 78, 390, 392, 400, 410, 2730, 11700, 100000, 77777}) {
    const char* cfg = srcdata_for_timeunit(unit);
    if (cfg) (void)strlen(cfg);
    const char* const* names = srcdata_source_names(unit);
    int n = 0;
    while (names[n]) (void)strlen(names[n++]);
    if (n > SRCDATA_MAX_NAMES) abort();
  }
  return 0;
}
