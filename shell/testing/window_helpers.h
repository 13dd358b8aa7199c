// Helpers of the window tests: a window opened as the user's command opens
// it, its frame shown at a size, text dropped on it as a drag delivers it,
// and the account files and paper orders the trading windows start from.
#pragma once

#include "broker/executions.h"
#include "winbase/windowdoc.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class CKvChartApp;
class CListViewEx;
class KvView;
class QMenu;
class QWidget;
struct mqt;
struct order_rec;

// The view of the newest window of a kind; null when none is open or its
// view is of another class.
template <class V>
V* newest_view(int kind) {
  std::vector<CKvWindowDoc*> docs = kv_window_docs(kind);
  return docs.empty() ? nullptr : dynamic_cast<V*>(docs.back()->GetFirstView());
}

// The view's frame in its normal state at width x height, laid out.
void show_normal(KvView* v, int width, int height);

// A new window of a kind through its document template, as File/New makes
// one of that kind: its view (null when none came up).
KvView* open_new_window(CKvChartApp* app, int kind);

// The window through a page layout as the page writer and reader take it:
// written to a page image and read back, closed, and opened again from
// what was read.  The new window's view; null when a step failed or a
// window of the kind was still open after the close.
KvView* reopen_through_page(CKvChartApp* app, KvView* v);
// The ids of a list's columns in the order they are shown.
std::vector<int> shown_column_ids(const CListViewEx* list);

// Right-clicks w at (x, y) as a user does; when a pop-up menu comes up,
// pick sees it and returns the command to choose (0 closes the menu with
// nothing chosen).  False when no menu came up.
bool choose_from_popup(QWidget* w, int x, int y, const std::function<unsigned(QMenu*)>& pick);

// Drops text on w as a drag over it delivers it: the drag enters, then the
// drop; true when the drop was taken.
bool drop_text(QWidget* w, const QString& text);

// A trade of an account's file: the side from the quantity's sign, in USD,
// a multiplier of 1; the caller sets the rest (time, execution id, ...).
trade_rec fixture_trade_rec(const char* symbol, const char* sec_type, int quantity, double price);
// The trades as an account's .trades file holds them.
std::string trades_file(const std::vector<trade_rec>& trades);

// A paper limit buy of 100 in account PAPER1, placed.
order_rec* place_paper_limit_buy(mqt* r, double limit);
