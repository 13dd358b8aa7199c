// The Alerts window opened as the heat map opens it, driven by control id.
#include "shell/alertsdlg.h"

#include "platform/files.h"
#include "platform/locks.h"
#include "platform/sync.h"
#include "platform/testing/fixture.h"
#include "settings/settings.h"
#include "quotes/alerts.h"
#include "quotes/mqt.h"
#include "qtplatform/controls.h"
#include "qtplatform/test_harness.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

class AlertsDlg : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    kv_test_app();
    // Points the data root at the temporary folder, so `load_alerts` and any alert save use its
    // CONFIG folder.
    snprintf(g_settings.DataRoot, sizeof g_settings.DataRoot, "%s", root_.path().c_str());
    kv_make_dirs(root_.file("CONFIG").c_str(), nullptr);
    free_alerts();
    ASSERT_EQ(load_alerts(), 1);
    // Cleared after the load so each test sees only the change its own clicks make.
    g_alerts_changed = 0;
  }
  // Frees the quote records, then the alerts, so the next test starts with neither.
  void TearDown() override {
    free_all_mqts();
    free_alerts();
    TempRootTest::TearDown();
  }
  // IBM's live record with an alert that fired at 09:31, 10:02 and 14:45.
  mqt* ibm_with_hits() {
    mqt* rec = create_multiquote_struct("IBM");
    EXPECT_NE(rec, nullptr);
    // The alert and its hits are written under `g_chart_lock`, the lock the tests also take before
    // reading them.
    kv_lock guard(g_chart_lock);
    if (!rec->alert) rec->alert = find_or_add_alert("IBM");
    alert_rec* a = rec->alert;
    a->enabled = ALERT_HIGH | ALERT_LOW | 0x30;
    a->armed = 0x0C;
    a->fired = ALERT_HIGH | 0x40;
    // Words 0 to 14 hold 100 to 114, so a case can tell which word a button copied where, e.g.
    // word 5 taking 100 from word 0.
    for (int i = 0; i < 15; i++) a->extra[i] = 100 + i;
    const struct {
      int32_t time;
      const char* text;
    } hits[] = {{86400 * 3 + 9 * 3600 + 31 * 60, "IBM high 101"},
                {86400 * 3 + 10 * 3600 + 2 * 60, "IBM low 99"},
                {86400 * 3 + 14 * 3600 + 45 * 60 + 30, "IBM high 102"}};
    rec->alert_hit_count = 3;
    for (int i = 0; i < 3; i++) {
      rec->alert_hits[i].time = hits[i].time;
      snprintf(rec->alert_hits[i].text, sizeof rec->alert_hits[i].text, "%s", hits[i].text);
    }
    return rec;
  }
  // The list's lines from top to bottom.
  static QStringList lines(CAlertsDlg* d) {
    QStringList out;
    auto* list = static_cast<KvListBox*>(d->GetDlgItem(IDC_ALERTS_LIST));
    for (int i = 0; i < list->GetCount(); i++) out << list->GetText(i);
    return out;
  }
  // Opened as the heat map opens it: created, shown, modeless.
  static CAlertsDlg* open(const char* symbol, int keep) {
    // The window is modeless, so the caller must delete or close it.
    auto* d = new CAlertsDlg(QString::fromLatin1(symbol), keep);
    d->Create();
    d->show();
    return d;
  }
};

// The hits are stored oldest first, and the list shows them in reverse.
TEST_F(AlertsDlg, ListsMessagesNewestFirstUnderTheCaption) {
  ibm_with_hits();
  QPointer<CAlertsDlg> d = open("ibm", 0);
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Alerts for ibm"));
  EXPECT_EQ(lines(d),
            (QStringList{"14:45 IBM high 102", "10:02 IBM low 99", "09:31 IBM high 101"}));
  EXPECT_TRUE(kv_grab_png(d, QStringLiteral(KV_BINARY_DIR "/alerts_dlg.png")));
  // `close()` schedules a deferred delete; the loop posts those events until the `QPointer` goes
  // null.
  d->close();
  ASSERT_TRUE(kv_wait_until([&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return d.isNull();
  }));
}

TEST_F(AlertsDlg, SymbolWithoutRecordShowsCaptionAndButtonsDoNothing) {
  CAlertsDlg* d = open("MSFT", 0);
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Alerts for MSFT"));
  EXPECT_TRUE(lines(d).isEmpty());
  for (int id : {IDC_ALERTS_REARM, IDC_ALERTS_CLEAR, IDC_ALERTS_DISABLE}) kv_click(d, id);
  // No record exists for MSFT, so no button reaches an alert or sets the changed flag.
  EXPECT_EQ(g_alerts_changed.load(), 0);
  delete d;
}

TEST_F(AlertsDlg, ButtonsChangeTheAlertUnderTheLock) {
  struct expected {
    int button;
    uint32_t enabled, armed;
    uint32_t set0, armed0;  // words 16 and 21
  };
  // Traced from the start state (enabled 0x33, armed 0x0C, word 0 is 100, word 5 is 105): Rearm
  // ORs 0x30 into armed and copies word 0 into word 5; Clear leaves both words; Disable ORs 0x0C
  // into enabled and copies word 5 into word 0.
  const expected cases[] = {
      {IDC_ALERTS_REARM, 0x33, 0x0C | 0x30, 100, 100},
      {IDC_ALERTS_CLEAR, 0x33, 0x0C, 100, 105},
      {IDC_ALERTS_DISABLE, 0x33 | 0x0C, 0x0C, 105, 105},
  };
  for (const expected& c : cases) {
    SCOPED_TRACE(c.button);
    // A fresh call resets the alert and its three hits for each case.
    mqt* rec = ibm_with_hits();
    g_alerts_changed = 0;
    CAlertsDlg* d = open("IBM", 0);
    kv_click(d, c.button);
    {
      kv_lock guard(g_chart_lock);
      const alert_rec* a = rec->alert;
      EXPECT_EQ(a->fired, uint32_t(ALERT_HIGH));
      EXPECT_EQ(a->enabled, c.enabled);
      EXPECT_EQ(a->armed, c.armed);
      EXPECT_EQ(a->extra[0], c.set0);
      EXPECT_EQ(a->extra[5], c.armed0);
      // Every button zeroes words 10 to 14 and drops the hits.
      for (int i = 10; i < 15; i++) EXPECT_EQ(a->extra[i], 0u);
      EXPECT_EQ(rec->alert_hit_count, 0);
    }
    EXPECT_EQ(g_alerts_changed.load(), 1);
    EXPECT_TRUE(lines(d).isEmpty());
    delete d;
  }
}

TEST_F(AlertsDlg, KeepMessagesKeepsTheListOnClear) {
  mqt* rec = ibm_with_hits();
  CAlertsDlg* d = open("IBM", 0);
  kv_click(d, IDC_ALERTS_KEEP);  // ticks it and runs the OK step
  EXPECT_EQ(d->KeepMessages(), 1);
  kv_click(d, IDC_ALERTS_CLEAR);
  // With Keep Messages ticked, Clear leaves both the list and the record's three hits.
  EXPECT_EQ(lines(d).size(), 3);
  {
    kv_lock guard(g_chart_lock);
    EXPECT_EQ(rec->alert_hit_count, 3);
  }
  delete d;
}

TEST_F(AlertsDlg, OnlyAnAlertOfTheShownSymbolRefreshes) {
  mqt* rec = ibm_with_hits();
  mqt* other = create_multiquote_struct("AAPL");
  alert_rec* aapl;
  {
    kv_lock guard(g_chart_lock);
    aapl = other->alert ? other->alert : find_or_add_alert("AAPL");
  }
  CAlertsDlg* d = open("IBM", 0);
  kv_click(d, IDC_ALERTS_KEEP);
  {
    kv_lock guard(g_chart_lock);
    // A fourth hit is added while the window is open, so only a refresh can show it.
    rec->alert_hit_count = 4;
    rec->alert_hits[3].time = 15 * 3600;
    snprintf(rec->alert_hits[3].text, sizeof rec->alert_hits[3].text, "IBM low 98");
  }
  // The AAPL alert's id is not the shown symbol's, so the list keeps its three lines.
  alerts_dlg_alert_fired(d, alert_id(aapl));
  EXPECT_EQ(lines(d).size(), 3);
  alerts_dlg_alert_fired(d, alert_id(rec->alert));
  // The IBM id refreshes the list, and the newest hit, 15:00, comes first.
  EXPECT_EQ(lines(d).value(0), QStringLiteral("15:00 IBM low 98"));
  delete d;
}

}  // namespace
