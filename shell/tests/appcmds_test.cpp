// Application commands reached through the main frame: File/Exit, Trading/
// Manage Accounts, Request account updates, the Horse Race button with a
// profit-and-loss account, and files dropped on the main window.
#include "broker/twsacct.h"
#include "qtplatform/docview.h"
#include "qtplatform/test_harness.h"
#include "res/commands.h"
#include "winbase/windowdoc.h"
#include "windows/hraceview.h"
#include "windows/tradeaccts.h"
#include "shell/app.h"
#include "shell/mainfrm.h"
#include "shell/testing/shell_fixture.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace {

using AppCommands = ShellTest;

bool enabled(CKvMainFrame* f, unsigned id, int* check = nullptr) {
  KvCmdUI ui;
  ui.id = id;
  f->UpdateCmdUI(ui);
  if (check) *check = ui.check;
  return ui.enabled;
}

TEST_F(AppCommands, ExitManageAccountsAndAccountUpdatesRunThroughTheFrame) {
  write_quote_config(0);
  set_hooks();
  CKvChartApp* app = start();
  CKvMainFrame* f = app->MainFrame();
  for (unsigned id : {ID_APP_EXIT, ID_MANAGE_ACCOUNTS, ID_ACCOUNT_UPDATES})
    EXPECT_TRUE(enabled(f, id)) << id;

  // Manage Accounts runs the Trade Accounts dialog modally.
  bool seen = false;
  kv_when_modal([&](QWidget* w) {
    seen = dynamic_cast<CTradeAccountsDlg*>(w) != nullptr;
    static_cast<KvDialog*>(w)->EndDialog(IDCANCEL);
  });
  EXPECT_TRUE(f->RouteCommand(ID_MANAGE_ACCOUNTS));
  EXPECT_TRUE(seen);

  // Request account updates toggles the flag, and its item is checked by it.
  g_acct_updates_on.store(0);
  int check = -1;
  EXPECT_TRUE(f->RouteCommand(ID_ACCOUNT_UPDATES));
  EXPECT_EQ(g_acct_updates_on.load(), 1);
  enabled(f, ID_ACCOUNT_UPDATES, &check);
  EXPECT_EQ(check, 1);
  EXPECT_TRUE(f->RouteCommand(ID_ACCOUNT_UPDATES));
  EXPECT_EQ(g_acct_updates_on.load(), 0);

  // File/Exit starts the main window's close as its close button does.
  EXPECT_TRUE(f->RouteCommand(ID_APP_EXIT));
  EXPECT_TRUE(f->exiting());
}

TEST_F(AppCommands, HorseRaceWithAProfitAccountOpensTheProfitRaceOnce) {
  write_quote_config(0);
  set_hooks();
  CKvChartApp* app = start();
  CKvMainFrame* f = app->MainFrame();
  app->m_symbol_list_path[0] = 0;
  app->m_pl_account[0] = 0;
  EXPECT_FALSE(enabled(f, ID_SLF_HORSE_RACE));
  snprintf(app->m_pl_account, sizeof app->m_pl_account, "%s", "DU12345");
  EXPECT_TRUE(enabled(f, ID_SLF_HORSE_RACE));
  EXPECT_TRUE(f->RouteCommand(ID_SLF_HORSE_RACE));
  EXPECT_TRUE(f->RouteCommand(ID_SLF_HORSE_RACE));  // the open one comes up again
  std::vector<CKvWindowDoc*> races = kv_window_docs(KIND_HORSE_RACE);
  ASSERT_EQ(races.size(), 1u);
  auto* v = dynamic_cast<CKvHRaceView*>(races[0]->GetFirstView());
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->IsPL());
  app->m_pl_account[0] = 0;
}

// A daily price file dropped on the main window opens as a chart.
TEST_F(AppCommands, DroppedPriceFileOpensAChart) {
  write_quote_config(0);
  set_hooks();
  write_price_file("DROP", 390, wave_bars(30));
  CKvChartApp* app = start();
  CKvMainFrame* f = app->MainFrame();
  size_t before = kv_window_docs(KIND_CHART).size();
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(data_file("DATA/DROP.dyd")))});
  QPoint at = f->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(f, &drop);
  EXPECT_EQ(kv_window_docs(KIND_CHART).size(), before + 1);
}

}  // namespace
