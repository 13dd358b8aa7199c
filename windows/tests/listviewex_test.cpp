// The owner-drawn market list: text fitting, the three-state header sort,
// the orderings of its cell types, row colours, arrows, freeing rows and
// the saved-column rules.
#include "windows/listviewex.h"

#include "platform/testing/fixture.h"
#include "data/chartsettings.h"
#include "qtplatform/color.h"
#include "qtplatform/test_harness.h"
#include "windows/quotesview.h"

#include <QHeaderView>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

const ListColumnDef kTable[] = {
    {0, "Symbol", 0, 60}, {5, "Last", 1, 60}, {12, "T", 2, 18},
    {9, "Volume", 1, 70}, {-1, "", 0, 0},
};
const int kDefaults[] = {0, 5, 12, -1};

class ListViewEx : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    kv_test_app();
  }
  std::unique_ptr<CListViewEx> make(int kind, int max = 4) {
    auto v = std::make_unique<CListViewEx>(kind, kTable, max);
    v->resize(300, 200);
    v->BuildColumns(true, kDefaults);
    return v;
  }
  // A row whose Last cell sorts as a float and Symbol as text.
  void add(CListViewEx& v, const char* sym, float last) {
    ListCell* c = v.NewCells(v.GetItemCount());
    c[0].sort_type = LIST_SORT_TEXT;
    snprintf(c[0].value.text, sizeof c[0].value.text, "%s", sym);
    c[1].sort_type = LIST_SORT_FLOAT;
    c[1].value.f = last;
    int r = v.AppendRow(c);
    v.SetItemText(r, 0, QString::fromLatin1(sym));
  }
  std::string symbols(CListViewEx& v) {
    std::string s;
    for (int r = 0; r < v.GetItemCount(); r++) s += v.Cells(r)[0].value.text + std::string(" ");
    return s;
  }
};

TEST_F(ListViewEx, TextFitsWithTwelvePixelsElseIsCutWithDots) {
  QImage img(200, 20, QImage::Format_RGB32);
  KvDC dc(&img);
  const QString text = QStringLiteral("MSFT");
  int w = dc.GetTextExtent(text).cx;
  bool cut = true;
  EXPECT_EQ(CListViewEx::FitText(dc, text, w + 12, &cut), text);
  EXPECT_FALSE(cut);
  QString shown = CListViewEx::FitText(dc, text, w + 11, &cut);
  EXPECT_TRUE(cut);
  EXPECT_TRUE(shown.endsWith(QStringLiteral("...")));
  EXPECT_LT(shown.size() - 3, text.size());
  // One character that does not fit keeps that character.
  EXPECT_EQ(CListViewEx::FitText(dc, QStringLiteral("W"), 3, &cut), QStringLiteral("W..."));
}

TEST_F(ListViewEx, WholeTextsKeepTheColumnAlignmentCutOnesStartAtTheLeft) {
  auto v = make(2);
  add(*v, "IBM", 3);
  ListCell* c = v->Cells(0);
  c[0].frame = RGB(255, 0, 0);  // an empty cell shows no frame
  v->SetItemText(0, 0, QString());
  const QString text = QStringLiteral("MMMMMMMM");
  v->SetItemText(0, 1, text);  // "Last" is right-aligned
  QImage img(400, 20, QImage::Format_RGB32);
  KvDC dc(&img);
  // The first column of ink in [x0, x1), or -1.
  auto first_ink = [&](int x0, int x1) {
    for (int x = x0; x < x1; x++)
      for (int y = 0; y < 20; y++)
        if (qRed(img.pixel(x, y)) < 128) return x;
    return -1;
  };
  const int w = dc.GetTextExtent(text).cx;
  // Whole in a wide column: drawn against the right edge.
  img.fill(Qt::white);
  v->DrawCell(dc, 0, 1, KvRect(0, 0, w + 60, 20));
  EXPECT_GE(first_ink(0, w + 60), 6 + 60 - 12 - 2);
  // Cut: "..." appended and drawn from the left, though the column is
  // right-aligned and room is left over.
  const int m = dc.GetTextExtent(QStringLiteral("M")).cx;
  const int dots = dc.GetTextExtent(QStringLiteral("...")).cx;
  const int width = dc.GetTextExtent(QStringLiteral("MMMM")).cx + dots + 12 + m / 2;
  bool cut = false;
  ASSERT_EQ(CListViewEx::FitText(dc, text, width, &cut), QStringLiteral("MMMM..."));
  img.fill(Qt::white);
  v->DrawCell(dc, 0, 1, KvRect(0, 0, width, 20));
  EXPECT_LE(first_ink(0, width), 6 + 1);
  // The empty framed cell is its background alone.
  img.fill(Qt::black);
  v->DrawCell(dc, 0, 0, KvRect(0, 0, 60, 20));
  for (int x = 0; x < 60; x++)
    for (int y = 0; y < 20; y++) ASSERT_EQ(kv_colorref_from_rgb(img.pixel(x, y)), 0xFFFFFFu);
}

TEST_F(ListViewEx, ThreeHeaderClicksSortAscendingDescendingAscending) {
  auto v = make(2);
  add(*v, "IBM", 3);
  add(*v, "aapl", 1);
  add(*v, "MSFT", 2);
  emit v->horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(symbols(*v), "aapl MSFT IBM ");
  EXPECT_EQ(v->Cells(0)[1].sort_state, 1);
  emit v->horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(symbols(*v), "IBM MSFT aapl ");
  emit v->horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(symbols(*v), "aapl MSFT IBM ");
  emit v->horizontalHeader()->sectionClicked(0);  // text, without case
  EXPECT_EQ(symbols(*v), "aapl IBM MSFT ");
  for (int r = 0; r < 3; r++) {
    EXPECT_EQ(v->Cells(r)[0].row, r);
    EXPECT_EQ(v->Cells(r)[1].background, CListViewEx::GetRowColour(2, r));
  }
  EXPECT_EQ(CListViewEx::GetRowColour(2, 1), 0xB9F4FDu);
  EXPECT_EQ(CListViewEx::GetRowColour(9, 1), 0xC4FDD0u);
  EXPECT_EQ(CListViewEx::GetRowColour(8, 1), 0xFFFFFFu);

  // Depth and tape windows keep their order.
  for (int kind : {5, 7, 8}) {
    auto d = make(kind);
    add(*d, "B", 2);
    add(*d, "A", 1);
    emit d->horizontalHeader()->sectionClicked(1);
    EXPECT_EQ(symbols(*d), "B A ") << kind;
  }
}

TEST_F(ListViewEx, NanSortsLastBothWaysAndArrowsAreNoOrdering) {
  auto v = make(9);
  add(*v, "N", NAN);
  add(*v, "B", 2);
  add(*v, "A", 1);
  add(*v, "M", NAN);
  emit v->horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(symbols(*v), "A B N M ");
  emit v->horizontalHeader()->sectionClicked(1);
  EXPECT_EQ(symbols(*v), "B A N M ");
  // Arrow and unknown sort types compare equal whatever the direction:
  // ties keep their order.
  for (int type : {int(LIST_SORT_ARROW), 0, 3, 99}) {
    ListCell a{}, b{};
    a.sort_type = b.sort_type = type;
    a.value.i = 1;
    b.value.i = 2;
    EXPECT_EQ(CListViewEx::CompareCells(a, b, 1), 0) << type;
    EXPECT_EQ(CListViewEx::CompareCells(b, a, 2), 0) << type;
  }
  // Row colours follow the new positions.
  for (int r = 0; r < 4; r++) EXPECT_EQ(v->Cells(r)[0].background, CListViewEx::GetRowColour(9, r));
}

TEST_F(ListViewEx, CellsPaintTheirColoursFramesAndArrows) {
  auto v = make(2);
  add(*v, "IBM", 3);
  ListCell* c = v->Cells(0);
  c[1].frame = RGB(0, 128, 0);
  v->SetItemText(0, 1, QStringLiteral("3.00"));
  c[2].arrow_sign = 0;
  v->show();
  QImage shot = v->viewport()->grab().toImage();
  int y = v->rowViewportPosition(0);
  int h = v->rowHeight(0);
  int x1 = v->columnViewportPosition(1), w1 = v->columnWidth(1);
  // The frame: one pixel in from the left, on the top row of the cell.
  EXPECT_EQ(kv_colorref_from_rgb(shot.pixel(x1 + 1, y + h / 2)), RGB(0, 128, 0));
  EXPECT_EQ(kv_colorref_from_rgb(shot.pixel(x1 + w1 / 2, y)), RGB(0, 128, 0));
  // The arrow cell with sign 0 holds green (the up arrow), no red.
  int x2 = v->columnViewportPosition(2), w2 = v->columnWidth(2);
  int green = 0, red = 0;
  for (int x = x2; x < x2 + w2; x++)
    for (int yy = y; yy < y + h; yy++) {
      QRgb p = shot.pixel(x, yy);
      green += qGreen(p) > 120 && qRed(p) < 60;
      red += qRed(p) > 180 && qGreen(p) < 60;
    }
  EXPECT_GT(green, 10);
  EXPECT_EQ(red, 0);
}

// A repaint paints again only the cells that changed (a fast market
// repaints the lists many times a second and laying out each cell's text
// was most of the window thread's time); a changed cell looks as in a list
// painted from scratch.
TEST_F(ListViewEx, RepaintPaintsOnlyTheCellsThatChanged) {
  struct Counting : CListViewEx {
    using CListViewEx::CListViewEx;
    int painted = 0;
    void DrawCell(KvDC& dc, int row, int column, const KvRect& cell) override {
      painted++;
      CListViewEx::DrawCell(dc, row, column, cell);
    }
  };
  using Change = std::function<void(CListViewEx&)>;
  auto build = [&](CListViewEx& v, const std::vector<Change>& changes) {
    v.resize(300, 200);
    v.BuildColumns(true, kDefaults);
    add(v, "IBM", 3);
    add(v, "MSFT", 4);
    v.SetItemText(0, 1, QStringLiteral("3.00"));
    v.Cells(1)[2].arrow_sign = 0;
    for (const Change& c : changes) c(v);
    v.show();
  };
  auto colour = [](int row, COLORREF ListCell::*field, COLORREF value) {
    return [=](CListViewEx& v) {
      v.Cells(row)[1].*field = value;
      v.RedrawItems(row, row);
    };
  };
  const struct {
    const char* what;
    Change change;
  } kChanges[] = {
      {"text", [](CListViewEx& v) { v.SetItemText(0, 1, QStringLiteral("3.25")); }},
      {"background", colour(0, &ListCell::background, RGB(255, 0, 0))},
      {"frame", colour(1, &ListCell::frame, RGB(0, 128, 0))},
      {"text colour", colour(0, &ListCell::text_colour, RGB(0, 0, 255))},
      {"arrow",
       [](CListViewEx& v) {
         v.Cells(1)[2].arrow_sign = -1;
         v.RedrawItems(1, 1);
       }},
  };
  Counting v(2, kTable, 4);
  build(v, {});
  QImage first = v.viewport()->grab().toImage();
  ASSERT_GT(v.painted, 0);
  v.painted = 0;
  EXPECT_EQ(v.viewport()->grab().toImage(), first);
  EXPECT_EQ(v.painted, 0);
  std::vector<Change> done;
  for (const auto& c : kChanges) {
    SCOPED_TRACE(c.what);
    c.change(v);
    done.push_back(c.change);
    v.painted = 0;
    QImage shot = v.viewport()->grab().toImage();
    EXPECT_EQ(v.painted, 1);
    CListViewEx fresh(2, kTable, 4);
    build(fresh, done);
    EXPECT_EQ(shot, fresh.viewport()->grab().toImage());
  }
}

TEST_F(ListViewEx, ColumnsAreBoundedAndSavedColumnsAreCleaned) {
  auto v = make(2, 4);
  EXPECT_EQ(v->ColumnCount(), 3);
  EXPECT_EQ(v->AddColumn(5), 0);   // shown
  EXPECT_EQ(v->AddColumn(77), 0);  // not in the table
  EXPECT_EQ(v->AddColumn(9), 1);
  EXPECT_EQ(v->GetColumnCount(), 4);
  auto full = std::make_unique<CListViewEx>(2, kTable, 3);
  full->BuildColumns(true, kDefaults);
  EXPECT_EQ(full->AddColumn(9), 0);  // the list is full
  // A quotes list takes 33 columns; the 34th is refused and leaves the
  // list as it was.
  std::vector<ListColumnDef> wide;
  for (int id = 0; id < 40; id++) {
    ListColumnDef d{id, "", 1, 20};
    snprintf(d.header, sizeof d.header, "C%d", id);
    wide.push_back(d);
  }
  wide.push_back({-1, "", 0, 0});
  const int none[] = {-1};
  auto quotes = std::make_unique<CListViewEx>(2, wide.data(), QUOTES_COLUMNS_MAX);
  quotes->BuildColumns(true, none);
  for (int id = 0; id < QUOTES_COLUMNS_MAX; id++) EXPECT_EQ(quotes->AddColumn(id), 1) << id;
  EXPECT_EQ(quotes->AddColumn(33), 0);
  EXPECT_EQ(quotes->ColumnCount(), 33);
  EXPECT_EQ(quotes->GetColumnCount(), 33);
  EXPECT_FALSE(quotes->ColumnShown(33));

  struct Case {
    const char* name;
    std::vector<ListColumn> saved;
    std::vector<int> ids;  // kept, in display order
  };
  std::vector<Case> cases = {
      {"order kept", {{9, 0, 40}, {0, 1, 30}}, {9, 0}},
      {"unknown and repeated dropped", {{0, 0, 30}, {99, 1, 30}, {0, 2, 30}, {5, 3, 30}}, {0, 5}},
      {"negative width dropped", {{0, 0, -5}, {5, 1, 30}}, {5}},
      {"none left: defaults", {{99, 0, 10}}, {0, 5, 12}},
  };
  // A page file claiming 500 columns: the view keeps at most its maximum.
  Case many{"500 claimed", {}, {0, 5, 12, 9}};
  for (int i = 0; i < 500; i++) many.saved.push_back({kTable[i % 4].id, i, 20});
  cases.push_back(many);
  for (const Case& k : cases) {
    ChartSettings s{};
    s.item_count = int(k.saved.size());
    s.items = malloc(sizeof(ListColumn) * k.saved.size());
    memcpy(s.items, k.saved.data(), sizeof(ListColumn) * k.saved.size());
    v->RestoreColumns(&s, kDefaults);
    EXPECT_EQ(s.items, nullptr) << k.name;  // taken over once
    EXPECT_EQ(s.item_count, 0) << k.name;
    std::vector<int> ids;
    for (int i : v->GetColumnOrder()) ids.push_back(v->ColumnId(i));
    EXPECT_EQ(ids, k.ids) << k.name;
  }
  // Saved and restored: ids, order and widths come back.
  v->horizontalHeader()->moveSection(3, 0);
  v->setColumnWidth(1, 77);
  ChartSettings s{};
  v->SaveColumns(&s);
  ASSERT_EQ(s.item_count, 4);
  auto back = make(2);
  back->RestoreColumns(&s, kDefaults);
  EXPECT_EQ(back->GetColumnOrder(), v->GetColumnOrder());
  EXPECT_EQ(back->GetColumnWidth(1), 77);
}

TEST_F(ListViewEx, DeletedTapeRowsFreeTheirEntryCopy) {
  // The leak checker of the sanitizer build fails the test when the block
  // stays allocated.
  auto v = make(5);
  add(*v, "A", 1);
  v->Cells(0)[0].source = malloc(36);
  add(*v, "B", 2);
  v->Cells(1)[0].source = malloc(36);
  v->DeleteItem(0);
  EXPECT_EQ(v->GetItemCount(), 1);
  v->DeleteAllItems();
  EXPECT_EQ(v->GetItemCount(), 0);
}

}  // namespace
