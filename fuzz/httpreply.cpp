// The web page fetcher on arbitrary replies from a server on 127.0.0.1: the
// status line, headers, a redirect (one followed, back to the same server)
// and the body of an http page, or the raw text of the daytime service, as
// the first byte picks.  "PORT" in the reply stands for the server's port.
// Every line handed out is terminated and shorter than a line buffer, and
// a page that opens reports the status it was given.
#include "data/inet.h"
#include "fuzz/page_server.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static int g_port;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_port) {
    g_port = fuzz_start_page_server();
    g_inet_session = inet_open_session();
    g_inet_session->SetInternetReceiveTimeout(500);
  }
  if (size < 1 || size > 65536) return 0;
  std::string reply((const char*)data + 1, size - 1);
  // A redirect leaves this server only through a host name; such input is
  // not tried (it would wait on name look-ups).
  for (size_t at = 0; (at = reply.find("//", at)) != std::string::npos; at += 2)
    if (reply.compare(at + 2, 9, "127.0.0.1") != 0) return 0;
  for (size_t at; (at = reply.find("PORT")) != std::string::npos;)
    reply.replace(at, 4, std::to_string(g_port));
  bool daytime = data[0] & 1;
  g_inet_daytime_port = daytime ? g_port : INET_DAYTIME_PORT;
  fuzz_set_page(reply, true);
  char url[64];
  snprintf(url, sizeof url, "http://127.0.0.1:%d/page", g_port);
  page_status st = {0, 0};
  web_page* page = inet_open_page(g_inet_session, url, &st);
  if (page) {
    if (st.http_status < 1 || st.http_status > 999) abort();
    while (char* line = inet_read_page(page, &st))
      if (strnlen(line, INET_LINE_SIZE) >= INET_LINE_SIZE) abort();
    inet_close_page(page);
  }
  return 0;
}
