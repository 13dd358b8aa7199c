// The version handshake with TWS on arbitrary replies: a peer on 127.0.0.1
// sends the input and ends its side.  A connection made has a server
// version TWS_MIN_SERVER_VERSION or newer and a terminated connection time;
// a refused one leaves nothing connected.
#include "settings/settings.h"
#include "broker/twsconn.h"
#include "broker/twswindow.h"
#include "fuzz/fuzz_root.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

static int g_listener = -1, g_port;

static void setup() {
  std::string root = fuzz_temp_root("twshandshake");
  snprintf(g_settings.DataRoot, sizeof g_settings.DataRoot, "%s", root.c_str());
  snprintf(g_settings.QRHostname, sizeof g_settings.QRHostname, "127.0.0.1");
  g_tws_window_backend.is_running = [] { return 1; };  // TWS's window is there
  g_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (g_listener < 0 || bind(g_listener, (sockaddr*)&a, sizeof a) != 0 ||
      listen(g_listener, 4) != 0 || getsockname(g_listener, (sockaddr*)&a, &len) != 0)
    abort();
  g_port = ntohs(a.sin_port);
}

// The peer: sends the reply whole, ends its side, and reads what the
// client sends until the client closes.
static void serve(std::string reply) {
  int fd = accept(g_listener, nullptr, nullptr);
  if (fd < 0) return;
  for (size_t sent = 0; sent < reply.size();) {
    ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += (size_t)n;
  }
  shutdown(fd, SHUT_WR);
  char buf[4096];
  pollfd p = {fd, POLLIN, 0};
  while (poll(&p, 1, 5000) == 1 && read(fd, buf, sizeof buf) > 0) {
  }
  close(fd);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_listener < 0) setup();
  if (size > 65536) return 0;
  std::thread peer(serve, std::string((const char*)data, size));
  if (tws_connect("127.0.0.1", g_port, 0, 0)) {
    if (!g_tws_connected.load() || g_tws_server_version.load() < TWS_MIN_SERVER_VERSION ||
        !memchr(g_tws_connect_time, 0, sizeof g_tws_connect_time))
      abort();
    tws_disconnect();
  }
  if (g_tws_connected.load()) abort();
  peer.join();
  return 0;
}
