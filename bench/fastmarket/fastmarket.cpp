// A busy market through the whole program: the streaming TWS stand-in
// (peer.h, in a process of its own) on one side, on the other the real
// application object on a fresh data root with the windows a trader keeps
// open in a fast market: 20 one-minute charts of three studies each, five
// Quotes windows of 100 symbols, two time-and-sales windows and a
// price/volume window.  Quote collection is switched on as the Data menu
// does it, and the peer streams at rates that step up until a figure
// breaks (or the rates given run out).
//
// Each step measures, from the same run:
//   ticks     sent by the peer, read by the program, lost (not read, or
//             dropped at the quote ring: its "Data Input Overflow" and
//             "messages from TWS lost" lines), and whether every symbol's
//             record ends on the values the peer last sent;
//   UI        the event latency of the window thread: a probe thread
//             posts an event every 10 ms, the latency is how long it waited
//             to be delivered (p50, p99, max);
//   screen    tick to screen: sampled trades of the charted symbols, from
//             the peer's send to the first paint of that chart that shows
//             the price (p50, p99; a sample not shown in 5 s counts 5 s);
//   CPU       the program's process time over the step's wall time, in
//             cores, and per 1,000 ticks/s;
//   memory    resident size at the step's start and end.
// A step breaks when a tick is lost, the UI p99 passes 50 ms, the screen
// p99 passes 250 ms, or the program reads less than 97% of the set rate.
//
//   bench_fastmarket [--rates 1000,2000,...] [--seconds S] [--symbols N]
//                    [--out DIR] [--all] [--memory-every S]
//
// The table goes to stdout and to DIR/fastmarket.md, the plot of latency
// against rate to DIR/fastmarket.png and a picture of the windows as the
// run leaves them to DIR/fastmarket-screen.png (DIR: the current folder).  --all
// runs every rate given even after a break.
#include "platform/clock.h"
#include "platform/locks.h"
#include "platform/services.h"
#include "platform/window.h"
#include "settings/datadirs.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/dates.h"
#include "data/quotecfg.h"
#include "data/statmsg.h"
#include "quotes/mqt.h"
#include "quotes/spigot.h"
#include "broker/twsconn.h"
#include "qtplatform/app.h"
#include "qtplatform/docview.h"
#include "qtplatform/frames.h"
#include "qtplatform/test_harness.h"
#include "res/commands.h"
#include "res/resource.h"
#include "winbase/windowdoc.h"
#include "winbase/windowkinds.h"
#include "chartwin/chartdoc.h"
#include "chartwin/chartview.h"
#include "windows/pvdview.h"
#include "windows/timesalesview.h"
#include "shell/app.h"
#include "shell/mainfrm.h"
#include "bench/fastmarket/peer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kCharts = 20;
constexpr int kQuotesWindows = 5;
constexpr double kUiP99LimitMs = 50;
constexpr double kScreenP99LimitMs = 250;

struct options {
  std::vector<int> rates = {1000,  2000,  5000,  10000, 15000, 20000, 25000,
                            30000, 40000, 50000, 60000, 80000, 100000};
  int seconds = 20;
  int symbols = 500;
  int memory_every = 0;  // seconds between memory lines; 0: none
  bool all = false;
  std::string out = ".";
};

struct step_result {
  int rate = 0;
  double seconds = 0;
  std::string load;
  uint64_t sent = 0, taken = 0, read = 0, lost = 0;
  double drain = 0;  // seconds the program read on after the step
  int overflow_lines = 0;
  int mismatched = 0;  // symbols whose record ended on other values than sent
  double ui_p50 = 0, ui_p99 = 0, ui_max = 0;
  double screen_p50 = 0, screen_p99 = 0;
  size_t samples = 0;
  uint64_t misses = 0;
  double cores = 0;
  double rss_start = 0, rss_end = 0;
  std::string broke;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = (size_t)std::ceil(p / 100.0 * (double)v.size());
  return v[std::min(v.size() - 1, i ? i - 1 : 0)];
}

double rss_mb() {
  long pages = 0, resident = 0;
  if (FILE* f = fopen("/proc/self/statm", "r")) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return (double)resident * (double)sysconf(_SC_PAGESIZE) / (1024.0 * 1024.0);
}

double cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return (double)u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + (double)u.ru_stime.tv_sec +
         u.ru_stime.tv_usec / 1e6;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// ---------------------------------------------------------------------------
// The window thread's event latency: a thread posts a stamped event every
// 10 ms; the receiver notes how long it waited.

class probe : public QObject {
 public:
  static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 72);
  struct stamped : QEvent {
    explicit stamped(int64_t t) : QEvent(kType), sent(t) {}
    int64_t sent;
  };

  probe() {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        QCoreApplication::postEvent(this, new stamped(fastpeer::now_ns()));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~probe() override {
    stop_.store(true);
    thread_.join();
  }
  std::vector<double> take() {
    std::vector<double> out;
    out.swap(waits_);
    return out;
  }

 protected:
  bool event(QEvent* e) override {
    if (e->type() != kType) return QObject::event(e);
    waits_.push_back((double)(fastpeer::now_ns() - static_cast<stamped*>(e)->sent) / 1e6);
    return true;
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<double> waits_;
};

// ---------------------------------------------------------------------------
// Tick to screen: a paint of a chart whose newest bar closes at its open
// sample's price closes the sample.

class paint_watch : public QObject {
 public:
  explicit paint_watch(fastpeer::board* b) : b_(b) {}
  void watch(QWidget* view, CKvChartDoc* doc, int slot) {
    charts_.push_back({view, doc, slot});
    view->installEventFilter(this);
  }
  std::vector<double> take() {
    std::vector<double> out;
    out.swap(latencies_);
    return out;
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint) return false;
    for (const chart& c : charts_) {
      if (c.view != o) continue;
      fastpeer::sample_slot& s = b_->samples[c.slot];
      if (s.state.load(std::memory_order_acquire) != fastpeer::SLOT_OPEN) break;
      float close = 0;
      {
        kv_lock guard(g_chart_lock);
        chart_rec* r = c.doc->m_chart;
        if (r && r->header.bar_count > 0) close = r->bars[r->header.bar_count - 1].close;
      }
      int open = fastpeer::SLOT_OPEN;
      if (std::fabs(close - s.price) < 0.0005f &&
          s.state.compare_exchange_strong(open, fastpeer::SLOT_IDLE))
        latencies_.push_back((double)(fastpeer::now_ns() - s.sent_ns) / 1e6);
      break;
    }
    return false;
  }

 private:
  struct chart {
    QObject* view;
    CKvChartDoc* doc;
    int slot;
  };
  fastpeer::board* b_;
  std::vector<chart> charts_;
  std::vector<double> latencies_;
};

// ---------------------------------------------------------------------------

// Runs the event loop for ms milliseconds (every 100 ms: tick).
void run_loop(int ms, const std::function<void()>& tick = {}) {
  QEventLoop loop;
  QTimer end;
  end.setSingleShot(true);
  QObject::connect(&end, &QTimer::timeout, &loop, &QEventLoop::quit);
  QTimer every;
  if (tick) QObject::connect(&every, &QTimer::timeout, tick);
  end.start(ms);
  every.start(100);
  loop.exec();
}

bool run_until(int ms, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    run_loop(50);
  }
  return true;
}

int message_box_answer(void*, const char* text, const char* caption, unsigned) {
  fprintf(stderr, "message box: %s: %s\n", caption ? caption : "", text ? text : "");
  return 1;  // OK
}
int no_sound(void*, const char*) {
  return 1;
}

void write_text(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string symbol_name(int i) {
  char s[16];
  snprintf(s, sizeof s, "K%03d", i + 1);
  return s;
}

// The ticks the status ring says were dropped at the quote ring: the
// number of each "N messages from TWS lost" line, and one for a "Data Input
// Overflow" line (the first drop of a burst, counted again in the next
// line's number, so this errs on the high side).
int overflow_lines() {
  kv_lock_guard<kv_mutex> hold(g_statmsg_mutex);
  int n = 0;
  for (size_t at = 0; at < (size_t)STATMSG_RING_WRAP; at++) {
    const char* p = g_statmsg_ring + at;
    if (!strncmp(p, "Data Input Overflow", 19)) n++;
    if (!strncmp(p, "messages from TWS lost", 22)) {
      const char* d = p;
      while (d > g_statmsg_ring && (d[-1] == ' ' || isdigit((unsigned char)d[-1]))) d--;
      n += std::max(1, atoi(d));
    }
  }
  return n;
}

// The windows of the run.  False when one did not come up.
bool open_windows(CKvChartApp& app, paint_watch& watch, int symbols) {
  auto fail = [](const char* what) {
    fprintf(stderr, "%s did not open\n", what);
    return false;
  };
  // Five symbol lists of 100 (or of the symbols there are), each shown in a
  // Quotes window as its Symbol List menu does.
  int per = std::max(1, symbols / kQuotesWindows);
  for (int w = 0; w < kQuotesWindows; w++) {
    std::string text;
    for (int i = w * per; i < std::min(symbols, (w + 1) * per); i++) text += symbol_name(i) + "\n";
    std::string path = std::string(g_data_root) + "/SLF/Fast" + std::to_string(w + 1) + ".slf";
    write_text(path, text);
    if (app.OpenSymbolListFile(path.c_str(), nullptr) <= 0) return fail("a symbol list");
    app.MainFrame()->RouteCommand(ID_SLF_QUOTES);
    run_loop(20);
  }
  if ((int)kv_window_docs(KIND_QUOTES).size() != kQuotesWindows) return fail("a Quotes window");
  // Twenty one-minute charts, three studies each (a moving average on the
  // prices, the RSI and Accumulation/Distribution in panes of their own),
  // each added through the Studies sheet as the Studies menu adds it.
  for (int i = 0; i < kCharts; i++) {
    auto* doc = dynamic_cast<CKvChartDoc*>(app.NewChart());
    CKvChartView* view = doc ? doc->ChartView() : nullptr;
    if (!view) return fail("a chart");
    if (KvChildFrame* f = view->GetParentFrame()) {
      f->showNormal();
      f->resize(480, 320);
    }
    run_loop(10);
    // "1" picks one-minute bars, then the symbol is typed.
    auto type = [view](const std::string& keys) {
      for (char c : keys) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(c)));
        QCoreApplication::sendEvent(view, &press);
      }
    };
    type("1");
    run_loop(30);
    type(symbol_name(i));
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(view, &ret);
    run_loop(10);
    for (unsigned id : {ID_STUDY_MOVING_AVERAGE, ID_STUDY_RSI, ID_STUDY_ACCUM_DISTRIB}) {
      kv_when_modal([](QWidget* w) { kv_click(w, IDOK); });
      doc->OnCmdMsg(id);
    }
    watch.watch(view, doc, i);
  }
  return true;
}

// Two time-and-sales windows and a price/volume window: they open once the
// source is connected (time and sales is offered by the connected source).
bool open_tape_windows(CKvChartApp& app) {
  auto fail = [](const char* what) {
    fprintf(stderr, "%s did not open\n", what);
    return false;
  };
  // Two time-and-sales windows and a price/volume window of the busiest
  // names.
  for (int i = 0; i < 2; i++) {
    app.MainFrame()->RouteCommand(ID_TIME_SALES);
    std::vector<CKvWindowDoc*> docs = kv_window_docs(KIND_TIME_SALES);
    auto* v = docs.empty() ? nullptr : dynamic_cast<CKvTimeSalesView*>(docs.back()->GetFirstView());
    if (!v || !v->SetSymbol(QString::fromStdString(symbol_name(i))))
      return fail("a time-and-sales window");
  }
  app.MainFrame()->RouteCommand(ID_PVD);
  std::vector<CKvWindowDoc*> pvd = kv_window_docs(KIND_PRICE_VOL_DIST);
  auto* v = pvd.empty() ? nullptr : dynamic_cast<CKvPriceVolDistView*>(pvd.back()->GetFirstView());
  if (!v || !v->SetSymbol(QString::fromStdString(symbol_name(0))))
    return fail("the price/volume window");
  return true;
}

// Symbols whose record holds other values than the peer last sent.
int mismatched_records(fastpeer::board* b) {
  int bad = 0;
  kv_lock guard(g_chart_lock);
  for (int id = 1; id <= fastpeer::kMaxTickers; id++) {
    if (!b->symbol[id][0]) continue;
    mqt* r = find_mqt(b->symbol[id]);
    if (!r) {
      bad++;
      continue;
    }
    auto differs = [](float sent, float held) {
      return sent > 0 && std::fabs(sent - held) > 0.0005f;
    };
    if (differs(b->last[id], r->last) || differs(b->bid[id], r->bid) || differs(b->ask[id], r->ask))
      bad++;
  }
  return bad;
}

step_result run_step(fastpeer::board* b, probe& ui, paint_watch& watch, int rate, int seconds,
                     int memory_every) {
  step_result s;
  s.rate = rate;
  s.load = load_average();
  // Settle what the last step left, then count from here.
  run_loop(500);
  ui.take();
  watch.take();
  uint64_t misses0 = b->misses.load(), sent0 = b->sent.load();
  uint32_t read0 = g_tws_msg_count;
  int overflow0 = overflow_lines();
  s.rss_start = rss_mb();
  double cpu0 = cpu_seconds();
  auto t0 = std::chrono::steady_clock::now();
  b->rate.store(rate);
  b->streaming.store(1);
  int64_t next_memory = memory_every;
  run_loop(seconds * 1000, [&] {
    if (!memory_every) return;
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (t >= (double)next_memory) {
      printf("  %4.0f s  %7.1f MB resident  %d messages posted to windows  load %s\n", t, rss_mb(),
             kv_posted_count(0), load_average().c_str());
      fflush(stdout);
      next_memory += memory_every;
    }
  });
  b->streaming.store(0);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  s.cores = (cpu_seconds() - cpu0) / wall;
  s.seconds = wall;
  std::vector<double> waits = ui.take();
  // What was sent, read to the end (the peer's backlog and the quote ring
  // drained), then compared.
  s.sent = b->sent.load() - sent0;
  s.taken = (uint32_t)(g_tws_msg_count - read0);
  // The rest: until nothing more comes for a second (the peer's backlog and
  // the socket's buffers read, the quote ring drained).
  auto drain0 = std::chrono::steady_clock::now();
  uint32_t seen = g_tws_msg_count;
  auto quiet_since = drain0;
  run_until(120000, [&] {
    auto now = std::chrono::steady_clock::now();
    if (g_tws_msg_count != seen || b->backlog.load() || quote_ring_snapshot().unread) {
      seen = g_tws_msg_count;
      quiet_since = now;
    }
    return now - quiet_since > std::chrono::seconds(1);
  });
  s.drain = std::chrono::duration<double>(quiet_since - drain0).count();
  s.read = (uint32_t)(g_tws_msg_count - read0);
  s.lost = s.read >= s.sent ? 0 : s.sent - s.read;
  s.overflow_lines = overflow_lines() - overflow0;
  s.mismatched = mismatched_records(b);
  s.ui_p50 = percentile(waits, 50);
  s.ui_p99 = percentile(waits, 99);
  s.ui_max = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
  std::vector<double> shown = watch.take();
  s.misses = b->misses.load() - misses0;
  s.samples = shown.size();
  for (uint64_t i = 0; i < s.misses; i++) shown.push_back((double)fastpeer::kSampleTimeoutNs / 1e6);
  s.screen_p50 = percentile(shown, 50);
  s.screen_p99 = percentile(shown, 99);
  s.rss_end = rss_mb();
  // The program must take what is sent: less than 97% of the set rate read
  // in the step's time is a program that falls behind.
  if (s.lost || s.overflow_lines)
    s.broke = "ticks lost";
  else if ((double)s.taken / wall < 0.97 * rate)
    s.broke = "behind";
  else if (s.ui_p99 > kUiP99LimitMs)
    s.broke = "UI p99";
  else if (s.screen_p99 > kScreenP99LimitMs)
    s.broke = "screen p99";
  return s;
}

std::string table(const std::vector<step_result>& steps, int symbols, int subscribed) {
  std::ostringstream o;
  char line[512];
  o << "Symbols in the windows: " << symbols
    << "; streamed (subscribed by the program): " << subscribed << "\n\n";
  o << "| ticks/s set | read/s | behind at end s | sent | lost | records off | UI p50 ms | UI p99 "
       "ms | UI max ms "
       "| screen p50 ms "
       "| screen p99 ms | samples (missed) | CPU cores | cores per 1,000/s | RSS MB start->end "
       "| load (1/5/15) | figure broken |\n";
  o << "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---|---|\n";
  for (const step_result& s : steps) {
    snprintf(line, sizeof line,
             "| %d | %.0f | %.1f | %llu | %llu | %d | %.1f | %.1f | %.1f | %.0f | %.0f | %zu "
             "(%llu) | %.2f | "
             "%.3f | %.0f->%.0f | %s | %s |\n",
             s.rate, (double)s.taken / s.seconds, s.drain, (unsigned long long)s.sent,
             (unsigned long long)(s.lost + (uint64_t)s.overflow_lines), s.mismatched, s.ui_p50,
             s.ui_p99, s.ui_max, s.screen_p50, s.screen_p99, s.samples,
             (unsigned long long)s.misses, s.cores, s.cores / (s.rate / 1000.0), s.rss_start,
             s.rss_end, s.load.c_str(), s.broke.empty() ? "-" : s.broke.c_str());
    o << line;
  }
  return o.str();
}

// Latency against rate: UI p99, screen p50 and p99 on a log scale of
// milliseconds, the two limits dashed.
void plot(const std::vector<step_result>& steps, const std::string& path) {
  const int W = 900, H = 520, L = 70, R = 20, T = 40, B = 60;
  QImage img(W, H, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  int max_rate = 1000;
  for (const step_result& s : steps) max_rate = std::max(max_rate, s.rate);
  const double lo = std::log10(0.1), hi = std::log10(10000.0);
  auto x_of = [&](double rate) { return L + (W - L - R) * rate / max_rate; };
  auto y_of = [&](double ms) {
    double v = std::log10(std::max(ms, 0.1));
    return T + (H - T - B) * (1 - (v - lo) / (hi - lo));
  };
  p.setPen(Qt::black);
  p.drawRect(L, T, W - L - R, H - T - B);
  p.drawText(QRect(0, 5, W, 25), Qt::AlignCenter,
             QStringLiteral("Latency against the tick rate (log scale)"));
  for (double ms : {0.1, 1.0, 10.0, 100.0, 1000.0, 10000.0}) {
    int y = (int)y_of(ms);
    p.setPen(QColor(220, 220, 220));
    p.drawLine(L, y, W - R, y);
    p.setPen(Qt::black);
    p.drawText(QRect(0, y - 8, L - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("%1 ms").arg(ms));
  }
  int ticks = 5;
  for (int i = 0; i <= ticks; i++) {
    double rate = max_rate * i / (double)ticks;
    int x = (int)x_of(rate);
    p.drawText(QRect(x - 40, H - B + 4, 80, 16), Qt::AlignCenter, QString::number(rate, 'f', 0));
  }
  p.drawText(QRect(0, H - 30, W, 20), Qt::AlignCenter, QStringLiteral("ticks per second"));
  auto limit = [&](double ms, QColor c) {
    p.setPen(QPen(c, 1, Qt::DashLine));
    p.drawLine(L, (int)y_of(ms), W - R, (int)y_of(ms));
  };
  limit(kUiP99LimitMs, QColor(0, 90, 200));
  limit(kScreenP99LimitMs, QColor(200, 40, 40));
  struct series {
    const char* name;
    QColor colour;
    double step_result::*value;
  } all[] = {{"UI p99", QColor(0, 90, 200), &step_result::ui_p99},
             {"screen p50", QColor(240, 150, 40), &step_result::screen_p50},
             {"screen p99", QColor(200, 40, 40), &step_result::screen_p99}};
  int legend = 0;
  for (const series& s : all) {
    p.setPen(QPen(s.colour, 2));
    QPointF last;
    bool first = true;
    for (const step_result& r : steps) {
      QPointF pt(x_of(r.rate), y_of(r.*(s.value)));
      if (!first) p.drawLine(last, pt);
      p.drawEllipse(pt, 3, 3);
      last = pt;
      first = false;
    }
    p.drawLine(L + 12, T + 14 + 18 * legend, L + 36, T + 14 + 18 * legend);
    p.setPen(Qt::black);
    p.drawText(L + 42, T + 19 + 18 * legend, QString::fromLatin1(s.name));
    legend++;
  }
  p.end();
  img.save(QString::fromStdString(path));
}

options parse(int argc, char** argv) {
  options o;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    if (a == "--rates") {
      o.rates.clear();
      std::stringstream ss(next());
      for (std::string r; std::getline(ss, r, ',');)
        if (atoi(r.c_str()) > 0) o.rates.push_back(atoi(r.c_str()));
    } else if (a == "--seconds") {
      o.seconds = std::max(1, atoi(next().c_str()));
    } else if (a == "--symbols") {
      o.symbols = std::clamp(atoi(next().c_str()), kCharts, fastpeer::kMaxTickers);
    } else if (a == "--out") {
      o.out = next();
    } else if (a == "--all") {
      o.all = true;
    } else if (a == "--memory-every") {
      o.memory_every = std::max(0, atoi(next().c_str()));
    } else {
      fprintf(stderr,
              "usage: %s [--rates R1,R2,...] [--seconds S] [--symbols N] [--out DIR] [--all] "
              "[--memory-every S]\n",
              argv[0]);
      exit(2);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  options opt = parse(argc, argv);
  // The peer: a process of its own on a shared board.
  auto* b = static_cast<fastpeer::board*>(mmap(
      nullptr, sizeof(fastpeer::board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (b == MAP_FAILED) return 1;
  new (b) fastpeer::board();
  b->sampled.store(kCharts);
  pid_t peer = fork();
  if (peer == 0) _exit(fastpeer::serve(b));
  auto end_peer = [&] {
    b->quit.store(1);
    waitpid(peer, nullptr, 0);
  };

  // A fresh home and data root, the offscreen platform unless one is set,
  // and the program's clock inside the New York session (Monday 30
  // November 2026, 10:00), as the journeys run it.
  char home_template[] = "/tmp/kvfastmarket.XXXXXX";
  std::string home = mkdtemp(home_template);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (home + "/.run").c_str(), 1);
  std::filesystem::create_directories(home + "/.run");
  chmod((home + "/.run").c_str(), 0700);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  kv_clock_start_at_utc_ms(date_to_seconds(20261130, 15 * 3600) * 1000);

  {
    KvApp app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    kv_res_install();
    snprintf(g_program_dir, sizeof g_program_dir, "%s",
             QCoreApplication::applicationDirPath().toUtf8().constData());
    kv_services s = {};
    s.message_box = message_box_answer;
    s.play_sound = no_sound;
    kv_services_install(&s);

    CKvChartApp shell;
    if (!shell.InitInstance(nullptr)) {
      fprintf(stderr, "the program did not start\n");
      end_peer();
      return 1;
    }
    run_loop(200);
    if (!run_until(10000, [&] { return b->port.load() > 0; })) {
      fprintf(stderr, "the peer does not listen\n");
      end_peer();
      return 1;
    }
    // TWS as the live source, on the peer's port, as Data/Internet Sources
    // and Preferences set them; the source's configuration allows as many
    // quotes as the symbols (a trader with market data lines for them).
    {
      std::string cfg = std::string(g_data_root) + "/CONFIG/tws.cfg";
      std::ifstream in(cfg);
      std::stringstream text;
      text << in.rdbuf();
      std::string t = text.str();
      size_t at = t.find("maxquotes ");
      if (at != std::string::npos)
        t.replace(at, t.find('\n', at) - at, "maxquotes " + std::to_string(opt.symbols));
      write_text(cfg, t);
    }
    settings_source(g_settings, SRC_MULTIQUOTE) = 1;
    reload_quote_source_cfg();
    g_settings.QRPortNum = b->port.load();
    // The new source offers time and sales: its window kind comes with it,
    // as the Data Sources dialog's OK brings it.
    shell.GetDocTemplate(KIND_TIME_SALES);

    paint_watch watch(b);
    if (!open_windows(shell, watch, opt.symbols)) {
      fprintf(stderr, "the windows did not open\n");
      end_peer();
      return 1;
    }
    run_loop(500);
    // Quote collection on, as Data/Get Continuous Quotes does: the program
    // connects and subscribes its symbols.
    shell.MainFrame()->RouteCommand(ID_CONT_QUOTES);
    if (!run_until(60000, [&] { return b->connected.load() && b->subscribed.load() > 0; }) ||
        !open_tape_windows(shell)) {
      fprintf(stderr, "the program did not connect, or its tape windows did not open\n");
      end_peer();
      return 1;
    }
    int last_count = -1;
    auto stable_since = std::chrono::steady_clock::now();
    bool subscribed = run_until(120000, [&] {
      int n = b->subscribed.load();
      auto now = std::chrono::steady_clock::now();
      if (n != last_count) {
        last_count = n;
        stable_since = now;
      }
      return b->connected.load() && n > 0 && now - stable_since > std::chrono::seconds(3);
    });
    if (!subscribed) {
      fprintf(stderr, "the program did not subscribe its symbols (connected %d, %d subscribed)\n",
              b->connected.load(), b->subscribed.load());
      end_peer();
      return 1;
    }
    // Every window in sight, as a trader lays them out on a large screen:
    // the main window at 2560x1440, its windows tiled (Window/Tile).
    shell.MainFrame()->showNormal();
    shell.MainFrame()->resize(2560, 1440);
    run_loop(200);
    shell.MainFrame()->RouteCommand(ID_WINDOW_TILE_HORZ);
    run_loop(500);
    printf("%d symbols streamed; load %s\n", b->subscribed.load(), load_average().c_str());
    fflush(stdout);

    probe ui;
    std::vector<step_result> steps;
    for (int rate : opt.rates) {
      step_result r = run_step(b, ui, watch, rate, opt.seconds, opt.memory_every);
      steps.push_back(r);
      printf(
          "%6d ticks/s: read %.0f/s (%.1f s behind), lost %llu, UI p99 %.1f ms, screen p99 %.0f ms "
          "(%zu "
          "samples, %llu missed), %.2f cores, RSS %.0f MB, load %s%s%s\n",
          r.rate, (double)r.taken / r.seconds, r.drain,
          (unsigned long long)(r.lost + r.overflow_lines), r.ui_p99, r.screen_p99, r.samples,
          (unsigned long long)r.misses, r.cores, r.rss_end, r.load.c_str(),
          r.broke.empty() ? "" : " -- broken: ", r.broke.c_str());
      fflush(stdout);
      if (!r.broke.empty() && !opt.all) break;
    }
    // The screen as the run leaves it.
    kv_grab_png(shell.MainFrame(), QString::fromStdString(opt.out + "/fastmarket-screen.png"));
    std::string t = table(steps, opt.symbols, b->subscribed.load());
    printf("\n%s", t.c_str());
    write_text(opt.out + "/fastmarket.md", t);
    plot(steps, opt.out + "/fastmarket.png");
    printf("\nplot: %s/fastmarket.png\n", opt.out.c_str());
    fflush(stdout);
    end_peer();
    // The run is over: the process ends here, without the program's own
    // exit (which would write the run's charts back into the data root
    // that goes now).
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    _exit(0);
  }
}
