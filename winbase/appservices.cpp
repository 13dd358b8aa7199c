// The application services the windows call: the running application, its
// printer, cursors and flag word, and the status lines.
#include "winbase/appservices.h"

#include "data/debugtrace.h"
#include "res/resource.h"

namespace {

// Null before kv_set_app_services runs and again once the registered object is destroyed, so every
// caller here checks it first.
CKvAppServices* g_app_services;

}  // namespace

// The extern gives this const array external linkage; without it a namespace-scope const would
// stay private to this file.
extern const int g_view_units[10] = {1, 2, 3, 4, 5, 10, 20, 25, 50, 100};
int g_portfolio_slot;
int32_t g_picked_candle_time = 0;

CKvAppServices::CKvAppServices() = default;

CKvAppServices::~CKvAppServices() {
  // Clears the pointer only when it still names this object, so destroying another instance leaves
  // the registered one alone.
  if (g_app_services == this) g_app_services = nullptr;
}

QPrinter* CKvAppServices::Printer() {
  // Made on first use and owned by the unique_ptr until this object goes.
  if (!m_printer) m_printer = std::make_unique<QPrinter>();
  return m_printer.get();
}

void CKvAppServices::SetAppFlags(uint32_t bits, bool on) {
  // Example: flags 0xA with SetAppFlags(APP_STATUS_VISIBLE, false) become 0x2.
  if (on)
    m_app_flags |= bits;
  else
    m_app_flags &= ~bits;
}

void CKvAppServices::load_cursors() {
  const QCursor arrow(Qt::ArrowCursor), cross(Qt::CrossCursor);
  // Order follows the CUR_ indexes: entries 2 and 4 are the stock arrow and 3 the cross; the rest
  // come from resources.
  const QCursor table[APP_CURSOR_COUNT] = {kv_res_cursor(IDC_SPLIT),
                                           kv_res_cursor(IDC_MOVE),
                                           arrow,
                                           cross,
                                           arrow,
                                           kv_res_cursor(IDC_DRAW),
                                           kv_res_cursor(IDC_OVER_LINE),
                                           kv_res_cursor(IDC_CANDLE_SELECT),
                                           kv_res_cursor(IDC_HAND)};
  for (int i = 0; i < APP_CURSOR_COUNT; i++) m_cursors[i] = table[i];
}

CKvAppServices* kv_app_services() {
  return g_app_services;
}

void kv_set_app_services(CKvAppServices* app) {
  g_app_services = app;
}

KvMainFrame* kv_app_main_window() {
  return g_app_services ? g_app_services->MainWindow() : nullptr;
}

void AddAppStatusMsg(int flag, const char* text) {
  // Without an application the text reaches the debug trace only when OPT_TRACE_MAINFRAME is set;
  // otherwise it is dropped.
  if (CKvAppServices* app = kv_app_services())
    app->AddStatusMsg(flag, text);
  else if (g_option_flags & OPT_TRACE_MAINFRAME)
    debug_trace("CKvChartApp::AddStatusMsg(): %s\n", text ? text : "");
}

void SetStatusBarText(int show, const char* text) {
  if (CKvAppServices* app = kv_app_services()) app->SetStatusText(show, text);
}
