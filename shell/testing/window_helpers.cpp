// Helpers of the window tests.
#include "shell/testing/window_helpers.h"

#include "platform/locks.h"
#include "settings/settings.h"
#include "data/mqt_record.h"
#include "broker/orders.h"
#include "appstate/pagefile.h"
#include "qtplatform/docview.h"
#include "qtplatform/frames.h"
#include "qtplatform/test_harness.h"
#include "windows/listviewex.h"
#include "shell/app.h"
#include "shell/testing/shell_fixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>

#include <cstdio>
#include <cstring>

void show_normal(KvView* v, int width, int height) {
  // Does nothing when there is no view or frame. Ten rounds of events are pumped so the new size
  // takes effect.
  if (!v || !v->GetParentFrame()) return;
  v->GetParentFrame()->showNormal();
  v->GetParentFrame()->resize(width, height);
  kv_pump_events(10);
}

KvView* open_new_window(CKvChartApp* app, int kind) {
  KvDocTemplate* t = app->DocTemplate(kind);
  if (!t) return nullptr;
  // The kind a new window of the template takes, as File/New sets it.
  g_pref_flags = (g_pref_flags & ~0x7C0u) | uint32_t(kind) << 6;
  KvDocument* doc = t->OpenDocumentFile(QString());
  g_pref_flags &= ~0x7E0u;
  return doc ? doc->GetFirstView() : nullptr;
}

// The window is written to a page image and read back, and the original is closed. The descriptor
// is reopened only when no window of its kind is left. The result is non-null only when exactly
// one such window comes up.
KvView* reopen_through_page(CKvChartApp* app, KvView* v) {
  auto* doc = v ? dynamic_cast<CKvWindowDoc*>(v->GetDocument()) : nullptr;
  page_list back{};
  if (!doc || !v->GetParentFrame() || !window_through_page(doc, &back)) return nullptr;
  const int kind = back.head->kind;
  v->GetParentFrame()->close();
  kv_pump_events(10);
  KvView* again = nullptr;
  if (kv_window_docs(kind).empty() && app->OpenDescriptorWindow(back.head, 1, nullptr)) {
    std::vector<CKvWindowDoc*> docs = kv_window_docs(kind);
    if (docs.size() == 1) again = docs[0]->GetFirstView();
  }
  page_list_free(&back);
  return again;
}

std::vector<int> shown_column_ids(const CListViewEx* list) {
  std::vector<int> ids;
  // The column ids in display order, not in creation order.
  for (int i : list->GetColumnOrder()) ids.push_back(list->ColumnId(i));
  return ids;
}

// The zero-delay timer is queued before the right press, so it runs in any event loop the press
// enters, such as a popup menu's. Then pick chooses a command id. The action named "cmd<id>" is
// made active and Return triggers it, while an id of 0 sends Escape. seen is true only if a popup
// was found before sendEvent returned.
bool choose_from_popup(QWidget* w, int x, int y, const std::function<unsigned(QMenu*)>& pick) {
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    seen = true;
    const unsigned choose = pick(menu);
    for (QAction* a : menu->actions())
      if (choose && a->objectName() == QStringLiteral("cmd%1").arg(choose))
        menu->setActiveAction(a);
    QKeyEvent k(QEvent::KeyPress, choose ? Qt::Key_Return : Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(menu, &k);
  });
  QPointF p(x, y);
  QMouseEvent e(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::RightButton, Qt::RightButton,
                Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
  return seen;
}

bool drop_text(QWidget* w, const QString& text) {
  QMimeData data;
  data.setText(text);
  // The drag enters at (20, 40) and drops there as a copy. The result is whether the widget
  // accepted the drop.
  QDragEnterEvent enter(QPoint(20, 40), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
  QCoreApplication::sendEvent(w, &enter);
  QDropEvent drop(QPointF(20, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &drop);
  return drop.isAccepted();
}

trade_rec fixture_trade_rec(const char* symbol, const char* sec_type, int quantity, double price) {
  // The record is zeroed first, so unset fields are 0. A positive quantity is "BOT", and 0 or a
  // negative quantity is "SLD".
  trade_rec r;
  memset(&r, 0, sizeof r);
  r.f.price = price;
  r.f.quantity = quantity;
  r.f.multiplier = 1;
  snprintf(r.f.side, sizeof r.f.side, "%s", quantity > 0 ? "BOT" : "SLD");
  snprintf(r.f.currency, sizeof r.f.currency, "USD");
  snprintf(r.f.symbol, sizeof r.f.symbol, "%s", symbol);
  snprintf(r.f.sec_type, sizeof r.f.sec_type, "%s", sec_type);
  return r;
}

// The encoded records are concatenated, TRADE_SIZE bytes each and without separators. An empty
// list gives an empty string.
std::string trades_file(const std::vector<trade_rec>& trades) {
  std::string out;
  for (const trade_rec& r : trades) {
    uint8_t b[TRADE_SIZE];
    encode_trade(&r, b);
    out.append(reinterpret_cast<const char*>(b), TRADE_SIZE);
  }
  return out;
}

// Sets a simulated, transmitted day limit buy of 100 on account PAPER1, with the fields set under
// g_chart_lock. Returns null when creating or placing the order fails.
order_rec* place_paper_limit_buy(mqt* r, double limit) {
  order_rec* o = create_order(r);
  if (!o) return nullptr;
  {
    kv_lock guard(g_chart_lock);
    o->relay.type =
        order_type_word(ORDER_BUY, ORDER_DAY, ORDER_LMT) | ORDER_SIMULATED | ORDER_TRANSMIT;
    o->relay.quantity = 100;
    o->relay.limit = limit;
    strcpy(o->relay.account, "PAPER1");
  }
  return place_order(o) ? o : nullptr;
}
