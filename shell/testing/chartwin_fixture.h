// Fixture of the chart window tests: a started application on a fresh data
// root, price files written byte for byte, chart windows opened as the
// File/New command opens them, and the mouse and keys as a user drives them.
#pragma once

#include "shell/testing/shell_fixture.h"

#include <QEvent>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class CKvChartDoc;
class CKvChartView;
class QWidget;
struct mqt;

class ChartWinTest : public StartedAppTest {
 protected:
  // A chart window as File/New opens it (no default favourite).
  CKvChartDoc* new_chart();
  CKvChartView* view_of(CKvChartDoc* doc);
  // Types text into the view and presses Enter.
  void type_symbol(CKvChartView* view, const char* text, bool enter = true);
  // A chart of symbol on its daily price file of `bars` wave bars (written
  // first), the symbol typed into a new chart; bar_flags are set on every
  // bar, as imported bars carry the flags of the values they hold.  Null
  // when the window or its chart did not come up.
  CKvChartDoc* open_daily_chart(const char* symbol, int bars, uint32_t bar_flags = 0);
  // A chart of TEST (120 daily bars) whose record quotes 19.90 / 20.10 x
  // 500, last 20.00 x 100, tick 0.01, with no orders or paper position left
  // by an earlier test (the record outlives a test); *rec is that record.
  CKvChartView* open_quoted_chart(mqt** rec);

  // Mouse events as a user makes them: a move holds no button, a press and
  // a release the given one.
  static void mouse(QWidget* w, QEvent::Type type, int x, int y,
                    Qt::KeyboardModifiers mods = Qt::NoModifier,
                    Qt::MouseButton button = Qt::LeftButton);
  // A press at (x1, y1), moves through the middle to (x2, y2), the release.
  static void drag(QWidget* w, int x1, int y1, int x2, int y2);
  // The pointer moved to (x, y), a press and its release there.
  static void click(QWidget* w, int x, int y);
  static void key(QWidget* w, int k, const QString& text = QString(),
                  Qt::KeyboardModifiers mods = Qt::NoModifier);
  // The whole view painted now.
  static void paint(CKvChartView* v);
};
