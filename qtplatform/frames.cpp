/*
 * Implements the MDI windows: child frames that hold one view, splitter frames whose panes are
 * further views of the same document, and the main frame that owns the MDI area, menus, toolbars,
 * status panes and command routing. The main frame keeps its own most-recently-active list of
 * child windows, which drives Ctrl+F6 cycling, the window menu and which window takes over when
 * one closes. Commands from menus, shortcuts and toolbar buttons all pass through chain(), so the
 * active view, its document and its frame are asked before the main frame and the application.
 * Window placement is kept as a normal rectangle plus a show state, recorded only while a window
 * is neither minimised nor maximised.
 */
#include "qtplatform/frames.h"

#include "platform/profile.h"
#include "qtplatform/app.h"
#include "qtplatform/docview.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QWindowStateChangeEvent>
#include <qdrawutil.h>

#include <algorithm>

// ---- KvChildFrame ------------------------------------------------------------

KvChildFrame::KvChildFrame() {
  // An accepted close makes Qt delete the frame, and with it the view widgets inside.
  setAttribute(Qt::WA_DeleteOnClose);
  // Qt reports minimise, maximise and restore as state changes; state_changed turns them into
  // system command ids.
  connect(this, &QMdiSubWindow::windowStateChanged, this,
          [this](Qt::WindowStates o, Qt::WindowStates n) { state_changed(o, n); });
}

KvChildFrame::~KvChildFrame() {
  // QMdiSubWindow reports state changes while it is torn down; this part
  // of the object is gone by then.
  disconnect(this, &QMdiSubWindow::windowStateChanged, this, nullptr);
}

// The document is the active view's, so a frame without a view has none.
KvDocument* KvChildFrame::GetActiveDocument() const {
  return m_view ? m_view->GetDocument() : nullptr;
}

// The view becomes the frame's widget and so is reparented into the frame.
void KvChildFrame::attach_view(KvView* v) {
  m_view = v;
  setWidget(v);
}

// A plain child frame holds at most one view, so this list has zero or one entry.
std::vector<KvView*> KvChildFrame::GetViews() const {
  if (!m_view) return {};
  return {m_view};
}

// Switching the active view tells the old and new views only while this frame is the MDI area's
// active window; otherwise the switch is silent and the views hear of it when the frame is
// activated.
void KvChildFrame::SetActiveView(KvView* v) {
  if (v == m_view) return;
  KvView* old = m_view;
  m_view = v;
  // Only the active window's views hear of activation.
  if (!mdiArea() || mdiArea()->activeSubWindow() != this) return;
  if (old) old->OnActivateView(false);
  if (v) v->OnActivateView(true);
}

// Only entering a state counts: a change into minimised gives SC_MINIMIZE, into maximised
// SC_MAXIMIZE, and leaving both gives SC_RESTORE. Minimised to maximised gives SC_MAXIMIZE, not a
// restore; a change that enters neither state and leaves neither gives no command.
void KvChildFrame::state_changed(Qt::WindowStates o, Qt::WindowStates n) {
  const Qt::WindowStates minmax = Qt::WindowMinimized | Qt::WindowMaximized;
  unsigned id = 0;
  if ((n & Qt::WindowMinimized) && !(o & Qt::WindowMinimized))
    id = SC_MINIMIZE;
  else if ((n & Qt::WindowMaximized) && !(o & Qt::WindowMaximized))
    id = SC_MAXIMIZE;
  else if ((o & minmax) && !(n & minmax))
    id = SC_RESTORE;
  if (id) OnSysCommand(id, 0);
}

// Carries out a system command on the frame; ids other than the four shown are ignored.
void KvChildFrame::SysCommand(unsigned id) {
  switch (id) {
    case SC_MINIMIZE:
      showMinimized();
      break;
    case SC_MAXIMIZE:
      showMaximized();
      break;
    case SC_RESTORE:
      showNormal();
      break;
    case SC_CLOSE:
      close();
      break;
    default:
      break;
  }
}

// The normal rectangle is recorded only in the normal state, only once shown, and not while
// SetWindowPlacement is restoring, so the geometry Qt passes through on showNormal cannot
// overwrite it.
void KvChildFrame::remember_normal() {
  if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) && !m_restoring && isVisible())
    m_normal = KvRect(geometry());
}

void KvChildFrame::moveEvent(QMoveEvent* e) {
  QMdiSubWindow::moveEvent(e);
  remember_normal();
}

void KvChildFrame::resizeEvent(QResizeEvent* e) {
  QMdiSubWindow::resizeEvent(e);
  remember_normal();
}

// Any view refusing stops the close before the document is asked; the document is then asked only
// if it is modified and this frame holds all its views.
void KvChildFrame::closeEvent(QCloseEvent* e) {
  const std::vector<KvView*> views = GetViews();
  for (KvView* v : views)
    if (!v->CanClose()) {
      e->ignore();
      return;
    }
  // The document is asked when its last views are the ones closing.
  KvDocument* doc = GetActiveDocument();
  // True when every view of the document is among this frame's views; a document also shown in
  // another frame is not asked to save.
  const bool last = doc && std::all_of(doc->views().begin(), doc->views().end(), [&](KvView* v) {
                      return std::find(views.begin(), views.end(), v) != views.end();
                    });
  if (last && doc->IsModified() && !doc->SaveModified()) {
    e->ignore();
    return;
  }
  // The window that was active before this one takes over, not the one
  // the MDI area would pick.
  if (auto* main = dynamic_cast<KvMainFrame*>(window())) main->activate_before_close(this);
  QMdiSubWindow::closeEvent(e);
  if (e->isAccepted()) {
    // Qt deletes the frame later; for senders of messages frame and views
    // are gone now: later posts fail and queued payloads are released.
    for (KvView* v : views) v->DestroyWindowId();
    DestroyWindowId();
  }
}

// Full screen is reported as normal; a frame whose normal rectangle was never recorded reports its
// current geometry.
KvWindowPlacement KvChildFrame::GetWindowPlacement() const {
  KvWindowPlacement wp;
  Qt::WindowStates s = windowState();
  wp.showCmd = (s & Qt::WindowMinimized)   ? SW_SHOWMINIMIZED
               : (s & Qt::WindowMaximized) ? SW_SHOWMAXIMIZED
                                           : SW_SHOWNORMAL;
  wp.normal = m_normal.IsRectNull() ? KvRect(geometry()) : m_normal;
  return wp;
}

// The frame is first brought back to normal so that setGeometry sets the normal rectangle rather
// than a maximised one; minimise or maximise is applied last.
void KvChildFrame::SetWindowPlacement(const KvWindowPlacement& wp) {
  m_restoring = true;
  if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) showNormal();
  m_restoring = false;
  // An empty saved rectangle keeps the current geometry and the normal rectangle remembered
  // before.
  if (!wp.normal.IsRectEmpty()) {
    setGeometry(wp.normal.toQRect());
    m_normal = wp.normal;
  }
  if (wp.showCmd == SW_SHOWMINIMIZED)
    showMinimized();
  else if (wp.showCmd == SW_SHOWMAXIMIZED)
    showMaximized();
}

// Walks from the inner widget's parent up to and including this frame, adding each widget's
// contents margins and its layout's margins. Example: a frame with margins of 4 on each side
// around a bare widget turns 300x200 into 308x208. An inner widget outside this frame adds margins
// up to its top level.
QSize KvChildFrame::SizeAround(const QWidget* inner, QSize size) const {
  for (const QWidget* p = inner ? inner->parentWidget() : nullptr; p; p = p->parentWidget()) {
    QMargins m = p->contentsMargins();
    if (p->layout()) m += p->layout()->contentsMargins();
    size += QSize(m.left() + m.right(), m.top() + m.bottom());
    if (p == this) break;
  }
  return size;
}

// The frame width needed to show the title in full: the title bar's decoration (its width less the
// label's) plus the bold text width plus 8.
int KvChildFrame::TitleWidth(const QString& title) const {
  QStyleOptionTitleBar opt;
  opt.initFrom(this);
  // At least 400 wide, so a narrow frame still leaves the label room and the decoration is
  // measured correctly.
  const int wide = std::max(width(), 400);
  opt.rect = QRect(0, 0, wide, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
  opt.titleBarFlags = windowFlags();
  opt.titleBarState = int(windowState());
  opt.subControls = QStyle::SC_All;
  const QRect label =
      style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarLabel, this);
  // The active window's title is drawn bold.
  QFont f = QApplication::font("QMdiSubWindowTitleBar");
  f.setBold(true);
  return wide - label.width() + QFontMetrics(f).horizontalAdvance(title) + 8;
}

// The array holds left, top, right, bottom of the normal rectangle.
void KvChildFrame::SavePlacement(int32_t normal[4], int32_t* show_cmd) const {
  const KvWindowPlacement wp = GetWindowPlacement();
  normal[0] = wp.normal.left;
  normal[1] = wp.normal.top;
  normal[2] = wp.normal.right;
  normal[3] = wp.normal.bottom;
  *show_cmd = wp.showCmd;
}

// An empty rectangle returns false and leaves the frame untouched; a show state of 0 means normal.
bool KvChildFrame::RestorePlacement(const int32_t normal[4], int32_t show_cmd) {
  KvRect rc(normal[0], normal[1], normal[2], normal[3]);
  if (rc.IsRectEmpty()) return false;
  // A window left off the area, or beyond it, comes back onto it.
  const QSize area = mdiArea() ? mdiArea()->size() : QSize();
  // Only the offending axis moves, and the size is kept. Example: left -30 or left 1200 in a 1000
  // wide area both become left 0; with no MDI area only negative positions are moved.
  if (rc.left < 0 || (area.isValid() && rc.left > area.width())) rc.OffsetRect(-rc.left, 0);
  if (rc.top < 0 || (area.isValid() && rc.top > area.height())) rc.OffsetRect(0, -rc.top);
  KvWindowPlacement wp;
  wp.normal = rc;
  wp.showCmd = show_cmd ? show_cmd : SW_SHOWNORMAL;
  SetWindowPlacement(wp);
  return true;
}

// ---- KvSplitterWnd -------------------------------------------------------------

KvSplitterWnd::KvSplitterWnd(KvSplitterFrame* frame, int max_rows, int max_cols, QSize min_pane)
    : QWidget(frame),
      m_frame(frame),
      m_max_rows(std::clamp(max_rows, 1, 2)),
      m_max_cols(std::clamp(max_cols, 1, 2)),
      m_min(min_pane.expandedTo(QSize(1, 1))) {
  // Mouse tracking lets the cursor change over bars and boxes without a button held.
  setMouseTracking(true);
  // Two bars, shown only during a drag, mark where a horizontal and a vertical bar would go.
  for (QWidget** bar : {&m_track_h, &m_track_v}) {
    *bar = new QWidget(this);
    (*bar)->setAutoFillBackground(true);
    QPalette pal = (*bar)->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Dark));
    (*bar)->setPalette(pal);
    (*bar)->hide();
  }
}

// Only panes within the current row and column counts are visible to callers, whatever the array
// holds beyond them.
KvView* KvSplitterWnd::pane(int row, int col) const {
  if (row < 0 || row >= m_rows || col < 0 || col >= m_cols) return nullptr;
  return m_panes[row][col];
}

// The row split box is a strip across the top, present only while another row may still be added.
KvRect KvSplitterWnd::RowBoxRect() const {
  if (m_rows >= m_max_rows) return {};
  return KvRect(0, 0, width(), KV_SPLIT_BAR);
}

// The column split box runs down the left edge below the row box, present only while another
// column may be added.
KvRect KvSplitterWnd::ColumnBoxRect() const {
  if (m_cols >= m_max_cols) return {};
  return KvRect(0, RowBoxRect().bottom, KV_SPLIT_BAR, height());
}

// The panes' area is what the two boxes leave; with no boxes it is the whole window.
KvRect KvSplitterWnd::area() const {
  return KvRect(ColumnBoxRect().right, RowBoxRect().bottom, width(), height());
}

// m_row0 is the bar's top measured from the area's top; it is clamped so the bar stays inside.
// Example: area 300 high, bar 6, m_row0 400: the bar's top lands at 294.
KvRect KvSplitterWnd::RowBarRect() const {
  if (m_rows < 2) return {};
  const KvRect a = area();
  const int y = a.top + std::clamp(m_row0, 0, std::max(0, a.Height() - KV_SPLIT_BAR));
  return KvRect(a.left, y, a.right, y + KV_SPLIT_BAR);
}

KvRect KvSplitterWnd::ColumnBarRect() const {
  if (m_cols < 2) return {};
  const KvRect a = area();
  const int x = a.left + std::clamp(m_col0, 0, std::max(0, a.Width() - KV_SPLIT_BAR));
  return KvRect(x, a.top, x + KV_SPLIT_BAR, a.bottom);
}

// Row 0 ends at the row bar's top, row 1 starts at its bottom; columns do the same with the column
// bar.
KvRect KvSplitterWnd::PaneRect(int row, int col) const {
  if (!pane(row, col)) return {};
  KvRect r = area();
  const KvRect rb = RowBarRect(), cb = ColumnBarRect();
  if (m_rows == 2) {
    if (row == 0)
      r.bottom = rb.top;
    else
      r.top = rb.bottom;
  }
  if (m_cols == 2) {
    if (col == 0)
      r.right = cb.left;
    else
      r.left = cb.right;
  }
  // A window smaller than its bars leaves a pane no room, never less.
  r.right = std::max(r.right, r.left);
  r.bottom = std::max(r.bottom, r.top);
  return r;
}

// Bars are tested before boxes, and a point where the two bars cross hits both, which drags both
// at once.
KvSplitterWnd::Hit KvSplitterWnd::HitTest(const QPoint& p) const {
  const bool on_row = RowBarRect().PtInRect(p.x(), p.y());
  const bool on_col = ColumnBarRect().PtInRect(p.x(), p.y());
  if (on_row && on_col) return HIT_BOTH_BARS;
  if (on_row) return HIT_ROW_BAR;
  if (on_col) return HIT_COLUMN_BAR;
  if (RowBoxRect().PtInRect(p.x(), p.y())) return HIT_ROW_BOX;
  if (ColumnBoxRect().PtInRect(p.x(), p.y())) return HIT_COLUMN_BOX;
  return HIT_NONE;
}

// The first pane's preferred size, or 200x150 without one, at least 50x50, plus the strips the
// boxes take.
QSize KvSplitterWnd::sizeHint() const {
  QSize s = m_panes[0][0] ? m_panes[0][0]->sizeHint() : QSize(200, 150);
  return s.expandedTo(QSize(50, 50)) + QSize(ColumnBoxRect().Width(), RowBoxRect().Height());
}

// Panes made by a split are hidden until their first layout here gives them a place.
void KvSplitterWnd::relayout() {
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 2; c++)
      if (KvView* v = pane(r, c)) {
        v->setGeometry(PaneRect(r, c).toQRect());
        if (!v->isVisible()) v->show();
      }
  update();
}

void KvSplitterWnd::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  relayout();
}

// Each box and bar present is drawn as a raised panel; the absent ones are empty and skipped.
void KvSplitterWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  for (const KvRect& r : {RowBoxRect(), ColumnBoxRect(), RowBarRect(), ColumnBarRect()})
    if (!r.IsRectEmpty())
      qDrawShadePanel(&p, r.toQRect(), palette(), false, 1, &palette().brush(QPalette::Button));
}

// The track bars centre on the pointer and are clamped inside the area; a drag on both bars moves
// both.
void KvSplitterWnd::show_track(const QPoint& p) {
  const KvRect a = area();
  const bool rows = m_track == HIT_ROW_BOX || m_track == HIT_ROW_BAR || m_track == HIT_BOTH_BARS;
  const bool cols =
      m_track == HIT_COLUMN_BOX || m_track == HIT_COLUMN_BAR || m_track == HIT_BOTH_BARS;
  if (rows) {
    const int y =
        std::clamp(p.y() - KV_SPLIT_BAR / 2, a.top, std::max(a.top, a.bottom - KV_SPLIT_BAR));
    m_track_h->setGeometry(a.left, y, a.Width(), KV_SPLIT_BAR);
    m_track_h->show();
    m_track_h->raise();
  }
  if (cols) {
    const int x =
        std::clamp(p.x() - KV_SPLIT_BAR / 2, a.left, std::max(a.left, a.right - KV_SPLIT_BAR));
    m_track_v->setGeometry(x, a.top, KV_SPLIT_BAR, a.Height());
    m_track_v->show();
    m_track_v->raise();
  }
}

// y is the bar's top in window coordinates. Dropping the bar closer than the minimum pane height
// to either edge removes the pane on that side. Example: min 20, area top 0, area height 300, bar
// 6: y 10 removes row 0, y 280 leaves 14 below and removes row 1, y 150 moves the bar.
void KvSplitterWnd::drag_row_bar(int y) {
  const KvRect a = area();
  const int top = y - a.top;
  if (top < m_min.height())
    m_frame->DeleteRow(0);
  else if (a.Height() - top - KV_SPLIT_BAR < m_min.height())
    m_frame->DeleteRow(1);
  else
    m_row0 = top;
}

void KvSplitterWnd::drag_column_bar(int x) {
  const KvRect a = area();
  const int left = x - a.left;
  if (left < m_min.width())
    m_frame->DeleteColumn(0);
  else if (a.Width() - left - KV_SPLIT_BAR < m_min.width())
    m_frame->DeleteColumn(1);
  else
    m_col0 = left;
}

// Tracking state, track bars and the keyboard grab from the press are always cleared, also on a
// cancel.
void KvSplitterWnd::end_track(bool apply, const QPoint& p) {
  const Hit what = m_track;
  m_track = HIT_NONE;
  m_track_h->hide();
  m_track_v->hide();
  releaseKeyboard();
  if (!apply) return;
  // The bar's top (left) edge where the button was released. A split box
  // goes with its split, so the panes' area then starts at the window's
  // edge.
  const int y = p.y() - KV_SPLIT_BAR / 2, x = p.x() - KV_SPLIT_BAR / 2;
  switch (what) {
    case HIT_ROW_BOX:
      m_frame->SplitRow(y);
      break;
    case HIT_COLUMN_BOX:
      m_frame->SplitColumn(x);
      break;
    case HIT_ROW_BAR:
      drag_row_bar(y);
      break;
    case HIT_COLUMN_BAR:
      drag_column_bar(x);
      break;
    case HIT_BOTH_BARS:
      drag_row_bar(y);
      drag_column_bar(x);
      break;
    case HIT_NONE:
      break;
  }
  // The panes are laid out again after a split, a removal or a move of the bar.
  relayout();
}

// A second press while a drag is under way is ignored; a press off the bars and boxes starts
// nothing.
void KvSplitterWnd::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || m_track != HIT_NONE) return;
  m_track = HitTest(e->position().toPoint());
  if (m_track == HIT_NONE) return;
  grabKeyboard();  // Escape cancels
  show_track(e->position().toPoint());
}

// During a drag the track bars follow the pointer; otherwise the cursor shows what a press here
// would do.
void KvSplitterWnd::mouseMoveEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  if (m_track != HIT_NONE) {
    show_track(p);
    return;
  }
  switch (HitTest(p)) {
    case HIT_ROW_BOX:
    case HIT_ROW_BAR:
      setCursor(Qt::SplitVCursor);
      break;
    case HIT_COLUMN_BOX:
    case HIT_COLUMN_BAR:
      setCursor(Qt::SplitHCursor);
      break;
    case HIT_BOTH_BARS:
      setCursor(Qt::SizeAllCursor);
      break;
    case HIT_NONE:
      unsetCursor();
      break;
  }
}

// Only releasing the left button ends and applies a drag.
void KvSplitterWnd::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && m_track != HIT_NONE)
    end_track(true, e->position().toPoint());
}

// A double click cancels any drag, then splits at the middle on a box or removes a row or column
// on a bar.
void KvSplitterWnd::mouseDoubleClickEvent(QMouseEvent* e) {
  if (m_track != HIT_NONE) end_track(false, QPoint());
  // The pane holding the frame's active view decides which row or column a double click on a bar
  // keeps.
  int active_row = 0, active_col = 0;
  for (int r = 0; r < m_rows; r++)
    for (int c = 0; c < m_cols; c++)
      if (m_panes[r][c] == m_frame->GetActiveView()) active_row = r, active_col = c;
  switch (HitTest(e->position().toPoint())) {
    case HIT_ROW_BOX:
      m_frame->SplitRow((height() - KV_SPLIT_BAR) / 2);
      break;
    case HIT_COLUMN_BOX:
      m_frame->SplitColumn((width() - KV_SPLIT_BAR) / 2);
      break;
    case HIT_ROW_BAR:
      // The row without the active pane goes, so the active view survives.
      m_frame->DeleteRow(active_row == 0 ? 1 : 0);
      break;
    case HIT_COLUMN_BAR:
      m_frame->DeleteColumn(active_col == 0 ? 1 : 0);
      break;
    default:
      break;
  }
  relayout();
}

// Escape cancels a drag without applying it; other keys take Qt's usual path.
void KvSplitterWnd::keyPressEvent(QKeyEvent* e) {
  if (m_track != HIT_NONE && e->key() == Qt::Key_Escape)
    end_track(false, QPoint());
  else
    QWidget::keyPressEvent(e);
}

// ---- KvSplitterFrame -----------------------------------------------------------

KvSplitterFrame::KvSplitterFrame(int max_rows, int max_cols, QSize min_pane)
    : m_split(new KvSplitterWnd(this, max_rows, max_cols, min_pane)) {
  // The splitter is the frame's only widget; the views live inside it as panes.
  setWidget(m_split);
  // The pane that receives the focus becomes the frame's active view.
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { focus_changed(now); });
}

KvSplitterFrame::~KvSplitterFrame() {
  // The panes go with the splitter after this part of the frame is gone.
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

// The first view goes to the top-left pane and becomes active.
void KvSplitterFrame::attach_view(KvView* v) {
  m_split->m_panes[0][0] = v;
  v->setParent(m_split);
  SetActiveView(v);
  m_split->relayout();
}

int KvSplitterFrame::GetRowCount() const {
  return m_split->rows();
}

int KvSplitterFrame::GetColumnCount() const {
  return m_split->columns();
}

KvView* KvSplitterFrame::GetPane(int row, int col) const {
  return m_split->pane(row, col);
}

// Panes are listed row by row.
std::vector<KvView*> KvSplitterFrame::GetViews() const {
  std::vector<KvView*> out;
  for (int r = 0; r < m_split->rows(); r++)
    for (int c = 0; c < m_split->columns(); c++)
      if (KvView* v = m_split->pane(r, c)) out.push_back(v);
  return out;
}

// Focus outside every pane leaves the active view as it was.
void KvSplitterFrame::focus_changed(QWidget* now) {
  for (KvView* v : GetViews())
    if (now && (now == v || v->isAncestorOf(now))) {
      SetActiveView(v);
      return;
    }
}

// A pane's view comes from the active document's template; without document or template there is
// none.
KvView* KvSplitterFrame::new_pane_view() {
  KvDocument* doc = GetActiveDocument();
  KvDocTemplate* t = doc ? doc->GetDocTemplate() : nullptr;
  KvView* v = t ? t->CreateView(doc) : nullptr;
  if (v) v->setParent(m_split);
  return v;
}

// The pane at a line (a row when rows, else a column) and a place along it.
KvView*& KvSplitterFrame::pane_at(bool rows, int line, int along) {
  // Returns a reference so callers can place or clear a pane; with rows false, line is a column
  // index.
  return rows ? m_split->m_panes[line][along] : m_split->m_panes[along][line];
}

bool KvSplitterFrame::split(bool rows, int before) {
  KvSplitterWnd& s = *m_split;
  int& lines = rows ? s.m_rows : s.m_cols;
  const int across = rows ? s.m_cols : s.m_rows;
  // The panes' extent once the split box is gone.
  const int extent = rows ? s.height() : s.width();
  const int min = rows ? s.m_min.height() : s.m_min.width();
  // No split past the maximum, and none without a template to make views from.
  if (lines >= (rows ? s.m_max_rows : s.m_max_cols) || !GetActiveDocument() ||
      !GetActiveDocument()->GetDocTemplate())
    return false;
  // Both sides must keep the minimum. Example: extent 300, bar 6, min 20: before 10 fails, before
  // 280 fails as it leaves 14, before 150 succeeds.
  if (before < min || extent - before - KvSplitterWnd::KV_SPLIT_BAR < min) return false;
  std::vector<KvView*> made;
  // Splitting rows with two columns makes two views, one for each column.
  for (int i = 0; i < across; i++) {
    KvView* v = new_pane_view();
    if (!v) {
      // If one view can't be made the others made so far are deleted and the layout is untouched.
      for (KvView* m : made) delete m;
      return false;
    }
    made.push_back(v);
  }
  for (int i = 0; i < across; i++) pane_at(rows, 1, i) = made[size_t(i)];
  lines = 2;
  (rows ? s.m_row0 : s.m_col0) = before;
  // Views get their geometry before their initial update runs.
  s.relayout();
  // Each new view's initial update follows the document's, as CreateView leaves it to the caller.
  for (KvView* v : made) v->OnInitialUpdate();
  return true;
}

bool KvSplitterFrame::SplitRow(int cy_before) {
  return split(true, cy_before);
}

bool KvSplitterFrame::SplitColumn(int cx_before) {
  return split(false, cx_before);
}

void KvSplitterFrame::views_going(const std::vector<KvView*>& going) {
  // The active pane (and the focus) move to a pane that stays, before the
  // views go.
  auto goes = [&](const KvView* v) {
    return std::find(going.begin(), going.end(), v) != going.end();
  };
  // Whether the focus sits in a going view decides if the surviving pane takes the focus.
  QWidget* focus = QApplication::focusWidget();
  const bool had_focus = focus && std::any_of(going.begin(), going.end(), [&](KvView* g) {
                           return g == focus || g->isAncestorOf(focus);
                         });
  // Only if the active view goes does another one become active; the first surviving pane is
  // chosen.
  if (goes(GetActiveView()))
    for (KvView* v : GetViews())
      if (!goes(v)) {
        SetActiveView(v);
        if (had_focus) v->setFocus();
        break;
      }
  // The views are deleted only after the frame no longer points at any of them.
  for (KvView* v : going) delete v;
}

bool KvSplitterFrame::remove(bool rows, int line) {
  KvSplitterWnd& s = *m_split;
  int& lines = rows ? s.m_rows : s.m_cols;
  const int across = rows ? s.m_cols : s.m_rows;
  // With one line there is nothing to remove, and an out-of-range line is refused.
  if (lines < 2 || line < 0 || line >= lines) return false;
  std::vector<KvView*> going;
  for (int i = 0; i < across; i++) going.push_back(pane_at(rows, line, i));
  // The other line becomes the first.
  for (int i = 0; i < 2; i++) {
    if (line == 0) pane_at(rows, 0, i) = pane_at(rows, 1, i);
    pane_at(rows, 1, i) = nullptr;
  }
  // The count drops before the views go, so GetViews in views_going lists only the panes that
  // stay.
  lines = 1;
  views_going(going);
  s.relayout();
  return true;
}

bool KvSplitterFrame::DeleteRow(int row) {
  return remove(true, row);
}

bool KvSplitterFrame::DeleteColumn(int col) {
  return remove(false, col);
}

// ---- KvMainFrame ---------------------------------------------------------------

KvMainFrame::KvMainFrame() : m_mdi(new QMdiArea(this)) {
  // The MDI area fills the main window; child frames are its sub-windows.
  setCentralWidget(m_mdi);
  // A window that goes without a close (its document closed) also hands
  // over to the one active before it.
  m_mdi->setActivationOrder(QMdiArea::ActivationHistoryOrder);
  // Each activation updates the most-recently-active order, tells views and swaps menus.
  connect(m_mdi, &QMdiArea::subWindowActivated, this,
          [this](QMdiSubWindow* w) { active_changed(w); });
  map_window_commands();
  // Four times a second the toolbar buttons are enabled and checked from the command update
  // handlers.
  m_idle.setInterval(250);
  connect(&m_idle, &QTimer::timeout, this, [this] { UpdateToolbars(); });
  m_idle.start();
  // The first main frame made becomes the application's main window.
  if (KvApp* app = KvApp::instance())
    if (!app->GetMainWnd()) app->SetMainWnd(this);
}

KvMainFrame::~KvMainFrame() {
  m_idle.stop();
  // Child frames go first, while this frame still routes their teardown.
  for (KvChildFrame* f : children()) delete f;
  // The application no longer names this frame once it is gone.
  if (KvApp* app = KvApp::instance())
    if (app->GetMainWnd() == this) app->SetMainWnd(nullptr);
}

// The area's current window stands in when none is active, so commands still reach the last window
// while the main frame is inactive.
KvChildFrame* KvMainFrame::MDIGetActive() const {
  QMdiSubWindow* w = m_mdi->activeSubWindow();
  if (!w) w = m_mdi->currentSubWindow();
  return dynamic_cast<KvChildFrame*>(w);
}

KvView* KvMainFrame::GetActiveView() const {
  KvChildFrame* f = MDIGetActive();
  return f ? f->GetActiveView() : nullptr;
}

// Sub-windows that are not KvChildFrame are left out.
std::vector<KvChildFrame*> KvMainFrame::children() const {
  std::vector<KvChildFrame*> out;
  for (QMdiSubWindow* w : m_mdi->subWindowList())
    if (auto* f = dynamic_cast<KvChildFrame*>(w)) out.push_back(f);
  return out;
}

// The new frame opens maximised if the active window is maximised, so adding a window keeps the
// maximised look.
void KvMainFrame::AddChild(KvChildFrame* frame, bool visible) {
  QMdiSubWindow* active = m_mdi->activeSubWindow();
  const bool maximised = active && active->isMaximized();
  const int open = int(m_mdi->subWindowList().size());
  // A frame its maker already resized keeps that size and place.
  const bool sized = frame->testAttribute(Qt::WA_Resized);
  m_mdi->addSubWindow(frame);
  if (!sized) {
    // A frame not sized by its maker gets the default place and size of
    // an MDI child: down the diagonal one title bar further for each open
    // window, as large as the area less the diagonal's length, so that
    // the next ones still fit (a view has no size of its own to offer).
    const QSize area = m_mdi->viewport()->size().expandedTo(QSize(320, 240));
    // At least 8 pixels, whatever the style reports.
    const int step = std::max(
        frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, frame) +
            frame->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, frame) - 1,
        8);
    // Example: a 600 high area with a step of 25 gives stagger 8, a frame 200 smaller in each
    // direction, and places 0, 25 to 200; the ninth open window starts again at 0.
    const int stagger = std::max(area.height() / (3 * step), 1);
    frame->resize(area.width() - stagger * step, area.height() - stagger * step);
    const int at = step * (open % (stagger + 1));
    frame->move(at, at);
  }
  // A hidden frame is added but neither shown nor made active.
  if (visible) {
    if (maximised)
      frame->showMaximized();
    else
      frame->showNormal();
    m_mdi->setActiveSubWindow(frame);
  }
  RebuildMenuBar();
}

// The list and its numbering in the window menu follow creation order, hidden windows excluded.
std::vector<QMdiSubWindow*> KvMainFrame::MDIGetList() const {
  std::vector<QMdiSubWindow*> out;
  for (QMdiSubWindow* w : m_mdi->subWindowList(QMdiArea::CreationOrder))
    if (!w->isHidden()) out.push_back(w);
  return out;
}

// Most recently active first, with windows that have been closed or hidden skipped.
std::vector<QMdiSubWindow*> KvMainFrame::MDIGetOrder() const {
  std::vector<QMdiSubWindow*> out;
  const std::vector<QMdiSubWindow*> shown = MDIGetList();
  // m_order holds guarded pointers, so a deleted window reads as null and is skipped.
  for (const QPointer<QMdiSubWindow>& w : m_order)
    if (w && std::find(shown.begin(), shown.end(), w.data()) != shown.end()) out.push_back(w);
  // Windows never active yet come last.
  for (QMdiSubWindow* w : shown)
    if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  return out;
}

// Windows of another area, or none, are ignored; a minimised window is restored before activation.
void KvMainFrame::MDIActivate(QMdiSubWindow* w) {
  if (!w || w->mdiArea() != m_mdi) return;
  if (w->isMinimized()) w->showNormal();
  m_mdi->setActiveSubWindow(w);
}

// Example: order A B C with A active becomes B C A and B is activated; the next press gives C A B.
void KvMainFrame::MDINext() {
  std::vector<QMdiSubWindow*> order = MDIGetOrder();
  if (order.size() < 2) return;
  // The active window goes to the back; the one behind it comes to the
  // front and becomes active.
  std::rotate(order.begin(), order.begin() + 1, order.end());
  m_order.assign(order.begin(), order.end());
  m_mdi->setActiveSubWindow(order.front());
}

// The rearmost window is activated and active_changed moves it to the front. Example: A B C gives
// C A B, then B C A, walking backwards through the windows.
void KvMainFrame::MDIPrev() {
  std::vector<QMdiSubWindow*> order = MDIGetOrder();
  if (order.size() < 2) return;
  m_mdi->setActiveSubWindow(order.back());
}

// Only when the closing window is the active one; the next one in the recent order takes over.
void KvMainFrame::activate_before_close(KvChildFrame* closing) {
  if (m_mdi->activeSubWindow() != closing) return;
  for (QMdiSubWindow* w : MDIGetOrder())
    if (w != closing) {
      m_mdi->setActiveSubWindow(w);
      return;
    }
}

// The shown windows in the order they were opened, each one title bar
// lower and to the right of the one before, all the same size and inside
// the work area; a cascade deeper than half the area starts again at its
// top left.  The active window ends on top.
void KvMainFrame::cascade() {
  // Minimised windows keep their place and are not counted.
  std::vector<QMdiSubWindow*> list;
  for (QMdiSubWindow* w : MDIGetList())
    if (!w->isMinimized()) list.push_back(w);
  if (list.empty()) return;
  QMdiSubWindow* active = m_mdi->activeSubWindow();
  const QRect area = m_mdi->viewport()->rect();
  // At least 16 pixels per step, one title bar plus 4.
  const int step =
      std::max(16, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, m_mdi) + 4);
  // The cascade is no deeper than the windows shown nor deeper than half the shorter side of the
  // area. Example: 800x600 with a step of 26 allows 12 steps; five windows give depth 5.
  const int depth = std::max(
      1, std::min<int>((int)list.size(), std::min(area.width(), area.height()) / 2 / step + 1));
  // Every window has the same size, the area less the cascade's depth; in the example 696x496.
  const int w = std::max(1, area.width() - step * (depth - 1));
  const int h = std::max(1, area.height() - step * (depth - 1));
  for (size_t i = 0; i < list.size(); i++) {
    QMdiSubWindow* sub = list[i];
    if (sub->isMaximized()) sub->showNormal();
    // Window i sits at step i modulo the depth, so deeper lists wrap back to the top left.
    const int k = (int)(i % (size_t)depth);
    sub->setGeometry(area.left() + k * step, area.top() + k * step, w, h);
    sub->raise();
  }
  // Raising each window in turn leaves the last on top; the active one is raised again to end on
  // top.
  if (active && !active->isMinimized()) {
    active->raise();
    m_mdi->setActiveSubWindow(active);
  }
}

void KvMainFrame::map_window_commands() {
  // Arrangement commands are enabled while at least one window is shown.
  auto any = [this](KvCmdUI& ui) { ui.Enable(!MDIGetList().empty()); };
  MapCommand(ID_WINDOW_CASCADE, [this] { cascade(); });
  MapUpdate(ID_WINDOW_CASCADE, any);
  MapCommand(ID_WINDOW_TILE_HORZ, [this] { m_mdi->tileSubWindows(); });
  MapUpdate(ID_WINDOW_TILE_HORZ, any);
  // Each id in the range names a window by its position in the creation-order list; ids past the
  // list do nothing.
  MapCommandRange(ID_WINDOW_FIRST_CHILD, ID_WINDOW_LAST_CHILD, [this](unsigned id) {
    const std::vector<QMdiSubWindow*> list = MDIGetList();
    const size_t k = id - ID_WINDOW_FIRST_CHILD;
    if (k < list.size()) MDIActivate(list[k]);
  });
  // The entry for the active window is checked.
  MapUpdateRange(ID_WINDOW_FIRST_CHILD, ID_WINDOW_LAST_CHILD, [this](KvCmdUI& ui) {
    const std::vector<QMdiSubWindow*> list = MDIGetList();
    const size_t k = ui.id - ID_WINDOW_FIRST_CHILD;
    ui.Enable(k < list.size());
    ui.SetCheck(k < list.size() && list[k] == m_mdi->activeSubWindow() ? 1 : 0);
  });
  // Ctrl+F6 moves forward through the recent order, Ctrl+Shift+F6 back.
  for (auto [keys, next] : {std::pair{"Ctrl+F6", true}, std::pair{"Ctrl+Shift+F6", false}}) {
    auto* sc = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
    sc->setContext(Qt::WindowShortcut);
    // The binding is copied by name into the lambda, as a structured binding cannot be captured
    // directly before C++20.
    connect(sc, &QShortcut::activated, this, [this, next = next] { next ? MDINext() : MDIPrev(); });
  }
}

// The menu that holds an arrangement command ends with the numbered list
// of the shown windows, after a separator.
void KvMainFrame::fill_window_list(QMenu* menu) {
  // Called each time a menu is about to show, so the list is rebuilt from the current windows.
  bool window_menu = false;
  for (QAction* a : menu->actions()) {
    // Entries added last time carry the kv_window_list property and are removed first, so they
    // never pile up.
    if (a->property("kv_window_list").toBool()) {
      menu->removeAction(a);
      delete a;
      continue;
    }
    const unsigned id = kv_action_id(a);
    // A menu counts as the window menu if it holds an id between ID_WINDOW_ARRANGE and
    // ID_WINDOW_TILE_VERT.
    window_menu |= id >= ID_WINDOW_ARRANGE && id <= ID_WINDOW_TILE_VERT;
  }
  if (!window_menu) return;
  const std::vector<QMdiSubWindow*> list = MDIGetList();
  if (list.empty()) return;
  QAction* sep = menu->addSeparator();
  sep->setProperty("kv_window_list", true);
  // No more entries than there are window ids to give them.
  for (size_t i = 0; i < list.size() && i <= ID_WINDOW_LAST_CHILD - ID_WINDOW_FIRST_CHILD; i++) {
    QString title = list[i]->windowTitle();
    // Qt's modified-marker placeholder is removed, and ampersands are doubled so a title shows
    // them instead of making a mnemonic.
    title.remove(QStringLiteral("[*]"));
    title.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // The first nine windows get mnemonics 1 to 9; from the tenth the number is plain.
    const QString number = i < 9 ? QStringLiteral("&%1").arg(i + 1) : QString::number(i + 1);
    const unsigned id = ID_WINDOW_FIRST_CHILD + unsigned(i);
    QAction* a = kv_make_action(id, number + QLatin1Char(' ') + title, 0, menu);
    a->setProperty("kv_window_list", true);
    connect(a, &QAction::triggered, this, [this, id] { RouteCommand(id); });
    menu->addAction(a);
  }
}

// A null window (no window active, or the main frame inactive) leaves the recent order as it was.
void KvMainFrame::active_changed(QMdiSubWindow* w) {
  if (w) {
    // Entries for deleted windows and the window's earlier place are dropped, then it goes to the
    // front.
    m_order.erase(std::remove_if(m_order.begin(), m_order.end(),
                                 [w](const QPointer<QMdiSubWindow>& o) { return !o || o == w; }),
                  m_order.end());
    m_order.insert(m_order.begin(), w);
  }
  // Reactivating the same window gives no view notices and no menu rebuild.
  if (w == m_last_active) return;
  // A frame being torn down is no longer a KvChildFrame; dynamic_cast
  // tells.
  if (auto* old = dynamic_cast<KvChildFrame*>(m_last_active.data()))
    if (old->GetActiveView()) old->GetActiveView()->OnActivateView(false);
  // m_last_active is a guarded pointer, so a deleted window reads as null next time.
  m_last_active = w;
  auto* f = dynamic_cast<KvChildFrame*>(w);
  if (f && f->GetActiveView()) f->GetActiveView()->OnActivateView(true);
  RebuildMenuBar();
}

// Menu id 0 is the default menu, shown with no active document window or no document menu.
void KvMainFrame::SetDefaultMenu(const std::vector<KvMenuItem>& items) {
  AddMenu(0, items);
}

// Calling again with the same id replaces that set and deletes its old menus.
void KvMainFrame::AddMenu(unsigned menu_id, const std::vector<KvMenuItem>& items) {
  // The menus are built once and kept, so that changes made to them at run
  // time (relabelled or added items) stay when another menu is shown.
  for (QMenu* m : m_menus[menu_id]) delete m;
  std::vector<QMenu*>& set = m_menus[menu_id];
  set.clear();
  // The temporary holder only parses the items; each top-level submenu is taken out of it before
  // it is destroyed.
  QMenu holder;
  kv_fill_menu(&holder, items);
  for (QAction* a : holder.actions()) {
    if (QMenu* m = a->menu()) {
      // The window flags are passed on because setParent with a parent alone resets them, and the
      // submenu would stop being a popup.
      m->setParent(this, m->windowFlags());
      connect(m, &QMenu::aboutToShow, this, [this, m] { update_menu(m); });
      connect_actions(m);
      set.push_back(m);
    }
  }
  // No id equals ~0u, so the next rebuild always refills the bar.
  m_shown_menu = ~0u;
  RebuildMenuBar();
}

// position indexes the top-level menus of that set in the order they were added.
QMenu* KvMainFrame::GetSubMenu(unsigned menu_id, int position) const {
  auto it = m_menus.find(menu_id);
  if (it == m_menus.end() || position < 0 || size_t(position) >= it->second.size()) return nullptr;
  return it->second[size_t(position)];
}

void KvMainFrame::RebuildMenuBar() {
  unsigned want = 0;  // 0: the default menu
  if (KvChildFrame* f = MDIGetActive()) {
    KvDocument* d = f->GetActiveDocument();
    KvDocTemplate* t = d ? d->GetDocTemplate() : nullptr;
    // The template's own menu if it has one registered, otherwise the first other non-default menu
    // the loop meets.
    if (t && t->menu_id && m_menus.count(t->menu_id))
      want = t->menu_id;
    else
      for (auto& [id, set] : m_menus)
        if (id) {
          want = id;
          break;
        }
  }
  // The bar is only refilled when the wanted menu set changes.
  if (want == m_shown_menu) return;
  m_shown_menu = want;
  QMenuBar* bar = menuBar();
  bar->clear();
  auto it = m_menus.find(want);
  // A wanted id with no menus leaves the bar empty.
  if (it == m_menus.end()) return;
  for (QMenu* m : it->second) bar->addMenu(m);
}

// Only the menus on the bar now are searched, not other sets kept in m_menus.
QAction* KvMainFrame::FindMenuAction(unsigned id) const {
  for (QAction* a : menuBar()->actions())
    if (a->menu())
      if (QAction* f = kv_find_action(a->menu(), id)) return f;
  return nullptr;
}

// Submenus are wired recursively; the id is read when the action fires.
void KvMainFrame::connect_actions(QMenu* menu) {
  for (QAction* a : menu->actions()) {
    if (QMenu* sub = a->menu())
      connect_actions(sub);
    else if (!a->isSeparator() && kv_action_id(a))
      connect(a, &QAction::triggered, this, [this, a] { RouteCommand(kv_action_id(a)); });
  }
}

// States are refreshed just before a menu shows, for nested submenus too.
void KvMainFrame::update_menu(QMenu* menu) {
  fill_window_list(menu);
  kv_update_menu(menu, [this](KvCmdUI& ui) { UpdateCmdUI(ui); });
  for (QAction* a : menu->actions())
    if (QMenu* sub = a->menu()) update_menu(sub);
}

// Earlier shortcuts are deleted, so each call replaces the whole set.
void KvMainFrame::SetAccelerators(const std::vector<KvAccel>& accels) {
  for (QObject* o : m_shortcuts) delete o;
  m_shortcuts.clear();
  for (const KvAccel& a : accels) {
    auto* sc = new QShortcut(QKeySequence(QString::fromLatin1(a.keys)), this);
    sc->setContext(Qt::WindowShortcut);
    unsigned id = a.id;
    connect(sc, &QShortcut::activated, this, [this, id] {
      // A key runs its command only if the update handlers leave it enabled, matching a greyed
      // menu item.
      KvCmdUI ui;
      ui.id = id;
      UpdateCmdUI(ui);
      if (ui.enabled) RouteCommand(id);
    });
    m_shortcuts.push_back(sc);
  }
}

// A button with id 0 becomes a separator.
QToolBar* KvMainFrame::AddControlBar(unsigned id, const QString& title,
                                     const std::vector<KvToolButton>& buttons,
                                     Qt::ToolBarArea area) {
  auto* bar = new QToolBar(title, this);
  // saveState and restoreState match toolbars by object name, so each bar's id must be unique.
  bar->setObjectName(QStringLiteral("bar%1").arg(id));
  for (const KvToolButton& b : buttons) {
    if (b.id == 0) {
      bar->addSeparator();
      continue;
    }
    QAction* a = kv_make_action(b.id, kv_tool_tip_text(b.tip), b.image, bar);
    a->setToolTip(kv_tool_tip_text(b.tip));
    // The status tip is the tip's first line.
    if (b.tip)
      a->setStatusTip(QString::fromLatin1(b.tip).section(QLatin1Char('\n'), 0, 0));  // fly-by help
    unsigned cid = b.id;
    connect(a, &QAction::triggered, this, [this, cid] { RouteCommand(cid); });
    bar->addAction(a);
  }
  addToolBar(area, bar);
  bar->show();
  m_bars[id] = bar;
  // The bar's id is also a command that toggles the bar and shows it checked while visible.
  MapCommand(id, [this, id] { ShowControlBar(id, m_bars[id]->isHidden()); });
  MapUpdate(id, [this, id](KvCmdUI& ui) { ui.SetCheck(m_bars[id]->isHidden() ? 0 : 1); });
  return bar;
}

QToolBar* KvMainFrame::GetControlBar(unsigned id) const {
  auto it = m_bars.find(id);
  return it == m_bars.end() ? nullptr : it->second;
}

void KvMainFrame::ShowControlBar(unsigned id, bool show) {
  if (QToolBar* b = GetControlBar(id)) b->setVisible(show);
}

// The state goes to the profile section name as the binary value BarState; a write result of zero
// is failure.
bool KvMainFrame::SaveBarState(kv_profile* profile, const char* name) const {
  QByteArray state = saveState();
  return kv_profile_write_binary(profile, name, "BarState", state.constData(),
                                 size_t(state.size())) != 0;
}

// False when the value is missing or restoreState rejects the bytes.
bool KvMainFrame::LoadBarState(const kv_profile* profile, const char* name) {
  std::vector<uint8_t> bytes;
  if (!kv_profile_get_binary(profile, name, "BarState", &bytes)) return false;
  return restoreState(QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
}

// Replaces all earlier panes; pane 0 stretches and its width is ignored, the rest have fixed
// widths on the right.
void KvMainFrame::SetStatusPanes(const std::vector<int>& widths) {
  QStatusBar* sb = statusBar();
  for (QLabel* l : m_panes) delete l;
  m_panes.clear();
  for (size_t i = 0; i < widths.size(); i++) {
    auto* l = new QLabel(sb);
    l->setObjectName(QStringLiteral("pane%1").arg(i));
    if (i == 0) {
      sb->addWidget(l, 1);
    } else {
      l->setFixedWidth(widths[i]);
      sb->addPermanentWidget(l);
    }
    m_panes.push_back(l);
  }
}

// Out-of-range panes are ignored; reading one gives an empty string.
void KvMainFrame::SetPaneText(int pane, const QString& text) {
  if (pane >= 0 && size_t(pane) < m_panes.size()) m_panes[size_t(pane)]->setText(text);
}

QString KvMainFrame::GetPaneText(int pane) const {
  return pane >= 0 && size_t(pane) < m_panes.size() ? m_panes[size_t(pane)]->text() : QString();
}

// Unlike the child frame, full screen is also excluded from the normal rectangle.
void KvMainFrame::remember_normal() {
  if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) &&
      isVisible())
    m_normal = KvRect(geometry());
}

void KvMainFrame::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  remember_normal();
}

void KvMainFrame::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  remember_normal();
}

// A return to the normal state records the geometry right away.
void KvMainFrame::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() == QEvent::WindowStateChange) remember_normal();
}

// Full screen is reported as normal.
KvWindowPlacement KvMainFrame::GetWindowPlacement() const {
  KvWindowPlacement wp;
  Qt::WindowStates s = windowState();
  wp.showCmd = (s & Qt::WindowMinimized)   ? SW_SHOWMINIMIZED
               : (s & Qt::WindowMaximized) ? SW_SHOWMAXIMIZED
                                           : SW_SHOWNORMAL;
  wp.normal = m_normal.IsRectNull() ? KvRect(geometry()) : m_normal;
  return wp;
}

// Order of asking: active view, its document, its child frame, this frame, the application's
// command target, the application.
std::vector<KvCmdTarget*> KvMainFrame::chain() const {
  std::vector<KvCmdTarget*> c;
  if (KvChildFrame* f = MDIGetActive()) {
    KvView* v = f->GetActiveView();
    c.push_back(v);
    if (v) c.push_back(v->GetDocument());
    c.push_back(f);
  }
  c.push_back(const_cast<KvMainFrame*>(this));
  if (KvApp* app = KvApp::instance()) {
    c.push_back(app->GetCommandTarget());
    c.push_back(app);
  }
  return c;
}

// True when some target in the chain handled the id.
bool KvMainFrame::RouteCommand(unsigned id) {
  return kv_route_command(chain(), id);
}

void KvMainFrame::UpdateCmdUI(KvCmdUI& ui) {
  kv_route_update(chain(), ui);
}

void KvMainFrame::UpdateToolbars() {
  for (auto& [id, bar] : m_bars) {
    if (bar->isHidden()) continue;
    for (QAction* a : bar->actions()) {
      if (a->isSeparator() || !kv_action_id(a)) continue;
      KvCmdUI ui;
      ui.id = kv_action_id(a);
      UpdateCmdUI(ui);
      a->setEnabled(ui.enabled);
      // An action becomes checkable the first time its handler sets a check, and stays so.
      if (ui.check || a->isCheckable()) {
        a->setCheckable(true);
        a->setChecked(ui.check != 0);
      }
    }
  }
}

kv_lresult KvMainFrame::WindowProc(unsigned message, kv_wparam wparam, kv_lparam lparam) {
  return KvWnd::WindowProc(message, wparam, lparam);
}

// 1 when the command was handled, 0 otherwise.
kv_lresult KvMainFrame::OnCommandMessage(unsigned id) {
  return RouteCommand(id) ? 1 : 0;
}

// Modified documents are asked through the application first; a refusal keeps everything open.
bool KvMainFrame::OnClose() {
  KvApp* app = KvApp::instance();
  if (app && !app->SaveAllModified()) return false;
  // The frames are deleted directly rather than closed, so their views' CanClose is not asked
  // again.
  for (KvChildFrame* f : children()) delete f;
  return true;
}

void KvMainFrame::closeEvent(QCloseEvent* e) {
  if (OnClose()) {
    e->accept();
    DestroyWindowId();  // closed: later posts fail, queued payloads are released
  } else {
    e->ignore();
  }
}
