// The application as the window libraries see it.
//
// The chart window (chartwin/) and the market windows (windows/) are built
// below the application object (shell/app.h) and never name it.  What they
// need of it goes through this class, which the application object derives
// from: the main window, the status bar and the Status Messages window, the
// titles of new windows, the cursors, the printer, the window templates and
// the few menus and redraws the application keeps for all windows.
//
// kv_app_services() is the running application: set when its start passed
// the single-instance check, null before that and once it is gone.  Windows
// made without one (as in the tests of a single window) do without.
//
// The state the application keeps for the windows it opens (its flag word,
// the kind and sub-kind of the window being made) is read and changed
// through the accessors; only the application object writes the fields.
#pragma once

#include "platform/window.h"
#include "qtplatform/cmdtarget.h"
#include "winbase/windowkinds.h"

#include <QCursor>
#include <QPrinter>

#include <cstdint>
#include <memory>

class CKvWindowDoc;
class KvDocTemplate;
class KvMainFrame;
struct WindowDescriptor;

// Bits of the application flag word.
enum : uint32_t {
  APP_IMPORT_FOLDER = 0x1,   // the open-file dialog starts in IMPORT
  APP_INITIAL = 0x2,         // set at construction
  APP_UPDATING_DAILY = 0x4,  // an "Update Daily Charts" run is going on
  APP_STATUS_VISIBLE = 0x8,  // the Status Messages window is shown
  APP_CURSOR_MODE = 0x200,   // read by the chart view's cursor code
};

// The application's cursors, by index of Cursor().
enum { CUR_SPLIT = 0, CUR_MOVE = 1, CUR_DRAW = 5, CUR_OVER_LINE = 6, CUR_CANDLE_SELECT = 7 };
enum { APP_CURSOR_COUNT = 9 };

class CKvAppServices : public KvCmdTarget {
 public:
  CKvAppServices();
  ~CKvAppServices() override;

  // ---- the main window ----
  // The main frame; null before it is made and after it went.
  virtual KvMainFrame* MainWindow() const = 0;
  // Pane 0 of the status bar; show first makes a hidden status bar visible.
  virtual void SetStatusText(int show, const char* text) = 0;
  // Appends a line to the Status Messages window; flag 1 also shows it.
  virtual void AddStatusMsg(int flag, const char* text) = 0;
  // The Alerts window on a symbol: the main frame's open one shows it, or a
  // new one is made and registered with the main frame.
  virtual void OpenAlertsWindow(const char* symbol) = 0;

  // ---- windows, menus and redraws the application keeps ----
  // The template of a kind, null when it does not exist.
  virtual KvDocTemplate* DocTemplate(int kind) const = 0;
  // 3 symbol list map, 1 chart (time unit out); a pending kind wins.
  virtual int GetDocKind(const char* path, int* time_unit) = 0;
  // The favourites entries of the chart menus.
  virtual void RebuildFavoritesMenus() = 0;
  // The View/Time Span entries for a base unit of that count.
  virtual void UpdateViewUnitsMenu(int unit) = 0;
  // Every chart window but the one with the given window id (0: all)
  // updates its views (hint 1 when one is excluded, else 0).
  virtual void UpdateChartViews(unsigned exclude_window) = 0;
  // After the Chart Favorites dialog's OK: deletes the marked favourites,
  // opens the chosen one when it still exists, takes the default from the
  // marks and rebuilds the menus.
  virtual void ApplyFavoritesDialog(const WindowDescriptor* chosen) = 0;
  // The open orders window that follows paper orders (paper 1) or real
  // ones (paper 0); 0 when none is open.
  virtual kv_hwnd OrdersWindow(int paper) const = 0;
  // Writes a symbol map window's symbols to its list file in SLF (ask:
  // the file is chosen in a save dialog first); true when written.
  virtual bool SaveSlfMap(CKvWindowDoc* doc, bool ask) = 0;

  // ---- titles of new windows (winbase/wintitles.cpp) ----
  // One shared buffer each call overwrites.  New windows of a kind are
  // counted ("- Quotes1", "- Chart2(5m)").
  const char* GetNewWindowTitle(int kind);
  const char* GetChartTitle(int kind, int time_unit, int chart_type, int count_new);
  const char* GetSymbolWindowTitle(int kind, const char* name, const char* extra);
  const char* GetViewTitle(int kind, const char* name, int number);
  const char* GetSlfNameFromTitle(int kind, const char* title);

  // ---- printer and cursors ----
  // The printer every print goes to; File/Print Setup chooses its page.
  QPrinter* Printer();
  const QCursor& Cursor(int index) const { return m_cursors[index]; }

  // ---- the application's state ----
  uint32_t AppFlags() const { return m_app_flags; }
  // Sets (on) or clears the bits of the flag word.
  void SetAppFlags(uint32_t bits, bool on);
  // The kind the next window made takes (New window dialog, page layouts,
  // the trading commands); 0 when none is pending.
  int NextViewKind() const { return m_next_view_kind; }
  void SetNextViewKind(int kind) { m_next_view_kind = kind; }
  // The variant of the kind being opened (the profit race of the horse
  // race, the chart type of a distribution); 0 for the plain window.
  int SubKind() const { return m_sub_kind; }
  void SetSubKind(int sub_kind) { m_sub_kind = sub_kind; }

  // The last Import File Settings (the format's fields, its name, the
  // symbol and the time span 0 daily, 1 weekly, 2 monthly): File/Import
  // keeps them and the chart document reads them while APP_IMPORT_FOLDER
  // is set around the file's open.
  char m_import_description[256] = {};
  char m_import_format[64] = {};
  char m_import_symbol[32] = {};
  int m_import_time_span = 0;

 protected:
  // Loads the cursors once the Qt application exists.
  void load_cursors();

  uint32_t m_app_flags = APP_INITIAL;
  int m_next_view_kind = 0;
  int m_sub_kind = 0;

 private:
  int m_window_counts[KIND_COUNT] = {};
  char m_title[400] = "New";
  QCursor m_cursors[APP_CURSOR_COUNT];
  std::unique_ptr<QPrinter> m_printer;
};

// The running application, or null.
CKvAppServices* kv_app_services();
void kv_set_app_services(CKvAppServices* app);
// The running application's main frame, or null.
KvMainFrame* kv_app_main_window();

// Status lines from anywhere on the user-interface thread; without a
// running application they go to the trace only.
void AddAppStatusMsg(int flag, const char* text);
// Pane 0 of the status bar; show first makes a hidden status bar visible.
void SetStatusBarText(int show, const char* text);

// ---- state the window kinds share ----
// The ten view units of tick and volume charts (the chart view's time span
// keys and the View/Time Span menu).
extern const int g_view_units[10];
// The account slot the profit-and-loss windows show (the symbol-list
// toolbar's account entry).
extern int g_portfolio_slot;
// The bar time picked in a chart in candle-selection mode, left for the
// window that asked for it (the heat map's candle mark takes it); 0 none.
extern int32_t g_picked_candle_time;
