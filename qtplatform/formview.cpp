/*
 * Wires the form's controls to their numeric ids, routing push-button clicks to the view's command
 * table.
 */
#include "qtplatform/formview.h"

#include <QPushButton>

void KvFormView::add_control(int id, QWidget* w) {
  register_control(id, w);
  if (auto* b = qobject_cast<QPushButton*>(w))
    connect(b, &QPushButton::clicked, this, [this, id] { OnCmdMsg(unsigned(id)); });
}

void KvFormView::OnInitialUpdate() {
  UpdateData(false);
  KvView::OnInitialUpdate();
}
