// The titles of new windows: "- Quotes1", "- Chart2(5m)", "IBM - Level II".
// New windows of a kind are counted; every call writes one shared buffer.
#include "winbase/appservices.h"

#include <cstdio>
#include <cstring>

const char* CKvAppServices::GetNewWindowTitle(int kind) {
  static const char* const names[KIND_COUNT] = {
      nullptr,        nullptr, "- Quotes",     "SLFMap",     "- HorseRace",
      "- Time&Sales", nullptr, "- Order Book", "- Level II", "Market Pulse",
      "Portfolio",    nullptr, nullptr,        nullptr};
  // Kinds with a null name (KIND_CHART, KIND_PRICE_VOL_DIST, KIND_REAL_ORDERS, KIND_PAPER_ORDERS,
  // KIND_ACCOUNTS) get "New" and are not counted. Otherwise the kind's count goes up first, so the
  // first quotes window is "- Quotes1" and the next "- Quotes2".
  if (kind > 0 && kind < KIND_COUNT && names[kind])
    snprintf(m_title, sizeof m_title, "%s%d", names[kind], ++m_window_counts[kind]);
  else
    snprintf(m_title, sizeof m_title, "New");
  return m_title;
}

const char* CKvAppServices::GetChartTitle(int kind, int unit, int chart_type, int count_new) {
  // Other kinds get back whatever the last title call left in m_title.
  if (kind != KIND_CHART) return m_title;
  // With count_new 0 the current count is reused, so a chart's title can be rebuilt without
  // numbering a new window.
  if (count_new) m_window_counts[kind]++;
  int n = m_window_counts[kind];
  const char* type = chart_type == 9 ? "VWAP" : chart_type == 10 ? "Heikin-Ashi" : "";
  // Tick units: with window number 3, unit -105 gives "- Chart3(5tick)", and the chart type is not
  // added.
  if (unit <= -101 && unit >= -999999999) {
    snprintf(m_title, sizeof m_title, "%s%d(%dtick)", "- Chart", n, -unit - 100);
  } else if (unit < -1000000000) {
    snprintf(m_title, sizeof m_title, "%s%d(%dvol) %s", "- Chart", n, -(unit + 1000000000), type);
  } else if ((unit >= 1 && unit <= 389) || (unit >= -59 && unit <= -1)) {
    snprintf(m_title, sizeof m_title, "%s%d(%dm) %s", "- Chart", n, unit < 0 ? -unit : unit, type);
  } else {
    // Every other unit, including -100 to -60, 0, -1000000000 and values missing from the switch,
    // shows empty parentheses.
    const char* name = "";
    switch (unit) {
      case 390:
        name = "day";
        break;
      case 392:
        name = "2day";
        break;
      case 393:
        name = "3day";
        break;
      case 394:
        name = "4day";
        break;
      case 395:
        name = "5day";
        break;
      case 400:
        name = "10day";
        break;
      case 410:
        name = "20day";
        break;
      case 2730:
        name = "week";
        break;
      case 11700:
        name = "mon";
        break;
    }
    snprintf(m_title, sizeof m_title, "%s%d(%s)", "- Chart", n, name);
  }
  return m_title;
}

const char* CKvAppServices::GetSymbolWindowTitle(int kind, const char* name, const char* extra) {
  name = name ? name : "";
  extra = extra ? extra : "";
  // Kinds not listed leave m_title unchanged.
  switch (kind) {
    case KIND_QUOTES:
      snprintf(m_title, sizeof m_title, "%s - Quotes", name);
      break;
    case KIND_SLFMAP:
      // The extra text is shown in brackets only when there is some.
      if (extra[0])
        snprintf(m_title, sizeof m_title, "%s[%s] - SLFMap", name, extra);
      else
        snprintf(m_title, sizeof m_title, "%s - SLFMap", name);
      break;
    case KIND_HORSE_RACE:
      // A race without a name is titled "P&L " followed by its extra text alone.
      if (name[0])
        snprintf(m_title, sizeof m_title, "%s%s - HorseRace", name, extra);
      else
        snprintf(m_title, sizeof m_title, "P&L %s", extra);
      break;
    case KIND_PRICE_VOL_DIST:
      snprintf(m_title, sizeof m_title, "%s - PVD", name);
      break;
  }
  return m_title;
}

const char* CKvAppServices::GetViewTitle(int kind, const char* name, int number) {
  name = name ? name : "";
  switch (kind) {
    case KIND_SLFMAP:
      snprintf(m_title, sizeof m_title, "%s - SLFMap", name);
      break;
    case KIND_HORSE_RACE:  // the profit race, named by its portfolio
      snprintf(m_title, sizeof m_title, "P&L - %s", name);
      break;
    case KIND_TIME_SALES:
      snprintf(m_title, sizeof m_title, "%s - Time&Sales", name);
      break;
    case KIND_PRICE_VOL_DIST:
      snprintf(m_title, sizeof m_title, name[0] ? "%s - PVD" : " - PVD", name);
      break;
    case KIND_ORDER_BOOK:
      snprintf(m_title, sizeof m_title, "%s - Order Book", name);
      break;
    case KIND_LEVEL2:
      snprintf(m_title, sizeof m_title, "%s - Level II", name);
      break;
  }
  return m_title;
}

const char* CKvAppServices::GetSlfNameFromTitle(int kind, const char* title) {
  // This is a static buffer separate from m_title, and each call overwrites it.
  static char name[400];
  snprintf(name, sizeof name, "Unknown");
  if (kind != KIND_SLFMAP || !title) return name;
  // A title starting with '-' loses its first two characters. Otherwise the name runs up to the
  // first '[', so "Tech[x] - SLFMap" gives "Tech", while a title without '[' is kept whole.
  if (title[0] == '-')
    snprintf(name, sizeof name, "%s", strlen(title) >= 2 ? title + 2 : "");
  else
    snprintf(name, sizeof name, "%.*s", (int)strcspn(title, "["), title);
  return name;
}
