// The journeys' broker: a stand-in for TWS on 127.0.0.1 that speaks its
// socket wire format (NUL-ended text fields) at server version 45 and plays
// the broker's side of data and trading.  It answers the handshake with the
// next order id and the managed account U1234567, which holds 40 INTC from
// before the session, and sends that account's values and portfolio at the
// connect and whenever account updates are asked for.  It streams ticks for
// every symbol the program subscribes and answers history requests with
// one-minute bars of the requested span inside the New York session.
//
// Prices move in a wave within ten cents of the symbol's start price.
// Orders: a market order, and a limit order at or through the last price,
// fills at once at the last price, the broker telling the new position
// before the execution (as TWS may); any other limit order rests until it
// is sent again under its id (a modification, filled when the new limit
// reaches the price) or cancelled.  An order of 7 shares is rejected (error
// 201).  Positions and the next order id outlive a connection.
//
// A market depth request is answered with five levels a side a cent apart
// around the symbol's start price (tws_peer_depth_book), and twenty tick
// rounds (ten seconds) later the best bid's size becomes 900; after its
// cancel no more depth goes out.
//
// Every message the program sends is logged, one line each ("MSG id
// version fields...", an empty field as "-"), and so is what the peer did
// with it (ORDER, FILLED, RESTING, MODIFIED, CANCELLED, REJECTED,
// PORTFOLIO, HISTORY, DEPTH, DEPTH-UPDATE, DEPTH-CANCEL).
//
//   kvtwspeer PORT_FILE LOG_FILE [CONTROL_FILE]
//
// The port (chosen by the system) is written to PORT_FILE once the peer
// listens.  CONTROL_FILE, when given and when it appears, holds "close" (an
// orderly close of the connection) or "reset" (the connection reset); the
// peer acts on it, removes it and takes the next client.  Three words close
// later: "close-after-cancel" right after the answer to the next cancel,
// "close-after-status" right after the next order status, and
// "close-mid-message" in the middle of a tick message (its first fields
// sent, the rest never).  The peer runs until it is killed; a client that
// goes away is followed by the next one.
#include "broker/tests/tws_peer_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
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

struct ticker {
  std::string symbol;
  double price;
  int step;
};

struct order {
  std::string symbol, action, type;
  int quantity;
  double limit, aux;
};

const char kAccount[] = "U1234567";

std::string money(double v) {
  char text[32];
  snprintf(text, sizeof text, "%.2f", v);
  return text;
}

double start_price(const std::string& symbol) {
  if (symbol == "INTC") return 24.50;
  if (symbol == "TEST") return 1000.00;
  return 50.00;
}

// What the broker keeps from one connection to the next.
struct broker_state {
  std::map<std::string, int> positions = {{"INTC", 40}};
  std::map<int, order> resting;  // by order id
  int next_order_id = 1000;
  int executions = 0;
};

class client {
 public:
  client(int fd, broker_state& state) : fd_(fd), state_(state) {}

  void send_fields(const std::vector<std::string>& fields) {
    if (close_due_) return;  // closed right after the message that armed it
    std::string all;
    for (const std::string& f : fields) all += f + std::string(1, '\0');
    if (send(fd_, all.data(), all.size(), MSG_NOSIGNAL) < 0) gone_ = true;
  }

  // Reads what arrived; false when the client went away.
  bool read_some() {
    char buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    tws_peer_split(buf, (size_t)n, partial_, fields_);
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
        client_id_ = fields_.front();
        log_line("CLIENT id=" + client_id_);
        fields_.erase(fields_.begin());
        send_fields({"9", "1", std::to_string(state_.next_order_id)});
        send_fields({"15", "1", kAccount});
        account();
        stage_ = 2;
        continue;
      }
      int size = tws_peer_request_size(fields_, 0);
      if (size < 0) {
        log_line("UNKNOWN id=" + fields_[0]);
        return false;
      }
      if (size == 0) return true;
      int id = atoi(fields_[0].c_str());
      std::vector<std::string> msg(fields_.begin(), fields_.begin() + size);
      fields_.erase(fields_.begin(), fields_.begin() + size);
      std::string line = "MSG";
      for (const std::string& f : msg) line += " " + (f.empty() ? std::string("-") : f);
      log_line(line);
      handle(id, msg);
    }
  }

  // Ticks of every subscribed symbol, one round each call; a resting order
  // the new price reaches fills.
  void tick_round() {
    for (auto& [id, t] : tickers_) {
      t.step++;
      // A wave of its own for each symbol, the same every run, never more
      // than ten cents from the start price: a limit placed further away
      // rests until it is moved.
      double wave = std::sin(t.step * 0.13) * 0.07 + std::sin(t.step * 0.7 + id) * 0.02;
      t.price = std::round((start_price(t.symbol) + wave) * 100) / 100;
      std::string tid = std::to_string(id);
      send_fields({"1", "6", tid, "1", money(t.price - 0.01), "0", "0"});
      send_fields({"1", "6", tid, "2", money(t.price + 0.01), "0", "0"});
      send_fields({"2", "6", tid, "0", "5"});
      send_fields({"2", "6", tid, "3", "7"});
      send_fields({"1", "6", tid, "4", money(t.price), "0", "0"});
      send_fields({"2", "6", tid, "5", std::to_string(100 + (t.step % 5) * 100)});
    }
    for (auto& [id, rounds] : depth_) {
      if (++rounds != 20) continue;
      send_fields({"12", "1", std::to_string(id), "0", "1", "1",
                   money(start_price(depth_symbols_[id]) - 0.01), "900"});
      log_line("DEPTH-UPDATE " + std::to_string(id) + " " + depth_symbols_[id]);
    }
    for (auto it = state_.resting.begin(); it != state_.resting.end();) {
      int oid = it->first;
      order o = it->second;
      if (!reached(o)) {
        ++it;
        continue;
      }
      it = state_.resting.erase(it);
      fill(oid, o);
    }
  }

  bool gone() const { return gone_; }

  // A close armed for after the next cancel or order status.
  void arm_close(const std::string& when) { close_after_ = when; }
  bool close_due() const { return close_due_; }

  // Half a tick message, the rest never sent.
  void send_torn_message() {
    std::string tid = tickers_.empty() ? "1" : std::to_string(tickers_.begin()->first);
    std::string part = std::string("1") + '\0' + "6" + '\0' + tid + '\0' + "4" + '\0' + "24.5";
    send(fd_, part.data(), part.size(), MSG_NOSIGNAL);
  }

 private:
  double price_of(const std::string& symbol) const {
    for (const auto& [id, t] : tickers_)
      if (t.symbol == symbol) return t.price;
    return start_price(symbol);
  }

  // The order would fill at the last price now.
  bool reached(const order& o) const {
    double p = price_of(o.symbol);
    bool buy = o.action == "BUY";
    if (o.type == "MKT" || o.type == "MKTCLS") return true;
    if (o.type == "LMT" || o.type == "LMTCLS") return buy ? o.limit >= p : o.limit <= p;
    if (o.type == "STP") return buy ? p >= o.aux : p <= o.aux;
    return false;
  }

  void portfolio(const std::string& symbol) {
    int shares = state_.positions[symbol];
    double p = price_of(symbol);
    send_fields({"7", "6", "8314", symbol, "STK", "", "0", "", "USD", symbol,
                 std::to_string(shares), money(p), money(shares * p), money(p), "0", "0",
                 kAccount});
    log_line("PORTFOLIO " + symbol + " " + std::to_string(shares));
  }

  // The account's values and positions (sent at the connect as well: the
  // program may ask for account updates only later).
  void account() {
    for (const char* key : {"NetLiquidation", "AvailableFunds"})
      send_fields({"6", "2", key, "99993.00", "USD", kAccount});
    for (const auto& [symbol, shares] : state_.positions) portfolio(symbol);
  }

  void status(int oid, const std::string& what, int filled, int remaining, double price) {
    send_fields({"3", "6", std::to_string(oid), what, std::to_string(filled),
                 std::to_string(remaining), money(price), "1", "0", money(price), client_id_, ""});
    if (close_after_ == "close-after-status") close_due_ = true;
  }

  void fill(int oid, const order& o) {
    double p = price_of(o.symbol);
    int& position = state_.positions[o.symbol];
    position += o.action == "BUY" ? o.quantity : -o.quantity;
    status(oid, "Filled", o.quantity, 0, p);
    // The broker's position first, then the execution that made it.
    portfolio(o.symbol);
    int n = ++state_.executions;
    char exec_id[32], when[32];
    snprintf(exec_id, sizeof exec_id, "0001f4e8.%04d.01", n);
    snprintf(when, sizeof when, "20261130  10:%02d:00", n % 60);
    send_fields({"11", "7", "-1", std::to_string(oid), "8314", o.symbol, "STK", "", "0", "",
                 "SMART", "USD", o.symbol, exec_id, when, kAccount, "ISLAND",
                 o.action == "BUY" ? "BOT" : "SLD", std::to_string(o.quantity), money(p), "1",
                 client_id_, "0", std::to_string(o.quantity), money(p)});
    log_line("FILLED " + std::to_string(oid) + " " + o.action + " " + std::to_string(o.quantity) +
             " " + o.symbol + " position " + std::to_string(position));
  }

  void place(const std::vector<std::string>& msg) {
    int oid = atoi(msg[2].c_str());
    order o = {msg[3], msg[13], msg[15], atoi(msg[14].c_str()), atof(msg[16].c_str()),
               atof(msg[17].c_str())};
    if (oid >= state_.next_order_id) state_.next_order_id = oid + 1;
    bool known = state_.resting.count(oid) != 0;
    log_line(std::string(known ? "MODIFIED " : "ORDER ") + msg[2] + " " + o.action + " " + msg[14] +
             " " + o.symbol + " " + o.type + " " + msg[18] + " " + msg[16]);
    if (o.quantity == 7) {
      state_.resting.erase(oid);
      send_fields(
          {"4", "2", msg[2], "201", "Order rejected - reason:The stand-in refuses 7 shares"});
      log_line("REJECTED " + msg[2]);
      return;
    }
    if (!known) status(oid, "Submitted", 0, o.quantity, 0);
    if (reached(o)) {
      state_.resting.erase(oid);
      fill(oid, o);
      return;
    }
    state_.resting[oid] = o;
    if (known) status(oid, "Submitted", 0, o.quantity, 0);
    log_line("RESTING " + msg[2]);
  }

  void cancel(const std::vector<std::string>& msg) {
    int oid = atoi(msg[2].c_str());
    state_.resting.erase(oid);
    status(oid, "Cancelled", 0, 0, 0);
    log_line("CANCELLED " + msg[2]);
    if (close_after_ == "close-after-cancel") close_due_ = true;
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
    } else if (id == 3) {
      place(msg);
    } else if (id == 4) {
      cancel(msg);
    } else if (id == 5) {  // open orders: the state of each resting one
      for (const auto& [oid, o] : state_.resting) status(oid, "Submitted", 0, o.quantity, 0);
    } else if (id == 6) {  // account updates: the account's values
      account();
    } else if (id == 10) {
      int tid = atoi(msg[2].c_str());
      depth_[tid] = 0;
      depth_symbols_[tid] = msg[3];
      for (const auto& m : tws_peer_depth_book(msg[2], start_price(msg[3]))) send_fields(m);
      log_line("DEPTH " + msg[2] + " " + msg[3] + " levels=5");
    } else if (id == 11) {
      depth_.erase(atoi(msg[2].c_str()));
      log_line("DEPTH-CANCEL " + msg[2]);
    } else if (id == 20) {
      history(msg);
    }
  }

  // One-minute bars of the requested span, inside the session (9:30 to
  // 16:00 New York, taken as UTC-5 here), dated in UTC epoch seconds.
  // Saturdays and Sundays are answered too, as a careless source would,
  // and counted in the log line: the program keeps none of them.
  void history(const std::vector<std::string>& msg) {
    const std::string& req = msg[2];
    const std::string& symbol = msg[3];
    int64_t first, end;
    tws_peer_history_span(msg[14], msg[16], &first, &end);
    double price = start_price(symbol) - 0.40;
    std::vector<std::string> out = {"17", "3", req, "start", "end", "0"};
    int count = 0, weekend = 0;
    for (int64_t t = first; t + 60 <= end; t += 60) {
      if (!tws_peer_in_session(t)) continue;
      int weekday = (int)(((t - 5 * 3600) / 86400 + 4) % 7);  // 0 Sunday
      if (weekday == 0 || weekday == 6) weekend++;
      double o = price, c = std::round((price + std::sin(t / 60.0) * 0.04) * 100) / 100;
      double h = std::max(o, c) + 0.02, l = std::min(o, c) - 0.02;
      out.insert(out.end(), {std::to_string(t), money(o), money(h), money(l), money(c), "30",
                             money((o + c) / 2), "false", "12"});
      price = c;
      count++;
    }
    out[5] = std::to_string(count);
    log_line("HISTORY req=" + req + " " + symbol + " bars=" + std::to_string(count) +
             " weekend=" + std::to_string(weekend));
    send_fields(out);
  }

  int fd_;
  broker_state& state_;
  bool gone_ = false;
  std::string close_after_;
  bool close_due_ = false;
  int stage_ = 0;
  std::string client_id_ = "0";
  std::string partial_;
  std::vector<std::string> fields_;
  std::map<int, ticker> tickers_;
  std::map<int, int> depth_;  // depth asked for by ticker id: tick rounds since
  std::map<int, std::string> depth_symbols_;
};

}  // namespace

// The control file's word, the file removed; empty when there is none.  A
// file still empty is being written: it is left for the next look.
std::string control_word(const char* path) {
  if (!path) return "";
  FILE* f = fopen(path, "r");
  if (!f) return "";
  char word[32] = "";
  if (fscanf(f, "%31s", word) != 1) word[0] = 0;
  fclose(f);
  if (word[0]) unlink(path);
  return word;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: %s PORT_FILE LOG_FILE [CONTROL_FILE]\n", argv[0]);
    return 2;
  }
  const char* control = argc == 4 ? argv[3] : nullptr;
  signal(SIGPIPE, SIG_IGN);
  g_log = fopen(argv[2], "w");
  if (!g_log) return 1;
  int port = 0;
  int lfd = tws_peer_listen(&port);
  if (lfd < 0) return 1;
  // Written whole under another name first: a reader never sees half a port.
  std::string tmp = std::string(argv[1]) + ".tmp";
  FILE* pf = fopen(tmp.c_str(), "w");
  if (!pf) return 1;
  fprintf(pf, "%d\n", port);
  fclose(pf);
  if (rename(tmp.c_str(), argv[1]) != 0) return 1;
  log_line("LISTEN port=" + std::to_string(port));
  broker_state state;
  for (;;) {
    int fd = accept(lfd, nullptr, nullptr);
    if (fd < 0) continue;
    log_line("ACCEPT");
    client c(fd, state);
    int64_t next_tick = now_ms() + 500;
    for (;;) {
      pollfd p = {fd, POLLIN, 0};
      int wait = (int)std::max<int64_t>(0, std::min<int64_t>(next_tick - now_ms(), 100));
      int r = poll(&p, 1, wait);
      if (r > 0 && (!c.read_some() || !c.take_messages())) break;
      std::string word = control_word(control);
      if (word == "close-after-cancel" || word == "close-after-status") {
        log_line("PEER armed " + word);
        c.arm_close(word);
        word.clear();
      } else if (word == "close-mid-message") {
        c.send_torn_message();
      }
      if (c.close_due()) word = "close";
      if (word == "reset") {
        // Closed with a zero linger: the client sees the connection reset.
        linger l = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      }
      if (!word.empty()) {
        log_line("PEER " + word);
        break;
      }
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
