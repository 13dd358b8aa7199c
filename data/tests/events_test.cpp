// Events.txt: refreshed from calendar pages served on the loopback
// address, and read back into the events list.
#include "data/events.h"

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/testing/fixture.h"
#include "platform/testing/wait.h"
#include "platform/thread.h"
#include "settings/settings.h"
#include "data/dates.h"
#include "data/inet.h"
#include "data/mainwnd.h"
#include "data/srcdata.h"
#include "data/tests/http_test_server.h"
#include "data/tests/status_capture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A calendar row: date, time, statistic, period and five cells not used.
std::string row(const char *date, const char *time, const char *stat, const char *period) {
  // Each row has nine cells, and the statistic sits inside a link. The tests expect a stored line
  // to join the statistic and the period, as in "Retail Sales Feb".
  return std::string("<tr><td>") + date + "</td><td>" + time + "</td><td><a href=\"s.htm\">" +
         stat + "</a></td><td>" + period +
         "</td><td>1</td><td>2</td><td>3</td><td>4</td><td>5</td></tr>";
}

// The status defaults to 200, so an error page needs only a different code. Every line of the page
// ends in CRLF.
canned_reply calendar(const std::string &rows, int status = 200) {
  canned_reply r;
  r.status = status;
  r.body = "<html><body>\r\n<table><tr><th>Date</th><th>Time</th><th>Briefing Forecast</th></tr>" +
           rows + "</table>\r\n</body></html>\r\n";
  return r;
}

// Every test gets a temp root with a DATA folder, this server as the calendar server, an open
// internet session and a clock fixed at noon UTC on 20 March 2007.
class EventsTest : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    reset_settings();
    // Pointing the data root at the temp folder makes DATA/Events.txt resolve inside it.
    snprintf(g_data_root, sizeof g_data_root, "%s", root_.path().c_str());
    kv_make_dirs(root_.file("DATA").c_str(), nullptr);
    snprintf(g_calendar_server, sizeof g_calendar_server, "%s", server_.url("").c_str());
    g_inet_session = inet_open_session();
    // 20 March 2007: the weeks of the year run up to week 13.
    kv_clock_set_local_offset(0);
    kv_clock_set_utc_ms(date_to_seconds(20070320, 12 * 3600) * 1000);
  }
  void TearDown() override {
    // Undoes each global set by SetUp or by a test, including g_program_exiting, so the next test
    // starts from the same state.
    inet_close_session(g_inet_session);
    g_inet_session = nullptr;
    g_program_exiting = 0;
    kv_clock_reset();
    reset_settings();
    TempRootTest::TearDown();
  }
  std::string events() { return root_.read("DATA/Events.txt"); }
  // The calendar weeks asked for, in order.
  std::vector<std::string> weeks_asked() {
    // A request head begins "GET /c/ec/200712.html ...", so the six characters after "/c/ec/" are
    // the year and a two-digit week. Requests without that path are skipped.
    std::vector<std::string> out;
    for (const std::string &r : server_.requests()) {
      size_t at = r.find("/c/ec/");
      if (at != std::string::npos) out.push_back(r.substr(at + 6, 6));
    }
    return out;
  }

  http_test_server server_;
};

// The header line the tests expect at the top of every file written, with a CRLF ending.
const char kHeader[] = "# Format: Date,Time,Type,Symbol,Text\r\n";

// With no file, the test expects weeks 2 to 13 asked in order. Weeks with no canned page get the
// server's 404 and add nothing. "Mar 15" at "8:30" is stored as 03/15/2007,08:30.
TEST_F(EventsTest, MissingFileIsCreatedAndFilledSinceJanuary) {
  server_.on("/c/ec/200711.html", calendar(row("Mar 15", "8:30", "Retail Sales", "Feb") +
                                           row("Mar 15", "10:00", "Business Inventories", "Jan")));
  server_.on("/c/ec/200712.html", calendar(row("Mar 20", "8:30", "Housing Starts", "Feb")));
  EXPECT_EQ(write_events_file(), 1);
  EXPECT_EQ(events(), std::string(kHeader) +
                          "03/15/2007,08:30,,,Retail Sales Feb A-\r\n"
                          "03/15/2007,10:00,,,Business Inventories Jan C-\r\n"
                          "03/20/2007,08:30,,,Housing Starts Feb B-\r\n");
  std::vector<std::string> want;
  // Pads with a leading zero below 10, so w = 2 gives "200702" and w = 13 gives "200713".
  for (int w = 2; w <= 13; w++)
    want.push_back("2007" + std::string(w < 10 ? "0" : "") + std::to_string(w));
  EXPECT_EQ(weeks_asked(), want);
}

// The test expects fetching to resume at week 12, the week of the last stored line. That week's
// Retail Sales line is already stored and is not written again; CPI is appended. The "# a note"
// line stays where it was.
TEST_F(EventsTest, TheLastStoredWeekComesAgainWithoutRepeatingItsLines) {
  root_.write("DATA/Events.txt", std::string(kHeader) + "03/01/2007,08:30,,,PPI Jan B-\r\n" +
                                     "03/15/2007,08:30,,,Retail Sales Feb A-\r\n# a note\r\n");
  server_.on("/c/ec/200712.html", calendar(row("Mar 15", "8:30", "Retail Sales", "Feb") +
                                           row("Mar 16", "8:30", "CPI", "Feb")));
  EXPECT_EQ(write_events_file(), 1);
  EXPECT_EQ(weeks_asked(), (std::vector<std::string>{"200712", "200713"}));
  EXPECT_EQ(events(), std::string(kHeader) + "03/01/2007,08:30,,,PPI Jan B-\r\n" +
                          "03/15/2007,08:30,,,Retail Sales Feb A-\r\n# a note\r\n" +
                          "03/16/2007,08:30,,,CPI Feb B+\r\n");
  // Nothing new: the file stays as it is.
  std::string before = events();
  // A run that adds nothing returns 0 and leaves every byte of the file as it was.
  EXPECT_EQ(write_events_file(), 0);
  EXPECT_EQ(events(), before);
}

// The stored text ends without a line end. Both weeks fail: week 12 is cut half-way and week 13 is
// a 500 page. The call returns 0 and writes none of their rows, although half of the cut page
// would parse.
TEST_F(EventsTest, BadPagesNeverReachTheFile) {
  std::string stored = std::string(kHeader) + "03/19/2007,08:30,,,PPI Feb B-";  // no line end
  root_.write("DATA/Events.txt", stored);
  canned_reply cut =
      calendar(row("Mar 19", "8:30", "Retail Sales", "Feb") + row("Mar 20", "8:30", "CPI", "Feb"));
  cut.truncate = true;  // the body stops half-way
  server_.on("/c/ec/200712.html", cut);
  server_.on("/c/ec/200713.html",
             calendar(row("Mar 21", "8:30", "CPI", "Feb"), 500));  // an error page
  EXPECT_EQ(write_events_file(), 0);
  EXPECT_EQ(events(), stored);

  // A good page later: its lines start on a line of their own.
  server_.on("/c/ec/200713.html", calendar(row("Mar 21", "8:30", "CPI", "Feb")));
  // Week 12 is still cut, but the good week 13 is written and the call returns 1. The appended
  // text starts with CRLF so the unterminated stored line is closed first.
  EXPECT_EQ(write_events_file(), 1);
  EXPECT_EQ(events(), stored + "\r\n03/21/2007,08:30,,,CPI Feb B+\r\n");
}

// Week 13 answers after 1500 ms. The editor thread waits until the server has logged any request,
// then rewrites the file. The test expects the edited text plus the new line, so the writer must
// take the file as it stands after the pages arrive.
TEST_F(EventsTest, AnEditWhileThePagesAreReadIsKept) {
  std::string stored = std::string(kHeader) + "03/19/2007,08:30,,,PPI Feb B-\r\n";
  root_.write("DATA/Events.txt", stored);
  canned_reply slow = calendar(row("Mar 21", "8:30", "CPI", "Feb"));
  slow.delay_ms = 1500;
  server_.on("/c/ec/200713.html", slow);
  // The user edits the file while the first page is on its way.
  std::string edited = stored + "03/30/2007,00:00,,ibm,Earnings\r\n";
  std::thread editor([&] {
    kv_wait_until([&] { return !server_.requests().empty(); }, 1000);
    root_.write("DATA/Events.txt", edited);
  });
  EXPECT_EQ(write_events_file(), 1);
  editor.join();
  EXPECT_EQ(events(), edited + "03/21/2007,08:30,,,CPI Feb B+\r\n");
}

// Even with g_program_exiting set, the file is left holding the header line, but no week is asked
// for and the call returns 0.
TEST_F(EventsTest, NoFetchingOnceTheProgramExits) {
  g_program_exiting = 1;
  EXPECT_EQ(write_events_file(), 0);
  EXPECT_EQ(events(), kHeader);
  EXPECT_TRUE(server_.requests().empty());
}

// The calendar server: the one srcdata.cfg names when none is set; with
// neither, the file is neither fetched for nor made.
TEST_F(EventsTest, TheServerComesFromSrcdataAndWithoutOneNothingHappens) {
  // With no calendar server in the global or in srcdata.cfg, nothing is fetched, no file is made,
  // and no status line is written at all.
  g_calendar_server[0] = 0;
  free_srcdata_cfg();
  kv_make_dirs(root_.file("CONFIG").c_str(), nullptr);
  root_.write("CONFIG/srcdata.cfg", "MULTIQUOTE 1\n  live live.cfg\n");
  {
    StatusCapture status;
    EXPECT_EQ(write_events_file(), 0);
    EXPECT_TRUE(status.take().empty());
  }
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(kv_file_exists(root_.file("DATA/Events.txt").c_str()));

  // The cached srcdata.cfg is freed before each rewrite so the new text is read. It is freed again
  // at the end so later tests do not see this server.
  free_srcdata_cfg();
  root_.write("CONFIG/srcdata.cfg", "CALENDAR_SERVER " + server_.url("") + "\n");
  server_.on("/c/ec/200712.html", calendar(row("Mar 20", "8:30", "Housing Starts", "Feb")));
  EXPECT_EQ(write_events_file(), 1);
  // The server taken from srcdata.cfg is asked for the same 12 weeks as the global one.
  EXPECT_EQ(weeks_asked().size(), 12u);
  free_srcdata_cfg();
}

// A server that is not there is asked for one week, and its failure is one
// line, not one a week.
TEST_F(EventsTest, AServerThatCannotBeReachedIsAskedOnceAndReportedOnce) {
  // Binding to port 0 and reading back the port gives one that was just free. Closing the socket
  // leaves nothing listening there, so connecting is refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(fd, (sockaddr *)&a, sizeof a), 0);
  ASSERT_EQ(getsockname(fd, (sockaddr *)&a, &len), 0);
  close(fd);  // nothing listens on the port now
  snprintf(g_calendar_server, sizeof g_calendar_server, "http://127.0.0.1:%d", ntohs(a.sin_port));
  StatusCapture status;
  EXPECT_EQ(write_events_file(), 0);
  size_t failures = 0;
  // Exactly one CInternetException line is expected, not one for each of the 12 weeks.
  for (const std::string &l : status.take())
    if (l.find("CInternetException") != std::string::npos) failures++;
  EXPECT_EQ(failures, 1u);
}

TEST_F(EventsTest, AFileThatCannotBeReadIsReportedAndLeftAlone) {
  // A folder at the file's path makes it unreadable. The failure is reported only once
  // PREF_REPORT_PROBLEMS is set. Neither call fetches anything or removes the folder.
  kv_make_dirs(root_.file("DATA/Events.txt").c_str(), nullptr);  // a folder in its place
  StatusCapture status;
  EXPECT_EQ(write_events_file(), 0);
  EXPECT_FALSE(status.saw("Can not create:"));
  g_pref_flags |= PREF_REPORT_PROBLEMS;
  EXPECT_EQ(write_events_file(), 0);
  EXPECT_TRUE(status.saw("Can not create:"));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_TRUE(kv_dir_exists(root_.file("DATA/Events.txt").c_str()));
}

TEST_F(EventsTest, StopMaskOfThePageReader) {
  // Each page_status holds the transport error first and the HTTP status second. The expected
  // masks are: a null line with no failure gives 32; adding a transport error adds 0x10000; a 404
  // page with a line gives 0x10000 alone.
  page_status ok = {0, 200}, failed = {12002, 0}, error_page = {0, 404};
  EXPECT_EQ(match_event_keywords("line", &ok), 0);
  EXPECT_EQ(match_event_keywords(nullptr, &ok), 32);
  EXPECT_EQ(match_event_keywords(nullptr, &failed), 32 | 0x10000);
  EXPECT_EQ(match_event_keywords("line", &error_page), 0x10000);
}

TEST_F(EventsTest, EventsListReadsTheFile) {
  std::string text = std::string(kHeader) +
                     "12/24/2009,9:30,,ibm,Earnings, after the close, with call\r\n"
                     "#12/25/2009,00:00,,,commented out\r\n"
                     "3/1/2010, 14 : 05 : 09 ,x,Es," +
                     std::string(120, 'd') +
                     "\r\n"
                     "03/02/2010,,,,whole day\n"
                     "13/01/2010,08:30,,,bad month\r\n"
                     "03/03/2010,25:00,,,bad hour\r\n"
                     "03/04/2010,08:30,,only four fields\r\n"
                     "\r\n"
                     "03/05/2010,08:30,," +
                     std::string(40, 's') + ",long symbol\r\n";
  root_.write("DATA/Events.txt", text);
  event_list list = {nullptr, 0};
  // Four of the lines are accepted. The header, the "#" line, month 13, hour 25, the four-field
  // line and the empty line are skipped. A one-digit hour, spaces around the time parts and an
  // LF-only ending are all accepted.
  EXPECT_EQ(read_events_file(&list), 4);
  ASSERT_EQ(list.count, 4);
  event_rec *e = list.head;
  EXPECT_EQ(e->time, date_to_seconds(20091224, 9 * 3600 + 30 * 60));
  EXPECT_STREQ(e->label, "IBM");
  // Everything after the fourth comma is the text, commas included.
  EXPECT_STREQ(e->text, "Earnings, after the close, with call");
  e = e->next;
  EXPECT_EQ(e->time, date_to_seconds(20100301, 14 * 3600 + 5 * 60 + 9));
  EXPECT_STREQ(e->label, "ES");
  // The 120-character text is kept to its first 99 characters.
  EXPECT_EQ(std::string(e->text), std::string(99, 'd'));
  e = e->next;
  // A line with an empty time is placed at midnight of its date.
  EXPECT_EQ(e->time, date_to_seconds(20100302, 0));
  EXPECT_STREQ(e->text, "whole day");
  e = e->next;
  // Symbols are upper-cased, and the 40-character one is cut to 31.
  EXPECT_EQ(std::string(e->label), std::string(31, 'S'));
  EXPECT_EQ(e->next, nullptr);
  free_events_list(&list);
  // Freeing the list also resets its head to null.
  EXPECT_EQ(list.head, nullptr);

  kv_delete_file(root_.file("DATA/Events.txt").c_str(), nullptr);
  // A missing file reads as zero events and leaves the list empty.
  EXPECT_EQ(read_events_file(&list), 0);
  EXPECT_EQ(list.head, nullptr);
}

}  // namespace
