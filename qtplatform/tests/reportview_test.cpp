// The report list of the market windows: columns, cell painting, sorting
// and many rows.
#include "qtplatform/reportview.h"

#include "platform/testing/fixture.h"
#include "qtplatform/test_harness.h"

#include <QHeaderView>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Each test gets a 400x300 view with three columns whose ids (1, 12, 4) differ from their indexes
// (0, 1, 2). This lets tests tell id lookups apart from index lookups.
class ReportView : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    kv_test_app();
    owned = std::make_unique<KvReportView>();
    KvReportView& view = *owned;
    view.resize(400, 300);
    view.InsertColumn(0, 1, QStringLiteral("Symbol"), LVCFMT_LEFT, 80);
    view.InsertColumn(1, 12, QStringLiteral("Chg"), LVCFMT_CENTER, 30);
    view.InsertColumn(2, 4, QStringLiteral("Last"), LVCFMT_RIGHT, 60);
  }
  void TearDown() override {
    // The view is released before the base class tears down its own part.
    owned.reset();
    TempRootTest::TearDown();
  }
  std::unique_ptr<KvReportView> owned;
};

TEST_F(ReportView, ColumnsKeepIdsAndTheUsersOrderAndWidths) {
  KvReportView& view = *owned;
  // ColumnIndex maps a column id to its current index and returns -1 for an unknown id.
  EXPECT_EQ(view.ColumnIndex(12), 1);
  EXPECT_EQ(view.ColumnIndex(99), -1);
  // After this move the visual order is Last, Symbol, Chg.
  view.horizontalHeader()->moveSection(2, 0);  // the user drags "Last" to the front
  view.setColumnWidth(0, 95);
  // Saved columns are listed by index with id, visual order and width. Symbol (index 0) is now
  // second on screen, so it has order 1 and width 95. Last (index 2) has order 0.
  std::vector<KvReportColumn> saved = view.SaveColumns();
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0].id, 1);
  EXPECT_EQ(saved[0].order, 1);
  EXPECT_EQ(saved[0].width, 95);
  EXPECT_EQ(saved[2].order, 0);

  KvReportView other;
  other.InsertColumn(0, 1, QStringLiteral("Symbol"), LVCFMT_LEFT, 80);
  other.InsertColumn(1, 12, QStringLiteral("Chg"), LVCFMT_CENTER, 30);
  other.InsertColumn(2, 4, QStringLiteral("Last"), LVCFMT_RIGHT, 60);
  // Restoring onto a view built the same way reapplies orders and widths. GetColumnOrder lists
  // indexes from left to right, which gives {2, 0, 1}.
  other.RestoreColumns(saved);
  EXPECT_EQ(other.GetColumnOrder(), (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(other.GetColumnWidth(0), 95);

  // Deleting index 1 (Chg) moves Last from index 2 to 1, so id lookups follow the new indexes.
  EXPECT_TRUE(view.DeleteColumn(1));
  EXPECT_EQ(view.ColumnIndex(4), 1);
}

// With a draw-cell function set, the grab paints the 3 rows x 3 columns through it, 9 calls in
// all. Rows alternate fill by parity, so row 1 shows the odd colour.
TEST_F(ReportView, EveryCellIsPaintedByTheOwnerWithItsRectangle) {
  KvReportView& view = *owned;
  for (int i = 0; i < 3; i++) {
    view.InsertItem(i, QStringLiteral("S%1").arg(i));
    // Column 1 is never given text, yet its cells are still painted by the owner.
    view.SetItemText(i, 2, QStringLiteral("%1.25").arg(i));
  }
  std::vector<std::pair<int, int>> painted;
  view.SetDrawCell([&](KvDC& dc, int row, int col, const KvRect& cell) {
    painted.push_back({row, col});
    dc.FillSolidRect(cell, row % 2 ? 0xB9F4FD : 0xFFFFFF);
  });
  view.show();
  QImage shot = view.viewport()->grab().toImage();
  EXPECT_EQ(painted.size(), 9u);
  // The point is 2 pixels below the top of row 1 and at x 10, inside the first column, so it lies
  // in row 1's cell.
  int y1 = view.rowViewportPosition(1) + 2;
  EXPECT_EQ(kv_colorref_from_rgb(shot.pixel(10, y1)), 0xB9F4FDu);
  EXPECT_EQ(view.GetItemText(2, 2), QStringLiteral("2.25"));
}

// Owner-painted cells still show the selection: a row clicked for a
// command is told apart from the others, whatever colours its cells have.
TEST_F(ReportView, SelectedRowIsDrawnHighlightedOverTheOwnersColours) {
  // Every cell is filled white. Selected row 1 must differ from rows 0 and 2 at the same x, while
  // those two match each other.
  KvReportView& view = *owned;
  for (int i = 0; i < 3; i++) view.InsertItem(i, QStringLiteral("S%1").arg(i));
  view.SetDrawCell(
      [](KvDC& dc, int row, int, const KvRect& cell) { dc.FillSolidRect(cell, 0xFFFFFF); });
  view.show();
  view.selectRow(1);
  QImage shot = view.viewport()->grab().toImage();
  auto at = [&](int row) { return shot.pixel(40, view.rowViewportPosition(row) + 2); };
  EXPECT_EQ(at(0), at(2));
  EXPECT_NE(at(1), at(0)) << "the selected row looks like the others";
}

TEST_F(ReportView, SortingIsStableAndDeletedRowsGiveBackTheirData) {
  KvReportView& view = *owned;
  struct Row {
    int key;
    int seq;
  };
  // Five rows with duplicate keys 3 and 1. Each row's item data points to its Row, and the delete
  // function records data as it is freed.
  std::vector<Row> rows{{3, 0}, {1, 1}, {3, 2}, {2, 3}, {1, 4}};
  std::vector<std::uintptr_t> freed;
  view.SetDeleteItemFn([&](std::uintptr_t d) { freed.push_back(d); });
  for (size_t i = 0; i < rows.size(); i++) {
    view.InsertItem(-1, QString::number(rows[i].key));
    view.SetItemData(int(i), std::uintptr_t(&rows[i]));
  }
  int clicked = -1;
  QObject::connect(&view, &KvReportView::columnClicked, [&](int c) { clicked = c; });
  // Emitting the header's click directly must reach columnClicked with the section index 2.
  emit view.horizontalHeader()->sectionClicked(2);
  EXPECT_EQ(clicked, 2);
  // The comparator returns negative, zero or positive. Sorted keys are 1, 1, 2, 3, 3, carrying seq
  // 1, 4, 3, 0, 2, so tied rows keep their insertion order.
  view.SortItems([](std::uintptr_t a, std::uintptr_t b) {
    return reinterpret_cast<Row*>(a)->key - reinterpret_cast<Row*>(b)->key;
  });
  std::vector<int> seq;
  for (int i = 0; i < view.GetItemCount(); i++)
    seq.push_back(reinterpret_cast<Row*>(view.GetItemData(i))->seq);
  EXPECT_EQ(seq, (std::vector<int>{1, 4, 3, 0, 2}));       // equal keys keep their order
  EXPECT_EQ(view.GetItemText(0, 0), QStringLiteral("1"));  // texts move with their rows

  // Deleting row 0 hands its data (seq 1) to the delete function. DeleteAllItems hands over the
  // remaining four, five in all.
  view.DeleteItem(0);
  ASSERT_EQ(freed.size(), 1u);
  EXPECT_EQ(reinterpret_cast<Row*>(freed[0])->seq, 1);
  view.DeleteAllItems();
  EXPECT_EQ(freed.size(), 5u);
}

// 100000 rows are shown with fewer than 40 child widgets, so rows are not widgets. A positive page
// count shows that rows do fit on screen.
TEST_F(ReportView, HundredThousandRowsNeedNoWidgets) {
  KvReportView& view = *owned;
  for (int i = 0; i < 100000; i++) view.InsertItem(-1, QString::number(i));
  view.show();
  kv_pump_events(10);
  EXPECT_EQ(view.GetItemCount(), 100000);
  EXPECT_GT(view.GetCountPerPage(), 0);
  EXPECT_LT(view.findChildren<QWidget*>().size(), 40);
}

// Rows of item data only: their texts come from the text function, only
// for the cells asked for; a row given its own text keeps the others.
TEST_F(ReportView, DataRowsTakeTheirTextsWhenShown) {
  KvReportView& view = *owned;
  std::vector<std::pair<std::uintptr_t, int>> asked;
  // The text function records each (data, column) it is asked for and returns "data:column".
  view.SetItemTextFn([&](std::uintptr_t data, int column) {
    asked.emplace_back(data, column);
    return QStringLiteral("%1:%2").arg(data).arg(column);
  });
  view.InsertItem(-1, QStringLiteral("own"));
  std::vector<std::uintptr_t> data(100000);
  for (size_t i = 0; i < data.size(); i++) data[i] = 7 + i;
  // The data rows fill indexes 1 to 100000 after the own row, so row r holds 6 + r: row 3 holds 9.
  EXPECT_EQ(view.AppendDataRows(data), 1);
  // Appending formats nothing.
  EXPECT_TRUE(asked.empty());
  ASSERT_EQ(view.GetItemCount(), 100001);
  EXPECT_EQ(view.GetItemText(0, 0), QStringLiteral("own"));
  // An own row with no text in a column reads empty; the text function is not used for it.
  EXPECT_EQ(view.GetItemText(0, 2), QString());
  // Reading a data row's cell calls the text function: row 3, column 2 gives "9:2".
  EXPECT_EQ(view.GetItemText(3, 2), QStringLiteral("9:2"));
  EXPECT_EQ(view.GetItemData(3), 9u);

  view.show();
  kv_pump_events(10);
  // Painting formats the rows on the screen, not the list.
  EXPECT_GT(asked.size(), 1u);
  // Only the rows on screen, a small share of 100000, are formatted.
  EXPECT_LT(asked.size(), 2000u);

  // Setting one cell of data row 2 leaves columns 0 and 2 formatted from its data, 8.
  view.SetItemText(2, 1, QStringLiteral("x"));
  EXPECT_EQ(view.GetItemText(2, 0), QStringLiteral("8:0"));
  EXPECT_EQ(view.GetItemText(2, 1), QStringLiteral("x"));
  EXPECT_EQ(view.GetItemText(2, 2), QStringLiteral("8:2"));
  // A column added later is empty in own rows, formatted in data rows.
  view.InsertColumn(3, 20, QStringLiteral("More"), LVCFMT_LEFT, 40);
  // Row 2, which now has own text, reads empty in the new column 3. Row 4, still data only,
  // formats as "10:3".
  EXPECT_EQ(view.GetItemText(2, 3), QString());
  EXPECT_EQ(view.GetItemText(4, 3), QStringLiteral("10:3"));
  view.DeleteAllItems();
  EXPECT_EQ(view.GetItemCount(), 0);
}

}  // namespace
