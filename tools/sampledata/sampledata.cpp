// Writes the sample data an installation brings in its USR folder:
// INTC.dyd (daily bars), INTC.1min (one-minute bars of the last five days)
// TEST.tsdata (two hours of ticks of the test contract for Playback Setup)
// and the symbol index symnames.six that names both symbols. Prices are random walks from fixed seeds, so every build writes
// the same files; they are sample data for trying the program, not market
// prices.
//
// Usage: sampledata FOLDER
#include "platform/crand.h"
#include "platform/files.h"
#include "data/chart.h"
#include "data/chartheader.h"
#include "quotes/tickfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Days since 1970-01-01 of a civil date, and back.
long days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}
int ymd(long z) {
  z += 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  long d = doy - (153 * mp + 2) / 5 + 1, m = mp + (mp < 10 ? 3 : -9);
  return int((y + (m <= 2)) * 10000 + m * 100 + d);
}
bool weekday(long day) {
  int w = int((day + 4) % 7);  // 0 Sunday
  return w != 0 && w != 6;
}

// A step of the walk: -1 .. +1 in thousandths of the price.
double step() {
  return (kv_rand() % 2001 - 1000) / 1000.0;
}

bool write_chart(const std::string& path, int unit, const std::vector<chart_bar>& bars) {
  chart_file_header h{};
  h.version = CHART_FILE_VERSION;
  h.magic = CHART_FILE_MAGIC;
  snprintf(h.symbol, sizeof h.symbol, "INTC");
  snprintf(h.description, sizeof h.description, "Sample data (not market prices)");
  h.time_unit = unit;
  h.bar_count = (int32_t)bars.size();
  h.first_date = ymd(bars.front().time / 86400);
  h.last_date = ymd(bars.back().time / 86400);
  std::vector<uint8_t> image(CHART_HEADER_SIZE + CHART_BAR_SIZE * bars.size());
  seal_chart_header(&h, image.data());
  encode_chart_bars(bars.data(), (int)bars.size(), image.data() + CHART_HEADER_SIZE);
  kv_file_error err{};
  if (!kv_write_file_atomic(path.c_str(), image.data(), image.size(), &err)) {
    char text[600];
    kv_format_file_error(text, sizeof text, &err);
    fprintf(stderr, "sampledata: %s\n", text);
    return false;
  }
  return true;
}

// Ticks of the test contract (0.25 a step from 1000, as the live test feed
// moves it) on the last sample day from 09:30 to 11:30: before each trade
// the bid and the ask it trades between, every one a full record with its
// own time and price so that the file plays the same whatever tick size
// the record has.
bool write_ticks(const std::string& path, long day) {
  std::vector<uint32_t> words;
  double price = 1000.0;
  for (long t = day * 86400 + 34200; t < day * 86400 + 41400; t += 1 + kv_rand() % 8) {
    int v = kv_rand() % 16;
    if (v < 8) price += v < 4 ? 0.25 : -0.25;
    uint32_t rec[TICK_FULL_WORDS];
    encode_full_tick(rec, TICK_BID, 1 + kv_rand() % 40, (int32_t)t, (float)(price - 0.25));
    words.insert(words.end(), rec, rec + TICK_FULL_WORDS);
    encode_full_tick(rec, TICK_ASK, 1 + kv_rand() % 40, (int32_t)t, (float)price);
    words.insert(words.end(), rec, rec + TICK_FULL_WORDS);
    float trade = (float)(v & 1 ? price : price - 0.25);
    encode_full_tick(rec, 0, 1 + kv_rand() % 10, (int32_t)t, trade);
    words.insert(words.end(), rec, rec + TICK_FULL_WORDS);
  }
  std::vector<uint8_t> bytes(words.size() * 4);
  tick_words_to_bytes(words.data(), (int)words.size(), bytes.data());
  kv_file_error err{};
  if (!kv_write_file_atomic(path.c_str(), bytes.data(), bytes.size(), &err)) {
    char text[600];
    kv_format_file_error(text, sizeof text, &err);
    fprintf(stderr, "sampledata: %s\n", text);
    return false;
  }
  return true;
}

// The symbol index of the sample symbols: symbol and description, each
// zero-terminated, sorted by symbol (the layout tindral writes), so that a
// chart of either finds its description without an index of the market.
bool write_symbol_index(const std::string& path) {
  static const char kIndex[] =
      "INTC\0Sample data (not market prices)\0"
      "TEST\0Test feed: simulated futures contract\0";
  kv_file_error err{};
  if (!kv_write_file_atomic(path.c_str(), kIndex, sizeof kIndex - 1, &err)) {
    char text[600];
    kv_format_file_error(text, sizeof text, &err);
    fprintf(stderr, "sampledata: %s\n", text);
    return false;
  }
  return true;
}

// A stock's prices are whole cents, as its tick of 0.01 says: shown with
// the tick's two decimals, the bars read as they are stored.
float cents(double v) {
  return (float)(std::round(v * 100.0) / 100.0);
}

chart_bar make_bar(double open, double close, double range, int volume, long time) {
  chart_bar b{};
  b.open = cents(open);
  b.close = cents(close);
  b.high = cents(std::max(open, close) + range);
  b.low = cents(std::min(open, close) - range);
  b.volume = volume;
  b.flags = BAR_VOLUME_VALID;
  b.time = (int32_t)time;
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: sampledata FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  kv_make_dirs(folder.c_str(), nullptr);
  kv_srand(20261201);

  // 500 weekdays up to 2026-11-27.
  std::vector<long> days;
  for (long d = days_from_civil(2026, 11, 27); (int)days.size() < 500; d--)
    if (weekday(d)) days.insert(days.begin(), d);
  std::vector<chart_bar> daily;
  double price = 24.0;
  for (long d : days) {
    double open = price;
    price = std::max(5.0, price * (1.0 + 0.02 * step()));
    double range = price * 0.01 * (1.0 + (kv_rand() % 100) / 100.0);
    daily.push_back(make_bar(open, price, range, 20000000 + kv_rand() % 2000 * 10000, d * 86400));
  }
  // One-minute bars of the last five days, 09:30 to 16:00.
  std::vector<chart_bar> minutes;
  double last = daily[daily.size() - 6].close;
  for (size_t k = days.size() - 5; k < days.size(); k++)
    for (int m = 0; m < 390; m++) {
      double open = last;
      last = std::max(5.0, last * (1.0 + 0.001 * step()));
      minutes.push_back(make_bar(open, last, last * 0.0005, 20000 + kv_rand() % 500 * 100,
                                 days[k] * 86400 + 34200 + 60 * m));
    }
  bool ok = write_chart(folder + "/INTC.dyd", TU_DAILY, daily) &&
            write_chart(folder + "/INTC.1min", TU_1MIN, minutes);
  kv_srand(20261202);
  ok = ok && write_ticks(folder + "/TEST.tsdata", days.back()) &&
       write_symbol_index(folder + "/symnames.six");
  return ok ? 0 : 1;
}
