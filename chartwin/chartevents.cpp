// The events list and which events fall on a bar.
#include "chartwin/chartevents.h"

#include "platform/clock.h"
#include "platform/locks.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chartsettings.h"
#include "data/dates.h"
#include "data/debugtrace.h"
#include "chart/chart_hooks.h"

#include <algorithm>

// The one events list shared by the pop-up and the static helpers. It stays empty until
// LoadEventsFile fills it.
event_list CEvents::s_list = {nullptr, 0};

namespace {

// Time units of daily, weekly and monthly bars. Intraday minute units lie below kDaily, and
// negative units above -100 are seconds.
constexpr int kDaily = 390, kWeekly = 2730, kMonthly = 11700;

// Seconds one intraday bar spans: minutes x 60, or |unit| seconds on a
// seconds chart; 0 for tick and volume charts, whose bars span to the next.
int64_t bar_span(int unit) {
  // Examples: unit 5 gives 300 seconds, unit -15 gives 15, and a tick unit such as -600 gives 0.
  if (unit >= 1 && unit < kDaily) return (int64_t)unit * 60;
  if (unit < 0 && unit > -100) return -(int64_t)unit;
  return 0;
}

}  // namespace

int CEvents::LoadEventsFile() {
  int n = read_events_file(&s_list);
  // The hook is set only after the list is read. FreeEvents removes it before freeing the list, so
  // the engine never counts against a freed list.
  g_chart_hooks.count_bar_events = CountBarEvents;
  return n;
}

void CEvents::FreeEvents() {
  g_chart_hooks.count_bar_events = nullptr;
  free_events_list(&s_list);
}

int CEvents::EventOnBar(const chart_rec* c, int index, const event_rec* ev, int today) {
  int n = c->header.bar_count;
  if (index < 0 || index > n || n <= 0) return 0;
  int unit = c->header.time_unit;
  int ev_date = seconds_to_date(ev->time);
  // index == n asks about events after the last bar. For weekly and monthly charts, these are
  // events on or after the last bar's end: its date plus 7 or 30 days, or today if that comes
  // first.
  if (index == n) {
    const chart_bar& last = c->bars[n - 1];
    int d = seconds_to_date(last.time);
    if (unit == kMonthly || unit == kWeekly)
      return ev_date >= std::min(add_days(d, unit == kMonthly ? 30 : 7), today);
    if (unit >= kDaily) return ev_date > d;
    int64_t span = bar_span(unit);
    // On the last bar's date an event must start at or after the bar's end. The second test
    // matters when span is 0 (tick and volume bars), where an event at exactly the last bar's time
    // would otherwise count as after it. Example: 5-minute chart, last bar 15:55: an event at
    // 16:00 counts and one at 15:57 does not.
    if (ev_date == d) return ev->time >= (int64_t)last.time + span && ev->time > last.time;
    // Intraday events after the last bar are taken from the next calendar day only.
    return ev_date == add_days(d, 1);
  }
  const chart_bar& b = c->bars[index];
  int d = seconds_to_date(b.time);
  if (unit == kMonthly || unit == kWeekly) {
    int end = std::min(add_days(d, unit == kMonthly ? 30 : 7), today);
    // Example weekly bar dated d: an event on d+3 matches, and one on d+7 belongs to the next bar.
    return ev_date >= d && ev_date < end;
  }
  if (unit >= kDaily) return ev_date == d;
  if (ev_date != d) return 0;
  // A date-only event (time of day 0) goes on the first bar of its date.
  if (kv_time_of_day(ev->time) == 0)
    return index == 0 || seconds_to_date(c->bars[index - 1].time) != d;
  int64_t span = bar_span(unit);
  int64_t end = (int64_t)b.time + span;
  // Tick and volume bars reach to the next bar's time. The last bar covers only its own second.
  if (span == 0) end = index + 1 < n ? (int64_t)c->bars[index + 1].time : (int64_t)b.time + 1;
  return ev->time >= b.time && ev->time < end;
}

int CEvents::CountBarEvents(chart_rec* chart, int index) {
  if (!chart) return 0;
  int today = today_date(1);
  int count = 0;
  for (const event_rec* e = s_list.head; e; e = e->next)
    if (EventOnBar(chart, index, e, today)) count++;
  // At most 5 events are counted past the last bar. SetUpData uses this count as its line limit
  // there.
  if (index >= chart->header.bar_count) count = std::min(count, 5);
  return count;
}

CEvents& CEvents::Popup() {
  static CEvents popup;
  return popup;
}

void CEvents::SetUpData(KvCanvasView* view, const ChartSettings* settings, chart_rec* chart,
                        int index, int, int) {
  if (g_option_flags & OPT_TRACE_VIEW) debug_trace("CEvents::SetUpData()\n");
  clear_lines();
  m_index = index;
  if (!view || !settings || !chart) return;
  m_bg = settings->bg_color;
  kv_lock guard(g_chart_lock);
  int n = chart->header.bar_count;
  if (index < 0 || index > n) return;
  int today = today_date(1);
  // Past the last bar the lines are capped at the counted events (5 at most). For a real bar the
  // limit is large enough never to stop the loop.
  int limit = index == n ? CountBarEvents(chart, index) : 1 << 30;
  char date[32], hhmm[16];
  for (const event_rec* e = s_list.head; e && (int)Lines().size() < limit; e = e->next) {
    if (!EventOnBar(chart, index, e, today)) continue;
    format_date(seconds_to_date(e->time), date, g_date_style);
    int secs = kv_time_of_day(e->time);
    // Date-only events show the date and label. Timed events add the hh:mm time between them.
    QString label =
        secs == 0
            ? QStringLiteral("%1 %2 ").arg(QString::fromLatin1(date), QString::fromLatin1(e->label))
            : QStringLiteral("%1 %2 %3 ")
                  .arg(QString::fromLatin1(date), QString::fromLatin1(format_hhmm(secs, hhmm)),
                       QString::fromLatin1(e->label));
    add_line(label, QString::fromLatin1(e->text), text_color());
  }
  int visible = settings->m_nNum > 0 ? settings->m_nNum : 1;
  // The box is placed by the bar's offset from the first visible bar. The after-last position is
  // clamped to the last bar, and the visible count is at least 1.
  SizeWindow(view, std::min(index, n - 1) - settings->m_nFirst, visible);
}
