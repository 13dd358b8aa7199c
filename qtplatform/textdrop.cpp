// Views that take a word dropped on them as text.
#include "qtplatform/textdrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace {

// Sits on the view (its child, so it goes with it) and sees the drag
// events before the view does.
class TextDropFilter : public QObject {
 public:
  // Parenting the filter to the view ties its lifetime to the view.
  TextDropFilter(QWidget* view, KvTextDropFn take) : QObject(view), m_take(std::move(take)) {}

 protected:
  bool eventFilter(QObject*, QEvent* ev) override {
    switch (ev->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(ev);
        // Returning false passes a drag without text on to the view's own handling.
        if (!e->mimeData() || !e->mimeData()->hasText()) return false;
        // Keys held while dragging are remembered because the drop carries its own modifiers; the
        // two sets are combined at the drop.
        m_drag_keys = e->modifiers();
        e->setDropAction((e->modifiers() & Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction);
        e->accept();
        return true;
      }
      // Combines the remembered keys with the drop's and clears them for the next drag. The drop
      // is accepted only when it has text and the function returns nonzero. Either way the event
      // is consumed, so the view itself never sees a drop.
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(ev);
        Qt::KeyboardModifiers keys = m_drag_keys | e->modifiers();
        m_drag_keys = Qt::NoModifier;
        if (e->mimeData() && e->mimeData()->hasText() && m_take(e->mimeData()->text(), e, keys))
          e->acceptProposedAction();
        else
          e->ignore();
        return true;
      }
      default:
        return false;
    }
  }

 private:
  KvTextDropFn m_take;
  Qt::KeyboardModifiers m_drag_keys = Qt::NoModifier;
};

}  // namespace

void kv_take_text_drops(QWidget* view, KvTextDropFn take) {
  view->setAcceptDrops(true);
  view->installEventFilter(new TextDropFilter(view, std::move(take)));
}

void kv_take_text_drops(QWidget* view, std::function<int(const QString& text)> take) {
  // The adapter discards the event and the keys and passes the text alone.
  kv_take_text_drops(view, [take = std::move(take)](const QString& text, QDropEvent*,
                                                    Qt::KeyboardModifiers) { return take(text); });
}
