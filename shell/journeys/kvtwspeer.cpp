// The journeys' broker: a stand-in for TWS on 127.0.0.1 that speaks its
// socket wire format (NUL-ended text fields) at server version 45.  It
// answers the handshake with the next order id and one managed account,
// sends that account's values when asked, streams ticks for every symbol
// the program subscribes, answers history requests with one-minute bars of
// the requested span inside the New York session, and logs every message
// the program sends, one line each.
//
//   kvtwspeer PORT_FILE LOG_FILE
//
// The port (chosen by the system) is written to PORT_FILE once the peer
// listens.  The peer runs until it is killed; a client that goes away is
// followed by the next one.
#include <algorithm>
#include <arpa/inet.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

FILE* g_log;

void log_line(const std::string& text) {
  fprintf(g_log, "%s\n", text.c_str());
  fflush(g_log);
}

int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Fields each request carries after its id and version, at server version
// 45, by id (and version where it changes the count).
int field_count(int id, int version) {
  switch (id) {
    case 1:
      return 12;  // market data: ticker, contract, generic ticks
    case 2:
      return 1;
    case 3:
      return 69;  // an order
    case 4:
      return 1;
    case 6:
      return version >= 2 ? 2 : 1;
    case 7:
      return 0;
    case 8:
      return 1;
    case 9:
      return 8;
    case 10:
      return 11;
    case 11:
      return 1;
    case 15:
      return 1;
    case 16:
      return 0;
    case 17:
      return 0;
    case 18:
      return 1;
    case 20:
      return 19;  // history
    case 25:
      return 1;
    case 49:
      return 0;
    default:
      return -1;
  }
}

struct ticker {
  std::string symbol;
  double price;
  int step;
};

class client {
 public:
  explicit client(int fd) : fd_(fd) {}

  void send_fields(const std::vector<std::string>& fields) {
    std::string all;
    for (const std::string& f : fields) all += f + std::string(1, '\0');
    if (send(fd_, all.data(), all.size(), MSG_NOSIGNAL) < 0) gone_ = true;
  }

  // Reads what arrived; false when the client went away.
  bool read_some() {
    char buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; i++) {
      if (buf[i] == 0) {
        fields_.push_back(partial_);
        partial_.clear();
      } else {
        partial_ += buf[i];
      }
    }
    return true;
  }

  // Takes the whole messages read so far.
  bool take_messages() {
    for (;;) {
      if (stage_ == 0) {  // the client's version
        if (fields_.empty()) return true;
        log_line("HELLO version=" + fields_.front());
        fields_.erase(fields_.begin());
        send_fields({"45", "20261130 10:00:00 EST"});
        stage_ = 1;
        continue;
      }
      if (stage_ == 1) {  // its client id
        if (fields_.empty()) return true;
        log_line("CLIENT id=" + fields_.front());
        fields_.erase(fields_.begin());
        send_fields({"9", "1", "1"});
        send_fields({"15", "1", "U1234567"});
        stage_ = 2;
        continue;
      }
      if (fields_.size() < 2) return true;
      int id = atoi(fields_[0].c_str()), version = atoi(fields_[1].c_str());
      int n = field_count(id, version);
      if (n < 0) {
        log_line("UNKNOWN id=" + fields_[0]);
        return false;
      }
      if ((int)fields_.size() < n + 2) return true;
      std::vector<std::string> msg(fields_.begin(), fields_.begin() + n + 2);
      fields_.erase(fields_.begin(), fields_.begin() + n + 2);
      std::string line = "MSG";
      for (const std::string& f : msg) line += " " + (f.empty() ? std::string("-") : f);
      log_line(line);
      handle(id, msg);
    }
  }

  // Ticks of every subscribed symbol, one round each call.
  void tick_round() {
    for (auto& [id, t] : tickers_) {
      t.step++;
      // A walk of its own for each symbol, the same every run.
      double move = std::sin(t.step * 0.7 + id) * 0.03 + std::cos(t.step * 0.13) * 0.02;
      t.price = std::round((t.price + move) * 100) / 100;
      std::string tid = std::to_string(id);
      send_fields({"1", "6", tid, "1", money(t.price - 0.01), "0", "0"});
      send_fields({"1", "6", tid, "2", money(t.price + 0.01), "0", "0"});
      send_fields({"2", "6", tid, "0", "5"});
      send_fields({"2", "6", tid, "3", "7"});
      send_fields({"1", "6", tid, "4", money(t.price), "0", "0"});
      send_fields({"2", "6", tid, "5", std::to_string(100 + (t.step % 5) * 100)});
    }
  }

  bool gone() const { return gone_; }

 private:
  static std::string money(double v) {
    char text[32];
    snprintf(text, sizeof text, "%.2f", v);
    return text;
  }

  static double start_price(const std::string& symbol) {
    if (symbol == "INTC") return 24.50;
    if (symbol == "TEST") return 1000.00;
    return 50.00;
  }

  void handle(int id, const std::vector<std::string>& msg) {
    if (id == 1) {
      int tid = atoi(msg[2].c_str());
      ticker& t = tickers_[tid];
      t.symbol = msg[3];
      t.price = start_price(t.symbol);
      send_fields({"1", "6", msg[2], "9", money(t.price - 0.20), "0", "0"});
      send_fields({"2", "6", msg[2], "8", "12000"});
    } else if (id == 2) {
      tickers_.erase(atoi(msg[2].c_str()));
    } else if (id == 6) {  // account updates: the account's values
      for (const char* key : {"NetLiquidation", "AvailableFunds"})
        send_fields({"6", "2", key, "99993.00", "USD", "U1234567"});
    } else if (id == 20) {
      history(msg);
    }
  }

  // One-minute bars of the requested span, inside the session (9:30 to
  // 16:00 New York, taken as UTC-5 here), dated in UTC epoch seconds.
  void history(const std::vector<std::string>& msg) {
    const std::string& req = msg[2];
    const std::string& symbol = msg[3];
    const std::string& end_text = msg[14];
    const std::string& duration = msg[16];
    struct tm tmv = {};
    int date = 0, hh = 0, mm = 0, ss = 0;
    sscanf(end_text.c_str(), "%d %d:%d:%d", &date, &hh, &mm, &ss);
    tmv.tm_year = date / 10000 - 1900;
    tmv.tm_mon = date / 100 % 100 - 1;
    tmv.tm_mday = date % 100;
    tmv.tm_hour = hh;
    tmv.tm_min = mm;
    tmv.tm_sec = ss;
    int64_t end = (int64_t)timegm(&tmv);
    int64_t span = duration.find('D') != std::string::npos ? atoi(duration.c_str()) * 86400LL
                                                           : atoll(duration.c_str());
    int64_t first = (end - span) / 60 * 60;
    double price = start_price(symbol) - 0.40;
    std::vector<std::string> out = {"17", "3", req, "start", "end", "0"};
    int count = 0;
    for (int64_t t = first; t + 60 <= end; t += 60) {
      int ny = (int)(((t - 5 * 3600) % 86400 + 86400) % 86400);
      if (ny < 9 * 3600 + 30 * 60 || ny >= 16 * 3600) continue;
      double o = price, c = std::round((price + std::sin(t / 60.0) * 0.04) * 100) / 100;
      double h = std::max(o, c) + 0.02, l = std::min(o, c) - 0.02;
      out.insert(out.end(), {std::to_string(t), money(o), money(h), money(l), money(c), "30",
                             money((o + c) / 2), "false", "12"});
      price = c;
      count++;
    }
    out[5] = std::to_string(count);
    log_line("HISTORY req=" + req + " " + symbol + " bars=" + std::to_string(count));
    send_fields(out);
  }

  int fd_;
  bool gone_ = false;
  int stage_ = 0;
  std::string partial_;
  std::vector<std::string> fields_;
  std::map<int, ticker> tickers_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s PORT_FILE LOG_FILE\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  g_log = fopen(argv[2], "w");
  if (!g_log) return 1;
  int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa = {};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (lfd < 0 || bind(lfd, (sockaddr*)&sa, sizeof sa) != 0 || listen(lfd, 4) != 0) return 1;
  socklen_t len = sizeof sa;
  getsockname(lfd, (sockaddr*)&sa, &len);
  FILE* pf = fopen(argv[1], "w");
  if (!pf) return 1;
  fprintf(pf, "%d\n", ntohs(sa.sin_port));
  fclose(pf);
  log_line("LISTEN port=" + std::to_string(ntohs(sa.sin_port)));
  for (;;) {
    int fd = accept(lfd, nullptr, nullptr);
    if (fd < 0) continue;
    log_line("ACCEPT");
    client c(fd);
    int64_t next_tick = now_ms() + 500;
    for (;;) {
      pollfd p = {fd, POLLIN, 0};
      int wait = (int)std::max<int64_t>(0, next_tick - now_ms());
      int r = poll(&p, 1, wait);
      if (r > 0 && (!c.read_some() || !c.take_messages())) break;
      if (now_ms() >= next_tick) {
        c.tick_round();
        next_tick = now_ms() + 500;
      }
      if (c.gone()) break;
    }
    close(fd);
    log_line("CLOSED");
  }
}
