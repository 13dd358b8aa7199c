// Every command a user reaches from the main window (its menus, toolbars
// and keys) asked through the main frame's real routing: with no window
// open, with a symbol list current, and with a chart and each market window
// active.  Each command's enable state is what its rule says, and each
// enabled command has a handler on the route.
#include <QMdiSubWindow>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/qt/app.h"
#include "platform/qt/docview.h"
#include "platform/qt/frames.h"
#include "platform/qt/test_harness.h"
#include "shell/app.h"
#include "shell/mainfrm.h"
#include "shell/testing/shell_fixture.h"
#include "shell/tests/menuwalk.h"
#include "shell/windowdoc.h"

namespace {

using CommandRouting = ShellTest;

// The targets a command passes, in the main frame's order: the active
// view, its document, its frame, the main frame, the application.
std::vector<KvCmdTarget*> route_of(KvMainFrame* f) {
  std::vector<KvCmdTarget*> c;
  if (KvChildFrame* child = f->MDIGetActive()) {
    KvView* v = child->GetActiveView();
    c.push_back(v);
    if (v) c.push_back(v->GetDocument());
    c.push_back(child);
  }
  c.push_back(f);
  c.push_back(KvApp::instance()->GetCommandTarget());
  c.push_back(KvApp::instance());
  return c;
}

bool handled(KvMainFrame* f, unsigned id) {
  for (KvCmdTarget* t : route_of(f))
    if (t && t->HasCommand(id)) return true;
  return false;
}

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
constexpr int kStates = sizeof kStateKinds / sizeof kStateKinds[0];

// Each rule: the commands it covers and, per state, X enabled, . greyed.
//                            none   chart  slfmap t&s    book   pulse  paper
//                            | list |quotes| hrace| pvd  |level2|real  |accounts
struct rule {
  const char* what;
  const char* on;
  std::vector<unsigned> ids;
};
const rule kRules[] = {
    {"application: files, pages, settings, data, trading, help, bars", "XXXXXXXXXXXXXX",
     {135,   136,   186,   296,   32776, 32781, 32813, 32820, 32833, 32835, 32844, 32845,
      32846, 32858, 32859, 32911, 32950, 32951, 32956, 33002, 33011, 33155, 33162, 33164, 33177,
      33289, 33295, 33325, 57600, 57601, 57606, 57664, 57665, 57666, 59392, 59393}},
    {"windows from the current symbol list", ".XXXXXXXXXXXXX",
     {32907, 32908, 32969, 32970, 32977, 33292}},
    {"arranging windows", "..XXXXXXXXXXXX", {57650, 57651}},
    {"the chart", "..X...........",
     {32779, 32783, 32784, 32789, 32808, 32810, 32812, 32814, 32815, 32816, 32817, 32819,
      32847, 32851, 32854, 32861, 32862, 32863, 32880, 32891, 32892, 32893, 32894, 32895,
      32896, 32897, 32898, 32899, 32900, 32901, 32905, 32917, 32926, 32962, 32963, 32979,
      32980, 32981, 32982, 32983, 33000, 33001, 33010, 33109, 33120, 33121, 33125, 33147,
      33150, 33165, 33182, 33183, 33184, 33186, 33188, 33190, 33213, 33216, 33229, 33230,
      33231, 33232, 33233, 33234, 33236, 33240, 33248, 33251, 33254, 33259, 33261, 33262,
      33266, 33269, 33270, 33271, 33278, 33279, 33303, 33310, 33311, 33312, 33313, 33314,
      33315, 33316, 33317, 33318, 33319, 33320, 33321, 33322, 33326, 33327, 33328, 33329,
      33330, 33331, 33333, 57607, 57609}},
    {"the chart's steps through the symbol list, slide show", "..X...........",
     {32840, 32841, 32842, 32843, 32860}},
    {"colours and the bid/ask bar: chart and distribution", "..X....X......", {32786, 33252}},
    {"panes: chart and horse race", "..X..X........", {32771, 32772, 32773}},
    {"SLFMap", "....X.........",
     {32871, 32872, 32873, 32886, 32888, 32903, 32904, 32909, 32924, 32955, 32964, 32965,
      32966, 32971, 33014, 33015, 33119, 33122, 33123, 33124}},
    {"SLFMap sort: only with cells shown", "..............", {32989}},
    {"intraday charts only", "..............",
     {32877, 32878, 32879, 32881, 32882, 32883, 32915, 32916, 32919, 32921, 32922, 33020,
      33191, 33192, 33193, 33194, 33195, 33196, 33197}},
    {"tick and volume units only", "..............",
     {33137, 33138, 33139, 33140, 33141, 33142, 33143, 33144, 33145, 33146}},
    {"charts of joined symbols only", "..............", {33208, 33209, 33211, 33212, 33324}},
    {"continuous collection only", "..............", {33222}},
    {"a playback set up only", "..............", {33166, 33168, 33276, 33277, 33280, 33281, 33282}},
    {"a selected line only", "..............", {33247}},
    {"the graphical trading window only", "..............",
     {33217, 33218, 33219, 33220, 33221, 33223, 33226}},
};

TEST_F(CommandRouting, EveryReachableCommandHasItsEnableStateAndAHandler) {
  write_quote_config(0x02 | 0x10 | 0x20 | 0x40);  // every market window kind
  write_price_file("IBM", 390, wave_bars(60));
  write_data("SLF/tech.slf", "IBM\nMSFT\n");
  CKvChartApp* app = start();
  CKvMainFrame* f = app->MainFrame();

  std::map<unsigned, std::string> where;  // each command and one place it is found
  for (const reached_command& c : walk_reachable_commands(f)) where.emplace(c.id, c.where);
  ASSERT_GT(where.size(), 200u);

  // Each command is under exactly one rule: a new command needs its rule.
  std::map<unsigned, const rule*> rule_of;
  for (const rule& r : kRules) {
    ASSERT_EQ(strlen(r.on), (size_t)kStates) << r.what;
    for (unsigned id : r.ids) {
      EXPECT_TRUE(rule_of.emplace(id, &r).second) << id << " is under two rules";
      EXPECT_TRUE(where.count(id)) << id << " (" << r.what << ") is not reachable";
    }
  }
  for (const auto& [id, w] : where)
    EXPECT_TRUE(rule_of.count(id)) << id << " " << w << " is under no rule";

  std::set<unsigned> ever_handled;
  for (int s = 0; s < kStates; s++) {
    int kind = kStateKinds[s];
    KvDocument* doc = nullptr;
    if (s == 1) {
      ASSERT_GT(app->OpenSymbolListFile(data_file("SLF/tech.slf").c_str(), nullptr), 0);
    } else if (kind == KIND_CHART) {
      doc = app->NewChart();
      auto* chart = dynamic_cast<CKvWindowDoc*>(doc);
      ASSERT_NE(chart, nullptr);
      chart->ChangeSymbol("IBM", 1);
      ASSERT_NE(chart->ChartRecord(), nullptr);
    } else if (kind) {
      app->GetDocTemplate(kind);
      app->m_next_view_kind = kind;
      doc = app->DocTemplate(kind)->OpenDocumentFile(QString());
      app->m_next_view_kind = 0;
      ASSERT_NE(doc, nullptr) << kind;
    }
    kv_flush_posted();
    if (doc) {
      KvChildFrame* active = f->MDIGetActive();
      ASSERT_TRUE(active && active->GetActiveView() &&
                  active->GetActiveView()->GetDocument() == doc)
          << "the new window of kind " << kind << " is not the active one";
    }
    for (const auto& [id, w] : where) {
      bool on = enabled(f, id);
      const rule* r = rule_of.count(id) ? rule_of[id] : nullptr;
      if (r) {
        EXPECT_EQ(on, r->on[s] == 'X')
            << w << " (" << id << ", " << r->what << ") in state " << s << " (kind " << kind << ")";
      }
      bool h = handled(f, id);
      if (h) ever_handled.insert(id);
      if (on) {
        EXPECT_TRUE(h) << w << " (" << id << ") is enabled with no handler, state " << s;
      }
    }
    if (doc) doc->OnCloseDocument();
    kv_flush_posted();
  }
  // What is greyed everywhere here still does something when its time comes.
  for (const auto& [id, w] : where) EXPECT_TRUE(ever_handled.count(id)) << w << " has no handler";
}

}  // namespace
