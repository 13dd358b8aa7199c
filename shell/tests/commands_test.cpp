// Every command a user reaches (the main frame's menus, toolbars and keys,
// and the pop-up menus of the windows) has exactly one name in
// res/commands.h, and every one of the main frame's has a handler
// somewhere in the program: the application, the main frame, or a view,
// document or frame of some window kind.
#include "res/commands.h"

#include "qtplatform/app.h"
#include "qtplatform/docview.h"
#include "qtplatform/frames.h"
#include "qtplatform/menus.h"
#include "res/resource.h"
#include "winbase/windowdoc.h"
#include "shell/app.h"
#include "shell/mainfrm.h"
#include "shell/testing/shell_fixture.h"
#include "shell/tests/menuwalk.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using CommandNames = ShellTest;

TEST(CommandTable, EachIdAndEachNameIsListedOnce) {
  std::map<unsigned, std::string> by_id;
  std::set<std::string> names;
  ASSERT_GT(kv_command_count, 300);
  for (int i = 0; i < kv_command_count; i++) {
    const kv_command_entry& e = kv_command_table[i];
    EXPECT_TRUE(by_id.emplace(e.id, e.name).second)
        << e.id << " is named " << by_id[e.id] << " and " << e.name;
    EXPECT_TRUE(names.insert(e.name).second) << e.name << " names two ids";
    EXPECT_STREQ(kv_command_name(e.id), e.name);
  }
  EXPECT_EQ(kv_command_name(0), nullptr);
  EXPECT_STREQ(kv_command_name(ID_UPDATE_ALL_NOW), "ID_UPDATE_ALL_NOW");
  EXPECT_STREQ(kv_command_name(ID_WINDOW_CASCADE), "ID_WINDOW_CASCADE");
}

TEST_F(CommandNames, EveryReachableCommandIsNamedAndHandled) {
  write_quote_config(0x02 | 0x10 | 0x20 | 0x40);  // every market window kind
  CKvChartApp* app = start();
  CKvMainFrame* f = app->MainFrame();

  std::vector<reached_command> reached = walk_reachable_commands(f);
  ASSERT_GT(reached.size(), 200u);
  for (const reached_command& c : reached)
    EXPECT_NE(kv_command_name(c.id), nullptr) << c.where << " (" << c.id << ") has no name";

  // The windows' pop-up menus are named the same way.
  for (int popup : {IDR_CHART_POPUP, IDR_ORDER_POPUP, IDR_TIME_SALES_POPUP, IDR_QUOTES_POPUP,
                    IDR_LEVEL2_POPUP, IDR_ORDER_BOOK_POPUP, IDR_MARKET_PULSE_POPUP}) {
    std::vector<KvMenuItem> items = kv_res_menu(popup);
    ASSERT_FALSE(items.empty()) << popup;
    for (const KvMenuItem& item : items) {
      if (!item.id || item.id == KV_MENU_POPUP || item.id == KV_MENU_END) continue;
      EXPECT_NE(kv_command_name(item.id), nullptr)
          << "pop-up " << popup << " \"" << item.text << "\" (" << item.id << ") has no name";
    }
  }

  // A window of every kind open at once: each command of the main frame
  // is handled by one of their views, documents or frames, by the main
  // frame or by the application.
  std::vector<KvCmdTarget*> targets = {f, KvApp::instance()->GetCommandTarget(),
                                       KvApp::instance()};
  for (int kind : {KIND_CHART, KIND_QUOTES, KIND_SLFMAP, KIND_HORSE_RACE, KIND_TIME_SALES,
                   KIND_PRICE_VOL_DIST, KIND_ORDER_BOOK, KIND_LEVEL2, KIND_MARKET_PULSE,
                   KIND_REAL_ORDERS, KIND_PAPER_ORDERS, KIND_ACCOUNTS}) {
    KvDocument* doc = nullptr;
    if (kind == KIND_CHART) {
      doc = app->NewChart();
    } else {
      app->GetDocTemplate(kind);
      app->SetNextViewKind(kind);
      doc = app->DocTemplate(kind)->OpenDocumentFile(QString());
      app->SetNextViewKind(0);
    }
    ASSERT_NE(doc, nullptr) << kind;
    targets.push_back(doc);
    for (KvView* v : doc->views()) {
      targets.push_back(v);
      targets.push_back(v->GetParentFrame());
    }
  }
  for (const reached_command& c : reached) {
    bool handled = false;
    for (KvCmdTarget* t : targets) handled = handled || (t && t->HasCommand(c.id));
    EXPECT_TRUE(handled) << c.where << " (" << c.id << ") has no handler";
  }
}

}  // namespace
