// The application object: start-up, window templates, status messages and
// shut-down.
#include "shell/app.h"

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/services.h"
#include "settings/datadirs.h"
#include "settings/settings.h"
#include "data/chartload.h"
#include "data/cmdline.h"
#include "data/debugtrace.h"
#include "data/drawdefs.h"
#include "data/inet.h"
#include "data/install.h"
#include "data/logfiles.h"
#include "data/mainwnd.h"
#include "data/memtrack.h"
#include "data/quotecfg.h"
#include "data/updatechk.h"
#include "data/webimport.h"
#include "quotes/alerts.h"
#include "quotes/livechart.h"
#include "quotes/mqt.h"
#include "quotes/mqtthread.h"
#include "quotes/playbackdata.h"
#include "quotes/playthread.h"
#include "quotes/qrclient.h"
#include "quotes/qtlink.h"
#include "quotes/relayhist.h"
#include "studies/study.h"
#include "studies/studylib_host.h"
#include "broker/executions.h"
#include "broker/openorders.h"
#include "broker/orders.h"
#include "broker/positions.h"
#include "broker/relayorders.h"
#include "broker/twsacct.h"
#include "broker/twshooks.h"
#include "broker/twswindow.h"
#include "appstate/paperid.h"
#include "appstate/settingsio.h"
#include "qtplatform/app.h"
#include "qtplatform/docview.h"
#include "qtplatform/frames.h"
#include "qtplatform/services_qt.h"
#include "qtplatform/single_instance.h"
#include "res/commands.h"
#include "res/resource.h"
#include "chart/linegeom.h"
#include "winbase/windowdoc.h"
#include "chartwin/annotlayers.h"
#include "chartwin/chartdoc.h"
#include "chartwin/chartevents.h"
#include "chartwin/chartview.h"
#include "windows/accountsview.h"
#include "windows/chartdialogs.h"
#include "windows/hraceview.h"
#include "windows/marketviews.h"
#include "windows/ordersview.h"
#include "windows/tradeaccts.h"
#include "shell/alertsdlg.h"
#include "shell/app_hooks.h"
#include "shell/childfrm.h"
#include "shell/dialoghooks.h"
#include "shell/mainfrm.h"
#include "shell/pagemgr.h"
#include "shell/slfbar.h"
#include "shell/statusmsg.h"

#include <QFile>
#include <QPalette>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

CKvChartApp* theApp;

const optional_kind kv_optional_kinds[4] = {{0x02, KIND_TIME_SALES},
                                            {0x20, KIND_LEVEL2},
                                            {0x10, KIND_ORDER_BOOK},
                                            {0x40, KIND_MARKET_PULSE}};

namespace {

enum : uint32_t { ROUTER_CAP_TRADING = 512 };

// Resource number of each window kind's template; 0: no such kind.
const unsigned kTemplateResource[KIND_COUNT] = {0,   129, 130, 131, 132, 133, 184,
                                                157, 134, 163, 0,   101, 101, 245};

// An empty window: each kind's own view is built with that kind.
class CKvBlankView : public KvView {
 public:
  CKvBlankView() {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Base));
    setPalette(p);
  }
};

void trace(const char* format, const char* text) {
  if (g_option_flags & OPT_TRACE_MAINFRAME) debug_trace(format, text);
}

}  // namespace

CKvChartApp::CKvChartApp() {
  map_app_commands();
}

CKvChartApp::~CKvChartApp() {
  delete m_status_dlg;
  delete m_frame;
  if (KvApp* app = KvApp::instance())
    if (app->GetCommandTarget() == this) app->SetCommandTarget(nullptr);
  if (theApp == this) theApp = nullptr;
  if (kv_app_services() == this) kv_set_app_services(nullptr);
}

bool CKvChartApp::ActivatePreviousInstance(const QString& name, bool have_letter) {
  m_instance = std::make_unique<KvSingleInstance>(name);
  // Without a letter the running instance comes forward; with one this
  // start simply ends.
  if (!m_instance->Acquire(!have_letter)) {
    // A lock file that cannot be ours is told, not taken for a running
    // instance: without the box the start would end with no window.
    QString refusal = m_instance->Refusal();
    m_instance.reset();
    if (!refusal.isEmpty()) {
      m_start_refused = true;
      fprintf(stderr, "%s\n", refusal.toLocal8Bit().constData());
      kv_message_box(refusal.toUtf8().constData(), "Korvane", MB_OK | MB_ICONERROR);
    }
    return false;
  }
  m_instance->SetActivateHandler([this] {
    if (m_frame) kv_bring_to_front(m_frame);
  });
  return true;
}

bool CKvChartApp::InitInstance(const char* command_line) {
  g_instance_letter = 0;
  if (command_line) {
    std::string text(command_line);  // the parser splits its text in place
    ParseProgramOptions(text.data());
  }
  QString name = QStringLiteral("Ostrelan");
  if (g_instance_letter) name += QLatin1Char(g_instance_letter);
  if (!ActivatePreviousInstance(name, g_instance_letter != 0)) return false;
  m_started = true;
  theApp = this;
  kv_set_app_services(this);
  // The menus, toolbars and keys reach this object's commands through the
  // main frame's route, for running them and for their enable state.
  if (KvApp* app = KvApp::instance()) app->SetCommandTarget(this);
  // The data side reaches the live-quote list, the study engine and the
  // broker link through hook tables: wire them before anything loads a
  // chart (the chart store, the saved page) or starts a worker.
  install_mqt_chart_hooks();
  install_study_chart_hooks();
  install_tws_hooks();
  tws_install_window_backend();
  install_live_chart_hooks();
  install_qt_hooks();
  install_playback_hooks();
  if (!g_chart_load_hooks.web_import) g_chart_load_hooks.web_import = parse_web_data;
  install_group_scale_hooks();
  // The exit clean-up: the data modules (alerts saved, charts released and
  // written, live-quote records freed), help requests, study libraries.
  if (!g_shell_hooks.free_miscellaneous_memory)
    g_shell_hooks.free_miscellaneous_memory = free_miscellaneous_memory;
  if (!g_shell_hooks.close_help) g_shell_hooks.close_help = [] { kv_set_help_handler(nullptr); };
  if (!g_shell_hooks.free_study_libraries) g_shell_hooks.free_study_libraries = free_study_dlls;
  set_profile_company(name.toLatin1().constData());

  int first_run = PrepareInstallation() & 1;
  int taken_over = first_run ? MigratePreviousVersion() : 1;
  for (int kind : {KIND_CHART, KIND_QUOTES, KIND_SLFMAP, KIND_HORSE_RACE, KIND_REAL_ORDERS,
                   KIND_PAPER_ORDERS, KIND_ACCOUNTS, KIND_PRICE_VOL_DIST})
    GetDocTemplate(kind);
  if (!LoadStartupSettings(first_run, taken_over)) return false;
  {
    // New lines take the stored drawing defaults' colour and style, and
    // the width that style draws with.
    draw_defaults d;
    draw_defaults_decode(g_settings.PrefDrawDef, &d);
    g_annot_draw.color = d.line_color;
    g_annot_draw.style = d.line_style >= 0 && d.line_style < 10 ? d.line_style : 0;
    g_annot_draw.width = LineStyleWidth(g_annot_draw.style, d.wide_width);
    m_draw_color = (int)g_annot_draw.color;
    m_draw_style = g_annot_draw.style;
    m_draw_width = d.wide_width;
  }
  {
    // The playback the last Playback Setup stored; its rate waits for the
    // speed commands.
    PlaybackData playback;
    playback_data_decode(g_settings.PlaybackData, &playback);
    playback_take_data(&playback, 0);
  }
  // Order bookkeeping: the quote, error and position seams, the paper order
  // counter in the settings profile, and the open-orders file at the close.
  install_order_hooks();
  install_paper_order_counter();
  if (!g_shell_hooks.write_open_orders)
    g_shell_hooks.write_open_orders = [] { write_open_orders(); };
  install_page_hooks();
  install_chart_layer_hooks();
  // The orders windows rebuild when an account's trades are dropped, and
  // the charts' position strips forget the account's position.
  add_accounts_changed_listener([](const char* account) {
    forget_paper_position(account);
    for (CKvOrdersView* v : {g_paper_orders_view, g_real_orders_view})
      if (v) v->AccountsChanged();
  });
  install_chart_dialog_hooks(this);
  install_chart_view_dialogs();
  // The relay's input thread, history requests and order records, and the
  // quote threads with their ordered exit.
  install_quote_thread_hooks();
  install_relay_history_hooks();
  install_relay_order_hooks();
  if (!g_shell_hooks.start_quote_threads) g_shell_hooks.start_quote_threads = start_quote_threads;
  if (!g_shell_hooks.program_exit) g_shell_hooks.program_exit = program_exit;
  // The dated events behind the chart's event marks.
  if (!g_shell_hooks.load_events) g_shell_hooks.load_events = [] { CEvents::LoadEventsFile(); };
  if (!g_shell_hooks.free_events) g_shell_hooks.free_events = CEvents::FreeEvents;
  if (!g_shell_hooks.select_symbol_list)
    g_shell_hooks.select_symbol_list = [](const char* name) {
      if (CSymbolListBar* bar = CSymbolListBar::Instance()) bar->SelectSymbolList(name);
    };

  m_frame = new CKvMainFrame;
  KvApp::instance()->SetMainWnd(m_frame);
  m_frame->PreCreateWindow();
  if (!m_frame->OnCreate()) return false;
  if (g_shell_hooks.load_chart_store && !g_shell_hooks.load_chart_store()) return false;

  m_status_dlg = new CStatusMsgDlg(m_frame);
  m_status_dlg->setWindowFlag(Qt::Window);
  m_status_dlg->EnsureInitialized();
  m_app_flags &= ~APP_STATUS_VISIBLE;
  load_cursors();
  show_main_window();
  ShowReadMeFirst();

  g_inet_session = inet_open_session();
  if (g_pref_flags & PREF_STREAM_KIND_4) {
    g_mqt_streams_uncharted |= 0x4;
    g_mqt_streams_charted |= 0x4;
  }
  if (g_shell_hooks.start_quote_threads) g_shell_hooks.start_quote_threads();
  if (!load_alerts()) kv_message_box("Unable to read alert file", "Korvane", MB_OK);
  if (!has_router_capability(ROUTER_CAP_TRADING)) g_pref_flags1 &= ~PREF1_TRADING;
  OpenStartupWindows();
  m_loaded = true;
  return true;
}

void CKvChartApp::GetDocTemplate(int kind) {
  if (kind <= 0 || kind >= KIND_COUNT || !kTemplateResource[kind] || m_templates[kind]) return;
  // One document class for every kind; the chart has its own view, the
  // other kinds' views are built with their windows.
  auto t = std::make_unique<KvDocTemplate>(
      kTemplateResource[kind], [kind] { return new CKvChartDoc(kind); },
      [kind]() -> KvChildFrame* {
        if (KvChildFrame* f = kv_new_market_frame(kind)) return f;
        return new CKvChildFrame;
      },
      [kind]() -> KvView* {
        if (kind == KIND_CHART) return new CKvChartView;
        if (kind == KIND_ACCOUNTS) return new CKvAccountsView;
        if (KvView* v = kv_new_market_view(kind)) return v;
        return new CKvBlankView;
      });
  t->menu_id = IDR_CHART;  // every kind shows the chart menu
  m_templates[kind] = std::move(t);
}

KvDocTemplate* CKvChartApp::DocTemplate(int kind) const {
  return kind > 0 && kind < KIND_COUNT ? m_templates[kind].get() : nullptr;
}

void CKvChartApp::show_main_window() {
  const window_placement& w = g_window_placement;
  // The first start (no place saved yet) gives the program the whole
  // screen; its normal size stays for when it is restored.
  bool placed = w.left || w.top || w.right || w.bottom;
  switch (placed ? w.show : SW_SHOWMAXIMIZED) {
    case SW_SHOWMAXIMIZED:
      m_frame->showMaximized();
      break;
    case SW_SHOWMINIMIZED:
      m_frame->showMinimized();
      break;
    default:
      m_frame->show();
      break;
  }
}

void CKvChartApp::ShowReadMeFirst() {
  char first[KV_MAX_PATH], text[KV_MAX_PATH];
  if (!data_folder_path(first, sizeof first, KV_DIR_HELP, "ReadMe.first")) return;
  FILE* f = fopen(first, "rb");
  if (!f) return;  // nothing new to show
  fclose(f);
  CReadMeDlg dlg(QStringLiteral("ReadMe.first"), m_frame);
  dlg.DoModal();
  // Shown once: it becomes the ReadMe of the Help menu.
  data_folder_path(text, sizeof text, KV_DIR_HELP, "ReadMe.txt");
  kv_file_error err{};
  if (!kv_move_file(first, text, 1, &err)) {
    char msg[KV_MAX_PATH + 120];
    kv_format_file_error(msg, sizeof msg, &err);
    AddStatusMsg(1, msg);
  }
}

void CKvChartApp::OnHelpReadMe() {
  CReadMeDlg dlg(QStringLiteral("ReadMe.txt"), m_frame);
  dlg.DoModal();
}

void CKvChartApp::OpenStartupWindows() {
  bool missing = false;
  for (int unit : {100000, 390, 2730, 11700})
    if (!read_quote_source_cfg(unit)) missing = true;
  if (missing)
    kv_message_box("Files missing from Config directory\nCheck your installation", "Korvane",
                   MB_OK | MB_ICONSTOP);
  for (const optional_kind& k : kv_optional_kinds)
    if (has_router_capability(k.bit)) GetDocTemplate(k.kind);
  if (g_shell_hooks.open_default_page) g_shell_hooks.open_default_page();
  read_open_orders();  // an order the page's open made already is skipped
  if (g_shell_hooks.rebuild_favorites_menus) g_shell_hooks.rebuild_favorites_menus();
  if (g_shell_hooks.load_events) g_shell_hooks.load_events();
  if (g_shell_hooks.select_symbol_list) g_shell_hooks.select_symbol_list(g_slf_title);
  if (m_frame) m_frame->SetContUpdateStatus(0);
}

void CKvChartApp::AddStatusMsg(int flag, const char* text) {
  if (!m_status_dlg) {
    trace("CKvChartApp::AddStatusMsg(): %s\n", text ? text : "");
    return;
  }
  m_status_dlg->AddLine(QString::fromUtf8(text ? text : ""));
  if (flag == 1 && !(m_app_flags & APP_STATUS_VISIBLE) && m_frame)
    m_frame->SendMessage(WM_COMMAND, ID_VIEW_STATUS_MSG);
}

void CKvChartApp::OnViewStatusMsg() {
  if (!m_status_dlg) {
    trace("CKvChartApp::OnViewStatusMsg(): %s\n",
          (m_app_flags & APP_STATUS_VISIBLE) ? "FALSE" : "TRUE");
    return;
  }
  m_app_flags ^= APP_STATUS_VISIBLE;
  if (m_app_flags & APP_STATUS_VISIBLE) {
    m_status_dlg->setAttribute(Qt::WA_ShowWithoutActivating);
    m_status_dlg->show();
  } else {
    m_status_dlg->hide();
  }
}

int CKvChartApp::ExitInstance() {
  if (!m_started) return m_start_refused ? 1 : 0;
  delete m_status_dlg;
  m_status_dlg = nullptr;
  // Only a start that completed may write what it loaded; a refused start
  // leaves settings, page, favourites and import list as they were.
  if (m_loaded) {
    // The settings that cannot be saved are lost once the program ends:
    // the user is told why while it still runs.
    kv_file_error err = {};
    if (!SaveSettings(&err)) {
      char cause[2 * KV_MAX_PATH];
      kv_format_file_error(cause, sizeof cause, &err);
      std::string text = std::string("Settings could not be saved: ") + cause;
      fprintf(stderr, "%s\n", text.c_str());
      kv_message_box(text.c_str(), "Korvane", MB_OK | MB_ICONERROR);
    }
    if (g_shell_hooks.write_pages_file) g_shell_hooks.write_pages_file();
    if (g_shell_hooks.save_chart_store) g_shell_hooks.save_chart_store();
  }
  // The workers have ended: stop the order sender (real orders still queued
  // were written Inactive to the open-orders file), then append every open
  // account's new trades.
  stop_order_sender();
  close_all_accounts();
  // The broker accounts let their daily charts and records go before the
  // chart list and the records are torn down.
  tws_accounts_release();
  // A window still open (a start refused after the frame was made) lets
  // its charts go before the data modules free every chart that is left.
  delete m_frame;
  m_frame = nullptr;
  if (g_inet_session) {
    // The update check (started by the first web import) reads the session:
    // it is closed only after that thread ended, waiting as the exit thread
    // does (90 waits of 100 ms); a check still running keeps it.  This comes
    // before the data modules' clean-up, which would close it at once.
    for (int i = 0; i < 90 && !g_updatechk_done.load(); i++)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (g_updatechk_done.load()) inet_close_session(g_inet_session);
    g_inet_session = nullptr;
  }
  if (g_shell_hooks.free_miscellaneous_memory) g_shell_hooks.free_miscellaneous_memory();
  if (g_shell_hooks.close_help) g_shell_hooks.close_help();
  if (g_shell_hooks.free_study_libraries) g_shell_hooks.free_study_libraries();
  if (g_shell_hooks.free_events) g_shell_hooks.free_events();
  for (auto& t : m_templates) t.reset();
  free_log_names();
  m_instance.reset();
  m_started = m_loaded = false;
  return 0;
}

KvMainFrame* CKvChartApp::MainWindow() const {
  return m_frame;
}

void CKvChartApp::SetStatusText(int show, const char* text) {
  if (m_frame) m_frame->SetStatusText(show, QString::fromUtf8(text ? text : ""));
}

void CKvChartApp::OpenAlertsWindow(const char* symbol) {
  open_alerts_dlg(symbol);
}
