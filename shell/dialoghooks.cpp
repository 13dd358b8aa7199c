// The application's chart dialogs.
#include "shell/dialoghooks.h"

#include "res/commands.h"
#include "chartwin/favoritesdlg.h"
#include "chartwin/spreadsetupdlg.h"
#include "shell/app.h"
#include "shell/mainfrm.h"

void install_chart_dialog_hooks(CKvChartApp* app) {
  if (!app) return;
  if (!app->m_favorites_dialog) app->m_favorites_dialog = CChartFavoritesDlg::Run;
  // Each Spread Chart Setup command builds a fresh modal dialog over the main frame; the lambda
  // holds the raw app pointer.
  app->MapCommand(ID_SPREAD_SETUP, [app] {
    CSpreadSetupDlg dlg((QWidget*)app->MainFrame());
    dlg.DoModal();
  });
}
