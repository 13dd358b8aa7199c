// The update check on arbitrary answers: input is config.id, a NUL, the
// daytime service's text, a NUL, then the update server's version reply
// (sent by a server on 127.0.0.1).  Each daytime line that reads gives a
// time of the years 2000-2099, and the check ends whatever the answers.
#include "data/updatechk.h"

#include "platform/files.h"
#include "settings/settings.h"
#include "data/dates.h"
#include "data/inet.h"
#include "data/quotecfg.h"
#include "data/srcdata.h"
#include "fuzz/fuzz_root.h"
#include "fuzz/page_server.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string g_config;

static void setup() {
  std::string root = fuzz_temp_root("updatechk");
  snprintf(g_settings.DataRoot, sizeof g_settings.DataRoot, "%s", root.c_str());
  kv_make_dirs((root + "/CONFIG").c_str(), nullptr);
  int port = fuzz_start_page_server();
  g_inet_session = inet_open_session();
  g_inet_session->SetInternetReceiveTimeout(500);
  std::string srcdata =
      "MULTIQUOTE 1\n  fz fz.cfg\nREG_SERVER http://127.0.0.1:" + std::to_string(port) + "/\n";
  const char cfg[] = "no_clock_sync\nmaxquotes 1\n[MAIN]\n";
  if (!kv_write_file_atomic((root + "/CONFIG/srcdata.cfg").c_str(), srcdata.data(), srcdata.size(),
                            nullptr) ||
      !kv_write_file_atomic((root + "/CONFIG/fz.cfg").c_str(), cfg, strlen(cfg), nullptr))
    abort();
  g_config = root + "/CONFIG/config.id";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_config.empty()) setup();
  std::string in((const char*)data, size);
  size_t a = in.find('\0');
  size_t b = a == std::string::npos ? a : in.find('\0', a + 1);
  if (b == std::string::npos) return 0;
  std::string id = in.substr(0, a), daytime = in.substr(a + 1, b - a - 1), reply = in.substr(b + 1);
  const int64_t lo = date_to_seconds(20000101, 0), hi = date_to_seconds(20991231, 86399);
  for (size_t at = 0; at <= daytime.size();) {
    size_t end = daytime.find('\n', at);
    if (end == std::string::npos) end = daytime.size();
    int64_t t = -1;
    if (parse_daytime_line(daytime.substr(at, end - at).c_str(), &t) && (t < lo || t > hi)) abort();
    at = end + 1;
  }
  if (!kv_write_file_atomic(g_config.c_str(), id.data(), id.size(), nullptr)) return 0;
  fuzz_set_page(reply);
  updatechk_thread();
  return 0;
}
