// The Chart Info dialog.
#include "chartwin/chartinfodlg.h"

#include "platform/clock.h"
#include "platform/locks.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chartsettings.h"
#include "data/dates.h"
#include "data/mqt_record.h"
#include "data/pricefmt.h"
#include "broker/orders.h"
#include "qtplatform/controls.h"
#include "qtplatform/dialogbuttons.h"
#include "chartwin/chartdoc.h"
#include "chartwin/chartsetupdlg.h"

#include <QFileInfo>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace {

// Turns a fixed-size settings field into a QString through chart_settings_text, which is given the
// field's size. The result is read from a 128-byte buffer.
QString fixed_text(const char* field, int size) {
  char buf[128];
  chart_settings_text(field, size, buf);
  return QString::fromLatin1(buf);
}

// 'y' when the bit is set in flags, 'n' otherwise.
QChar yn(uint32_t flags, uint32_t bit) {
  return (flags & bit) ? QChar('y') : QChar('n');
}

// A bar's date and time joined by '-'. Seconds are shown only when asked, which BuildLines does
// for tick and volume charts.
QString bar_when(const chart_bar& b, bool seconds) {
  char date[32], time[16];
  int secs = kv_time_of_day(b.time);
  format_date(seconds_to_date(b.time), date, g_date_style);
  return QStringLiteral("%1-%2").arg(
      QLatin1String(date),
      QLatin1String(seconds ? format_time(secs, time) : format_hhmm(secs, time)));
}

}  // namespace

// Only builds the controls. The list is filled when the dialog opens, in OnInitDialog.
CChartInfoDlg::CChartInfoDlg(const ChartSettings* settings, CKvChartDoc* doc, QWidget* parent)
    : KvDialog(IDD_CHART_INFO, parent), m_settings(settings), m_doc(doc) {
  setWindowTitle(QStringLiteral("Chart Info"));
  auto* top = new QVBoxLayout(this);
  auto* list = AddControl(IDC_CHART_INFO_LIST, new KvListBox(false, this));
  list->setMinimumSize(520, 320);
  top->addWidget(list);
  top->addWidget(kv_dialog_buttons(this, KV_BUTTON_OK | KV_BUTTON_HELP));
}

// Returns no lines for null settings. A null doc, or a doc with no chart, leaves out the contract,
// date range and order lines and takes the time unit from the settings.
QStringList CChartInfoDlg::BuildLines(const ChartSettings* s, CKvChartDoc* doc) {
  QStringList out;
  if (!s) return out;
  // completeBaseName drops the directory and only the last suffix of the Pages path.
  QString page = QFileInfo(QString::fromLocal8Bit(g_settings.Pages)).completeBaseName();
  out << QStringLiteral("Page Layout Name: %1").arg(page);
  QString name = fixed_text(s->favorite_name, sizeof s->favorite_name);
  out << QStringLiteral("Chart Name: %1").arg(name.isEmpty() ? QStringLiteral("*") : name);
  // The lock is held until the function returns, so the chart, its contract record and the order
  // walk below are read under g_chart_lock.
  kv_lock guard(g_chart_lock);
  chart_rec* chart = doc ? doc->m_chart : nullptr;
  const mqt* q = chart ? chart->mqt : nullptr;
  // A future or an option stands on its contract's root; a stock, an
  // index or a currency on nothing.
  QString underlying;
  // Only futures, options and futures options show an underlying. Any other type leaves the field
  // empty.
  if (q && (strcmp(q->sec_type, "FUT") == 0 || strcmp(q->sec_type, "OPT") == 0 ||
            strcmp(q->sec_type, "FOP") == 0))
    underlying = fixed_text(q->contract_root, sizeof q->contract_root);
  out << QStringLiteral("Symbol: %1, Underlying: %2")
             .arg(fixed_text(s->symbol, sizeof s->symbol), underlying);
  if (q) {
    char tick[64];
    // strnlen keeps each read within the field, even when the field fills its whole size.
    out << QStringLiteral("Currency: %1, Exchange: %2")
               .arg(QString::fromLatin1(q->currency, strnlen(q->currency, sizeof q->currency)),
                    QString::fromLatin1(q->exchange, strnlen(q->exchange, sizeof q->exchange)));
    out << QStringLiteral("Mintick: %1, Multiplier: %2")
               .arg(QLatin1String(format_price(q->tick_size, tick, tick_decimals(q->tick_size), 0)))
               .arg(QString::asprintf("%g", (double)q->multiplier));
  }
  out << QStringLiteral("Company Name: %1").arg(fixed_text(s->chart_name, sizeof s->chart_name));
  int unit = chart ? chart->header.time_unit : s->time_unit;
  // Chart types outside 0 to 10 are named as entry 0 of kChartTypeNames.
  int type = s->chart_type >= 0 && s->chart_type <= 10 ? s->chart_type : 0;
  out << QStringLiteral("Time Unit: %1, Scaling: %2, Chart Type: %3")
             .arg(QLatin1String(CKvChartDoc::GetTimeUnitName(unit)),
                  s->percent ? QStringLiteral("Percent") : QStringLiteral("Linear"),
                  QLatin1String(CChartSetupDlg::kChartTypeNames[type]));
  int bars = chart ? chart->header.bar_count : 0;
  if (bars > 0) {
    // Tick and volume charts show seconds in the date range. Other units show hh:mm.
    bool secs = is_tick_unit(unit) || is_volume_unit(unit);
    out << QStringLiteral("Date Range: %1 to %2")
               .arg(bar_when(chart->bars[0], secs), bar_when(chart->bars[bars - 1], secs));
  }
  int lines = 0;
  // Counts the nodes of the chart's extension list.
  for (const chart_extension* e = chart ? chart->extensions : nullptr; e; e = e->next) lines++;
  out << QStringLiteral("# of Data Points: %1, # of Chart Extensions: %2").arg(bars).arg(lines);
  uint32_t f = s->flags;
  out << QString() << QStringLiteral("Flag Settings:");
  // Each flag bit is shown as y or n under the label it is paired with here.
  out << QStringLiteral(
             "Hide Price Studies: %1, Scale Price w/o Studies: %2, Show Trading Zones: %3")
             .arg(yn(f, 0x10))
             .arg(yn(f, 0x40))
             .arg(yn(f, 0x80));
  out << QStringLiteral("Show All Sessions: %1, Hide Title: %2, Hide Legend: %3")
             .arg(yn(f, 0x100))
             .arg(yn(f, 0x1000000))
             .arg(yn(f, 0x2000000));
  out << QStringLiteral("Hide Primary Scale: %1, Hide Secondary Scale: %2")
             .arg(yn(f, 0x4000000))
             .arg(yn(f, 0x8000000));
  out << QStringLiteral("Hide Volume: %1, Hide Volume Studies: %2")
             .arg(yn(f, 0x20000000))
             .arg(yn(f, 0x40000000));
  out << QString() << QStringLiteral("Limit Orders:");
  if (q) {
    int decimals = tick_decimals(q->tick_size);
    // const_cast because get_mqt_orders takes a non-const record.
    for (order_rec* o = get_mqt_orders(const_cast<mqt*>(q)); o; o = o->next) {
      // Lists only limit orders of this record that are submitted and not simulated.
      if (o->record != q || o->status != ORDER_SUBMITTED || order_type(o) != ORDER_LMT ||
          (o->relay.type & ORDER_SIMULATED))
        continue;
      char price[64];
      // "Buy " is padded to the width of "Sell", so the lines align, e.g. "Buy  100 @ <price>
      // dpth=3".
      out << QStringLiteral("%1 %2 @ %3  dpth=%4")
                 .arg(order_action(o) == ORDER_BUY ? QStringLiteral("Buy ")
                                                   : QStringLiteral("Sell"))
                 .arg(o->relay.quantity)
                 .arg(QLatin1String(format_price(o->relay.limit, price, decimals, 0)))
                 .arg(o->queue_depth);
    }
  }
  return out;
}

bool CChartInfoDlg::OnInitDialog() {
  // If the control is not a KvListBox the list stays empty. The dialog still opens, since true is
  // always returned.
  auto* list = dynamic_cast<KvListBox*>(GetDlgItem(IDC_CHART_INFO_LIST));
  if (list)
    for (const QString& line : BuildLines(m_settings, m_doc)) list->AddString(line);
  return true;
}
