// The session code of the TWS stand-ins that run as programs of their own
// (the journeys' broker and the fast-market peer): the loopback listener,
// the NUL-ended fields read off the socket, the cut into whole requests,
// and the one-minute bar times a history request asks for.
#pragma once

#include "broker/tests/tws_request_fields.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

// A socket listening on 127.0.0.1 at a port the system chooses, written to
// *port; -1 when it cannot listen.
inline int tws_peer_listen(int* port) {
  int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (lfd < 0 || bind(lfd, (sockaddr*)&sa, sizeof sa) != 0 || listen(lfd, 4) != 0) return -1;
  socklen_t len = sizeof sa;
  getsockname(lfd, (sockaddr*)&sa, &len);
  *port = ntohs(sa.sin_port);
  return lfd;
}

// Appends the fields ended in buf[0..n) to `fields`; the unended rest waits
// in `partial` for the next read.
inline void tws_peer_split(const char* buf, size_t n, std::string& partial,
                           std::vector<std::string>& fields) {
  for (size_t i = 0; i < n; i++) {
    if (buf[i] == 0) {
      fields.push_back(partial);
      partial.clear();
    } else {
      partial += buf[i];
    }
  }
}

// The fields of the request that starts at fields[at], its id and version
// included: 0 while it has not all arrived, -1 for an id the peers do not
// know (the stream cannot be followed past it).
inline int tws_peer_request_size(const std::vector<std::string>& fields, size_t at) {
  size_t left = fields.size() - at;
  if (left < 2) return 0;
  int n = tws_request_fields(atoi(fields[at].c_str()), atoi(fields[at + 1].c_str()));
  if (n < 0) return -1;
  return (int)left < n + 2 ? 0 : n + 2;
}

// The span of a history request: its end ("yyyymmdd hh:mm:ss", taken as
// UTC) and its duration ("N D" in days, else seconds), as the first minute
// and the end in epoch seconds.
inline void tws_peer_history_span(const std::string& end_text, const std::string& duration,
                                  int64_t* first, int64_t* end) {
  struct tm tmv = {};
  int date = 0, hh = 0, mm = 0, ss = 0;
  sscanf(end_text.c_str(), "%d %d:%d:%d", &date, &hh, &mm, &ss);
  tmv.tm_year = date / 10000 - 1900;
  tmv.tm_mon = date / 100 % 100 - 1;
  tmv.tm_mday = date % 100;
  tmv.tm_hour = hh;
  tmv.tm_min = mm;
  tmv.tm_sec = ss;
  *end = (int64_t)timegm(&tmv);
  int64_t span = duration.find('D') != std::string::npos ? atoi(duration.c_str()) * 86400LL
                                                         : atoll(duration.c_str());
  *first = (*end - span) / 60 * 60;
}

// The minute starting at epoch second t lies in the New York session (9:30
// to 16:00, taken as UTC-5).
inline bool tws_peer_in_session(int64_t t) {
  int ny = (int)(((t - 5 * 3600) % 86400 + 86400) % 86400);
  return ny >= 9 * 3600 + 30 * 60 && ny < 16 * 3600;
}

// The market depth a stand-in answers a depth request with: five bid
// levels a cent apart below `mid` and five ask levels above it, each an
// insert message (id 12) for ticker `tid`, best level first.  Bid level i
// holds tws_peer_depth_size(1, i) shares, ask level i
// tws_peer_depth_size(0, i).
inline int tws_peer_depth_size(int bid, int level) {
  static const int bids[] = {300, 500, 800, 1200, 2000};
  static const int asks[] = {200, 400, 700, 1100, 1500};
  return bid ? bids[level] : asks[level];
}

inline std::vector<std::vector<std::string>> tws_peer_depth_book(const std::string& tid,
                                                                 double mid) {
  std::vector<std::vector<std::string>> out;
  for (int bid = 1; bid >= 0; bid--) {
    for (int i = 0; i < 5; i++) {
      char price[32];
      snprintf(price, sizeof price, "%.2f", mid + (bid ? -0.01 : 0.01) * (i + 1));
      out.push_back({"12", "1", tid, std::to_string(i), "0", std::to_string(bid), price,
                     std::to_string(tws_peer_depth_size(bid, i))});
    }
  }
  return out;
}
