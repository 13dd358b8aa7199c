// The connection against a fake TWS: handshake, start-up requests, reading
// fields, the reader thread, closing, and input that ends the stream.
#include "platform/locks.h"
#include "platform/testing/wait.h"
#include "quotes/qrclient.h"
#include "broker/tests/tws_fixture.h"
#include "broker/twsreq.h"

#include <cfloat>
#include <poll.h>
#include <sys/ioctl.h>

namespace {

// What the handler of message 9 read: a text, an integer and a double.
struct read_values {
  // Number and value start at -1, so a field read as 0 shows apart from no read at all; count is
  // atomic because the reader thread may run this handler while the test thread looks.
  std::string text;
  int number = -1;
  double value = -1;
  std::atomic<int> count{0};
};
read_values g_read;

// Handlers take only an int, so what they read goes out through the global g_read; the reads must
// come in this order, text, integer, double, to match the three fields tests send after id 9.
void read_three(int) {
  g_read.text = tws_read_text();
  g_read.number = tws_read_int();
  g_read.value = tws_read_double();
  g_read.count++;
}

// Atomic because sum_nine runs on the reader thread while pump_until polls it from the test
// thread.
std::atomic<int> g_nine_sum{0};
// Reads two integers per message, drops the first and adds the second. For the fields
// {"9","1","40","9","1","2"} that is two messages, adding 40 and then 2, so the sum reaches 42.
void sum_nine(int) {
  tws_read_int();
  g_nine_sum += tws_read_int();
}

class TwsConnTest : public TwsTest {
 protected:
  // The globals outlive each test, so every test starts them afresh here.
  void SetUp() override {
    TwsTest::SetUp();
    g_read.text.clear();
    g_read.number = -1;
    g_read.value = -1;
    g_read.count = 0;
    g_nine_sum = 0;
  }
  // Reads messages on this thread until one was handled.
  int process_one() {
    // One call of tws_process_message may not finish a message that arrives in pieces, so it is
    // called again until it reports a handled message; 0 if the wait gives up first.
    return kv_wait_until([] { return tws_process_message() != 0; }) ? 1 : 0;
  }
};

TEST_F(TwsConnTest, HandshakeSendsVersionsAndStartupRequests) {
  struct {
    int server_version, client_id;
    std::vector<std::string> handshake, requests;
  } cases[] = {
      // A client id of 0 also binds TWS's own orders; server 37 and up.
      {38, 7, {"37", "7"}, {"8", "1", "1", "49", "1"}},
      {37, 0, {"37", "0"}, {"8", "1", "1", "15", "1", "1", "49", "1"}},
  };
  // Each case checks the client's handshake, its version then its client id, and the start-up
  // requests. "8","1","1" is the request that ReqIds(1) also sends; only client id 0 adds
  // "15","1","1"; "49","1" carries no fields, as tws_request_fields counts it.
  for (auto &c : cases) {
    SCOPED_TRACE(c.server_version);
    fake_tws_peer peer;
    std::vector<std::string> got;
    // got receives the fields the client sent in the handshake.
    ASSERT_EQ(1, connect_peer(peer, c.server_version, c.client_id, &got));
    EXPECT_EQ(c.handshake, got);
    // Reads exactly as many fields as the expected requests hold, so an extra or missing request
    // fails the compare.
    EXPECT_EQ(c.requests, peer.read_fields((int)c.requests.size()));
    EXPECT_EQ(1, g_tws_connected.load());
    EXPECT_EQ(c.server_version, g_tws_server_version.load());
    EXPECT_STREQ("20261210 14:00:00 EST", g_tws_connect_time);
    EXPECT_TRUE(has_status("IB connection established:"));

    // A second connect reports 501 and leaves the connection alone.
    int fd = g_tws_socket.load();
    // The second connect still returns 1, and the socket number must stay the same.
    EXPECT_EQ(1, tws_connect("127.0.0.1", peer.port, c.client_id, wnd_));
    EXPECT_TRUE(has_status("501 Already connected to TWS"));
    EXPECT_EQ(fd, g_tws_socket.load());

    EXPECT_EQ(1, tws_request_close(wnd_));
    // The close completes later, so the test pumps until the connected flag drops.
    ASSERT_TRUE(pump_until([] { return !g_tws_connected.load(); }));
    EXPECT_TRUE(peer.sees_end());
    EXPECT_EQ(-1, g_tws_socket.load());
    // Cleared so that the next case's has_status checks can't match lines from this case.
    statuses_.clear();
  }
}

TEST_F(TwsConnTest, OldServerIsRefusedAndItsSocketClosed) {
  fake_tws_peer peer;
  std::vector<std::string> got;
  // Server version 36 is below 37, so the client stops before sending its client id and got holds
  // only "37".
  EXPECT_EQ(0, connect_peer(peer, 36, 7, &got));
  EXPECT_EQ(std::vector<std::string>{"37"}, got);  // no client id
  EXPECT_TRUE(has_status("503 TWS is out of date and must be upgraded"));
  EXPECT_EQ(0, g_tws_connected.load());
  EXPECT_EQ(-1, g_tws_socket.load());
  EXPECT_TRUE(peer.sees_end());
}

TEST_F(TwsConnTest, NoPeerListeningFailsWithRefusal) {
  int port;
  {
    // The peer goes out of scope and stops listening, so a connect to its port is refused.
    fake_tws_peer gone;
    port = gone.port;
  }
  EXPECT_EQ(0, tws_connect("127.0.0.1", port, 1, wnd_));
  EXPECT_TRUE(has_status("IB TWS refused connection (TWS may not be running)"));
  EXPECT_EQ(-1, g_tws_socket.load());
}

TEST_F(TwsConnTest, FieldsAreReadWholeAcrossSegmentsAndEmptyFieldsAreZero) {
  fake_tws_peer peer;
  ASSERT_EQ(1, connect_peer(peer, 38, 7));
  // Consumes the five start-up fields sent for client id 7, "8","1","1","49","1", so that later
  // reads see only what the test causes.
  peer.read_fields(5);
  g_tws_msg_handlers[9] = read_three;

  // One message in pieces, with gaps inside fields.
  std::string msg = field_bytes({"9", "AB CD", "-12", "2.5"});
  // Sends the message three bytes at a time, 30 ms apart, so fields and even the gap inside "AB
  // CD" are split across reads; process_one has to keep reading until the whole message is in.
  std::thread t([&] {
    for (size_t i = 0; i < msg.size(); i += 3) {
      peer.send_raw(msg.substr(i, 3));
      kv_sleep_ms(30);
    }
  });
  ASSERT_EQ(1, process_one());
  t.join();
  EXPECT_EQ("AB CD", g_read.text);
  EXPECT_EQ(-12, g_read.number);
  EXPECT_EQ(2.5, g_read.value);

  // Empty text, integer and double fields.
  peer.send_fields({"9", "", "", ""});
  ASSERT_EQ(1, process_one());
  EXPECT_EQ("", g_read.text);
  EXPECT_EQ(0, g_read.number);
  EXPECT_EQ(0.0, g_read.value);

  // Doubles that are no finite number read as 0; the largest double stays.
  const struct {
    const char *text;
    double value;
  } doubles[] = {{"nan", 0}, {"-inf", 0}, {"1e999", 0}, {"1.7976931348623157E308", DBL_MAX}};
  for (const auto &d : doubles) {
    SCOPED_TRACE(d.text);
    peer.send_fields({"9", "", "", d.text});
    ASSERT_EQ(1, process_one());
    EXPECT_EQ(d.value, g_read.value);
  }

  // An empty message id is reported, and nothing is handled.
  peer.send_raw(std::string(1, '\0'));
  ASSERT_TRUE(kv_wait_until([&] {
    EXPECT_EQ(0, tws_process_message());
    return has_status("507 Null string read when expecting integer");
  }));
  EXPECT_EQ(1, g_tws_connected.load());

  // An error message goes to the error handling.
  peer.send_fields({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm"});
  ASSERT_EQ(1, process_one());
  EXPECT_TRUE(has_status("Market data farm connection is OK"));
  EXPECT_EQ(std::vector<int>{TWS_SOUND_CONNECTED}, sounds());
}

TEST_F(TwsConnTest, ReaderThreadDispatchesUntilThePeerCloses) {
  fake_tws_peer peer;
  ASSERT_EQ(1, connect_peer(peer, 38, 7));
  peer.read_fields(5);
  g_tws_msg_handlers[9] = sum_nine;
  // From here on the reader thread dispatches messages, and the test thread only pumps posted
  // work.
  ASSERT_EQ(1, start_socket_input_thread());
  peer.send_fields({"9", "1", "40", "9", "1", "2"});
  // Code 2103 must come out as the "Market data farm is disconnected" line.
  peer.send_fields({"4", "2", "3", "2103", "Market data farm connection is broken:usfarm"});
  ASSERT_TRUE(pump_until([] { return g_nine_sum.load() == 42; }));
  ASSERT_TRUE(pump_until([this] { return has_status("Market data farm is disconnected"); }));

  // An orderly close: g_tws_closed stays 0 and one TWS_FD_CLOSE is recorded, where the reset below
  // sets g_tws_closed to 1.
  peer.close_client();
  ASSERT_TRUE(pump_until([] { return !g_tws_connected.load(); }));
  EXPECT_TRUE(has_status("IB connection closed"));
  EXPECT_EQ(0, g_tws_closed.load());
  EXPECT_EQ(std::vector<int>{TWS_FD_CLOSE}, closes_);
  EXPECT_EQ(-1, g_tws_socket.load());
}

TEST_F(TwsConnTest, ResetByPeerClearsRecordTickers) {
  mqt *rec = create_multiquote_struct("IBM");
  ASSERT_NE(nullptr, rec);
  // Nonzero ticker and streams, so the reset can be seen zeroing both.
  rec->symbol_slot = 5;
  rec->streams_held = 0x11;
  std::vector<mqt *> cleared;
  // The hook must be a captureless lambda, so it reaches the vector through a static pointer.
  static std::vector<mqt *> *s_cleared;
  s_cleared = &cleared;
  g_mqt_hooks.clear_symbol_slot = [](mqt *r) { s_cleared->push_back(r); };

  fake_tws_peer peer;
  ASSERT_EQ(1, connect_peer(peer, 38, 7));
  peer.read_fields(5);
  ASSERT_EQ(1, start_socket_input_thread());
  // A reset rather than an orderly close.
  peer.reset_client();
  ASSERT_TRUE(pump_until([] { return !g_tws_connected.load(); }));
  EXPECT_TRUE(has_status("TWS reset connection"));
  EXPECT_EQ(1, g_tws_closed.load());
  EXPECT_EQ(std::vector<int>{TWS_SOUND_DISCONNECTED}, sounds());
  EXPECT_EQ(0, rec->symbol_slot);
  EXPECT_EQ(0u, rec->streams_held);
  EXPECT_EQ(std::vector<mqt *>{rec}, cleared);
  EXPECT_EQ(-1, g_tws_socket.load());
  // Frees the record made above, which the fixture does not track.
  free_all_mqts();
}

TEST_F(TwsConnTest, BadInputClosesTheConnectionCleanly) {
  struct {
    const char *what;
    std::string bytes;
    const char *report;
  } cases[] = {
      {"field too long", "9" + std::string(1, '\0') + std::string(TWS_FIELD_MAX + 10, 'x'),
       "field too long"},
      {"message id too long", std::string(TWS_MSG_ID_MAX + 5, '7'), "message id too long"},
  };
  g_tws_msg_handlers[9] = read_three;
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    statuses_.clear();
    closes_.clear();
    // Each bad input closes the link, so every case needs a fresh peer.
    fake_tws_peer peer;
    ASSERT_EQ(1, connect_peer(peer, 38, 7));
    peer.read_fields(5);
    ASSERT_EQ(1, start_socket_input_thread());
    peer.send_raw(c.bytes);
    ASSERT_TRUE(pump_until([] { return !g_tws_connected.load(); }));
    EXPECT_TRUE(has_status(c.report));
    EXPECT_TRUE(has_status("Closing the connection to TWS:"));
    EXPECT_TRUE(has_status("IB connection closed"));
    EXPECT_TRUE(peer.sees_end());
  }
}

TEST_F(TwsConnTest, ConnectSequenceRepliesAndUnknownIdsLeaveTheSessionConnected) {
  fake_tws_peer peer;
  ASSERT_EQ(1, connect_peer(peer, 38, 7));
  peer.read_fields(5);
  // The sum reaches 42 (1 from the first reply plus 41 from the last) only if every message in
  // between was stepped over field by field without losing step.
  g_tws_msg_handlers[9] = sum_nine;  // the marker: every other id has no handler
  ASSERT_EQ(1, start_socket_input_thread());
  // Replies to the connect sequence and the data that follows, none of
  // them with a handler yet: each is read to its end.
  std::vector<std::string> open_order = {"5",     "3",   "12",  "IBM", "STK", "",    "0",    "",
                                         "SMART", "USD", "IBM", "BUY", "100", "LMT", "99.5", "0",
                                         "DAY",   "",    "DU1", "O",   "0",   "ref", "7"};
  std::vector<std::vector<std::string>> replies = {
      {"9", "1", "1"},
      {"49", "1", "1765375200"},
      {"15", "1", "DU1,DU2"},
      open_order,
      {"3", "6", "12", "Submitted", "0", "100", "0", "55", "0", "0", "7", ""},
      {"6", "2", "NetLiquidation", "1000", "USD", "DU1"},
      {"1", "6", "5", "4", "101.5", "300", "1"},
      {"2", "6", "5", "5", "300"},
      {"17", "3",   "305", "20261210", "20261211", "2",     "1765375200", "1",
       "2",  "0.5", "1.5", "10",       "1.2",      "false", "3",          "1765375260",
       "1",  "2",   "0.5", "1.5",      "10",       "1.2",   "true",       "3"},
      {"21", "6", "5", "13", "0.1", "0.2", "0.3", "0.4", "0.05", "0.1", "-0.02", "101"},
      {"53", "1"},
  };
  for (const auto &r : replies) peer.send_fields(r);
  peer.send_fields({"9", "1", "41"});
  ASSERT_TRUE(pump_until([] { return g_nine_sum.load() == 42; }));
  EXPECT_FALSE(has_status("Closing the connection to TWS"));
  EXPECT_EQ(1, g_tws_connected.load());
  EXPECT_TRUE(closes_.empty());
  // The link still works both ways.
  ReqIds(1);
  // Checks that sending still works after all the unhandled replies.
  EXPECT_EQ((std::vector<std::string>{"8", "1", "1"}), peer.read_fields(3));
}

TEST_F(TwsConnTest, SilentPeerMidFieldLeavesRequestsAndCloseFree) {
  fake_tws_peer peer;
  ASSERT_EQ(1, connect_peer(peer, 38, 7));
  peer.read_fields(5);
  g_tws_msg_handlers[9] = read_three;
  ASSERT_EQ(1, start_socket_input_thread());
  // The reader is left waiting inside a field; it holds no lock.
  peer.send_raw("9" + std::string(1, '\0') + "AB");
  // With nothing left unread, the reader has taken the bytes and waits mid-field.
  ASSERT_TRUE(kv_wait_until([] {
    int unread = -1;
    return ioctl(g_tws_socket.load(), FIONREAD, &unread) == 0 && unread == 0;
  }));
  // A request and the close must still go through while the reader waits mid-field.
  ReqIds(1);
  EXPECT_EQ((std::vector<std::string>{"8", "1", "1"}), peer.read_fields(3));
  EXPECT_EQ(1, tws_request_close(wnd_));
  ASSERT_TRUE(pump_until([] { return !g_tws_connected.load(); }));
  EXPECT_EQ(-1, g_tws_socket.load());
}

TEST_F(TwsConnTest, CloseAndReaderStartDoNotWaitForAConnectInProgress) {
  // A connect holds the socket lock through resolve, connect and handshake.
  std::atomic<bool> released{false}, held{false};
  kv_event done(KV_MANUAL_RESET);
  // Plays a connect in progress by holding g_tws_socket_lock until done is set.
  std::thread connecting([&] {
    g_tws_socket_lock.lock();
    held = true;
    done.wait(10000);
    released = true;
    g_tws_socket_lock.unlock();
  });
  ASSERT_TRUE(kv_wait_until([&] { return held.load(); }));
  // Both calls return 0 at once, and released still being false shows they did not wait for the
  // lock.
  EXPECT_EQ(0, tws_request_close(wnd_));
  EXPECT_EQ(0, start_socket_input_thread());
  EXPECT_FALSE(released.load());
  done.set();
  connecting.join();
}

TEST_F(TwsConnTest, SendToAResetPeerEndsTheStream) {
  fake_tws_peer peer;
  ASSERT_EQ(1, connect_peer(peer, 38, 7));
  peer.read_fields(5);
  // Once poll reports the socket readable, the peer's reset has arrived.
  peer.reset_client();
  // the reset has arrived once the socket reads as ready
  ASSERT_TRUE(kv_wait_until([] {
    pollfd p{g_tws_socket.load(), POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }));
  // Two requests are sent so that a send fails after the reset, which must record TWS_ECONNRESET.
  ReqIds(1);
  ReqIds(1);
  EXPECT_TRUE(has_status("Closing the connection to TWS: send failed"));
  EXPECT_EQ(TWS_ECONNRESET, g_tws_peer_error.load());
  // The disconnect reports the reset, because g_tws_peer_error holds TWS_ECONNRESET.
  EXPECT_EQ(1, tws_disconnect());
  EXPECT_TRUE(has_status("TWS reset connection"));
}

TEST_F(TwsConnTest, TenthSocketErrorEndsTheConnection) {
  fake_tws_peer peer;
  ASSERT_EQ(1, connect_peer(peer, 38, 7));
  peer.read_fields(5);
  // Eight errors, then a ninth with TWS_ECONNRESET at 938, keep the link open; the tenth, at 942,
  // closes it.
  for (int i = 0; i < 8; i++) tws_error(1, TWS_ERR_SOCKET, "Error reading msg type", 104);
  // Said in words, not by number.
  EXPECT_TRUE(has_status("Socket error: Connection reset by peer"));
  tws_error(1, TWS_ERR_SOCKET, "Error reading msg type", TWS_ECONNRESET);
  EXPECT_TRUE(has_status("Socket error: TWS reset the connection"));
  // The reset is named in words, so its numeric code never appears in a line.
  EXPECT_FALSE(has_status("10054"));
  EXPECT_EQ(-1, g_tws_peer_error.load());
  tws_error(1, TWS_ERR_SOCKET, "Error reading msg type", 104);
  EXPECT_TRUE(has_status("Closing the connection to TWS: too many socket errors"));
  EXPECT_NE(-1, g_tws_peer_error.load());
  EXPECT_TRUE(peer.sees_end());
}

TEST_F(TwsConnTest, UnknownMessageDumpsTheLastTwoMessages) {
  fake_tws_peer peer;
  ASSERT_EQ(1, connect_peer(peer, 38, 7));
  peer.read_fields(5);
  peer.send_fields({"4", "2", "-1", "2104", "farm OK"});
  ASSERT_EQ(1, process_one());
  peer.send_fields({"77", "1"});
  ASSERT_EQ(1, process_one());
  EXPECT_TRUE(has_status("IB Error(77): 505 Fatal Error: Unknown message id"));
  // The dump shows each message as [id] followed by its fields, each ended by ';', with CRLF
  // between messages; the unknown 77 shows only its id, since its fields were never read.
  char dump[2 * TWS_TRACE_RING_SIZE + 8];
  tws_format_trace(dump, sizeof dump);
  EXPECT_STREQ("[4]2;-1;2104;farm OK;\r\n[77]", dump);
}

// Past an unknown message id the stream cannot be read in step: the link
// closes at once, with the one error line, not after a flood of errors read
// out of the bytes that follow.
TEST_F(TwsConnTest, UnknownMessageIdClosesTheLinkWithOneLine) {
  fake_tws_peer peer;
  ASSERT_EQ(1, connect_peer(peer, 38, 7));
  peer.read_fields(5);
  ASSERT_EQ(1, start_socket_input_thread());
  pump();
  statuses_.clear();
  // A 1 MiB run with a NUL at every index divisible by 7 and digits between: indexes 0 to 7 give
  // NUL,"123456",NUL, so it reads as plausible numeric fields.
  std::string garbage(1 << 20, '\0');  // digits and field ends
  for (size_t i = 0; i < garbage.size(); i++)
    if (i % 7) garbage[i] = (char)('0' + i % 10);
  // Unknown id 77, version 1, and then the garbage.
  peer.send_raw(std::string("77") + '\0' + "1" + '\0' + garbage);
  ASSERT_TRUE(pump_until([] { return !g_tws_connected.load(); }));
  EXPECT_TRUE(peer.sees_end());
  // The error is the one line Status Messages gets: the close adds neither
  // its notice nor the reset the unread garbage provokes.
  pump();
  std::string lines;
  int added = 0;
  for (const status &st : statuses_)
    if (st.level & STATMSG_ADD) {
      lines += st.text + "|";
      added++;
    }
  EXPECT_EQ(added, 1) << lines;
  EXPECT_TRUE(has_status("IB Error(77): 505 Fatal Error: Unknown message id"));

  // The next link's close is told again.
  fake_tws_peer next;
  // A fresh link checks that the silencing of the close notice ended with the link it belonged to.
  ASSERT_EQ(1, connect_peer(next, 38, 7));
  next.read_fields(5);
  statuses_.clear();
  EXPECT_EQ(1, tws_disconnect());
  EXPECT_TRUE(has_status("IB connection closed"));
}

TEST_F(TwsConnTest, RequestsWhileDisconnectedReport504) {
  // Sent with no connection, so it must come back as a 504 at notice level.
  ReqIds(1);
  EXPECT_TRUE(has_status("IB Error(504): 504 Not connected"));
  EXPECT_EQ(STATMSG_NOTICE, status_level("504 Not connected"));
}

// ---------------------------------------------------------------------------
// Finding and launching TWS through a window backend.

struct fake_backend {
  // running and launch_ok are what the backend answers; login_after is the attempt on which login
  // first succeeds; logins counts attempts.
  int running = 0, launch_ok = 0, login_after = 0, logins = 0;
};
fake_backend g_fb;

class TwsLaunchTest : public TwsTest {
 protected:
  void SetUp() override {
    TwsTest::SetUp();
    // The global backend is reset for each test.
    g_fb = fake_backend();
    g_tws_window_backend.is_running = [] { return g_fb.running; };
    g_tws_window_backend.launch = [] { return g_fb.launch_ok; };
    // With login_after 3, the first two attempts return 0 and the third returns 1, so a successful
    // connect leaves logins at 3.
    g_tws_window_backend.login = [](const char *, const char *) {
      return ++g_fb.logins >= g_fb.login_after ? 1 : 0;
    };
  }
};

TEST_F(TwsLaunchTest, NotRunningOnThisMachineFailsAndStopsCollection) {
  // The backend reports TWS not running and auto-start is off, so the connect fails and collection
  // stops.
  EXPECT_EQ(0, tws_connect("127.0.0.1", 1, 1, wnd_));
  EXPECT_EQ(0, g_cont_update);
  EXPECT_EQ(std::vector<int>{TWS_SOUND_DISCONNECTED}, sounds());
  EXPECT_EQ(TWS_LAUNCH_IDLE, g_tws_launch_state.load());
  // A second try (the next request) says it no more.
  EXPECT_EQ(0, tws_connect("127.0.0.1", 1, 1, wnd_));
  pump();
  // Over both tries, the not-running line must appear exactly once.
  int said = 0;
  for (auto &s : statuses_)
    said += s.text.find("TWS does not appear to be running!") != std::string::npos;
  EXPECT_EQ(1, said);
}

TEST_F(TwsLaunchTest, LaunchThatCannotStartIsRemembered) {
  // Auto-start is on but launch_ok is 0, so the launch fails and the failed state is kept.
  g_settings.Flags1 |= PREF1_AUTO_START_TWS;
  EXPECT_EQ(0, tws_connect("127.0.0.1", 1, 1, wnd_));
  EXPECT_TRUE(has_status("Attempting to auto start TWS"));
  EXPECT_TRUE(has_status("Unable to auto start TWS"));
  EXPECT_EQ(TWS_LAUNCH_FAILED, g_tws_launch_state.load());
  EXPECT_EQ(0, g_cont_update);
}

TEST_F(TwsLaunchTest, LaunchedTwsIsLoggedIntoAndConnected) {
  g_settings.Flags1 |= PREF1_AUTO_START_TWS;
  g_fb.launch_ok = 1;
  g_fb.login_after = 3;
  fake_tws_peer peer;
  EXPECT_EQ(1, connect_peer(peer, 38, 7));
  EXPECT_EQ(3, g_fb.logins);
  EXPECT_EQ(TWS_LAUNCH_IDLE, g_tws_launch_state.load());
}

TEST_F(TwsLaunchTest, OtherMachineIsConnectedWithoutLaunching) {
  // A host of localhost is taken as another machine, so no login is attempted.
  snprintf(g_settings.QRHostname, sizeof g_settings.QRHostname, "localhost");
  g_settings.Flags1 &= ~PREF1_AUTO_START_TWS;
  fake_tws_peer peer;
  std::thread t([&] {
    // The peer reads only the client version and answers with server version 40 and a time; it
    // reads no more.
    if (!peer.accept_client()) return;
    std::string f;
    peer.read_field(&f);
    peer.send_fields({"40", "20261210 14:00:00 EST"});
  });
  EXPECT_EQ(1, tws_connect("localhost", peer.port, 7, wnd_));
  t.join();
  EXPECT_EQ(0, g_fb.logins);
}

TEST_F(TwsLaunchTest, ConfirmThreadRunsUntilConnectedOrFailed) {
  // Static so the captureless confirm hook can reach it.
  static std::atomic<int> confirms;
  confirms = 0;
  g_fb.running = 1;
  g_tws_window_backend.confirm_dialogs = [] { confirms++; };

  // TWS answers the handshake late: the dialogs are confirmed meanwhile,
  // and no more once connected.
  fake_tws_peer peer;
  std::thread t([&] {
    if (!peer.accept_client()) return;
    std::string f;
    peer.read_field(&f);
    // The peer holds its reply until a dialog has been confirmed, which proves the confirm thread
    // runs during the handshake.
    kv_wait_until([] { return confirms.load() >= 1; });
    peer.send_fields({"38", "20261210 14:00:00 EST"});
    peer.read_field(&f);
  });
  EXPECT_EQ(1, tws_connect("127.0.0.1", peer.port, 7, wnd_));
  t.join();
  int at_connect = confirms.load();
  EXPECT_GE(at_connect, 1);

  // A connect that fails stops the thread as well.
  tws_disconnect();
  int port;
  {
    fake_tws_peer gone;
    port = gone.port;
  }
  EXPECT_EQ(0, tws_connect("127.0.0.1", port, 7, wnd_));
  int at_failure = confirms.load();
  // The count stays unchanged through 600 ms, showing the confirm thread stopped after the failed
  // connect.
  kv_sleep_ms(600);
  EXPECT_EQ(at_failure, confirms.load());
  EXPECT_LE(at_connect, at_failure);
}

TEST_F(TwsConnTest, RelayReachesTheLinkThroughItsHooks) {
  TwsHooksInstalled hooks;
  fake_tws_peer peer;
  std::thread t([&] {
    if (!peer.accept_client()) return;
    std::string f;
    peer.read_field(&f);
    peer.send_fields({"38", "20261210 14:00:00 EST"});
  });
  // The connect, its state, the reader start and the close all go through g_qr_hooks, not through
  // tws_connect and its siblings.
  EXPECT_EQ(1, g_qr_hooks.tws_connect("127.0.0.1", peer.port, 7));
  t.join();
  EXPECT_EQ(1, g_qr_hooks.tws_connected());
  EXPECT_EQ(1, g_qr_hooks.start_socket_input());
  g_qr_hooks.tws_request_close();
  ASSERT_TRUE(pump_until([] { return !g_tws_connected.load(); }));
  EXPECT_EQ(0, g_qr_hooks.tws_connected());
}

}  // namespace

namespace {

// Without a window backend, TWS counts as running only while something
// accepts connections on the configured port, so auto-start can happen.
TEST_F(TwsLaunchTest, WithoutWindowsTwsRunsOnlyWhileItsPortAnswers) {
  // With the null backend, only a listener on g_qr_port_num makes TWS count as running.
  g_tws_window_backend = g_tws_null_window_backend;
  {
    fake_tws_peer listening;
    g_qr_port_num = listening.port;
    EXPECT_EQ(1, tws_is_running());
  }
  EXPECT_EQ(0, tws_is_running());
  g_pref_flags1 |= PREF1_AUTO_START_TWS;
  // Auto-start is attempted, but nothing can launch, so the connect fails and the failed state
  // stays.
  EXPECT_EQ(0, tws_connect("127.0.0.1", g_qr_port_num, 1, wnd_));
  EXPECT_TRUE(has_status("Attempting to auto start TWS"));
  EXPECT_TRUE(has_status("Unable to auto start TWS"));
  EXPECT_EQ(TWS_LAUNCH_FAILED, g_tws_launch_state.load());
}

}  // namespace
