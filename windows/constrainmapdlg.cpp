// The Constrain SLFMap Layout dialog.
#include "windows/constrainmapdlg.h"

#include "platform/services.h"
#include "qtplatform/dialogbuttons.h"
#include "windows/heatmapview.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

CConstrainMapDlg::CConstrainMapDlg(QWidget* parent) : KvDialog(IDD_CONSTRAIN_MAP, parent) {
  setWindowTitle(QStringLiteral("Constrain SLFMap Layout"));
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  grid->addWidget(
      AddControl(IDC_MAP_ADJUST,
                 new QRadioButton(QStringLiteral("Adjust Layout to Window Size"), this)),
      0, 0, 1, 2);
  grid->addWidget(
      AddControl(IDC_MAP_ROWS_RADIO, new QRadioButton(QStringLiteral("Constrain # Rows to"), this)),
      1, 0);
  grid->addWidget(AddControl(IDC_MAP_ROWS, new QLineEdit(this)), 1, 1);
  grid->addWidget(AddControl(IDC_MAP_COLUMNS_RADIO,
                             new QRadioButton(QStringLiteral("Constrain # Columns to"), this)),
                  2, 0);
  grid->addWidget(AddControl(IDC_MAP_COLUMNS, new QLineEdit(this)), 2, 1);
  AddRadioGroup({IDC_MAP_ADJUST, IDC_MAP_ROWS_RADIO, IDC_MAP_COLUMNS_RADIO});
  top->addLayout(grid);
  top->addWidget(kv_dialog_buttons(this, KV_BUTTON_OK | KV_BUTTON_CANCEL));
}

bool CConstrainMapDlg::OnInitDialog() {
  // The edit boxes take the values passed in, whatever the mode, so switching the radio later
  // shows the earlier numbers.
  SetDlgItemText(IDC_MAP_ROWS, QString::asprintf("%d", m_rows));
  SetDlgItemText(IDC_MAP_COLUMNS, QString::asprintf("%d", m_columns));
  KvDataExchange dx(this, false);
  // The radio index follows the group's order, 0 adjust, 1 rows, 2 columns, which is m_mode's
  // meaning.
  DDX_Radio(dx, IDC_MAP_ADJUST, m_mode);
  return true;
}

void CConstrainMapDlg::OnOK() {
  KvDataExchange dx(this, true);
  int mode = 0, rows = 0, columns = 0;
  DDX_Radio(dx, IDC_MAP_ADJUST, mode);
  DDX_Text(dx, IDC_MAP_ROWS, rows);
  DDX_Text(dx, IDC_MAP_COLUMNS, columns);
  // A field that does not parse as a number fails the exchange; the dialog stays open and nothing
  // is stored.
  if (dx.failed()) return;
  char text[64];
  // Both fields are held to the maximum in every mode, so an unused field above MAP_FIXED_MAX
  // still blocks OK.
  if (rows > MAP_FIXED_MAX || columns > MAP_FIXED_MAX) {
    snprintf(text, sizeof text, "Row or Column # too large (max %d)", (int)MAP_FIXED_MAX);
    kv_message_box(text, "Korvane", MB_OK);
    return;
  }
  // The layout needs at least one row and one column.
  if ((mode == 1 && rows < 1) || (mode == 2 && columns < 1)) {
    kv_message_box(mode == 1 ? "The number of rows must be at least 1"
                             : "The number of columns must be at least 1",
                   "Korvane", MB_OK);
    return;
  }
  // The members change only after every check passes, so a refusal or Cancel leaves the caller's
  // values as they came in.
  m_mode = mode, m_rows = rows, m_columns = columns;
  KvDialog::OnOK();
}
