// The application object: start-up, the table of window templates, the
// Status Messages window and shut-down.
//
// CKvChartApp decides whether this process may run (one per instance
// letter), brings up the profile, the data folders and the settings,
// creates the main frame and the window templates, starts the data side,
// reopens the windows of the previous run and at the end tears it all down
// in a fixed order.  The Qt application object (KvApp) must exist first;
// this object is the shell's state on top of it, and the last command
// target before KvApp.
//
// It is the composition root: no library below the shell includes this
// header.  The windows reach the application through CKvAppServices
// (winbase/appservices.h), which this object derives from and fills.
#pragma once

#include "winbase/appservices.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class KvDocTemplate;
class KvDocument;
class KvSingleInstance;
struct WindowDescriptor;
class CKvWindowDoc;
struct chart_rec;
class CKvMainFrame;
class CStatusMsgDlg;


// Optional window kinds by bit of the live-quote source's window-kind
// enables, in the order their templates are made.
struct optional_kind {
  uint32_t bit;
  int kind;
};
extern const optional_kind kv_optional_kinds[4];

class CKvChartApp : public CKvAppServices {
 public:
  CKvChartApp();
  ~CKvChartApp() override;

  // Start-up; false ends the program before the message loop (the reason
  // was shown, or another instance runs).  command_line may be null.
  bool InitInstance(const char* command_line);
  // Shut-down after the main window closed (or after a refused start).
  // Returns the exit code.
  int ExitInstance();

  // true when this process may run: without a letter the running instance
  // is brought forward and this one ends; with one it ends silently.
  bool ActivatePreviousInstance(const QString& name, bool have_letter);

  // Makes the template of a window kind once (kind 1 first).
  void GetDocTemplate(int kind);
  KvDocTemplate* DocTemplate(int kind) const override;

  // ---- the main window and the status texts ----
  KvMainFrame* MainWindow() const override;
  void SetStatusText(int show, const char* text) override;
  void AddStatusMsg(int flag, const char* text) override;
  void OpenAlertsWindow(const char* symbol) override;
  // View/Status Messages: shows or hides the window.
  void OnViewStatusMsg();
  // Help/View ReadMe File: the ReadMe dialog on ReadMe.txt.
  void OnHelpReadMe();
  // First start after an installation: ReadMe.first once, then it becomes
  // ReadMe.txt.
  void ShowReadMeFirst();
  // Last start-up steps: configuration, optional kinds, saved page, events,
  // symbol list and the collection pane.
  void OpenStartupWindows();

  // ---- windows, page layouts and application commands (appcmds.cpp) ----
  // Opens the window a descriptor describes (page layouts, favourites);
  // symbol overrides the descriptor's.  Null when nothing opened.
  KvDocument* OpenDescriptorWindow(WindowDescriptor* d, int free_studies, const char* symbol);
  // Fills the page manager's descriptor list from the open windows.
  void SaveAllModified();
  // Closes every window without asking.
  void CloseAllDocuments();
  // File/New: the New window dialog and the window of the chosen kind.
  void OnFileNew();
  // A chart from the default favourite, else an empty chart.
  KvDocument* NewChart();
  // Opens a dropped or chosen file by its kind (symbol list, chart).
  KvDocument* OpenDocumentFile(const char* path);
  int GetDocKind(const char* path, int* time_unit) override;
  // File/Import: a file from IMPORT, its format, symbol and time span
  // asked for, then the file opened for import.
  void OnFileImport();
  // Loads a symbol list (by path, or by name from SLF); the symbol count.
  int OpenSymbolListFile(const char* path, const char* name);
  // Menus of the chart windows and of the main frame.
  void RebuildFavoritesMenus() override;
  void UpdateViewUnitsMenu(int unit) override;
  void UpdateChartViews(unsigned exclude_window) override;
  // Every chart window whose chart record is not this one redraws its
  // annotations (hint 2).
  void InitAllChartAnnotations(const chart_rec* chart);
  // The chart record shown by the chart window with this window id; null
  // when no such window is open or it shows no chart. Compared, never read.
  const chart_rec* ChartOfWindow(unsigned window) const;
  // The quotes, symbol map, horse-race and distribution windows show the
  // latest quotes.
  void RefreshQuoteWindows();
  // The help page of a help id in the desktop's browser.
  void WinHelp(unsigned help_id);
  // One step of Update Daily Charts (WM_UPDATE_DAILY_CHART).
  void UpdateDailyChartStep(int index);
  // Saves a symbol list map under the name its title gives, asking for a
  // name when it has none or ask is set.
  bool SaveSlfMapAs(CKvWindowDoc* doc, bool ask);
  bool SaveSlfMap(CKvWindowDoc* doc, bool ask) override { return SaveSlfMapAs(doc, ask); }
  // Refreshes the paper-trading orders window when it is open.
  void RefreshPaperOrders();
  // The Chart Favorites dialog (set by the chart windows): marks the
  // favourites to delete (DESC_MARK_DELETE) and the default
  // (DESC_DEFAULT); true on OK, with the favourite to open or null.
  std::function<bool(const WindowDescriptor** chosen)> m_favorites_dialog;
  // After the dialog's OK: deletes the marked favourites (file, studies,
  // the charts' references), opens the chosen one when it still exists,
  // takes the default from the marks and rebuilds the menus.
  void ApplyFavoritesDialog(const WindowDescriptor* chosen) override;
  kv_hwnd OrdersWindow(int paper) const override;
  // The favourites shown as Favorite 1 to 6.
  const WindowDescriptor* FavoriteMenuEntry(int i) const { return m_favorite_menu[i]; }

  CKvMainFrame* MainFrame() const { return m_frame; }
  CStatusMsgDlg* StatusMsgDlg() const { return m_status_dlg; }

  // Texts and state of the shell's own commands and bars.
  char m_default_favorite[260] = {};
  int m_symbol_count = -1;
  char m_symbol_list_path[1024] = {};  // the current symbol list file
  char m_pl_account[100] = {};         // the account the profit-and-loss windows show
  int m_draw_color = 255, m_draw_style = 0, m_draw_width = 1;

 private:
  void show_main_window();
  void map_app_commands();
  void open_page_layout();
  // Opens a window of a symbol-list kind (quotes, symbol map, horse race)
  // on the list file at path, or empty when path is empty: its view takes
  // its rows from the list loaded while it opens, so that list is loaded
  // for the open and the current list (none at start-up) is current again
  // after it.
  KvDocument* open_on_symbol_list(KvDocTemplate* t, const QString& path);
  void save_page_layout();
  void open_favorite(int index);
  void new_symbol_list_window(int kind);
  // The profit-and-loss horse race of the chosen account, new or brought up.
  void open_pl_horse_race();

  // Favorite 1 to 6 of the menus; cleared before any favourite is freed.
  const WindowDescriptor* m_favorite_menu[6] = {};

  std::unique_ptr<KvDocTemplate> m_templates[KIND_COUNT];
  std::unique_ptr<KvSingleInstance> m_instance;
  CKvMainFrame* m_frame = nullptr;
  CStatusMsgDlg* m_status_dlg = nullptr;
  bool m_started = false;  // passed the single-instance check
  bool m_start_refused = false;  // the lock file could not be used: exit code 1
  bool m_loaded = false;   // settings loaded: shut-down may write files
};

// The one application object of the run (null when none).
extern CKvChartApp* theApp;
