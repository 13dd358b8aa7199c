/*
 * Builds the shell tests' world. SetUp resets the program's globals, settings and configuration
 * caches, and TearDown exits every started application and restores the same globals, so no test
 * sees another's leftovers. Between the two, a test writes files under the temporary data root
 * (quote sources, price files, symbol lists), starts applications owned by apps_, and may install
 * recording hooks whose names collect in the static steps list. Price files are laid out byte by
 * byte using little-endian writers and two civil-day conversions. StartedAppTest and TradingTest
 * add the configuration write and the stops that must run before the base teardown.
 */
#include "shell/testing/shell_fixture.h"

#include "platform/messages.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chartthreads.h"
#include "data/cmdline.h"
#include "data/debugtrace.h"
#include "data/mainwnd.h"
#include "data/mqt_flags.h"
#include "data/quotecfg.h"
#include "data/srcdata.h"
#include "quotes/mqt.h"
#include "broker/executions.h"
#include "broker/orddef.h"
#include "appstate/pagefile.h"
#include "appstate/settingsio.h"
#include "qtplatform/test_harness.h"
#include "qtplatform/wnd.h"
#include "res/resource.h"
#include "winbase/windowdoc.h"
#include "shell/app.h"
#include "shell/app_hooks.h"
#include "shell/mainfrm.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

// Static so that the hooks, which are lambdas without captures, can reach it. SetUp clears it for
// every test.
std::vector<std::string> ShellTest::steps;

// Copies the whole file as raw bytes. A file that cannot be opened yields an empty string.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Round-trips one window through the page format. Its descriptor goes into a one-entry list, the
// list is written to an in-memory image, and the image is parsed into back. back is reset before
// the parse. The result is true only when the parse returns PAGE_READ_OK and yields a head.
bool window_through_page(CKvWindowDoc* doc, page_list* back) {
  page_list l{};
  WindowDescriptor* d = new_descriptor();
  doc->FillWindowDescriptor(d);
  page_list_append(&l, d);
  std::string image;
  build_pages_file(&l, &image);
  page_list_free(&l);  // before the window goes: the descriptor lends its studies
  *back = page_list{};
  return parse_pages_file((const uint8_t*)image.data(), image.size(), back) == PAGE_READ_OK &&
         back->head;
}

void ShellTest::SetUp() {
  TempRootTest::SetUp();
  kv_test_app();
  // The working directory is kept so that TearDown can return to it after a test that changes it.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  cwd_ = cwd;
  // This clears the environment variable, the profile company, the instance letter and the option
  // flags before reset_settings, so every test starts from the same profile.
  unsetenv("KORVANE_INSTALLDIR");
  set_profile_company("");
  g_instance_letter = 0;
  g_option_flags = 0;
  reset_settings();
  g_shell_hooks = shell_hooks{};
  // The quote threads would poll and post status lines of their own into
  // the windows under test; tests that want them set their own hook.
  g_shell_hooks.start_quote_threads = [] {};
  steps.clear();
  g_program_exiting = 0;
  // The two stream defaults and the freed source caches here mirror TearDown, so a test that
  // failed midway leaves nothing behind.
  g_mqt_streams_uncharted = MQT_STREAMS_UNCHARTED;
  g_mqt_streams_charted = MQT_STREAMS_CHARTED;
  free_srcdata_cfg();
  free_quote_source_cfgs();
}

void ShellTest::TearDown() {
  // Each application exits before apps_ is cleared and destroys it. Messages those exits posted
  // are then flushed.
  for (auto& app : apps_) app->ExitInstance();
  apps_.clear();
  kv_flush_posted();
  // This restores what SetUp set, so no global carries into the next test, even one of another
  // fixture.
  g_shell_hooks = shell_hooks{};
  g_program_exiting = 0;
  g_mqt_streams_uncharted = MQT_STREAMS_UNCHARTED;
  g_mqt_streams_charted = MQT_STREAMS_CHARTED;
  free_srcdata_cfg();
  free_quote_source_cfgs();
  // The order definitions were read from, or made for, this test's data
  // root: the next test's definitions come from its own (the page's close,
  // which frees them in the program, is a hook the tests leave empty).
  g_orddef_store.FreeAll();
  // Returns to the directory saved in SetUp before the temporary root's own teardown.
  ASSERT_EQ(chdir(cwd_.c_str()), 0);
  TempRootTest::TearDown();
}

// rel is relative to the data root, the same ".local/share/korvane" folder under the temporary
// root that data_root() names.
void ShellTest::write_data(const char* rel, const std::string& text) const {
  root_.write((std::string(".local/share/korvane/") + rel).c_str(), text);
}

void ShellTest::write_quote_config(uint32_t caps) {
  // srcdata.cfg names four sources, each with its own file. The three history sources share one
  // text, and the live one gets the capabilities in hex: 0x20 writes "router_capabilities 0x20".
  write_data("CONFIG/srcdata.cfg",
             "HISTORIC_DAILY 1\n  daily daily.cfg\n"
             "HISTORIC_WEEKLY 1\n  weekly weekly.cfg\n"
             "HISTORIC_MONTHLY 1\n  monthly monthly.cfg\n"
             "MULTIQUOTE 1\n  live live.cfg\n");
  for (const char* f : {"CONFIG/daily.cfg", "CONFIG/weekly.cfg", "CONFIG/monthly.cfg"})
    write_data(f, "# history source\nexchange_times 9:30 16:00\n");
  char live[128];
  snprintf(live, sizeof live, "router_capabilities 0x%x\nexchange_times 9:30 16:00\n", caps);
  write_data("CONFIG/live.cfg", live);
}

CKvChartApp* ShellTest::start(const char* command_line) {
  // As the program's start: the icon theme and the resource images, so
  // that windows show the icons a user sees.
  kv_res_install();
  apps_.push_back(std::make_unique<CKvChartApp>());
  CKvChartApp* app = apps_.back().get();
  // Only an EXPECT, so a failed start still returns the pointer. apps_ owns the application until
  // TearDown.
  EXPECT_TRUE(app->InitInstance(command_line));
  // What the start posted (the page's "Open Page" line) arrives first.
  kv_flush_posted();
  return app;
}

void ShellTest::close_and_exit(CKvChartApp* app) {
  ASSERT_TRUE(app->MainFrame());
  // The main window's handle is read before the close, and the recorded end message is posted to
  // it.
  kv_hwnd wnd = hmainwnd.load();
  app->MainFrame()->close();
  // A recording program_exit starts no exit thread: report its end here.
  if (g_shell_hooks.program_exit) kv_post_message(wnd, WM_THREAD_IS_DEAD, 0, 0, nullptr);
  // Fails the test if the frame has not reported closed within 10000.
  ASSERT_TRUE(kv_wait_until([&] { return app->MainFrame()->closed(); }, 10000));
  app->ExitInstance();
}

KvView* ShellTest::open_list_window(CKvChartApp* app, const char* file, const std::string& lines,
                                    unsigned command, int kind) {
  write_data(file, lines);
  // Both steps are EXPECTs. The view returned is the first view of the last window document of
  // kind, or null when none exists.
  EXPECT_GT(app->OpenSymbolListFile(data_file(file).c_str(), nullptr), 0);
  EXPECT_TRUE(app->MainFrame()->RouteCommand(command));
  std::vector<CKvWindowDoc*> docs = kv_window_docs(kind);
  return docs.empty() ? nullptr : docs.back()->GetFirstView();
}

void StartedAppTest::SetUp() {
  ShellTest::SetUp();
  // Capabilities 0. The configuration is written before the start so that the application finds
  // all four sources.
  write_quote_config(0);
  app_ = start();
}

void StartedAppTest::TearDown() {
  // The chart threads stop before the base TearDown exits the applications. TradingTest closes its
  // accounts first as well.
  stop_chart_threads();
  ShellTest::TearDown();
}

void TradingTest::SetUp() {
  ShellTest::SetUp();
  write_quote_config(0);
}

void TradingTest::TearDown() {
  close_all_accounts();
  stop_chart_threads();
  ShellTest::TearDown();
}

// Each hook records its name. program_exit and write_open_orders also record whether
// g_program_exiting was already set, and close_page whether hmainwnd still was, so tests can check
// the order of the exit steps. load_chart_store returns 1.
void ShellTest::set_hooks() {
  shell_hooks& h = g_shell_hooks;
  h.start_quote_threads = [] { steps.push_back("start_quote_threads"); };
  h.program_exit = [] {
    steps.push_back(g_program_exiting ? "program_exit" : "program_exit before exiting was set");
  };
  h.write_open_orders = [] {
    steps.push_back(g_program_exiting ? "write_open_orders after exiting was set"
                                      : "write_open_orders");
  };
  h.load_chart_store = [] {
    steps.push_back("load_chart_store");
    return 1;
  };
  h.save_chart_store = [] { steps.push_back("save_chart_store"); };
  h.rebuild_favorites_menus = [] { steps.push_back("rebuild_favorites_menus"); };
  h.open_default_page = [] { steps.push_back("open_default_page"); };
  h.save_all_modified = [] { steps.push_back("save_all_modified"); };
  h.close_page = [] {
    steps.push_back(hmainwnd.load() ? "close_page with hmainwnd set" : "close_page");
  };
  h.write_pages_file = [] { steps.push_back("write_pages_file"); };
  h.load_events = [] { steps.push_back("load_events"); };
  h.free_events = [] { steps.push_back("free_events"); };
  h.select_symbol_list = [](const char*) { steps.push_back("select_symbol_list"); };
  // The exit clean-up stays the program's own: tests see its work on disk.
}

namespace {

// Little-endian writers into a string that is already sized. Nothing grows it, so at plus the
// width must fit. put16 of 7 at 2 writes the bytes 7 and 0.
void put16(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v & 0xFF), s[at + 1] = char(v >> 8);
}
void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) s[at + i] = char((v >> (8 * i)) & 0xFF);
}
void putf(std::string& s, size_t at, float f) {
  // The float's bit pattern is copied and then written as a little-endian word.
  uint32_t v;
  memcpy(&v, &f, 4);
  put32(s, at, v);
}
uint32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // The unsigned char cast keeps bytes above 0x7F from sign-extending into the upper bits.
  for (int i = 0; i < 4; i++) v |= uint32_t((unsigned char)s[at + i]) << (8 * i);
  return v;
}

// Days since 1970-01-01 of a civil date.
int64_t days_from_civil(int y, int m, int d) {
  // Years are counted from March so that the leap day ends the year, and January and February
  // count in the year before. era is the 400-year cycle of 146097 days, yoe the year in it, doy
  // the March-based day and doe the day of the cycle. For (1970, 1, 1): y is 1969, era 4, yoe 369,
  // doy 306, doe 135080, and 4*146097+135080-719468 gives 0.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
int ymd_of_day(int64_t z) {
  // Inverse of days_from_civil, returning year*10000 + month*100 + day, so day 0 gives 19700101.
  // The year is moved up for January and February, which the March-based count files under the
  // year before.
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100),
          mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp + (mp < 10 ? 3 : -9);
  return int((y + (m <= 2)) * 10000 + m * 100 + d);
}

}  // namespace

std::vector<fixture_bar> wave_bars(int n, float base) {
  std::vector<fixture_bar> out;
  for (int i = 0; i < n; i++) {
    // The wave's centre, rising 0.03 a bar. At i=1 it is 20 + 4*sin(0.12) + 0.03, about 20.51.
    float mid = base + 4.0f * std::sin(i * 0.12f) + i * 0.03f;
    bool up = (i % 2) == 0;
    // Even bars open 0.4 below mid and close 0.4 above, and odd bars do the reverse. High and low
    // always sit 0.7 from mid.
    float open = up ? mid - 0.4f : mid + 0.4f, close = up ? mid + 0.4f : mid - 0.4f;
    // Volume is 1000 + (37*i mod 4000), so it ranges from 1000 to 4999: bar 0 has 1000 and bar 1
    // has 1037.
    out.push_back({open, mid + 0.7f, mid - 0.7f, close, 1000 + (i * 37) % 4000});
  }
  return out;
}

void ShellTest::write_price_file(const char* symbol, int unit, const std::vector<fixture_bar>& bars,
                                 const char* description) {
  // The image starts zero-filled, so every byte that is not written stays 0. bars must not be
  // empty, since the header dates read the first and last times.
  std::string image(256 + 32 * bars.size(), '\0');
  put16(image, 0, 0);
  put16(image, 2, 7);
  put32(image, 4, 0x9AE5E1A5u);
  // The symbol takes at most 31 bytes of its 32 and the description 59 of its 60, so each field
  // ends in a zero byte.
  strncpy(&image[8], symbol, 31);
  strncpy(&image[40], description, 59);
  put32(image, 100, (uint32_t)unit);
  put32(image, 104, (uint32_t)bars.size());
  int64_t day = days_from_civil(2026, 1, 5);
  std::vector<int64_t> times;
  for (size_t i = 0; i < bars.size(); i++) {
    // Daily, weekly and monthly units all get consecutive weekdays. Day 0 is a Thursday, so (day +
    // 4) % 7 counts Sunday as 0 through Saturday as 6, and 6 and 0 are skipped.
    if (unit >= TU_DAILY) {
      while ((day + 4) % 7 == 6 || (day + 4) % 7 == 0) day++;  // weekends
      times.push_back(day * 86400);
      day++;
    } else {
      // 34200 seconds past the first day's midnight is 09:30. Bar i comes 60*i*unit seconds later,
      // so unit 5 places bars five minutes apart.
      times.push_back(days_from_civil(2026, 1, 5) * 86400 + 34200 + 60 * (int64_t)i * unit);
    }
  }
  put32(image, 108, (uint32_t)ymd_of_day(times.front() / 86400));
  put32(image, 112, (uint32_t)ymd_of_day(times.back() / 86400));
  // Starts from the same constant as offset 4 and adds the 63 little-endian words at 0 to 248,
  // wrapping modulo 2^32. It must run after every header field is written, and the bars are
  // outside it.
  uint32_t sum = 0x9AE5E1A5u;
  for (size_t off = 0; off <= 248; off += 4) sum += get32(image, off);
  put32(image, 252, sum);
  for (size_t i = 0; i < bars.size(); i++) {
    // The bar's 32 bytes hold four floats, the volume at 16, zero bytes from 20 to 23, the flags
    // at 24 and the time in seconds at 28.
    size_t p = 256 + 32 * i;
    putf(image, p + 0, bars[i].open);
    putf(image, p + 4, bars[i].high);
    putf(image, p + 8, bars[i].low);
    putf(image, p + 12, bars[i].close);
    put32(image, p + 16, (uint32_t)bars[i].volume);
    put32(image, p + 24, BAR_VOLUME_VALID);
    put32(image, p + 28, (uint32_t)times[i]);
  }
  // Any unit other than the three named ones gets "1min", whatever its length.
  const char* ext = unit == TU_DAILY     ? "dyd"
                    : unit == TU_WEEKLY  ? "wyd"
                    : unit == TU_MONTHLY ? "myd"
                                         : "1min";
  write_data((std::string("DATA/") + symbol + "." + ext).c_str(), image);
}
