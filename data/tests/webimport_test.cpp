// Web import by parse files against pages of a loopback HTTP server, import
// files, and the text export.
#include "data/webimport.h"

#include "platform/clock.h"
#include "platform/testing/fixture.h"
#include "platform/testing/wait.h"
#include "platform/thread.h"
#include "settings/settings.h"
#include "data/dates.h"
#include "data/events.h"
#include "data/importfmt.h"
#include "data/quotecfg.h"
#include "data/srcdata.h"
#include "data/symindex.h"
#include "data/tests/http_test_server.h"
#include "data/tests/status_capture.h"
#include "data/textexport.h"
#include "data/updatechk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Source configuration written into every test's root: daily and weekly history are each read
// through a web parse file, and daily.cfg is the one parse_file rewrites.
const char kSrcdata[] =
    "HISTORIC_DAILY 1\n"
    "  web daily.cfg\n"
    "HISTORIC_WEEKLY 1\n"
    "  web weekly.cfg\n";

// Import format list: a heading line, then lines that each pair a format name with its fields;
// later tests overwrite it to vary the heading or the export positions.
const char kImportCfg[] =
    "DATEFORMAT yyyy-mm-dd\n"
    "Plain Date,Open,High,Low,Close,Volume\n"
    "Short date,close\n"
    "WithHeader header\n";

class WebImportTest : public TempRootTest {
 protected:
  // The settings are reset and the data root is pointed at the fresh temp folder before anything
  // reads a path, so the CONFIG, IMPORT and EXPORT paths below all resolve inside it.
  void SetUp() override {
    TempRootTest::SetUp();
    reset_settings();
    strcpy(g_data_root, root_.path().c_str());
    run_update_check_once();
    root_.write("CONFIG/srcdata.cfg", kSrcdata);
    root_.write("CONFIG/import.cfg", kImportCfg);
    // Drops configurations an earlier test may have loaded, so the next import reads the files
    // just written.
    free_srcdata_cfg();
    free_quote_source_cfgs();
    free_import_cfg();
    free_symnames_six();
    // One internet session per test; TearDown closes it and clears the global.
    g_inet_session = inet_open_session();
  }
  // Frees the same configurations as SetUp, so no parse file or format list loaded from this
  // test's root outlives it.
  void TearDown() override {
    inet_close_session(g_inet_session);
    g_inet_session = nullptr;
    free_quote_source_cfgs();
    free_srcdata_cfg();
    free_import_cfg();
    free_symnames_six();
    reset_settings();
    TempRootTest::TearDown();
  }

  // The first web import of a process starts the update check.  It runs
  // here, before any import, with no quote source to check and the calendar
  // pages asked of the test server, and is waited for: no check runs behind
  // the imports.
  void run_update_check_once() {
    char calendar[sizeof g_calendar_server];
    // The calendar server global is saved whole and written back after the wait, so only this
    // check asks the test server.
    memcpy(calendar, g_calendar_server, sizeof calendar);
    snprintf(g_calendar_server, sizeof g_calendar_server, "%s", server_.url("").c_str());
    start_updatechk_thread();
    kv_wait_until([] { return g_updatechk_done.load() != 0; }, 30000);
    // Restored before the assertion, since a failing ASSERT returns at once and would otherwise
    // leave the global pointing at this test's server.
    memcpy(g_calendar_server, calendar, sizeof calendar);
    ASSERT_EQ(g_updatechk_done.load(), 1);
  }

  // Writes the daily parse file: header keys, then the body, where "PORT"
  // stands for the server's port.
  void parse_file(const std::string &body, const std::string &keys = "source_codes 7 1 0 0 0 0\n") {
    std::string text = body;
    // Replaces every "PORT", not just the first, since a parse file may name several addresses,
    // such as a url and a symurl.
    for (size_t at; (at = text.find("PORT")) != std::string::npos;)
      text.replace(at, 4, std::to_string(server_.port()));
    root_.write("CONFIG/daily.cfg", keys + "[MAIN]\n" + text);
    // The parse file just written takes the place of the one already loaded only once the quote
    // source configs are freed.
    free_quote_source_cfgs();
  }
  // Registers the reply the server gives for a path; FailuresFreeTheChartAndSayWhy reuses one path
  // for every case and relies on each new reply replacing the last.
  void page(const std::string &path, const std::string &body, int status = 200) {
    canned_reply r;
    r.status = status;
    r.body = body;
    server_.on(path, r);
  }
  // Daily history of "ibm" for 12 to 16 March 2007; with no file name or format the import goes
  // through the daily parse file and the web.
  chart_rec *import(int first = 20070312, int last = 20070316, uint32_t options = 0) {
    return parse_web_data(TU_DAILY, "ibm", first, last, options, nullptr, nullptr);
  }

  http_test_server server_;
  StatusCapture status_;
};

// Newest row first, an adjusted close column, and one volume quoted with a thousands comma, so
// sorting, adjustment and number parsing are all exercised.
const char kCsvPage[] =
    "Date,Open,High,Low,Close,Volume,Adj Close\n"
    "2007-03-16,100.5,101,99.5,100,1200,100\n"
    "2007-03-15,99,100.25,98.5,99.5,\"1,100\",99\n"
    "2007-03-14,98,99,97,98.75,900,98.75\n";

// Dates come from first 15 March and last 21 April 2007; a two-digit month from \b2-m is the month
// less one, so March gives 02, while \b2d and \b4y give 15 and 2007.
TEST_F(WebImportTest, UrlTemplatesExpand) {
  struct Case {
    const char *tmpl;
    int number;
    const char *want;  // null: bad meta code
  } cases[] = {
      {"http://h/t?a=\\b2-m&b=\\b2d&c=\\b4y&s=\\s", 0, "http://h/t?a=02&b=15&c=2007&s=IBM"},
      {"x\\b2xy", 0, "xxy"},
      {"\\e4y\\e2m\\e1d|\\n2d\\n2m", 0, "2007041|1603"},
      {"u=\\i", 390, "u=390"},
      {"days=\\d", 0, "days=27"},
      {"\\q", 0, nullptr},
      {"end\\", 0, nullptr},
      {"\\b5d", 0, nullptr},
      {"\\s", 0, "IBM"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tmpl);
    char out[256];
    // Returns 0 with the expanded text, or 1 for an unknown code such as \q, a backslash ending
    // the text, or a width of 5.
    int rc = expand_url_text(c.tmpl, 20070315, 20070421, "ibm", c.number, out, sizeof out);
    if (!c.want) {
      EXPECT_EQ(rc, 1);
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_STREQ(out, c.want);
    }
  }
  // A symbol cannot smuggle spaces or quotes into the address.
  char out[64];
  // The symbol is upper-cased and percent-encoded: the space becomes %20, the quote %22 and # %23.
  ASSERT_EQ(expand_url_text("s=\\s", 0, 0, "a b\"#", 0, out, sizeof out), 0);
  EXPECT_STREQ(out, "s=A%20B%22%23");
  // The expansion is bounded by its buffer.
  EXPECT_EQ(expand_url_text("\\b4y\\b4y\\b4y", 20070315, 0, "", 0, out, 10), 1);
}

TEST_F(WebImportTest, HeaderPageBecomesSortedBars) {
  page("/table.csv", kCsvPage);
  parse_file(
      "url http://127.0.0.1:PORT/table.csv?s=\\s&a=\\b2-m&b=\\b2d&c=\\b4y\n"
      "header\n");
  // The span of 12 to 16 March covers all three rows of the page.
  chart_rec *chart = import();
  ASSERT_NE(chart, nullptr) << (status_.take().empty() ? "" : status_.take().back());
  EXPECT_STREQ(chart->header.symbol, "IBM");
  EXPECT_EQ(chart->header.time_unit, TU_DAILY);
  ASSERT_EQ(chart->header.bar_count, 3);
  // The page lists 16 March first; the chart holds the bars oldest first, from the 14th to the
  // 16th.
  EXPECT_EQ(chart->header.first_date, 20070314);
  EXPECT_EQ(chart->header.last_date, 20070316);
  // history_date is stamped with today's date as today_date(1) gives it, not with the last bar's
  // date.
  EXPECT_EQ(chart->header.history_date, today_date(1));
  const chart_bar *b = chart->bars;
  EXPECT_EQ(b[0].time, date_to_seconds(20070314, 0));
  EXPECT_EQ(b[2].time, date_to_seconds(20070316, 0));
  EXPECT_FLOAT_EQ(b[0].close, 98.75f);
  EXPECT_EQ(b[0].volume, 900);
  // 15 March: adjusted close 99 lies 0.5 below the close: all four prices
  // come down by it.
  EXPECT_FLOAT_EQ(b[1].open, 98.5f);
  EXPECT_FLOAT_EQ(b[1].high, 99.75f);
  EXPECT_FLOAT_EQ(b[1].low, 98.0f);
  EXPECT_FLOAT_EQ(b[1].close, 99.0f);
  // The quoted "1,100" loses its comma and reads as 1100.
  EXPECT_EQ(b[1].volume, 1100);
  // The flags merge the parse file's source code 7, 0x100 and one PARSED bit for each column read.
  EXPECT_EQ(b[2].flags, 7u | 0x100 | PARSED_DATE | PARSED_OPEN | PARSED_HIGH | PARSED_LOW |
                            PARSED_CLOSE | PARSED_VOLUME);
  std::vector<std::string> req = server_.requests();
  ASSERT_EQ(req.size(), 1u);
  // The address is expanded from the first date asked, 12 March: a=02 is the month less one, b=12
  // and c=2007; a single request means one page held every row.
  EXPECT_NE(req[0].find("GET /table.csv?s=IBM&a=02&b=12&c=2007 "), std::string::npos) << req[0];
  free_chart_data(chart);
}

// Reads up to the first </table> after the page's <table>, matching one row pattern per pass; the
// date pattern is month/day/year.
const char kHtmlParse[] =
    "endmark </table>\n"
    "url http://127.0.0.1:PORT/hist?s=\\s\n"
    "find <table>\n"
    "loop\n"
    "find <tr><td> %dmm/dd/yyyy </td><td> %o </td><td> %h </td><td> %l </td><td> %c </td><td> %v "
    "</td>\n"
    "endloop\n";

std::string html_row(const char *date, const char *o, const char *h, const char *l, const char *c,
                     const char *v) {
  return std::string("<tr><td>") + date + "</td><td>" + o + "</td><td>" + h + "</td><td>" + l +
         "</td><td>" + c + "</td><td>" + v + "</td></tr>\n";
}

// The th heading row matches no row pattern, the row inside the HTML comment is skipped, and the
// 14 March row after </table> lies beyond the end mark, so two bars remain.
TEST_F(WebImportTest, HtmlTableUpToTheEndMark) {
  page("/hist", "<html><!-- a note -->\n<table>\n<tr><th>Date</th><th>Open</th></tr>\n" +
                    html_row("03/16/2007", "10", "11", "9", "10.5", "1,000") +
                    "<!-- <tr><td>01/01/2001</td> -->\n" +
                    html_row("03/15/2007", "9", "10", "8", "9.5", "2000") + "</table>\n" +
                    html_row("03/14/2007", "1", "1", "1", "1", "1") + "</html>\n");
  parse_file(kHtmlParse);
  chart_rec *chart = import();
  ASSERT_NE(chart, nullptr);
  ASSERT_EQ(chart->header.bar_count, 2);
  // Sorted oldest first: bars[0] is 15 March and bars[1] is 16 March, whose volume "1,000" reads
  // as 1000.
  EXPECT_EQ(chart->bars[0].time, date_to_seconds(20070315, 0));
  EXPECT_FLOAT_EQ(chart->bars[0].close, 9.5f);
  EXPECT_FLOAT_EQ(chart->bars[1].high, 11.0f);
  EXPECT_EQ(chart->bars[1].volume, 1000);
  free_chart_data(chart);
}

TEST_F(WebImportTest, FailuresFreeTheChartAndSayWhy) {
  std::string rows = html_row("03/16/2007", "10", "11", "9", "10.5", "1000");
  // The date cases probe the signed 32-bit seconds range: 16 March 2045 lies after its end in
  // January 2038, and 1 June 1901 lies before its start in December 1901; a high of 1e60 is beyond
  // what a float holds.
  struct Case {
    const char *name;
    std::string page;
    int status;
    std::string parse;
    const char *message;
  } cases[] = {
      {"page ends before the end mark", "<table>\n" + rows, 200, kHtmlParse,
       "Unexpected EOF hit in web page"},
      {"abort text", "<table>\n" + rows + "<p>Sorry, no data</p>\n", 200,
       "abort 0 \\No such page\\\nabort 1 \\Sorry\\\n" + std::string(kHtmlParse),
       "Page read abort"},
      {"error page", "<table>\n" + rows + "</table>\n", 404, kHtmlParse, "Page read abort"},
      {"bad date", "<table>\n" + html_row("13/45/2007", "1", "2", "1", "2", "5") + "</table>\n",
       200, kHtmlParse, "Bad data read, (possibly incorrect import format)"},
      {"date beyond 32-bit times",
       "<table>\n" + html_row("03/16/2045", "1", "2", "1", "2", "5") + "</table>\n", 200,
       kHtmlParse, "Bad data read, (possibly incorrect import format)"},
      {"date before 32-bit times",
       "<table>\n" + html_row("06/01/1901", "1", "2", "1", "2", "5") + "</table>\n", 200,
       kHtmlParse, "Bad data read, (possibly incorrect import format)"},
      {"price out of range",
       "<table>\n" + html_row("03/16/2007", "1", "1e60", "1", "2", "5") + "</table>\n", 200,
       kHtmlParse, "Bad data read, (possibly incorrect import format)"},
      {"adjusted close that shifts prices beyond floats",
       "Date,Open,High,Low,Close,Volume,Adj Close\n2007-03-16,1,2,1,2,5,-1e300\n", 200,
       "url http://127.0.0.1:PORT/hist\nheader\n",
       "Bad data read, (possibly incorrect import format)"},
      {"unknown directive", rows, 200, "url http://127.0.0.1:PORT/hist\nfrobnicate\n",
       "Parse file error: Unknown directive"},
      {"bad meta code", rows, 200, "url http://127.0.0.1:PORT/hist?\\z\n", "Control file error"},
      {"page not opened", rows, 200, "url ftp://127.0.0.1:PORT/hist\n",
       "Could not access data for: IBM"},
      {"unknown field", rows, 200, "url http://127.0.0.1:PORT/hist\n%q ,\n", "parse file error"},
      {"find without text", rows, 200, "url http://127.0.0.1:PORT/hist\nfind\n",
       "parse file error: no FIND argument"},
      {"abort without text", rows, 200, "abort 2\n", "parse file syntax error: missing ABORT arg"},
      {"header that is no header", "No data for ZZZZ\n", 200,
       "url http://127.0.0.1:PORT/hist\nheader\n", "Bad symbol?  No data for ZZZZ"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The page, its status and the parse file are all set again for each case, so no case inherits
    // another's reply.
    page("/hist", c.page, c.status);
    parse_file(c.parse);
    // Drained and then cleared, so saw() looks only at this case's messages.
    status_.take();
    status_.lines.clear();
    EXPECT_EQ(import(), nullptr);
    EXPECT_TRUE(status_.saw(c.message)) << (status_.take().empty() ? "" : status_.take().back());
  }
}

// Twenty-eight February rows, which the server sends cut short.
TEST_F(WebImportTest, CutPageIsNotImported) {
  std::string body = "<table>\n";
  for (int d = 1; d <= 28; d++) {
    char date[16];
    snprintf(date, sizeof date, "02/%02d/2007", d);
    body += html_row(date, "1", "2", "1", "2", "5");
  }
  body += "</table>\n";
  canned_reply r;
  r.body = body;
  r.truncate = true;
  server_.on("/hist", r);
  // Without an end mark only the read error tells a cut page from a whole one.
  parse_file(
      "url http://127.0.0.1:PORT/hist\nfind <table>\nloop\n"
      "find <tr><td> %dmm/dd/yyyy </td><td> %o </td><td> %h </td><td> %l </td><td> %c </td>\n"
      "endloop\n");
  // The span covers the whole of February, so only the cut itself keeps the rows out.
  EXPECT_EQ(import(20070201, 20070228), nullptr);
  EXPECT_TRUE(status_.saw("Page read abort"));
}

TEST_F(WebImportTest, LoopHoldsAtMostSixteenLines) {
  page("/hist",
       "<table>\n" + html_row("03/16/2007", "10", "11", "9", "10.5", "1000") + "</table>\n");
  // The lines after "loop" count toward the limit: the find, the fillers and endloop make 16 with
  // 14 fillers, and 17, one too many, with 15.
  for (int filler : {14, 15}) {
    SCOPED_TRACE(filler);
    std::string parse =
        "endmark </table>\nurl http://127.0.0.1:PORT/hist\nloop\n"
        "find <tr><td> %dmm/dd/yyyy </td><td> %o </td><td> %h </td><td> %l </td><td> %c </td>\n";
    for (int i = 0; i < filler; i++) parse += "timeoffset 0 0 0 0\n";
    parse += "endloop\n";
    parse_file(parse);
    status_.take();
    status_.lines.clear();
    chart_rec *chart = import();
    if (filler == 14) {  // "endloop" is the 16th line
      ASSERT_NE(chart, nullptr);
      free_chart_data(chart);
    } else {
      EXPECT_EQ(chart, nullptr);
      EXPECT_TRUE(status_.saw("parse file loop too big"));
    }
  }
}

TEST_F(WebImportTest, RowsWithOnlyACloseTakeThePreviousClose) {
  // The rows arrive out of order (12th, 14th, 13th), with only a close each.
  page("/c", "2007-03-12 10\n2007-03-14 12\n2007-03-13 9\n");
  parse_file("url http://127.0.0.1:PORT/c\nloop\n%dyyyy-mm-dd \\ \\ %c\nendloop\n");
  chart_rec *chart = import();
  ASSERT_NE(chart, nullptr);
  ASSERT_EQ(chart->header.bar_count, 3);
  // bars is sorted oldest first, and each previous close comes from the sorted order: the 13th
  // opens at the 12th's close of 10, not at 12, the close of the 14th that sits just before it on
  // the page; high and low then span the open and the close.
  const chart_bar *b = chart->bars;
  // The first bar's previous close is its own close.
  EXPECT_FLOAT_EQ(b[0].open, 10);
  EXPECT_FLOAT_EQ(b[0].high, 10);
  EXPECT_FLOAT_EQ(b[0].low, 10);
  // 13th: open 10 (previous close), close 9.
  EXPECT_FLOAT_EQ(b[1].open, 10);
  EXPECT_FLOAT_EQ(b[1].high, 10);
  EXPECT_FLOAT_EQ(b[1].low, 9);
  EXPECT_FLOAT_EQ(b[1].close, 9);
  // 14th: open 9, close 12.
  EXPECT_FLOAT_EQ(b[2].open, 9);
  EXPECT_FLOAT_EQ(b[2].high, 12);
  EXPECT_FLOAT_EQ(b[2].low, 9);
  free_chart_data(chart);
}

TEST_F(WebImportTest, ConditionsFollowTheFetchOptions) {
  page("/a", "2007-03-12 1\n");
  page("/b", "2007-03-12 2\n");
  parse_file(
      "ifflags 0x2\nurl http://127.0.0.1:PORT/a\nelse\nurl http://127.0.0.1:PORT/b\nendif\n"
      "loop\n%dyyyy-mm-dd \\ \\ %c\nendloop\n");
  // Option bit 0x2 takes the ifflags branch and page /a (close 1); with 0 the else branch fetches
  // /b (close 2).
  for (uint32_t options : {0u, 2u}) {
    chart_rec *chart = import(20070312, 20070316, options);
    ASSERT_NE(chart, nullptr);
    EXPECT_FLOAT_EQ(chart->bars[0].close, options ? 1.0f : 2.0f);
    free_chart_data(chart);
  }
}

TEST_F(WebImportTest, LoopsThatReadNothingEnd) {
  page("/a", "2007-03-12 1\n2007-03-13 2\n");
  // Every line of the loop skipped by its condition.
  parse_file("url http://127.0.0.1:PORT/a\nloop\nifflags 0x4\n%dyyyy-mm-dd \\ \\ %c\nendloop\n");
  // With option 0 the ifflags 0x4 line is skipped on every pass, so the loop reads no row and ends
  // instead of repeating, and the import returns no chart.
  EXPECT_EQ(import(), nullptr);
  // Lines not read automatically: each pass reads its row with "\".
  parse_file("url http://127.0.0.1:PORT/a\nreadflag 0\nloop\n\\ %dyyyy-mm-dd \\ \\ %c\nendloop\n");
  chart_rec *chart = import();
  ASSERT_NE(chart, nullptr);
  // Both rows are read, one per pass.
  EXPECT_EQ(chart->header.bar_count, 2);
  free_chart_data(chart);
}

TEST_F(WebImportTest, TooManyRowsStopTheImport) {
  std::string body;
  for (int i = 0; i < 600; i++) body += "2007-03-12 1\n";
  page("/many", body);
  parse_file("url http://127.0.0.1:PORT/many\nloop\n%dyyyy-mm-dd \\ \\ %c\nendloop\n");
  // 600 rows for one day exceed the room for 501 bars, so the import returns nothing rather than a
  // partial chart.
  EXPECT_EQ(import(20070312, 20070312), nullptr);  // room for 501 bars
  EXPECT_TRUE(status_.saw("Too many points returned"));
}

TEST_F(WebImportTest, DescriptionFromTheSymbolPage) {
  // The history page gives the bars; the first quoted field of the symurl page becomes the
  // description.
  page("/hist", "2007-03-12 5\n");
  page("/name", "\"International Widgets Corp\",\"IBM\"\n");
  parse_file(
      "symurl http://127.0.0.1:PORT/name?s=\\s\nurl http://127.0.0.1:PORT/hist\n"
      "loop\n%dyyyy-mm-dd \\ \\ %c\nendloop\n");
  chart_rec *chart = import();
  ASSERT_NE(chart, nullptr);
  EXPECT_STREQ(chart->header.description, "International Widgets Corp");
  free_chart_data(chart);
}

TEST_F(WebImportTest, ImportFileWithFormat) {
  // The first line is not data; "skipline" in the format passes over it.
  root_.write("IMPORT/ibm.txt",
              "exported by some program\n"
              "2007-03-15,1,2,0.5,1.5,100\n"
              "2007-03-14,1,2,0.5,1.25,200\n");
  std::string path = root_.file("IMPORT/ibm.txt");
  chart_rec *chart = parse_web_data(TU_DAILY, "ibm", 20070301, 20070331, 0, path.c_str(),
                                    "skipline,Date,Open,High,Low,Close,Volume");
  ASSERT_NE(chart, nullptr);
  ASSERT_EQ(chart->header.bar_count, 2);
  // The bars are sorted: bars[0] is the 14th (close 1.25) and bars[1] the 15th (volume 100).
  EXPECT_FLOAT_EQ(chart->bars[0].close, 1.25f);
  EXPECT_EQ(chart->bars[1].volume, 100);

  // A header line names the columns itself.
  root_.write("IMPORT/hdr.txt", "Close;Date\n7.5;2007-03-13\n");
  chart_rec *h = parse_web_data(TU_DAILY, "x", 20070301, 20070331, 0,
                                root_.file("IMPORT/hdr.txt").c_str(), "header");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->bars[0].time, date_to_seconds(20070313, 0));
  EXPECT_FLOAT_EQ(h->bars[0].close, 7.5f);
  free_chart_data(h);
  free_chart_data(chart);

  // A missing file gives no chart and a message naming it.
  EXPECT_EQ(
      parse_web_data(TU_DAILY, "x", 0, 0, 0, root_.file("IMPORT/none.txt").c_str(), "date,close"),
      nullptr);
  EXPECT_TRUE(status_.saw("can't open file:"));
}

// A trader's own file: a heading, a line of another layout, a total at the
// end and blank lines.  The good lines are imported; the bad ones are
// counted and reported with the file and the first one's line number, and
// a file of bad lines only is refused naming the same.
TEST_F(WebImportTest, BadLinesOfAnImportFileAreLeftOutAndReported) {
  struct Case {
    const char *name, *text;
    int bars;                    // 0: no chart
    const char *before, *after;  // the report around the path; null none
  } cases[] = {
      {"mixed.csv",
       "Date,Open,High,Low,Close,Volume\n"
       "2007-03-12,1,2,0.5,1.5,100\n"
       "\n"
       "2007-03-13,1,2,0.5,1.25,200\n"
       "n/a,1,2,0.5,1.25,200\n"
       "2007-03-14,1,2,0.5,1.75,300\n"
       "Total,,,,,600\n"
       "\n",
       3, "3 bad lines left out (the first at line 1): ", ""},
      {"clean.csv", "2007-03-12,1,2,0.5,1.5,100\n\n", 1, nullptr, nullptr},
      {"other.csv", "heading\n03/12/07;1;2\n", 0, "", ", line 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string rel = std::string("IMPORT/") + c.name, path = root_.file(rel.c_str());
    root_.write(rel.c_str(), c.text);
    status_.lines.clear();
    chart_rec *chart = parse_web_data(TU_DAILY, "acme", 20070301, 20070331, 0, path.c_str(),
                                      "Date,Open,High,Low,Close,Volume");
    // Long reports arrive in pieces cut at blanks: they are compared
    // without blanks.
    auto squeeze = [](std::string t) {
      t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
      return t;
    };
    std::string said;
    for (const std::string &l : status_.take()) said += squeeze(l);
    if (!c.bars) {
      EXPECT_EQ(chart, nullptr);
      EXPECT_NE(said.find(squeeze("Bad data read, (possibly incorrect import format)")),
                std::string::npos)
          << said;
    } else {
      ASSERT_NE(chart, nullptr) << said;
      EXPECT_EQ(chart->header.bar_count, c.bars);
      // The last bar holds the latest date: 14 March with close 1.75 in mixed.csv, and 12 March
      // with 1.5 in clean.csv.
      EXPECT_FLOAT_EQ(chart->bars[c.bars - 1].close, c.bars == 3 ? 1.75f : 1.5f);
      free_chart_data(chart);
    }
    if (c.before) {
      EXPECT_NE(said.find(squeeze(c.before + path + c.after)), std::string::npos) << said;
    } else {
      EXPECT_EQ(said.find("badline"), std::string::npos) << said;
    }
  }

  // A file longer than the span asked for is read whole.
  std::string many;
  for (int i = 0; i < 900; i++) {
    char line[64];
    // Nine hundred consecutive days from 3 January 2000; d is yyyymmdd, so d / 10000 is the year,
    // d / 100 % 100 the month and d % 100 the day, e.g. 20000103 gives 2000-01-03.
    int d = add_days(20000103, i);
    snprintf(line, sizeof line, "%04d-%02d-%02d,1,2,0.5,1.5,100\n", d / 10000, d / 100 % 100,
             d % 100);
    many += line;
  }
  root_.write("IMPORT/long.txt", many);
  chart_rec *chart =
      parse_web_data(TU_DAILY, "acme", 20070312, 20070312, 0, root_.file("IMPORT/long.txt").c_str(),
                     "Date,Open,High,Low,Close,Volume");
  ASSERT_NE(chart, nullptr);
  // All 900 bars arrive, though only 12 March 2007 was asked for.
  EXPECT_EQ(chart->header.bar_count, 900);
  free_chart_data(chart);
}

// import.cfg's heading gives date columns their pattern only when its
// second token is a date pattern; a heading that names the list leaves
// dates read month/day/year.
TEST_F(WebImportTest, ImportCfgHeadingIsADatePatternOnlyWhenItReadsAsOne) {
  root_.write("IMPORT/acme.csv", "03/14/2007,1,2,0.5,1.25,200\n03/15/2007,1,2,0.5,1.5,100\n");
  root_.write("IMPORT/acme2.csv", "2007-03-14,1,2,0.5,1.25,200\n2007-03-15,1,2,0.5,1.5,100\n");
  struct Case {
    const char *heading, *file;
  } cases[] = {
      {"Format \"Fields of each line\"", "IMPORT/acme.csv"},
      {"Import formats", "IMPORT/acme.csv"},
      {"DATEFORMAT yyyy-mm-dd", "IMPORT/acme2.csv"},
  };
  // The first two headings read as no date pattern, so acme.csv's 03/14/2007 reads month/day/year;
  // DATEFORMAT yyyy-mm-dd makes acme2.csv's 2007-03-14 readable.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.heading);
    root_.write("CONFIG/import.cfg",
                std::string(c.heading) + "\nPlain Date,Open,High,Low,Close,Volume\n");
    // Without this the list loaded in SetUp would be used and the new heading never read.
    free_import_cfg();
    chart_rec *chart =
        parse_web_data(TU_DAILY, "acme", 20070301, 20070331, 0, root_.file(c.file).c_str(),
                       "Date,Open,High,Low,Close,Volume");
    ASSERT_NE(chart, nullptr);
    ASSERT_EQ(chart->header.bar_count, 2);
    EXPECT_EQ(chart->bars[0].time, date_to_seconds(20070314, 0));
    EXPECT_FLOAT_EQ(chart->bars[1].close, 1.5f);
    free_chart_data(chart);
  }
}

TEST_F(WebImportTest, MissingParseFileIsReported) {
  // SetUp writes no daily.cfg, so the web import has no parse file to open.
  EXPECT_EQ(import(), nullptr);
  EXPECT_TRUE(status_.saw("could not open parse file:"));
}

// ---------------------------------------------------------------------------
// Text export.

TEST_F(WebImportTest, ExportWritesTheChosenFormat) {
  // A new chart with room for bars; the two bars are copied in, and bar_count and spare are
  // adjusted by hand.
  chart_rec *chart = new_chart("IBM", TU_DAILY);
  ASSERT_NE(chart, nullptr);
  chart_bar bars[2] = {};
  // Fields in order: open, high, low, close, volume, two zeroed fields, then the time in seconds.
  bars[0] = {10.5f, 11.25f, 10.125f, 11.0f, 1200, {0}, 0, (int32_t)date_to_seconds(20070314, 0)};
  bars[1] = {11.0f, 12.0f, 10.9877f, 11.5f, 800, {0}, 0, (int32_t)date_to_seconds(20070315, 0)};
  ASSERT_GE(chart->spare, 2);
  memcpy(chart->bars, bars, sizeof bars);
  chart->header.bar_count = 2;
  // The two bars now in use are taken from the spare count.
  chart->spare -= 2;

  // Format 2 names the pair "Full" with its six fields, and format 4 names "Short" with date and
  // close; export_chart_data takes only even positions from 2, so "Volumes" at 0 is never written.
  struct Case {
    uint32_t flags;
    const char *ext;
    int format;
    const char *file;
    const char *text;
  } cases[] = {
      {0, ".csv", 2, "EXPORT/IBM.csv",
       "03/14/2007,10.50,11.25,10.125,11.00,1200\r\n03/15/2007,11.00,12.00,10.9877,11.50,800\r\n"},
      {0x8 | 0x10, "txt", 4, "EXPORT/IBM-d.txt",
       "My header\r\n03/14/2007,11.00\r\n03/15/2007,11.50\r\n"},
  };
  // A position names a format as the Export Settings dialog lists them:
  // the fields written are those beside that name, not the pair's before.
  root_.write("CONFIG/import.cfg",
              "DATEFORMAT yyyy-mm-dd\n"
              "Volumes date,volume\n"
              "Full Date,Open,High,Low,Close,Volume\n"
              "Short date,close\n");
  free_import_cfg();
  strcpy(g_settings.ExpFileHdr, "My header");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    // Flags 0x8 | 0x10 together add the "My header" line and the "-d" daily suffix; with 0 neither
    // is written.
    g_pref_flags = c.flags;
    // "txt" has no leading dot, so one is added; ".csv" is used as given.
    strcpy(g_settings.ExpFileExt, c.ext);
    g_settings.ExpDataFmt = c.format;
    status_.take();
    status_.lines.clear();
    EXPECT_EQ(export_chart_data(chart), 1);
    // Traced prices: 10.5 prints as "10.5000" and loses two zeros to become "10.50"; 10.125 loses
    // one and becomes "10.125"; 10.9877 keeps all its digits. Dates follow g_date_style
    // (month/day/year here), not import.cfg's yyyy-mm-dd, and lines end in CR LF.
    EXPECT_EQ(root_.read(c.file), c.text);
    EXPECT_TRUE(status_.saw("Exported data to: " + root_.file(c.file)));
  }
  // No such format: nothing is written.
  g_settings.ExpDataFmt = 40;
  // Position 40 is past the end of the list, so the format stays empty, split_format finds no
  // pieces and the export refuses.
  EXPECT_EQ(export_chart_data(chart), 0);
  EXPECT_TRUE(status_.saw("Unable to create export file"));

  // On a full disk the report names the file and the cause, and the
  // export written before stays whole.
  g_settings.ExpDataFmt = 2;
  g_pref_flags = 0;
  strcpy(g_settings.ExpFileExt, ".csv");
  const std::string before = root_.read("EXPORT/IBM.csv");
  status_.take();
  status_.lines.clear();
  {
    // Only the export inside this block runs under kv_full_disk, and it must return 0.
    kv_full_disk full(16);
    EXPECT_EQ(export_chart_data(chart), 0);
  }
  // The report may be folded over lines: read as one text.
  std::string all;
  for (const std::string &l : status_.take()) all += l + " ";
  EXPECT_NE(all.find("Unable to create export file"), std::string::npos) << all;
  EXPECT_NE(all.find(root_.file("EXPORT/IBM.csv") + " (the disk is full)"), std::string::npos)
      << all;
  // The failed kv_write_file_atomic leaves the earlier IBM.csv unchanged, as compared here.
  EXPECT_EQ(root_.read("EXPORT/IBM.csv"), before);
  free_chart_data(chart);
}

}  // namespace
