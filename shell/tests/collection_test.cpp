// The Data menu's collection commands in a started program with its own
// quote threads, collecting from a fake TWS on loopback: Get Single Quote
// asks only for what a record lacks and keeps the connection, Quote
// Collection off drops the market data, and a switch-off by hand holds
// while automatic market hours say the market is open.
#include "platform/locks.h"
#include "platform/profile.h"
#include "settings/settings.h"
#include "data/lefield.h"
#include "data/mainwnd.h"
#include "data/mqt_flags.h"
#include "data/mqt_record.h"
#include "quotes/mqt.h"
#include "quotes/mqtthread.h"
#include "quotes/qrclient.h"
#include "quotes/router.h"
#include "quotes/spigot.h"
#include "broker/tests/fake_tws_peer.h"
#include "broker/twsacct.h"
#include "broker/twsconn.h"
#include "broker/twswindow.h"
#include "appstate/settingsio.h"
#include "qtplatform/test_harness.h"
#include "res/commands.h"
#include "shell/app.h"
#include "shell/app_hooks.h"
#include "shell/mainfrm.h"
#include "shell/testing/shell_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The peer's side after the handshake: every field the program sends, read
// on a thread of its own, and whether the program closed its side.
class tws_listener {
 public:
  tws_listener() {
    thread_ = std::thread([this] {
      if (!peer_.serve_handshake(45, TWS_MIN_SERVER_VERSION)) return;
      connected_ = true;
      std::string field;
      char c;
      while (!stop_) {
        int r = peer_.read_byte(&c, 50);
        if (r < 0) continue;
        if (r == 0) {
          ended_ = true;
          return;
        }
        if (c) {
          field += c;
          continue;
        }
        std::lock_guard<std::mutex> g(mu_);
        fields_.push_back(field);
        field.clear();
      }
    });
  }
  ~tws_listener() {
    stop_ = true;
    thread_.join();
  }
  int port() const { return peer_.port; }
  bool ended() const { return ended_; }
  // Times the program sent these fields in a row.
  int count(const std::vector<std::string>& seq) {
    std::lock_guard<std::mutex> g(mu_);
    int n = 0;
    for (size_t i = 0; i + seq.size() <= fields_.size(); i++)
      if (std::equal(seq.begin(), seq.end(), fields_.begin() + (long)i)) n++;
    return n;
  }
  void send(const std::vector<std::string>& fields) { peer_.send_fields(fields); }

 private:
  fake_tws_peer peer_;
  std::thread thread_;
  std::atomic<bool> stop_{false}, connected_{false}, ended_{false};
  std::mutex mu_;
  std::vector<std::string> fields_;
};

class CollectionTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    saved_backend_ = g_tws_window_backend;
  }
  void TearDown() override {
    if (g_tws_connected.load()) tws_disconnect();
    stop_spigot_input_thread();
    tws_accounts_reset();
    g_tws_window_backend = saved_backend_;
    ShellTest::TearDown();
  }

  // The stored settings of a user who collects from TWS at the listener's
  // port, with automatic market hours open all day every day.
  void write_tws_settings(int port) {
    write_quote_config(QR_CAP_BROKER_SOCKET | QR_CAP_STREAMS | QR_CAP_QUOTES);
    kv_profile* p = kv_profile_open("Software\\Ostrelan\\Korvane");
    ASSERT_TRUE(p);
    kv_profile_write_string(p, SETTINGS_SECTION, "QRHostname", "127.0.0.1");
    kv_profile_write_int(p, SETTINGS_SECTION, "QRPortNum", port);
    kv_profile_write_int(p, SETTINGS_SECTION, "QRClientId", 7);
    kv_profile_write_int(p, SETTINGS_SECTION, "QuoteInterval", 50);
    kv_profile_write_int(p, SETTINGS_SECTION, "MktDays", 0xff);
    uint8_t hours[AUTORUN_SIZE] = {};
    for (int day = 0; day < 7; day++) put_le32(hours + day * 12 + 4, 24 * 3600);
    kv_profile_write_binary(p, SETTINGS_SECTION, "AutoRun", hours, sizeof hours);
    kv_profile_close(p);
  }
  // TWS counts as running without a probe of its port: a probe would be
  // the listener's one client.  Set after the start, which installs the
  // program's own way of finding TWS.
  void tws_running_without_probe() {
    g_tws_window_backend = g_tws_null_window_backend;
    g_tws_window_backend.is_running = [] { return 1; };
  }
  // Cycles of mqt_thread that end with WM_MQT_DONE (the main window's
  // update round).
  void count_cycles(CKvChartApp* app) {
    app->MapCommand(ID_UPDATE_ALL_NOW, [this] { cycles_++; });
  }
  bool wait_cycles(int n) {
    int target = cycles_ + n;
    return kv_wait_until([&] { return cycles_ >= target; });
  }
  int slot_of(mqt* r) {
    kv_lock guard(g_chart_lock);
    return r->symbol_slot;
  }

  tws_window_backend saved_backend_;
  int cycles_ = 0;
};

TEST_F(CollectionTest, SingleQuoteKeepsTheLinkAndCollectionOffDropsTheDataAndHolds) {
  tws_listener tws;
  write_tws_settings(tws.port());
  g_shell_hooks.start_quote_threads = nullptr;  // the program's own
  CKvChartApp* app = start();
  tws_running_without_probe();
  ASSERT_EQ(g_quote_interval, 50);
  count_cycles(app);
  // A quoted symbol: the market hours switch collection on, the quote
  // thread connects and the record's market data is asked for.
  mqt* ibm = get_multiquote("IBM");
  ASSERT_TRUE(ibm);
  ASSERT_TRUE(kv_wait_until([&] { return slot_of(ibm) != 0; }));
  const std::string id = std::to_string(slot_of(ibm));
  const std::vector<std::string> ask = {"1", "6", id, "IBM"};
  const std::vector<std::string> drop = {"2", "2", id};  // cancel market data, version 2
  ASSERT_TRUE(kv_wait_until([&] { return tws.count(ask) == 1; }));
  EXPECT_EQ(g_cont_update, 1);

  // Get Single Quote: the record holds its stream and is not asked again;
  // nothing is dropped and the connection stays.
  EXPECT_TRUE(app->MainFrame()->RouteCommand(ID_SINGLE_QUOTE));
  ASSERT_TRUE(wait_cycles(2));
  router_post_stream(STREAM_ACCOUNT_INFO, nullptr);  // after whatever it asked
  ASSERT_TRUE(kv_wait_until([&] { return tws.count({"16", "1"}) >= 1; }));
  EXPECT_EQ(tws.count(ask), 1);
  EXPECT_EQ(tws.count(drop), 0);
  EXPECT_FALSE(tws.ended());
  EXPECT_TRUE(g_tws_connected.load());

  // Quote Collection off: TWS is told to stop sending the record's data.
  EXPECT_TRUE(app->MainFrame()->RouteCommand(ID_QUOTE_COLLECTION));
  EXPECT_EQ(g_cont_update, 0);
  ASSERT_TRUE(kv_wait_until([&] { return tws.count(drop) == 1; }));
  ASSERT_TRUE(kv_wait_until([&] {
    kv_lock guard(g_chart_lock);
    return ibm->streams_held == 0 && !(ibm->flags & MQT_QUOTE_STORED);
  }));
  // The hours say open; the switch by hand holds through the next cycles.
  EXPECT_EQ(g_manual_override.load(), 1);
  // Get Single Quote now: TWS has no single round of quotes to give, and
  // the status bar says so and how to get quotes; the idle cycles report done.
  EXPECT_TRUE(app->MainFrame()->RouteCommand(ID_SINGLE_QUOTE));
  ASSERT_TRUE(wait_cycles(3));
  EXPECT_EQ(g_cont_update, 0);
  EXPECT_EQ(app->MainFrame()->GetPaneText(1).toStdString(), "Data Collection Off");
  EXPECT_EQ(app->MainFrame()->GetPaneText(0).toStdString(),
            "TWS sends no single quotes: choose Data/Get Continuous Quotes to get quotes from TWS");
  EXPECT_EQ(tws.count(ask), 1);

  delete_multiquote(ibm);
  close_and_exit(app);
}

}  // namespace
