// The quotes window in a started application: rows from a symbol list,
// values from records stored through save_mqt_data, the one-cent frames,
// drops, columns through a page layout, and its picture.
#include "windows/quotesview.h"

#include "platform/locks.h"
#include "platform/sync.h"
#include "settings/settings.h"
#include "data/chartthreads.h"
#include "data/symlist.h"
#include "quotes/mqt.h"
#include "appstate/pagefile.h"
#include "qtplatform/color.h"
#include "qtplatform/dc.h"
#include "qtplatform/docview.h"
#include "qtplatform/frames.h"
#include "qtplatform/menus.h"
#include "qtplatform/test_harness.h"
#include "res/commands.h"
#include "winbase/windowdoc.h"
#include "shell/app.h"
#include "shell/mainfrm.h"
#include "shell/testing/shell_fixture.h"
#include "shell/testing/window_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <cstring>

namespace {

const int DAY = 20260105;

class QuotesWindow : public StartedAppTest {
 protected:
  // A bid and ask, then a trade, as a quote source stores them.
  void store(const char* symbol, float bid, float ask, float last, float prev_close) {
    mqt* r = create_multiquote_struct(symbol);
    ASSERT_TRUE(r);
    r->quote_date = DAY;
    r->quote_time = 36000;
    r->bid = bid;
    r->ask = ask;
    r->prev_close = prev_close;
    r->feed_flags = FEED_DATE | FEED_TIME | FEED_BID | FEED_ASK | FEED_PREV_CLOSE;
    ASSERT_EQ(save_mqt_data(r, 3), 1);
    r->trade_time = 36001;
    r->last = last;
    r->last_size = 100;
    r->feed_flags = FEED_DATE | FEED_TRADE_TIME | FEED_LAST | FEED_LAST_SIZE;
    ASSERT_EQ(save_mqt_data(r, 3), 1);
    // The source keeps its use of the record, as a quote thread does.
  }
  CKvQuotes1View* open_list() {
    auto* v = dynamic_cast<CKvQuotes1View*>(open_list_window(
        app_, "SLF/Lists.slf", "IBM International\nMSFT\nAAPL\n", ID_SLF_QUOTES, KIND_QUOTES));
    show_normal(v, 760, 260);
    return v;
  }
  // The Quotes command on a list of these symbols: *v is the window it
  // opened, the only one of its kind, at the size it gave itself.
  void open_from_command(const char* symbols, CKvQuotes1View** v) {
    write_data("Lists.slf", symbols);
    ASSERT_GT(app_->OpenSymbolListFile(data_file("Lists.slf").c_str(), nullptr), 0);
    ASSERT_TRUE(app_->MainFrame()->RouteCommand(ID_SLF_QUOTES));
    std::vector<CKvWindowDoc*> docs = kv_window_docs(KIND_QUOTES);
    ASSERT_EQ(docs.size(), 1u);
    *v = dynamic_cast<CKvQuotes1View*>(docs[0]->GetFirstView());
    ASSERT_TRUE(*v && (*v)->GetParentFrame());
    kv_pump_events(10);
  }
  QString cell(CKvQuotes1View* v, int row, int id) {
    return v->ListView()->GetItemText(row, v->ListView()->FindColumnPos(id));
  }
  ListCell& cell_of(CKvQuotes1View* v, int row, int id) {
    return v->ListView()->Cells(row)[v->ListView()->FindColumnPos(id)];
  }
  void move(const char* symbol, float bid) {
    kv_lock hold(g_chart_lock);
    mqt* r = find_mqt(symbol);
    r->quote_time = 36010;
    r->bid = bid;
    r->ask = bid + 0.02f;
    r->feed_flags = FEED_DATE | FEED_TIME | FEED_BID | FEED_ASK;
    save_mqt_data(r, 3);
  }
};

TEST_F(QuotesWindow, RowsFromTheListShowStoredQuotesAndFrameMovesOfACent) {
  store("IBM", 10.00f, 10.02f, 10.01f, 9.50f);
  store("MSFT", 20.00f, 20.04f, 20.02f, 20.50f);
  CKvQuotes1View* v = open_list();
  ASSERT_TRUE(v);
  ASSERT_EQ(v->RowCount(), 3);
  EXPECT_EQ(cell(v, 0, 0), QStringLiteral("IBM"));
  EXPECT_EQ(cell(v, 0, 10), QStringLiteral("10.00"));
  EXPECT_EQ(cell(v, 0, 5), QStringLiteral("10.01"));
  EXPECT_EQ(cell(v, 0, 7), QStringLiteral("0.51"));
  EXPECT_EQ(cell_of(v, 0, 7).text_colour, RGB(0, 128, 0));
  EXPECT_EQ(cell_of(v, 1, 7).text_colour, RGB(255, 0, 0));
  EXPECT_TRUE(v->GetDocument()->GetTitle().contains(QStringLiteral("Quotes")));

  // 0.009 leaves no frame; a cent up frames green, a cent down red.
  move("IBM", 10.009f);
  v->GetDocument()->UpdateAllViews(nullptr);
  EXPECT_EQ(cell_of(v, 0, 10).frame, cell_of(v, 0, 10).background);
  move("IBM", 10.02f);
  static_cast<CKvWindowDoc*>(v->GetDocument())->RefreshFromQuotes();
  EXPECT_EQ(cell_of(v, 0, 10).frame, RGB(0, 128, 0));
  move("IBM", 10.00f);
  app_->RefreshQuoteWindows();
  EXPECT_EQ(cell_of(v, 0, 10).frame, RGB(255, 0, 0));
  app_->RefreshQuoteWindows();  // no move since: the frame goes
  EXPECT_EQ(cell_of(v, 0, 10).frame, cell_of(v, 0, 10).background);
}

// The test feed's prices (four digits before the point) and larger ones
// show whole in every price column, never cut to "1002....".
TEST_F(QuotesWindow, PricesOfFourAndFiveDigitsShowWhole) {
  store("IBM", 1002.75f, 1003.00f, 1002.75f, 997.25f);
  store("MSFT", 10002.75f, 10003.25f, 10002.5f, 9950.0f);
  CKvQuotes1View* v = open_list();
  ASSERT_TRUE(v);
  v->GetDocument()->UpdateAllViews(nullptr);
  CListViewEx* list = v->ListView();
  QImage scratch(1, 1, QImage::Format_RGB32);
  KvDC dc(&scratch);
  for (int row : {0, 1})
    for (int id : {10, 11, 5, 7, 6}) {
      QString text = cell(v, row, id);
      SCOPED_TRACE(testing::Message() << row << " " << id << " " << text.toStdString());
      ASSERT_FALSE(text.isEmpty());
      bool cut = true;
      // The cell is the column less its grid line.
      CListViewEx::FitText(dc, text, list->GetColumnWidth(list->FindColumnPos(id)) - 1, &cut);
      EXPECT_FALSE(cut);
    }
}

// Inside the frame's title bar and borders the list shows every column and
// every row whole, with no scroll bar taking their room, for a short list
// (where a frame with too little room for its title bar hides rows) and a
// longer one.
TEST_F(QuotesWindow, NewWindowFrameFitsItsColumnsAndRows) {
  struct Case {
    const char* list;
    int rows;
  };
  const Case cases[] = {
      {"IBM International\n", 1}, {"IBM\nMSFT\n", 2}, {"IBM\nMSFT\nAAPL\nORCL\nINTC\n", 5}};
  for (const auto& [text, rows] : cases) {
    SCOPED_TRACE(rows);
    CKvQuotes1View* v;
    ASSERT_NO_FATAL_FAILURE(open_from_command(text, &v));
    CListViewEx* list = v->ListView();
    ASSERT_EQ(list->GetItemCount(), rows);
    const QRect shown = list->viewport()->rect();
    EXPECT_GE(shown.width(), list->horizontalHeader()->length());
    EXPECT_GE(shown.height(), list->rowViewportPosition(rows - 1) + list->rowHeight(rows - 1));
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    v->GetParentFrame()->close();
    kv_pump_events(10);
  }
}

// A window that showed its whole list grows with columns that quotes widen:
// a horizontal scroll bar would take the place of its last row, and a
// window of two symbols showed one.  A window the user made narrower keeps
// its width.
TEST_F(QuotesWindow, WholeListStaysInSightWhenQuotesWidenTheColumns) {
  CKvQuotes1View* v;
  ASSERT_NO_FATAL_FAILURE(open_from_command("IBM\nMSFT\n", &v));
  CListViewEx* list = v->ListView();
  ASSERT_FALSE(list->horizontalScrollBar()->isVisible());
  const int before = v->GetParentFrame()->width();

  store("IBM", 99999.5f, 100000.5f, 100000.25f, 98888.75f);
  store("MSFT", 412.5f, 412.75f, 412.5f, 410);
  {
    kv_lock hold(g_chart_lock);
    find_mqt("IBM")->volume = 2147000000;
  }
  v->RefreshFromQuotes();
  kv_pump_events(10);
  EXPECT_GT(v->GetParentFrame()->width(), before);
  EXPECT_GE(list->viewport()->width(), list->horizontalHeader()->length());
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
  EXPECT_GE(list->viewport()->height(), list->rowViewportPosition(1) + list->rowHeight(1));

  // Made narrower by the user: it stays so.
  v->GetParentFrame()->resize(before / 2, v->GetParentFrame()->height());
  kv_pump_events(10);
  v->RefreshFromQuotes();
  kv_pump_events(10);
  EXPECT_EQ(v->GetParentFrame()->width(), before / 2);
}

TEST_F(QuotesWindow, DropsTakeOneCleanSymbolOnce) {
  CKvQuotes1View* v = open_list();
  ASSERT_TRUE(v);
  struct Case {
    QString text;
    int added;
  };
  const Case cases[] = {
      {QStringLiteral("ibm"), 0},                     // listed, without case
      {QString(2000, QLatin1Char('X')), 0},           // too long for a symbol
      {QStringLiteral("  "), 0},                      // nothing
      {QStringLiteral("A\tB"), 0},                    // control character
      {QStringLiteral("  nvda \nsecond line\n"), 1},  // the first line, trimmed
      {QStringLiteral("NVDA"), 0},                    // now listed
  };
  for (const Case& c : cases) {
    int before = v->RowCount();
    QMimeData data;
    data.setText(c.text);
    // As a drag over the window delivers it: enter, then drop.
    QDragEnterEvent enter(QPoint(20, 40), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(v, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(20, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(v, &drop);
    EXPECT_EQ(v->RowCount() - before, c.added) << c.text.left(20).toStdString();
  }
  EXPECT_EQ(cell(v, 3, 0), QStringLiteral("nvda"));
  // Every column of the table fits; one already shown is refused.
  for (int id : {2, 8, 13, 19, 20, 21, 22, 32, 33, 34, 35, 36, 14, 17, 73, 74, 75, 76, 77, 78, 79})
    EXPECT_EQ(v->ToggleColumn(id), 1) << id;
  EXPECT_EQ(v->ListView()->ColumnCount(), 32);
  EXPECT_EQ(v->ListView()->AddColumn(19), 0);
  EXPECT_EQ(v->ListView()->GetColumnCount(), 32);
  EXPECT_EQ(v->RowCount(), 4);
}

TEST_F(QuotesWindow, PopupNamesEachColumnEntryAndFieldsComeFromTheRecord) {
  store("IBM", 10.00f, 10.02f, 10.01f, 9.50f);
  {
    kv_lock hold(g_chart_lock);
    mqt* r = find_mqt("IBM");
    r->week52_high = 12.5f;
    r->week52_low = 8.25f;
    r->index_future_premium = 1.5;
    r->hist_volatility = 0.35;
    r->implied_volatility = 0.41;
    r->call_volume = 1200;
    r->call_open_interest = 3400;
    r->put_volume = 560;
    r->put_open_interest = 7800;
  }
  CKvQuotes1View* v = open_list();
  ASSERT_TRUE(v);
  // Every column entry sits in "Columns" under its own text, checked when
  // its column is shown.
  QMenu* menu = v->BuildColumnMenu(v);
  ASSERT_TRUE(menu);
  QAction* bid = kv_find_action(menu, ID_COL_BID);
  ASSERT_TRUE(bid);
  QMenu* columns = qobject_cast<QMenu*>(bid->parent());
  ASSERT_TRUE(columns);
  EXPECT_EQ(columns->title(), QStringLiteral("Columns"));
  const struct {
    unsigned command;
    const char* text;
    bool shown;
  } entries[] = {
      {ID_COL_BID, "Bid", true},
      {ID_COL_TICK, "Tick", true},
      {ID_COL_DAY_OPEN, "Day Open", false},
      {ID_COL_EPS, "Earnings/Share (EPS)", false},
      {ID_COL_HISTORIC_VOLATILITY, "Historic Volatility", false},
      {ID_COL_PUT_OPEN_INTEREST, "Put Open Interest", false},
  };
  for (const auto& e : entries) {
    QAction* a = kv_find_action(menu, e.command);
    ASSERT_TRUE(a) << e.command;
    EXPECT_EQ(a->text(), QString::fromLatin1(e.text)) << e.command;
    EXPECT_EQ(a->parent(), columns) << e.command;
    EXPECT_EQ(a->isChecked(), e.shown) << e.command;
  }
  kv_find_action(menu, ID_COL_YEAR_HIGH)->trigger();  // "Year's High Price" on
  EXPECT_EQ(cell(v, 0, 35), QStringLiteral("12.50"));

  const struct {
    int id;
    const char* text;
  } fields[] = {
      {36, "8.25"}, {73, "1.50"}, {74, "0.35"}, {75, "0.41"},
      {76, "1200"}, {77, "3400"}, {78, "560"},  {79, "7800"},
  };
  for (const auto& f : fields) {
    ASSERT_EQ(v->ToggleColumn(f.id), 1) << f.id;
    EXPECT_EQ(cell(v, 0, f.id), QString::fromLatin1(f.text)) << f.id;
    EXPECT_TRUE(cell(v, 1, f.id) == QStringLiteral("0") ||
                cell(v, 1, f.id) == QStringLiteral("0.00"))
        << f.id;  // MSFT has none stored
  }
}

// Every column's text and colour from one record that rose and one that
// fell, and the columns whose figure cannot be had (no previous close,
// fields the live record does not carry) left empty.
TEST_F(QuotesWindow, EveryColumnShowsItsFieldInItsFormat) {
  store("IBM", 10.00f, 10.02f, 10.01f, 9.50f);
  store("MSFT", 20.00f, 20.04f, 20.02f, 20.50f);
  {
    kv_lock hold(g_chart_lock);
    mqt* r = find_mqt("IBM");
    r->open = 9.80f;
    r->high = 10.20f;
    r->low = 9.70f;
    r->close = 9.90f;
    r->volume = 1234567;
    r->last_change = 0.01f;
    r->index_future_premium = -2.25;
    r->put_open_interest = 7800;
    mqt* m = find_mqt("MSFT");
    m->open = 20.10f;
    m->high = 20.60f;
    m->low = 19.90f;
    m->close = 20.60f;
    m->volume = 2500;
    m->last_change = -0.02f;
  }
  CKvQuotes1View* v = open_list();
  ASSERT_TRUE(v);
  for (int id : {2, 8, 13, 19, 20, 21, 22, 32, 33, 34, 35, 36, 14, 17, 73, 74, 75, 76, 77, 78, 79})
    ASSERT_EQ(v->ToggleColumn(id), 1) << id;
  const COLORREF G = RGB(0, 128, 0), R = RGB(255, 0, 0), K = 0;
  const struct {
    int id;
    const char* ibm;
    COLORREF ibm_colour;
    const char* msft;
    COLORREF msft_colour;
    const char* aapl;  // listed, nothing stored
  } cols[] = {
      {0, "IBM", K, "MSFT", K, "AAPL"},
      {1, "10:00:01", K, "10:00:01", K, "00:00:00"},
      {2, "9.80", K, "20.10", K, "0.00"},
      {3, "10.20", K, "20.60", K, "0.00"},
      {4, "9.70", K, "19.90", K, "0.00"},
      {5, "10.01", K, "20.02", K, "0.00"},
      {6, "9.50", K, "20.50", K, "0.00"},
      {7, "0.51", G, "-0.48", R, ""},
      {8, "5.37", G, "-2.34", R, ""},
      {9, "1,234,567", K, "2,500", K, "0"},
      {10, "10.00", K, "20.00", K, "0.00"},
      {11, "10.02", K, "20.04", K, "0.00"},
      {12, "", K, "", K, ""},
      {13, "0.21", G, "-0.08", R, "0.00"},
      {19, "0.30", G, "-0.40", R, ""},
      {20, "3.16", G, "-1.95", R, ""},
      {21, "9.90", G, "20.60", G, "0.00"},
      {22, "1.11", G, "-2.82", R, ""},
      {32, "", K, "", K, ""},
      {33, "", K, "", K, ""},
      {34, "", K, "", K, ""},
      {14, "", K, "", K, ""},
      {17, "", K, "", K, ""},
      {35, "0.00", K, "0.00", K, "0.00"},
      {73, "-2.25", K, "0.00", K, "0.00"},
      {79, "7800", K, "0", K, "0"},
  };
  for (const auto& c : cols) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(cell(v, 0, c.id).toStdString(), c.ibm);
    EXPECT_EQ(cell_of(v, 0, c.id).text_colour, c.ibm_colour);
    EXPECT_EQ(cell(v, 1, c.id).toStdString(), c.msft);
    EXPECT_EQ(cell_of(v, 1, c.id).text_colour, c.msft_colour);
    EXPECT_EQ(cell(v, 2, c.id).toStdString(), c.aapl);
  }
  // The tick column shows the last change's direction as an arrow.
  EXPECT_EQ(cell_of(v, 0, 12).arrow_sign, 1);
  EXPECT_EQ(cell_of(v, 1, 12).arrow_sign, -1);
  EXPECT_EQ(cell_of(v, 2, 12).arrow_sign, 0);

  // The high is framed only when it rose a cent, the low only when it fell.
  {
    kv_lock hold(g_chart_lock);
    mqt* r = find_mqt("IBM");
    r->high = 10.25f;
    r->low = 9.60f;
    mqt* m = find_mqt("MSFT");
    m->high = 20.50f;
    m->low = 20.00f;
  }
  v->RefreshFromQuotes();
  EXPECT_EQ(cell_of(v, 0, 3).frame, G);
  EXPECT_EQ(cell_of(v, 0, 4).frame, R);
  EXPECT_EQ(cell_of(v, 1, 3).frame, cell_of(v, 1, 3).background);
  EXPECT_EQ(cell_of(v, 1, 4).frame, cell_of(v, 1, 4).background);
}

// A record with a price but no previous close (the test feed's contract)
// shows no change at all rather than its whole price as the change.
TEST_F(QuotesWindow, ChangeNeedsAPreviousClose) {
  store("IBM", 1000.00f, 1000.25f, 1000.25f, 0.0f);
  store("MSFT", 0.50f, 0.52f, 0.51f, 0.0f);
  CKvQuotes1View* v = open_list();
  ASSERT_TRUE(v);
  ASSERT_EQ(v->ToggleColumn(8), 1);
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(cell(v, row, 7).toStdString(), "");
    EXPECT_EQ(cell_of(v, row, 7).text_colour, COLORREF(0));
    EXPECT_EQ(cell(v, row, 8).toStdString(), "");
  }
  EXPECT_EQ(cell(v, 0, 5).toStdString(), "1000.25");
}

// A symbol that no quote source moves shows the last day of its price
// file: the daily file with the day before as previous close, else the
// day of its one-minute bars. A stored quote is never replaced.
TEST_F(QuotesWindow, SymbolsNoSourceMovesShowTheirPriceFilesLastDay) {
  write_price_file("AAPL", 390, {{10.0f, 11.0f, 9.0f, 10.5f, 1000}, {10.5f, 12.0f, 10.0f, 11.75f, 2500}});
  write_price_file("MSFT", 1, {{20.0f, 20.5f, 19.5f, 20.25f, 100}, {20.25f, 21.0f, 20.0f, 20.75f, 200}});
  write_price_file("IBM", 390, {{50.0f, 51.0f, 49.0f, 50.0f, 10}});
  store("IBM", 10.00f, 10.02f, 10.01f, 9.50f);
  CKvQuotes1View* v = open_list();
  ASSERT_TRUE(v);
  const struct {
    int id;
    const char* msft;
    const char* aapl;
  } cols[] = {
      {5, "20.75", "11.75"}, {3, "21.00", "12.00"}, {4, "19.50", "10.00"},
      {6, "0.00", "10.50"},  {7, "", "1.25"},       {9, "300", "2,500"},
  };
  for (const auto& c : cols) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(cell(v, 1, c.id).toStdString(), c.msft);
    EXPECT_EQ(cell(v, 2, c.id).toStdString(), c.aapl);
  }
  EXPECT_EQ(cell(v, 0, 5).toStdString(), "10.01");
  EXPECT_EQ(cell(v, 0, 6).toStdString(), "9.50");
  EXPECT_EQ(cell_of(v, 2, 7).text_colour, RGB(0, 128, 0));
}

TEST_F(QuotesWindow, ColumnsOrderAndWidthsSurviveAPageLayout) {
  store("IBM", 10.00f, 10.02f, 10.01f, 9.50f);
  CKvQuotes1View* v = open_list();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->ToggleColumn(19), 1);  // Gap on
  EXPECT_EQ(v->ToggleColumn(9), 1);   // Volume off
  CListViewEx* list = v->ListView();
  list->horizontalHeader()->moveSection(list->horizontalHeader()->visualIndex(list->ColumnIndex(5)),
                                        0);
  list->setColumnWidth(list->ColumnIndex(11), 83);
  const std::vector<int> ids = shown_column_ids(list);

  auto* w = dynamic_cast<CKvQuotes1View*>(reopen_through_page(app_, v));
  ASSERT_TRUE(w);
  // The view took the block over.
  EXPECT_EQ(static_cast<CKvWindowDoc*>(w->GetDocument())->Settings().items, nullptr);
  CListViewEx* again = w->ListView();
  EXPECT_EQ(shown_column_ids(again), ids);
  EXPECT_EQ(again->GetColumnWidth(again->ColumnIndex(11)), 83);
  EXPECT_EQ(w->RowCount(), 3);
  EXPECT_FALSE(cell(w, 0, 19).isEmpty());  // the added Gap column is filled
}

// A quotes window of a symbol list comes back from the page layout with
// that list's symbols and title, whichever list is current when the page
// opens (at start-up none is loaded yet); the current list stays current.
// One made empty by File/New comes back empty.
TEST_F(QuotesWindow, PageLayoutBringsBackTheWindowsOwnSymbolList) {
  write_data("SLF/Other.slf", "ORCL Oracle\n");
  struct Case {
    const char* current;  // the list current when the page opens, or none
    int current_count;
  };
  const Case cases[] = {{"SLF/Other.slf", 1}, {nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current ? c.current : "no list");
    CKvQuotes1View* v = open_list();
    ASSERT_TRUE(v);
    auto* doc = dynamic_cast<CKvWindowDoc*>(v->GetDocument());
    page_list back{};
    ASSERT_TRUE(window_through_page(doc, &back));
    v->GetParentFrame()->close();
    kv_pump_events(10);
    ASSERT_TRUE(kv_window_docs(KIND_QUOTES).empty());
    if (c.current) {
      ASSERT_EQ(app_->OpenSymbolListFile(data_file(c.current).c_str(), nullptr), 1);
    } else {
      app_->m_symbol_list_path[0] = 0;
      app_->m_symbol_count = 0;
      g_slf_title[0] = 0;
      free_symbol_list();
    }
    const std::string current_path = app_->m_symbol_list_path;
    const std::string current_title = g_slf_title;

    ASSERT_TRUE(app_->OpenDescriptorWindow(back.head, 1, nullptr));
    page_list_free(&back);
    std::vector<CKvWindowDoc*> docs = kv_window_docs(KIND_QUOTES);
    ASSERT_EQ(docs.size(), 1u);
    auto* w = dynamic_cast<CKvQuotes1View*>(docs[0]->GetFirstView());
    ASSERT_TRUE(w);
    ASSERT_EQ(w->RowCount(), 3);
    EXPECT_EQ(cell(w, 0, 0), QStringLiteral("IBM"));
    EXPECT_EQ(cell(w, 2, 0), QStringLiteral("AAPL"));
    EXPECT_EQ(w->GetDocument()->GetTitle(), QStringLiteral("Lists - Quotes"));
    EXPECT_EQ(symbol_list_count(), c.current_count);
    EXPECT_EQ(app_->m_symbol_list_path, current_path);
    EXPECT_EQ(g_slf_title, current_title);
    w->GetParentFrame()->close();
    kv_pump_events(10);
  }

  ASSERT_EQ(app_->OpenSymbolListFile(data_file("SLF/Other.slf").c_str(), nullptr), 1);
  auto* empty = dynamic_cast<CKvQuotes1View*>(open_new_window(app_, KIND_QUOTES));
  ASSERT_TRUE(empty);
  ASSERT_EQ(empty->RowCount(), 0);
  auto* again = dynamic_cast<CKvQuotes1View*>(reopen_through_page(app_, empty));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->RowCount(), 0);
  EXPECT_EQ(symbol_list_count(), 1);
}

TEST_F(QuotesWindow, PictureShowsRowColoursAndFrames) {
  store("IBM", 10.00f, 10.02f, 10.01f, 9.50f);
  store("MSFT", 20.00f, 20.04f, 20.02f, 20.50f);
  store("AAPL", 150.00f, 150.04f, 150.02f, 149.00f);
  CKvQuotes1View* v = open_list();
  ASSERT_TRUE(v);
  move("MSFT", 20.25f);
  app_->RefreshQuoteWindows();
  kv_pump_events(10);
  CListViewEx* list = v->ListView();
  QImage shot = list->viewport()->grab().toImage();
  kv_save_png(v->GetParentFrame()->grab().toImage(),
              QStringLiteral(KV_BINARY_DIR "/quotes_window.png"));
  int y1 = list->rowViewportPosition(1);
  int h = list->rowHeight(1);
  int xb = list->columnViewportPosition(list->ColumnIndex(10));
  int wb = list->columnWidth(list->ColumnIndex(10));
  // Row 1 (MSFT) is the odd row's cream; its bid rose: a green frame.
  EXPECT_EQ(kv_colorref_from_rgb(shot.pixel(xb + 3, y1 + 3)), 0xB9F4FDu);
  EXPECT_EQ(kv_colorref_from_rgb(shot.pixel(xb + 1, y1 + h / 2)), RGB(0, 128, 0));
  EXPECT_EQ(kv_colorref_from_rgb(shot.pixel(xb + wb / 2, y1)), RGB(0, 128, 0));
  // Row 0 is white and unframed.
  int y0 = list->rowViewportPosition(0);
  EXPECT_EQ(kv_colorref_from_rgb(shot.pixel(xb + 1, y0 + h / 2)), 0xFFFFFFu);
}

}  // namespace
