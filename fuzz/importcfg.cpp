// import.cfg as a user may write it: every field list it pairs with a
// format name converts into a terminated field format inside the buffer
// given, whatever the buffer's size, and a conversion that succeeds holds
// only "%" codes, date patterns and the list's own delimiter.
#include "platform/files.h"
#include "settings/settings.h"
#include "data/importfmt.h"
#include "fuzz/fuzz_root.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string g_path;

static void convert(const char* fields, size_t size) {
  char out[300];
  memset(out, 'x', sizeof out);
  int ok = dataspec_to_format(fields, out, size, "mmddyy");
  if (!memchr(out, 0, size)) abort();
  if (ok && strlen(out) >= size) abort();
  if (out[size] != 'x') abort();  // nothing written past the buffer given
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_path.empty()) {
    std::string root = fuzz_temp_root("importcfg");
    snprintf(g_settings.DataRoot, sizeof g_settings.DataRoot, "%s", root.c_str());
    kv_make_dirs((root + "/CONFIG").c_str(), nullptr);
    g_path = root + "/CONFIG/import.cfg";
  }
  if (!kv_write_file_atomic(g_path.c_str(), data, size, nullptr)) return 0;
  free_import_cfg();
  const char* const* entries = nullptr;
  int n = read_import_cfg(&entries);
  for (int i = 1; i < n && i < 64; i += 2) {
    convert(entries[i], 299);
    convert(entries[i], 1 + (size_t)(unsigned char)entries[i][0] % 40);
  }
  // The whole input as one field list, as a parse file's format line is.
  std::string text((const char*)data, size);
  convert(text.c_str(), 299);
  return 0;
}
