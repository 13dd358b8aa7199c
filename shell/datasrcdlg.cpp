// "Select Data Sources" (see datasrcdlg.h).
#include "shell/datasrcdlg.h"

#include "settings/settings.h"
#include "data/quotecfg.h"
#include "data/srcdata.h"
#include "quotes/qrclient.h"
#include "qtplatform/controls.h"
#include "qtplatform/dialogbuttons.h"
#include "winbase/dlgutil.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

#include <cstdio>

namespace {

// First entry of the alias combo and the value of m_alias meaning no alias file; OnOK writes an
// empty AliasTitle when it is chosen.
const char kNone[] = "---none---";
// Capability bit asked of the relay after the quote configuration is reloaded; without it the
// trading preference is cleared.
enum : uint32_t { ROUTER_CAN_TRADE = 0x200 };

// Source classes of the four combos, in control order.
const struct {
  // id is the combo's control, unit is what srcdata_source_names takes to list that combo's
  // sources, and cls selects the stored index in the settings.
  int id, unit, cls;
  const char* label;
} kSources[4] = {
    {IDC_SRC_QUOTE, 100000, SRC_MULTIQUOTE, "Quote Data:"},
    {IDC_SRC_DAILY, 390, SRC_DAILY, "Daily Data:"},
    {IDC_SRC_WEEKLY, 2730, SRC_WEEKLY, "Weekly Data:"},
    {IDC_SRC_MONTHLY, 11700, SRC_MONTHLY, "Monthly Data:"},
};

}  // namespace

// The four source combos are made in kSources order and registered under their ids, which lets
// OnInitDialog and DoDataExchange reach them by kSources[i].id.
CDataSourcesDlg::CDataSourcesDlg(QWidget* parent) : KvDialog(IDD_DATA_SOURCES, parent) {
  setWindowTitle(QStringLiteral("Select Data Sources"));
  auto* top = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  for (const auto& s : kSources)
    form->addRow(QString::fromLatin1(s.label), AddControl(s.id, new KvComboBox));
  form->addRow(QStringLiteral("Alias Data File:"), AddControl(IDC_SRC_ALIAS, new KvComboBox));
  top->addLayout(form);
  top->addWidget(kv_ok_cancel_help(this));
}

bool CDataSourcesDlg::OnInitDialog() {
  // m_source[i] always lines up with kSources[i]: 0 is live quotes, then daily, weekly and
  // monthly.
  for (int i = 0; i < 4; i++) {
    auto* combo = Item<KvComboBox>(kSources[i].id);
    // The list is overwritten by the next call: copy it at once.
    for (const char* const* n = srcdata_source_names(kSources[i].unit); n && *n; n++)
      combo->AddString(QString::fromLatin1(*n));
    m_source[i] = settings_source(g_settings, kSources[i].cls);
  }
  auto* alias = Item<KvComboBox>(IDC_SRC_ALIAS);
  // The alias files are listed first and kNone is then put at index 0, so the search for the
  // stored title starts at 1.
  for (const QString& name : kv_folder_file_titles(KV_DIR_ALIAS, "*.txt")) alias->AddString(name);
  alias->InsertString(0, QString::fromLatin1(kNone));
  m_alias = QString::fromLatin1(kNone);
  const QString stored = QString::fromLatin1(g_settings.AliasTitle);
  // An empty stored title or one no file matches leaves m_alias at kNone, which DoDataExchange
  // then selects as row 0.
  for (int i = 1; i < alias->GetCount(); i++)
    if (!stored.isEmpty() && alias->GetLBText(i).compare(stored, Qt::CaseInsensitive) == 0) {
      m_alias = alias->GetLBText(i);
      break;
    }
  UpdateData(false);
  return true;
}

void CDataSourcesDlg::DoDataExchange(KvDataExchange& dx) {
  for (int i = 0; i < 4; i++) DDX_CBIndex(dx, kSources[i].id, m_source[i]);
  if (dx.save()) {
    m_alias = Item<KvComboBox>(IDC_SRC_ALIAS)->currentText();
  } else {
    auto* alias = Item<KvComboBox>(IDC_SRC_ALIAS);
    // FindStringExact gives -1 when m_alias is not listed, which leaves the combo with no
    // selection.
    alias->SetCurSel(alias->FindStringExact(0, m_alias));
  }
}

void CDataSourcesDlg::OnOK() {
  if (!UpdateData(true)) return;
  // A class without listed sources keeps its stored choice.
  if (m_source[0] >= 0) settings_source(g_settings, SRC_MULTIQUOTE) = m_source[0];
  // The live source is stored and the configuration reloaded before the trading check, since the
  // capability asked about is that of the newly chosen relay.
  reload_quote_source_cfg();
  if (!has_router_capability(ROUTER_CAN_TRADE)) g_settings.Flags1 &= ~PREF1_TRADING;
  for (int i = 1; i < 4; i++)
    if (m_source[i] >= 0) settings_source(g_settings, kSources[i].cls) = m_source[i];
  // The "%.*s" precision cuts the name to the field size minus one, so AliasTitle always ends in a
  // terminator.
  QByteArray alias = m_alias == QLatin1String(kNone) ? QByteArray() : m_alias.toUtf8();
  snprintf(g_settings.AliasTitle, sizeof g_settings.AliasTitle, "%.*s",
           (int)sizeof g_settings.AliasTitle - 1, alias.constData());
  EndDialog(IDOK);
}
