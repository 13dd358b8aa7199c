// Fixture of the chart window tests.
#include "shell/testing/chartwin_fixture.h"

#include "platform/locks.h"
#include "data/chart.h"
#include "data/mqt_flags.h"
#include "data/mqt_record.h"
#include "broker/orders.h"
#include "qtplatform/docview.h"
#include "qtplatform/frames.h"
#include "qtplatform/wnd.h"
#include "chartwin/chartdoc.h"
#include "chartwin/chartview.h"
#include "shell/app.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>
#include <cstring>

// Returns null when NewChart gives no chart document. Otherwise the frame is shown at a fixed 820
// by 520, then posted messages and pending events are handled so that the view has its final size
// before the test measures or clicks it.
CKvChartDoc* ChartWinTest::new_chart() {
  auto* doc = dynamic_cast<CKvChartDoc*>(app_->NewChart());
  if (doc)
    if (KvView* v = doc->GetFirstView())
      if (KvChildFrame* f = v->GetParentFrame()) {
        f->showNormal();
        f->resize(820, 520);
        kv_flush_posted();
        QCoreApplication::processEvents();
      }
  return doc;
}

CKvChartView* ChartWinTest::view_of(CKvChartDoc* doc) {
  return doc ? doc->ChartView() : nullptr;
}

// Each character goes as a key press with key code 0 and the character as its text, so the view
// reacts only to the text. Enter is a Key_Return carrying "\r".
void ChartWinTest::type_symbol(CKvChartView* view, const char* text, bool enter) {
  for (const char* p = text; *p; p++) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(*p)));
    QCoreApplication::sendEvent(view, &press);
  }
  if (enter) {
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(view, &ret);
  }
}

// The price file is written before the symbol is typed so that the new chart finds it. Null comes
// back when the window failed or typing loaded no chart.
CKvChartDoc* ChartWinTest::open_daily_chart(const char* symbol, int bars, uint32_t bar_flags) {
  write_price_file(symbol, TU_DAILY, wave_bars(bars));
  CKvChartDoc* doc = new_chart();
  if (!doc) return nullptr;
  type_symbol(view_of(doc), symbol);
  if (!doc->m_chart) return nullptr;
  kv_lock guard(g_chart_lock);
  // The bar flags are ORed in under g_chart_lock. A bar_flags of 0 skips the loop entirely.
  for (int i = 0; bar_flags && i < doc->m_chart->header.bar_count; i++)
    doc->m_chart->bars[i].flags |= bar_flags;
  return doc;
}

CKvChartView* ChartWinTest::open_quoted_chart(mqt** rec) {
  CKvChartDoc* doc = open_daily_chart("TEST", 120);
  if (!doc || !doc->m_chart->mqt) return nullptr;
  // The orders are deleted before the lock is taken, and the quote and paper fields are then set
  // under it.
  mqt* r = *rec = doc->m_chart->mqt;
  delete_orders(r);
  kv_lock guard(g_chart_lock);
  r->bid = 19.9f, r->ask = 20.1f, r->last = 20.0f;
  r->bid_size = r->ask_size = 500;
  r->last_size = 100;
  r->tick_size = 0.01;
  r->flags |= MQT_QUOTE_STORED;
  r->paper_quantity = r->paper_avg_price = r->paper_profit = r->paper_realised = 0;
  r->paper_account[0] = 0;
  return view_of(doc);
}

void ChartWinTest::mouse(QWidget* w, QEvent::Type type, int x, int y, Qt::KeyboardModifiers mods,
                         Qt::MouseButton button) {
  QPointF p(x, y);
  // A move carries no button, a press holds the button, and a release reports it with nothing left
  // held.
  Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : button;
  Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
  QMouseEvent e(type, p, w->mapToGlobal(p), b, held, mods);
  QCoreApplication::sendEvent(w, &e);
}

void ChartWinTest::drag(QWidget* w, int x1, int y1, int x2, int y2) {
  mouse(w, QEvent::MouseMove, x1, y1);
  mouse(w, QEvent::MouseButtonPress, x1, y1);
  // The midpoint uses integer division: (10, 10) to (31, 20) passes through (20, 15).
  mouse(w, QEvent::MouseMove, (x1 + x2) / 2, (y1 + y2) / 2);
  mouse(w, QEvent::MouseMove, x2, y2);
  mouse(w, QEvent::MouseButtonRelease, x2, y2);
}

void ChartWinTest::click(QWidget* w, int x, int y) {
  mouse(w, QEvent::MouseMove, x, y);
  mouse(w, QEvent::MouseButtonPress, x, y);
  mouse(w, QEvent::MouseButtonRelease, x, y);
}

void ChartWinTest::key(QWidget* w, int k, const QString& text, Qt::KeyboardModifiers mods) {
  QKeyEvent e(QEvent::KeyPress, k, mods, text);
  QCoreApplication::sendEvent(w, &e);
}

void ChartWinTest::paint(CKvChartView* v) {
  // The view is marked for a full redraw and then painted at once rather than when the loop next
  // runs.
  v->Invalidate(true);
  v->repaint();
}
