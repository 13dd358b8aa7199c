// The chart document's Data and Studies commands.
#include "platform/locks.h"
#include "platform/services.h"
#include "data/chart.h"
#include "data/chartload.h"
#include "data/chartsettings.h"
#include "data/studyapi.h"
#include "res/commands.h"
#include "studypages/psstudiesdlg.h"
#include "chartwin/chartdoc.h"

#include <cstdio>
#include <set>

namespace {

// One Studies menu command: its id, the page of the studies sheet it opens, and the value that
// run_studies_sheet hands the sheet as preselect_type.
struct studies_command {
  unsigned id;
  int page;
  int type;
};
const studies_command kStudiesCommands[] = {
    {ID_STUDIES_SELECTED, STUDY_PAGE_SELECTED, 0},
    {ID_STUDY_MOVING_AVERAGE, STUDY_PAGE_MOVAVG, 0x80001},
    {ID_STUDY_BOLLINGER, STUDY_PAGE_BOLBAND, 0x4001D},
    {ID_STUDY_MACD, STUDY_PAGE_MACD, 0x100209},
    {ID_STUDY_STOCHASTICS, STUDY_PAGE_STOCHASTIC, 0x2030B},
    {ID_STUDY_RSI, STUDY_PAGE_RSI, 0x80030F},
    {ID_STUDY_CCI, STUDY_PAGE_CCI, 0x2000721},
    {ID_STUDY_VHF, STUDY_PAGE_VHF, 0x1000612},
    {ID_STUDY_VOLUME, STUDY_PAGE_VOLUME, 0x20040D},
    {ID_STUDY_INDICATOR_LINES, STUDY_PAGE_INDICATORS, 0x8010013},
    {ID_STUDY_ACCUM_DISTRIB, STUDY_PAGE_OTHER, 0x400410},
    {ID_STUDY_CHAIKIN, STUDY_PAGE_OTHER, 0x400511},
    {ID_STUDY_EXTERNAL, STUDY_PAGE_EXTERNAL, 0x80},
};

}  // namespace

// Registers each command's handler together with an update handler that decides whether the
// command is enabled. Most commands are enabled only while a chart is loaded.
void CKvChartDoc::map_commands() {
  MapCommand(ID_DATA_UPDATE, [this] {
    // Update rebuilds the symbol from JoinSymbols and passes CHANGE_UPDATE to ChangeSymbol, then
    // redraws every view of the document.
    ChangeSymbol(JoinSymbols().toLatin1().constData(), nullptr, 0, CHANGE_UPDATE);
    KvDocument::UpdateAllViews(nullptr, 0);
  });
  MapUpdate(ID_DATA_UPDATE, [this](KvCmdUI& ui) { ui.Enable(m_chart != nullptr); });
  MapCommand(ID_DATA_RELOAD, [this] {
    // The symbol comes from the loaded chart's header, or from the settings when no chart is
    // loaded. This is the same source the update handler below tests.
    const char* symbol = m_chart ? m_chart->header.symbol : m_settings.symbol;
    char copy[CHART_SYMBOL_SIZE];
    // Copies the symbol into a local buffer, cut to CHART_SYMBOL_SIZE - 1 characters. ChangeSymbol
    // then reads a string that does not point into the chart or settings it is changing.
    snprintf(copy, sizeof copy, "%s", symbol);
    ChangeSymbol(copy, nullptr, 0, CHANGE_RELOAD);
    KvDocument::UpdateAllViews(nullptr, 0);
  });
  MapUpdate(ID_DATA_RELOAD, [this](KvCmdUI& ui) {
    ui.Enable((m_chart && m_chart->header.symbol[0]) || m_settings.symbol[0]);
  });
  MapCommand(ID_DATA_UPDATE_FROM_INTRADAY, [this] {
    // Repeats the daily-only test of the update handler, so the command does nothing on an
    // intraday chart or with no chart.
    if (m_chart && m_chart->header.time_unit == TU_DAILY) update_daily_from_intraday(m_chart);
  });
  MapUpdate(ID_DATA_UPDATE_FROM_INTRADAY,
            [this](KvCmdUI& ui) { ui.Enable(m_chart && m_chart->header.time_unit == TU_DAILY); });
  // Modes 0, 1 and 2 go to purge and from there to clear_chart_data. Purging today or prior data
  // is offered only on intraday units, while mode 2 (ID_PURGE_ALL) works on any loaded chart.
  for (auto [id, mode] : {std::pair{ID_PURGE_TODAY, 0}, {ID_PURGE_PRIOR, 1}, {ID_PURGE_ALL, 2}}) {
    // The init-capture copies the loop's binding into each lambda, because a structured binding
    // cannot be captured directly before C++20.
    MapCommand(id, [this, mode = mode] { purge(mode); });
    MapUpdate(id, [this, mode = mode](KvCmdUI& ui) {
      ui.Enable(m_chart && (mode == 2 || is_intraday_unit(m_chart->header.time_unit)));
    });
  }
  for (const studies_command& c : kStudiesCommands) {
    // The table entry is captured by value, so each handler keeps its own page and type.
    MapCommand(c.id, [this, c] { run_studies_sheet(c.page, c.type); });
    MapUpdate(c.id, [this](KvCmdUI& ui) { ui.Enable(m_chart != nullptr); });
  }
  // Present while a document window is active; it does nothing.
  MapCommand(ID_UPDATE_SLF_SYMBOLS, [] {});
  MapUpdate(ID_UPDATE_SLF_SYMBOLS, [](KvCmdUI& ui) { ui.Enable(true); });
}

// Returns 1 after the data are cleared and the views redrawn. It returns 0 when no chart is loaded
// or when clear_chart_data fails, and only the failure is reported to the user.
int CKvChartDoc::purge(int mode) {
  if (!m_chart) return 0;
  if (!clear_chart_data(m_chart, mode)) {
    kv_message_box("Unable to purge data", "Korvane", MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  KvDocument::UpdateAllViews(nullptr, 0);
  return 1;
}

void CKvChartDoc::run_studies_sheet(int page, int type) {
  if (!m_chart) return;
  CPSStudiesDlg sheet(page);
  sheet.chart = m_chart;
  sheet.doc = this;
  sheet.preselect_type = type;
  // The ids of the studies present before the sheet opens. After the sheet closes, they let
  // show_panes_of_new_studies pick out the studies added while it was open.
  std::set<int32_t> before;
  {
    kv_lock guard(g_chart_lock);
    // The study list is walked under g_chart_lock. The lock is released before the modal sheet
    // runs.
    for (const StudyDef* s = m_chart->studies; s; s = s->next) before.insert(s->id);
  }
  sheet.DoModal();
  show_panes_of_new_studies(before);
  KvDocument::UpdateAllViews(nullptr, 0);
}

// A study just added to a group that no shown pane draws would be drawn
// nowhere: the first pane that holds its group is shown with it.
void CKvChartDoc::show_panes_of_new_studies(const std::set<int32_t>& before) {
  if (!m_chart) return;
  ChartSettings& s = Settings();
  kv_lock guard(g_chart_lock);
  for (const StudyDef* st = m_chart->studies; st; st = st->next) {
    // Skips studies that existed before the sheet, studies with no pane group and hidden studies.
    // pane_group is a bit mask tested against each pane's pane_content.
    if (before.count(st->id) || !st->pane_group || (st->state & STUDY_STATE_HIDDEN)) continue;
    bool drawn = false;
    // All four panes count as drawing the study. Example: pane_group 0x4, pane 0 shown with
    // content 0x1, pane 2 hidden with content 0x4: the study is not drawn, so the search below
    // shows pane 2.
    for (int p = 0; p < 4; p++)
      if (s.pane_shown[p] && (s.pane_content[p] & (int)st->pane_group)) drawn = true;
    if (drawn) continue;
    // The equity pane (the fourth) belongs to the trading systems.
    for (int p = 0; p < 3; p++)
      if (s.pane_content[p] & (int)st->pane_group) {
        // Only the first matching pane is shown, even if several panes hold the group.
        s.pane_shown[p] = 1;
        break;
      }
  }
}
