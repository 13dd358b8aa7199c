/*
 * Shows a report list as a QTableView over a private model that keeps columns and rows in plain
 * vectors. A row either holds its own texts, or only a data word whose texts text_fn works out
 * when they are read. A delegate paints each cell into an image through DrawCell. When CellKey
 * gives a key, the image is kept in a QCache sized from the viewport. Every change to the vectors
 * is bracketed by the model's begin/end notices. The delete callback gets a row's data only after
 * the row has left the model.
 */
#include "qtplatform/reportview.h"

#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>

#include <algorithm>
#include <numeric>

// Flat table model: only display text and horizontal header text and alignment are served.
class KvReportModel : public QAbstractTableModel {
 public:
  struct Col {
    int id;
    QString header;
    int align;
  };
  // An empty texts vector marks a row whose cells come from text_fn; a non-empty one marks a row
  // with texts of its own.
  struct Row {
    std::vector<QString> texts;
    std::uintptr_t data = 0;
  };
  std::vector<Col> cols;
  std::vector<Row> rows;
  std::function<void(std::uintptr_t)> on_delete;
  // Texts of the rows that keep none of their own.
  std::function<QString(std::uintptr_t, int)> text_fn;

  QString text(const Row& r, size_t c) const {
    if (r.texts.empty()) return text_fn ? text_fn(r.data, int(c)) : QString();
    // A column past the row's stored texts reads as empty; for example, column 3 of a two-text row
    // gives an empty string.
    return c < r.texts.size() ? r.texts[c] : QString();
  }
  // A row about to take a text of its own first takes all its shown ones.
  void own_texts(Row& r) {
    if (!r.texts.empty()) return;
    // At least one slot is kept, so the row stays marked as owning texts even when there are no
    // columns.
    r.texts.resize(cols.size() ? cols.size() : 1);
    if (text_fn)
      for (size_t c = 0; c < cols.size(); c++) r.texts[c] = text_fn(r.data, int(c));
  }

  using QAbstractTableModel::beginInsertColumns;
  using QAbstractTableModel::beginInsertRows;
  using QAbstractTableModel::beginRemoveColumns;
  using QAbstractTableModel::beginRemoveRows;
  using QAbstractTableModel::beginResetModel;
  using QAbstractTableModel::endInsertColumns;
  using QAbstractTableModel::endInsertRows;
  using QAbstractTableModel::endRemoveColumns;
  using QAbstractTableModel::endRemoveRows;
  using QAbstractTableModel::endResetModel;

  // Child indexes have no rows or columns, since the table is flat.
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(rows.size());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(cols.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return QVariant();
    return QVariant(text(rows[size_t(index.row())], size_t(index.column())));
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || section < 0 || size_t(section) >= cols.size()) return QVariant();
    if (role == Qt::DisplayRole) return cols[size_t(section)].header;
    if (role == Qt::TextAlignmentRole) {
      int a = cols[size_t(section)].align;
      // Any value other than right or center aligns left.
      return int((a == LVCFMT_RIGHT    ? Qt::AlignRight
                  : a == LVCFMT_CENTER ? Qt::AlignHCenter
                                       : Qt::AlignLeft) |
                 Qt::AlignVCenter);
    }
    return QVariant();
  }
  void release(Row& r) {
    // Only the data word is handed out; the texts go with the Row.
    if (on_delete) on_delete(r.data);
  }
};

namespace {

// Paints every cell of the view through the view's DrawCell, using kept images where it can.
class CellDelegate : public QStyledItemDelegate {
 public:
  explicit CellDelegate(KvReportView* view) : QStyledItemDelegate(view), m_view(view) {}
  void paint(QPainter* p, const QStyleOptionViewItem& opt,
             const QModelIndex& index) const override {
    paint_cell(p, opt, index);
    // The owner paints the cell's own colours; a selected row is tinted
    // over them, so the user sees which row a command will act on.
    if (opt.state & QStyle::State_Selected) {
      QColor tint = opt.palette.color(QPalette::Active, QPalette::Highlight);
      // Alpha 110 of 255 leaves the cell's own colours visible under the highlight.
      tint.setAlpha(110);
      p->fillRect(opt.rect, tint);
    }
  }

 private:
  // The cell's own picture: the one kept for the same text, colours and
  // size, or drawn afresh by the owner and kept.
  void paint_cell(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const {
    QString key = m_view->CellKey(index.row(), index.column());
    if (!key.isEmpty()) {
      // The key is extended with the cell size, for example "abc|80x18", so a resized column is
      // drawn afresh.
      key += QStringLiteral("|%1x%2").arg(opt.rect.width()).arg(opt.rect.height());
      // On a hit, the kept image is drawn and DrawCell is not called.
      if (const QImage* kept = m_view->KeptCell(key)) {
        p->drawImage(opt.rect.topLeft(), *kept);
        return;
      }
    }
    // DrawCell draws on a white image of the cell's size, in coordinates starting at 0,0.
    QImage img(opt.rect.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      // The braces end dc's lifetime before the image is drawn and kept.
      KvDC dc(&img);
      m_view->DrawCell(dc, index.row(), index.column(),
                       KvRect(0, 0, opt.rect.width(), opt.rect.height()));
    }
    p->drawImage(opt.rect.topLeft(), img);
    // Only keyed cells are kept.
    if (!key.isEmpty()) m_view->KeepCell(key, img);
  }

  KvReportView* m_view;
};

}  // namespace

KvReportView::KvReportView(QWidget* parent) : QTableView(parent), m_model(new KvReportModel) {
  // With the view as parent, the model is deleted together with the view.
  m_model->setParent(this);
  setModel(m_model);
  setItemDelegate(new CellDelegate(this));
  // Costs are counted in kB, so 1024 is about 1 MB.
  m_kept.setMaxCost(1024);  // kB, until the first resize sizes it
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setWordWrap(false);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Row height is the font height plus 2; for example, 16 gives 18 pixels.
  SetRowHeight(QFontMetrics(font()).height() + 2);
  // The user may reorder columns on screen, while column indexes in this class stay logical.
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setSectionsClickable(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int logical) { emit columnClicked(logical); });
}

KvReportView::~KvReportView() {
  // Hands each remaining row's data to the delete callback.
  DeleteAllItems();
}

int KvReportView::InsertColumn(int index, int id, const QString& header, int align, int width) {
  // An index out of range appends; for example, 9 with three columns gives 3.
  if (index < 0 || size_t(index) > m_model->cols.size()) index = int(m_model->cols.size());
  m_model->beginInsertColumns(QModelIndex(), index, index);
  m_model->cols.insert(m_model->cols.begin() + index, KvReportModel::Col{id, header, align});
  // Only rows with their own texts get an empty slot; data rows keep asking text_fn by column
  // index.
  for (auto& r : m_model->rows)
    if (!r.texts.empty() && size_t(index) <= r.texts.size())
      r.texts.insert(r.texts.begin() + index, QString());
  m_model->endInsertColumns();
  // A negative width keeps the default width.
  if (width >= 0) setColumnWidth(index, width);
  return index;
}

bool KvReportView::DeleteColumn(int index) {
  if (index < 0 || size_t(index) >= m_model->cols.size()) return false;
  m_model->beginRemoveColumns(QModelIndex(), index, index);
  m_model->cols.erase(m_model->cols.begin() + index);
  for (auto& r : m_model->rows)
    if (size_t(index) < r.texts.size()) {
      r.texts.erase(r.texts.begin() + index);
      // The row keeps one slot so it is not taken for a data row and handed to text_fn.
      if (r.texts.empty()) r.texts.resize(1);  // still a row of its own texts
    }
  m_model->endRemoveColumns();
  return true;
}

int KvReportView::GetColumnCount() const {
  return int(m_model->cols.size());
}

int KvReportView::ColumnId(int index) const {
  return index >= 0 && size_t(index) < m_model->cols.size() ? m_model->cols[size_t(index)].id : -1;
}

int KvReportView::ColumnIndex(int id) const {
  for (size_t i = 0; i < m_model->cols.size(); i++)
    if (m_model->cols[i].id == id) return int(i);
  return -1;
}

int KvReportView::GetColumnWidth(int index) const {
  return columnWidth(index);
}

int KvReportView::GetColumnAlign(int index) const {
  return index >= 0 && size_t(index) < m_model->cols.size() ? m_model->cols[size_t(index)].align
                                                            : LVCFMT_LEFT;
}

std::vector<int> KvReportView::GetColumnOrder() const {
  std::vector<int> order;
  // Takes the logical index at each visual position; with column 2 dragged to the front, the
  // result begins {2, 0, 1}.
  for (int v = 0; v < GetColumnCount(); v++) order.push_back(horizontalHeader()->logicalIndex(v));
  return order;
}

std::vector<KvReportColumn> KvReportView::SaveColumns() const {
  std::vector<KvReportColumn> out;
  for (int i = 0; i < GetColumnCount(); i++)
    out.push_back({ColumnId(i), horizontalHeader()->visualIndex(i), columnWidth(i)});
  return out;
}

void KvReportView::RestoreColumns(const std::vector<KvReportColumn>& cols) {
  // The columns are placed from the leftmost position rightwards. Each moveSection then only
  // shifts columns that have not been placed yet.
  std::vector<KvReportColumn> sorted = cols;
  std::sort(sorted.begin(), sorted.end(),
            [](const KvReportColumn& a, const KvReportColumn& b) { return a.order < b.order; });
  for (const KvReportColumn& c : sorted) {
    int i = ColumnIndex(c.id);
    // Ids that no longer have a column are skipped.
    if (i < 0) continue;
    if (c.width >= 0) setColumnWidth(i, c.width);
    // An order beyond the current column count is ignored.
    if (c.order >= 0 && c.order < GetColumnCount())
      horizontalHeader()->moveSection(horizontalHeader()->visualIndex(i), c.order);
  }
}

int KvReportView::InsertItem(int row, const QString& text) {
  if (row < 0 || size_t(row) > m_model->rows.size()) row = int(m_model->rows.size());
  m_model->beginInsertRows(QModelIndex(), row, row);
  KvReportModel::Row r;
  // At least one slot is kept, so texts[0] exists and the row counts as owning texts even with no
  // columns.
  r.texts.resize(m_model->cols.size() ? m_model->cols.size() : 1);
  r.texts[0] = text;
  m_model->rows.insert(m_model->rows.begin() + row, std::move(r));
  m_model->endInsertRows();
  return row;
}

int KvReportView::AppendDataRows(const std::vector<std::uintptr_t>& data) {
  int first = int(m_model->rows.size());
  // An empty list sends no notice and returns the current count.
  if (data.empty()) return first;
  m_model->beginInsertRows(QModelIndex(), first, first + int(data.size()) - 1);
  m_model->rows.reserve(m_model->rows.size() + data.size());
  for (std::uintptr_t d : data) {
    KvReportModel::Row r;
    // The texts are left empty, so the row reads through text_fn.
    r.data = d;
    m_model->rows.push_back(std::move(r));
  }
  m_model->endInsertRows();
  return first;
}

void KvReportView::SetItemTextFn(ItemTextFn fn) {
  m_model->text_fn = std::move(fn);
  // Every data row may read differently now, so everything is repainted.
  viewport()->update();
}

bool KvReportView::SetItemText(int row, int column, const QString& text) {
  if (row < 0 || size_t(row) >= m_model->rows.size() || column < 0) return false;
  // A data row first copies all its shown texts, so its other cells do not go blank.
  m_model->own_texts(m_model->rows[size_t(row)]);
  auto& t = m_model->rows[size_t(row)].texts;
  // A column past the end grows the vector; for example, column 5 with three texts gives six.
  if (size_t(column) >= t.size()) t.resize(size_t(column) + 1);
  t[size_t(column)] = text;
  QModelIndex idx = m_model->index(row, column);
  emit m_model->dataChanged(idx, idx);
  return true;
}

QString KvReportView::GetItemText(int row, int column) const {
  if (row < 0 || size_t(row) >= m_model->rows.size() || column < 0) return QString();
  // For data rows, text_fn is called again on every read.
  return m_model->text(m_model->rows[size_t(row)], size_t(column));
}

bool KvReportView::SetItemData(int row, std::uintptr_t data) {
  if (row < 0 || size_t(row) >= m_model->rows.size()) return false;
  m_model->rows[size_t(row)].data = data;
  return true;
}

std::uintptr_t KvReportView::GetItemData(int row) const {
  if (row < 0 || size_t(row) >= m_model->rows.size()) return 0;
  return m_model->rows[size_t(row)].data;
}

bool KvReportView::DeleteItem(int row) {
  if (row < 0 || size_t(row) >= m_model->rows.size()) return false;
  m_model->beginRemoveRows(QModelIndex(), row, row);
  // The row is moved out and the model notified before the callback, so the callback sees a model
  // without the row.
  KvReportModel::Row r = std::move(m_model->rows[size_t(row)]);
  m_model->rows.erase(m_model->rows.begin() + row);
  m_model->endRemoveRows();
  m_model->release(r);
  return true;
}

void KvReportView::DeleteAllItems() {
  if (m_model->rows.empty()) return;
  m_model->beginResetModel();
  std::vector<KvReportModel::Row> rows;
  // The swap empties the model inside the reset; the callbacks run after the view has stopped
  // showing the rows.
  rows.swap(m_model->rows);
  m_model->endResetModel();
  for (auto& r : rows) m_model->release(r);
}

int KvReportView::GetItemCount() const {
  return int(m_model->rows.size());
}

void KvReportView::SetDeleteItemFn(std::function<void(std::uintptr_t)> fn) {
  m_model->on_delete = std::move(fn);
}

void KvReportView::SortItems(const std::function<int(std::uintptr_t, std::uintptr_t)>& compare) {
  emit m_model->layoutAboutToBeChanged();
  // The stable sort keeps rows that compare equal in their earlier order.
  std::stable_sort(m_model->rows.begin(), m_model->rows.end(),
                   [&](const KvReportModel::Row& a, const KvReportModel::Row& b) {
                     return compare(a.data, b.data) < 0;
                   });
  emit m_model->layoutChanged();
  viewport()->update();
}

int KvReportView::GetCountPerPage() const {
  int h = verticalHeader()->defaultSectionSize();
  // Only whole rows count; for example, a 100-pixel viewport with 18-pixel rows gives 5. A height
  // of 0 gives 0.
  return h > 0 ? viewport()->height() / h : 0;
}

void KvReportView::SetRowHeight(int h) {
  verticalHeader()->setDefaultSectionSize(h);
}

void KvReportView::DrawCell(KvDC& dc, int row, int column, const KvRect& cell) {
  // A painter function, when set, replaces all of the default drawing.
  if (m_draw) {
    m_draw(dc, row, column, cell);
    return;
  }
  dc.FillSolidRect(cell, 0xFFFFFF);
  KvRect tr = cell;
  // Keeps a 6-pixel margin on the left and right of the text.
  tr.DeflateRect(6, 0);
  int a = GetColumnAlign(column);
  // A transparent background keeps the text from painting a box over the fill.
  dc.SetBkMode(TRANSPARENT);
  dc.DrawText(GetItemText(row, column), tr,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX |
                  (a == LVCFMT_RIGHT    ? DT_RIGHT
                   : a == LVCFMT_CENTER ? DT_CENTER
                                        : DT_LEFT));
}

QString KvReportView::CellKey(int, int) const {
  // The empty key means no images are kept unless a subclass gives keys.
  return QString();
}

const QImage* KvReportView::KeptCell(const QString& key) const {
  return m_kept.object(key);
}

void KvReportView::KeepCell(const QString& key, const QImage& img) {
  // The cost is the image size in kB, at least 1; for example, an 80x18 RGB32 image of 5760 bytes
  // costs 5.
  m_kept.insert(key, new QImage(img), std::max<qsizetype>(1, img.sizeInBytes() / 1024));
}

void KvReportView::changeEvent(QEvent* e) {
  // The pictures were painted in the old font.
  if (e->type() == QEvent::FontChange) m_kept.clear();
  QTableView::changeEvent(e);
}

void KvReportView::resizeEvent(QResizeEvent* e) {
  QTableView::resizeEvent(e);
  const QSize v = viewport()->size();
  // The limit is twice the viewport at 4 bytes a pixel, never below 1024 kB; for example, 800x600
  // gives 3750 kB.
  m_kept.setMaxCost(std::max<qsizetype>(1024, 2 * qsizetype(v.width()) * v.height() * 4 / 1024));
}

void KvReportView::RedrawItems(int first, int last) {
  // No columns, or first greater than last, does nothing; otherwise every cell of the rows is
  // repainted.
  if (GetColumnCount() == 0 || first > last) return;
  emit m_model->dataChanged(m_model->index(first, 0), m_model->index(last, GetColumnCount() - 1));
}
