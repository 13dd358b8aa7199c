/*
 * Ties a chart study to a working order, or unties it. The constructor records the order's serial
 * and relay id under g_chart_lock. OnInitDialog fills the study list; if a study of the chart
 * already carries this order's id, it is shown as chosen, its settings are unpacked from the
 * attachment word, and the button becomes Detach. OnAttachDetach checks the fields outside the
 * lock, then under the lock either clears the tie, or stores the order id and packed word and asks
 * the chart to reprice. The order is found again by serial, so one that stopped working meanwhile
 * ends the dialog with Cancel.
 */
#include "windows/attachstudydlg.h"

#include "platform/locks.h"
#include "platform/services.h"
#include "data/chart.h"
#include "data/chart_flags.h"
#include "studies/study.h"
#include "broker/orders.h"
#include "qtplatform/controls.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CAttachStudyDlg::CAttachStudyDlg(chart_rec* chart, order_rec* order, QWidget* parent)
    : KvDialog(IDD_ATTACH_STUDY, parent), m_chart(chart) {
  setWindowTitle(QStringLiteral("Attach Order to Study"));
  {
    kv_lock guard(g_chart_lock);
    // Only the serial and id outlive the lock, not the record pointer: OnAttachDetach looks the
    // order up again by serial.
    m_serial = order ? order->serial : 0;
    m_order_id = order ? order->relay.order_id : 0;
  }
  m_studies = AddControl(IDC_AT_STUDIES, new KvComboBox(false, this));
  m_studies->setMinimumContentsLength(24);
  auto* offset = AddControl(IDC_AT_OFFSET, new QLineEdit(this));
  auto* increment = AddControl(IDC_AT_INCREMENT, new QLineEdit(this));
  auto* up = AddControl(IDC_AT_UP, new QRadioButton(QStringLiteral("Up"), this));
  auto* down = AddControl(IDC_AT_DOWN, new QRadioButton(QStringLiteral("Down"), this));
  AddRadioGroup({IDC_AT_UP, IDC_AT_DOWN});
  auto* status = AddControl(IDC_AT_STATUS, new QLabel(this));
  auto* attach =
      AddControl(IDC_AT_ATTACH, new QPushButton(QIcon::fromTheme(QStringLiteral("insert-link")),
                                                QStringLiteral("Attach"), this));
  attach->setAutoDefault(false);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Studies"), m_studies);
  form->addRow(QStringLiteral("Offset (ticks)"), offset);
  form->addRow(QStringLiteral("Tick increment"), increment);
  auto* rounding = new QGroupBox(QStringLiteral("Rounding"), this);
  auto* rl = new QHBoxLayout(rounding);
  rl->addWidget(up);
  rl->addWidget(down);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(attach, QDialogButtonBox::ActionRole);
  AddControl(IDCANCEL, buttons->addButton(QDialogButtonBox::Cancel));
  auto* top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addWidget(rounding);
  top->addWidget(status);
  top->addWidget(buttons);
  connect(m_studies, &KvComboBox::closedUp, this, [this] { OnStudyChosen(); });
  MapCommand(IDC_AT_ATTACH, [this] { OnAttachDetach(); });
}

void CAttachStudyDlg::DoDataExchange(KvDataExchange& dx) {
  DDX_Text(dx, IDC_AT_OFFSET, m_offset);
  DDX_Text(dx, IDC_AT_INCREMENT, m_increment);
  DDX_Radio(dx, IDC_AT_UP, m_round);
  DDX_Text(dx, IDC_AT_STATUS, m_status);
}

bool CAttachStudyDlg::OnInitDialog() {
  // Defaults are round down (radio index 1), no offset and a one-tick increment.
  m_round = 1;
  m_offset = QStringLiteral("0");
  m_increment = QStringLiteral("1");
  m_status = QStringLiteral("Attached Study: None");
  QString button = QStringLiteral("Attach");
  {
    kv_lock guard(g_chart_lock);
    m_common.AddToCBAS(m_studies, m_chart ? m_chart->studies : nullptr);
    m_study = nullptr;
    // A study counts as tied when its attached_order equals this order's relay id; an id of 0 is
    // what an untied study holds, so no search is made for it.
    if (m_chart && m_order_id)
      for (StudyDef* s = m_chart->studies; s; s = s->next)
        if (s->attached_order == m_order_id) {
          m_study = s;
          break;
        }
    if (m_study) {
      QString name = CPPCommon::makeName(m_study);
      // The list leaves out studies that carry an order: this one is
      // shown as the chosen entry.
      int i = m_studies->InsertString(0, name);
      m_studies->SetItemData(i, reinterpret_cast<std::uintptr_t>(m_study));
      m_studies->SetCurSel(i);
      uint32_t w = m_study->attach_word;
      // Bit 0 is the rounding, bits 1 to 7 the increment, bits 8 to 15 the offset as a signed
      // byte. For example, word 0xFE05 gives round 1 (down), increment 2 and offset 0xFE, which is
      // -2.
      m_round = (int)(w & 1);
      m_increment = QString::number((w >> 1) & 0x7F);
      m_offset = QString::number((int)(int8_t)((w >> 8) & 0xFF));
      m_status = QStringLiteral("Attached Study: ") + name;
      button = QStringLiteral("Detach");
    }
  }
  SetDlgItemText(IDC_AT_ATTACH, button);
  UpdateData(false);
  return true;
}

void CAttachStudyDlg::OnStudyChosen() {
  m_study = m_common.getStudyPtrCB(m_studies);
}

void CAttachStudyDlg::OnAttachDetach() {
  // When the list closed without a pick being read, the current selection is taken.
  if (!m_study) OnStudyChosen();
  if (!m_study) return;
  if (!UpdateData(true)) return;
  // The refusals are shown before the chart lock is taken: a message box
  // waits for the user, and the quote threads must not wait with it.
  bool detach;
  {
    kv_lock guard(g_chart_lock);
    // A study already carrying any order is detached, and then the offset and increment are not
    // checked.
    detach = m_study->attached_order != 0;
  }
  int inc = 0, off = 0;
  if (!detach) {
    // The attachment word holds 7 bits of increment and a signed byte of
    // offset.  An increment above 127 keeps its low 7 bits; one below 1 is
    // refused (it leaves the order no grid to follow), and so is an offset
    // outside the byte.
    bool ok_inc = false, ok_off = false;
    inc = m_increment.trimmed().toInt(&ok_inc);
    off = m_offset.trimmed().toInt(&ok_off);
    if (!ok_inc || inc < 1) {
      kv_message_box("Tick increment must be a whole number above 0", "Korvane", MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    // For example, an increment of 130 is stored as 130 & 127 = 2.
    inc &= ATTACH_INCREMENT_MAX;
    if (!ok_off || off < ATTACH_OFFSET_MIN || off > ATTACH_OFFSET_MAX) {
      kv_message_box("Offset must be from -128 to 127 ticks", "Korvane",
                     MB_OK | MB_ICONEXCLAMATION);
      return;
    }
  }
  bool gone = false;
  {
    kv_lock guard(g_chart_lock);
    order_rec* o = find_order_by_serial(m_serial);
    if (detach) {
      m_study->attached_order = 0;
      // Only the low 16 bits belong to the attachment; the higher bits of the word are kept.
      m_study->attach_word &= ~0xFFFFu;
      if (o) {
        o->flags &= ~ORDER_F_STUDY;
        o->study_colour = 0;
      }
      if (m_chart) m_chart->header.flags &= ~CHART_ORDER_ATTACHED;
    } else if (!o || !o->relay.order_id) {
      gone = true;
    } else {
      m_study->attached_order = o->relay.order_id;
      // This is the inverse of the unpacking in OnInitDialog: round down, increment 2 and offset
      // -2 pack as 1 | 4 | 0xFE00 = 0xFE05.
      m_study->attach_word = (m_study->attach_word & ~0xFFFFu) | (uint32_t)(m_round == 1 ? 1 : 0) |
                             (uint32_t)inc << 1 | ((uint32_t)(uint8_t)(int8_t)off) << 8;
      o->flags |= ORDER_F_STUDY;
      o->study_colour = m_study->color;
      if (m_chart) m_chart->header.flags |= CHART_ORDER_ATTACHED;
      if (g_reprice_study_order && m_chart) g_reprice_study_order(m_chart, m_study);
    }
  }
  // The message box is shown only after the lock is released.
  if (gone) {
    kv_message_box("The order is no longer working", "Korvane", MB_OK);
    EndDialog(IDCANCEL);
    return;
  }
  EndDialog(IDOK);
}
