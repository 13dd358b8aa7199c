// The button rows of the program's dialogs.
//
// Each button is a control of the dialog under its usual id (IDOK,
// IDCANCEL, IDHELP_BUTTON), so OK runs OnOK, Cancel OnCancel and Help shows
// the dialog's help page; OK is the default button.  The box puts them in
// the desktop's order, and the dialog's layout takes the returned box.
#pragma once

#include <QDialogButtonBox>

class KvDialog;

enum : unsigned { KV_BUTTON_OK = 1, KV_BUTTON_CANCEL = 2, KV_BUTTON_HELP = 4 };

// The buttons named by the KV_BUTTON_ bits, made in the order OK, Cancel, Help.
QDialogButtonBox* kv_dialog_buttons(KvDialog* dlg, unsigned buttons);

// The usual row: OK, Cancel and Help.
inline QDialogButtonBox* kv_ok_cancel_help(KvDialog* dlg) {
  return kv_dialog_buttons(dlg, KV_BUTTON_OK | KV_BUTTON_CANCEL | KV_BUTTON_HELP);
}
