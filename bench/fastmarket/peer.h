// A stand-in for TWS that streams a busy market: it speaks the socket wire
// format at server version 45 (NUL-ended text fields) on 127.0.0.1, port
// chosen by the system, answers the handshake, account and history
// requests as the journeys' peer does, and while the benchmark says so
// sends tick-price and tick-size messages for every subscribed symbol at a
// set total rate.
//
// It runs in a process of its own (forked before the program's side
// starts, so that its work is not counted in the program's CPU) and talks
// to the benchmark through a board in shared memory:
//   - the benchmark sets `rate` and `streaming`; the peer paces its
//     messages against the clock and counts them in `sent`;
//   - for the symbols the benchmark charts (K001..K0nn, nn = `sampled`)
//     the peer now and then sends a trade at a price the chart does not
//     show yet and notes the instant in a sample slot; the benchmark's
//     paint watcher closes the slot when a paint of that chart shows the
//     price.  While a slot is open the symbol's trades repeat its price, so
//     that a later trade cannot hide it.
//
// The stream: each event is a trade (last price, last size, and every
// fourth trade the day's volume) or a quote (bid or ask price and size, or
// a size alone), drawn for a symbol chosen with a skewed weight (the busy
// names take most ticks, as in a real open).  Prices walk a cent at a
// time around a drifting middle, the spread one to three cents.
#pragma once

#include "broker/tests/tws_peer_session.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace fastpeer {

constexpr int kMaxSamples = 64;
constexpr int kMaxTickers = 600;
constexpr int64_t kSampleTimeoutNs = 5'000'000'000;  // a sample not shown by then is a miss
constexpr int64_t kSampleGapNs = 250'000'000;        // per symbol, between samples

enum { SLOT_IDLE = 0, SLOT_OPEN = 1 };

struct sample_slot {
  std::atomic<int> state;
  float price;      // the trade's price, as the program stores it
  int64_t sent_ns;  // CLOCK_MONOTONIC when it went out
  int64_t closed_ns;
};

// The shared board (one page of memory or so, made before the fork).
struct board {
  std::atomic<int> port;       // the listening port, 0 until it listens
  std::atomic<int> streaming;  // 1: stream at `rate`
  std::atomic<int> quit;
  std::atomic<int> rate;     // messages a second, all symbols
  std::atomic<int> sampled;  // symbols K001.. that carry samples
  std::atomic<int> subscribed;
  std::atomic<int> connected;
  std::atomic<uint64_t> sent;     // tick messages sent while streaming
  std::atomic<uint64_t> misses;   // samples not shown in time
  std::atomic<uint64_t> backlog;  // bytes waiting for the program to read
  sample_slot samples[kMaxSamples];
  // What the peer last sent of each ticker id, for the check that the
  // program's records end on the same values.
  char symbol[kMaxTickers + 1][16];
  float last[kMaxTickers + 1], bid[kMaxTickers + 1], ask[kMaxTickers + 1];
};

inline int64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1'000'000'000 + ts.tv_nsec;
}

class streamer {
 public:
  streamer(board* b, int fd) : b_(b), fd_(fd), rng_(7) {}

  // Runs until the client goes or the board says quit.
  void run() {
    int64_t last_pace = now_ns();
    double owed = 0;
    while (!b_->quit.load() && !gone_) {
      pollfd p = {fd_, POLLIN, 0};
      if (!out_.empty()) p.events |= POLLOUT;
      int r = poll(&p, 1, 1);
      if (r > 0 && (p.revents & POLLIN) && (!read_some() || !take_messages())) break;
      if (r > 0 && (p.revents & (POLLERR | POLLHUP))) break;
      int64_t now = now_ns();
      expire_samples(now);
      if (b_->streaming.load() && !tickers_.empty()) {
        // Messages owed since the last pass at the set rate; a program
        // that does not read leaves them in the output (the backlog).
        owed += (double)b_->rate.load() * (double)(now - last_pace) / 1e9;
        // Never more than a tenth of a second's worth at once.
        owed = std::min(owed, (double)b_->rate.load() / 10 + 8);
        uint64_t n = 0;
        while (owed >= 1 && out_.size() < (8u << 20)) {
          int k = event(now);
          owed -= k;
          n += (uint64_t)k;
        }
        b_->sent.fetch_add(n);
      } else {
        owed = 0;
      }
      last_pace = now;
      flush();
      b_->backlog.store(out_.size());
    }
  }

 private:
  struct ticker {
    int id;
    int sample = -1;  // its sample slot, -1 when it carries none
    int start;        // cents, the day's first middle
    int mid;          // cents
    int spread;       // cents, each side
    int last;         // cents
    int open_last;    // the open sample's price (cents) while its slot is open
    int64_t volume;   // shares today
    int64_t next_sample_ns = 0;
  };

  static std::string money(int cents) {
    char text[32];
    snprintf(text, sizeof text, "%d.%02d", cents / 100, cents % 100);
    return text;
  }

  void put(std::initializer_list<std::string> fields) {
    for (const std::string& f : fields) {
      out_ += f;
      out_ += '\0';
    }
  }

  void flush() {
    while (!out_.empty()) {
      ssize_t n = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) gone_ = true;
        return;
      }
      out_.erase(0, (size_t)n);
    }
  }

  bool read_some() {
    char buf[8192];
    ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return false;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    tws_peer_split(buf, (size_t)n, partial_, fields_);
    return true;
  }

  bool take_messages() {
    size_t at = 0;
    bool ok = true;
    for (;;) {
      size_t left = fields_.size() - at;
      if (stage_ == 0) {  // the client's version
        if (!left) break;
        at++;
        put({"45", "20261130 10:00:00 EST"});
        stage_ = 1;
        continue;
      }
      if (stage_ == 1) {  // its client id
        if (!left) break;
        at++;
        put({"9", "1", "1"});
        put({"15", "1", "U1234567"});
        stage_ = 2;
        b_->connected.store(1);
        continue;
      }
      int size = tws_peer_request_size(fields_, at);
      if (size < 0) {
        ok = false;
        break;
      }
      if (size == 0) break;
      handle(atoi(fields_[at].c_str()), fields_.data() + at);
      at += (size_t)size;
    }
    fields_.erase(fields_.begin(), fields_.begin() + (long)at);
    flush();
    return ok;
  }

  void handle(int id, const std::string* msg) {
    if (id == 1) {
      int tid = atoi(msg[2].c_str());
      if (tid <= 0 || tid > kMaxTickers) return;
      const std::string& symbol = msg[3];
      ticker t;
      t.id = tid;
      t.mid = t.start = 2000 + (int)(rng_() % 18000);
      t.spread = 1;
      t.last = t.mid;
      t.volume = 100000 + (int64_t)(rng_() % 900000);
      int number = 0;
      if (sscanf(symbol.c_str(), "K%d", &number) == 1 && number >= 1 &&
          number <= std::min(b_->sampled.load(), kMaxSamples))
        t.sample = number - 1;
      snprintf(b_->symbol[tid], sizeof b_->symbol[tid], "%s", symbol.c_str());
      b_->last[tid] = b_->bid[tid] = b_->ask[tid] = 0;
      bool fresh = !index_.count(tid);
      if (fresh) {
        index_[tid] = tickers_.size();
        tickers_.push_back(t);
        weights_.push_back(1.0 / std::pow((double)tickers_.size(), 0.8));
        dist_ = std::discrete_distribution<size_t>(weights_.begin(), weights_.end());
        b_->subscribed.store((int)tickers_.size());
      }
      put({"1", "6", msg[2], "9", money(t.mid), "0", "0"});
      put({"2", "6", msg[2], "8", std::to_string(t.volume / 100)});
    } else if (id == 2) {
      // Cancelled: its ticks stop (the entry stays, weightless).
      auto it = index_.find(atoi(msg[2].c_str()));
      if (it != index_.end()) {
        weights_[it->second] = 0;
        bool any = std::any_of(weights_.begin(), weights_.end(), [](double w) { return w > 0; });
        if (any) dist_ = std::discrete_distribution<size_t>(weights_.begin(), weights_.end());
      }
    } else if (id == 6) {
      for (const char* key : {"NetLiquidation", "AvailableFunds"})
        put({"6", "2", key, "99993.00", "USD", "U1234567"});
    } else if (id == 20) {
      history(msg);
    }
  }

  // One-minute bars of the requested span inside the New York session, as
  // the journeys' peer gives them, around the symbol's price.
  void history(const std::string* msg) {
    const std::string& req = msg[2];
    int tid = (atoi(req.c_str()) - 1) % 300 + 1;
    int cents = 5000;
    for (const ticker& t : tickers_)
      if (t.id == tid) cents = t.mid;
    int64_t first, end;
    tws_peer_history_span(msg[14], msg[16], &first, &end);
    std::vector<std::string> bars;
    int count = 0;
    for (int64_t t = first; t + 60 <= end; t += 60) {
      if (!tws_peer_in_session(t)) continue;
      int o = cents, c = cents + (int)std::lround(std::sin(t / 600.0) * 4);
      bars.insert(bars.end(),
                  {std::to_string(t), money(o), money(std::max(o, c) + 2),
                   money(std::min(o, c) - 2), money(c), "30", money((o + c) / 2), "false", "12"});
      cents = c;
      count++;
    }
    put({"17", "3", req, "start", "end", std::to_string(count)});
    for (const std::string& f : bars) {
      out_ += f;
      out_ += '\0';
    }
  }

  void expire_samples(int64_t now) {
    int n = std::min(b_->sampled.load(), kMaxSamples);
    for (int i = 0; i < n; i++) {
      sample_slot& s = b_->samples[i];
      int open = SLOT_OPEN;
      if (s.state.load(std::memory_order_acquire) == SLOT_OPEN &&
          now - s.sent_ns > kSampleTimeoutNs && s.state.compare_exchange_strong(open, SLOT_IDLE))
        b_->misses.fetch_add(1);
    }
  }

  // One event of a symbol; the number of messages it sent.
  int event(int64_t now) {
    ticker& t = tickers_[dist_(rng_)];
    std::string tid = std::to_string(t.id);
    uint32_t roll = (uint32_t)(rng_() % 100);
    if (roll < 35) {  // a trade
      int price = rng_() % 2 ? t.mid - t.spread : t.mid + t.spread;
      if (t.sample >= 0) {
        sample_slot& s = b_->samples[t.sample];
        if (s.state.load(std::memory_order_acquire) == SLOT_OPEN) {
          price = t.open_last;  // its sample still on the way: repeat it
        } else if (now >= t.next_sample_ns) {
          if (price == t.last) price += 1;
          t.open_last = price;
          t.next_sample_ns = now + kSampleGapNs;
          s.price = (float)(price / 100.0);
          s.sent_ns = now_ns();
          s.state.store(SLOT_OPEN, std::memory_order_release);
        }
      }
      t.last = price;
      int size = 100 * (1 + (int)(rng_() % 5));
      t.volume += size;
      b_->last[t.id] = (float)(price / 100.0);
      put({"1", "6", tid, "4", money(price), "0", "0"});
      put({"2", "6", tid, "5", std::to_string(size)});
      if (++trades_ % 4) return 2;
      put({"2", "6", tid, "8", std::to_string(t.volume / 100)});
      return 3;
    }
    if (roll < 70) {  // the middle moves: a new bid or ask with its size
      int step = (int)(rng_() % 3) - 1;
      // Now and then pulled back towards where it started the day, so
      // that prices stay in range over a long run.
      if (rng_() % 8 == 0) step = t.mid > t.start ? -1 : 1;
      t.mid = std::max(100, t.mid + step);
      t.spread = 1 + (int)(rng_() % 3);
      bool bid = rng_() % 2;
      int price = bid ? t.mid - t.spread : t.mid + t.spread;
      (bid ? b_->bid : b_->ask)[t.id] = (float)(price / 100.0);
      put({"1", "6", tid, bid ? "1" : "2", money(price), "0", "0"});
      put({"2", "6", tid, bid ? "0" : "3", std::to_string(1 + rng_() % 50)});
      return 2;
    }
    put({"2", "6", tid, roll < 85 ? "0" : "3", std::to_string(1 + rng_() % 50)});
    return 1;
  }

  board* b_;
  int fd_;
  bool gone_ = false;
  int stage_ = 0;
  uint64_t trades_ = 0;
  std::string partial_, out_;
  std::vector<std::string> fields_;
  std::vector<ticker> tickers_;
  std::map<int, size_t> index_;
  std::vector<double> weights_;
  std::discrete_distribution<size_t> dist_;
  std::mt19937_64 rng_;
};

// The peer process: listens, serves one client at a time until quit.
inline int serve(board* b) {
  signal(SIGPIPE, SIG_IGN);
  int port = 0;
  int lfd = tws_peer_listen(&port);
  if (lfd < 0) return 1;
  b->port.store(port);
  while (!b->quit.load()) {
    pollfd p = {lfd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    int fd = accept(lfd, nullptr, nullptr);
    if (fd < 0) continue;
    {
      streamer s(b, fd);
      s.run();
    }
    close(fd);
    b->connected.store(0);
  }
  close(lfd);
  return 0;
}

}  // namespace fastpeer
