// The button rows of the program's dialogs.
#include "qtplatform/dialogbuttons.h"

#include "qtplatform/dialog.h"

#include <QDialogButtonBox>
#include <QPushButton>

// Each button is registered through AddControl, so its clicks are routed by id and GetDlgItem
// finds it; a missing bit leaves that button out, and 0 gives an empty box.
QDialogButtonBox* kv_dialog_buttons(KvDialog* dlg, unsigned buttons) {
  auto* box = new QDialogButtonBox(dlg);
  if (buttons & KV_BUTTON_OK) {
    auto* ok = dlg->AddControl(IDOK, new QPushButton(QStringLiteral("OK"), dlg));
    ok->setDefault(true);
    box->addButton(ok, QDialogButtonBox::AcceptRole);
  }
  if (buttons & KV_BUTTON_CANCEL)
    box->addButton(dlg->AddControl(IDCANCEL, new QPushButton(QStringLiteral("Cancel"), dlg)),
                   QDialogButtonBox::RejectRole);
  if (buttons & KV_BUTTON_HELP)
    box->addButton(dlg->AddControl(IDHELP_BUTTON, new QPushButton(QStringLiteral("&Help"), dlg)),
                   QDialogButtonBox::HelpRole);
  return box;
}
