// Every command a user reaches from the main window (its menus, toolbars
// and keys) asked through the main frame's real routing: with no window
// open, with a symbol list current, and with a chart and each market window
// active.  Each command's enable state is what its rule says, and each
// enabled command has a handler on the route.
#include "qtplatform/app.h"
#include "qtplatform/docview.h"
#include "qtplatform/frames.h"
#include "qtplatform/test_harness.h"
#include "res/commands.h"
#include "winbase/windowdoc.h"
#include "shell/app.h"
#include "shell/mainfrm.h"
#include "shell/testing/shell_fixture.h"
#include "shell/tests/menuwalk.h"

#include <QMdiSubWindow>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using CommandRouting = ShellTest;

// The targets a command passes, in the main frame's order: the active
// view, its document, its frame, the main frame, the application.
std::vector<KvCmdTarget*> route_of(KvMainFrame* f) {
  // Each step up the route is added only when it exists. With no active MDI child only the main
  // frame, the application's command target and the application are listed. The view is pushed
  // even when it is null, and handled() skips null entries.
  std::vector<KvCmdTarget*> c;
  if (KvChildFrame* child = f->MDIGetActive()) {
    KvView* v = child->GetActiveView();
    c.push_back(v);
    // The document is asked for only when there is a view to take it from.
    if (v) c.push_back(v->GetDocument());
    c.push_back(child);
  }
  c.push_back(f);
  c.push_back(KvApp::instance()->GetCommandTarget());
  c.push_back(KvApp::instance());
  return c;
}

// Only checks whether some target on the route declares a handler for the id through HasCommand;
// it never runs the command.
bool handled(KvMainFrame* f, unsigned id) {
  for (KvCmdTarget* t : route_of(f))
    if (t && t->HasCommand(id)) return true;
  return false;
}

// Asks the main frame's update routing with a fresh KvCmdUI and returns the enabled field as that
// routing left it.
bool enabled(KvMainFrame* f, unsigned id) {
  KvCmdUI ui;
  ui.id = id;
  f->UpdateCmdUI(ui);
  return ui.enabled;
}

// The states, in the order of the columns below: no window; no window with
// a symbol list current (it stays current in the later states); then a
// window of each kind active, a chart with a daily price file loaded.
const int kStateKinds[] = {0,
                           0,
                           KIND_CHART,
                           KIND_QUOTES,
                           KIND_SLFMAP,
                           KIND_HORSE_RACE,
                           KIND_TIME_SALES,
                           KIND_PRICE_VOL_DIST,
                           KIND_ORDER_BOOK,
                           KIND_LEVEL2,
                           KIND_MARKET_PULSE,
                           KIND_REAL_ORDERS,
                           KIND_PAPER_ORDERS,
                           KIND_ACCOUNTS};
// 14 states, one per entry of kStateKinds. Every rule's on string must have exactly this length,
// and the test asserts it before indexing.
constexpr int kStates = sizeof kStateKinds / sizeof kStateKinds[0];

// Each rule: the commands it covers and, per state, X enabled, . greyed.
//                            none   chart  slfmap t&s    book   pulse  paper
//                            | list |quotes| hrace| pvd  |level2|real  |accounts
struct rule {
  // Label printed in failure messages.
  const char* what;
  // One character per state, indexed like kStateKinds. The test treats only 'X' as enabled, so any
  // other character means greyed. For example, "..X..X........" is on only at s = 2 (chart) and s
  // = 5 (horse race).
  const char* on;
  // The commands covered by this rule. An id listed under two rules fails the test.
  std::vector<unsigned> ids;
};
// Rules made only of dots list commands that stay greyed in every state set up here. They still
// have to show a handler on the route in at least one state.
const rule kRules[] = {
    {"application: files, pages, settings, data, trading, help, bars",
     "XXXXXXXXXXXXXX",
     {ID_SLF_BAR,          ID_PLAYBACK_BAR,     ID_DRAW_BAR,
      ID_AUTO_UPDATE,      ID_VIEW_STATUS_MSG,  ID_DATA_SOURCES,     ID_EDIT_FAVORITES,
      ID_CHART_DEFAULT,    ID_CLOSE_ALL,        ID_PREFERENCES,      ID_FILE_IMPORT,
      ID_IMPORT_SETTINGS,  ID_CONT_QUOTES,      ID_SINGLE_QUOTE,     ID_QUOTE_COLLECTION,
      ID_OPEN_PAGE_LAYOUT, ID_SAVE_PAGE_LAYOUT, ID_QUICK_ALERTS,     ID_EXPORT_SETTINGS,
      ID_TIME_SALES,       ID_REAL_TRADING,     ID_MANAGE_ACCOUNTS,  ID_VIEW_PORTFOLIO,
      ID_PAPER_TRADING,    ID_HELP_README,      ID_ACCOUNT_UPDATES,  ID_SPREAD_SETUP,
      ID_FILE_NEW,         ID_FILE_OPEN,        ID_FILE_PRINT_SETUP, ID_HELP_ABOUT,
      ID_APP_EXIT,         ID_HELP_CONTENTS,    ID_MAIN_TOOLBAR,     ID_STATUS_BAR}},
    {"windows from the current symbol list",
     ".XXXXXXXXXXXXX",
     {ID_SLF_FIRST_CHART, ID_SLF_MAP, ID_SLF_QUOTES, ID_SLF_HORSE_RACE, ID_UPDATE_DAILY, ID_PVD}},
    {"arranging windows", "..XXXXXXXXXXXX", {ID_WINDOW_CASCADE, ID_WINDOW_TILE_HORZ}},
    {"the chart: data and studies",
     "..X...........",
     {ID_DATA_UPDATE, ID_STUDY_MOVING_AVERAGE, ID_STUDY_BOLLINGER, ID_STUDY_MACD,
      ID_STUDY_STOCHASTICS, ID_STUDIES_SELECTED, ID_DATA_RELOAD, ID_STUDY_RSI,
      ID_STUDY_ACCUM_DISTRIB, ID_STUDY_CHAIKIN, ID_STUDY_INDICATOR_LINES, ID_STUDY_VHF,
      ID_STUDY_VOLUME, ID_PURGE_ALL, ID_EDIT_PRICES, ID_FILE_EXPORT, ID_STUDY_CCI,
      ID_STUDY_EXTERNAL, ID_DATA_UPDATE_FROM_INTRADAY}},
    {"the chart: dialogs, favourites, trading, playback, printing",
     "..X...........",
     {ID_CHART_PROPERTIES, ID_ADD_FAVORITE, ID_SELECT_STRATEGY, ID_SHOW_GRTRADE, ID_ORDER_SETUP,
      ID_CHART_INFO, ID_PLAYBACK_SETUP, ID_PLAY_INIT, ID_PLAY_CLOSE, ID_APPLY_FAVORITE,
      ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW}},
    {"the chart: time spans",
     "..X...........",
     {ID_SPAN_1_MINUTE,   ID_SPAN_2_MINUTES,  ID_SPAN_5_MINUTES,  ID_SPAN_15_MINUTES,
      ID_SPAN_30_MINUTES, ID_SPAN_60_MINUTES, ID_SPAN_1_DAY,      ID_SPAN_1_WEEK,
      ID_SPAN_1_MONTH,    ID_SPAN_3_MINUTES,  ID_SPAN_4_MINUTES,  ID_SPAN_10_MINUTES,
      ID_SPAN_6_MINUTES,  ID_SPAN_13_MINUTES, ID_SPAN_26_MINUTES, ID_SPAN_39_MINUTES,
      ID_SPAN_78_MINUTES, ID_SPAN_TICK,       ID_SPAN_VOLUME,     ID_SPAN_5_SECONDS,
      ID_SPAN_15_SECONDS, ID_SPAN_30_SECONDS, ID_SPAN_2_DAYS,     ID_SPAN_5_DAYS,
      ID_SPAN_10_DAYS,    ID_SPAN_20_DAYS,    ID_SPAN_3_DAYS,     ID_SPAN_4_DAYS}},
    {"the chart: types and candles",
     "..X...........",
     {ID_CANDLE_SMALL, ID_CANDLE_MEDIUM, ID_CANDLE_LARGE, ID_CANDLE_CUSTOM, ID_TYPE_CANDLESTICK,
      ID_TYPE_OHLC, ID_TYPE_HLC, ID_TYPE_LINE, ID_TYPE_VWAP_CANDLES, ID_TYPE_HEIKIN_ASHI,
      ID_NEXT_CHART_TYPE, ID_PERCENT_SCALE, ID_TYPE_SOLID_CANDLESTICK, ID_TYPE_CLOSE,
      ID_TYPE_LINE_WITH_CLOSE, ID_TYPE_STAIRSTEP, ID_TYPE_STAIRSTEP_WITH_CLOSE}},
    {"the chart: layout, scales, panes",
     "..X...........",
     {ID_SCALE_PRICE_ONLY, ID_SCALE_RECENT, ID_HIDE_PRICE_STUDIES, ID_EXTEND_CHART, ID_EQUITY_PANE,
      ID_HIDE_TIME_LEGEND, ID_HIDE_BOTH_SCALES, ID_HIDE_SECONDARY_SCALE, ID_HIDE_PRICE,
      ID_HIDE_TITLE, ID_HIDE_VOLUME, ID_HIDE_VOLUME_STUDIES, ID_HIDE_ANNOTATIONS, ID_SHOW_EVENTS}},
    {"the chart: drawing",
     "..X...........",
     {ID_DRAW_VERTICAL, ID_DRAW_HORIZONTAL, ID_DRAW_NONE, ID_DRAW_RAY, ID_DRAW_FINITE,
      ID_DRAW_INFINITE, ID_DRAW_CHANNEL, ID_DRAW_FIBONACCI, ID_SNAP_OFF, ID_SNAP_PRICE,
      ID_SNAP_TICK}},
    {"the chart's steps through the symbol list, slide show",
     "..X...........",
     {ID_SLF_FIRST, ID_SLF_PREVIOUS, ID_SLF_NEXT, ID_SLF_LAST, ID_SLIDE_SHOW}},
    {"colours and the bid/ask bar: chart and distribution",
     "..X....X......",
     {ID_CHART_COLOR, ID_SHOW_BIDASK_BAR}},
    {"panes: chart and horse race",
     "..X..X........",
     {ID_TOP_PANE, ID_BOTTOM_PANE, ID_MIDDLE_PANE}},
    {"SLFMap", "....X.........", {ID_MAP_SYMBOL_NAME, ID_MAP_PCT_PREV_CLOSE, ID_MAP_CHG_PREV_CLOSE,
                                  ID_MAP_PCT_OPEN,    ID_MAP_CHG_OPEN,       ID_MAP_PCT_GAP,
                                  ID_MAP_GAP,         ID_MAP_MINI_CHARTS,    ID_MAP_LAST_PRICE,
                                  ID_MAP_CONSTRAIN,   ID_MAP_MARK_NOW,       ID_MAP_PCT_MARK,
                                  ID_MAP_CHG_MARK,    ID_MAP_MARK_CANDLE,    ID_MAP_PCT_CLOSE,
                                  ID_MAP_CHG_CLOSE,   ID_MAP_DAILY_RANGE,    ID_SAVE_SLFMAP,
                                  ID_SAVE_SLFMAP_AS,  ID_DELETE_SLFMAP}},
    {"SLFMap sort: only with cells shown", "..............", {ID_MAP_SORT}},
    {"intraday charts only",
     "..............",
     {ID_IND_DAY_LOW, ID_IND_DAY_HIGH, ID_IND_PREV_CLOSE, ID_IND_DAY_VWAP, ID_IND_DAY_MIDPOINT,
      ID_IND_DAY_OPEN, ID_PURGE_TODAY, ID_PURGE_PRIOR, ID_DELETE_ALL_INDICATORS,
      ID_ADD_ALL_INDICATORS, ID_TRADING_ZONES, ID_EXT_SESSIONS, ID_IND_PIVOT, ID_IND_SUPPORT_1,
      ID_IND_SUPPORT_2, ID_IND_RESISTANCE_1, ID_IND_RESISTANCE_2, ID_IND_PREV_HIGH,
      ID_IND_PREV_LOW}},
    {"tick and volume units only",
     "..............",
     {ID_VIEW_UNIT_X1, ID_VIEW_UNIT_X2, ID_VIEW_UNIT_X3, ID_VIEW_UNIT_X4, ID_VIEW_UNIT_X5,
      ID_VIEW_UNIT_X10, ID_VIEW_UNIT_X20, ID_VIEW_UNIT_X25, ID_VIEW_UNIT_X50, ID_VIEW_UNIT_X100}},
    {"charts of joined symbols only",
     "..............",
     {ID_ALIGN_PREV_CLOSE, ID_ALIGN_DAY_OPEN, ID_ALIGN_FIRST_VISIBLE, ID_ALIGN_FIRST_COMMON,
      ID_ALIGN_CUSTOM}},
    {"continuous collection only", "..............", {ID_REFRESH_PORTFOLIO}},
    {"financial-advisor mode only", "..............", {ID_ADVISOR_BAR}},
    {"a playback set up only",
     "..............",
     {ID_PLAY_START, ID_PLAY_STOP, ID_PLAY_SKIP, ID_PLAY_MAX, ID_PLAY_REWIND, ID_PLAY_REALTIME,
      ID_PLAY_ACCELERATE}},
    {"a selected line only", "..............", {ID_DRAW_PARALLEL}},
    {"the graphical trading window only",
     "..............",
     {ID_CANCEL_ALL_ORDERS, ID_BUY_AT_MID, ID_SELL_AT_MID, ID_CLOSE_POSITION, ID_REVERSE_POSITION,
      ID_ROTATE_OPEN, ID_ROTATE_STOP}},
};

TEST_F(CommandRouting, EveryReachableCommandHasItsEnableStateAndAHandler) {
  // This mask is the one whose comment in the pages test describes a source serving the four
  // market-window kinds; the later states open those windows.
  write_quote_config(0x02 | 0x10 | 0x20 | 0x40);  // every market window kind
  // Price data for IBM. Without it the chart state would fail the ChartRecord check after
  // ChangeSymbol.
  write_price_file("IBM", 390, wave_bars(60));
  // The two-symbol list that state 1 opens without a window.
  write_data("SLF/tech.slf", "IBM\nMSFT\n");
  CKvChartApp* app = start();
  CKvMainFrame* f = app->MainFrame();

  std::map<unsigned, std::string> where;  // each command and one place it is found
  // emplace keeps the first place an id is found. Menus are walked first, so a command that also
  // has a button or key is reported by its menu path.
  for (const reached_command& c : walk_reachable_commands(f)) where.emplace(c.id, c.where);
  // Guards against a walk that found almost nothing, for example when the menus were not built,
  // which would make every later check vacuous.
  ASSERT_GT(where.size(), 200u);

  // Each command is under exactly one rule: a new command needs its rule.
  std::map<unsigned, const rule*> rule_of;
  for (const rule& r : kRules) {
    // Keeps r->on[s] below in range for every state s.
    ASSERT_EQ(strlen(r.on), (size_t)kStates) << r.what;
    for (unsigned id : r.ids) {
      // A false second from emplace means the id was already mapped by an earlier rule.
      EXPECT_TRUE(rule_of.emplace(id, &r).second) << id << " is under two rules";
      // A rule may not list a command the user cannot reach.
      EXPECT_TRUE(where.count(id)) << id << " (" << r.what << ") is not reachable";
    }
  }
  // The converse check: a command reachable from the frame but listed under no rule fails here.
  for (const auto& [id, w] : where)
    EXPECT_TRUE(rule_of.count(id)) << id << " " << w << " is under no rule";

  // Collects ids that had a handler in any state, for the final check that every reachable command
  // is handled somewhere.
  std::set<unsigned> ever_handled;
  // States run in column order, and each opened window is closed at the end of its state. The
  // symbol list from state 1 has no document, so it is never closed and stays current in all later
  // states.
  for (int s = 0; s < kStates; s++) {
    int kind = kStateKinds[s];
    KvDocument* doc = nullptr;
    // State 1 opens no window; only the list is made current.
    if (s == 1) {
      ASSERT_GT(app->OpenSymbolListFile(data_file("SLF/tech.slf").c_str(), nullptr), 0);
    } else if (kind == KIND_CHART) {
      doc = app->NewChart();
      auto* chart = dynamic_cast<CKvWindowDoc*>(doc);
      ASSERT_NE(chart, nullptr);
      // ChartRecord being set afterwards shows the IBM data actually loaded, which the chart
      // column's data-dependent commands rely on.
      chart->ChangeSymbol("IBM", 1);
      ASSERT_NE(chart->ChartRecord(), nullptr);
    } else if (kind) {
      // The same order the pages test uses before opening a market window: GetDocTemplate for the
      // kind, then the next view kind set around the open.
      app->GetDocTemplate(kind);
      app->SetNextViewKind(kind);
      doc = app->DocTemplate(kind)->OpenDocumentFile(QString());
      // Reset right after the open, so a later open does not take this kind as its view kind.
      app->SetNextViewKind(0);
      ASSERT_NE(doc, nullptr) << kind;
    }
    // Posted messages are delivered first, so the active-window check and the enable queries see
    // the state after them.
    kv_flush_posted();
    if (doc) {
      // If the new window were not the active one, route_of would ask another window and this
      // state's column would be checked against the wrong kind.
      KvChildFrame* active = f->MDIGetActive();
      ASSERT_TRUE(active && active->GetActiveView() &&
                  active->GetActiveView()->GetDocument() == doc)
          << "the new window of kind " << kind << " is not the active one";
    }
    // Every reachable command is checked in every state: first its enable state against its rule's
    // column, then whether some target on the route handles it.
    for (const auto& [id, w] : where) {
      bool on = enabled(f, id);
      // Ids under no rule have already failed above, so they are only skipped here. The lookup
      // with [] runs only after count confirms the key.
      const rule* r = rule_of.count(id) ? rule_of[id] : nullptr;
      if (r) {
        EXPECT_EQ(on, r->on[s] == 'X')
            << w << " (" << id << ", " << r->what << ") in state " << s << " (kind " << kind << ")";
      }
      // Asked whether or not the command is enabled, so a command greyed here but handled still
      // counts toward ever_handled.
      bool h = handled(f, id);
      if (h) ever_handled.insert(id);
      // Only an enabled command must have a handler in this state. A greyed one without a handler
      // is allowed until the final check.
      if (on) {
        EXPECT_TRUE(h) << w << " (" << id << ") is enabled with no handler, state " << s;
      }
    }
    // Closing the window here means the next state starts with only its own window to activate.
    if (doc) doc->OnCloseDocument();
    // Flushed again so the close completes before the next state opens its window.
    kv_flush_posted();
  }
  // What is greyed everywhere here still does something when its time comes.
  for (const auto& [id, w] : where) EXPECT_TRUE(ever_handled.count(id)) << w << " has no handler";
}

}  // namespace
