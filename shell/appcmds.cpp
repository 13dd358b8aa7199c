// The application's own commands: opening windows of every kind, page
// layouts, favourites, the data toggles, the favourites and view-unit
// menus, help and the About box.  The titles of new windows are in
// winbase/wintitles.cpp.
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/services.h"
#include "platform/thread.h"
#include "settings/datadirs.h"
#include "settings/settings.h"
#include "data/chart.h"
#include "data/chartload.h"
#include "data/chartthreads.h"
#include "data/debugtrace.h"
#include "data/statmsg.h"
#include "data/symlist.h"
#include "data/version.h"
#include "quotes/mqtthread.h"
#include "quotes/qrclient.h"
#include "quotes/router.h"
#include "studies/study.h"
#include "broker/twsacct.h"
#include "broker/twsreq.h"
#include "broker/twswire.h"
#include "appstate/chartstore.h"
#include "appstate/settingsio.h"
#include "qtplatform/dialog.h"
#include "qtplatform/dialogbuttons.h"
#include "qtplatform/docview.h"
#include "qtplatform/frames.h"
#include "qtplatform/services_qt.h"
#include "res/commands.h"
#include "res/resource.h"
#include "winbase/dlgutil.h"
#include "winbase/windowdoc.h"
#include "windows/hraceview.h"
#include "windows/marketviews.h"
#include "windows/ordersview.h"
#include "windows/tradeaccts.h"
#include "shell/app.h"
#include "shell/app_hooks.h"
#include "shell/childfrm.h"
#include "shell/datasrcdlg.h"
#include "shell/exportdlg.h"
#include "shell/helpwnd.h"
#include "shell/importdlg.h"
#include "shell/mainfrm.h"
#include "shell/pagemgr.h"
#include "shell/userprefs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace {

// Object name of the greyed "No Favorites" entry, so that the next RebuildFavoritesMenus can find
// that entry and remove it with the favourite entries.
const char kNoFavorites[] = "no_favorites";
// Command ids of Favorite 1 to 6; entry i goes with m_favorite_menu[i], both when the menus are
// built and when their old entries are found and removed.
const unsigned kFavoriteIds[6] = {ID_FAVORITE_1, ID_FAVORITE_2, ID_FAVORITE_3,
                                  ID_FAVORITE_4, ID_FAVORITE_5, ID_FAVORITE_6};

// File dialog filters: description and pattern pairs split by '|', ended by "||".
const char kPageFilter[] = "Korvane Page Layout Files (*.kvc)|*.kvc||";
const char kSlfFilter[] = "Korvane SLFMAP Files (*.slf)|*.slf||";

// The document of the active window when it is a symbol list map.
CKvWindowDoc* active_slfmap() {
  // Null without an application or main frame, and when the active view's document is not a window
  // document of kind KIND_SLFMAP.
  if (!theApp || !theApp->MainFrame()) return nullptr;
  KvView* v = theApp->MainFrame()->GetActiveView();
  auto* d = v ? dynamic_cast<CKvWindowDoc*>(v->GetDocument()) : nullptr;
  return d && d->Kind() == KIND_SLFMAP ? d : nullptr;
}

// A list counts as current once its path is stored; the symbol count is not looked at, so a list
// that loaded no symbols still enables the commands.
bool have_symbol_list() {
  return theApp && theApp->m_symbol_list_path[0] != 0;
}

// A file dialog starting in a data folder; the chosen path or "".
std::string choose_file(int save, int folder, const char* filter, const char* name,
                        const char* ext) {
  // The dialog opens in the data folder's own directory; a cancelled dialog gives "" whatever is
  // left in out.
  char dir[KV_PATH_MAX], out[1000] = {};
  data_folder_path(dir, sizeof dir, folder, nullptr);
  kv_file_dialog_request req{};
  req.save = save;
  req.initial_dir = dir;
  req.initial_name = name;
  req.default_ext = ext;
  req.filter = filter;
  int chosen = kv_file_dialog(&req, out, sizeof out);
  // Called whether or not a file was chosen.
  kv_data_root_current();
  return chosen ? out : "";
}

// A new chart from the default template, titled as a chart without data.
KvDocument* open_empty_chart(CKvChartApp* app) {
  // No chart template or a failed open gives null; the new-window flag is cleared either way.
  KvDocTemplate* t = app->DocTemplate(KIND_CHART);
  KvDocument* doc = t ? t->OpenDocumentFile(QString()) : nullptr;
  g_pref_flags &= ~PREF_NEW_WINDOW;
  // The title is that of a chart without data, from the new window's own time unit and chart type.
  if (auto* w = dynamic_cast<CKvWindowDoc*>(doc))
    w->SetTitle(QString::fromUtf8(
        app->GetChartTitle(KIND_CHART, w->Settings().time_unit, w->Settings().chart_type, 0)));
  return doc;
}

// The About box: build number, version, installation folder.
class CAboutDlg : public KvDialog {
 public:
  // Dialog number 100 is the id that WinHelp's table maps to About.htm.
  explicit CAboutDlg(QWidget* parent) : KvDialog(100, parent) {
    setWindowTitle(QStringLiteral("About Korvane"));
    auto* layout = new QVBoxLayout(this);
    // Room for the install path plus its label.
    char line[KV_PATH_MAX + 40];
    layout->addWidget(new QLabel(QString::fromLatin1(get_version_text()), this));
    snprintf(line, sizeof line, "Build Number:   %d", get_build_number());
    layout->addWidget(new QLabel(QString::fromLatin1(line), this));
    snprintf(line, sizeof line, "Install Directory: %s", g_data_root);
    layout->addWidget(new QLabel(QString::fromUtf8(line), this));
    layout->addWidget(
        new QLabel(QStringLiteral("Charts, quotes and trading for the desktop."), this));
    layout->addWidget(new QLabel(QStringLiteral("Made by the Korvane developers."), this));
    // OK and Help buttons under the labels.
    layout->addWidget(kv_dialog_buttons(this, KV_BUTTON_OK | KV_BUTTON_HELP));
  }
};

// ---- what the commands do ----

// File/Open Chart: several daily, weekly, monthly or 1-minute files at once.
void open_chart_files(CKvChartApp& app) {
  // Starts in IMPORT while APP_IMPORT_FOLDER is set and in DATA otherwise.
  char dir[KV_PATH_MAX], out[1000] = {};
  data_folder_path(dir, sizeof dir,
                   (app.AppFlags() & APP_IMPORT_FOLDER) ? KV_DIR_IMPORT : KV_DIR_DATA, nullptr);
  kv_file_dialog_request req{};
  req.initial_dir = dir;
  req.default_ext = ".dyd";
  req.filter =
      "Korvane Daily Files (*.dyd)|*.dyd|Korvane Weekly Files (*.wyd)|*.wyd|Korvane Monthly "
      "Files (*.myd)|*.myd|Korvane 1 Minute IntraDay Files (*.1min)|*.1min|All Files (*.*)|*.*||";
  // Several files may be chosen, which changes the layout of out.
  req.flags = KV_FD_MULTISELECT;
  int ok = kv_file_dialog(&req, out, sizeof out);
  if (g_data_root[0] && chdir(g_data_root) != 0) {
  }
  if (!ok) return;
  // One path, or a folder followed by names, each ended by a NUL.
  out[sizeof out - 1] = out[sizeof out - 2] = 0;
  const char* first = out;
  // With one file the text after the first NUL is empty: "/d/a.dyd\0\0" opens "/d/a.dyd". With
  // several it is a folder then names: "/d\0a.dyd\0b.wyd\0\0" opens "/d/a.dyd" and then
  // "/d/b.wyd".
  const char* name = first + strlen(first) + 1;
  if (!*name) {
    app.OpenDocumentFile(first);
    return;
  }
  for (; *name; name += strlen(name) + 1)
    app.OpenDocumentFile((std::string(first) + "/" + name).c_str());
}

// Saves only a modified map, asking for a name only when its title gives none.
void save_slfmap(CKvChartApp& app) {
  CKvWindowDoc* d = active_slfmap();
  if (d && d->IsModified()) app.SaveSlfMapAs(d, false);
}

// Save As asks for a name every time.
void save_slfmap_as(CKvChartApp& app) {
  if (CKvWindowDoc* d = active_slfmap()) app.SaveSlfMapAs(d, true);
}

// The file to delete is found from the window's title in the SLF folder; a failed delete is
// reported with flag 1, which brings the Status Messages window up when it is hidden, and leaves
// the window as it was.
void delete_slfmap(CKvChartApp& app) {
  CKvWindowDoc* d = active_slfmap();
  if (!d) return;
  std::string name = app.GetSlfNameFromTitle(KIND_SLFMAP, d->GetTitle().toUtf8().constData());
  char path[KV_PATH_MAX];
  data_folder_path(path, sizeof path, KV_DIR_SLF, (name + ".slf").c_str());
  kv_file_error err{};
  if (!kv_delete_file(path, &err)) {
    char text[KV_PATH_MAX + 120];
    kv_format_file_error(text, sizeof text, &err);
    app.AddStatusMsg(1, text);
    return;
  }
  // When the deleted file was the current symbol list (names compared without case), the symbol
  // list bar selects "---none---".
  if (!strcasecmp(name.c_str(), g_slf_title)) {
    if (g_shell_hooks.select_symbol_list) g_shell_hooks.select_symbol_list("---none---");
    char text[KV_PATH_MAX + 40];
    snprintf(text, sizeof text, "Deleted symbol file: %s\n", name.c_str());
    SetStatusBarText(0, text);
  }
  // SaveAllModified skips a window marked deleted, so a page save neither describes nor writes the
  // map again.
  d->m_deleted = true;
}

// A chart of the first symbol of the current symbol list.
void open_first_symbol_chart(CKvChartApp& app) {
  // Reloads the current list; an empty path or a list with no symbols gives 0 and no window opens.
  if (!app.OpenSymbolListFile(app.m_symbol_list_path, nullptr)) return;
  if (auto* doc = dynamic_cast<CKvWindowDoc*>(app.NewChart())) {
    const char* first = symbol_list_step(1);
    if (first) doc->ChangeSymbol(first, 5);
  }
}

void open_time_sales(CKvChartApp& app) {
  KvDocTemplate* t = app.DocTemplate(KIND_TIME_SALES);
  if (!t) return;
  // The kind travels in the preference bits: GetDocKind returns a pending kind from them, so the
  // template's open sees Time & Sales; the bits and the new-window flag are cleared right after.
  g_pref_flags = (g_pref_flags & ~PREF_KIND_MASK) | (KIND_TIME_SALES << PREF_KIND_SHIFT);
  KvDocument* doc = t->OpenDocumentFile(QString());
  g_pref_flags &= ~(PREF_KIND_MASK | PREF_NEW_WINDOW);
  // The new window's frame is sized as a market window.
  if (doc) kv_size_market_frame(doc->GetFirstView());
}

void open_price_volume_distribution(CKvChartApp& app) {
  KvDocTemplate* t = app.DocTemplate(KIND_PRICE_VOL_DIST);
  if (!t) return;
  // The next view kind is set only for this open and reset to 0 after it, so later opens do not
  // see it.
  app.SetNextViewKind(KIND_PRICE_VOL_DIST);
  t->OpenDocumentFile(QString());
  app.SetNextViewKind(0);
  g_pref_flags &= ~PREF_NEW_WINDOW;
}

// Update Daily Charts; the same command again while a run goes on stops it.
void update_daily_charts(CKvChartApp& app) {
  // While a run is going the same command only clears the flag; UpdateDailyChartStep sees the flag
  // gone on its next step and reports the abort.
  if (app.AppFlags() & APP_UPDATING_DAILY) {
    app.SetAppFlags(APP_UPDATING_DAILY, false);
    return;
  }
  // A run needs an import list, a current symbol list and a main frame; without one the command
  // does nothing.
  if (!g_chart_store.ImportList().head || !have_symbol_list() || !app.MainFrame()) return;
  app.SetAppFlags(APP_UPDATING_DAILY, true);
  kv_begin_wait_cursor();
  // Posts step 0; each step posts the next one.
  app.MainFrame()->PostMessage(WM_UPDATE_DAILY_CHART, 0, 0);
}

void toggle_quote_collection(CKvChartApp& app) {
  // A switch by hand holds against the market hours from this moment: a
  // cycle of the quote thread that runs before it takes the message must
  // not undo it.
  g_manual_override = 1;
  // The toggle comes before the message, so the message carries the new state of g_cont_update as
  // its last parameter.
  g_chart_store.ToggleContUpdate();
  // mqt_thread switches the sources and tells the request thread.
  kv_post_thread_message(mqt_thread_id(), WM_REQUEST_REFRESH, 0, g_cont_update, nullptr);
  // Charts redraw with the new collecting state.
  app.UpdateChartViews(0);
}

void single_quote(CKvChartApp&) {
  // TWS sends quotes only as a stream that stays on: with collection off
  // there is no single round to ask it for, and the trader is told so.
  if (!g_cont_update && has_router_capability(QR_CAP_BROKER_SOCKET))
    SetStatusBarText(0,
                     "TWS sends no single quotes: choose Data/Get Continuous Quotes to get "
                     "quotes from TWS");
  // The first parameter is 1 here and 0 for the toggle; the request goes to the quote thread even
  // after the TWS notice.
  kv_post_thread_message(mqt_thread_id(), WM_REQUEST_REFRESH, 1, g_cont_update, nullptr);
}

void toggle_quick_alerts(CKvChartApp& app) {
  // The flag flips and every chart redraws.
  g_pref_flags ^= PREF_QUICK_ALERTS;
  app.UpdateChartViews(0);
}

void favorites_dialog(CKvChartApp& app) {
  const WindowDescriptor* chosen = nullptr;
  // Without a dialog set by the chart windows the command does nothing; on OK the marks and the
  // chosen favourite are applied.
  if (app.m_favorites_dialog && app.m_favorites_dialog(&chosen)) app.ApplyFavoritesDialog(chosen);
}

// The real or paper orders window or the accounts window: one of each, an
// open one comes to the top.
template <int kind>
void open_trading_window(CKvChartApp& app) {
  CKvMainFrame* frame = app.MainFrame();
  // Only the first open window of the kind is brought up: restored when minimised and made the
  // active child window.
  std::vector<CKvWindowDoc*> open = kv_window_docs(kind);
  if (!open.empty()) {
    if (KvView* v = open.front()->GetFirstView())
      if (KvChildFrame* f = v->GetParentFrame()) {
        if (f->isMinimized()) f->showNormal();
        if (frame) frame->mdi()->setActiveSubWindow(f);
      }
  } else if (KvDocTemplate* t = app.DocTemplate(kind)) {
    // No open window: a new one from the template, with the view kind set only for the open.
    app.SetNextViewKind(kind);
    t->OpenDocumentFile(QString());
    app.SetNextViewKind(0);
  }
  // An orders window, new or brought up, starts from a fresh form.
  CKvOrdersView* orders = kind == KIND_REAL_ORDERS    ? g_real_orders_view
                          : kind == KIND_PAPER_ORDERS ? g_paper_orders_view
                                                      : nullptr;
  if (orders) orders->ResetOrderForm(nullptr);
}

void refresh_portfolio(CKvChartApp&) {
  // The market hours map is rebuilt before the request goes out.
  build_market_hours_map();
  // Request 5, version 1: the open orders again; without a connection the
  // request reports "504 Not connected".
  if (!tws_request_begin(0)) return;
  // The request's fields are written between tws_request_begin and tws_request_end; a begin that
  // fails sends nothing.
  tws_send_int(5);
  tws_send_int(1);
  tws_request_end();
}

void toggle_account_updates(CKvChartApp& app) {
  // The atomic flag flips; turning it on also rebuilds the market hours map and asks for account
  // updates, turning it off only clears the flag here.
  int on = !g_acct_updates_on.load();
  g_acct_updates_on.store(on);
  if (on) {
    build_market_hours_map();
    ReqAccountUpdates();
  }
  app.UpdateChartViews(0);
}

// Settings the user confirmed are on disk when the dialog closes: a crash
// later in the run does not take them back.
void save_confirmed_settings() {
  // A failed save is reported through statmsg with the formatted cause as an error line.
  kv_file_error err = {};
  if (SaveSettings(&err)) return;
  char cause[2 * KV_MAX_PATH];
  kv_format_file_error(cause, sizeof cause, &err);
  statmsg(nullptr, 0, "Settings could not be saved: ", cause, STATMSG_ERROR);
}

void preferences(CKvChartApp& app) {
  {
    // The sheet lives in its own scope, so it is gone before the windows redraw below.
    CPSUserPrefDlg sheet(app.MainFrame());
    if (sheet.DoModal() == IDOK) {
      save_confirmed_settings();
      // Only after OK do the orders windows refresh their buttons.
      for (CKvOrdersView* v : {g_real_orders_view, g_paper_orders_view})
        if (v) v->UpdateOrderButtons();
    }
  }
  // Display settings take effect at once, whatever the sheet's end.
  for (int kind : {KIND_CHART, KIND_HORSE_RACE, KIND_PRICE_VOL_DIST})
    for (CKvWindowDoc* doc : kv_window_docs(kind)) doc->UpdateAllViews(nullptr, 0);
  // Advisor mode switched off on the Misc page takes the advisor bar away.
  if (CKvMainFrame* f = app.MainFrame()) {
    // Asking the frame to update the advisor bar's command state lets its rule show or hide the
    // bar at once.
    KvCmdUI ui;
    ui.id = ID_ADVISOR_BAR;
    f->UpdateCmdUI(ui);
  }
}

void data_sources(CKvChartApp& app) {
  // Cancel leaves settings and templates as they were.
  CDataSourcesDlg dlg(app.MainFrame());
  if (dlg.DoModal() != IDOK) return;
  save_confirmed_settings();
  // The new live source may serve window kinds the old one did not.
  for (const optional_kind& k : kv_optional_kinds)
    if (has_router_capability(k.bit)) app.GetDocTemplate(k.kind);
}

// A modal dialog over the main window.
template <class Dialog>
void run_dialog(CKvChartApp& app) {
  // Any modal dialog taking the main frame as parent; its result is not used.
  Dialog dlg(app.MainFrame());
  dlg.DoModal();
}

void exit_program(CKvChartApp& app) {
  // The same two-staged close as the main window's close button.
  if (app.MainFrame()) app.MainFrame()->close();
}

// ---- when they are enabled and checked ----

void if_slfmap_active(CKvChartApp&, KvCmdUI& ui) {
  ui.Enable(active_slfmap() != nullptr);
}
void if_symbol_list(CKvChartApp&, KvCmdUI& ui) {
  ui.Enable(have_symbol_list());
}
void if_symbol_list_or_account(CKvChartApp& app, KvCmdUI& ui) {
  ui.Enable(have_symbol_list() || app.m_pl_account[0] != 0);
}
void if_source_has_time_sales(CKvChartApp&, KvCmdUI& ui) {
  // Bit 0x02 is the one kv_optional_kinds pairs with KIND_TIME_SALES.
  ui.Enable((router_capabilities() & 0x02) != 0);
}
void if_collecting(CKvChartApp&, KvCmdUI& ui) {
  ui.Enable(g_chart_store.GetContUpdate());
}
void check_no_default_favorite(CKvChartApp&, KvCmdUI& ui) {
  // Checked when no default favourite is stored.
  ui.SetCheck(!g_settings.DefaultFavorite[0]);
}
void check_updating_daily(CKvChartApp& app, KvCmdUI& ui) {
  ui.Enable(have_symbol_list());
  // Enabled by the symbol list and checked while a run goes on.
  ui.SetCheck((app.AppFlags() & APP_UPDATING_DAILY) ? 1 : 0);
}
void check_auto_update(CKvChartApp&, KvCmdUI& ui) {
  ui.SetCheck(g_chart_store.GetAutoUpdate());
}
void check_collecting(CKvChartApp&, KvCmdUI& ui) {
  ui.SetCheck(g_chart_store.GetContUpdate());
}
void check_quick_alerts(CKvChartApp&, KvCmdUI& ui) {
  ui.SetCheck((g_pref_flags & PREF_QUICK_ALERTS) != 0);
}
void check_account_updates(CKvChartApp&, KvCmdUI& ui) {
  ui.SetCheck(g_acct_updates_on.load() ? 1 : 0);
}
// Favorite i is checked when it is the default favourite.
template <int i>
void check_default_favorite(CKvChartApp& app, KvCmdUI& ui) {
  // Unchecked when there is no favourite at index i.
  const WindowDescriptor* f = app.FavoriteMenuEntry(i);
  ui.SetCheck(f && (f->flags & DESC_DEFAULT) ? 1 : 0);
}

// One command of the application: what it does, and its enable and check
// rule (none: always enabled, never checked).
struct app_command {
  // The command id from res/commands.h.
  unsigned id;
  // Runs the command on the application.
  void (*run)(CKvChartApp&);
  // Null when the command has no enable or check rule.
  void (*rule)(CKvChartApp&, KvCmdUI&) = nullptr;
};

}  // namespace

// ============================================================================
// Command table
// ============================================================================

void CKvChartApp::map_app_commands() {
  using App = CKvChartApp;
  // Static: built once; each entry is mapped for running, and for its command state only when it
  // has a rule.
  static const app_command kCommands[] = {
      // File
      {ID_FILE_NEW, [](App& a) { a.OnFileNew(); }},
      {ID_FILE_OPEN, open_chart_files},
      {ID_FILE_IMPORT, [](App& a) { a.OnFileImport(); }},
      {ID_OPEN_PAGE_LAYOUT, [](App& a) { a.open_page_layout(); }},
      {ID_SAVE_PAGE_LAYOUT, [](App& a) { a.save_page_layout(); }},
      {ID_SAVE_SLFMAP, save_slfmap, if_slfmap_active},
      {ID_SAVE_SLFMAP_AS, save_slfmap_as, if_slfmap_active},
      {ID_DELETE_SLFMAP, delete_slfmap, if_slfmap_active},
      {ID_FILE_PRINT_SETUP, [](App& a) { kv_page_setup_dialog(a.MainFrame(), a.Printer()); }},
      {ID_PREFERENCES, preferences},
      {ID_APP_EXIT, exit_program},
      // New windows
      {ID_NEW_CHART, [](App& a) { a.NewChart(); }},
      {ID_CHART_DEFAULT, [](App& a) { open_empty_chart(&a); }, check_no_default_favorite},
      // (Chart/Spread Chart Setup: the chart windows map it here, chartwin/dialoghooks.cpp.)
      {ID_SLF_FIRST_CHART, open_first_symbol_chart, if_symbol_list},
      {ID_SLF_MAP, [](App& a) { a.new_symbol_list_window(KIND_SLFMAP); }, if_symbol_list},
      {ID_SLF_QUOTES, [](App& a) { a.new_symbol_list_window(KIND_QUOTES); }, if_symbol_list},
      {ID_SLF_HORSE_RACE,
       [](App& a) {
         // With a profit-and-loss account chosen the race shows that account; otherwise it shows
         // the current symbol list.
         if (a.m_pl_account[0])
           a.open_pl_horse_race();
         else
           a.new_symbol_list_window(KIND_HORSE_RACE);
       },
       if_symbol_list_or_account},
      {ID_TIME_SALES, open_time_sales, if_source_has_time_sales},
      {ID_PVD, open_price_volume_distribution, if_symbol_list},
      {ID_CLOSE_ALL, [](App& a) { a.CloseAllDocuments(); }},
      // View
      {ID_VIEW_STATUS_MSG, [](App& a) { a.OnViewStatusMsg(); }},
      {ID_QUICK_ALERTS, toggle_quick_alerts, check_quick_alerts},
      // Favourites
      {ID_FAVORITE_1, [](App& a) { a.open_favorite(0); }, check_default_favorite<0>},
      {ID_FAVORITE_2, [](App& a) { a.open_favorite(1); }, check_default_favorite<1>},
      {ID_FAVORITE_3, [](App& a) { a.open_favorite(2); }, check_default_favorite<2>},
      {ID_FAVORITE_4, [](App& a) { a.open_favorite(3); }, check_default_favorite<3>},
      {ID_FAVORITE_5, [](App& a) { a.open_favorite(4); }, check_default_favorite<4>},
      {ID_FAVORITE_6, [](App& a) { a.open_favorite(5); }, check_default_favorite<5>},
      {ID_FAVORITES_MORE, favorites_dialog},
      {ID_EDIT_FAVORITES, favorites_dialog},
      // Data
      {ID_UPDATE_DAILY, update_daily_charts, check_updating_daily},
      {ID_UPDATE_ALL_NOW, [](App& a) { a.RefreshQuoteWindows(); }},
      {ID_AUTO_UPDATE, [](App&) { g_chart_store.ToggleAutoUpdate(); }, check_auto_update},
      {ID_CONT_QUOTES, toggle_quote_collection, check_collecting},
      {ID_QUOTE_COLLECTION, toggle_quote_collection, check_collecting},
      {ID_SINGLE_QUOTE, single_quote},
      {ID_DATA_SOURCES, data_sources},
      {ID_IMPORT_SETTINGS, run_dialog<CImportSettingsDlg>},
      {ID_EXPORT_SETTINGS, run_dialog<CExportSettingsDlg>},
      // Trading
      {ID_REAL_TRADING, open_trading_window<KIND_REAL_ORDERS>},
      {ID_PAPER_TRADING, open_trading_window<KIND_PAPER_ORDERS>},
      {ID_VIEW_PORTFOLIO, open_trading_window<KIND_ACCOUNTS>},
      {ID_REFRESH_PORTFOLIO, refresh_portfolio, if_collecting},
      {ID_ACCOUNT_UPDATES, toggle_account_updates, check_account_updates},
      {ID_MANAGE_ACCOUNTS, run_dialog<CTradeAccountsDlg>},
      // Help
      {ID_HELP_CONTENTS, [](App& a) { a.WinHelp(0); }},
      {ID_HELP_README, [](App& a) { a.OnHelpReadMe(); }},
      {ID_HELP_ABOUT, run_dialog<CAboutDlg>},
  };
  for (const app_command& c : kCommands) {
    // Each handler captures this object and the entry's function, so the table itself is not
    // needed after mapping.
    MapCommand(c.id, [this, run = c.run] { run(*this); });
    if (c.rule) MapUpdate(c.id, [this, rule = c.rule](KvCmdUI& ui) { rule(*this, ui); });
  }
  // Help requests by id go to WinHelp while an application object exists, and do nothing when
  // there is none.
  kv_set_help_handler([](unsigned id) {
    if (theApp) theApp->WinHelp(id);
  });
}

// ============================================================================
// Opening windows
// ============================================================================

KvDocument* CKvChartApp::OpenDescriptorWindow(WindowDescriptor* d, int free_studies,
                                              const char* symbol) {
  // A kind without a template (an optional kind the live source does not serve) opens nothing and
  // gives null.
  KvDocTemplate* t = DocTemplate(d->kind);
  if (!t) return nullptr;
  // The descriptor's kind (masked to five bits) goes into the preference bits for the open, so
  // GetDocKind returns it whatever the path's extension; the bits are cleared after the switch.
  g_pref_flags = (g_pref_flags & ~PREF_KIND_MASK) | ((uint32_t)(d->kind & 0x1F) << PREF_KIND_SHIFT);
  KvDocument* doc = nullptr;
  QString path = QString::fromUtf8(d->path);
  // Relative paths are taken from the data root: "SLF/a.slf" becomes "<root>/SLF/a.slf".
  if (!path.isEmpty() && !QDir::isAbsolutePath(path))
    path = QString::fromUtf8(g_data_root) + QLatin1Char('/') + path;
  switch (d->kind) {
    case KIND_HORSE_RACE:
      // Chart type 12 opens with sub kind 12 set only for the open, and the symbol passed where a
      // path would go.
      if (d->settings.chart_type == 12) {
        m_sub_kind = 12;
        doc = t->OpenDocumentFile(QString::fromUtf8(d->settings.symbol));
        m_sub_kind = 0;
        break;
      }
      // Any other horse race opens as a quote list does.
      [[fallthrough]];
    case KIND_QUOTES:
      // A quote list opened from a symbol list file comes back with that
      // list; one made empty by File/New comes back empty, with its columns
      // and place, so that the page shows the windows it was saved with.
      doc = open_on_symbol_list(t, d->path[0] ? path : QString());
      break;
    case KIND_SLFMAP:
      // A map without a path opens nothing.
      if (d->path[0]) doc = open_on_symbol_list(t, path);
      break;
    case KIND_TIME_SALES:
    case KIND_ORDER_BOOK:
    case KIND_LEVEL2:
    case KIND_MARKET_PULSE:
      // A market window saved with no items is not opened; the new-window flag is cleared as the
      // other opens clear it.
      if (d->settings.item_count < 1) {
        g_pref_flags &= ~PREF_NEW_WINDOW;
        break;
      }
      doc = t->OpenDocumentFile(QString());
      break;
    case KIND_CHART:
      doc = t->OpenDocumentFile(QString());
      break;
    case KIND_PRICE_VOL_DIST:
    case KIND_REAL_ORDERS:
    case KIND_PAPER_ORDERS:
    case KIND_ACCOUNTS:
      // The next view kind is set only for this open.
      m_next_view_kind = d->kind;
      doc = t->OpenDocumentFile(QString());
      m_next_view_kind = 0;
      break;
    default:
      break;
  }
  g_pref_flags &= ~PREF_KIND_MASK;
  auto* wdoc = dynamic_cast<CKvWindowDoc*>(doc);
  if (!wdoc) return doc;
  // A unit of 0 becomes 390, the unit GetDocKind gives files other than .itd, .wyd and .myd.
  if (d->settings.time_unit == 0) d->settings.time_unit = 390;
  wdoc->RestoreWindowDescriptor(d);
  if (d->kind == KIND_CHART) {
    // The symbol argument wins over the descriptor's; the result decides the title below.
    int loaded = wdoc->ChangeSymbol(symbol ? symbol : d->settings.symbol, 5);
    if (d->studies) {
      // A chart already there gets its studies at once; the descriptor lets its own go only when
      // free_studies is set.
      chart_rec* chart = wdoc->ChartRecord();
      if (chart) {
        for (StudyDef* s = d->studies; s; s = s->next) create_study(chart, s);
        if (free_studies) release_descriptor_studies(d);
      } else if (free_studies) {
        // The document creates them when its chart arrives.
        wdoc->TakePendingStudies(d->studies);
        d->studies = nullptr;
        d->study_count = 0;
      } else {
        // A favourite keeps its studies: the window gets copies.
        StudyDef *head = nullptr, **tail = &head;
        for (StudyDef* s = d->studies; s; s = s->next) {
          auto* c = (StudyDef*)malloc(sizeof(StudyDef));
          *c = *s;
          c->next = nullptr;
          *tail = c;
          tail = &c->next;
        }
        wdoc->TakePendingStudies(head);
      }
    }
    // A symbol that did not load leaves a chart titled as one without data.
    if (!loaded)
      wdoc->SetTitle(QString::fromUtf8(
          GetChartTitle(KIND_CHART, d->settings.time_unit, d->settings.chart_type, 0)));
  } else if (wdoc->GetTitle().isEmpty()) {
    // Other kinds get a new-window title only when the open gave none.
    wdoc->SetTitle(QString::fromUtf8(GetNewWindowTitle(d->kind)));
  }
  wdoc->UpdateAllViews(nullptr, 0);
  return wdoc;
}

void CKvChartApp::SaveAllModified() {
  // Descriptor paths are taken relative to the data root.
  if (g_data_root[0] && chdir(g_data_root) != 0) {
    // The data root is gone: paths below stay relative to it anyway.
  }
  // A descriptor that cannot be made leaves that window out of the page.
  auto append = [](CKvWindowDoc* doc) {
    WindowDescriptor* d = new_descriptor();
    if (!d) return;
    doc->FillWindowDescriptor(d);
    g_page_manager.AppendDescriptor(d);
  };
  // Kinds are appended in this order, which is the order of the page's descriptor list: charts,
  // quote lists, maps, then the rest.
  for (int kind : {KIND_CHART, KIND_QUOTES})
    for (CKvWindowDoc* doc : kv_window_docs(kind)) append(doc);
  for (CKvWindowDoc* doc : kv_window_docs(KIND_SLFMAP)) {
    // A deleted map is left out; a modified one is saved first, asking for a name, so its
    // descriptor gets the saved path.
    if (doc->m_deleted) continue;
    if (doc->IsModified()) SaveSlfMapAs(doc, true);
    append(doc);
  }
  for (int kind :
       {KIND_HORSE_RACE, KIND_TIME_SALES, KIND_LEVEL2, KIND_ORDER_BOOK, KIND_MARKET_PULSE,
        KIND_REAL_ORDERS, KIND_PAPER_ORDERS, KIND_ACCOUNTS, KIND_PRICE_VOL_DIST})
    for (CKvWindowDoc* doc : kv_window_docs(kind)) append(doc);
}

// 0 when that orders window is not open.
kv_hwnd CKvChartApp::OrdersWindow(int paper) const {
  CKvOrdersView* v = paper ? g_paper_orders_view : g_real_orders_view;
  return v ? v->GetSafeHwnd() : 0;
}

void CKvChartApp::RefreshPaperOrders() {
  if (g_paper_orders_view) g_paper_orders_view->ReloadOrders();
}

void CKvChartApp::CloseAllDocuments() {
  // Templates that were never made are skipped.
  for (auto& t : m_templates)
    if (t) t->CloseAllDocuments();
}

void CKvChartApp::OnFileNew() {
  // Reset before the dialog, which leaves the chosen kind in m_next_view_kind on OK; it is read
  // and cleared at once.
  m_next_view_kind = 0;
  CNewWindowDlg dlg(m_frame);
  if (dlg.DoModal() != IDOK) return;
  int kind = m_next_view_kind;
  m_next_view_kind = 0;
  if (kind == KIND_CHART) {
    NewChart();
  } else if (kind >= 2 && kind <= 9) {
    if (KvDocTemplate* t = DocTemplate(kind)) {
      KvDocument* doc = t->OpenDocumentFile(QString());
      if (doc && doc->GetTitle().isEmpty())
        doc->SetTitle(QString::fromUtf8(GetNewWindowTitle(kind)));
    }
  }
}

KvDocument* CKvChartApp::NewChart() {
  // With a default favourite name stored or any page descriptor, the first favourite marked
  // DESC_DEFAULT opens; when none is marked the result is null and no window opens. Only with
  // neither does an empty chart open.
  if (g_settings.DefaultFavorite[0] || g_page_manager.Descriptors().head) {
    for (FavoriteRecord* f = g_chart_store.Favorites().head; f; f = f->next)
      if (f->flags & DESC_DEFAULT) return OpenDescriptorWindow(f, 0, nullptr);
    return nullptr;
  }
  return open_empty_chart(this);
}

int CKvChartApp::GetDocKind(const char* path, int* time_unit) {
  // A kind pending in the preference bits wins, and time_unit is then left untouched.
  int pending = (int)((g_pref_flags & PREF_KIND_MASK) >> PREF_KIND_SHIFT);
  if (pending) return pending;
  // The file name's own extension decides; "a~" starts an SLFMap's name.
  const char* base = kv_path_base_name(path);
  const char* dot = strrchr(base, '.');
  const char* ext = dot ? dot : "";
  // "tech.slf" and "a~tech.txt" are both maps, with unit 0.
  if (!strcasecmp(ext, ".slf") || !strncasecmp(base, "a~", 2)) {
    if (time_unit) *time_unit = 0;
    return KIND_SLFMAP;
  }
  // "IBM.wyd" gives 2730, "IBM.dyd" or a name without extension gives 390.
  int unit = 390;
  if (!strcasecmp(ext, ".itd")) unit = 5;
  if (!strcasecmp(ext, ".wyd")) unit = 2730;
  if (!strcasecmp(ext, ".myd")) unit = 11700;
  if (time_unit) *time_unit = unit;
  return KIND_CHART;
}

KvDocument* CKvChartApp::OpenDocumentFile(const char* path) {
  int unit = 0;
  int kind = GetDocKind(path, &unit);
  // A map opens on the path itself.
  if (kind == KIND_SLFMAP) {
    KvDocTemplate* t = DocTemplate(KIND_SLFMAP);
    return t ? t->OpenDocumentFile(QString::fromUtf8(path)) : nullptr;
  }
  if (kind == KIND_CHART) {
    KvDocTemplate* t = DocTemplate(KIND_CHART);
    KvDocument* doc = t ? t->OpenDocumentFile(QString::fromUtf8(path)) : nullptr;
    // A chart that loaded keeps its own unit and title.
    if (auto* w = dynamic_cast<CKvWindowDoc*>(doc); w && !w->ChartRecord()) {
      w->Settings().time_unit = unit;
      w->SetTitle(QString::fromUtf8(GetChartTitle(KIND_CHART, unit, w->Settings().chart_type, 0)));
    }
    return doc;
  }
  // GetDocKind gives KIND_QUOTES only from the pending preference bits: the file is then a symbol
  // list, and its first symbol goes into a new chart.
  if (kind == KIND_QUOTES) {
    // A symbol list to chart: it becomes the current list and its first
    // symbol goes into a new chart.
    if (OpenSymbolListFile(path, nullptr) > 0)
      if (auto* doc = dynamic_cast<CKvWindowDoc*>(NewChart()))
        if (const char* first = symbol_list_step(1)) doc->ChangeSymbol(first, 1);
  }
  // Other kinds open nothing.
  return nullptr;
}

KvDocument* CKvChartApp::open_on_symbol_list(KvDocTemplate* t, const QString& path) {
  // The new-window flag is set only for this open.
  if (path.isEmpty()) {
    // As File/New makes it: no rows, whatever list is current.
    g_pref_flags |= PREF_NEW_WINDOW;
    KvDocument* doc = t->OpenDocumentFile(QString());
    g_pref_flags &= ~PREF_NEW_WINDOW;
    return doc;
  }
  // Path, count and title of the current list are kept before the window's list replaces them.
  const std::string current = m_symbol_list_path;
  const int count = m_symbol_count;
  char title[sizeof g_slf_title];
  memcpy(title, g_slf_title, sizeof title);
  const QByteArray file = path.toUtf8();
  // The window's list is current while the view takes its rows during the open.
  OpenSymbolListFile(file.constData(), nullptr);
  KvDocument* doc = t->OpenDocumentFile(path);
  // No previous list: the window's list is freed; otherwise the previous one is loaded again from
  // its path.
  if (current.empty())
    free_symbol_list();
  else
    load_symbol_list(current.c_str());
  // Path, count and title come back as they were, title byte for byte.
  snprintf(m_symbol_list_path, sizeof m_symbol_list_path, "%s", current.c_str());
  m_symbol_count = count;
  memcpy(g_slf_title, title, sizeof title);
  return doc;
}

int CKvChartApp::OpenSymbolListFile(const char* path, const char* name) {
  if (path && path[0]) {
    // The count is stored even when the load gives 0 or less; the path is then not replaced.
    int n = load_symbol_list(path);
    m_symbol_count = n;
    if (n > 0) {
      // open_first_symbol_chart passes m_symbol_list_path itself; copying onto itself is skipped.
      if (path != m_symbol_list_path)
        snprintf(m_symbol_list_path, sizeof m_symbol_list_path, "%s", path);
      const char* base = kv_path_base_name(path);
      const char* dot = strrchr(base, '.');
      // The title is the base name without extension: "/x/SLF/tech.slf" gives "tech"; a name of
      // 100 characters or more falls back to the default title.
      size_t len = dot ? (size_t)(dot - base) : strlen(base);
      if (len < 100) {
        snprintf(g_slf_title, sizeof g_slf_title, "%.*s", (int)len, base);
        return n;
      }
    }
    // A list with no symbols also gets the default title.
    snprintf(g_slf_title, sizeof g_slf_title, "%s", g_settings_defaults.SLFTitle);
    return n;
  }
  // Neither path nor name: 0 and nothing changes.
  if (!name) return 0;
  char file[KV_PATH_MAX];
  std::string leaf = std::string(name) + ".slf";
  data_folder_path(file, sizeof file, KV_DIR_SLF, leaf.c_str());
  // A name whose file is already current gives the stored count without loading again.
  if (!strcmp(file, m_symbol_list_path)) return m_symbol_count;
  snprintf(m_symbol_list_path, sizeof m_symbol_list_path, "%s", file);
  m_symbol_count = load_symbol_list(file);
  snprintf(g_slf_title, sizeof g_slf_title, "%s",
           m_symbol_count > 0 ? name : g_settings_defaults.SLFTitle);
  return m_symbol_count;
}

void CKvChartApp::OnFileImport() {
  // The flag is held only around the file dialog here and again around the open below.
  m_app_flags |= APP_IMPORT_FOLDER;
  std::string path = choose_file(0, KV_DIR_IMPORT, "All Files (*.*)|*.*||", nullptr, nullptr);
  m_app_flags &= ~APP_IMPORT_FOLDER;
  if (path.empty()) return;
  CImportFileDlg dlg(QString::fromUtf8(path.c_str()), m_frame);
  if (dlg.DoModal() != IDOK) return;
  // Dialog texts are stored as Latin-1, cut to each field's size.
  auto keep = [](char* out, size_t size, const QString& text) {
    snprintf(out, size, "%s", text.toLatin1().constData());
  };
  keep(m_import_description, sizeof m_import_description, dlg.m_description);
  keep(m_import_format, sizeof m_import_format, dlg.m_format_name);
  keep(m_import_symbol, sizeof m_import_symbol, dlg.m_symbol);
  m_import_time_span = dlg.m_time_span;
  // Set again only while the chosen file opens.
  m_app_flags |= APP_IMPORT_FOLDER;
  OpenDocumentFile(path.c_str());
  m_app_flags &= ~APP_IMPORT_FOLDER;
}

void CKvChartApp::new_symbol_list_window(int kind) {
  KvDocTemplate* t = DocTemplate(kind);
  // Needs the kind's template and a current symbol list; the kind goes in the preference bits for
  // the open.
  if (!t || !have_symbol_list()) return;
  g_pref_flags = (g_pref_flags & ~PREF_KIND_MASK) | ((uint32_t)kind << PREF_KIND_SHIFT);
  KvDocument* doc = t->OpenDocumentFile(QString::fromUtf8(m_symbol_list_path));
  g_pref_flags &= ~PREF_KIND_MASK;
  // Only a quote list's frame is sized as a market window.
  if (doc && kind == KIND_QUOTES) kv_size_market_frame(doc->GetFirstView());
}

void CKvChartApp::open_pl_horse_race() {
  // One profit race: an open one comes to the top with the positions of
  // the account now chosen.
  for (CKvWindowDoc* doc : kv_window_docs(KIND_HORSE_RACE))
    for (KvView* v : doc->views()) {
      // The first profit-and-loss race found comes up and reloads the chosen account's symbols; no
      // second one opens.
      auto* race = dynamic_cast<CKvHRaceView*>(v);
      if (!race || !race->IsPL()) continue;
      if (KvChildFrame* f = race->GetParentFrame()) {
        if (f->isMinimized()) f->showNormal();
        if (m_frame) m_frame->mdi()->setActiveSubWindow(f);
      }
      race->LoadPortfolioSymbols();
      return;
    }
  KvDocTemplate* t = DocTemplate(KIND_HORSE_RACE);
  if (!t) return;
  // Sub kind set only for the new race's open.
  m_sub_kind = HRACE_SUBKIND_PL;
  t->OpenDocumentFile(QString());
  m_sub_kind = 0;
}

void CKvChartApp::UpdateChartViews(unsigned exclude_window) {
  for (CKvWindowDoc* doc : kv_window_docs(KIND_CHART)) {
    // Chart windows without a chart record are skipped.
    if (!doc->ChartRecord()) continue;
    // Exclude 0: every chart redraws with hint 0; otherwise every chart but the excluded window's
    // gets hint 1.
    if (!exclude_window) {
      doc->UpdateAllViews(nullptr, 0);
      continue;
    }
    KvView* v = doc->GetFirstView();
    if (v && v->GetSafeHwnd() == exclude_window) continue;
    doc->UpdateAllViews(nullptr, 1);
  }
}

bool CKvChartApp::SaveSlfMapAs(CKvWindowDoc* doc, bool ask) {
  std::string name = GetSlfNameFromTitle(KIND_SLFMAP, doc->GetTitle().toUtf8().constData());
  // A title giving "Unknown" counts as no name, so the user is asked.
  if (name == "Unknown") name.clear();
  if (name.empty() || ask) {
    std::string chosen = choose_file(1, KV_DIR_SLF, kSlfFilter, name.c_str(), ".slf");
    if (g_data_root[0] && chdir(g_data_root) != 0) {
    }
    if (chosen.empty()) return false;
    // The chosen file's base name without extension: ".../tech.slf" gives "tech".
    std::string base = kv_path_base_name(chosen.c_str());
    size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);
    name = base;
  }
  // A name the symbol-file rule refuses ends with false and no message.
  if (!kv_symbol_file_name_ok(name.c_str())) return false;
  char path[KV_PATH_MAX];
  data_folder_path(path, sizeof path, KV_DIR_SLF, (name + ".slf").c_str());
  kv_file_error err{};
  if (!doc->SaveSymbolList(QString::fromUtf8(path), &err)) {
    char text[KV_PATH_MAX + 120];
    // The cause's words are added when the error has one.
    if (err.cause)
      snprintf(text, sizeof text, "Unable to write symbol file: %s (%s)", path,
               kv_file_error_words(&err));
    else
      snprintf(text, sizeof text, "Unable to write symbol file: %s", path);
    AddStatusMsg(1, text);
    return false;
  }
  // After a write the window takes the new name as title and path and counts as unmodified.
  doc->SetTitle(QString::fromUtf8(GetViewTitle(KIND_SLFMAP, name.c_str(), 0)));
  doc->SetPathName(QString::fromUtf8(path));
  doc->SetModifiedFlag(false);
  return true;
}

void CKvChartApp::InitAllChartAnnotations(const chart_rec* chart) {
  for (CKvWindowDoc* doc : kv_window_docs(KIND_CHART))
    if (doc->ChartRecord() && doc->ChartRecord() != chart) doc->UpdateAllViews(nullptr, 2);
}

const chart_rec* CKvChartApp::ChartOfWindow(unsigned window) const {
  // Window 0 matches no chart.
  if (!window) return nullptr;
  for (CKvWindowDoc* doc : kv_window_docs(KIND_CHART)) {
    KvView* v = doc->GetFirstView();
    if (v && v->GetSafeHwnd() == window) return doc->ChartRecord();
  }
  return nullptr;
}

void CKvChartApp::RefreshQuoteWindows() {
  // Each symbol-list kind and the distribution windows refresh from the quotes.
  for (int kind : {KIND_QUOTES, KIND_SLFMAP, KIND_HORSE_RACE, KIND_PRICE_VOL_DIST})
    for (CKvWindowDoc* doc : kv_window_docs(kind)) doc->RefreshFromQuotes();
}

// ============================================================================
// Page layouts
// ============================================================================

void CKvChartApp::open_page_layout() {
  std::string name = choose_file(0, KV_DIR_CONFIG, kPageFilter, nullptr, nullptr);
  if (g_data_root[0] && chdir(g_data_root) != 0) {
  }
  if (name.empty()) return;
  // The new page is read and checked before the windows of this one close:
  // a page that cannot be read leaves everything open.
  std::string previous = g_page_manager.PagesPath();
  if (!g_page_manager.SetPagesFileName(name.c_str(), 0)) {
    g_page_manager.FreeDescriptors();
    post_page_status("Can't Open Page %s", name.c_str());
    return;
  }
  g_page_manager.FreeDescriptors();
  // Only after a good read does the open page close and the new one open.
  g_page_manager.ClosePage(1);
  if (!g_page_manager.OpenPage(nullptr)) {
    post_page_status("Can't Open Page %s", name.c_str());
  }
  (void)previous;
}

void CKvChartApp::save_page_layout() {
  std::string current = g_page_manager.PagesPath();
  std::string name =
      choose_file(1, KV_DIR_CONFIG, kPageFilter, kv_path_base_name(current.c_str()), ".kvc");
  if (g_data_root[0] && chdir(g_data_root) != 0) {
  }
  if (name.empty()) return;
  // The descriptor list is filled from the open windows before anything is written.
  SaveAllModified();
  // A new file (path and base name both differ) gets its extension replaced by .kvc: "/c/My.page"
  // becomes "/c/My.kvc", while a dot in a folder name is kept: "/c.d/My" becomes "/c.d/My.kvc".
  if (kv_path_normalized(name.c_str()) != current &&
      std::string(kv_path_base_name(name.c_str())) != kv_path_base_name(current.c_str())) {
    size_t dot = name.find_last_of('.');
    size_t slash = name.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) name.resize(dot);
    name += ".kvc";
    if (g_page_manager.SetPagesFileName(name.c_str(), 1)) {
      post_page_status("Save Page to %s", name.c_str());
    }
  } else {
    // Otherwise the current page file is written again.
    g_page_manager.WritePagesFile(0);
  }
}

// ============================================================================
// Favourites and view units
// ============================================================================

void CKvChartApp::open_favorite(int index) {
  WindowDescriptor* f = const_cast<WindowDescriptor*>(m_favorite_menu[index]);
  if (!f) return;
  OpenDescriptorWindow(f, 0, nullptr);
  // The use count orders the favourites in the menus (RebuildFavoritesMenus), and use_changed
  // marks the record as changed.
  f->use_count++;
  f->use_changed = 1;
}

void CKvChartApp::ApplyFavoritesDialog(const WindowDescriptor* chosen) {
  // The menus must not point at a record about to go.
  for (auto& e : m_favorite_menu) e = nullptr;
  bool chosen_deleted = false;
  FavoriteRecord* f = g_chart_store.Favorites().head;
  while (f) {
    // The next record is read before this one may be freed.
    FavoriteRecord* next = f->next;
    if (f->flags & DESC_MARK_DELETE) {
      g_chart_store.RemoveFavorite(f);
      // The favourite's file is deleted and every chart named after it loses the name and takes a
      // chart title again.
      kv_delete_file(f->path, nullptr);
      QString name = QString::fromUtf8(f->settings.favorite_name);
      for (CKvWindowDoc* doc : kv_window_docs(KIND_CHART))
        if (!doc->m_favorite_name.isEmpty() && doc->m_favorite_name == name) {
          doc->m_favorite_name.clear();
          doc->Settings().favorite_named = 0;
          doc->Settings().favorite_name[0] = 0;
          doc->SetTitle(QString::fromUtf8(
              GetChartTitle(KIND_CHART, doc->Settings().time_unit, doc->Settings().chart_type, 0)));
        }
      if (f == chosen) chosen_deleted = true;
      free_descriptor(f);
    }
    f = next;
  }
  // The chosen favourite may have been one of the deleted.
  if (chosen && !chosen_deleted)
    OpenDescriptorWindow(const_cast<WindowDescriptor*>(chosen), 0, nullptr);
  // The default is the path of the first record still marked DESC_DEFAULT; with none it stays
  // empty.
  g_settings.DefaultFavorite[0] = 0;
  for (FavoriteRecord* r = g_chart_store.Favorites().head; r; r = r->next)
    if (r->flags & DESC_DEFAULT) {
      snprintf(g_settings.DefaultFavorite, sizeof g_settings.DefaultFavorite, "%s", r->path);
      break;
    }
  RebuildFavoritesMenus();
}

void CKvChartApp::RebuildFavoritesMenus() {
  for (auto& e : m_favorite_menu) e = nullptr;
  std::vector<const FavoriteRecord*> all;
  for (FavoriteRecord* f = g_chart_store.Favorites().head; f; f = f->next) all.push_back(f);
  // Most used first; a stable sort keeps list order among equal counts: counts 3, 5, 3 give 5,
  // then the first 3, then the second.
  std::stable_sort(all.begin(), all.end(), [](const FavoriteRecord* a, const FavoriteRecord* b) {
    return a->use_count > b->use_count;
  });
  for (size_t i = 0; i < all.size() && i < 6; i++) m_favorite_menu[i] = all[i];
  if (!m_frame) return;
  // Both the chart windows' menu and the frame's own menu get the same entries, in submenu 3.
  for (unsigned menu_id : {(unsigned)IDR_CHART, 0u}) {
    QMenu* menu = m_frame->GetSubMenu(menu_id, 3);
    if (!menu) continue;
    for (QAction* a : menu->actions()) {
      // Only Favorite 1 to 6, More and No Favorites entries are removed; any other action in the
      // menu stays.
      unsigned id = kv_action_id(a);
      if (id == ID_FAVORITES_MORE || std::count(kFavoriteIds, kFavoriteIds + 6, id) ||
          a->objectName() == QLatin1String(kNoFavorites)) {
        menu->removeAction(a);
        delete a;
      }
    }
    auto add = [this, menu](unsigned id, const QString& text) {
      QAction* a = kv_make_action(id, text, 0, menu);
      menu->addAction(a);
      // A favourite entry runs its command through the frame's route, like the other menu
      // commands.
      QObject::connect(a, &QAction::triggered, m_frame, [this, id] { m_frame->RouteCommand(id); });
    };
    for (int i = 0; i < 6 && m_favorite_menu[i]; i++)
      add(kFavoriteIds[i], QString::fromUtf8(m_favorite_menu[i]->settings.favorite_name));
    // More appears only when there are more than six favourites.
    if (all.size() > 6) add(ID_FAVORITES_MORE, QStringLiteral("More..."));
    // A menu bar's menu that was clicked while it had no entries opens no
    // more once it has some: an empty list says so in a greyed entry.
    if (all.empty()) {
      QAction* none = kv_make_action(0, QStringLiteral("No Favorites"), 0, menu);
      none->setObjectName(QLatin1String(kNoFavorites));
      none->setEnabled(false);
      menu->addAction(none);
    }
  }
}

void CKvChartApp::UpdateViewUnitsMenu(int unit) {
  if (!m_frame) return;
  for (unsigned menu_id : {(unsigned)IDR_CHART, 0u}) {
    QMenu* view = m_frame->GetSubMenu(menu_id, 2);
    if (!view) continue;
    // Ten entries read "N\tK", with N the entry's view unit times unit and K = (i + 1) % 10, so
    // the tenth shows 0: with g_view_units[1] of 2 and unit 5, the second reads "10\t2".
    for (int i = 0; i < 10; i++)
      if (QAction* a = kv_find_action(view, ID_VIEW_UNIT_X1 + i))
        a->setText(QStringLiteral("%1\t%2").arg(g_view_units[i] * unit).arg((i + 1) % 10));
  }
}

// ============================================================================
// Update Daily Charts
// ============================================================================

void CKvChartApp::UpdateDailyChartStep(int index) {
  const char* symbol = symbol_list_token(index);
  // The index moves by 2 each step against twice the list's count: with 3 symbols the steps are 0,
  // 2 and 4, and after 4 the run ends.
  int count = symbol_list_count() * 2;
  if (symbol && (m_app_flags & APP_UPDATING_DAILY)) {
    std::string sym = symbol;
    int start = g_start_date_daily;
    // An existing chart's first date becomes the request's start; otherwise g_start_date_daily is
    // used.
    if (chart_rec* c = get_chart_data(sym.c_str(), 390, 0, 0, 16, nullptr, nullptr, 0)) {
      if (c->header.first_date) start = c->header.first_date;
      free_chart_data(c);
    }
    // A full request ring sends the same index again after 200 ms instead of moving on.
    if (!queue_chart_request(0, sym.c_str(), 390, start, 0, 521, nullptr, nullptr, 0)) {
      // The request ring is full: the same symbol again a little later,
      // once the loading threads took some.
      if (CKvMainFrame* f = m_frame)
        QTimer::singleShot(200, f, [f, index] { f->PostMessage(WM_UPDATE_DAILY_CHART, index, 0); });
      return;
    }
  }
  // A null token with the flag still set goes straight on to the next step.
  if (!(m_app_flags & APP_UPDATING_DAILY)) {
    kv_end_wait_cursor();
    kv_message_box("Updating Daily Charts Aborted by User", "Korvane", MB_OK);
  } else if (index + 2 < count) {
    if (m_frame) m_frame->PostMessage(WM_UPDATE_DAILY_CHART, index + 2, 0);
  } else {
    m_app_flags &= ~APP_UPDATING_DAILY;
    kv_end_wait_cursor();
  }
}

// ============================================================================
// Help
// ============================================================================

void CKvChartApp::WinHelp(unsigned help_id) {
  static const struct {
    unsigned id;
    const char* page;
  } pages[] = {
      {100, "About.htm"},    {102, "StdExternal.htm"}, {137, "ChColor.htm"},  {138, "StdBol.htm"},
      {139, "StatMsg.htm"},  {144, "StdMACD.htm"},     {145, "StdMA.htm"},    {146, "StdStoch.htm"},
      {147, "StdOther.htm"}, {148, "DataSrcs.htm"},    {149, "ChProp.htm"},   {151, "StdRSI.htm"},
      {155, "Favorite.htm"}, {159, "Import.htm"},      {160, "UserPref.htm"}, {185, "UserPref.htm"},
      {164, "ImpFile.htm"},  {170, "StdInd.htm"},      {181, "StdVHF.htm"},   {182, "StdVol.htm"},
      {219, "SelStudy.htm"}, {231, "StdCCI.htm"},      {272, "OrderDef.htm"}};
  const char* page = "index.htm";
  // Ids not in the table open index.htm; ids listed twice take the later page.
  for (const auto& p : pages)
    if (p.id == help_id) page = p.page;
  char path[KV_PATH_MAX];
  // A path that cannot be built does nothing.
  if (!data_folder_path(path, sizeof path, KV_DIR_HELP, page)) return;
  // Pages shipped with another case are found too; a missing page does
  // nothing.
  std::string found = kv_resolve_case(path);
  if (found.empty()) return;
  if (g_option_flags & OPT_TRACE_MAINFRAME)
    debug_trace("CKvChartApp::WinHelp(): %s\n", found.c_str());
  QString file = QString::fromUtf8(found.c_str());
  if (kv_open_help_file(file)) return;
  // No browser took the page: the program's own window shows it, one
  // window for every request.  A dialog's Help button asks while the
  // dialog is modal, which blocks every window but its own: the help
  // window then belongs to the dialog (and goes with it).
  if (!m_frame) return;
  // The active modal dialog, else the main frame, owns the help window.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner) owner = m_frame;
  // One help window per owner: an existing one shows the new page.
  CKvHelpWindow* help = CKvHelpWindow::Find(owner);
  if (!help) help = new CKvHelpWindow(owner);
  char index[KV_PATH_MAX];
  std::string contents;
  if (data_folder_path(index, sizeof index, KV_DIR_HELP, "index.htm"))
    contents = kv_resolve_case(index);
  help->ShowPage(file, QString::fromUtf8(contents.c_str()));
}
