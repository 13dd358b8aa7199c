// The Alerts window (see alertsdlg.h).
#include "shell/alertsdlg.h"

#include "platform/clock.h"
#include "platform/locks.h"
#include "platform/messages.h"
#include "platform/sync.h"
#include "quotes/alerts.h"
#include "quotes/mqt.h"
#include "qtplatform/controls.h"
#include "shell/app.h"
#include "shell/mainfrm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Words 16..30 of the alert: the set prices (16..20), the armed copy
// (21..25) and the fired state (26..30) the heat map keeps.
enum { SET_WORDS = 0, ARMED_WORDS = 5, FIRED_WORDS = 10, WORD_GROUP = 5 };

QPushButton* button(const QString& text, const char* icon) {
  auto* b = new QPushButton(QIcon::fromTheme(QString::fromLatin1(icon)), text);
  // Without auto-default, pressing Enter in the dialog does not trigger one of these buttons.
  b->setAutoDefault(false);
  return b;
}

void send_to_frame(unsigned message, CAlertsDlg* dlg) {
  // The message is sent synchronously, with wparam 0 and the dialog pointer in lparam. Nothing is
  // sent when there is no application or main frame.
  if (theApp && theApp->MainFrame())
    theApp->MainFrame()->SendMessage(message, 0, reinterpret_cast<kv_lparam>(dlg));
}

// "hh:mm" of a time in seconds.
void format_hit_time(int32_t seconds, char* out, size_t size) {
  int day = kv_time_of_day(seconds);
  // Example: a time of day of 45296 gives 45296/3600 = 12 and 45296/60 % 60 = 34, so the text is
  // "12:34".
  snprintf(out, size, "%02d:%02d", day / 3600, day / 60 % 60);
}

}  // namespace

CAlertsDlg::CAlertsDlg(const QString& symbol, int keep_messages, QWidget* parent)
    : KvDialog(IDD_ALERTS, parent), m_symbol(symbol), m_keep(keep_messages ? 1 : 0) {
  // This title is only a placeholder until ShowSymbolAlerts replaces it with the symbol.
  setWindowTitle(QStringLiteral("Alerts for ?"));
  m_list = AddControl(IDC_ALERTS_LIST, new KvListBox);

  auto* row = new QHBoxLayout;
  row->addWidget(AddControl(IDC_ALERTS_REARM, button(QStringLiteral("&Rearm"), "view-refresh")));
  row->addWidget(AddControl(IDC_ALERTS_CLEAR, button(QStringLiteral("&Clear"), "edit-clear")));
  row->addWidget(
      AddControl(IDC_ALERTS_DISABLE, button(QStringLiteral("&Disable"), "process-stop")));
  row->addStretch(1);
  row->addWidget(AddControl(IDC_ALERTS_KEEP, new QCheckBox(QStringLiteral("&Keep Messages"))));

  auto* layout = new QVBoxLayout(this);
  // The stretch factor of 1 gives all extra height to the list.
  layout->addWidget(m_list, 1);
  layout->addLayout(row);
  resize(360, 260);

  MapCommand(IDC_ALERTS_REARM, [this] { Rearm(); });
  MapCommand(IDC_ALERTS_CLEAR, [this] { Clear(); });
  MapCommand(IDC_ALERTS_DISABLE, [this] { Disable(); });
  // A click on Keep Messages runs OnOK at once, so the frame learns the new value while the window
  // stays open.
  connect(Item<QCheckBox>(IDC_ALERTS_KEEP), &QCheckBox::clicked, this, [this] { OnOK(); });
}

// The frame forgets this window (a sent message: the pointer is only
// compared, while the object still exists).
CAlertsDlg::~CAlertsDlg() {
  send_to_frame(WM_ALERTS_DLG_CLOSED, this);
}

void CAlertsDlg::SetSymbol(const QString& symbol) {
  // The list is refilled at once for the new symbol.
  m_symbol = symbol;
  ShowSymbolAlerts();
}

bool CAlertsDlg::OnInitDialog() {
  // Pushes m_keep into the check box before the list is filled.
  UpdateData(false);
  ShowSymbolAlerts();
  return true;
}

void CAlertsDlg::DoDataExchange(KvDataExchange& dx) {
  DDX_Check(dx, IDC_ALERTS_KEEP, m_keep);
}

// Takes the controls' values and tells the main frame, which copies Keep
// Messages; the window stays open.
void CAlertsDlg::OnOK() {
  if (!UpdateData(true)) return;
  send_to_frame(WM_ALERTS_DLG_OPENED, this);
}

// Escape and the close box end the window, which then deletes itself.
void CAlertsDlg::OnCancel() {
  EndDialog(IDCANCEL);
  // deleteLater lets the current event finish before the object goes away. The destructor then
  // tells the frame.
  deleteLater();
}

void CAlertsDlg::showEvent(QShowEvent* e) {
  KvDialog::showEvent(e);
  // The list is refilled on every show, so hits recorded while the window was hidden appear.
  ShowSymbolAlerts();
}

void CAlertsDlg::ShowSymbolAlerts() {
  setWindowTitle(QStringLiteral("Alerts for %1").arg(m_symbol));
  m_list->ResetContent();
  const QByteArray symbol = m_symbol.toLatin1();
  kv_lock guard(g_chart_lock);
  const mqt* rec = find_mqt(symbol.constData());
  if (!rec) return;
  // The count is clamped to 0..MQT_ALERT_HITS before indexing. The loop then lists the newest hit
  // first; with a count of 3 it shows hits 2, 1, 0.
  int count = rec->alert_hit_count;
  if (count < 0) count = 0;
  if (count > MQT_ALERT_HITS) count = MQT_ALERT_HITS;
  for (int i = count - 1; i >= 0; i--) {
    const mqt_alert_hit& hit = rec->alert_hits[i];
    char hhmm[16];
    format_hit_time(hit.time, hhmm, sizeof hhmm);
    // strnlen bounds the read to the field, so the text need not be NUL-terminated.
    QString text = QString::fromLatin1(hit.text, int(strnlen(hit.text, sizeof hit.text)));
    m_list->AddString(QStringLiteral("%1 %2").arg(QString::fromLatin1(hhmm), text));
  }
}

void CAlertsDlg::AlertFired(const char* symbol) {
  // The symbol comparison ignores case, and a different symbol returns before any lock is taken.
  if (!symbol || m_symbol.compare(QString::fromLatin1(symbol), Qt::CaseInsensitive) != 0) return;
  {
    kv_lock guard(g_chart_lock);
    // The guard's scope ends here because ShowSymbolAlerts takes g_chart_lock itself.
    if (!find_mqt(symbol)) return;
  }
  ShowSymbolAlerts();
}

void CAlertsDlg::Rearm() {
  change_alert(CHANGE_REARM);
}
void CAlertsDlg::Clear() {
  change_alert(CHANGE_CLEAR);
}
void CAlertsDlg::Disable() {
  change_alert(CHANGE_DISABLE);
}

void CAlertsDlg::change_alert(change_kind kind) {
  // Reads Keep Messages first, so its current state decides whether the hit history is wiped.
  if (!UpdateData(true)) return;
  const QByteArray symbol = m_symbol.toLatin1();
  {
    kv_lock guard(g_chart_lock);
    mqt* rec = find_mqt(symbol.constData());
    if (!rec) return;
    if (alert_rec* a = rec->alert) {
      // Every kind keeps only the HIGH and LOW fired bits. Rearm adds the other enabled bits to
      // armed and copies the 5 set words over the armed words. Disable does the reverse. Clear
      // changes only the fired state.
      a->fired &= ALERT_HIGH | ALERT_LOW;
      if (kind == CHANGE_REARM) {
        a->armed |= a->enabled & ~uint32_t(ALERT_HIGH | ALERT_LOW);
        memcpy(&a->extra[ARMED_WORDS], &a->extra[SET_WORDS], WORD_GROUP * 4);
      } else if (kind == CHANGE_DISABLE) {
        a->enabled |= a->armed & ~uint32_t(ALERT_HIGH | ALERT_LOW);
        memcpy(&a->extra[SET_WORDS], &a->extra[ARMED_WORDS], WORD_GROUP * 4);
      }
      // The fired words are zeroed for every kind, and g_alerts_changed is raised.
      memset(&a->extra[FIRED_WORDS], 0, WORD_GROUP * 4);
      g_alerts_changed = 1;
    }
    // Without Keep Messages, the hit history is zeroed while the lock is held, and the list is
    // emptied after the lock is released.
    if (!m_keep) rec->alert_hit_count = 0;
  }
  if (!m_keep) m_list->ResetContent();
}

void alerts_dlg_alert_fired(CAlertsDlg* dlg, int id) {
  if (!dlg) return;
  // The symbol is copied and terminated under the lock, then passed on after the lock is released,
  // because AlertFired takes the lock again.
  char symbol[sizeof(alert_rec::symbol)] = "";
  {
    kv_lock guard(g_chart_lock);
    const alert_rec* a = alert_from_id(id);
    if (!a) return;
    memcpy(symbol, a->symbol, sizeof symbol);
    symbol[sizeof symbol - 1] = 0;
  }
  dlg->AlertFired(symbol);
}

// Picks the time for the line: the newest hit whose text matches, else the record's trade_epoch,
// else the current local time. If hits 1 and 4 match, the scan from the top stops at hit 4. The
// output "hh:mm text" is cut to fit size.
void alert_status_line(int id, const char* text, char* out, size_t size) {
  if (!text) text = "";
  int32_t when = -1;
  {
    kv_lock guard(g_chart_lock);
    const alert_rec* a = alert_from_id(id);
    char symbol[sizeof(alert_rec::symbol)] = "";
    if (a) {
      memcpy(symbol, a->symbol, sizeof symbol);
      symbol[sizeof symbol - 1] = 0;
    }
    if (const mqt* rec = symbol[0] ? find_mqt(symbol) : nullptr) {
      int count = std::clamp(rec->alert_hit_count, 0, (int)MQT_ALERT_HITS);
      for (int i = count - 1; i >= 0 && when < 0; i--)
        if (!strncmp(rec->alert_hits[i].text, text, sizeof rec->alert_hits[i].text))
          when = rec->alert_hits[i].time;
      if (when < 0) when = rec->trade_epoch;
    }
  }
  if (when < 0) when = kv_now_local_seconds();
  char hhmm[16];
  format_hit_time(when, hhmm, sizeof hhmm);
  snprintf(out, size, "%s %s", hhmm, text);
}

CAlertsDlg* open_alerts_dlg(const char* symbol) {
  CKvMainFrame* frame = theApp ? theApp->MainFrame() : nullptr;
  const QString text = QString::fromLatin1(symbol ? symbol : "");
  // An open dialog is reused: it gets the new symbol and is raised instead of being duplicated.
  if (frame && frame->AlertsDlg()) {
    CAlertsDlg* dlg = frame->AlertsDlg();
    dlg->SetSymbol(text);
    dlg->show();
    dlg->raise();
    return dlg;
  }
  // A new dialog starts with the frame's Keep Messages value, or 0 without a frame. If Create
  // fails, it is deleted and null is returned.
  auto* dlg = new CAlertsDlg(text, frame ? frame->AlertsKeep() : 0, frame);
  if (!dlg->Create(frame)) {
    delete dlg;
    return nullptr;
  }
  if (frame) frame->SetAlertsDlg(dlg);
  dlg->show();
  dlg->ShowSymbolAlerts();
  return dlg;
}
